// Run-length stage of the MTF and SIF paths: a run keeps T + d copies,
// d being the exponent of its length; the rest of the length goes to the
// run values.
#pragma once

#include "abc_buffers.h"

class AbcRleExp {
 public:
  int32_t threshold = 2;
  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);
};
