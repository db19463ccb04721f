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

#include "LiteZZip.h"

bool ZZipSortBlock(uint8_t* block, uint32_t n, uint32_t* primary_index, uint8_t* comp, int32_t* sa) {
  *primary_index = 0;
  if (n <= 1) return true;
  for (uint32_t i = 0; i < n; ++i) comp[i] = static_cast<uint8_t>(~block[i]);
  // The standard transform of the complement comes out with its first
  // row (the empty suffix) in front and the row of suffix 0 left out at
  // pidx. Moving that front byte into the gap gives the last column of the
  // suffix rows in standard order; reversed and complemented, it is ours.
  const int32_t pidx = divbwt(comp, block, sa, static_cast<int32_t>(n));
  if (pidx < 1 || static_cast<uint32_t>(pidx) > n) return false;
  std::rotate(block, block + 1, block + pidx);
  std::reverse(block, block + n);
  for (uint32_t i = 0; i < n; ++i) block[i] = static_cast<uint8_t>(~block[i]);
  *primary_index = n - static_cast<uint32_t>(pidx);
  return true;
}

void ZZipUnsortBlock(uint32_t n, uint32_t primary_index, uint8_t* data, uint32_t* table) {
  if (n == 0) return;
  uint32_t counter[256] = {};
  uint32_t start[257];
  if (n <= (1u << 24)) {
    // Two walks run side by side, so that their cache misses overlap: one
    // backwards from the last byte through a table that packs each row's
    // byte with the row it leads to (24 bits), one forwards from the first
    // byte through its inverse, which packs the row before with the byte
    // that row starts with. A row's rank among its byte is its place in
    // that byte's bucket.
    for (uint32_t i = 0; i < n; ++i) ++counter[data[i]];
    uint32_t sum = 0;
    for (int c = 0; c < 256; ++c) {
      start[c] = sum;
      sum += counter[c];
    }
    uint32_t* back = table;
    uint32_t* fwd = table + n;
    uint32_t next[256];
    std::memcpy(next, start, sizeof(next));
    auto place = [&](uint32_t i) {
      const uint32_t c = data[i];
      const uint32_t row = next[c]++;
      back[i] = (c << 24) | row;
      fwd[row] = (i << 8) | c;
    };
    for (uint32_t i = 0; i < primary_index; ++i) place(i);
    for (uint32_t i = primary_index + 1; i < n; ++i) place(i);
    place(primary_index);  // the row of suffix 0 ranks last among its byte
    const uint32_t half = n / 2;
    uint32_t i = primary_index, j = primary_index;
    uint32_t lo = 0, hi = n;
    while (lo < half) {
      const uint32_t e = back[i];
      data[--hi] = static_cast<uint8_t>(e >> 24);
      i = e & 0xFFFFFF;
      const uint32_t f = fwd[j];
      data[lo++] = static_cast<uint8_t>(f);
      j = f >> 8;
    }
    while (hi > lo) {
      const uint32_t e = back[i];
      data[--hi] = static_cast<uint8_t>(e >> 24);
      i = e & 0xFFFFFF;
    }
    return;
  }
  // Longer blocks can hold one byte value more than 2^24 times: the table
  // then keeps full successor rows, and each output byte comes from the
  // bucket that its successor row falls in.
  for (uint32_t i = 0; i < n; ++i) ++counter[data[i]];
  uint32_t sum = 0;
  for (int c = 0; c < 256; ++c) {
    start[c] = sum;
    sum += counter[c];
  }
  start[256] = n;
  uint32_t next[256];
  std::memcpy(next, start, sizeof(next));
  for (uint32_t i = 0; i < n; ++i) {
    if (i != primary_index) table[i] = next[data[i]]++;
  }
  table[primary_index] = next[data[primary_index]]++;
  uint32_t i = primary_index;
  for (uint32_t k = n; k-- > 0;) {
    const uint32_t j = table[i];
    // The byte of row i is the first byte of row j.
    const uint32_t c = static_cast<uint32_t>(std::upper_bound(start, start + 257, j) - start) - 1;
    data[k] = static_cast<uint8_t>(c);
    i = j;
  }
}

void ZZipListEncode(uint8_t* bytes, size_t n) {
  uint8_t list[256];
  for (int i = 0; i < 256; ++i) list[i] = static_cast<uint8_t>(i);
  unsigned prev = 0;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = bytes[k];
    unsigned r = 0;
    while (list[r] != b) ++r;
    bytes[k] = static_cast<uint8_t>(r);
    if (r > 1) {
      std::memmove(list + 2, list + 1, r - 1);
      list[1] = b;
      prev = 1;
    } else if (r == 1 && prev != 0) {
      list[1] = list[0];
      list[0] = b;
      prev = 1;
    } else {
      prev = r;
    }
  }
}

void ZZipListDecode(uint8_t* bytes, size_t n) {
  uint8_t list[256];
  for (int i = 0; i < 256; ++i) list[i] = static_cast<uint8_t>(i);
  unsigned prev = 0;
  for (size_t k = 0; k < n; ++k) {
    const unsigned r = bytes[k];
    const uint8_t b = list[r];
    bytes[k] = b;
    if (r > 1) {
      std::memmove(list + 2, list + 1, r - 1);
      list[1] = b;
      prev = 1;
    } else if (r == 1 && prev != 0) {
      list[1] = list[0];
      list[0] = b;
      prev = 1;
    } else {
      prev = r;
    }
  }
}
