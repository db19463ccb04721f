// Analysis, the run-length and fixed-layout filters, and the inverses of
// the filters that only foreign blocks name.
#include <gtest/gtest.h>

#include "zzip.h"
#include "zzip_test_util.h"

namespace {

// Sizes the output at in.size() + in.size() / 7 + 2, the same bound RoundTripRunsOfEveryLength
// checks, then trims it to the length zzip::RunEncode returns.
Bytes RunEncode(const Bytes& in) {
  Bytes out(in.size() + in.size() / 7 + 2);
  out.resize(zzip::RunEncode(in.data(), in.size(), out.data()));
  return out;
}

// Copies the input into `exact` so the decoder gets a buffer of exactly the encoded length. A
// SIZE_MAX result, which means refusal, becomes {0xDE, 0xAD}, an output that no vector here
// expects.
Bytes RunDecode(const Bytes& in, size_t limit) {
  Bytes exact(in), out(limit);
  const size_t len = zzip::RunDecode(exact.data(), exact.size(), out.data(), limit);
  if (len == SIZE_MAX) return {0xDE, 0xAD};
  out.resize(len);
  return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each vector is checked both ways. The decode limit is the original size, so a decoder that wrote
// even one extra byte would fail. The case of seven zeros shows that runs shorter than eight bytes
// pass through as literals.
TEST(ZZipRun, Vectors) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {Bytes(8, 0x41), Cat(Bytes(8, 0x41), {0x43})},
      {Cat(Bytes(10, 0x41), {0x42}), Cat(Bytes(8, 0x41), {0x41, 0x42, 0x43, 0x42})},
      {Cat(Bytes(7, 0x00), {0x78}), Cat(Bytes(7, 0x00), {0x78})},
      {Bytes(8, 0x00), Cat(Bytes(7, 0x00), {0x01, 0x02})},
      {Bytes(600, 0x41), Cat(Bytes(8, 0x41), {0x41, 0x41, 0x41, 0x41, 0x42, 0x41, 0x42, 0x41, 0x41, 0x42, 0x43})},
      // 0xFF wraps: digits FF and 00, terminator 01.
      {Cat(Bytes(11, 0xFF), {0x00}), Cat(Bytes(8, 0xFF), {0x00, 0x00, 0x01, 0x00})},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunEncode(c.in), c.out);
    EXPECT_EQ(RunDecode(c.out, c.in.size()), c.in);
  }
}

TEST(ZZipRun, RoundTripRunsOfEveryLength) {
  std::mt19937 rng(5);
  Bytes in;
  // The step of 1 + len / 20 covers every length from 1 to 20 and then samples longer runs up to
  // 699, for example 20, 22, 24 and so on.
  for (size_t len = 1; len < 700; len += 1 + len / 20) {
    const uint8_t ch = static_cast<uint8_t>(rng());
    in.insert(in.end(), len, ch);
    if (rng() % 2) in.push_back(static_cast<uint8_t>(ch + 1 + rng() % 2));  // successor bytes need the terminator
  }
  const Bytes enc = RunEncode(in);
  // The encoded size must stay within the buffer the RunEncode helper above allocates, or that
  // helper would have overrun.
  EXPECT_LE(enc.size(), in.size() + in.size() / 7 + 2);
  EXPECT_EQ(RunDecode(enc, in.size()), in);
}

TEST(ZZipRun, DecodeRefusesBadInput) {
  const Bytes enc = RunEncode(Bytes(600, 0x41));
  // A limit one byte short of the 600 decoded bytes must make the decode refuse the input, not cut
  // the output short.
  EXPECT_EQ(RunDecode(enc, 599), (Bytes{0xDE, 0xAD}));  // output past the limit
  EXPECT_EQ(RunDecode(enc, 600), Bytes(600, 0x41));
  // 33 digits cannot be a run of any block.
  Bytes digits = Cat(Bytes(8, 0x41), Bytes(33, 0x42));
  // The limit of 1 MiB is far above the output, so this refusal comes from the count of digits
  // alone.
  EXPECT_EQ(RunDecode(digits, 1u << 20), (Bytes{0xDE, 0xAD}));
}

TEST(ZZipAnalyse, LongestRun) {
  // Ten bytes of 0x11 come before the run, and 0x22 optionally ends it. The cases put the
  // threshold between 513 and 514 equal bytes.
  auto run = [](size_t len, uint8_t ch, bool tail) {
    Bytes b(10, 0x11);
    b.insert(b.end(), len, ch);
    if (tail) b.push_back(0x22);
    return zzip::AnalyseBlock(b.data(), b.size());
  };
  EXPECT_FALSE(run(513, 0x41, true));
  EXPECT_TRUE(run(514, 0x41, true));
  EXPECT_FALSE(run(513, 0x41, false));
  EXPECT_TRUE(run(513, 0x00, false));  // the byte after the block counts as 0
}

TEST(ZZipLayout, RoundTripAndShortBlocks) {
  // These sizes bracket 2320 and 2334, where the layout filter starts to change the block.
  for (size_t m : {size_t{100}, size_t{2320}, size_t{2321}, size_t{2333}, size_t{2334}, size_t{9000}}) {
    const Bytes orig = RandomBytes(m, static_cast<uint32_t>(m));
    Bytes b = orig, tmp(m);
    zzip::LayoutEncode(b.data(), m, tmp.data());
    // Encoding leaves a block of 2320 bytes or fewer unchanged.
    if (m <= 2320) {
      EXPECT_EQ(b, orig);
    }
    // Decoding must restore every size, including those from 2321 to 2334.
    zzip::LayoutDecode(b.data(), m, tmp.data());
    EXPECT_EQ(b, orig) << m;
  }
  // A stride-13 ramp turns into constant deltas behind the first 2320 bytes.
  Bytes ramp(2320 + 26);
  // Each value rises by 3 every 13 bytes, so each byte past 2320 differs from the byte 13 before
  // it by exactly 3.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i / 13 * 3);
  Bytes tmp(ramp.size());
  zzip::LayoutEncode(ramp.data(), ramp.size(), tmp.data());
  for (size_t i = 2320; i < ramp.size(); ++i) EXPECT_EQ(ramp[i], 3);
}

TEST(ZZipForeign, InverseVectors) {
  Bytes text = {0x60, 0x61, 0x46};
  text.resize(zzip::TextDecode(text.data(), text.size()));
  EXPECT_EQ(text, B("AB"));

  Bytes hello = {0x60, 0x6B, 0x62, 0x6D, 0x6D, 0x64, 0x1F, 0x0A, 0x76, 0x64, 0x6C, 0x6D, 0x68};
  hello.resize(zzip::TextDecode(hello.data(), hello.size()));
  EXPECT_EQ(hello, B("Hello\nworld"));

  // A 0xE8 followed by four zero bytes and more bytes after them is rewritten. With only one byte
  // after the four zeros, the block comes back unchanged.
  Bytes call = {0xE8, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6};
  zzip::CallDecode(call.data(), call.size());
  EXPECT_EQ(call, (Bytes{0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6}));
  Bytes short_call = {0xE8, 0, 0, 0, 0, 1};
  zzip::CallDecode(short_call.data(), short_call.size());
  EXPECT_EQ(short_call, (Bytes{0xE8, 0, 0, 0, 0, 1}));

  Bytes media = {1, 2, 3, 4, 5, 6, 7};
  zzip::MediaDecode(media.data(), media.size(), 4);
  EXPECT_EQ(media, (Bytes{1, 2, 3, 4, 8, 10, 15}));

  Bytes tri(16);
  const Bytes one = {125};
  // The return value is the number of bytes written. When only 2 bytes of room are left for a
  // 3-byte expansion, the decode returns SIZE_MAX.
  EXPECT_EQ(zzip::TrigramDecode(one.data(), 1, tri.data(), tri.size()), 3u);
  EXPECT_EQ(Bytes(tri.begin(), tri.begin() + 3), (Bytes{0x6B, 0x61, 0x77}));
  const Bytes two = {123};
  EXPECT_EQ(zzip::TrigramDecode(two.data(), 1, tri.data(), tri.size()), 2u);
  EXPECT_EQ(Bytes(tri.begin(), tri.begin() + 2), (Bytes{0x76, 0x61}));
  EXPECT_EQ(zzip::TrigramDecode(one.data(), 1, tri.data(), 2), SIZE_MAX);

  Bytes rev = B("abcde");
  zzip::ReverseBlock(rev.data(), rev.size());
  EXPECT_EQ(rev, B("edcba"));
}

TEST(ZZipForeign, MediaTypes) {
  // Each type on a 10-byte ramp: the inverse of its forward delta.
  const Bytes delta = {9, 8, 7, 6, 1, 1, 1, 1, 1, 1};
  struct Case {
    unsigned type;
    Bytes out;
  } cases[] = {
      {1, {9, 8, 7, 6, 7, 8, 9, 10, 11, 12}}, {2, {9, 8, 7, 6, 8, 7, 9, 8, 10, 9}},
      {3, {9, 8, 7, 6, 9, 8, 7, 10, 9, 8}},   {4, {9, 8, 7, 6, 8, 7, 9, 8, 10, 9}},
      {5, {9, 8, 7, 6, 10, 9, 8, 7, 11, 10}}, {6, delta},  // not a multimedia delta: left alone
  };
  for (const Case& c : cases) {
    Bytes b = delta;
    zzip::MediaDecode(b.data(), b.size(), c.type);
    EXPECT_EQ(b, c.out) << "type " << c.type;
  }
}

TEST(ZZipForeign, TextDamage) {
  // Empty input is refused with SIZE_MAX, just like these damaged blocks.
  for (Bytes bad : {Bytes{}, Bytes{0x60, 0x61}, Bytes{0x1F, 0x0A}}) {
    EXPECT_EQ(zzip::TextDecode(bad.data(), bad.size()), SIZE_MAX);
  }
}

}  // namespace
