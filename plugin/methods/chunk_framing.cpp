#include "chunk_framing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "byte_order.h"
#include "coder_error.h"
#include "crc32.h"
#include "work_pool.h"

namespace {

// Room in front of a block for its length field, so that a record is one
// write; 16 keeps the block as aligned as the buffer.
constexpr size_t kLead = 16;
// The most of a block's header that plan and output_bound may see.
constexpr uint32_t kMaxHeader = 64;
// A chunk whose buffers fit in this may be held twice per thread: the
// spare slots keep every thread coding while the oldest chunk is written,
// and stay small beside the per-thread peak of the codecs.
constexpr uint64_t kSpareSlotBytes = uint64_t{2} << 20;

int SlotsFor(int threads, uint64_t slot_bytes) { return slot_bytes <= kSpareSlotBytes ? 2 * threads : threads; }

struct Buffer {
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t size = 0;

  // Grows to n bytes, never shrinks. Memory goes before a larger buffer comes.
  void Reserve(const BlockCoder& coder, uint64_t n) {
    if (n <= size && bytes) return;
    bytes.reset();
    size = 0;
    bytes.reset(n > SIZE_MAX ? nullptr : new (std::nothrow) uint8_t[static_cast<size_t>(n)]);
    if (!bytes) throw CoderError(std::string(coder.name) + ": not enough memory", CoderFailure::kNoMemory);
    size = n;
  }
};

// A block that finished after the host asked to stop is not written.
void StopIfAsked(const BlockCoder& coder, const zplat::StopPoint& stop) {
  if (stop.Stopped()) throw CoderError(std::string(coder.name) + ": stopped by the host", CoderFailure::kAborted);
}

[[noreturn]] void Damaged(const BlockCoder& coder, const char* why) {
  throw CoderError(std::string(coder.name) + ": damaged archive: " + why);
}

// While a block is coded the host hears of no new bytes: a count of 0,
// whose answer 0 asks to stop.
bool ReportWhileCoding(void* progress) {
  const auto report = *static_cast<const zplat::CountCallback*>(progress);
  return report(0) != 0;
}

// A chunk on its way through the pool, with the buffers it keeps for the
// next chunk it carries.
struct PackSlot {
  Buffer chunk;  // in place: the length field, then the chunk and its block
  Buffer block;  // else: the length field, then the block
  size_t read = 0;
  size_t length = 0;
};

struct UnpackSlot {
  Buffer block;
  Buffer output;
  bool in_place = false;
  uint32_t length = 0;
  uint32_t head_len = 0;  // the header bytes already in block
  int64_t body_at = 0;    // archive offset of the rest of the block
  uint32_t capacity = 0;
  uint64_t reserved = 0;  // output budget held for it until it is written
  size_t decoded = 0;
  uint32_t crc = 0;  // of the decoded bytes, when asked for
};

}  // namespace

void PackChunks(const BlockCoder& coder, const DriverContext& context) {
  const std::string name = coder.name;
  const int32_t block_bytes = context.block_bytes;
  zplat::CountCallback progress = context.progress;
  // BlockBytes comes from the settings: checked before it sizes the buffers.
  if (block_bytes < kMinBlockBytes || block_bytes > kMaxBlockBytes)
    throw CoderError(name + ": block size " + std::to_string(block_bytes) + " is outside 1 KiB..128 MiB");
  if (context.offset < 0) throw CoderError(name + ": negative payload offset");
  zplat::ByteSource in(context.from, 0);
  zplat::ByteSink out(context.to, context.offset, progress, context.limits);
  const size_t chunk = static_cast<size_t>(block_bytes);
  const size_t room = coder.block_room(chunk);
  bool ended = false;  // a short read met the end: no slot for another chunk
  const uint64_t slot_bytes = coder.in_place ? kLead + std::max(chunk, room) : chunk + kLead + room;
  const int threads = zplat::WorkerThreads();
  // Without a progress routine no one can ask to stop.
  zplat::StopPoint stop(progress == nullptr ? nullptr : ReportWhileCoding, &progress);
  zplat::ChunkPipeline<PackSlot> pipeline(threads, SlotsFor(threads, slot_bytes), &stop);
  pipeline.Run(
      [&](PackSlot& slot) {
        if (ended) return false;
        if (coder.in_place) {
          slot.chunk.Reserve(coder, kLead + std::max(chunk, room));
        } else {
          slot.chunk.Reserve(coder, chunk);
          slot.block.Reserve(coder, kLead + room);
        }
        uint8_t* at = slot.chunk.bytes.get() + (coder.in_place ? kLead : 0);
        slot.read = in.ReadFull(at, chunk);
        ended = slot.read < chunk;
        return slot.read > 0;
      },
      [&coder, &stop](PackSlot& slot) {
        uint8_t* chunk = slot.chunk.bytes.get() + (coder.in_place ? kLead : 0);
        uint8_t* block = coder.in_place ? chunk : slot.block.bytes.get() + kLead;
        slot.length = coder.compress(chunk, slot.read, block, &stop);
        EncodeFixed32(block - 4, static_cast<uint32_t>(slot.length));
      },
      [&](PackSlot& slot) {
        StopIfAsked(coder, stop);
        const uint8_t* record = (coder.in_place ? slot.chunk : slot.block).bytes.get() + kLead - 4;
        out.Write(record, slot.length + 4);
        out.Count(static_cast<int64_t>(slot.read));
      });
  in.Close();
  out.Close();
}

void UnpackChunks(const BlockCoder& coder, const DriverContext& context) {
  // BlockBytes only cut the chunks when packing; the records and the
  // recorded size bound everything here.
  const std::string name = coder.name;
  const int32_t offset = context.offset;
  zplat::CountCallback progress = context.progress;
  uint32_t* output_crc = context.output_crc;
  if (offset < 0) throw CoderError(name + ": negative payload offset");
  if (context.max_output < 0) throw CoderError(name + ": negative recorded size");
  zplat::ByteSource in(context.from, offset);
  zplat::ByteSink out(context.to, 0, progress, context.limits);
  try {
    // Output still to come at most, less what the blocks in flight may
    // still write. A block that may need more than that waits until they
    // are written, so every block is judged as on one thread.
    uint64_t left = static_cast<uint64_t>(context.max_output);
    uint32_t crc = 0;  // of the output written so far
    const int threads = zplat::WorkerThreads();
    zplat::StopPoint stop(progress == nullptr ? nullptr : ReportWhileCoding, &progress);
    zplat::ChunkPipeline<UnpackSlot> pipeline(threads, SlotsFor(threads, 0), &stop);
    // The caller's thread reads only the length field and header of each
    // record; the worker that decodes a block reads its body, so the input
    // is copied on every thread at once.
    int64_t next = offset;  // the next record
    const int64_t end = in.Size();
    pipeline.Run(
        [&](UnpackSlot& slot) {
          uint8_t lead[4 + kMaxHeader];
          const size_t want = static_cast<size_t>(
              std::min<int64_t>(4 + std::min(coder.header_bytes, kMaxHeader), std::max<int64_t>(end - next, 0)));
          const size_t got = want == 0 ? 0 : in.ReadFullAt(lead, want, next);
          if (got == 0) return false;
          if (got < 4) Damaged(coder, "payload ends inside a block length");
          const uint32_t length = DecodeFixed32(lead);
          if (length < coder.min_block) Damaged(coder, "bad block length");
          if (length > end - next - 4) Damaged(coder, "payload ends inside a block");
          // The block's header says what it needs before anything is allocated.
          const uint8_t* head = lead + 4;
          const uint32_t head_len = std::min({length, coder.header_bytes, kMaxHeader});
          if (got - 4 < head_len) Damaged(coder, "payload ends inside a block");
          const uint64_t bound = coder.output_bound(head, head_len);
          if (bound > left) pipeline.Flush();
          const BlockPlan plan = coder.plan(head, head_len, length, left);
          if (plan.damage != nullptr) Damaged(coder, plan.damage);
          const uint64_t block_buffer = std::max<uint64_t>(plan.block_buffer, length);
          // Records are sized by whoever packed them: once one needs more
          // than a spare slot may hold, one slot per thread it is.
          if (block_buffer + plan.output_buffer > kSpareSlotBytes) pipeline.KeepOneSlotPerThread(slot);
          slot.block.Reserve(coder, block_buffer);
          slot.in_place = plan.output_buffer == 0;
          if (!slot.in_place) slot.output.Reserve(coder, plan.output_buffer);
          std::memcpy(slot.block.bytes.get(), head, head_len);
          slot.head_len = head_len;
          slot.body_at = next + 4 + head_len;
          next += 4 + int64_t{length};
          slot.length = length;
          slot.capacity = plan.capacity;
          slot.reserved = std::min<uint64_t>(bound, plan.capacity);
          if (slot.reserved > left) Damaged(coder, "a block decodes past the recorded size");
          left -= slot.reserved;
          return true;
        },
        [&coder, &in, &stop, want_crc = output_crc != nullptr](UnpackSlot& slot) {
          uint8_t* block = slot.block.bytes.get();
          const size_t rest = slot.length - slot.head_len;
          if (in.ReadFullAt(block + slot.head_len, rest, slot.body_at) < rest)
            Damaged(coder, "payload ends inside a block");
          uint8_t* decoded = slot.in_place ? block : slot.output.bytes.get();
          slot.decoded = coder.decompress(block, slot.length, decoded, slot.capacity, &stop);
          // The CRC of the output is taken here, on the worker's thread, and
          // joined in order when the block is written.
          if (want_crc) slot.crc = ~UpdateCrc32(~0u, decoded, slot.decoded);
        },
        [&](UnpackSlot& slot) {
          StopIfAsked(coder, stop);
          // A block never decodes to more than its header's bound.
          if (slot.decoded > slot.reserved) Damaged(coder, "a block decodes past its size");
          left += slot.reserved - slot.decoded;
          out.Write((slot.in_place ? slot.block : slot.output).bytes.get(), slot.decoded);
          if (output_crc != nullptr) crc = CombineCrc32(crc, slot.crc, slot.decoded);
          out.Count(static_cast<int64_t>(slot.decoded));
        });
    in.Close();
    out.Close();
    if (output_crc != nullptr) *output_crc = crc;
  } catch (...) {
    if (!coder.keep_output_on_failure) out.Discard();
    throw;
  }
}
