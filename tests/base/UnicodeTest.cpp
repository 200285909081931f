// Repairing and checking UTF-8: the word-at-a-time ASCII path must agree with
// the byte-by-byte rules wherever a bad sequence sits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/Unicode.h"

namespace {

TEST(Utf8, WellFormedAndRepaired) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string repaired;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"exactly8", "exactly8"},
      {"sixteen bytes!!!", "sixteen bytes!!!"},
      {"caf\xC3\xA9 \xE2\x8F\x8E \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x8F\x8E \xF0\x9F\x98\x80"},
      // A bad byte inside, right after, and at the end of a run of eight ASCII.
      {"ABCDEFG\xFFH", "ABCDEFG" + replacement + "H"},
      {"ABCDEFGH\xFF", "ABCDEFGH" + replacement},
      {"ABCDEFGHIJKLMNOP\x80xyz", "ABCDEFGHIJKLMNOP" + replacement + "xyz"},
      // Overlong, surrogate, beyond U+10FFFF, truncated: one replacement for
      // each maximal ill-formed subpart.
      {"\xC0\xAF", replacement + replacement},
      {"a\xED\xA0\x80", "a" + replacement + replacement + replacement},
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"12345678\xE2\x8F", "12345678" + replacement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::wellFormedUtf8(c.bytes), c.bytes == c.repaired) << c.bytes;
    EXPECT_EQ(unicode::validUtf8(c.bytes), c.repaired) << c.bytes;
  }
}

TEST(Ascii, FindsABytePastSevenBitsWhereverItIs) {
  // Eight bytes are looked at together: a byte of 0x80 or more must be seen
  // at every place of a word and in the bytes after the last whole word.
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string ascii(length, 'a');
    EXPECT_TRUE(unicode::isAscii(ascii)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      for (char byte : {'\x80', '\xC3', '\xFF'}) {
        std::string text = ascii;
        text[at] = byte;
        EXPECT_FALSE(unicode::isAscii(text)) << length << " " << at;
      }
    }
  }
}

TEST(TrimSpaces, ViewAndCopyAgree) {
  const std::string cases[] = {" a\t", "a b", " \t ", "", "\xE3\x80\x80\xC3\xA9\xC2\xA0", "b\xFF ", "\tx\n"};
  for (const std::string& text : cases) {
    std::string storage;
    std::string_view trimmed = unicode::trimSpaces(text, storage);
    EXPECT_EQ(std::string(trimmed), unicode::trimSpaces(text)) << text;
    // ASCII text is trimmed in place, never copied.
    if (unicode::isAscii(text)) EXPECT_TRUE(storage.empty()) << text;
  }
  EXPECT_EQ(unicode::trimSpaces("\xE3\x80\x80\xC3\xA9\xC2\xA0"), "\xC3\xA9");
  EXPECT_EQ(unicode::trimSpaces("b\xFF "), "b\xEF\xBF\xBD");
}

// What foldForWords() must give: fold() of the whole text, then every
// non-ASCII scalar that is not a letter, mark or number made a space.
std::string foldedWholeThenSpaced(std::string_view text) {
  std::string out;
  for (char32_t c : unicode::scalars(unicode::fold(text))) {
    if (c < 0x80 || unicode::isAlphanumeric(c)) unicode::appendUtf8(out, c);
    else out.push_back(' ');
  }
  return out;
}

TEST(FoldForWords, FoldsScalarByScalarAsTheWholeTextFolds) {
  // Every scalar alone.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    unicode::appendUtf8(text, c);
    ASSERT_EQ(unicode::foldForWords(text), foldedWholeThenSpaced(text)) << "U+" << std::hex << static_cast<int>(c);
  }
  // Texts mixing what folding treats specially: combining marks in and out
  // of canonical order (the whole text gets reordered, a scalar alone can't),
  // marks that case folding turns into letters, ligatures and letters that
  // fold to several, Hangul, title case, spaces, and ill-formed bytes.
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           "1",
                                           "-",
                                           " ",
                                           "\t",
                                           "\xC3\xA9",
                                           "E",
                                           "\xCC\x81",
                                           "\xCC\xA3",
                                           "\xCC\x87",
                                           "\xCD\x85",
                                           "\xCE\xB1",
                                           "\xCE\x90",
                                           "\xEF\xAC\x83",
                                           "\xC3\x9F",
                                           "\xC4\xB0",
                                           "\xC7\x85",
                                           "\xEA\xB0\x80",
                                           "\xE1\x84\x80",
                                           "\xE1\x85\xA1",
                                           "\xE6\x9D\xB1",
                                           "\xE2\x80\x83",
                                           "\xE2\x86\x92",
                                           "\xF0\x9F\x98\x80",
                                           "\xE2\x80\x8D",
                                           "\xFF",
                                           "\xE2\x8F",
                                           "\xD8\xA8",
                                           "\xD9\x8E",
                                           "\xE0\xA4\x95",
                                           "\xE0\xA5\x8D"};
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(1, 10);
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (std::size_t k = length(random); k > 0; --k) text += pieces[pick(random)];
    ASSERT_EQ(unicode::foldForWords(text), foldedWholeThenSpaced(text)) << text;
  }
}

}  // namespace
