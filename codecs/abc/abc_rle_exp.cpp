#include "abc_rle_exp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "byte_order.h"

namespace {

// Bytes equal to in[i] from i on, at most n - i. Runs in transformed
// data are mostly short, so eight bytes are compared a step: the run's
// end then costs one hard-to-predict branch, not one per byte.
inline int32_t RunLength(const uint8_t* in, int32_t i, int32_t n) {
  const uint8_t c = in[i];
  int32_t len = 1;
  const uint64_t pattern = 0x0101010101010101ull * c;
  while (n - i - len >= 8) {
    const uint64_t x = DecodeFixed64(in + i + len) ^ pattern;
    if (x != 0) return len + (std::countr_zero(x) >> 3);
    len += 8;
  }
  while (i + len < n && in[i + len] == c) ++len;
  return len;
}

// out[0..len) := c. Short runs take one 8-byte store, which may write up
// to 7 bytes past the run: every buffer of the work area has 16 spare
// bytes behind its data, and later runs overwrite the rest.
inline void FillRun(uint8_t* out, uint8_t c, int64_t len) {
  if (len <= 8) {
    const uint64_t pattern = 0x0101010101010101ull * c;
    std::memcpy(out, &pattern, 8);
  } else {
    std::memset(out, c, size_t(len));
  }
}

}  // namespace

void AbcRleExp::Encode(AbcBuffers* b) {
  const int32_t n = b->input->size;
  if (n <= 0) {
    SwapBuffers(b);
    return;
  }
  const uint8_t* in = b->input->data;
  uint8_t* out = b->output->data;
  AbcSideInfo* si = b->side_info;
  const int32_t t = std::max(threshold, 2);
  int32_t i = 0, j = 0;
  while (i < n) {
    const uint8_t c = in[i];
    const int32_t len = RunLength(in, i, n);
    int32_t put = std::min(len, t - 1);
    if (len >= t) {
      const int32_t v = len - t;
      const int32_t d = BitLength(v);
      put += d + 1;
      if (d >= 1) si->run_values[si->run_value_count++] = v;
    }
    std::memset(out + j, c, size_t(put));
    j += put;
    i += len;
  }
  b->output->size = j;
}

void AbcRleExp::Decode(AbcBuffers* b) {
  const int32_t n = b->input->size;
  if (n <= 0) {
    SwapBuffers(b);
    return;
  }
  const uint8_t* in = b->input->data;
  uint8_t* out = b->output->data;
  AbcSideInfo* si = b->side_info;
  const int32_t t = std::max(threshold, 2);
  // The indices enter at the end of each group of values. An intact block
  // has exactly as many runs of each exponent as its group holds values,
  // so the runs take the group from its start; a run beyond the group's
  // end is damage.
  int32_t next[24], end[24];
  for (int e = 0; e < 24; ++e) {
    end[e] = si->run_value_index[e];
    next[e] = end[e] - si->run_exponent_counts[e];
  }
  for (int e = 1; e < 24; ++e)
    if (next[e] < 0) ThrowAbcDamaged("run values missing");
  int64_t j = 0;
  for (int32_t i = 0; i < n;) {
    const uint8_t v0 = in[i];
    const int32_t c = RunLength(in, i, n);
    int64_t len;
    if (c > t) {
      const int e = c - t;
      if (e > kAbcMaxExponent) ThrowAbcDamaged("run group too long");
      if (next[e] >= end[e]) ThrowAbcDamaged("run values missing");
      const int64_t m = si->run_values[next[e]++];
      len = (int64_t(1) << e) + m - 1 + t;
    } else {
      len = c;
    }
    if (len < 1 || j + len > kAbcBufferSize) ThrowAbcDamaged("run too long");
    FillRun(out + j, v0, len);
    j += len;
    i += c;
  }
  // Left as the runs found them: at each group's start.
  for (int e = 0; e < 24; ++e) si->run_value_index[e] = end[e] - si->run_exponent_counts[e];
  b->output->size = int32_t(j);
}
