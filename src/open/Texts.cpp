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
  if (const std::int64_t* known = numbers.find(text)) return *known;
  std::string keyStorage;
  std::string_view key = keyOf(text, keyStorage);
  std::int64_t result;
  if (const std::int64_t* known = key == text ? nullptr : numbers.find(key)) {
    result = *known;
  } else {
    result = numberTrimmed(text, key);
    numbers.insert(key, result);
  }
  if (key != text) numbers.insert(text, result);
  return result;
}

std::int64_t Texts::numberTrimmed(std::string_view text, std::string_view textKey) {
  std::string trimmedText = unicode::trimSpaces(text);
  if (trimmedText.empty()) return -1;
  // Most texts have nothing to trim; their key is already known, and
  // normalising a non-ASCII text is the dearest step of all.
  std::string keyStorage;
  std::string_view key = trimmedText == text ? textKey : keyOf(trimmedText, keyStorage);
  if (const std::int64_t* known = trimmed.find(key)) return *known;
  auto result = static_cast<std::int64_t>(texts.size());
  trimmed.insert(key, result);
  texts.push_back(std::move(trimmedText));
  return result;
}

}  // namespace PackStore
