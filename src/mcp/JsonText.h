// JsonText: JSON written straight into one string, for answers too large to
// build as a tree first. A statement's rows and its printed text as a tree of
// nlohmann::json values, dumped, cost a warm handle more than the statement;
// written here they cost a pass over their bytes.
//
// What it writes reads back as what nlohmann::json would have written for
// the same values: strings escaped alike (ill-formed UTF-8 replaced by
// U+FFFD through nlohmann itself), reals with a fraction or an exponent so
// that they stay reals. The caller places the punctuation.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class JsonText {
 public:
  // Bytes as they are: punctuation, keys known to need no escaping.
  JsonText& raw(std::string_view bytes) {
    append(bytes);
    return *this;
  }
  JsonText& string(std::string_view value);
  JsonText& integer(std::int64_t value);
  // A finite real.
  JsonText& real(double value);
  // Any other value, through nlohmann.
  JsonText& value(const nlohmann::json& value);

  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  std::string_view text() const { return {reinterpret_cast<const char*>(text_.data()), text_.size()}; }
  // The text's bytes, handed over (JsonRpc::encoded takes them as they are).
  std::vector<std::uint8_t> take() && { return std::move(text_); }

 private:
  void append(std::string_view bytes) { text_.insert(text_.end(), bytes.begin(), bytes.end()); }
  void append(char byte) { text_.push_back(static_cast<std::uint8_t>(byte)); }

  std::vector<std::uint8_t> text_;
};
