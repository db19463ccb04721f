#include "abc_rle_bit.h"

#include <algorithm>
#include <cstring>

void AbcRleBit::Encode(AbcBuffers* b) {
  const int32_t n = b->Input->Size;
  if (n <= 0) {
    SwapBuffers(b);
    return;
  }
  const uint8_t* in = b->Input->Data;
  uint8_t* out = b->Output->Data;
  int32_t* runs = b->Run_Array;
  const int32_t keep = std::max(Threshold - 1, 1);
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
    if (len >= Threshold) runs[j - 1] = len - Threshold + 1;
    i += len;
  }
  b->Output->Size = j;
}

void AbcRleBit::Decode(AbcBuffers* b) {
  const int32_t n = b->Input->Size;
  if (n <= 0) {
    SwapBuffers(b);
    return;
  }
  const uint8_t* in = b->Input->Data;
  uint8_t* out = b->Output->Data;
  const int32_t* runs = b->Run_Array;
  int64_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t len = int64_t(runs[i]) + 1;
    if (runs[i] < 0 || j + len > kAbcBufferSize) ThrowAbcDamaged("run too long");
    std::memset(out + j, in[i], size_t(len));
    j += len;
  }
  b->Output->Size = int32_t(j);
}
