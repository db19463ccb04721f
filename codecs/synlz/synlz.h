// SynLZ: a fast LZ block coder. One buffer becomes one self-describing
// block and back; matches name a slot of a table of recent positions that
// both sides rebuild from the data, so no distance is stored.
#pragma once

#include <cstdint>

namespace synlz {

// The largest n a block header can hold.
constexpr uint32_t kMaxLength = 0x7FFFFFFF;
// What DecompressBlock answers for a damaged block.
constexpr int32_t kRejected = -1;
// A block decodes to at most 272 bytes per 3-byte token, so to less than
// this many bytes per byte of block: a longer declared length is damage
// whatever the capacity.
constexpr int64_t kMaxExpansion = 91;

// The largest block CompressBlock writes for n input bytes:
// n + n div 8 + 16, in unsigned 32-bit arithmetic.
uint32_t WorstSize(uint32_t n);

// Codes the n bytes at source (n <= kMaxLength) into one block at
// destination, which must hold WorstSize(n) bytes. Returns the block
// size (at least 2). Reads no byte beyond source + n.
uint32_t CompressBlock(const void* source, uint32_t n, void* destination);

// Decodes the block of `size` bytes at source into destination, which can
// take `capacity` bytes. Returns the length the header declares, or
// kRejected when the header's length exceeds the capacity or the block
// does not decode to exactly that length. Never reads past source + size,
// never writes past destination + min(length, capacity).
int32_t DecompressBlock(const void* source, uint32_t size, void* destination, uint32_t capacity);

// The length a block's header declares, or kRejected when the header
// is cut short.
int32_t BlockLength(const void* source, uint32_t size);

}  // namespace synlz
