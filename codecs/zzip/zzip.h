// The ZZIP block engine (method 21) and its stages.
//
// A block is one buffer of up to kMaxInput bytes, compressed in place
// into a self-checking block and expanded back in place. The stages below
// (filters, block sort, list update, arithmetic coders) are exposed for the
// engine's own tests; the plug-in calls only the block routines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_order.h"
#include "stop_point.h"

namespace zzip {

// ---- Engine --------------------------------------------------------------

constexpr uint32_t kMaxInput = 20971520;  // largest buffer CompressBlock takes
constexpr uint32_t kStoredHeader = 14;    // hint, checksum, flags, length
constexpr uint32_t kCodedHeader = 31;     // + count, index, MaxValue, L2, L1
constexpr uint32_t kMaxGrowth = 31;       // a block this engine writes is at most n + 31 bytes
// The longest filtered block, and the largest reference length, a block
// may name: kMaxInput bytes lengthened by the run-length filter (one byte
// in eight) and then doubled by the text filter, with room to spare. A
// longer one needs more working storage than any block of any encoder, so
// the decoder refuses it before it takes any.
constexpr uint32_t kMaxSorted = 2 * (kMaxInput + kMaxInput / 8) + 4096;

// Why a block routine failed, in its error field: 0 success, -1 no working
// storage, -2 damaged block or checksum mismatch, -4 bad argument, -8
// stopped (the stop point asked for it).
enum : int32_t { kOk = 0, kErrMemory = -1, kErrDamaged = -2, kErrArgument = -4, kErrStopped = -8 };

// How often the long loops of the block routines check their stop point:
// every this many bytes or symbols of work.
constexpr size_t kStopCheckBytes = size_t{1} << 18;

// Flag bits of a block.
enum : uint16_t {
  kFlagRle = 0x0001,
  kFlagTrigram = 0x0080,
  kFlagFix = 0x0100,
  kFlagStored = 0x8000,
};

// Compresses the n bytes at buffer in place (the buffer has room for n + 31
// bytes); returns the block length, or -1 with *error (when given) set and
// the buffer untouched. Both block routines check stop (when given) as they
// go and end with -8 once it says so.
int32_t CompressBlock(uint8_t* buffer, uint32_t n, int32_t* error = nullptr, zplat::StopPoint* stop = nullptr);
// Expands the block of block_len bytes at buffer in place; the buffer holds
// capacity bytes. Returns the decoded length, or -1 with *error (when
// given) set and the buffer untouched; a size hint naming more output than
// capacity fails (-4) before any working storage is taken.
int32_t DecompressBlock(uint8_t* buffer, uint32_t block_len, uint32_t capacity, int32_t* error = nullptr,
                        zplat::StopPoint* stop = nullptr);
// The block checksum: h = (h >> 8) ^ (((h ^ b) & 0xFF) << 24) per byte.
uint32_t Checksum(const uint8_t* bytes, size_t count, uint32_t start);
// The buffer DecompressBlock needs for a block of block_len bytes whose
// first kStoredHeader bytes are at head, when its output may take at
// most capacity bytes: at least block_len, and never more than the larger
// of block_len and capacity unless the block is text-filtered. 0 when the
// header alone shows that the block cannot decode within capacity.
uint64_t BlockBuffer(const uint8_t* head, uint32_t block_len, uint64_t capacity);
// The most the block whose first kStoredHeader bytes are at head decodes
// to, from its header alone: a stored block's length, or else the size
// hint's reference length (a hint below 32 gives 0, which BlockBuffer
// refuses).
inline uint64_t BlockOutputBound(const uint8_t* head) {
  if (DecodeFixed16(head + 8) & kFlagStored) return DecodeFixed32(head + 10);
  const uint32_t hint = DecodeFixed32(head);
  return hint < 32 ? 0 : hint - 32u;
}
// The working storage DecompressBlock takes for the block whose first
// kStoredHeader bytes are at head, besides its buffer: 0 for a stored
// block. A coded block whose reference or sorted length passes kMaxSorted
// (OverLimit) is refused (-1) before any is taken, so no block takes more
// than MaxWorkBytes().
uint64_t WorkBytes(const uint8_t* head);
bool OverLimit(const uint8_t* head);
uint64_t MaxWorkBytes();

// ---- Stages, shared with the tests ---------------------------------------

// ---- Block sort and list update ------------------------------------------

// Replaces the n bytes at block by their sorted last column and sets the
// primary index. The end of the block ranks above every byte value.
// Scratch: comp holds n bytes, sa n entries. False when the sorter fails.
bool SortBlock(uint8_t* block, uint32_t n, uint32_t* primary_index, uint8_t* comp, int32_t* sa);
// Rebuilds the block from its last column in data (n bytes) and the primary
// index (< n). table holds n 32-bit entries of scratch, or 2n when n is at
// most 2^24. False, with data undefined, when stop said so on the way.
bool UnsortBlock(uint32_t n, uint32_t primary_index, uint8_t* data, uint32_t* table, zplat::StopPoint* stop = nullptr);
// The move-to-front variant (a byte moves to the second place first).
void ListEncode(uint8_t* bytes, size_t n);
void ListDecode(uint8_t* bytes, size_t n);

// ---- Arithmetic coders ---------------------------------------------------

// Ranks of 2 or more move to values (in order) and become 2; returns their
// count and sets *max_value (1 when there is none). values has room for n
// bytes (those past the count are scratch).
uint32_t SplitRanks(uint8_t* ranks, size_t n, uint8_t* values, uint8_t* max_value);
// Each 2 in symbols takes the next of the count values; false when the
// values run out.
bool MergeRanks(uint8_t* symbols, size_t n, const uint8_t* values, size_t count);
// The encoders write at most limit bytes; they return the stream length, or
// limit + 1 when the stream would not fit (nothing past limit is written),
// or when stop said so on the way.
size_t EncodeSymbols(size_t n, const uint8_t* symbols, uint8_t* stream, size_t limit, zplat::StopPoint* stop = nullptr);
size_t EncodeValues(size_t count, const uint8_t* values, uint8_t max_value, uint8_t* stream, size_t limit);
// The decoders read only stream[0..len); bytes past it count as 0.
void DecodeSymbols(size_t n, uint8_t* symbols, const uint8_t* stream, size_t len);
// max_value must be at least 1.
void DecodeValues(size_t count, uint8_t* values, uint8_t max_value, const uint8_t* stream, size_t len);
// The value stream as a block holds it: one zero byte in front of the coded
// bits, and no last byte when that byte would hold no bit.
size_t EncodeBlockValues(size_t count, const uint8_t* values, uint8_t max_value, uint8_t* stream, size_t limit);
void DecodeBlockValues(size_t count, uint8_t* values, uint8_t max_value, const uint8_t* stream, size_t len);
// Both block streams at once, through the list update: the n bytes of the
// sorted last column, as ListDecode gives them from the ranks that
// MergeRanks makes of DecodeSymbols and DecodeBlockValues. False when the
// values run out, or when stop said so on the way.
bool DecodeColumn(size_t n, uint8_t* column, const uint8_t* symbol_stream, size_t symbol_len, size_t count,
                  uint8_t max_value, const uint8_t* value_stream, size_t value_len, zplat::StopPoint* stop = nullptr);

// ---- Analysis and filters ------------------------------------------------

// True when the block has a run of more than 512 equal neighbour pairs (the
// byte after the block counts as 0).
bool AnalyseBlock(const uint8_t* block, size_t m);
// Run-length filter; dst needs room for m + m / 7 + 2 bytes.
size_t RunEncode(const uint8_t* src, size_t m, uint8_t* dst);
// Its inverse; returns the output length, or SIZE_MAX when the output would
// exceed limit bytes or a digit group is malformed.
size_t RunDecode(const uint8_t* src, size_t m, uint8_t* dst, size_t limit);
// Fixed-layout delta from offset 2320 with a stride of 13; tmp holds m bytes.
void LayoutEncode(uint8_t* block, size_t m, uint8_t* tmp);
void LayoutDecode(uint8_t* block, size_t m, uint8_t* tmp);
// Inverse filters that only foreign blocks name.
void ReverseBlock(uint8_t* block, size_t m);
void CallDecode(uint8_t* block, size_t m);
void MediaDecode(uint8_t* block, size_t m, unsigned media_type);
// In place; returns the new length, or SIZE_MAX for a damaged stream.
size_t TextDecode(uint8_t* block, size_t m);
// Returns the output length, or SIZE_MAX when it would exceed limit.
size_t TrigramDecode(const uint8_t* src, size_t m, uint8_t* dst, size_t limit);

}  // namespace zzip
