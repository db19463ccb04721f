// Run-length stage of the MTF and SIF paths: a run keeps T + d copies,
// d being the exponent of its length; the rest of the length goes to the
// run values.
#pragma once

#include "ABC_Buffers_Unit.h"

class T_ABC_RLE_EXP {
 public:
  int32_t Threshold = 2;
  void Encode(T_ABC_Buffers* buffers);
  void Decode(T_ABC_Buffers* buffers);
};
