/*
 * Each number is kept as an exponent, in order, and a mantissa below 2^exponent; segments record
 * how many numbers each Push_Segment closed, so decoding can rewind them last first.
 */
#include "ABC_Buffers_Unit.h"

void ABC_Damaged(const char* what) { throw T_ABC_Damaged(what); }

void Put_Number(T_ABC_Side_Info* side_info, int32_t v) {
  T_ABC_Side_Info& si = *side_info;
  const int32_t e = Bit_Length(v);
  if (v < 0 || e > ABC_Max_Exponent || si.Exponent_Index >= ABC_Buffer_Size) throw std::logic_error("ABC number out of range");
  si.Exponents[si.Exponent_Index++] = uint8_t(e);
  if (e > 0) {
    ++si.Exponent_Counts[e];
    // v = 5: v + 1 = 6, exponent 2, mantissa 6 - 4 = 2; v = 0 has exponent 0 and no mantissa.
    si.Mantissas[si.Mantissa_Count++] = v + 1 - (1 << e);
  }
}

int32_t Get_Number(T_ABC_Side_Info* side_info) {
  T_ABC_Side_Info& si = *side_info;
  if (si.Exponent_Index < 0 || si.Exponent_Index >= si.Number_Count) ABC_Damaged("numbers missing");
  const int32_t e = si.Exponents[si.Exponent_Index++];
  if (e == 0) return 0;
  // Decoding keeps mantissas grouped by exponent, so each exponent reads from its own index.
  return (1 << e) + si.Mantissas[si.Mantissa_Index[e]++] - 1;
}

void Push_Segment(T_ABC_Side_Info* side_info) {
  T_ABC_Side_Info& si = *side_info;
  if (si.Segment_Count >= 64) throw std::logic_error("ABC segment list full");
  si.Segment_Lengths[si.Segment_Count++] = si.Exponent_Index - si.Segment_Start;
  si.Segment_Start = si.Exponent_Index;
}

void Pop_Segment(T_ABC_Side_Info* side_info) {
  T_ABC_Side_Info& si = *side_info;
  if (si.Segment_Count < 1) ABC_Damaged("no segment");
  auto unread = [&si](int32_t n) {
    if (n < 0 || n > si.Exponent_Index) ABC_Damaged("segment longer than its numbers");
    for (; n > 0; --n) {
      const int32_t e = si.Exponents[--si.Exponent_Index];
      if (e > 0) --si.Mantissa_Index[e];
    }
  };
  // Rewinds the segment just read (on the first call, the zero slot past the list), then the one
  // before it, so Get_Number reads that earlier segment from its start.
  unread(si.Segment_Lengths[si.Segment_Count]);
  --si.Segment_Count;
  unread(si.Segment_Lengths[si.Segment_Count]);
}

