// Repairing and checking UTF-8: the word-at-a-time ASCII path must agree with
// the byte-by-byte rules wherever a bad sequence sits.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
