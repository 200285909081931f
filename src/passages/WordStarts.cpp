#include "passages/WordStarts.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/Unicode.h"

namespace passages {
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

// Whether `word` is a prefix of a word of `bytes` (folded text). Only the
// places where its first byte, in either case, starts a word are tried, and
// memchr finds those far faster than a walk over every byte.
bool beginsAWord(std::string_view bytes, const std::string& word) {
  if (word.empty()) {
    return std::any_of(bytes.begin(), bytes.end(), [](char b) { return isWordByte(static_cast<unsigned char>(b)); });
  }
  auto first = static_cast<unsigned char>(word[0]);
  // A word starts with a word byte, which lower() never makes upper-case.
  if (!isWordByte(first) || (first >= 'A' && first <= 'Z')) return false;
  unsigned char upper = first >= 'a' && first <= 'z' ? static_cast<unsigned char>(first - 32) : first;
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  auto find = [&](unsigned char b, const char* from) -> const char* {
    const void* found = std::memchr(from, b, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
  };
  const char* nextLower = find(first, begin);
  const char* nextUpper = upper == first ? end : find(upper, begin);
  while (nextLower != end || nextUpper != end) {
    const char* at = std::min(nextLower, nextUpper);
    auto i = static_cast<std::size_t>(at - begin);
    if ((i == 0 || !isWordByte(static_cast<unsigned char>(bytes[i - 1]))) && startsWith(bytes, i, word)) return true;
    if (at == nextLower) nextLower = find(first, at + 1);
    else nextUpper = find(upper, at + 1);
  }
  return false;
}

}  // namespace

std::vector<bool> wordStarts(std::string_view text, const std::vector<std::string>& words) {
  std::vector<bool> flags(words.size(), false);
  if (words.empty()) return flags;
  std::string folded;
  std::string_view bytes = text;
  // Folding changes nothing in ASCII text that the search looks at.
  if (!unicode::isAscii(text)) bytes = folded = unicode::foldForWords(text);
  for (std::size_t w = 0; w < words.size(); ++w) flags[w] = beginsAWord(bytes, words[w]);
  return flags;
}

}  // namespace passages
