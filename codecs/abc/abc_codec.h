// The ABC codec: one block at a time, buffer in, buffer out. A block is
// coded independently of every other, so each thread of a job may hold a
// codec of its own; the caller stores blocks one behind the other.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "abc_awfc.h"
#include "abc_bwt.h"
#include "abc_buffers.h"
#include "abc_coder.h"
#include "abc_mtf.h"
#include "abc_rle.h"
#include "abc_sif.h"

// The whole fixed work area, carved into the buffers and arrays.
constexpr size_t kAbcWorkAreaSize = 106168384;
// Blocks of this transformed size or more take the SIF path.
constexpr int32_t kAbcSifThreshold = 262144;
// A stored block: a header of 12 or 13 bytes, then its coded data.
constexpr int32_t kAbcMaxHeaderBytes = 13;
constexpr int32_t kAbcMaxStoredBlock = kAbcMaxHeaderBytes + kAbcBufferSize;

// The header size that a stored block's first byte gives: 12 or 13, or 0
// when the byte starts no header.
int32_t AbcHeaderSize(uint8_t first);
// The coded size that a whole header declares; -1 when the header is
// damaged (its size does not match its path, or the size is out of range).
int32_t AbcCodedSize(const uint8_t* header, int32_t header_size);

enum class AbcExpandStatus {
  kOk,
  kDamaged,      // the block does not decode
  kCrcMismatch,  // decoded, but not to the bytes it was made from
  kTooLong,      // decoded to more than the bound
};

// The last bytes of a stored block: the final bytes of its streams, which
// the first bytes of the block behind it decide. A writer holds them back
// until it knows that block, or that there is none.
struct AbcStoredTail {
  AbcStreamEnds ends;
  int32_t coded_start = 0;     // the header size, where the coded data starts
  std::vector<uint8_t> bytes;  // the stored block's last bytes

  // Settles the bytes for the stored block that follows; at the payload's
  // end (an empty next) zeros follow, and the bytes stay as they are.
  void SettleFor(std::span<const uint8_t> next);
};

class AbcCodec {
 public:
  // The work area is mapped, not touched: a small block costs little.
  AbcCodec();
  ~AbcCodec();
  AbcCodec(const AbcCodec&) = delete;
  AbcCodec& operator=(const AbcCodec&) = delete;

  // Where the next call's input may be put to spare a copy: a block of up
  // to kAbcBlockSize bytes to compress, or a stored block of up to
  // kAbcMaxStoredBlock bytes to expand.
  uint8_t* InputRoom() { return buffers.input->data; }

  // Compresses size bytes (1..kAbcBlockSize) into one stored block, which
  // *stored shows until the next call. False when the coded data would not
  // fit: the caller then codes a shorter block.
  bool CompressBlock(const uint8_t* data, int32_t size, std::span<const uint8_t>* stored);
  // After CompressBlock: moves the stored block's tail into *tail and
  // answers the bytes before it.
  std::span<const uint8_t> SplitTail(std::span<const uint8_t> stored, AbcStoredTail* tail) const;
  // Expands one stored block of exactly size bytes; *block shows the bytes
  // until the next call (also for kCrcMismatch, whose bytes are wrong).
  // following holds the payload's bytes behind the block, of which the
  // decoder reads the second and third; past the payload's end it reads
  // zeros. Never writes past the work area, whatever the input.
  AbcExpandStatus ExpandBlock(const uint8_t* stored, int32_t size, int64_t bound, std::span<const uint8_t>* block,
                              std::span<const uint8_t> following = {});

  // Codes the block in input; false when its coded data would not fit.
  bool EncodeBlock();
  // Raises AbcDamagedError for a damaged block.
  void DecodeBlock();
  // After EncodeBlock: the header laid in front of the coded data.
  std::span<const uint8_t> StoredBlock();

  uint8_t* work_area = nullptr;
  AbcBuffers buffers{};
  AbcBwt bwt;
  AbcRleExp rle_exp;
  AbcRleBit rle_bit;
  AbcMtf mtf;
  AbcSif sif;
  AbcAwfc awfc;
  AbcCoder coder;

  // AWFC path: ranks with their run lengths to the entropy coder's bytes
  // (input to output, run_array holding the runs) and back.
  void EscapeMap();
  void UnescapeMap();
  void ResetBlockCounters();

 private:
  AbcBuffer input_record_{}, output_record_{}, header_record_{};
  AbcSideInfo side_info_{};
};
