// Burrows-Wheeler transform of a block followed by an end marker that
// sorts below every byte value.
#pragma once

#include "abc_buffers.h"
#include "segment_walk.h"

class AbcBwt {
 public:
  uint8_t* source = nullptr;
  uint8_t* target = nullptr;
  int32_t text_length = 0;
  int32_t* suffixes = nullptr;
  int32_t primary_index = 0;

  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);
  // Fills every target row but the primary one and primary_index;
  // suffixes is its work array.
  void SortSuffixes();

 private:
  // Strides of 2^11 rows, chunks of 64 KiB.
  SegmentWalk<RowAboveByte, 11, 1u << 16> walk_;
};
