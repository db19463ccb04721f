#include "abc_sif.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "abc_awfc.h"

namespace {

// The encoder keeps one counter per slot and, per symbol, touches every
// counter from slot 0 up to the symbol's slot. The counters are rewritten
// in whole vectors only: a vector load that overlaps a single-entry store
// of the step before waits for that store to retire, and that wait would
// be the loop's largest cost. The AVX2 path takes twice the lanes a step;
// both give the same results. Gap arrays hold kGapRoom entries so that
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
#else
inline int32_t EncodeStepScalar(int32_t* gap, int32_t c) {
  const int32_t d = gap[c];
  gap[c] = 0;
  for (int32_t m = 0; m < c; ++m) ++gap[m];
  return d;
}
#endif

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

#if defined(ZERB_ABC_SIF_AVX2)
__attribute__((target("avx2"))) void EncodeDistancesAvx2(const uint8_t* in, int32_t n, const uint8_t* slot_of,
                                                         int32_t* slot_start, int32_t* distances, int32_t* gap) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = slot_of[in[i]];
    distances[slot_start[c]++] = EncodeStepAvx2(gap, c);
  }
}

#endif

// n bytes from src to dst. Most distances are short: up to 16 bytes take
// one fixed-size copy, which may read and write up to 15 bytes past them.
inline void CopyGap(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n <= 16)
    std::memcpy(dst, src, 16);
  else
    std::memcpy(dst, src, n);
}

// The decoder's step for slot m: seq holds the symbols of the slots above
// m in their order, and each of m's count distances says how many of them
// come before m's next occurrence; the rest follow its last one. A
// distance past seq's end (damage) takes what is left, the block check
// rejects the result. Gives the merged size, size + count.
//
// Each slot's pass copies the higher slots' symbols in runs, at memory
// speed: a symbol-by-symbol decoder touches as many gaps (one per slot
// below each symbol's), but with a dependent load and a hard-to-predict
// branch per symbol. Reads and writes up to 15 bytes past seq and the
// merged sequence: every data buffer has 16 spare bytes behind its data.
int32_t MergeSlot(const uint8_t* seq, int32_t size, const int32_t* distances, int32_t count, uint8_t symbol,
                  uint8_t* out) {
  const uint8_t* src = seq;
  const uint8_t* const end = seq + size;
  uint8_t* dst = out;
  for (int32_t i = 0; i < count; ++i) {
    const size_t d = std::min(size_t(uint32_t(distances[i])), size_t(end - src));
    CopyGap(dst, src, d);
    dst += d;
    src += d;
    *dst++ = symbol;
  }
  std::memcpy(dst, src, size_t(end - src));
  return size + count;
}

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

  // From the last slot (its symbols fill every position no other slot
  // claims) down to slot 0, between two buffers so that the last pass
  // lands in output; input is free by now.
  uint8_t* seq = b->output->data;
  uint8_t* other = b->input->data;
  if (last % 2 == 1) std::swap(seq, other);
  int32_t size = sorted_counts[last];
  std::memset(seq, symbol_at[last], size_t(size));
  int32_t start = stored;
  for (int32_t k = last - 1; k >= 0; --k) {
    start -= sorted_counts[k];
    size = MergeSlot(seq, size, distances + start, sorted_counts[k], symbol_at[k], other);
    std::swap(seq, other);
  }
}
