// Sorted inversion frequencies (SIF path): the block becomes numbers only,
// the symbol counts and per symbol the distances, counted in symbols of
// higher slots, between its occurrences.
#pragma once

#include "ABC_Buffers_Unit.h"

class T_ABC_SIF {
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

  void Choose_Order();
  void Encode(T_ABC_Buffers* buffers);
  void Decode(T_ABC_Buffers* buffers);

 private:
  void Build_Slots();
};
