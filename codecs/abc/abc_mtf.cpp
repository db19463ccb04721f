#include "abc_mtf.h"

void AbcMtf::ResetList() {
  for (int32_t s = 0; s < 256; ++s) Rank_Of[s] = Symbol_At[s] = s;
}

void AbcMtf::MoveToFront(int32_t s) {
  for (int32_t r = Rank_Of[s]; r > 0; --r) {
    Symbol_At[r] = Symbol_At[r - 1];
    Rank_Of[Symbol_At[r]] = r;
  }
  Symbol_At[0] = s;
  Rank_Of[s] = 0;
}

int32_t AbcMtf::RankOfSymbol(int32_t s) {
  const int32_t r = Rank_Of[s];
  MoveToFront(s);
  return r;
}

int32_t AbcMtf::SymbolAtRank(int32_t r) {
  const int32_t s = Symbol_At[r];
  MoveToFront(s);
  return s;
}

void AbcMtf::Encode(AbcBuffers* b) {
  ResetList();
  const int32_t n = b->Input->Size;
  for (int32_t i = 0; i < n; ++i) b->Output->Data[i] = uint8_t(RankOfSymbol(b->Input->Data[i]));
  b->Output->Size = n < 0 ? 0 : n;
}

void AbcMtf::Decode(AbcBuffers* b) {
  ResetList();
  const int32_t n = b->Input->Size;
  for (int32_t i = 0; i < n; ++i) b->Output->Data[i] = uint8_t(SymbolAtRank(b->Input->Data[i]));
  b->Output->Size = n < 0 ? 0 : n;
}
