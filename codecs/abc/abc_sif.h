// Sorted inversion frequencies (SIF path): the block becomes numbers only,
// the symbol counts and per symbol the distances, counted in symbols of
// higher slots, between its occurrences.
#pragma once

#include "abc_buffers.h"

class AbcSif {
 public:
  int32_t counts[256];
  int32_t sorted_counts[256];
  int32_t used_symbols = 0;
  int32_t alphabet_size = 0;
  int32_t descending = 0;
  int32_t total = 0;
  int32_t next_position[257];
  int32_t slot_start[256];
  int32_t* distances = nullptr;
  uint8_t slot_of[256];
  uint8_t symbol_at[256];
  // False keeps the encoder to the portable loop (the AVX2 one gives the
  // same results; tests compare the two). The decoder has one path.
  bool allow_avx2 = true;

  void ChooseOrder();
  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);

 private:
  void BuildSlots();
};
