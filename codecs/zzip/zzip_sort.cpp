// The block sort of the ZZIP engine and its list-update code.
//
// The suffix order wanted here (bytes unsigned, and the end of the block
// above every byte value) is the standard suffix order of the complemented
// block, read backwards: complementing flips the byte order, and reversing
// the whole order then puts the shorter of two suffixes that share a
// prefix above the longer one. So libdivsufsort does the sorting.
#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_counts.h"
#include "segment_walk.h"
#include "zzip.h"
#include "zzip_list.h"

namespace zzip {

namespace {

// dst = ~src, eight bytes at a time.
void Complement(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, src + i, 8);
    w = ~w;
    std::memcpy(dst + i, &w, 8);
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

// Reverses and complements p[0..n) in place, eight bytes from each end at
// a time.
void ReverseComplement(uint8_t* p, size_t n) {
  size_t lo = 0, hi = n;
  while (hi - lo >= 16) {
    uint64_t a, b;
    std::memcpy(&a, p + lo, 8);
    std::memcpy(&b, p + hi - 8, 8);
    a = ~__builtin_bswap64(a);
    b = ~__builtin_bswap64(b);
    std::memcpy(p + lo, &b, 8);
    std::memcpy(p + hi - 8, &a, 8);
    lo += 8;
    hi -= 8;
  }
  for (; hi - lo >= 2; ++lo, --hi) {
    const uint8_t a = p[lo];
    p[lo] = static_cast<uint8_t>(~p[hi - 1]);
    p[hi - 1] = static_cast<uint8_t>(~a);
  }
  if (hi > lo) p[lo] = static_cast<uint8_t>(~p[lo]);
}

}  // namespace

bool SortBlock(uint8_t* block, uint32_t n, uint32_t* primary_index, uint8_t* comp, int32_t* sa) {
  *primary_index = 0;
  if (n <= 1) return true;
  Complement(block, comp, n);
  // The standard transform of the complement comes out with its first
  // row (the empty suffix) in front and the row of suffix 0 left out at
  // pidx. Moving that front byte into the gap gives the last column of the
  // suffix rows in standard order; reversed and complemented, it is ours.
  const int32_t pidx = divbwt(comp, block, sa, static_cast<int32_t>(n));
  if (pidx < 1 || static_cast<uint32_t>(pidx) > n) return false;
  std::rotate(block, block + 1, block + pidx);
  ReverseComplement(block, n);
  *primary_index = n - static_cast<uint32_t>(pidx);
  return true;
}

namespace {

// Segments of 2^10 rows, chunks of 4 KiB. Below kSegmentedMin rows the
// table stays in cache and one plain walk is as fast; above it the arena
// (n + 16 * 4096 bytes) fits beside the table.
constexpr uint32_t kSegmentedMin = 1u << 16;
using Walk = SegmentWalk<ByteAboveRow, 10, 4096>;

}  // namespace

bool UnsortBlock(uint32_t n, uint32_t primary_index, uint8_t* data, uint32_t* table, zplat::StopPoint* stop) {
  if (n == 0) return true;
  uint32_t counts[256];
  CountBytes(data, n, counts);
  uint32_t start[257];
  uint32_t sum = 0;
  for (int c = 0; c < 256; ++c) {
    start[c] = sum;
    sum += counts[c];
  }
  start[256] = n;
  uint32_t next[256];
  std::memcpy(next, start, sizeof(next));
  if (n <= (1u << 24)) {
    // Each entry packs the row's byte with the row it leads to (24 bits).
    // A row's rank among its byte is its place in that byte's bucket; the
    // row of suffix 0 ranks last among its byte.
    uint32_t* back = table;
    auto place = [&](uint32_t i) {
      const uint32_t c = data[i];
      back[i] = (c << 24) | next[c]++;
    };
    for (uint32_t i = 0; i < primary_index; ++i) place(i);
    for (uint32_t i = primary_index + 1; i < n; ++i) place(i);
    place(primary_index);
    if (n >= kSegmentedMin) {
      uint8_t* arena = reinterpret_cast<uint8_t*>(table + n);
      // From the primary row around to it again: all n rows.
      if (stop != nullptr && stop->Check()) return false;
      if (Walk().Walk(back, n, primary_index, primary_index, n, arena, 4 * static_cast<size_t>(n), data)) return true;
    }
    // Short blocks, and damaged ones, take one plain walk of n steps.
    uint32_t i = primary_index;
    for (uint32_t k = n; k-- > 0;) {
      const uint32_t e = back[i];
      data[k] = static_cast<uint8_t>(e >> 24);
      i = e & 0xFFFFFF;
    }
    return true;
  }
  // Longer blocks can hold one byte value more than 2^24 times: the table
  // then keeps full successor rows, and each output byte comes from the
  // bucket that its successor row falls in.
  for (uint32_t i = 0; i < n; ++i) {
    if (i != primary_index) table[i] = next[data[i]]++;
  }
  table[primary_index] = next[data[primary_index]]++;
  uint32_t i = primary_index;
  for (uint32_t k = n; k > 0;) {
    if (stop != nullptr && stop->Check()) return false;
    const uint32_t piece_end = k > kStopCheckBytes ? k - static_cast<uint32_t>(kStopCheckBytes) : 0;
    while (k > piece_end) {
      --k;
      const uint32_t j = table[i];
      // The byte of row i is the first byte of row j.
      const uint32_t c = static_cast<uint32_t>(std::upper_bound(start, start + 257, j) - start) - 1;
      data[k] = static_cast<uint8_t>(c);
      i = j;
    }
  }
  return true;
}

void ListEncode(uint8_t* bytes, size_t n) {
  ByteList list;
  unsigned prev = 0;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = bytes[k];
    const unsigned r = list.Find(b);
    bytes[k] = static_cast<uint8_t>(r);
    if (r > 1) {
      list.MoveToSecond(r, b);
      prev = 1;
    } else if (r == 1 && prev != 0) {
      list.SwapFront();
      prev = 1;
    } else {
      prev = r;
    }
  }
}

void ListDecode(uint8_t* bytes, size_t n) {
  ListDecoder list;
  for (size_t k = 0; k < n; ++k) {
    // Rank 0 repeats the front byte: eight of them, common in the runs of
    // the last column, go at once.
    if (k + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, bytes + k, 8);
      if (w == 0) {
        std::memset(bytes + k, list.Zero(), 8);
        k += 7;
        continue;
      }
    }
    bytes[k] = list.Next(bytes[k]);
  }
}

}  // namespace zzip
