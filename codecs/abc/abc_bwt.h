// Burrows-Wheeler transform of a block followed by an end marker that
// sorts below every byte value.
#pragma once

#include <vector>

#include "abc_buffers.h"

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
  bool WalkSegments(const uint32_t* lf, int32_t n, int32_t p, uint8_t* arena, uint8_t* out);
  std::vector<int32_t> seg_first_, seg_last_, seg_next_;
  struct PieceRecord {
    int32_t offset, length, next;
  };
  std::vector<PieceRecord> pieces_;
};
