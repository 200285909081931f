#include "mcp/JsonText.h"

#include <array>
#include <charconv>

#include "base/ByteScan.h"
#include "base/Unicode.h"
#include "mcp/JsonRpc.h"

namespace {

// For each byte: 0 to copy it, else the letter of its short escape, or 'u'
// for the \u00XX form.
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> escapes{};
  for (int c = 0; c < 0x20; ++c) escapes[static_cast<std::size_t>(c)] = 'u';
  escapes['\b'] = 'b';
  escapes['\f'] = 'f';
  escapes['\n'] = 'n';
  escapes['\r'] = 'r';
  escapes['\t'] = 't';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  return escapes;
}();

// Where the first byte to escape is among the eight at `at` (8: none).
std::size_t firstToEscape(const char* at) {
  std::uint64_t word = bytescan::load(at);
  return bytescan::firstFlagged(bytescan::below(word, 0x20) | bytescan::equal(word, '"') | bytescan::equal(word, '\\'));
}

}  // namespace

JsonText& JsonText::string(std::string_view value) {
  if (!unicode::wellFormedUtf8(value)) return raw(JsonRpc::dumped(value));
  append('"');
  std::size_t copied = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Most texts need no escape for long stretches: those go eight at a time.
    while (i + 8 <= value.size()) {
      std::size_t first = firstToEscape(value.data() + i);
      i += first;
      if (first < 8) break;
    }
    if (i >= value.size()) break;
    char escape = kEscapes[static_cast<unsigned char>(value[i])];
    if (escape == 0) continue;
    append(value.substr(copied, i - copied));
    copied = i + 1;
    append('\\');
    if (escape != 'u') {
      append(escape);
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    auto byte = static_cast<unsigned char>(value[i]);
    append("u00");
    append(kHex[byte >> 4]);
    append(kHex[byte & 0xF]);
  }
  append(value.substr(copied));
  append('"');
  return *this;
}

JsonText& JsonText::integer(std::int64_t value) {
  char digits[24];
  return raw({digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)});
}

JsonText& JsonText::real(double value) {
  // The shortest text that reads back as the same double; one without a
  // point or an exponent would read back as an integer.
  char digits[32];
  std::string_view shortest(
      digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
  raw(shortest);
  if (shortest.find_first_of(".e") == std::string_view::npos) raw(".0");
  return *this;
}

JsonText& JsonText::value(const nlohmann::json& value) { return raw(JsonRpc::dumped(value)); }
