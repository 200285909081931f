/*
 * Holds realText to a table of doubles and their exact texts, on both sides of the change to
 * exponent form and at the infinities.
 */
#include "console/RealText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(RealText, ShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12.0"},            // integral values keep a point and one zero
      {1000000.0, "1000000.0"},  // never 1e+06
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},  // smallest plain magnitude
      {0.00001, "1e-05"},
      {9007199254740991.0, "9007199254740991.0"},  // just below 2^53
      {1e16, "1e+16"},
      {1700000000.25, "1700000000.25"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {0.0, "0.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(realText(c.value), c.text) << c.text;
    // Exact equality is meant: a text short of digits, such as 0.333 for 1.0 / 3.0, would read
    // back as another double.
    if (std::isfinite(c.value)) EXPECT_EQ(std::stod(realText(c.value)), c.value) << c.text;
  }
}

}  // namespace
