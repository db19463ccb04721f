// The chunk framing of the chunked methods (SynLZ, ZZIP): the source cut
// into chunks of BlockBytes, each coded as one block behind a 4-byte
// little-endian length. No count, no end marker: the payload runs to the
// end of the archive. The framing does the file I/O, the length fields,
// the output budget, progress, cancel and threading; a BlockCoder codes one
// chunk or one block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "method_drivers.h"
#include "settings.h"  // kMinBlockKb, kMaxBlockKb
#include "stop_point.h"

// BlockBytes a pack accepts: the range of the setting block.
inline constexpr int32_t kMinBlockBytes = kMinBlockKb * 1024;
inline constexpr int32_t kMaxBlockBytes = kMaxBlockKb * 1024;

// How one block is unpacked, planned from its header before anything is
// allocated for it.
struct BlockPlan {
  uint64_t block_buffer = 0;     // bytes of the buffer the block is read into (at least its length)
  uint64_t output_buffer = 0;    // bytes of a separate output buffer; 0: the block decodes in place
  uint32_t capacity = 0;         // the most the block may decode to
  const char* damage = nullptr;  // set when the header alone shows damage: why
};

// One block coder: constants and stateless functions, since the framing
// calls compress and decompress on several worker threads at once. Both
// throw CoderError when the block does not code. A coder whose blocks take
// long calls stop->Check() every few hundred KB of work and, once it
// answers true, throws CoderError of kind kAborted.
struct BlockCoder {
  const char* name;             // the method, in messages
  bool in_place;                // compress builds the block over the chunk
  bool keep_output_on_failure;  // a failed unpack leaves what it wrote
  uint32_t min_block;           // a record shorter than this is damage
  uint32_t header_bytes;        // the bytes of a block that plan and output_bound read
  // Bytes the block of a chunk of n bytes may take; in place, the chunk's
  // buffer has that room.
  size_t (*block_room)(size_t chunk_bytes);
  // Codes chunk[0..n) into block (the chunk itself when in place); returns
  // the block's length.
  size_t (*compress)(uint8_t* chunk, size_t n, uint8_t* block, zplat::StopPoint* stop);
  // The most the block whose first head_len bytes are at head decodes to.
  uint64_t (*output_bound)(const uint8_t* head, uint32_t head_len);
  // The plan of a block of block_len bytes whose output may take at most
  // room bytes.
  BlockPlan (*plan)(const uint8_t* head, uint32_t head_len, uint32_t block_len, uint64_t room);
  // Decodes the block of block_len bytes into output (the block's own
  // buffer when in place), which takes capacity bytes; returns the length.
  size_t (*decompress)(uint8_t* block, uint32_t block_len, uint8_t* output, uint32_t capacity, zplat::StopPoint* stop);
};

// Packs context.from into context.to from context.offset on, in chunks of
// context.block_bytes (kMinBlockBytes..kMaxBlockBytes); context.progress
// hears of each chunk's source bytes once its block is written, and of 0
// bytes about every zplat::StopPoint::kPeriod while a block is being coded;
// an answer of 0 to that stops the pack (CoderError of kind kAborted).
void PackChunks(const BlockCoder& coder, const DriverContext& context);
// Unpacks the records from context.offset to the end of the archive
// context.from into context.to, which never grows past context.max_output
// (the entry's recorded size); buffers are sized by the records and that
// size alone. context.progress hears of each block's decoded bytes once
// they are written, and is asked as when packing while a block decodes.
// When context.output_crc is given, a finished unpack sets it to the
// standard CRC-32 of the output, taken from the decoded blocks as they are
// written.
void UnpackChunks(const BlockCoder& coder, const DriverContext& context);

// The driver of a chunked method: the framing around its block coder.
template <const BlockCoder& kCoder>
constexpr OwnDriver ChunkedDriver() {
  return {[](const DriverContext& c) { PackChunks(kCoder, c); },
          [](const DriverContext& c) { UnpackChunks(kCoder, c); }, true};
}
