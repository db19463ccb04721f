// Run-length stage of the AWFC path: a run becomes one byte, the copies
// it stood for go to Run_Array.
#pragma once

#include "ABC_Buffers_Unit.h"

class T_ABC_RLE_BIT {
 public:
  int32_t Threshold = 2;
  void Encode(T_ABC_Buffers* buffers);
  void Decode(T_ABC_Buffers* buffers);
};
