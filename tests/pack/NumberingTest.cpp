/*
 * Checks how ascending line numbers are split into one group per recording that holds some of
 * them.
 */
#include "pack/Numbering.h"

#include <gtest/gtest.h>

namespace {

using Group = pack::Numbering::Group;

pack::Numbering twoPlaces() {
  pack::Numbering numbering;
  numbering.places = {{100, 1, 10, 5, 0, 0, 1}, {200, 20, 3, 5, 0, 2, 3}};
  numbering.at = {{100, 0}, {200, 1}};
  return numbering;
}

TEST(Numbering, GroupsAscendingLinesByRecording) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> lines;
    std::vector<Group> groups;
  } cases[] = {
      {"lines of two places", {5, 6, 20}, {{0, 0, 2}, {1, 2, 3}}},
      {"a line before the first place", {0, 5, 6, 20}, {{0, 1, 3}, {1, 3, 4}}},
      {"lines in the gap between places", {10, 11, 19, 22}, {{0, 0, 1}, {1, 3, 4}}},
      {"lines after the last place", {22, 23, 1000}, {{1, 0, 1}}},
      {"each place's first and last line", {1, 10, 20, 22}, {{0, 0, 2}, {1, 2, 4}}},
      {"no lines", {}, {}},
  };
  auto numbering = twoPlaces();
  for (const auto& c : cases) EXPECT_EQ(numbering.recordings(c.lines), c.groups) << c.what;
  EXPECT_TRUE(pack::Numbering{}.recordings(std::vector<std::int64_t>{1, 2}).empty());
}

}  // namespace
