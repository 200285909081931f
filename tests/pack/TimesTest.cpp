#include "pack/Times.h"

#include <gtest/gtest.h>

#include "PackFixture.h"

namespace {

using packtest::hex;

// 1000.0, 1000.5, 1001.0, 1003.25: their bit patterns differ by 2^42, 2^42
// and 9 * 2^41.
const packtest::Bytes example =
    hex("00 00 00 00 00 40 8F 40  80 80 80 80 80 80 02  80 80 80 80 80 80 02  80 80 80 80 80 80 09");

TEST(Times, DecodesUpToTheFrameCount) {
  struct Case {
    const char* what;
    packtest::Bytes blob;
    std::int64_t frames;
    std::vector<double> times;
  } cases[] = {
      {"every frame", example, 4, {1000.0, 1000.5, 1001.0, 1003.25}},
      {"one frame ignores what follows", example, 1, {1000.0}},
      {"fewer frames than stored", example, 2, {1000.0, 1000.5}},
      {"the BLOB ends early", example, 9, {1000.0, 1000.5, 1001.0, 1003.25}},
      {"a truncated last difference is dropped",
       packtest::Bytes(example.begin(), example.end() - 1),
       4,
       {1000.0, 1000.5, 1001.0}},
      {"no frames", example, 0, {}},
      {"negative frames", example, -1, {}},
      {"seven bytes", hex("00 00 00 00 00 40 8F"), 1, {}},
      {"no bytes", {}, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pack::times(c.blob, c.frames), c.times) << c.what;
}

// Differences of bit patterns across a change of sign overflow a signed
// subtraction; the writer wraps and so must the reader.
TEST(Times, BitPatternDifferencesWrap) {
  std::vector<double> times = {5.0, -1.0, 1e300, -0.0, 0.0, -1e-300};
  EXPECT_EQ(pack::times(packtest::timesBlob(times), 6), times);
}

}  // namespace
