// Method SynLZ: the source file cut into chunks of BlockBytes, each coded
// as one SynLZ block behind a 4-byte little-endian length. No count, no
// end marker: the payload runs to the end of the archive.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "SynLZ.h"
#include "coder_error.h"
#include "coders.h"
#include "platform.h"
#include "work_pool.h"

namespace {

constexpr int64_t kMinBlockBytes = 1024;
constexpr int64_t kMaxBlockBytes = int64_t{128} << 20;
// A block cannot decode to more than 272 bytes per 3-byte token, so a
// longer declared length is damage whatever the capacity.
constexpr int64_t kMaxExpansion = 91;

// BlockBytes comes from the settings: check it before it sizes the pack
// buffers.
uint32_t CheckedBlockBytes(int32_t block_bytes) {
  const int64_t b = block_bytes;
  if (b < kMinBlockBytes || b > kMaxBlockBytes)
    throw CoderError("SynLZ: block size " + std::to_string(b) + " is outside 1 KiB..128 MiB");
  return static_cast<uint32_t>(b);
}

std::unique_ptr<uint8_t[]> Allocate(size_t n) {
  std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[n]);
  if (!p) throw CoderError("SynLZ: out of memory for a buffer of " + std::to_string(n) + " bytes");
  return p;
}

[[noreturn]] void Damaged(const std::string& archive, const char* what) {
  throw CoderError("SynLZ: damaged archive " + archive + ": " + what);
}

// A chunk on its way through the pool, with the buffers it keeps for the
// next chunk it carries.
struct PackSlot {
  std::unique_ptr<uint8_t[]> in;
  std::unique_ptr<uint8_t[]> out;  // the length field, then the block
  uint32_t read = 0;
  uint32_t block = 0;
};

struct UnpackSlot {
  std::unique_ptr<uint8_t[]> in;
  std::unique_ptr<uint8_t[]> dec;
  size_t in_size = 0;
  size_t dec_size = 0;
  uint32_t length = 0;
  int32_t declared = 0;
};

}  // namespace

void SynLZPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes, TCountProgress progress) {
  const uint32_t bb = CheckedBlockBytes(block_bytes);
  if (offset < 0) throw CoderError("SynLZ: negative payload offset");
  zplat::File src = zplat::File::OpenRead(source);
  zplat::File arc = zplat::File::Create(archive);
  arc.Seek(offset);
  bool ended = false;  // a short read met the end: no slot for another chunk
  zplat::ChunkPipeline<PackSlot> pipeline(zplat::WorkerThreads());
  pipeline.Run(
      [&](PackSlot& slot) {
        if (ended) return false;
        if (!slot.in) {
          slot.in = Allocate(bb);
          // The length field goes in front of the block, so a chunk is one write.
          slot.out = Allocate(size_t{SynLZWorstSize(bb)} + 4);
        }
        slot.read = static_cast<uint32_t>(src.ReadFull(slot.in.get(), bb));
        ended = slot.read < bb;
        return slot.read > 0;
      },
      [](PackSlot& slot) {
        slot.block = SynLZCompressBlock(slot.in.get(), slot.read, slot.out.get() + 4);
        for (int i = 0; i < 4; ++i) slot.out[i] = static_cast<uint8_t>(slot.block >> (8 * i));
      },
      [&](PackSlot& slot) {
        arc.WriteAll(slot.out.get(), size_t{slot.block} + 4);
        if (progress) progress(static_cast<int32_t>(slot.read));
      });
  src.Close();
  arc.Close();
}

void SynLZUnpackFile(const char* archive, const char* output, int32_t offset, int32_t /*block_bytes*/,
                     int64_t max_output, TCountProgress progress) {
  // BlockBytes only cut the chunks when packing; the records and the
  // recorded size bound everything here.
  if (offset < 0) throw CoderError("SynLZ: negative payload offset");
  if (max_output < 0) throw CoderError("SynLZ: negative recorded size");

  zplat::File arc = zplat::File::OpenRead(archive);
  zplat::File out = zplat::File::Create(output);
  const int64_t end = arc.Size();
  int64_t at = offset;
  // Output still to come at most, less what the records in flight will
  // write: a block decodes to exactly what it declares or fails.
  int64_t left = max_output;
  arc.Seek(offset);

  // Each slot's buffers grow only when a record needs more: the input to
  // the record's length, the output to what its block declares.
  zplat::ChunkPipeline<UnpackSlot> pipeline(zplat::WorkerThreads());
  pipeline.Run(
      [&](UnpackSlot& slot) {
        uint8_t field[4];
        const size_t got = arc.ReadFull(field, 4);
        if (got == 0) return false;
        if (got < 4) Damaged(archive, "record length cut short");
        at += 4;
        const uint32_t len = field[0] | (field[1] << 8) | (field[2] << 16) | (uint32_t{field[3]} << 24);
        if (len < 2) Damaged(archive, "record length out of range");
        if (int64_t{len} > end - at) Damaged(archive, "record cut short");
        // The block header (2 or 4 bytes) is checked before anything is
        // allocated for the record.
        uint8_t head[4];
        const uint32_t head_len = len < 4 ? len : 4;
        if (arc.ReadFull(head, head_len) < head_len) Damaged(archive, "record cut short");
        const int32_t declared = SynLZBlockLength(head, head_len);
        if (declared < 0 || declared > left) Damaged(archive, "block decodes past the recorded size");
        if (declared > kMaxExpansion * len || len > SynLZWorstSize(static_cast<uint32_t>(declared)))
          Damaged(archive, "record length does not match its block");
        if (len > slot.in_size) {
          slot.in.reset();
          slot.in_size = 0;
          slot.in = Allocate(len);
          slot.in_size = len;
        }
        std::memcpy(slot.in.get(), head, head_len);
        if (arc.ReadFull(slot.in.get() + head_len, len - head_len) < len - head_len)
          Damaged(archive, "record cut short");
        at += len;
        if (static_cast<size_t>(declared) > slot.dec_size || !slot.dec) {
          const size_t want = declared > 0 ? static_cast<size_t>(declared) : 1;
          slot.dec.reset();
          slot.dec_size = 0;
          slot.dec = Allocate(want);
          slot.dec_size = want;
        }
        slot.length = len;
        slot.declared = declared;
        left -= declared;
        return true;
      },
      [&archive](UnpackSlot& slot) {
        const int32_t n = SynLZDecompressBlock(slot.in.get(), slot.length, slot.dec.get(),
                                               static_cast<uint32_t>(slot.declared));
        if (n != slot.declared) Damaged(archive, "block does not decode");
      },
      [&](UnpackSlot& slot) {
        out.WriteAll(slot.dec.get(), static_cast<size_t>(slot.declared));
        if (progress) progress(slot.declared);
      });
  arc.Close();
  out.Close();
}
