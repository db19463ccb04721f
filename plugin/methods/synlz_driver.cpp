// Method 20, SynLz: the chunk framing around the SynLZ block coder.
#include <algorithm>
#include <string>

#include "synlz.h"
#include "chunk_framing.h"
#include "coder_error.h"

namespace {

size_t BlockRoom(size_t chunk_bytes) { return synlz::WorstSize(static_cast<uint32_t>(chunk_bytes)); }

size_t Compress(uint8_t* chunk, size_t n, uint8_t* block, zplat::StopPoint* /*stop: a block is short*/) {
  return synlz::CompressBlock(chunk, static_cast<uint32_t>(n), block);
}

// A block decodes to exactly the length its header declares, or fails.
uint64_t OutputBound(const uint8_t* head, uint32_t head_len) {
  const int32_t declared = synlz::BlockLength(head, head_len);
  return declared < 0 ? UINT64_MAX : static_cast<uint64_t>(declared);
}

BlockPlan Plan(const uint8_t* head, uint32_t head_len, uint32_t block_len, uint64_t room) {
  BlockPlan plan;
  const int32_t declared = synlz::BlockLength(head, head_len);
  if (declared < 0 || static_cast<uint64_t>(declared) > room) {
    plan.damage = "a block decodes past the recorded size";
  } else if (declared > synlz::kMaxExpansion * block_len ||
             block_len > synlz::WorstSize(static_cast<uint32_t>(declared))) {
    plan.damage = "a record's length does not match its block";
  } else {
    plan.block_buffer = block_len;
    plan.output_buffer = std::max<uint64_t>(static_cast<uint64_t>(declared), 1);
    plan.capacity = static_cast<uint32_t>(declared);
  }
  return plan;
}

size_t Decompress(uint8_t* block, uint32_t block_len, uint8_t* output, uint32_t capacity,
                  zplat::StopPoint* /*stop: a block is short*/) {
  const int32_t n = synlz::DecompressBlock(block, block_len, output, capacity);
  if (n < 0 || static_cast<uint32_t>(n) != capacity)
    throw CoderError("SynLZ: damaged archive: a block does not decode");
  return static_cast<size_t>(n);
}

// A failed unpack keeps what it wrote; the driver deletes it.
constexpr BlockCoder kSynLzCoder = {
    .name = "SynLZ",
    .in_place = false,
    .keep_output_on_failure = true,
    .min_block = 2,     // the shortest block header
    .header_bytes = 4,  // the longest block header
    .block_room = BlockRoom,
    .compress = Compress,
    .output_bound = OutputBound,
    .plan = Plan,
    .decompress = Decompress,
};

}  // namespace

const OwnDriver kSynLzDriver = ChunkedDriver<kSynLzCoder>();
