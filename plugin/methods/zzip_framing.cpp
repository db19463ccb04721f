// Method 21 file routines: the payload is a chain of records, each a u32
// block length followed by one ZZIP block that codes one chunk of at most
// BlockBytes source bytes; the end of the archive ends the chain.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "LiteZZip.h"
#include "LiteZZip_bytes.h"
#include "coder_error.h"
#include "coders.h"
#include "platform.h"
#include "work_pool.h"

namespace {

constexpr int64_t kMinBlockBytes = 1024;
constexpr int64_t kMaxBlockBytes = int64_t{128} << 20;

void CheckArguments(int32_t offset, int32_t block_bytes) {
  if (block_bytes < kMinBlockBytes || block_bytes > kMaxBlockBytes)
    throw CoderError("ZZIP: block size " + std::to_string(block_bytes) + " out of range");
  if (offset < 0) throw CoderError("ZZIP: negative payload offset");
}

std::string EngineMessage(const char* what, int32_t error) {
  const char* why = "damaged block";
  switch (error) {
    case ZZipErrMemory:
      why = "not enough memory";
      break;
    case ZZipErrArgument:
      why = "block larger than allowed";
      break;
    default:
      break;
  }
  return std::string("ZZIP: ") + what + ": " + why;
}

// A failed expansion leaves no partial output behind.
void Discard(zplat::File& out) {
  const std::string path = out.Path();
  try {
    out.Close();
  } catch (...) {
  }
  zplat::RemoveFile(path);
}

using zzip_bytes::Get32;

// The most a block can decode to, from its header alone: the stored length
// or the size hint's reference length (a bad hint gives 0; the full check
// rejects it).
uint64_t OutputBound(const uint8_t* head) {
  const uint16_t flags = static_cast<uint16_t>(head[8] | head[9] << 8);
  if (flags & ZZipFlagStored) return Get32(head + 10);
  const uint32_t hint = Get32(head);
  return hint < 32 ? 0 : hint - 32u;
}

// One chunk on its way through the pool: its bytes, then its block (or the
// other way round), in place.
struct PackSlot {
  std::unique_ptr<uint8_t[]> buffer;
  size_t read = 0;
  int32_t block = 0;
};

struct UnpackSlot {
  std::unique_ptr<uint8_t[]> buffer;
  uint64_t size = 0;
  uint32_t block = 0;
  uint32_t capacity = 0;
  uint64_t reserved = 0;  // output budget held for it until it is written
  int32_t decoded = 0;
};

}  // namespace

void ZZipPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                  TCountProgress progress) {
  if (source == nullptr || archive == nullptr) throw CoderError("ZZIP: no file name");
  CheckArguments(offset, block_bytes);
  zplat::File in = zplat::File::OpenRead(source);
  zplat::File out = zplat::File::Create(archive);
  out.Seek(offset);
  const size_t chunk = static_cast<size_t>(block_bytes);
  bool ended = false;  // a short read was the last chunk
  zplat::ChunkPipeline<PackSlot> pipeline(zplat::WorkerThreads());
  pipeline.Run(
      [&](PackSlot& slot) {
        if (ended) return false;
        if (!slot.buffer) {
          slot.buffer.reset(new (std::nothrow) uint8_t[chunk + ZZipMaxGrowth]);
          if (!slot.buffer) throw CoderError("ZZIP: not enough memory");
        }
        slot.read = in.ReadFull(slot.buffer.get(), chunk);
        ended = slot.read < chunk;
        return slot.read > 0;
      },
      [](PackSlot& slot) {
        int32_t error = ZZipOk;
        slot.block = ZZipCompressBlock(slot.buffer.get(), static_cast<uint32_t>(slot.read), &error);
        if (slot.block < 0) throw CoderError(EngineMessage("cannot compress", error));
      },
      [&](PackSlot& slot) {
        const int32_t s = slot.block;
        const uint8_t len[4] = {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16),
                                static_cast<uint8_t>(s >> 24)};
        out.WriteAll(len, 4);
        out.WriteAll(slot.buffer.get(), static_cast<size_t>(s));
        if (progress != nullptr) progress(static_cast<int32_t>(slot.read));
      });
  in.Close();
  out.Close();
}

void ZZipUnpackFile(const char* archive, const char* output, int32_t offset, int32_t /*block_bytes*/,
                    int64_t max_output, TCountProgress progress) {
  // BlockBytes only cut the chunks when packing; what a record may decode
  // to is bounded by the recorded source size instead.
  if (archive == nullptr || output == nullptr) throw CoderError("ZZIP: no file name");
  if (offset < 0) throw CoderError("ZZIP: negative payload offset");
  if (max_output < 0) throw CoderError("ZZIP: negative recorded size");
  zplat::File in = zplat::File::OpenRead(archive);
  zplat::File out = zplat::File::Create(output);
  try {
    const int64_t end = in.Size();
    int64_t at = offset;
    in.Seek(offset);
    // Output still to come at most, less what the blocks in flight may
    // still write. A block that may need more than that waits until they
    // are written, so every block is judged as on one thread.
    uint64_t left = static_cast<uint64_t>(max_output);
    zplat::ChunkPipeline<UnpackSlot> pipeline(zplat::WorkerThreads());
    pipeline.Run(
        [&](UnpackSlot& slot) {
          uint8_t len[4];
          const size_t got = in.ReadFull(len, 4);
          if (got == 0) return false;
          if (got < 4) throw CoderError("ZZIP: payload ends inside a block length");
          at += 4;
          const uint32_t s = Get32(len);
          if (s < ZZipStoredHeader) throw CoderError("ZZIP: bad block length");
          if (s > end - at) throw CoderError("ZZIP: payload ends inside a block");
          // The block's header says what it needs before anything is allocated.
          uint8_t head[ZZipStoredHeader];
          if (in.ReadFull(head, sizeof head) < sizeof head) throw CoderError("ZZIP: payload ends inside a block");
          const uint64_t bound = OutputBound(head);
          if (bound > left) pipeline.Flush();
          const uint64_t need = ZZipBlockBuffer(head, s, left);
          if (need == 0) throw CoderError("ZZIP: damaged archive: a block decodes past the recorded size");
          // Memory goes before a larger buffer comes.
          if (need > slot.size) {
            slot.buffer.reset();
            slot.size = 0;
            slot.buffer.reset(new uint8_t[need]);
            slot.size = need;
          }
          std::memcpy(slot.buffer.get(), head, sizeof head);
          const size_t rest = s - sizeof head;
          if (in.ReadFull(slot.buffer.get() + sizeof head, rest) < rest)
            throw CoderError("ZZIP: payload ends inside a block");
          at += s;
          slot.block = s;
          slot.capacity = static_cast<uint32_t>(std::min<uint64_t>({left, need, 0x7FFFFFFF}));
          slot.reserved = std::min<uint64_t>(bound, slot.capacity);
          left -= slot.reserved;
          return true;
        },
        [](UnpackSlot& slot) {
          int32_t error = ZZipOk;
          slot.decoded = ZZipDecompressBlock(slot.buffer.get(), slot.block, slot.capacity, &error);
          if (slot.decoded < 0) throw CoderError(EngineMessage("cannot expand", error));
        },
        [&](UnpackSlot& slot) {
          // A block never decodes to more than its header's bound.
          if (static_cast<uint64_t>(slot.decoded) > slot.reserved) throw CoderError("ZZIP: block decodes past its size");
          left += slot.reserved - static_cast<uint64_t>(slot.decoded);
          out.WriteAll(slot.buffer.get(), static_cast<size_t>(slot.decoded));
          if (progress != nullptr) progress(slot.decoded);
        });
    in.Close();
    out.Close();
  } catch (const std::bad_alloc&) {
    Discard(out);
    throw CoderError("ZZIP: not enough memory");
  } catch (...) {
    Discard(out);
    throw;
  }
}
