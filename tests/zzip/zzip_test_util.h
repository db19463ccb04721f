// Small helpers shared by the ZZIP tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zzip.h"
#include "byte_order.h"

using Bytes = std::vector<uint8_t>;

// Copies the string's bytes with no terminating zero.
inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A fixed seed gives the same bytes on every run, because mt19937 is deterministic; alphabet must
// be nonzero.
inline Bytes RandomBytes(size_t n, uint32_t seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // With alphabet 4, every byte falls in 0..3.
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

inline Bytes Repeat(const std::string& s, size_t times) {
  Bytes b;
  b.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) b.insert(b.end(), s.begin(), s.end());
  return b;
}

// A coded block built by hand from an already filtered block, the way a
// compressor that applies the foreign filters would write it.
inline Bytes MakeCoded(const Bytes& filtered, uint16_t flags, const Bytes& original, uint32_t ref) {
  const uint32_t m = static_cast<uint32_t>(filtered.size());
  // blk is the working copy that SortBlock and ListEncode change in place; s1 and s2 are scratch,
  // and only their first l1 and l2 bytes are copied out.
  Bytes blk = filtered, comp(m), values(m), s1(2 * m + 16), s2(3 * m + 16);
  std::vector<int32_t> sa(m);
  uint32_t pi = 0;
  EXPECT_TRUE(zzip::SortBlock(blk.data(), m, &pi, comp.data(), sa.data()));
  zzip::ListEncode(blk.data(), m);
  uint8_t mx = 1;
  // mx starts at 1 and is passed by pointer, so SplitRanks may change it.
  const uint32_t count = zzip::SplitRanks(blk.data(), m, values.data(), &mx);
  const size_t l1 = zzip::EncodeSymbols(m, blk.data(), s1.data(), s1.size());
  const size_t l2 = zzip::EncodeBlockValues(count, values.data(), mx, s2.data(), s2.size());
  // 31 bytes of fixed fields. With l2=20 and l1=10, values sit at 27..46, the l1 field at 47, and
  // symbols at 51..60.
  Bytes out(31 + l1 + l2);
  EncodeFixed32(&out[0], ref + 32);
  // The checksum covers the unfiltered original, not the filtered block.
  EncodeFixed32(&out[4], zzip::Checksum(original.data(), original.size(), 0xFFFFFFFF));
  EncodeFixed16(&out[8], flags);
  EncodeFixed32(&out[10], m);
  EncodeFixed32(&out[14], count);
  EncodeFixed32(&out[18], pi);
  out[22] = mx;
  EncodeFixed32(&out[23], static_cast<uint32_t>(l2));
  std::memcpy(&out[27], s2.data(), l2);
  EncodeFixed32(&out[27 + l2], static_cast<uint32_t>(l1));
  std::memcpy(&out[31 + l2], s1.data(), l1);
  return out;
}
