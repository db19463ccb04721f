#include "abc_sif.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "abc_awfc.h"

namespace {

// Both directions keep one counter per slot and, per symbol, touch every
// counter from slot 0 up to the symbol's slot. The counters are rewritten
// in whole vectors only: a vector load that overlaps a single-entry store
// of the step before waits for that store to retire, and that wait was
// the loops' largest cost. The AVX2 paths take twice the lanes a step; all
// paths give the same results. Gap arrays hold kGapRoom entries so that
// the vector group holding slot 255 lies inside them.
constexpr int32_t kGapRoom = 288;

// The encoder's step for slot c: answers gap[c], then gap[c] := 0 and
// gap[0..c) += 1.
#if defined(__SSE2__)
inline int32_t EncodeStepSse2(int32_t* gap, int32_t c) {
  const int32_t d = gap[c];
  const __m128i cc = _mm_set1_epi32(c), four = _mm_set1_epi32(4);
  __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  for (int32_t m = 0; m <= c; m += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(gap + m);
    // Lanes below c gain 1 (the compare gives -1), lane c is cleared.
    const __m128i v = _mm_sub_epi32(_mm_loadu_si128(p), _mm_cmplt_epi32(lane, cc));
    _mm_storeu_si128(p, _mm_andnot_si128(_mm_cmpeq_epi32(lane, cc), v));
    lane = _mm_add_epi32(lane, four);
  }
  return d;
}
#endif

inline int32_t EncodeStepScalar(int32_t* gap, int32_t c) {
  const int32_t d = gap[c];
  gap[c] = 0;
  for (int32_t m = 0; m < c; ++m) ++gap[m];
  return d;
}

#if defined(__x86_64__) || defined(__i386__)
#define ZERB_ABC_SIF_AVX2 1
__attribute__((target("avx2"))) inline int32_t EncodeStepAvx2(int32_t* gap, int32_t c) {
  const int32_t d = gap[c];
  const __m256i cc = _mm256_set1_epi32(c), eight = _mm256_set1_epi32(8);
  __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int32_t m = 0; m <= c; m += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(gap + m);
    const __m256i v = _mm256_sub_epi32(_mm256_loadu_si256(p), _mm256_cmpgt_epi32(cc, lane));
    _mm256_storeu_si256(p, _mm256_andnot_si256(_mm256_cmpeq_epi32(lane, cc), v));
    lane = _mm256_add_epi32(lane, eight);
  }
  return d;
}
#endif

// The decoder's step: the lowest k with gap[k] = 0 (one exists) is the
// next symbol's slot; every gap below it drops by 1 and gap[k] takes
// refill(k), the slot's next distance.
template <class Refill>
inline int32_t DecodeStepScalar(int32_t* gap, Refill& refill) {
  int32_t k = 0;
  while (gap[k] != 0) --gap[k++];
  gap[k] = refill(k);
  return k;
}

#if defined(__SSE2__)
// Stores group v of four gaps from lane `first` on: lanes below j drop
// by 1, lane j takes x.
inline void SettleSse2(__m128i* p, __m128i v, int first, __m128i jj, __m128i x) {
  const __m128i lane = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
  const __m128i at = _mm_cmpeq_epi32(lane, jj);
  const __m128i w = _mm_add_epi32(v, _mm_cmplt_epi32(lane, jj));
  _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(at, w), _mm_and_si128(at, x)));
}

// Sixteen gaps a step, one branch for all of them.
template <class Refill>
inline int32_t DecodeStepSse2(int32_t* gap, Refill& refill) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  for (int32_t k = 0;; k += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(gap + k);
    const __m128i v0 = _mm_loadu_si128(p), v1 = _mm_loadu_si128(p + 1);
    const __m128i v2 = _mm_loadu_si128(p + 2), v3 = _mm_loadu_si128(p + 3);
    const __m128i z01 = _mm_packs_epi32(_mm_cmpeq_epi32(v0, zero), _mm_cmpeq_epi32(v1, zero));
    const __m128i z23 = _mm_packs_epi32(_mm_cmpeq_epi32(v2, zero), _mm_cmpeq_epi32(v3, zero));
    const int mask = _mm_movemask_epi8(_mm_packs_epi16(z01, z23));
    if (mask) {
      const int j = __builtin_ctz(unsigned(mask));
      const __m128i x = _mm_set1_epi32(refill(k + j)), jj = _mm_set1_epi32(j);
      SettleSse2(p, v0, 0, jj, x);
      SettleSse2(p + 1, v1, 4, jj, x);
      SettleSse2(p + 2, v2, 8, jj, x);
      SettleSse2(p + 3, v3, 12, jj, x);
      return k + j;
    }
    _mm_storeu_si128(p, _mm_sub_epi32(v0, one));
    _mm_storeu_si128(p + 1, _mm_sub_epi32(v1, one));
    _mm_storeu_si128(p + 2, _mm_sub_epi32(v2, one));
    _mm_storeu_si128(p + 3, _mm_sub_epi32(v3, one));
  }
}
#endif

#if defined(ZERB_ABC_SIF_AVX2)
__attribute__((target("avx2"))) inline uint32_t ZeroLanesAvx2(__m256i v) {
  return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()))));
}

__attribute__((target("avx2"))) inline void SettleAvx2(__m256i* p, __m256i v, int first, __m256i jj, __m256i x) {
  const __m256i lane = _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i w = _mm256_add_epi32(v, _mm256_cmpgt_epi32(jj, lane));
  _mm256_storeu_si256(p, _mm256_blendv_epi8(w, x, _mm256_cmpeq_epi32(lane, jj)));
}

// Thirty-two gaps a step.
template <class Refill>
__attribute__((target("avx2"))) inline int32_t DecodeStepAvx2(int32_t* gap, Refill& refill) {
  const __m256i one = _mm256_set1_epi32(1);
  for (int32_t k = 0;; k += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(gap + k);
    const __m256i v0 = _mm256_loadu_si256(p), v1 = _mm256_loadu_si256(p + 1);
    const __m256i v2 = _mm256_loadu_si256(p + 2), v3 = _mm256_loadu_si256(p + 3);
    const uint32_t mask =
        ZeroLanesAvx2(v0) | ZeroLanesAvx2(v1) << 8 | ZeroLanesAvx2(v2) << 16 | ZeroLanesAvx2(v3) << 24;
    if (mask) {
      const int j = __builtin_ctz(mask);
      const __m256i x = _mm256_set1_epi32(refill(k + j)), jj = _mm256_set1_epi32(j);
      SettleAvx2(p, v0, 0, jj, x);
      SettleAvx2(p + 1, v1, 8, jj, x);
      SettleAvx2(p + 2, v2, 16, jj, x);
      SettleAvx2(p + 3, v3, 24, jj, x);
      return k + j;
    }
    _mm256_storeu_si256(p, _mm256_sub_epi32(v0, one));
    _mm256_storeu_si256(p + 1, _mm256_sub_epi32(v1, one));
    _mm256_storeu_si256(p + 2, _mm256_sub_epi32(v2, one));
    _mm256_storeu_si256(p + 3, _mm256_sub_epi32(v3, one));
  }
}
#endif

// The next distance of slot k, once k has been decoded. A slot that has
// run out waits behind a gap no block can reach; the last slot's gap
// stays 0.
struct RefillGap {
  int32_t last;
  int32_t* left;
  int32_t* slot_start;
  const int32_t* distances;
  int32_t operator()(int32_t k) const {
    if (k >= last) return 0;
    return --left[k] > 0 ? distances[++slot_start[k]] : int32_t(1) << 30;
  }
};

// One loop per step kind: each is compiled for the instructions its step
// uses.
void EncodeDistancesPortable(const uint8_t* in, int32_t n, const uint8_t* slot_of, int32_t* slot_start,
                             int32_t* distances, int32_t* gap) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = slot_of[in[i]];
#if defined(__SSE2__)
    distances[slot_start[c]++] = EncodeStepSse2(gap, c);
#else
    distances[slot_start[c]++] = EncodeStepScalar(gap, c);
#endif
  }
}

void DecodeSymbolsPortable(uint8_t* out, int32_t total, const uint8_t* symbol_at, int32_t* gap, RefillGap& refill) {
  for (int32_t p = 0; p < total; ++p) {
#if defined(__SSE2__)
    out[p] = symbol_at[DecodeStepSse2(gap, refill)];
#else
    out[p] = symbol_at[DecodeStepScalar(gap, refill)];
#endif
  }
}

#if defined(ZERB_ABC_SIF_AVX2)
__attribute__((target("avx2"))) void EncodeDistancesAvx2(const uint8_t* in, int32_t n, const uint8_t* slot_of,
                                                         int32_t* slot_start, int32_t* distances, int32_t* gap) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = slot_of[in[i]];
    distances[slot_start[c]++] = EncodeStepAvx2(gap, c);
  }
}

__attribute__((target("avx2"))) void DecodeSymbolsAvx2(uint8_t* out, int32_t total, const uint8_t* symbol_at,
                                                       int32_t* gap, RefillGap& refill) {
  for (int32_t p = 0; p < total; ++p) out[p] = symbol_at[DecodeStepAvx2(gap, refill)];
}
#endif

bool UseAvx2() {
#if defined(ZERB_ABC_SIF_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

void AbcSif::ChooseOrder() {
  int32_t a, used;
  const int32_t stat = AbcCountStatistic(counts, total, &a, &used);
  used_symbols = used;
  descending = stat < 10 ? 1 : 0;
}

void AbcSif::BuildSlots() {
  int32_t n = 0;
  for (int32_t s = 0; s < alphabet_size; ++s) {
    if (counts[s] == 0) continue;
    int32_t e = n - 1;
    // Behind the last entry that s outranks; equal counts keep the larger
    // value first.
    if (descending)
      while (e >= 0 && !(counts[s] < counts[symbol_at[e]])) --e;
    else
      while (e >= 0 && !(counts[s] > counts[symbol_at[e]])) --e;
    std::memmove(symbol_at + (e + 2), symbol_at + (e + 1), size_t(n - e - 1));
    symbol_at[e + 1] = uint8_t(s);
    ++n;
  }
  for (int32_t k = 0; k < n; ++k) {
    slot_of[symbol_at[k]] = uint8_t(k);
    sorted_counts[k] = counts[symbol_at[k]];
  }
}

void AbcSif::Encode(AbcBuffers* b) {
  const int32_t n = b->input->size;
  distances = b->run_array;
  const uint8_t* in = b->input->data;
  for (int32_t& c : counts) c = 0;
  for (int32_t i = 0; i < n; ++i) ++counts[in[i]];
  total = n;
  alphabet_size = 1;
  for (int32_t v = 255; v >= 1; --v)
    if (counts[v] != 0) {
      alphabet_size = v + 1;
      break;
    }
  ChooseOrder();
  BuildSlots();
  PutNumber(b->side_info, alphabet_size);
  for (int32_t s = 0; s < alphabet_size; ++s) PutNumber(b->side_info, counts[s]);

  int32_t start = 0;
  for (int32_t k = 0; k < used_symbols; ++k) {
    slot_start[k] = start;
    start += sorted_counts[k];
  }
  // gap[k]: symbols of higher slots since the last occurrence of slot k.
  int32_t gap[kGapRoom] = {};
#if defined(ZERB_ABC_SIF_AVX2)
  if (allow_avx2 && UseAvx2())
    EncodeDistancesAvx2(in, n, slot_of, slot_start, distances, gap);
  else
#endif
    EncodeDistancesPortable(in, n, slot_of, slot_start, distances, gap);
  const int32_t stored = n - sorted_counts[used_symbols - 1];
  for (int32_t i = 0; i < stored; ++i) PutNumber(b->side_info, distances[i]);
  b->output->size = 0;
  PushSegment(b->side_info);
}

void AbcSif::Decode(AbcBuffers* b) {
  distances = b->run_array;
  PopSegment(b->side_info);
  alphabet_size = GetNumber(b->side_info);
  if (alphabet_size < 1 || alphabet_size > 256) ThrowAbcDamaged("bad SIF alphabet");
  int64_t sum = 0;
  for (int32_t& c : counts) c = 0;
  for (int32_t s = 0; s < alphabet_size; ++s) {
    counts[s] = GetNumber(b->side_info);
    sum += counts[s];
  }
  if (sum == 0 || sum > kAbcBufferSize) ThrowAbcDamaged("bad SIF counts");
  total = int32_t(sum);
  b->output->size = total;
  ChooseOrder();
  BuildSlots();
  const int32_t last = used_symbols - 1;
  const int32_t stored = total - sorted_counts[last];
  GetNumbers(b->side_info, distances, stored);

  // gap[k]: symbols of higher slots still to come before slot k's next
  // occurrence. The lowest slot whose gap is 0 is the next symbol; the
  // last slot takes every position no other claims (its gap stays 0).
  // A slot that has run out waits behind a gap no block can reach.
  int32_t gap[kGapRoom];
  int32_t left[256];
  int32_t start = 0;
  for (int32_t k = 0; k < last; ++k) {
    slot_start[k] = start;
    start += sorted_counts[k];
    left[k] = sorted_counts[k];
    gap[k] = distances[slot_start[k]];
  }
  gap[last] = 0;
  for (int32_t k = last + 1; k < kGapRoom; ++k) gap[k] = 0;
  RefillGap refill{last, left, slot_start, distances};
#if defined(ZERB_ABC_SIF_AVX2)
  if (allow_avx2 && UseAvx2())
    DecodeSymbolsAvx2(b->output->data, total, symbol_at, gap, refill);
  else
#endif
    DecodeSymbolsPortable(b->output->data, total, symbol_at, gap, refill);
}
