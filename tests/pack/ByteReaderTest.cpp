/*
 * Checks how Reader decodes varints, zigzag codes, doubles and byte runs, and how it behaves at
 * the end of its data. Reads share one position and one failure flag, so the tests look at both
 * after a read: a good read stops right behind its value, and a failed one spoils the reads that
 * follow.
 */
#include "base/ByteReader.h"

#include <gtest/gtest.h>

#include <limits>

#include "PackFixture.h"

namespace {

using packtest::hex;

// Seven bits per byte, lowest group first, with the high bit meaning that more follow: AC 02 is
// 0x2C + (2 << 7) = 44 + 256 = 300.
TEST(ByteReader, VarintsReadTheirStoredValueAndLength) {
  struct Case {
    const char* bytes;
    std::uint64_t value;
    std::size_t length;
  } cases[] = {
      {"00", 0, 1},
      {"7F", 127, 1},
      {"80 01", 128, 2},
      {"AC 02", 300, 2},
      {"FF FF FF FF FF FF FF FF FF 01", std::numeric_limits<std::uint64_t>::max(), 10},
      // Groups beyond bit 64 are dropped, but their bytes are still consumed.
      {"FF FF FF FF FF FF FF FF FF 7F", std::numeric_limits<std::uint64_t>::max(), 10},
      {"80 80 80 80 80 80 80 80 80 80 80 01", 0, 12},
  };
  for (const auto& c : cases) {
    auto bytes = hex(c.bytes);
    bytes.push_back(0x2A);  // a following value must be untouched
    Reader reader(bytes);
    EXPECT_EQ(reader.varint64(), c.value) << c.bytes;
    EXPECT_EQ(reader.position(), c.length) << c.bytes;
    // Reads the added byte, which comes out whole only if the varint before it consumed exactly
    // its own length, even an overlong one.
    EXPECT_EQ(reader.varint64(), 0x2Au) << c.bytes;
    EXPECT_FALSE(reader.failed()) << c.bytes;
  }
}

// Even codes are the values from 0 up and odd codes the negative ones: 3 gives -(3 + 1) / 2 = -2.
TEST(ByteReader, ZigzagMapsSmallMagnitudesToSmallCodes) {
  const std::pair<std::uint64_t, std::int64_t> cases[] = {
      {0, 0},
      {1, -1},
      {2, 1},
      {3, -2},
      {4, 2},
      {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::min()},
      {std::numeric_limits<std::uint64_t>::max() - 1, std::numeric_limits<std::int64_t>::max()},
  };
  for (auto [code, value] : cases) EXPECT_EQ(Reader::unzigzag(code), value) << code;
  auto bytes = hex("03 04");
  Reader reader(bytes);
  EXPECT_EQ(reader.zigzag(), -2);
  EXPECT_EQ(reader.zigzag(), 2);
}

// Read from the last byte to the first, the bits are 0x408F400000000000, which is 1000.0.
TEST(ByteReader, F64IsLittleEndian) {
  auto bytes = hex("00 00 00 00 00 40 8F 40");
  Reader reader(bytes);
  EXPECT_EQ(reader.f64(), 1000.0);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_FALSE(reader.failed());
}

// Every read past the end fails the same way: 0 (or nothing), the position at
// the end, and the failure stays.
TEST(ByteReader, ReadingPastTheEndFailsAndStays) {
  // The 5 is read normally; 80 80 then promises a further byte that isn't there, so the result is
  // 0 and not a partial value.
  auto truncatedVarint = hex("05 80 80");
  Reader varint(truncatedVarint);
  EXPECT_EQ(varint.varint64(), 5u);
  EXPECT_EQ(varint.varint64(), 0u);
  EXPECT_TRUE(varint.failed());
  EXPECT_EQ(varint.position(), truncatedVarint.size());

  auto sevenBytes = hex("00 00 00 00 00 40 8F");
  Reader f64(sevenBytes);
  EXPECT_EQ(f64.f64(), 0.0);
  EXPECT_TRUE(f64.failed());

  auto three = hex("02 41 42");
  Reader bytes(three);
  EXPECT_EQ(bytes.bytes(bytes.varint64()).size(), 2u);
  EXPECT_TRUE(bytes.bytes(1).empty());
  EXPECT_TRUE(bytes.failed());

  // Four bytes but three varints, as 81 01 is one: skipping three ends exactly at the end, which
  // is no failure.
  auto runs = hex("01 81 01 02");
  Reader skipping(runs);
  skipping.skipVarints(3);
  EXPECT_FALSE(skipping.failed());
  skipping.skipVarints(1);
  EXPECT_TRUE(skipping.failed());

  // The position just behind the last byte is a valid target; only going beyond it fails.
  Reader seeking(three);
  seeking.seek(3);
  EXPECT_FALSE(seeking.failed());
  seeking.seek(4);
  EXPECT_TRUE(seeking.failed());
  EXPECT_EQ(seeking.varint64(), 0u);

  Reader empty(std::span<const std::uint8_t>{});
  EXPECT_EQ(empty.varint64(), 0u);
  EXPECT_TRUE(empty.failed());
}

}  // namespace
