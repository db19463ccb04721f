// Move-to-front list update (MTF path; written by no encoder of ours but
// accepted by the decoder).
#pragma once

#include "ABC_Buffers_Unit.h"

class T_ABC_MTF {
 public:
  int32_t Rank_Of[256];
  int32_t Symbol_At[256];

  void Reset_List();
  void Move_To_Front(int32_t s);
  int32_t Rank_Of_Symbol(int32_t s);
  int32_t Symbol_At_Rank(int32_t r);
  void Encode(T_ABC_Buffers* buffers);
  void Decode(T_ABC_Buffers* buffers);
};
