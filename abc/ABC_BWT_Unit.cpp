#include "ABC_BWT_Unit.h"

#include <divsufsort.h>

#include <new>

#include "ABC_MCP_Unit.h"

// The suffix order of the transform (a suffix that is a prefix of another
// sorts first) is the order libdivsufsort produces; the end marker's
// suffix, the shortest, takes row 0 ahead of them.
void T_ABC_BWT::Sort_Suffixes() {
  const int32_t n = Text_Length;
  if (divsufsort(Source, Suffixes, n) != 0) throw std::bad_alloc();
  Text_Length = n + 1;
  Target[0] = Source[n - 1];
  for (int32_t r = 0; r < n; ++r) {
    const int32_t p = Suffixes[r];
    if (p == 0)
      Primary_Index = r + 1;
    else
      Target[r + 1] = Source[p - 1];
  }
}

void T_ABC_BWT::Encode(T_ABC_Buffers* b) {
  if (b->Input->Size <= 0) {
    ABC_MCP->Swap_Buffers(b);
    return;
  }
  Suffixes = b->Run_Array + 1;
  Source = b->Input->Data;
  Target = b->Output->Data;
  Text_Length = b->Input->Size;
  Sort_Suffixes();
  Target[Primary_Index] = 0;
  Push_Header(b->Header, uint32_t(Primary_Index), 3);
  b->Output->Size = b->Input->Size + 1;
}

void T_ABC_BWT::Decode(T_ABC_Buffers* b) {
  const int32_t n = b->Input->Size;
  if (n <= 0) ABC_Damaged("empty transform");
  const int32_t p = int32_t(Pop_Header(b->Header, 3));
  if (p >= n) ABC_Damaged("primary index out of range");
  const uint8_t* l = b->Input->Data;
  uint32_t* link = reinterpret_cast<uint32_t*>(b->Aux_Array);
  uint32_t cnt[256] = {};
  cnt[0] = 1;
  // Row p holds the placeholder, not a byte of the block.
  for (int32_t r = 0; r < p; ++r) {
    const uint8_t c = l[r];
    link[r] = (cnt[c] << 8) | c;
    ++cnt[c];
  }
  link[p] = 0;
  for (int32_t r = p + 1; r < n; ++r) {
    const uint8_t c = l[r];
    link[r] = (cnt[c] << 8) | c;
    ++cnt[c];
  }
  uint32_t sum = 0;
  for (int c = 0; c < 256; ++c) {
    const uint32_t k = cnt[c];
    cnt[c] = sum;
    sum += k;
  }
  uint8_t* out = b->Output->Data;
  uint32_t e = 0;
  for (int32_t k = n - 2; k >= 0; --k) {
    const uint32_t w = link[e];
    out[k] = uint8_t(w);
    e = (w >> 8) + cnt[w & 0xFF];
  }
  Primary_Index = p;
  b->Output->Size = n - 1;
}
