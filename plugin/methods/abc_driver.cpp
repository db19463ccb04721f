// Method 10, ABC: the file side of the ABC codec. The source is read and the
// payload written here, on the caller's thread; the blocks are coded on
// the pool, each slot with a codec (and its work area) of its own.
#include "abc_driver.h"

#include <cstring>
#include <memory>
#include <span>

#include "coder_error.h"
#include "crc32.h"
#include "method_drivers.h"
#include "platform.h"
#include "stream_io.h"
#include "work_pool.h"

namespace {

// A codec is made on the slot's first block, so a small file maps one
// work area, whatever the thread count.
struct CodecSlot {
  std::unique_ptr<AbcCodec> codec;
  AbcCodec& Codec(int32_t output_room) {
    if (!codec) {
      codec = std::make_unique<AbcCodec>();
      codec->coder.output_room = output_room;
    }
    return *codec;
  }
};

struct PackSlot : CodecSlot {
  int64_t position = 0;  // of the block in the source
  int32_t size = 0;
  bool fits = false;
  std::span<const uint8_t> stored;
};

struct UnpackSlot : CodecSlot {
  int32_t stored_size = 0;
  uint8_t following[3] = {};  // the payload's bytes behind the block, zeros past its end
  AbcExpandStatus status = AbcExpandStatus::kOk;
  std::span<const uint8_t> block;
  uint32_t crc = 0;  // of block, as the codec checked it
};

}  // namespace

void AbcPackPayload(const std::string& source, const std::string& archive, int32_t offset,
                    const AbcPayloadOptions& options) {
  zplat::ByteSource src(source, 0);
  if (offset < 0) throw zplat::IoError(archive + ": negative payload offset");
  zplat::ByteSink arc(archive, offset, options.progress, options.limits);
  zplat::ChunkPipeline<PackSlot> pipeline(zplat::WorkerThreads());
  int64_t position = 0;
  int32_t want = kAbcBlockSize;
  // The last bytes of the block written last wait for the next block,
  // whose first bytes the decoder reads behind them.
  AbcStoredTail tail;
  // A block whose coded data would not fit is coded again as its first
  // half, and the blocks go on from behind that half: the blocks read
  // ahead of it are dropped unwritten and the pipeline starts over there.
  for (bool restart = true; restart;) {
    restart = false;
    bool ended = false;
    src.Seek(position);
    pipeline.Run(
        [&](PackSlot& slot) {
          if (ended || restart || want <= 0) return false;
          AbcCodec& codec = slot.Codec(options.output_room);
          slot.position = position;
          slot.size = static_cast<int32_t>(src.ReadFull(codec.InputRoom(), static_cast<size_t>(want)));
          ended = slot.size < want;
          position += slot.size;
          want = kAbcBlockSize;
          return slot.size > 0;
        },
        [&options](PackSlot& slot) {
          slot.fits = slot.Codec(options.output_room).CompressBlock(slot.codec->InputRoom(), slot.size, &slot.stored);
        },
        [&](PackSlot& slot) {
          if (restart) return;
          if (!slot.fits) {
            restart = true;
            position = slot.position;
            want = slot.size / 2;
            return;
          }
          tail.SettleFor(slot.stored);
          arc.Write(tail.bytes.data(), tail.bytes.size());
          arc.Count(slot.size);
          const std::span<const uint8_t> head = slot.codec->SplitTail(slot.stored, &tail);
          arc.Write(head.data(), head.size());
        });
  }
  tail.SettleFor({});
  arc.Write(tail.bytes.data(), tail.bytes.size());
  arc.Close();
  src.Close();
}

bool AbcUnpackPayload(const std::string& archive, const std::string& output, int32_t offset, int64_t max_output,
                      const AbcPayloadOptions& options) {
  zplat::ByteSource arc(archive, offset < 0 ? 0 : offset);
  if (offset < 0) return false;
  zplat::ByteSink out(output, 0, options.progress, options.limits);
  const int64_t bound = max_output > 0 ? max_output : 0;
  int64_t room = bound;
  bool ok = true;        // no damage, no failed read met so far
  bool done = false;     // the payload ended, or a read stopped it
  bool stopped = false;  // a block stopped it
  uint32_t crc = 0;      // of the blocks written
  int64_t at = offset;   // where the next block starts
  zplat::ChunkPipeline<UnpackSlot> pipeline(zplat::WorkerThreads());
  pipeline.Run(
      [&](UnpackSlot& slot) {
        if (done || stopped) return false;
        try {
          uint8_t header[kAbcMaxHeaderBytes];
          if (arc.ReadFull(header, 1) == 0) {
            done = true;
            return false;
          }
          const int32_t n = AbcHeaderSize(header[0]);
          bool damaged = n == 0 || arc.ReadFull(header + 1, static_cast<size_t>(n - 1)) != static_cast<size_t>(n - 1);
          // A header with nothing behind it ends the payload; the whole
          // output's checksum tells whether anything is missing.
          if (!damaged && arc.Remaining() == 0) {
            done = true;
            return false;
          }
          const int32_t c = damaged ? -1 : AbcCodedSize(header, n);
          uint8_t* room_in = nullptr;
          if (c > 0) {
            room_in = slot.Codec(options.output_room).InputRoom();
            damaged = arc.ReadFull(room_in + n, static_cast<size_t>(c)) != static_cast<size_t>(c);
          }
          if (damaged || c <= 0) {
            ok = false;
            done = true;
            return false;
          }
          std::memcpy(room_in, header, static_cast<size_t>(n));
          slot.stored_size = n + c;
          at += n + c;
          std::memset(slot.following, 0, sizeof slot.following);
          arc.ReadFullAt(slot.following, sizeof slot.following, at);
          return true;
        } catch (const zplat::IoError&) {
          // A failed read is never taken for the end of the payload.
          ok = false;
          done = true;
          return false;
        }
      },
      [bound](UnpackSlot& slot) {
        AbcCodec& codec = *slot.codec;
        slot.status = codec.ExpandBlock(codec.InputRoom(), slot.stored_size, bound, &slot.block, slot.following);
        slot.crc = codec.buffers.check_crc;
      },
      [&](UnpackSlot& slot) {
        // Blocks read ahead of one that stops the expansion are dropped,
        // as if they had never been read.
        if (stopped) return;
        if (slot.status == AbcExpandStatus::kDamaged) {
          ok = false;
          stopped = true;
          return;
        }
        const int64_t size = static_cast<int64_t>(slot.block.size());
        if (slot.status == AbcExpandStatus::kTooLong || size > room)
          throw CoderError("ABC data is longer than the entry");
        room -= size;
        out.Count(size);
        if (slot.status == AbcExpandStatus::kCrcMismatch) {
          ok = false;
          stopped = true;
          return;
        }
        out.Write(slot.block.data(), slot.block.size());
        crc = CombineCrc32(crc, slot.crc, slot.block.size());
      });
  out.Close();
  arc.Close();
  if (options.output_crc != nullptr) *options.output_crc = crc;
  return ok;
}

namespace {

void Pack(const DriverContext& c) {
  AbcPayloadOptions options;
  options.progress = c.progress;
  options.limits = c.limits;
  AbcPackPayload(c.from, c.to, c.offset, options);
}

// A damaged block ends the expansion quietly: the output keeps what came
// before it and the entry's checksum judges. Only output past the
// recorded size is an error here.
void Unpack(const DriverContext& c) {
  AbcPayloadOptions options;
  options.progress = c.progress;
  options.output_crc = c.output_crc;
  options.limits = c.limits;
  AbcUnpackPayload(c.from, c.to, c.offset, c.max_output, options);
}

}  // namespace

const OwnDriver kAbcDriver = {Pack, Unpack, true};
