#include "abc_awfc.h"

namespace {
constexpr int32_t kLimits[13] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};
}

int32_t AbcCountStatistic(const int32_t* counts, int32_t n, int32_t* alphabet_size, int32_t* used_symbols) {
  int32_t a = 1;
  for (int32_t v = 255; v >= 1; --v)
    if (counts[v] != 0) {
      a = v + 1;
      break;
    }
  int32_t used = 0;
  for (int32_t v = 0; v < a; ++v) used += counts[v] != 0;
  *alphabet_size = a;
  *used_symbols = used;
  if (used == 0) return 0;
  const int32_t avg = n / used;
  int32_t above = 0;
  for (int32_t v = 0; v < a; ++v) above += counts[v] > 2 * avg;
  return above * 100 / used;
}

void AbcAwfc::ComputeStatistic(AbcBuffers* b) {
  for (int32_t& c : Counts) c = 0;
  const int32_t n = b->Input->Size;
  for (int32_t i = 0; i < n; ++i) ++Counts[b->Input->Data[i]];
  Statistic = AbcCountStatistic(Counts, n, &Alphabet_Size, &Used_Symbols);
}

void AbcAwfc::ComputeWeights() {
  const int32_t a = Statistic;
  Weights[0] = 131072;
  Weights[1] = 16384;
  for (int32_t k = 2; k < 12; ++k) Weights[k] = int32_t(int64_t(Weights[k - 1]) * 2600 / (int64_t(k) * a * a + 4185));
}

void AbcAwfc::ResetList() {
  for (int32_t s = 0; s < 256; ++s) {
    Symbol_At[s] = s;
    Rank_Of[s] = uint8_t(s);
    Weight_Of[s] = 0;
  }
}

void AbcAwfc::UpdateList(const uint8_t* h, int32_t i) {
  for (int k = 0; k < 12; ++k) {
    const int32_t w = Weights[k];
    // The list stays sorted by falling weight, so a window of weight 0
    // moves nothing.
    if (w == 0) continue;
    if (i - kLimits[k + 1] >= 0) {
      const int32_t x = h[i - kLimits[k + 1]];
      const int32_t wx = (Weight_Of[x] -= w);
      int32_t r = Rank_Of[x], j = r;
      while (j < 255 && Weight_Of[Symbol_At[j + 1]] > wx) {
        Symbol_At[j] = Symbol_At[j + 1];
        Rank_Of[Symbol_At[j]] = uint8_t(j);
        ++j;
      }
      if (j != r) {
        Symbol_At[j] = x;
        Rank_Of[x] = uint8_t(j);
      }
    }
    if (i - kLimits[k] >= 0) {
      const int32_t y = h[i - kLimits[k]];
      const int32_t wy = (Weight_Of[y] += w);
      int32_t r = Rank_Of[y], j = r;
      while (j > 0 && Weight_Of[Symbol_At[j - 1]] < wy) {
        Symbol_At[j] = Symbol_At[j - 1];
        Rank_Of[Symbol_At[j]] = uint8_t(j);
        --j;
      }
      if (j != r) {
        Symbol_At[j] = y;
        Rank_Of[y] = uint8_t(j);
      }
    }
  }
}

void AbcAwfc::Encode(AbcBuffers* b) {
  const int32_t n = b->Input->Size;
  if (n <= 0) {
    SwapBuffers(b);
    return;
  }
  ResetList();
  ComputeStatistic(b);
  ComputeWeights();
  PushHeader(b->Header, uint32_t(Statistic), 1);
  const uint8_t* in = b->Input->Data;
  uint8_t* out = b->Output->Data;
  for (int32_t i = 0; i < n; ++i) {
    out[i] = Rank_Of[in[i]];
    UpdateList(in, i);
  }
  b->Output->Size = n;
}

void AbcAwfc::Decode(AbcBuffers* b) {
  const int32_t n = b->Input->Size;
  if (n <= 0) {
    SwapBuffers(b);
    return;
  }
  ResetList();
  Statistic = int32_t(PopHeader(b->Header, 1));
  ComputeWeights();
  const uint8_t* in = b->Input->Data;
  uint8_t* out = b->Output->Data;
  for (int32_t i = 0; i < n; ++i) {
    out[i] = uint8_t(Symbol_At[in[i]]);
    UpdateList(out, i);
  }
  b->Output->Size = n;
}
