// Method 21: the chunk framing around the ZZIP block engine, which builds
// each block in place over its chunk and decodes it in place again.
#include <algorithm>
#include <string>

#include "zzip.h"
#include "chunk_framing.h"
#include "coder_error.h"
#include "platform.h"

namespace {

[[noreturn]] void Fail(const char* what, int32_t error) {
  switch (error) {
    case zzip::kErrMemory:
      throw CoderError(std::string("ZZIP: ") + what + ": not enough memory", CoderFailure::kNoMemory);
    case zzip::kErrStopped:
      throw CoderError("ZZIP: stopped by the host", CoderFailure::kAborted);
    case zzip::kErrArgument:
      throw CoderError(std::string("ZZIP: ") + what + ": block larger than allowed");
    default:
      throw CoderError(std::string("ZZIP: ") + what + ": damaged block");
  }
}

uint64_t Megabytes(uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

size_t BlockRoom(size_t chunk_bytes) { return chunk_bytes + zzip::kMaxGrowth; }

size_t Compress(uint8_t* chunk, size_t n, uint8_t* /*block: the chunk itself*/, zplat::StopPoint* stop) {
  int32_t error = zzip::kOk;
  const int32_t length = zzip::CompressBlock(chunk, static_cast<uint32_t>(n), &error, stop);
  if (length < 0) Fail("cannot compress", error);
  return static_cast<size_t>(length);
}

uint64_t OutputBound(const uint8_t* head, uint32_t /*head_len: zzip::kStoredHeader*/) {
  return zzip::BlockOutputBound(head);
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

size_t Decompress(uint8_t* block, uint32_t block_len, uint8_t* /*output: the block itself*/, uint32_t capacity,
                  zplat::StopPoint* stop) {
  int32_t error = zzip::kOk;
  const int32_t decoded = zzip::DecompressBlock(block, block_len, capacity, &error, stop);
  if (decoded < 0) Fail("cannot expand", error);
  return static_cast<size_t>(decoded);
}

// A failed unpack leaves no partial output behind.
constexpr BlockCoder kZzipCoder = {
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

const OwnDriver kZzipDriver = ChunkedDriver<kZzipCoder>();
