// The transform: vectors, equivalence with a plain reference sort, inverse.
#include <algorithm>
#include <numeric>

#include "abc_test_util.h"
#include "byte_order.h"

namespace {

// The reference: rows of all suffixes of block + end marker, a suffix that
// ends first sorting below any byte.
std::pair<Bytes, int32_t> ReferenceTransform(const Bytes& b) {
  const int32_t n = int32_t(b.size());
  std::vector<int32_t> rows(size_t(n) + 1);
  std::iota(rows.begin(), rows.end(), 0);
  std::sort(rows.begin(), rows.end(), [&](int32_t x, int32_t y) {
    return std::lexicographical_compare(b.begin() + x, b.end(), b.begin() + y, b.end());
  });
  Bytes out(size_t(n) + 1);
  int32_t primary = -1;
  for (int32_t r = 0; r <= n; ++r) {
    if (rows[r] == 0) {
      primary = r;
      out[r] = 0;
    } else {
      out[r] = b[rows[r] - 1];
    }
  }
  return {out, primary};
}

std::pair<Bytes, int32_t> Transform(const Bytes& in) {
  AbcBwt bwt;
  AbcBuffers* b = Load(in);
  bwt.Encode(b);
  EXPECT_EQ(b->header->size, 5);
  const uint8_t* h = b->header->data;
  return {Out(b), int(DecodeFixed24(h + 2))};
}

Bytes Inverse(const Bytes& l, int32_t primary) {
  AbcBwt bwt;
  AbcBuffers* b = Load(l);
  PushHeader(b->header, uint32_t(primary), 3);
  bwt.Decode(b);
  EXPECT_EQ(b->header->size, 2);
  return Out(b);
}

Bytes S(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST(AbcBwt, Vectors) {
  struct Case {
    Bytes in, out;
    int32_t primary;
  } cases[] = {
      {{0x61}, {0x61, 0x00}, 1},
      {{0, 0, 0}, {0, 0, 0, 0}, 3},
      {{0x61, 0, 0}, {0, 0, 0x61, 0}, 3},
      {S("banana"), {0x61, 0x6E, 0x6E, 0x62, 0x00, 0x61, 0x61}, 4},
      {S("abracadabra"), {0x61, 0x72, 0x64, 0x00, 0x72, 0x63, 0x61, 0x61, 0x61, 0x61, 0x62, 0x62}, 3},
      {S("mississippi"), {0x69, 0x70, 0x73, 0x73, 0x6D, 0x00, 0x70, 0x69, 0x73, 0x73, 0x69, 0x69}, 5},
  };
  for (auto& c : cases) {
    const auto [out, primary] = Transform(c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(primary, c.primary);
    EXPECT_EQ(Inverse(out, primary), c.in);
  }
}

TEST(AbcBwt, MatchesReferenceSort) {
  std::mt19937 r(11);
  for (int round = 0; round < 300; ++round) {
    const size_t n = 1 + r() % (round < 200 ? 40 : 3000);
    const int alphabet = round % 4 == 0 ? 256 : int(1 + r() % 4);  // small alphabets tie deep
    Bytes in = RandomBytes(n, uint32_t(round), alphabet);
    if (round % 5 == 1) {  // periodic blocks
      const size_t period = 1 + r() % 7;
      for (size_t i = period; i < n; ++i) in[i] = in[i - period];
    }
    const auto got = Transform(in);
    const auto want = ReferenceTransform(in);
    ASSERT_EQ(got.second, want.second) << "round " << round;
    ASSERT_EQ(got.first, want.first) << "round " << round;
    ASSERT_EQ(Inverse(got.first, got.second), in) << "round " << round;
  }
}

TEST(AbcBwt, InverseEdges) {
  EXPECT_EQ(Inverse({0}, 0), Bytes{});  // only the placeholder
  AbcBwt bwt;
  for (int32_t bad : {3, 4, 0xFFFFFF}) {
    AbcBuffers* b = Load({1, 2, 3});
    PushHeader(b->header, uint32_t(bad), 3);
    EXPECT_THROW(bwt.Decode(b), AbcDamagedError) << bad;
  }
  // Any bytes with an index in range stay in range.
  for (uint32_t seed = 0; seed < 50; ++seed) {
    const Bytes junk = RandomBytes(1 + seed * 37, seed, seed % 2 ? 256 : 2);
    EXPECT_EQ(Inverse(junk, int32_t(seed % junk.size())).size(), junk.size() - 1);
  }
}

// The inverse by one plain walk back from the end marker's row; row p
// leads back to it with a byte 0.
Bytes PlainInverse(const Bytes& l, int32_t p) {
  const int32_t n = int32_t(l.size());
  std::vector<uint32_t> start(257, 1);
  for (int32_t r = 0; r < n; ++r)
    if (r != p) ++start[size_t(l[size_t(r)]) + 1];
  for (int c = 1; c <= 256; ++c) start[size_t(c)] += start[size_t(c) - 1] - 1;
  std::vector<uint32_t> next_row(size_t(n), 0);
  for (int32_t r = 0; r < n; ++r)
    if (r != p) next_row[size_t(r)] = start[l[size_t(r)]]++;
  Bytes out(size_t(n) - 1);
  uint32_t row = 0;
  for (int32_t i = n - 2; i >= 0; --i) {
    out[size_t(i)] = row == uint32_t(p) ? 0 : l[row];
    row = next_row[row];
  }
  return out;
}

// Columns long enough for many segments: real transforms come back, and
// any other column (damaged, its rows in many cycles, or a wrong primary
// index) gives the bytes of the plain walk, as the ZZIP inverse does.
TEST(AbcBwt, DamagedColumnsGiveThePlainWalk) {
  for (const Bytes& in : {RunnyBytes(90000, 3), RandomBytes(70001, 4, 2)}) {
    const auto [l, p] = Transform(in);
    ASSERT_EQ(Inverse(l, p), in);
    ASSERT_EQ(PlainInverse(l, p), in);
    for (int32_t wrong : {0, 1, p / 2 + 1, 2048, int32_t(l.size()) - 1}) {
      if (wrong == p) continue;
      ASSERT_EQ(Inverse(l, wrong), PlainInverse(l, wrong)) << wrong;
    }
  }
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const Bytes l = RandomBytes(70000 + seed * 1000, seed, seed == 3 ? 1 : 256);
    for (int32_t p : {0, 4096, 69999}) ASSERT_EQ(Inverse(l, p), PlainInverse(l, p)) << seed << " " << p;
  }
}

TEST(AbcBwt, LargeBlockRoundTrip) {
  const Bytes in = RunnyBytes(1 << 20, 12);
  const auto [out, primary] = Transform(in);
  EXPECT_EQ(out.size(), in.size() + 1);
  EXPECT_EQ(Inverse(out, primary), in);
}

}  // namespace
