/*
 * Checks the little-endian Put and Get functions against byte strings written out by hand, so an
 * error made alike in writing and reading cannot cancel itself out. The first test runs a table of
 * unsigned patterns through both Put forms and both Get forms of each width; the second starts
 * from negative numbers and packs several widths into one string.
 */
#include "base/little_endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace fragsum {
namespace {

// The bytes of a value, lowest first, whatever the host, both as appended to
// a string and as stored in place; and the value read back from them, with
// the sign of the signed forms.
TEST(LittleEndianTest, EveryWidthHasItsBytesLowestFirst) {
  struct Case {
    uint64_t value;
    int width;
    std::string bytes;
  };
  // Patterns with a zero byte give their length explicitly, because a bare literal would end at
  // the first NUL.
  const Case cases[] = {
      {0, 2, std::string("\x00\x00", 2)},
      {0x1234, 2, "\x34\x12"},
      {0xFFFF, 2, "\xFF\xFF"},
      {0x8000, 2, std::string("\x00\x80", 2)},
      {0x12345678, 4, "\x78\x56\x34\x12"},
      {0xFFFFFFFF, 4, "\xFF\xFF\xFF\xFF"},
      {0x80, 4, std::string("\x80\x00\x00\x00", 4)},
      {0x0102030405060708, 8, "\x08\x07\x06\x05\x04\x03\x02\x01"},
      {0xFFFFFFFFFFFFFFFF, 8, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {0x8000000000000000, 8, std::string("\x00\x00\x00\x00\x00\x00\x00\x80", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.value << " in " << c.width);
    // The leading "x" shows that Put appends to a string and does not replace its contents.
    std::string appended = "x";
    // Eight dots and the closing NUL; after a 2-byte store six dots must be left.
    char stored[9] = "........";
    switch (c.width) {
      case 2:
        PutU16(appended, static_cast<uint16_t>(c.value));
        PutU16(stored, static_cast<uint16_t>(c.value));
        EXPECT_EQ(GetU16(c.bytes.data()), c.value);
        // The same bytes read as signed: 0xFFFF gives -1 and 0x8000 gives -32768.
        EXPECT_EQ(GetI16(c.bytes.data()), static_cast<int16_t>(c.value));
        break;
      case 4:
        PutU32(appended, static_cast<uint32_t>(c.value));
        PutU32(stored, static_cast<uint32_t>(c.value));
        EXPECT_EQ(GetU32(c.bytes.data()), c.value);
        EXPECT_EQ(GetI32(c.bytes.data()), static_cast<int32_t>(c.value));
        break;
      default:
        PutU64(appended, c.value);
        PutU64(stored, c.value);
        EXPECT_EQ(GetU64(c.bytes.data()), c.value);
        EXPECT_EQ(GetI64(c.bytes.data()), static_cast<int64_t>(c.value));
        break;
    }
    EXPECT_EQ(appended, "x" + c.bytes);
    // Nothing past the width is touched.
    EXPECT_EQ(std::string(stored, 8), c.bytes + std::string(8 - c.bytes.size(), '.'));
  }
}

TEST(LittleEndianTest, SignedValuesGoThroughTheirTwosComplement) {
  std::string bytes;
  PutI16(bytes, -2);
  PutI32(bytes, std::numeric_limits<int32_t>::min());
  PutI64(bytes, -1);
  // 2 + 4 + 8 bytes, with no padding between them, so the values start at offsets 0, 2 and 6.
  ASSERT_EQ(bytes.size(), 14u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFE\xFF");
  EXPECT_EQ(bytes.substr(2, 4), std::string("\x00\x00\x00\x80", 4));
  EXPECT_EQ(bytes.substr(6), std::string(8, '\xFF'));
  EXPECT_EQ(GetI16(bytes.data()), -2);
  EXPECT_EQ(GetI32(bytes.data() + 2), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(GetI64(bytes.data() + 6), -1);
  char place[4];
  PutI32(place, -1000);
  EXPECT_EQ(GetI32(place), -1000);
  // 2^32 - 1000 = 4294966296, which is 0xFFFFFC18.
  EXPECT_EQ(GetU32(place), 0xFFFFFC18u);
}

}  // namespace
}  // namespace fragsum
