/*
 * Run-length stage that writes each run as kAbcRunThreshold - 1 copies of its byte, which is one
 * copy at the threshold of 2, and stores the copies left over in run_array at that byte's index,
 * with 0 for a lone byte. The decoder repeats each byte run_array[i] + 1 times.
 */
#include "abc_rle.h"

#include <algorithm>
#include <cstring>

void AbcRleBit::Encode(AbcBuffers* b) {
  if (PassEmpty(b)) return;
  const int32_t n = b->input->size;
  const uint8_t* in = b->input->data;
  uint8_t* out = b->output->data;
  int32_t* runs = b->run_array;
  constexpr int32_t keep = kAbcRunThreshold - 1;
  int32_t i = 0, j = 0;
  while (i < n) {
    const uint8_t c = in[i];
    int32_t len = 1;
    while (i + len < n && in[i + len] == c) ++len;
    const int32_t copies = std::min(len, keep);
    for (int32_t k = 0; k < copies; ++k) {
      out[j] = c;
      runs[j] = 0;
      ++j;
    }
    // A run of three 'a' becomes one 'a' with count 2, and decoding gives 1 + 2 copies.
    if (len >= kAbcRunThreshold) runs[j - 1] = len - kAbcRunThreshold + 1;
    i += len;
  }
  b->output->size = j;
}

void AbcRleBit::Decode(AbcBuffers* b) {
  if (PassEmpty(b)) return;
  const int32_t n = b->input->size;
  const uint8_t* in = b->input->data;
  uint8_t* out = b->output->data;
  const int32_t* runs = b->run_array;
  int64_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t len = int64_t(runs[i]) + 1;
    // j is 64-bit, so the sum cannot wrap before this check; negative counts and output past
    // kAbcBufferSize are rejected before memset writes.
    if (runs[i] < 0 || j + len > kAbcBufferSize) ThrowAbcDamaged("run too long");
    std::memset(out + j, in[i], size_t(len));
    j += len;
  }
  b->output->size = int32_t(j);
}
