// Sorted inversion frequencies (SIF path): the block becomes numbers only,
// the symbol counts and per symbol the distances, counted in symbols of
// higher slots, between its occurrences.
#pragma once

#include "abc_buffers.h"

class AbcSif {
 public:
  int32_t Counts[256];
  int32_t Sorted_Counts[256];
  int32_t Used_Symbols = 0;
  int32_t Alphabet_Size = 0;
  int32_t Descending = 0;
  int32_t Total = 0;
  int32_t Next_Position[257];
  int32_t Slot_Start[256];
  int32_t* Distances = nullptr;
  uint8_t Slot_Of[256];
  uint8_t Symbol_At[256];
  // False keeps to the portable loops (the AVX2 ones give the same
  // results; tests compare the two).
  bool Allow_Avx2 = true;

  void ChooseOrder();
  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);

 private:
  void BuildSlots();
};
