// Burrows-Wheeler transform of a block followed by an end marker that
// sorts below every byte value.
#pragma once

#include <vector>

#include "abc_buffers.h"

class AbcBwt {
 public:
  uint8_t* Source = nullptr;
  uint8_t* Target = nullptr;
  int32_t Text_Length = 0;
  int32_t* Suffixes = nullptr;
  int32_t Primary_Index = 0;

  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);
  // Fills every Target row but the primary one and Primary_Index;
  // Suffixes is its work array.
  void SortSuffixes();

 private:
  bool WalkSegments(const uint32_t* lf, int32_t n, int32_t p, uint8_t* arena, uint8_t* out);
  std::vector<int32_t> Seg_First, Seg_Last, Seg_Next;
  struct PieceRecord {
    int32_t Offset, Length, Next;
  };
  std::vector<PieceRecord> Pieces_;
};
