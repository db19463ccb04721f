/*
 * Move-to-front coding of a block: encoding emits each byte's current rank and decoding emits the
 * byte at each rank, and both then move that byte to the front, so the encoder's and decoder's
 * lists stay identical.
 */
#include "ABC_MTF_Unit.h"

void T_ABC_MTF::Reset_List() {
  for (int32_t s = 0; s < 256; ++s) Rank_Of[s] = Symbol_At[s] = s;
}

// Shifts ranks 0..r-1 down one place; for list a,b,c and s = c the list becomes c,a,b.
void T_ABC_MTF::Move_To_Front(int32_t s) {
  for (int32_t r = Rank_Of[s]; r > 0; --r) {
    Symbol_At[r] = Symbol_At[r - 1];
    Rank_Of[Symbol_At[r]] = r;
  }
  Symbol_At[0] = s;
  Rank_Of[s] = 0;
}

int32_t T_ABC_MTF::Rank_Of_Symbol(int32_t s) {
  const int32_t r = Rank_Of[s];
  Move_To_Front(s);
  return r;
}

int32_t T_ABC_MTF::Symbol_At_Rank(int32_t r) {
  const int32_t s = Symbol_At[r];
  Move_To_Front(s);
  return s;
}

void T_ABC_MTF::Encode(T_ABC_Buffers* b) {
  Reset_List();
  const int32_t n = b->Input->Size;
  for (int32_t i = 0; i < n; ++i) b->Output->Data[i] = uint8_t(Rank_Of_Symbol(b->Input->Data[i]));
  b->Output->Size = n < 0 ? 0 : n;
}

void T_ABC_MTF::Decode(T_ABC_Buffers* b) {
  Reset_List();
  const int32_t n = b->Input->Size;
  for (int32_t i = 0; i < n; ++i) b->Output->Data[i] = uint8_t(Symbol_At_Rank(b->Input->Data[i]));
  b->Output->Size = n < 0 ? 0 : n;
}
