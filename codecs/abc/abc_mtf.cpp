/*
 * Move-to-front coding of bytes: Encode replaces each byte by its rank in a list of all 256
 * values, then moves it to the front; Decode maps ranks back through the same list. Both start
 * from the identity list.
 */
#include "abc_mtf.h"

void AbcMtf::ResetList() {
  for (int32_t s = 0; s < 256; ++s) rank_of[s] = symbol_at[s] = s;
}

void AbcMtf::MoveToFront(int32_t s) {
  // Ranks 0 to r - 1 shift up one. Input 7, 7, 3 encodes as 7, 0, 4.
  for (int32_t r = rank_of[s]; r > 0; --r) {
    symbol_at[r] = symbol_at[r - 1];
    rank_of[symbol_at[r]] = r;
  }
  symbol_at[0] = s;
  rank_of[s] = 0;
}

int32_t AbcMtf::RankOfSymbol(int32_t s) {
  const int32_t r = rank_of[s];
  MoveToFront(s);
  return r;
}

int32_t AbcMtf::SymbolAtRank(int32_t r) {
  const int32_t s = symbol_at[r];
  MoveToFront(s);
  return s;
}

void AbcMtf::Encode(AbcBuffers* b) {
  ResetList();
  const int32_t n = b->input->size;
  for (int32_t i = 0; i < n; ++i) b->output->data[i] = uint8_t(RankOfSymbol(b->input->data[i]));
  b->output->size = n < 0 ? 0 : n;
}

void AbcMtf::Decode(AbcBuffers* b) {
  ResetList();
  const int32_t n = b->input->size;
  for (int32_t i = 0; i < n; ++i) b->output->data[i] = uint8_t(SymbolAtRank(b->input->data[i]));
  b->output->size = n < 0 ? 0 : n;
}
