// The records every ABC stage works on: the three byte buffers, the
// buffer record handed from stage to stage, the number lists and the
// block header stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// Bytes (or entries) of every data buffer and array of the work area.
constexpr int32_t kAbcBufferSize = 5570560;
// Longest block the compressor cuts from its input.
constexpr int32_t kAbcBlockSize = 5242880;
// Bytes of the header buffer.
constexpr int32_t kAbcHeaderBytes = 327680;
// Highest exponent of a stored number or run value.
constexpr int32_t kAbcMaxExponent = 23;

struct AbcBuffer {
  uint8_t* Data;
  int32_t Size;
};

struct AbcSideInfo {
  uint8_t* Exponents;
  int32_t Exponent_Index;
  int32_t Exponent_Counts[24];
  int32_t* Mantissas;
  int32_t Mantissa_Count;
  int32_t Mantissa_Index[24];
  int32_t* Run_Values;
  int32_t Run_Value_Count;
  int32_t Run_Exponent_Counts[24];
  int32_t Run_Value_Index[24];
  int32_t Segment_Reserved;
  int32_t Segment_Lengths[65];
  int32_t Segment_Count;
  int32_t Segment_Start;
  // Decoding: the numbers the block holds. Reading past them is damage.
  int32_t Number_Count;
};

struct AbcBuffers {
  AbcBuffer* Input;
  AbcBuffer* Output;
  AbcBuffer* Header;
  AbcSideInfo* Side_Info;
  int32_t* Run_Array;
  int32_t* Aux_Array;
  uint8_t Fast_Flag;
  uint8_t SIF_Flag;
  uint32_t Block_CRC;
  uint32_t Check_CRC;
};

// Raised by every decoding stage that finds its block damaged; the codec
// turns it into a failed expansion.
class AbcDamagedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void ThrowAbcDamaged(const char* what);

// Input and Output change roles: each stage reads Input, writes Output.
inline void SwapBuffers(AbcBuffers* b) {
  AbcBuffer* t = b->Input;
  b->Input = b->Output;
  b->Output = t;
}
// Position of the highest set bit of v + 1: a number's exponent.
inline int32_t BitLength(int32_t v) { return 31 - __builtin_clz(uint32_t(v) + 1); }

// Number lists: exponents with their mantissas, read back in segments.
void PutNumber(AbcSideInfo* si, int32_t v);
// Raises AbcDamagedError past the numbers the block holds.
int32_t GetNumber(AbcSideInfo* si);
// count numbers into out, as count calls of GetNumber would; raises
// AbcDamagedError, before reading any, when the block holds fewer.
void GetNumbers(AbcSideInfo* si, int32_t* out, int32_t count);
void PushSegment(AbcSideInfo* si);
void PopSegment(AbcSideInfo* si);

// Header stack: push stores at Size and grows it, pop shrinks and reads.
// Bytes 0 and 1 (size and flags) are never popped.
inline void PushHeader(AbcBuffer* h, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (h->Size >= kAbcHeaderBytes) throw std::logic_error("ABC header stack full");
    h->Data[h->Size++] = static_cast<uint8_t>(value >> (8 * i));
  }
}
inline uint32_t PopHeader(AbcBuffer* h, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    if (h->Size <= 2) ThrowAbcDamaged("header stack underflow");
    v = (v << 8) | h->Data[--h->Size];
  }
  return v;
}
