/*
 * Ranks bytes by a weighted frequency count. Each byte is replaced by its rank in a list kept
 * sorted by falling weight, and a symbol's weight sums per-window weights over its occurrences in
 * the last 2048 positions. Encode derives the window weights from a skew statistic of the block
 * and stores that statistic as one header byte. Decode pops the statistic, rebuilds the same
 * weights and updates its list from the bytes it has already restored, which keeps it in step with
 * the encoder.
 */
#include "abc_awfc.h"

namespace {
// Window k covers distances kLimits[k] to kLimits[k+1] - 1 back from the current position; e.g.
// window 3 covers distances 4..7.
constexpr int32_t kLimits[13] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048};
}

int32_t AbcCountStatistic(const int32_t* counts, int32_t n, int32_t* alphabet_size, int32_t* used_symbols) {
  // The alphabet size is the highest nonzero value plus 1, and at least 1; e.g. counts 7,1,1,1
  // with n = 10 give an average of 2 and one count above 4, so 25.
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
  for (int32_t& c : counts) c = 0;
  const int32_t n = b->input->size;
  for (int32_t i = 0; i < n; ++i) ++counts[b->input->data[i]];
  statistic = AbcCountStatistic(counts, n, &alphabet_size, &used_symbols);
}

void AbcAwfc::ComputeWeights() {
  const int32_t a = statistic;
  weights[0] = 131072;
  weights[1] = 16384;
  // Each weight shrinks faster as the statistic grows; with a statistic of 0, weights[2] = 16384 *
  // 2600 / 4185 = 10178, and large statistics can drive later weights to 0.
  for (int32_t k = 2; k < 12; ++k) weights[k] = int32_t(int64_t(weights[k - 1]) * 2600 / (int64_t(k) * a * a + 4185));
}

void AbcAwfc::ResetList() {
  for (int32_t s = 0; s < 256; ++s) {
    symbol_at[s] = s;
    rank_of[s] = uint8_t(s);
    weight_of[s] = 0;
  }
}

void AbcAwfc::UpdateList(const uint8_t* h, int32_t i) {
  for (int k = 0; k < 12; ++k) {
    const int32_t w = weights[k];
    // The list stays sorted by falling weight, so a window of weight 0
    // moves nothing.
    if (w == 0) continue;
    // The byte leaving window k loses w and moves back past strictly heavier symbols only, so
    // symbols of equal weight keep their order.
    if (i - kLimits[k + 1] >= 0) {
      const int32_t x = h[i - kLimits[k + 1]];
      const int32_t wx = (weight_of[x] -= w);
      int32_t r = rank_of[x], j = r;
      while (j < 255 && weight_of[symbol_at[j + 1]] > wx) {
        symbol_at[j] = symbol_at[j + 1];
        rank_of[symbol_at[j]] = uint8_t(j);
        ++j;
      }
      if (j != r) {
        symbol_at[j] = x;
        rank_of[x] = uint8_t(j);
      }
    }
    // The byte entering window k gains w and moves forward past strictly lighter symbols.
    if (i - kLimits[k] >= 0) {
      const int32_t y = h[i - kLimits[k]];
      const int32_t wy = (weight_of[y] += w);
      int32_t r = rank_of[y], j = r;
      while (j > 0 && weight_of[symbol_at[j - 1]] < wy) {
        symbol_at[j] = symbol_at[j - 1];
        rank_of[symbol_at[j]] = uint8_t(j);
        --j;
      }
      if (j != r) {
        symbol_at[j] = y;
        rank_of[y] = uint8_t(j);
      }
    }
  }
}

void AbcAwfc::Encode(AbcBuffers* b) {
  if (PassEmpty(b)) return;
  const int32_t n = b->input->size;
  ResetList();
  ComputeStatistic(b);
  ComputeWeights();
  PushHeader(b->header, uint32_t(statistic), 1);
  const uint8_t* in = b->input->data;
  uint8_t* out = b->output->data;
  for (int32_t i = 0; i < n; ++i) {
    // The rank is read before the list takes in position i, because the decoder only knows
    // positions up to i - 1 when it looks this rank up.
    out[i] = rank_of[in[i]];
    UpdateList(in, i);
  }
  b->output->size = n;
}

void AbcAwfc::Decode(AbcBuffers* b) {
  if (PassEmpty(b)) return;
  const int32_t n = b->input->size;
  ResetList();
  statistic = int32_t(PopHeader(b->header, 1));
  ComputeWeights();
  const uint8_t* in = b->input->data;
  uint8_t* out = b->output->data;
  for (int32_t i = 0; i < n; ++i) {
    // symbol_at is the inverse of the encoder's rank_of, since both lists have taken in the same
    // history.
    out[i] = uint8_t(symbol_at[in[i]]);
    UpdateList(out, i);
  }
  b->output->size = n;
}
