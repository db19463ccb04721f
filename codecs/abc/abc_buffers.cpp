#include "abc_buffers.h"

#include <cstring>

void ThrowAbcDamaged(const char* what) { throw AbcDamagedError(what); }

void PutNumber(AbcSideInfo* side_info, int32_t v) {
  AbcSideInfo& si = *side_info;
  const int32_t e = BitLength(v);
  if (v < 0 || e > kAbcMaxExponent || si.Exponent_Index >= kAbcBufferSize)
    throw std::logic_error("ABC number out of range");
  si.Exponents[si.Exponent_Index++] = uint8_t(e);
  if (e > 0) {
    ++si.Exponent_Counts[e];
    si.Mantissas[si.Mantissa_Count++] = v + 1 - (1 << e);
  }
}

int32_t GetNumber(AbcSideInfo* side_info) {
  AbcSideInfo& si = *side_info;
  if (si.Exponent_Index < 0 || si.Exponent_Index >= si.Number_Count) ThrowAbcDamaged("numbers missing");
  const int32_t e = si.Exponents[si.Exponent_Index++];
  if (e == 0) return 0;
  return (1 << e) + si.Mantissas[si.Mantissa_Index[e]++] - 1;
}

void GetNumbers(AbcSideInfo* side_info, int32_t* out, int32_t count) {
  AbcSideInfo& si = *side_info;
  if (count < 0 || si.Exponent_Index < 0 || count > si.Number_Count - si.Exponent_Index)
    ThrowAbcDamaged("numbers missing");
  const uint8_t* exponents = si.Exponents + si.Exponent_Index;
  const int32_t* mantissas = si.Mantissas;
  // The indices in locals: the compiler may not keep them in registers
  // while it stores through out, which could alias them.
  int32_t index[24];
  std::memcpy(index, si.Mantissa_Index, sizeof index);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t e = exponents[i];
    out[i] = e == 0 ? 0 : (1 << e) + mantissas[index[e]++] - 1;
  }
  std::memcpy(si.Mantissa_Index, index, sizeof index);
  si.Exponent_Index += count;
}

void PushSegment(AbcSideInfo* side_info) {
  AbcSideInfo& si = *side_info;
  if (si.Segment_Count >= 64) throw std::logic_error("ABC segment list full");
  si.Segment_Lengths[si.Segment_Count++] = si.Exponent_Index - si.Segment_Start;
  si.Segment_Start = si.Exponent_Index;
}

void PopSegment(AbcSideInfo* side_info) {
  AbcSideInfo& si = *side_info;
  if (si.Segment_Count < 1) ThrowAbcDamaged("no segment");
  // The indices in locals, as in GetNumbers.
  auto unread = [&si](int32_t n) {
    if (n < 0 || n > si.Exponent_Index) ThrowAbcDamaged("segment longer than its numbers");
    int32_t index[24];
    std::memcpy(index, si.Mantissa_Index, sizeof index);
    const uint8_t* exponents = si.Exponents;
    int32_t k = si.Exponent_Index;
    for (; n > 0; --n) {
      const int32_t e = exponents[--k];
      if (e > 0) --index[e];
    }
    si.Exponent_Index = k;
    std::memcpy(si.Mantissa_Index, index, sizeof index);
  };
  unread(si.Segment_Lengths[si.Segment_Count]);
  --si.Segment_Count;
  unread(si.Segment_Lengths[si.Segment_Count]);
}
