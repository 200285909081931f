#include "passages/WordStarts.h"

#include <cstddef>

#include "base/Unicode.h"

namespace PackStore {
namespace {

bool isWordByte(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b >= 128;
}

unsigned char lower(unsigned char b) { return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b; }

bool startsWith(std::string_view bytes, std::size_t at, const std::string& word) {
  if (word.size() > bytes.size() - at) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(static_cast<unsigned char>(bytes[at + k])) != static_cast<unsigned char>(word[k])) return false;
  }
  return true;
}

}  // namespace

std::vector<bool> wordStarts(std::string_view text, const std::vector<std::string>& words) {
  std::vector<bool> flags(words.size(), false);
  std::size_t remaining = words.size();
  std::string folded;
  std::string_view bytes = text;
  // Folding changes nothing in ASCII text that the search looks at.
  if (!unicode::isAscii(text)) bytes = folded = unicode::foldForWords(text);
  bool previousIsWord = false;
  for (std::size_t i = 0; i < bytes.size() && remaining > 0; ++i) {
    bool isWord = isWordByte(static_cast<unsigned char>(bytes[i]));
    bool starts = isWord && !previousIsWord;
    previousIsWord = isWord;
    if (!starts) continue;
    for (std::size_t w = 0; w < words.size(); ++w) {
      if (!flags[w] && startsWith(bytes, i, words[w])) {
        flags[w] = true;
        --remaining;
      }
    }
  }
  return flags;
}

}  // namespace PackStore
