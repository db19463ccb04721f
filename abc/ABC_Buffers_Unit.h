// The records every ABC stage works on: the three byte buffers, the
// buffer record handed from stage to stage, the number lists and the
// block header stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// Bytes (or entries) of every data buffer and array of the work area.
constexpr int32_t ABC_Buffer_Size = 5570560;
// Longest block the compressor cuts from its input.
constexpr int32_t ABC_Block_Size = 5242880;
// Bytes of the header buffer.
constexpr int32_t ABC_Header_Bytes = 327680;
// Highest exponent of a stored number or run value.
constexpr int32_t ABC_Max_Exponent = 23;

struct T_ABC_Buffer {
  uint8_t* Data;
  int32_t Size;
};

struct T_ABC_Side_Info {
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

struct T_ABC_Buffers {
  T_ABC_Buffer* Input;
  T_ABC_Buffer* Output;
  T_ABC_Buffer* Header;
  T_ABC_Side_Info* Side_Info;
  int32_t* Run_Array;
  int32_t* Aux_Array;
  uint8_t Fast_Flag;
  uint8_t SIF_Flag;
  uint32_t Block_CRC;
  uint32_t Check_CRC;
};

// Raised by every decoding stage that finds its block damaged; the driver
// turns it into a failed expansion.
class T_ABC_Damaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void ABC_Damaged(const char* what);

// Input and Output change roles: each stage reads Input, writes Output.
inline void Swap_Buffers(T_ABC_Buffers* b) {
  T_ABC_Buffer* t = b->Input;
  b->Input = b->Output;
  b->Output = t;
}
// Position of the highest set bit of v + 1: a number's exponent.
inline int32_t Bit_Length(int32_t v) { return 31 - __builtin_clz(uint32_t(v) + 1); }

// Number lists: exponents with their mantissas, read back in segments.
void Put_Number(T_ABC_Side_Info* si, int32_t v);
// Raises T_ABC_Damaged past the numbers the block holds.
int32_t Get_Number(T_ABC_Side_Info* si);
void Push_Segment(T_ABC_Side_Info* si);
void Pop_Segment(T_ABC_Side_Info* si);

// Header stack: push stores at Size and grows it, pop shrinks and reads.
// Bytes 0 and 1 (size and flags) are never popped.
inline void Push_Header(T_ABC_Buffer* h, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (h->Size >= ABC_Header_Bytes) throw std::logic_error("ABC header stack full");
    h->Data[h->Size++] = static_cast<uint8_t>(value >> (8 * i));
  }
}
inline uint32_t Pop_Header(T_ABC_Buffer* h, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    if (h->Size <= 2) ABC_Damaged("header stack underflow");
    v = (v << 8) | h->Data[--h->Size];
  }
  return v;
}
