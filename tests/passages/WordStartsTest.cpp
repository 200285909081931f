/*
 * Checks the flags that tell, for each given word, whether some word of a text starts with it.
 * Fixed cases cover the folding of case and diacritics, separators, empty input and invalid UTF-8.
 * Random ASCII texts are then compared with a slow reference that tries every word at every word
 * start. Only the text is folded, so callers have to pass words that are folded already.
 */
#include "passages/WordStarts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace passages {
namespace {

struct Case {
  std::string text;
  std::vector<std::string> words;
  std::vector<bool> expected;
  const char* fault;
};

TEST(WordStarts, Cases) {
  const Case cases[] = {
      {"L'École est là", {"ecole", "la", "est"}, {true, true, true}, "folding of case and diacritics"},
      {"E\xCC\x81"
       "cole",
       {"ecole"},
       {true},
       "a decomposed accent is folded away"},
      {"preview", {"pre", "view"}, {true, false}, "no word starts inside a word"},
      {"Alpha", {"alph", "Alph", "alpha", "alphas"}, {true, false, true, false}, "ASCII: case-insensitive prefix"},
      {"ÉCOLE", {"Ecole"}, {false}, "an upper-case word never matches"},
      {"a-b_c", {"b", "c"}, {true, true}, "hyphen and underscore separate words"},
      {"x→yz", {"yz"}, {true}, "non-ASCII punctuation separates words"},
      {"naïve café", {"naive", "cafe", "caf"}, {true, true, true}, "several folded words"},
      {"東京タワー", {"東京"}, {true}, "letters without case"},
      {"  ...  ", {"", "a"}, {false, false}, "no word start: not even an empty word"},
      {"...ab", {""}, {true}, "an empty word is found at the first word start"},
      {"", {"a", ""}, {false, false}, "an empty text"},
      {"abc", {}, {}, "no words"},
      {"ab", {"abc"}, {false}, "a word longer than the rest of the text"},
      {std::string("b\xff"
                   "ad"),
       {"b"},
       {true},
       "invalid UTF-8 still gives flags"},
  };
  for (const Case& c : cases) EXPECT_EQ(wordStarts(c.text, c.words), c.expected) << c.fault << ": " << c.text;
}

// The plain definition: at every byte that starts a word (a letter, digit or
// non-ASCII byte after none), compare every word, ASCII case folded.
std::vector<bool> everyWordStart(std::string_view bytes, const std::vector<std::string>& words) {
  // Every non-ASCII byte counts as part of a word here, so the reference fits ASCII texts only: in
  // "x→yz" it would see one word, where the fixed cases expect two.
  auto isWord = [](unsigned char b) { return std::isalnum(b) || b >= 128; };
  std::vector<bool> flags(words.size(), false);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!isWord(static_cast<unsigned char>(bytes[i])) || (i > 0 && isWord(static_cast<unsigned char>(bytes[i - 1])))) {
      continue;
    }
    for (std::size_t w = 0; w < words.size(); ++w) {
      // Near the end of the text substr returns fewer bytes than asked for. Without the size check
      // below, the rest "ab" would count as a match for "abc". An empty word matches at the first
      // word start.
      std::string_view rest = bytes.substr(i, words[w].size());
      flags[w] = flags[w] || (rest.size() == words[w].size() &&
                              std::equal(rest.begin(), rest.end(), words[w].begin(), [](char a, char b) {
                                // Only the text's byte is lowered, so a word with a capital letter
                                // never matches.
                                return std::tolower(static_cast<unsigned char>(a)) == static_cast<unsigned char>(b);
                              }));
    }
  }
  return flags;
}

TEST(WordStarts, AgreesWithTryingEveryWordStart) {
  // Short ASCII texts over a small alphabet, so that words, prefixes and
  // near misses (inside a word, after a digit, upper-case) come up often.
  std::mt19937 random(7);
  // Five word characters and three separators. Texts have 0 to 11 characters and words 0 to 3, so
  // empty ones come up too, and the fixed seed repeats the same rounds on each run.
  const std::string alphabet = "aAbB1 -.";
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 12, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::vector<std::string> words(random() % 4);
    for (std::string& word : words) {
      word.resize(random() % 4);
      for (char& c : word) c = alphabet[random() % alphabet.size()];
    }
    EXPECT_EQ(wordStarts(text, words), everyWordStart(text, words)) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace passages
