#include "open/Texts.h"

#include <algorithm>

#include "base/Unicode.h"

namespace PackStore {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The key under which a text is compared: its NFC form. ASCII text is already
// in NFC (and well formed), so it is used as it is, without a copy.
std::string_view keyOf(std::string_view text, std::string& storage) {
  if (isAscii(text)) return text;
  storage = unicode::nfc(text);
  return storage;
}

}  // namespace

std::int64_t Texts::number(std::string_view text) {
  std::string keyStorage;
  std::string_view key = keyOf(text, keyStorage);
  if (auto known = numbers.find(key); known != numbers.end()) return known->second;

  std::int64_t result = -1;
  std::string trimmedText = unicode::trimSpaces(text);
  if (!trimmedText.empty()) {
    std::string trimmedStorage;
    std::string_view trimmedKey = keyOf(trimmedText, trimmedStorage);
    if (auto known = trimmed.find(trimmedKey); known != trimmed.end()) {
      result = known->second;
    } else {
      result = static_cast<std::int64_t>(texts.size());
      trimmed.emplace(std::string(trimmedKey), result);
      texts.push_back(std::move(trimmedText));
    }
  }
  numbers.emplace(std::string(key), result);
  return result;
}

}  // namespace PackStore
