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
  uint8_t* data;
  int32_t size;
};

struct AbcSideInfo {
  uint8_t* exponents;
  int32_t exponent_index;
  int32_t exponent_counts[24];
  int32_t* mantissas;
  int32_t mantissa_count;
  int32_t mantissa_index[24];
  int32_t* run_values;
  int32_t run_value_count;
  int32_t run_exponent_counts[24];
  int32_t run_value_index[24];
  int32_t segment_reserved;
  int32_t segment_lengths[65];
  int32_t segment_count;
  int32_t segment_start;
  // Decoding: the numbers the block holds. Reading past them is damage.
  int32_t number_count;
};

struct AbcBuffers {
  AbcBuffer* input;
  AbcBuffer* output;
  AbcBuffer* header;
  AbcSideInfo* side_info;
  int32_t* run_array;
  int32_t* aux_array;
  uint8_t fast_flag;
  uint8_t sif_flag;
  uint32_t block_crc;
  uint32_t check_crc;
};

// Raised by every decoding stage that finds its block damaged; the codec
// turns it into a failed expansion.
class AbcDamagedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void ThrowAbcDamaged(const char* what);

// Input and output change roles: each stage reads input, writes output.
inline void SwapBuffers(AbcBuffers* b) {
  AbcBuffer* t = b->input;
  b->input = b->output;
  b->output = t;
}
// A stage's answer to an empty block: it passes through unchanged. True
// when the stage has nothing more to do.
inline bool PassEmpty(AbcBuffers* b) {
  if (b->input->size > 0) return false;
  SwapBuffers(b);
  return true;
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
// starts[e] := counts[0] + ... + counts[e - 1] for the 24 exponents: where
// each exponent's group begins when the values are grouped by exponent.
inline void GroupStarts(const int32_t* counts, int32_t* starts) {
  starts[0] = 0;
  for (int e = 1; e < 24; ++e) starts[e] = starts[e - 1] + counts[e - 1];
}
void PopSegment(AbcSideInfo* si);

// Header stack: push stores at size and grows it, pop shrinks and reads.
// Bytes 0 and 1 (size and flags) are never popped.
inline void PushHeader(AbcBuffer* h, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (h->size >= kAbcHeaderBytes) throw std::logic_error("ABC header stack full");
    h->data[h->size++] = static_cast<uint8_t>(value >> (8 * i));
  }
}
inline uint32_t PopHeader(AbcBuffer* h, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    if (h->size <= 2) ThrowAbcDamaged("header stack underflow");
    v = (v << 8) | h->data[--h->size];
  }
  return v;
}
