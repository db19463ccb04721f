// Run-length stage of the AWFC path: a run becomes one byte, the copies
// it stood for go to run_array.
#pragma once

#include "abc_buffers.h"

class AbcRleBit {
 public:
  int32_t threshold = 2;
  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);
};
