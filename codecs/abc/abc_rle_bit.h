// Run-length stage of the AWFC path: a run becomes one byte, the copies
// it stood for go to Run_Array.
#pragma once

#include "abc_buffers.h"

class AbcRleBit {
 public:
  int32_t Threshold = 2;
  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);
};
