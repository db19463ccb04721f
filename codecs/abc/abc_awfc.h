// Weighted-frequency-count list update (AWFC path): each byte becomes its
// rank in a list ordered by the weights of its recent occurrences.
#pragma once

#include "abc_buffers.h"

class AbcAwfc {
 public:
  uint8_t rank_of[256];
  int32_t symbol_at[256];
  int32_t weight_of[256];
  int32_t statistic = 0;
  int32_t weights[12];
  int32_t counts[256];
  int32_t used_symbols = 0;
  int32_t alphabet_size = 0;

  void ComputeStatistic(AbcBuffers* buffers);
  void ComputeWeights();
  void UpdateList(const uint8_t* history, int32_t i);
  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);

 private:
  void ResetList();
};

// The statistic shared with SIF: percentage of the used values whose
// count exceeds twice the average. Sets alphabet and used symbols.
int32_t AbcCountStatistic(const int32_t* counts, int32_t n, int32_t* alphabet_size, int32_t* used_symbols);
