// Burrows-Wheeler transform of a block followed by an end marker that
// sorts below every byte value.
#pragma once

#include "ABC_Buffers_Unit.h"

class T_ABC_BWT {
 public:
  uint8_t* Source = nullptr;
  uint8_t* Target = nullptr;
  int32_t Text_Length = 0;
  int32_t* Suffixes = nullptr;
  int32_t Primary_Index = 0;

  void Encode(T_ABC_Buffers* buffers);
  void Decode(T_ABC_Buffers* buffers);
  // Fills Suffixes, every Target row but the primary one, Primary_Index.
  void Sort_Suffixes();
};
