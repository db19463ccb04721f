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
  // Starts of each byte's rows; the end marker takes row 0.
  uint32_t cnt[256] = {};
  for (int32_t r = 0; r < n; ++r) ++cnt[l[r]];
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
  uint32_t* lf = reinterpret_cast<uint32_t*>(b->Aux_Array);
  for (int32_t r = 0; r < n; ++r) {
    const uint8_t c = l[r];
    lf[r] = (next[c] << 8) | c;
    next[c] += r != p;
  }
  lf[p] = 0;
  uint8_t* out = b->Output->Data;
  const int32_t len = n - 1;
  // The walks wait on memory at every step; two independent ones, back
  // from the end marker's row and forward from the primary row over the
  // inverse mapping, overlap their waits. The backward walk also takes two
  // bytes a step through a table built with independent (fast) loads, so
  // it covers two thirds of the block in the steps the forward walk needs
  // for one third. The number lists are free by now and hold the tables.
  uint32_t* fw = reinterpret_cast<uint32_t*>(b->Run_Array);
  fw[0] = 0;  // no row of an intact block leads here; damaged ones stay in range
  for (int32_t r = 0; r < n; ++r)
    if (r != p) fw[lf[r] >> 8] = (uint32_t(r) << 8) | l[r];
  uint32_t* lf2 = reinterpret_cast<uint32_t*>(b->Side_Info->Mantissas);
  uint16_t* lc2 = reinterpret_cast<uint16_t*>(b->Side_Info->Run_Values);
  for (int32_t r = 0; r < n; ++r) {
    const uint32_t x = lf[r], y = lf[x >> 8];
    lf2[r] = y >> 8;
    lc2[r] = uint16_t((x & 0xFF) | (y & 0xFF) << 8);
  }
  const int32_t split = len / 3;  // forward: out[0, split), backward: the rest
  int32_t pairs = (len - split) / 2;
  uint32_t e = 0, f = uint32_t(p);
  int32_t hi = len - 1, lo = 0;
  while (lo < split && pairs > 0) {
    const uint16_t c = lc2[e];
    const uint32_t v = fw[f];
    out[hi] = uint8_t(c);
    out[hi - 1] = uint8_t(c >> 8);
    out[lo++] = uint8_t(v);
    hi -= 2;
    --pairs;
    e = lf2[e];
    f = v >> 8;
  }
  for (; pairs > 0; --pairs) {
    const uint16_t c = lc2[e];
    out[hi] = uint8_t(c);
    out[hi - 1] = uint8_t(c >> 8);
    hi -= 2;
    e = lf2[e];
  }
  if (hi >= split) out[hi] = uint8_t(lf[e]);
  for (; lo < split; ++lo) {
    const uint32_t v = fw[f];
    out[lo] = uint8_t(v);
    f = v >> 8;
  }
  Primary_Index = p;
  b->Output->Size = n - 1;
}
