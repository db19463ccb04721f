// Block sort, its inverse and the list-update code.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "zzip.h"
#include "zzip_test_util.h"

namespace {

// The order by definition: unsigned bytes, and a suffix that runs out
// first ranks above the other.
Bytes NaiveSort(const Bytes& t, uint32_t* primary) {
  const size_t n = t.size();
  std::vector<size_t> rows(n);
  std::iota(rows.begin(), rows.end(), 0);
  std::sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    while (a < n && b < n) {
      if (t[a] != t[b]) return t[a] < t[b];
      ++a, ++b;
    }
    return b == n && a != n;  // b ran out first, so b ranks higher
  });
  Bytes out(n);
  for (size_t j = 0; j < n; ++j) {
    if (rows[j] == 0) {
      out[j] = t[n - 1];
      *primary = static_cast<uint32_t>(j);
    } else {
      out[j] = t[rows[j] - 1];
    }
  }
  return out;
}

Bytes Sort(Bytes t, uint32_t* primary) {
  Bytes comp(t.size());
  std::vector<int32_t> sa(t.size());
  EXPECT_TRUE(zzip::SortBlock(t.data(), static_cast<uint32_t>(t.size()), primary, comp.data(), sa.data()));
  return t;
}

Bytes Unsort(Bytes l, uint32_t primary) {
  std::vector<uint32_t> table(2 * l.size());
  zzip::UnsortBlock(static_cast<uint32_t>(l.size()), primary, l.data(), table.data());
  return l;
}

TEST(ZZipSort, Vectors) {
  uint32_t pi = 99;
  EXPECT_EQ(Sort(B("banana"), &pi), B("bnnaaa"));
  EXPECT_EQ(pi, 3u);
  EXPECT_EQ(Unsort(B("bnnaaa"), 3), B("banana"));
  EXPECT_EQ(Sort(B("AAAA"), &pi), B("AAAA"));
  EXPECT_EQ(pi, 0u);
  EXPECT_EQ(Unsort(B("AAAA"), 0), B("AAAA"));
  EXPECT_EQ(Sort(B("x"), &pi), B("x"));
  EXPECT_EQ(pi, 0u);
}

// A run followed by a larger byte sorts from the longest suffix to the
// shortest; followed by a smaller one, the other way round.
TEST(ZZipSort, RunBeforeLargerOrSmallerByte) {
  for (uint8_t after : {uint8_t{0x42}, uint8_t{0x40}}) {
    Bytes t(500, 0x41);
    t.push_back(after);
    uint32_t pi = 0, npi = 0;
    EXPECT_EQ(Sort(t, &pi), NaiveSort(t, &npi));
    EXPECT_EQ(pi, npi);
    // Suffix 0 is the longest run: first row before 0x42, last row before 0x40.
    EXPECT_EQ(pi, after == 0x42 ? 0u : 500u);
  }
}

// libdivsufsort on the complemented block, read backwards, gives exactly
// the order by definition, also where 0xFF bytes and the block's end meet.
TEST(ZZipSort, EqualsNaiveSort) {
  std::vector<Bytes> cases;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    cases.push_back(RandomBytes(1 + seed * 37, seed));
    cases.push_back(RandomBytes(300 + seed, seed + 100, 2));  // two-letter alphabet
    Bytes ff = RandomBytes(200 + seed * 5, seed + 200, 3);
    for (auto& x : ff) x = static_cast<uint8_t>(0xFD + x);  // FD, FE, FF
    cases.push_back(ff);
    Bytes runs;
    std::mt19937 rng(seed);
    while (runs.size() < 400) runs.insert(runs.end(), 1 + rng() % 40, rng() % 4 == 0 ? 0x00 : 0xFF);
    cases.push_back(runs);
  }
  cases.push_back(Bytes(100, 0xFF));
  cases.push_back(Bytes(100, 0x00));
  cases.push_back(Repeat("abcd", 50));
  for (const Bytes& t : cases) {
    uint32_t pi = 0, npi = 0;
    const Bytes l = Sort(t, &pi);
    ASSERT_EQ(l, NaiveSort(t, &npi)) << "size " << t.size();
    ASSERT_EQ(pi, npi);
    ASSERT_EQ(Unsort(l, pi), t);
  }
}

// The inverse by its definition: one walk of n steps back from the primary
// row, whatever cycles the rows form.
Bytes PlainUnsort(const Bytes& l, uint32_t primary) {
  const size_t n = l.size();
  std::vector<uint32_t> start(256, 0), next_row(n);
  for (uint8_t c : l) ++start[c];
  uint32_t sum = 0;
  for (auto& s : start) sum += std::exchange(s, sum);
  for (size_t i = 0; i < n; ++i)
    if (i != primary) next_row[i] = start[l[i]]++;
  next_row[primary] = start[l[primary]]++;
  Bytes out(n);
  for (size_t k = n, i = primary; k-- > 0; i = next_row[i]) out[k] = l[i];
  return out;
}

// Blocks long enough for the walk in segments: real sorted blocks come
// back, and any other last column (damaged, the rows in many cycles) gives
// the bytes of the plain walk.
TEST(ZZipSort, SegmentedUnsortMatchesPlainWalk) {
  std::vector<Bytes> blocks = {RandomBytes(200000, 7), RandomBytes(150001, 8, 2), Repeat("abcabd", 30000)};
  Bytes runs;
  std::mt19937 rng(9);
  while (runs.size() < 300000) runs.insert(runs.end(), 1 + rng() % 3000, static_cast<uint8_t>(rng() % 3));
  blocks.push_back(runs);
  for (const Bytes& t : blocks) {
    Bytes fixed = t;
    if (fixed.back() == 0xFF) fixed.back() = 0;
    uint32_t pi = 0;
    const Bytes l = Sort(fixed, &pi);
    ASSERT_EQ(Unsort(l, pi), fixed) << "size " << t.size();
    for (uint32_t wrong : {0u, pi / 2 + 1, static_cast<uint32_t>(l.size() - 1), 1024u}) {
      if (wrong == pi) continue;
      ASSERT_EQ(Unsort(l, wrong), PlainUnsort(l, wrong)) << "size " << t.size() << " primary " << wrong;
    }
  }
  // Unsorted columns are permutations of many cycles.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const Bytes l = RandomBytes(70000 + seed * 1000, seed, seed == 3 ? 1 : 256);
    for (uint32_t p : {0u, 4096u, 69999u}) ASSERT_EQ(Unsort(l, p), PlainUnsort(l, p)) << "seed " << seed;
  }
}

// One byte value more than 2^24 times: the inverse may not lose rank bits.
TEST(ZZipSort, UnsortKeepsRanksWiderThan24Bits) {
  const size_t n = (size_t{1} << 24) + 20;
  // The block a..ab sorts to b a..a with primary index 0.
  Bytes l(n, 'a');
  l[0] = 'b';
  const Bytes t = Unsort(std::move(l), 0);
  ASSERT_EQ(t.size(), n);
  EXPECT_EQ(std::count(t.begin(), t.end(), 'a'), static_cast<long>(n - 1));
  EXPECT_EQ(t.back(), 'b');
}

TEST(ZZipList, Vectors) {
  struct Case {
    Bytes bytes, ranks;
  } cases[] = {
      {B("bnnaaa"), {98, 110, 1, 99, 1, 0}},
      {B("aaa"), {97, 1, 0}},
      {{0, 1, 1, 1}, {0, 1, 1, 0}},
      {B("abab"), {97, 98, 2, 2}},
  };
  for (const Case& c : cases) {
    Bytes b = c.bytes;
    zzip::ListEncode(b.data(), b.size());
    EXPECT_EQ(b, c.ranks);
    zzip::ListDecode(b.data(), b.size());
    EXPECT_EQ(b, c.bytes);
  }
}

// The list kept as plain bytes, for checking the packed one.
Bytes ReferenceListEncode(const Bytes& in) {
  uint8_t list[256];
  for (int i = 0; i < 256; ++i) list[i] = static_cast<uint8_t>(i);
  Bytes out;
  unsigned prev = 0;
  for (const uint8_t b : in) {
    unsigned r = 0;
    while (list[r] != b) ++r;
    out.push_back(static_cast<uint8_t>(r));
    if (r > 1) {
      for (unsigned j = r; j > 1; --j) list[j] = list[j - 1];
      list[1] = b;
      prev = 1;
    } else if (r == 1 && prev != 0) {
      std::swap(list[0], list[1]);
      prev = 1;
    } else {
      prev = r;
    }
  }
  return out;
}

TEST(ZZipList, MatchesPlainList) {
  // Deep ranks on every word boundary of the packed list, and the mixes
  // of 0, 1 and deeper ranks that small alphabets give.
  Bytes deep;
  for (int i = 255; i >= 0; --i) deep.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 256; i += 7) deep.push_back(static_cast<uint8_t>(i));
  for (const Bytes& in : {deep, RandomBytes(20000, 4, 3), RandomBytes(20000, 5, 40), RandomBytes(20000, 6, 256)}) {
    Bytes b = in;
    zzip::ListEncode(b.data(), b.size());
    ASSERT_EQ(b, ReferenceListEncode(in));
    zzip::ListDecode(b.data(), b.size());
    ASSERT_EQ(b, in);
  }
}

TEST(ZZipList, RoundTripRandom) {
  for (unsigned alphabet : {2u, 16u, 256u}) {
    const Bytes orig = RandomBytes(5000, alphabet, alphabet);
    Bytes b = orig;
    zzip::ListEncode(b.data(), b.size());
    zzip::ListDecode(b.data(), b.size());
    EXPECT_EQ(b, orig);
  }
}

}  // namespace
