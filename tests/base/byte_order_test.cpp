#include "byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Every width at every alignment of a buffer: the bytes land low first,
// reading them back gives the value, and nothing around the field moves.
TEST(ByteOrder, FieldsAreLittleEndianAtAnyOffset) {
  const uint8_t want[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  for (size_t at = 0; at < 8; ++at) {
    SCOPED_TRACE("offset " + std::to_string(at));
    uint8_t b[24];
    std::fill(b, b + sizeof b, 0x5A);
    EncodeFixed64(b + at, 0xEFCDAB8967452301ull);
    EXPECT_TRUE(std::equal(want, want + 8, b + at));
    EXPECT_EQ(DecodeFixed64(b + at), 0xEFCDAB8967452301ull);
    EXPECT_EQ(DecodeFixed32(b + at), 0x67452301u);
    EXPECT_EQ(DecodeFixed24(b + at), 0x452301u);
    EXPECT_EQ(DecodeFixed16(b + at), 0x2301u);
    EXPECT_EQ(DecodeBigEndian32(b + at), 0x01234567u);
    EXPECT_EQ(b[at + 8], 0x5A);
    if (at > 0) {
      EXPECT_EQ(b[at - 1], 0x5A);
    }

    std::fill(b, b + sizeof b, 0x5A);
    EncodeFixed24(b + at, 0xFF452301u);  // the top byte is not written
    EncodeFixed16(b + at + 3, 0x8967u);
    EncodeFixed24(b + at + 5, 0xFFEFCDABu);
    EXPECT_TRUE(std::equal(want, want + 8, b + at));
    EXPECT_EQ(b[at + 8], 0x5A);
    EncodeFixed32(b + at, 0x80000001u);
    EXPECT_EQ(DecodeFixed32(b + at), 0x80000001u);
  }
}

TEST(ByteOrder, CharBuffersAndStringsAgreeWithBytes) {
  std::string s = "x";
  PutFixed16(&s, 0xFEFF);
  PutFixed32(&s, 0x80000001u);
  PutFixed64(&s, 0xFFFFFFFF00000000ull);
  ASSERT_EQ(s.size(), 1u + 2 + 4 + 8);
  EXPECT_EQ(s.substr(1, 2), std::string("\xFF\xFE"));
  // A char may be signed: high bytes must not spread into the value.
  EXPECT_EQ(DecodeFixed16(s.data() + 1), 0xFEFFu);
  EXPECT_EQ(DecodeFixed24(s.data() + 1), 0x01FEFFu);
  EXPECT_EQ(DecodeFixed32(s.data() + 3), 0x80000001u);
  EXPECT_EQ(DecodeFixed64(s.data() + 7), 0xFFFFFFFF00000000ull);
  EXPECT_EQ(DecodeBigEndian32(s.data() + 1), 0xFFFE0100u);
}

}  // namespace
