// The run-length stages. Both keep runs of kAbcRunThreshold or more bytes
// short and move their lengths aside; they differ in where the lengths go.
#pragma once

#include "abc_buffers.h"

// Runs of this many bytes or more are shortened.
constexpr int32_t kAbcRunThreshold = 2;
static_assert(kAbcRunThreshold >= 2, "a run keeps at least one byte beside its length");

// AWFC path: a run becomes one byte, the copies it stood for go to
// run_array.
struct AbcRleBit {
  static void Encode(AbcBuffers* buffers);
  static void Decode(AbcBuffers* buffers);
};

// MTF and SIF paths: a run keeps T + d copies, d being the exponent of its
// length; the rest of the length goes to the run values.
struct AbcRleExp {
  static void Encode(AbcBuffers* buffers);
  static void Decode(AbcBuffers* buffers);
};
