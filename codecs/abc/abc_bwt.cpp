#include "abc_bwt.h"

#include <divsufsort.h>

#include <cstring>
#include <new>

#include "byte_counts.h"

// The suffix order of the transform (a suffix that is a prefix of another
// sorts first) is the order libdivsufsort produces; the end marker's
// suffix, the shortest, takes row 0 ahead of them. divbwt gives every row
// but the primary one, in row order, and the primary row's index: it
// skips the separate gather of the sorted suffixes' bytes, a random read
// per byte.
void AbcBwt::SortSuffixes() {
  const int32_t n = text_length;
  const int32_t primary = divbwt(source, target, suffixes, n);
  if (primary < 0) throw std::bad_alloc();
  text_length = n + 1;
  // Rows from the primary one on move up by one to make room for it.
  std::memmove(target + primary + 1, target + primary, size_t(n - primary));
  primary_index = primary;
}

void AbcBwt::Encode(AbcBuffers* b) {
  if (PassEmpty(b)) return;
  suffixes = b->run_array + 1;
  source = b->input->data;
  target = b->output->data;
  text_length = b->input->size;
  SortSuffixes();
  target[primary_index] = 0;
  PushHeader(b->header, uint32_t(primary_index), 3);
  b->output->size = b->input->size + 1;
}

void AbcBwt::Decode(AbcBuffers* b) {
  const int32_t n = b->input->size;
  if (n <= 0) ThrowAbcDamaged("empty transform");
  const int32_t p = int32_t(PopHeader(b->header, 3));
  if (p >= n) ThrowAbcDamaged("primary index out of range");
  const uint8_t* l = b->input->data;
  // Starts of each byte's rows; the end marker takes row 0.
  uint32_t cnt[256];
  CountBytes(l, n, cnt);
  --cnt[l[p]];
  uint32_t next[256];
  uint32_t sum = 1;
  for (int c = 0; c < 256; ++c) {
    next[c] = sum;
    sum += cnt[c];
  }
  // lf[r]: the row of the suffix one position before row r's, with the
  // byte before row r's suffix in the low 8 bits. Row p (the block's
  // first suffix) has none and leads back to row 0.
  uint32_t* lf = reinterpret_cast<uint32_t*>(b->aux_array);
  for (int32_t r = 0; r < n; ++r) {
    const uint8_t c = l[r];
    lf[r] = (next[c] << 8) | c;
    next[c] += r != p;
  }
  lf[p] = 0;
  uint8_t* out = b->output->data;
  // The walk goes back from the end marker's row to the block's first
  // suffix, n - 1 steps.
  uint8_t* arena = reinterpret_cast<uint8_t*>(b->run_array);
  if (!walk_.Walk(lf, uint32_t(n), 0, uint32_t(p), uint32_t(n - 1), arena, 4 * size_t(kAbcBufferSize), out)) {
    // Not one cycle through every row: damaged. Any bytes will do as long
    // as they stay in range; the block check rejects them.
    uint32_t e = 0;
    for (int32_t i = n - 2; i >= 0; --i) {
      const uint32_t x = lf[e];
      out[i] = uint8_t(x);
      e = x >> 8;
    }
  }
  primary_index = p;
  b->output->size = n - 1;
}
