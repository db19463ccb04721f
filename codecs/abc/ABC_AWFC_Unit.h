// Weighted-frequency-count list update (AWFC path): each byte becomes its
// rank in a list ordered by the weights of its recent occurrences.
#pragma once

#include "ABC_Buffers_Unit.h"

class T_ABC_AWFC {
 public:
  uint8_t Rank_Of[256];
  int32_t Symbol_At[256];
  int32_t Weight_Of[256];
  int32_t Statistic = 0;
  int32_t Weights[12];
  int32_t Counts[256];
  int32_t Used_Symbols = 0;
  int32_t Alphabet_Size = 0;

  void Compute_Statistic(T_ABC_Buffers* buffers);
  void Compute_Weights();
  void Update_List(const uint8_t* history, int32_t i);
  void Encode(T_ABC_Buffers* buffers);
  void Decode(T_ABC_Buffers* buffers);

 private:
  void Reset_List();
};

// The statistic shared with SIF: percentage of the used values whose
// count exceeds twice the average. Sets alphabet and used symbols.
int32_t ABC_Count_Statistic(const int32_t* counts, int32_t n, int32_t* alphabet_size, int32_t* used_symbols);
