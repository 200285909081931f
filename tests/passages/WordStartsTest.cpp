#include "passages/WordStarts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PackStore {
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
      {"E\xCC\x81" "cole", {"ecole"}, {true}, "a decomposed accent is folded away"},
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
      {std::string("b\xff" "ad"), {"b"}, {true}, "invalid UTF-8 still gives flags"},
  };
  for (const Case& c : cases) EXPECT_EQ(wordStarts(c.text, c.words), c.expected) << c.fault << ": " << c.text;
}

}  // namespace
}  // namespace PackStore
