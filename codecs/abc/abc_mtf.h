// Move-to-front list update (MTF path; written by no encoder of ours but
// accepted by the decoder).
#pragma once

#include "abc_buffers.h"

class AbcMtf {
 public:
  int32_t rank_of[256];
  int32_t symbol_at[256];

  void ResetList();
  void MoveToFront(int32_t s);
  int32_t RankOfSymbol(int32_t s);
  int32_t SymbolAtRank(int32_t r);
  void Encode(AbcBuffers* buffers);
  void Decode(AbcBuffers* buffers);
};
