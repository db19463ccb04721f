#include "ABC_SIF_Unit.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ABC_AWFC_Unit.h"
#include "ABC_MCP_Unit.h"

namespace {

// gap[0..c) += 1.
inline void Raise_Below(int32_t* gap, int32_t c) {
  int32_t m = 0;
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi32(1);
  for (; m + 4 <= c; m += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(gap + m);
    _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), one));
  }
#endif
  for (; m < c; ++m) ++gap[m];
}

// The lowest k with gap[k] = 0 (one exists); every gap below it drops by 1.
// gap must have 15 readable entries behind the 16-aligned group that ends
// the search.
inline int32_t Take_Lowest_Zero(int32_t* gap) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  // Sixteen gaps a step, one branch for all of them.
  for (;; k += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(gap + k);
    const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1);
    const __m128i v2 = _mm_loadu_si128(p + 2), v3 = _mm_loadu_si128(p + 3);
    const __m128i z01 = _mm_packs_epi32(_mm_cmpeq_epi32(v0, zero), _mm_cmpeq_epi32(v1, zero));
    const __m128i z23 = _mm_packs_epi32(_mm_cmpeq_epi32(v2, zero), _mm_cmpeq_epi32(v3, zero));
    const int mask = _mm_movemask_epi8(_mm_packs_epi16(z01, z23));
    if (mask) {
      const int j = __builtin_ctz(unsigned(mask));
      // Entries below j drop: add -1 where the lane index is below j.
      const __m128i jj = _mm_set1_epi32(j);
      const __m128i i0 = _mm_setr_epi32(0, 1, 2, 3), four = _mm_set1_epi32(4);
      const __m128i i1 = _mm_add_epi32(i0, four), i2 = _mm_add_epi32(i1, four), i3 = _mm_add_epi32(i2, four);
      _mm_storeu_si128(p, _mm_add_epi32(v0, _mm_cmplt_epi32(i0, jj)));
      _mm_storeu_si128(p + 1, _mm_add_epi32(v1, _mm_cmplt_epi32(i1, jj)));
      _mm_storeu_si128(p + 2, _mm_add_epi32(v2, _mm_cmplt_epi32(i2, jj)));
      _mm_storeu_si128(p + 3, _mm_add_epi32(v3, _mm_cmplt_epi32(i3, jj)));
      return k + j;
    }
    _mm_storeu_si128(p, _mm_sub_epi32(v0, one));
    _mm_storeu_si128(p + 1, _mm_sub_epi32(v1, one));
    _mm_storeu_si128(p + 2, _mm_sub_epi32(v2, one));
    _mm_storeu_si128(p + 3, _mm_sub_epi32(v3, one));
  }
#else
  while (gap[k] != 0) --gap[k++];
  return k;
#endif
}

}  // namespace

void T_ABC_SIF::Choose_Order() {
  int32_t a, used;
  const int32_t stat = ABC_Count_Statistic(Counts, Total, &a, &used);
  Used_Symbols = used;
  Descending = stat < 10 ? 1 : 0;
}

void T_ABC_SIF::Build_Slots() {
  int32_t n = 0;
  for (int32_t s = 0; s < Alphabet_Size; ++s) {
    if (Counts[s] == 0) continue;
    int32_t e = n - 1;
    // Behind the last entry that s outranks; equal counts keep the larger
    // value first.
    if (Descending)
      while (e >= 0 && !(Counts[s] < Counts[Symbol_At[e]])) --e;
    else
      while (e >= 0 && !(Counts[s] > Counts[Symbol_At[e]])) --e;
    std::memmove(Symbol_At + (e + 2), Symbol_At + (e + 1), size_t(n - e - 1));
    Symbol_At[e + 1] = uint8_t(s);
    ++n;
  }
  for (int32_t k = 0; k < n; ++k) {
    Slot_Of[Symbol_At[k]] = uint8_t(k);
    Sorted_Counts[k] = Counts[Symbol_At[k]];
  }
}

void T_ABC_SIF::Encode(T_ABC_Buffers* b) {
  const int32_t n = b->Input->Size;
  Distances = b->Run_Array;
  const uint8_t* in = b->Input->Data;
  for (int32_t& c : Counts) c = 0;
  for (int32_t i = 0; i < n; ++i) ++Counts[in[i]];
  Total = n;
  Alphabet_Size = 1;
  for (int32_t v = 255; v >= 1; --v)
    if (Counts[v] != 0) {
      Alphabet_Size = v + 1;
      break;
    }
  Choose_Order();
  Build_Slots();
  ABC_MCP->Put_Number(Alphabet_Size);
  for (int32_t s = 0; s < Alphabet_Size; ++s) ABC_MCP->Put_Number(Counts[s]);

  int32_t start = 0;
  for (int32_t k = 0; k < Used_Symbols; ++k) {
    Slot_Start[k] = start;
    start += Sorted_Counts[k];
  }
  // gap[k]: symbols of higher slots since the last occurrence of slot k.
  int32_t gap[256] = {};
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = Slot_Of[in[i]];
    Distances[Slot_Start[c]++] = gap[c];
    gap[c] = 0;
    Raise_Below(gap, c);
  }
  const int32_t stored = n - Sorted_Counts[Used_Symbols - 1];
  for (int32_t i = 0; i < stored; ++i) ABC_MCP->Put_Number(Distances[i]);
  b->Output->Size = 0;
  ABC_MCP->Push_Segment();
}

void T_ABC_SIF::Decode(T_ABC_Buffers* b) {
  Distances = b->Run_Array;
  ABC_MCP->Pop_Segment();
  Alphabet_Size = ABC_MCP->Get_Number();
  if (Alphabet_Size < 1 || Alphabet_Size > 256) ABC_Damaged("bad SIF alphabet");
  int64_t sum = 0;
  for (int32_t& c : Counts) c = 0;
  for (int32_t s = 0; s < Alphabet_Size; ++s) {
    Counts[s] = ABC_MCP->Get_Number();
    sum += Counts[s];
  }
  if (sum == 0 || sum > ABC_Buffer_Size) ABC_Damaged("bad SIF counts");
  Total = int32_t(sum);
  b->Output->Size = Total;
  Choose_Order();
  Build_Slots();
  const int32_t last = Used_Symbols - 1;
  const int32_t stored = Total - Sorted_Counts[last];
  for (int32_t i = 0; i < stored; ++i) Distances[i] = ABC_MCP->Get_Number();

  // gap[k]: symbols of higher slots still to come before slot k's next
  // occurrence. The lowest slot whose gap is 0 is the next symbol; the
  // last slot takes every position no other claims (its gap stays 0).
  // A slot that has run out waits behind a gap no block can reach.
  constexpr int32_t kIdle = 1 << 30;
  int32_t gap[260];
  int32_t left[256];
  int32_t start = 0;
  for (int32_t k = 0; k < last; ++k) {
    Slot_Start[k] = start;
    start += Sorted_Counts[k];
    left[k] = Sorted_Counts[k];
    gap[k] = Distances[Slot_Start[k]];
  }
  gap[last] = 0;
  for (int32_t k = last + 1; k < 260; ++k) gap[k] = 0;
  uint8_t* out = b->Output->Data;
  for (int32_t p = 0; p < Total; ++p) {
    const int32_t k = Take_Lowest_Zero(gap);
    out[p] = Symbol_At[k];
    if (k < last) {
      gap[k] = --left[k] > 0 ? Distances[++Slot_Start[k]] : kIdle;
    }
  }
}
