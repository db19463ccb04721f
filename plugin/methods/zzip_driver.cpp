// Method 21: the chunk framing around the ZZIP block engine, which builds
// each block in place over its chunk and decodes it in place again.
#include <algorithm>
#include <string>

#include "zzip.h"
#include "byte_order.h"
#include "chunk_framing.h"
#include "coder_error.h"
#include "method_drivers.h"
#include "platform.h"

namespace {

[[noreturn]] void Fail(const char* what, int32_t error) {
  switch (error) {
    case zzip::kErrMemory:
      throw CoderError(std::string("ZZIP: ") + what + ": not enough memory", CoderFailure::kNoMemory);
    case zzip::kErrArgument:
      throw CoderError(std::string("ZZIP: ") + what + ": block larger than allowed");
    default:
      throw CoderError(std::string("ZZIP: ") + what + ": damaged block");
  }
}

uint64_t Megabytes(uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

size_t BlockRoom(size_t chunk_bytes) { return chunk_bytes + zzip::kMaxGrowth; }

size_t Compress(uint8_t* chunk, size_t n, uint8_t* /*block: the chunk itself*/) {
  int32_t error = zzip::kOk;
  const int32_t length = zzip::CompressBlock(chunk, static_cast<uint32_t>(n), &error);
  if (length < 0) Fail("cannot compress", error);
  return static_cast<size_t>(length);
}

// The most a block can decode to, from its header alone: the stored length
// or the size hint's reference length (a bad hint gives 0; the plan
// rejects it).
uint64_t OutputBound(const uint8_t* head, uint32_t /*head_len: zzip::kStoredHeader*/) {
  const uint16_t flags = DecodeFixed16(head + 8);
  if (flags & zzip::kFlagStored) return DecodeFixed32(head + 10);
  const uint32_t hint = DecodeFixed32(head);
  return hint < 32 ? 0 : hint - 32u;
}

BlockPlan Plan(const uint8_t* head, uint32_t /*head_len*/, uint32_t block_len, uint64_t room) {
  BlockPlan plan;
  const uint64_t need = zzip::BlockBuffer(head, block_len, room);
  if (need == 0) {
    plan.damage = "a block decodes past the recorded size";
    return plan;
  }
  // A block's header names the storage it needs: more than the largest
  // block of any encoder needs is refused before any is taken, as xz and
  // zstd refuse a frame above their memory limit.
  if (zzip::OverLimit(head)) {
    const std::string why = "ZZIP: a block needs " + std::to_string(Megabytes(need + zzip::WorkBytes(head))) +
                            " MB of memory, more than the " +
                            std::to_string(Megabytes(zzip::kMaxSorted + zzip::MaxWorkBytes())) +
                            " MB any block may take";
    zplat::ShowMessage(why);
    throw CoderError(why, CoderFailure::kNoMemory);
  }
  plan.block_buffer = need;
  plan.capacity = static_cast<uint32_t>(std::min<uint64_t>({room, need, 0x7FFFFFFF}));
  return plan;
}

size_t Decompress(uint8_t* block, uint32_t block_len, uint8_t* /*output: the block itself*/, uint32_t capacity) {
  int32_t error = zzip::kOk;
  const int32_t decoded = zzip::DecompressBlock(block, block_len, capacity, &error);
  if (decoded < 0) Fail("cannot expand", error);
  return static_cast<size_t>(decoded);
}

// A failed unpack leaves no partial output behind.
constexpr BlockCoder kZZip = {
    .name = "ZZIP",
    .in_place = true,
    .keep_output_on_failure = false,
    .min_block = zzip::kStoredHeader,
    .header_bytes = zzip::kStoredHeader,
    .block_room = BlockRoom,
    .compress = Compress,
    .output_bound = OutputBound,
    .plan = Plan,
    .decompress = Decompress,
};

}  // namespace

void ZZipPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                  TCountProgress progress) {
  PackChunks(kZZip, source, archive, offset, block_bytes, progress);
}

void ZZipUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                    TCountProgress progress, uint32_t* output_crc) {
  UnpackChunks(kZZip, archive, output, offset, max_output, progress, output_crc);
}
