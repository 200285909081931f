// Every reference vector: valid streams decode byte for byte, whatever room
// the output has; invalid ones fail however they are asked, including the
// damaged streams a looser decoder would report as a full-size success.
#include <gtest/gtest.h>

#include "base/lzfse/Lzfse.h"
#include "lzfse/LzfseTestData.h"

namespace lzfse::test {
namespace {

class VectorTest : public ::testing::TestWithParam<VectorCase> {};

TEST_P(VectorTest, DecodesExactlyOrFails) {
  const VectorCase& c = GetParam();
  const std::vector<std::uint8_t> stream = vectorStream(c);
  if (!c.valid) {
    EXPECT_FALSE(decodeExactly(stream, c.decodedSize));
    std::vector<std::uint8_t> exact(c.decodedSize), roomy(c.decodedSize + 4096);
    EXPECT_FALSE(decode(stream, exact));
    EXPECT_FALSE(decode(stream, roomy));
    return;
  }
  const std::vector<std::uint8_t> raw = vectorRaw(c);
  ASSERT_EQ(raw.size(), c.decodedSize);

  const auto exact = decodeExactly(stream, raw.size());
  ASSERT_TRUE(exact);
  EXPECT_EQ(*exact, raw);

  // A roomier buffer gives the same bytes, and the room past them stays as
  // it was: wide copies must not spill beyond the stream's output.
  std::vector<std::uint8_t> roomy(raw.size() + 4096, 0xA5);
  const auto produced = decode(stream, roomy);
  ASSERT_TRUE(produced);
  EXPECT_EQ(*produced, raw.size());
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), roomy.begin()));
  EXPECT_TRUE(std::all_of(roomy.begin() + static_cast<std::ptrdiff_t>(raw.size()), roomy.end(),
                          [](std::uint8_t b) { return b == 0xA5; }));

  // Any other expected length is a failure, one byte either way included.
  EXPECT_FALSE(decodeExactly(stream, raw.size() + 1));
  if (!raw.empty()) {
    EXPECT_FALSE(decodeExactly(stream, raw.size() - 1));
    std::vector<std::uint8_t> short1(raw.size() - 1);
    EXPECT_FALSE(decode(stream, short1));
  }
}

// An unreadable manifest leaves this table empty; the test below reports it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorTest);
INSTANTIATE_TEST_SUITE_P(Manifest, VectorTest, ::testing::ValuesIn(manifest()),
                         [](const ::testing::TestParamInfo<VectorCase>& info) { return info.param.name; });

// Guards the table above against an empty or misread manifest.
TEST(VectorManifest, ListsBothKindsOfVector) {
  const auto cases = manifest();
  ASSERT_FALSE(cases.empty()) << "no vectors listed in " << manifestPath();
  const auto valid = std::count_if(cases.begin(), cases.end(), [](const VectorCase& c) { return c.valid; });
  EXPECT_GE(valid, 25);
  EXPECT_GE(static_cast<long>(cases.size()) - valid, 25);
}

}  // namespace
}  // namespace lzfse::test
