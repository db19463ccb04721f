/*
 * Implements the number lists and segment marks kept in AbcSideInfo. While encoding, numbers are
 * split into an exponent byte and a mantissa. While decoding, they are read back through
 * per-exponent mantissa cursors, either one at a time or in bulk. Segments mark runs of numbers so
 * that a stage can unread them.
 */
#include "abc_buffers.h"

#include <cstring>

#include "byte_counts.h"

void ThrowAbcDamaged(const char* what) { throw AbcDamagedError(what); }

// e = floor(log2(v + 1)) and the mantissa is v + 1 - 2^e; v = 5 stores exponent 2 and mantissa 2,
// and v = 0 stores exponent 0 alone.
void PutNumber(AbcSideInfo* side_info, int32_t v) {
  AbcSideInfo& si = *side_info;
  const int32_t e = BitLength(v);
  if (v < 0 || e > kAbcMaxExponent || si.exponent_index >= kAbcBufferSize)
    throw std::logic_error("ABC number out of range");
  si.exponents[si.exponent_index++] = uint8_t(e);
  if (e > 0) {
    ++si.exponent_counts[e];
    si.mantissas[si.mantissa_count++] = v + 1 - (1 << e);
  }
}

int32_t GetNumber(AbcSideInfo* side_info) {
  AbcSideInfo& si = *side_info;
  if (si.exponent_index < 0 || si.exponent_index >= si.number_count) ThrowAbcDamaged("numbers missing");
  const int32_t e = si.exponents[si.exponent_index++];
  if (e == 0) return 0;
  return (1 << e) + si.mantissas[si.mantissa_index[e]++] - 1;
}

void GetNumbers(AbcSideInfo* side_info, int32_t* out, int32_t count) {
  AbcSideInfo& si = *side_info;
  // The whole request is checked against number_count first, so a short block fails before out is
  // touched.
  if (count < 0 || si.exponent_index < 0 || count > si.number_count - si.exponent_index)
    ThrowAbcDamaged("numbers missing");
  const uint8_t* exponents = si.exponents + si.exponent_index;
  const int32_t* mantissas = si.mantissas;
  // The indices in locals: the compiler may not keep them in registers
  // while it stores through out, which could alias them.
  int32_t index[24];
  std::memcpy(index, si.mantissa_index, sizeof index);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t e = exponents[i];
    out[i] = e == 0 ? 0 : (1 << e) + mantissas[index[e]++] - 1;
  }
  std::memcpy(si.mantissa_index, index, sizeof index);
  si.exponent_index += count;
}

void PushSegment(AbcSideInfo* side_info) {
  AbcSideInfo& si = *side_info;
  if (si.segment_count >= 64) throw std::logic_error("ABC segment list full");
  // Stores how many numbers were put since the previous mark.
  si.segment_lengths[si.segment_count++] = si.exponent_index - si.segment_start;
  si.segment_start = si.exponent_index;
}

void PopSegment(AbcSideInfo* side_info) {
  AbcSideInfo& si = *side_info;
  if (si.segment_count < 1) ThrowAbcDamaged("no segment");
  // Unreading n numbers takes back, per exponent, the mantissas they read.
  auto unread = [&si](int32_t n) {
    if (n < 0 || n > si.exponent_index) ThrowAbcDamaged("segment longer than its numbers");
    // Exponents are bytes, so a 256-entry histogram of the unread span gives, per exponent, how
    // many mantissa cursor steps to take back.
    uint32_t counts[256];
    CountBytes(si.exponents + si.exponent_index - n, size_t(n), counts);
    for (int e = 1; e < 24; ++e) si.mantissa_index[e] -= int32_t(counts[e]);
    si.exponent_index -= n;
  };
  // The length at segment_count is unread first, then the count drops and the length at the new
  // count is unread.
  unread(si.segment_lengths[si.segment_count]);
  --si.segment_count;
  unread(si.segment_lengths[si.segment_count]);
}
