#include "open/Texts.h"


#include "base/Unicode.h"

namespace PackStore {
namespace {

// The key under which a text is compared: its NFC form. ASCII text is already
// in NFC (and well formed), so it is used as it is, without a copy.
std::string_view keyOf(std::string_view text, std::string& storage) {
  if (unicode::isAscii(text)) return text;
  storage = unicode::nfc(text);
  return storage;
}

}  // namespace

std::int64_t Texts::number(std::string_view text) {
  if (auto known = numbers.find(text); known != numbers.end()) return known->second;
  std::string keyStorage;
  std::string_view key = keyOf(text, keyStorage);
  std::int64_t result;
  if (auto known = key == text ? numbers.end() : numbers.find(key); known != numbers.end()) {
    result = known->second;
  } else {
    result = numberTrimmed(text, key);
    numbers.emplace(std::string(key), result);
  }
  if (key != text) numbers.emplace(std::string(text), result);
  return result;
}

std::int64_t Texts::numberTrimmed(std::string_view text, std::string_view textKey) {
  std::string trimmedText = unicode::trimSpaces(text);
  if (trimmedText.empty()) return -1;
  // Most texts have nothing to trim; their key is already known, and
  // normalising a non-ASCII text is the dearest step of all.
  std::string keyStorage;
  std::string_view key = trimmedText == text ? textKey : keyOf(trimmedText, keyStorage);
  if (auto known = trimmed.find(key); known != trimmed.end()) return known->second;
  auto result = static_cast<std::int64_t>(texts.size());
  trimmed.emplace(std::string(key), result);
  texts.push_back(std::move(trimmedText));
  return result;
}

}  // namespace PackStore
