// The printed answer's text: cells on one line whatever they hold, and a
// text that grows in place.
#include "console/OutputText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a cell must become, byte by byte.
std::string oneLine(const std::string& cell) {
  std::string line;
  for (char c : cell) {
    if (c == '\t') {
      line += ' ';
    } else if (c == '\n') {
      line += "\xE2\x8F\x8E";
    } else {
      line += c;
    }
  }
  return line;
}

// Long cells go eight bytes at a time until a tab or a line feed: one at
// every position of a cell longer than two words, alone and in pairs, must
// still be replaced.
TEST(OutputTextTest, TabsAndLineFeedsAreReplacedWhereverTheyFall) {
  const std::string plain = "0123456789abcdefghijklmn";
  OutputText out;
  std::string expected;
  for (char special : {'\t', '\n'}) {
    for (std::size_t at = 0; at < plain.size(); ++at) {
      std::string cell = plain;
      cell[at] = special;
      if (at + 9 < cell.size()) cell[at + 9] = special == '\t' ? '\n' : '\t';
      out.appendCell(cell);
      expected += oneLine(cell);
      out.append('\n');
      expected += '\n';
    }
  }
  out.appendCell(plain + "\xC3\xA9" + plain);  // bytes above 0x7F stay as they are
  expected += plain + "\xC3\xA9" + plain;
  EXPECT_EQ(out.view(), expected);
}

// A text grows past its first mapping, and a new text starts empty even
// when it reuses the mapping of one that has ended.
TEST(OutputTextTest, GrowsInPlaceAndStartsEmpty) {
  std::string expected;
  {
    OutputText big;
    const std::string cell(100000, 'x');
    for (int i = 0; i < 30; ++i) {
      big.appendCell(cell);
      expected += cell;
    }
    EXPECT_EQ(big.view(), expected);
  }
  OutputText next;
  EXPECT_TRUE(next.view().empty());
  next.append("a\tb");
  EXPECT_EQ(next.view(), "a\tb");
}

}  // namespace
