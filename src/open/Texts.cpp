#include "open/Texts.h"

#include "base/Unicode.h"

namespace open_recordings {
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
  const std::uint64_t tag = TextMap::tagOf(text);
  if (const std::int64_t* known = numbers.find(text, tag)) return *known;
  std::string keyStorage;
  std::string_view key = keyOf(text, keyStorage);
  const bool isKey = key == text;
  const std::uint64_t keyTag = isKey ? tag : TextMap::tagOf(key);
  std::int64_t result;
  if (const std::int64_t* known = isKey ? nullptr : numbers.find(key, keyTag)) {
    result = *known;
  } else {
    result = numberTrimmed(text, key, keyTag);
    numbers.insert(key, keyTag, result);
  }
  if (!isKey) numbers.insert(text, tag, result);
  return result;
}

std::int64_t Texts::numberTrimmed(std::string_view text, std::string_view textKey, std::uint64_t textKeyTag) {
  std::string storage;
  std::string_view trimmedText = unicode::trimSpaces(text, storage);
  if (trimmedText.empty()) return -1;
  // Most texts have nothing to trim; their key is already known, and
  // normalising a non-ASCII text is the dearest step of all.
  std::string keyStorage;
  const bool untrimmed = trimmedText == text;
  std::string_view key = untrimmed ? textKey : keyOf(trimmedText, keyStorage);
  const std::uint64_t tag = untrimmed ? textKeyTag : TextMap::tagOf(key);
  if (const std::int64_t* known = trimmed.find(key, tag)) return *known;
  auto result = static_cast<std::int64_t>(texts.size());
  trimmed.insert(key, tag, result);
  texts.emplace_back(trimmedText);
  return result;
}

void Texts::reserve(std::size_t count, std::size_t bytes) {
  numbers.reserve(count, bytes);
  trimmed.reserve(count, bytes);
  texts.reserve(count);
}

}  // namespace open_recordings
