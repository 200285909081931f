// TextVerdicts: whether the last few query expressions matched a line, by
// the line's text. Whether a line matches depends on its text alone, so a
// verdict never goes stale: when a recording grows or changes, its new view
// is matched only on the texts that no view showed before, which after an
// appended frame are a handful among thousands.
//
// Threads: the handle's thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace open_recordings {

class TextVerdicts {
 public:
  // Enough for an agent's handful of questions in turn; the oldest goes first.
  static constexpr std::size_t kExpressions = 4;
  // Texts kept per expression, at most; past it, that expression starts over.
  static constexpr std::size_t kMostBytes = std::size_t{32} << 20;

  // What `expression` is known to make of `text`.
  std::optional<bool> find(const std::string& expression, std::string_view text) const {
    for (const Verdicts& known : entries_) {
      if (known.expression != expression) continue;
      auto verdict = known.byText.find(text);
      if (verdict == known.byText.end()) return std::nullopt;
      return verdict->second;
    }
    return std::nullopt;
  }

  void keep(const std::string& expression, std::string_view text, bool matched) {
    Verdicts& known = of(expression);
    if (known.bytes + text.size() > kMostBytes) {
      known.byText.clear();
      known.bytes = 0;
    }
    if (known.byText.emplace(std::string(text), matched).second) known.bytes += text.size();
  }

 private:
  // Looked up by the view's text as it is, without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct Verdicts {
    std::string expression;
    std::unordered_map<std::string, bool, TextHash, std::equal_to<>> byText;
    std::size_t bytes = 0;
  };

  Verdicts& of(const std::string& expression) {
    for (Verdicts& known : entries_)
      if (known.expression == expression) return known;
    if (entries_.size() == kExpressions) entries_.pop_front();
    entries_.push_back({expression, {}, 0});
    return entries_.back();
  }

  std::deque<Verdicts> entries_;
};

}  // namespace open_recordings
