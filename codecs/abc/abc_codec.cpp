/*
 * Drives one block through the transform stages and the entropy coder, all inside one mapped work
 * area that the constructor divides into input, output and header buffers and the side-information
 * arrays. Encoding takes the CRC, runs the BWT, then follows one of three paths: fast, SIF, or
 * RLE_BIT with AWFC and the escape map. Each stage reads input and writes output, with a swap
 * between stages, and decoding runs the same stages in reverse. Header parameters are pushed
 * during encoding (the CRC first, the coded size last) and popped in the opposite order, which
 * must leave exactly the two leading bytes. The stored block is the header laid in front of the
 * coded data.
 */
#include "abc_codec.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "byte_order.h"
#include "crc32.h"

namespace {
// The standard CRC-32 of a block; 0 for an empty one.
uint32_t BlockCrc(const uint8_t* data, int32_t size) {
  return size <= 0 ? 0 : ~UpdateCrc32(0xFFFFFFFFu, data, size_t(size));
}
// The size of each data region. Input and output each start 16 bytes into their own region,
// leaving the room that StoredBlock writes the header into, and the header buffer follows both
// regions.
constexpr size_t kDataRegion = 5570592;
// One int32 array of kAbcBufferSize entries. Four such arrays follow the exponent bytes.
constexpr size_t kArrayBytes = size_t(kAbcBufferSize) * 4;

// One stage of a block's path; what it wrote is the next stage's input.
template <class Stage>
void EncodeStage(Stage& stage, AbcBuffers* b) {
  stage.Encode(b);
  SwapBuffers(b);
}
template <class Stage>
void DecodeStage(Stage& stage, AbcBuffers* b) {
  stage.Decode(b);
  SwapBuffers(b);
}
}  // namespace

AbcCodec::AbcCodec() {
  // Mapped, not taken from the heap: huge pages spare the transform's
  // random walks most of their address-translation misses.
  void* area = mmap(nullptr, kAbcWorkAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  madvise(area, kAbcWorkAreaSize, MADV_HUGEPAGE);
  work_area = static_cast<uint8_t*>(area);
  // The layout, in order: the input region, the output region, the header bytes, kAbcBufferSize
  // exponent bytes, then the mantissa, run value, run and aux arrays.
  uint8_t* w = work_area;
  input_record_.data = w + 16;
  output_record_.data = w + kDataRegion + 16;
  header_record_.data = w + 2 * kDataRegion;
  uint8_t* rest = w + 2 * kDataRegion + kAbcHeaderBytes;
  side_info_.exponents = rest;
  rest += kAbcBufferSize;
  side_info_.mantissas = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  side_info_.run_values = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  buffers.run_array = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  buffers.aux_array = reinterpret_cast<int32_t*>(rest);
  buffers.input = &input_record_;
  buffers.output = &output_record_;
  buffers.header = &header_record_;
  buffers.side_info = &side_info_;
}

AbcCodec::~AbcCodec() { munmap(work_area, kAbcWorkAreaSize); }

// ---- blocks ----

void AbcCodec::ResetBlockCounters() {
  AbcSideInfo& si = side_info_;
  si.exponent_index = si.mantissa_count = si.run_value_count = 0;
  si.segment_start = si.segment_count = si.segment_reserved = 0;
  si.number_count = 0;
  for (int32_t& c : si.exponent_counts) c = 0;
}

// Ranks of AWFC with the run lengths of RLE_BIT as the entropy coder's
// bytes: 2..254 ranks, 255 an escape, 0 and 1 run bits.
void AbcCodec::EscapeMap() {
  const AbcBuffer* in = buffers.input;
  AbcBuffer* out = buffers.output;
  const int32_t* runs = buffers.run_array;
  uint8_t* o = out->data;
  int32_t j = 0;
  for (int32_t i = 0; i < in->size; ++i) {
    // Keeps 32 bytes free ahead of each symbol for its escape pair and its run bits.
    if (j > kAbcBufferSize - 32) throw std::logic_error("ABC escape mapping overflow");
    const int32_t r = in->data[i];
    // Ranks 1..253 become bytes 2..254. Ranks 254, 255 and 0 become 255 followed by 0, 1 and 2.
    if (r >= 1 && r <= 253) {
      o[j++] = uint8_t(r + 1);
    } else {
      o[j++] = 255;
      o[j++] = r == 254 ? 0 : r == 255 ? 1 : 2;
    }
    // A run of 0 adds no bits. A run r sends the bits of r + 1 below its top bit, lowest first: r
    // = 5 gives 6 = 110b, which sends 0 then 1.
    const uint32_t v = uint32_t(runs[i]) + 1;
    if (runs[i] > 0)
      for (int bit = 0; bit < 31 - __builtin_clz(v); ++bit) o[j++] = uint8_t((v >> bit) & 1);
  }
  out->size = j;
}

void AbcCodec::UnescapeMap() {
  const AbcBuffer* in = buffers.input;
  AbcBuffer* out = buffers.output;
  int32_t* runs = buffers.run_array;
  const uint8_t* d = in->data;
  const int32_t n = in->size;
  int32_t i = 0, j = 0;
  while (i < n) {
    int32_t b = d[i];
    // Bytes 2..254 are ranks plus one. An escape 255 followed by 0, 1 or 2 makes b 255, 256 or
    // 257, which map back to ranks 254, 255 and 0.
    if (b >= 2) {
      ++i;
      if (b == 255) {
        if (i >= n) ThrowAbcDamaged("escape at the end");
        if (d[i] > 2) ThrowAbcDamaged("bad escape");
        b = 255 + d[i++];
      }
      out->data[j] = b == 257 ? 0 : uint8_t(b - 1);
      runs[j] = 0;
      ++j;
    } else {
      if (j == 0) ThrowAbcDamaged("run bits before the first symbol");
      int32_t r = 0, p = 1, bits = 0;
      do {
        // Longer groups would stand for runs no block can hold.
        if (++bits > kAbcMaxExponent) ThrowAbcDamaged("run bits too long");
        // Each 0 bit adds p and each 1 bit adds 2p, lowest first: the bits 0, 1 give 1 + 4 = 5.
        r += d[i] ? 2 * p : p;
        p *= 2;
        ++i;
      } while (i < n && d[i] <= 1);
      runs[j - 1] = r;
    }
  }
  out->size = j;
}

bool AbcCodec::EncodeBlock() {
  AbcBuffers* b = &buffers;
  ResetBlockCounters();
  // The CRC goes into the header first, so the decoder pops it last. The path is chosen after the
  // BWT, whose output is one byte longer than the block.
  b->block_crc = BlockCrc(b->input->data, b->input->size);
  PushHeader(b->header, b->block_crc, 4);
  b->sif_flag = 0;
  EncodeStage(bwt, b);
  if (b->fast_flag == 1) {
    EncodeStage(rle_exp, b);
    EncodeStage(mtf, b);
  } else if (b->input->size >= kAbcSifThreshold) {
    b->sif_flag = 1;
    EncodeStage(rle_exp, b);
    EncodeStage(sif, b);
  } else {
    EncodeStage(rle_bit, b);
    EncodeStage(awfc, b);
    EscapeMap();
    SwapBuffers(b);
  }
  const bool fits = coder.EntropyEncode(b);
  // The two swaps leave the coded data as output, where StoredBlock reads it.
  SwapBuffers(b);
  SwapBuffers(b);
  return fits;
}

std::span<const uint8_t> AbcCodec::StoredBlock() {
  AbcBuffer* h = buffers.header;
  // Byte 0 holds the header size, which AbcHeaderSize accepts only as 12 or 13. Byte 1 holds the
  // path: bit 0 for fast, bit 1 for SIF.
  h->data[0] = uint8_t(h->size);
  h->data[1] = uint8_t((buffers.fast_flag == 1 ? 1 : 0) | (buffers.sif_flag == 1 ? 2 : 0));
  // Every data buffer has 16 spare bytes in front: room for the header.
  uint8_t* block = buffers.output->data - h->size;
  std::memcpy(block, h->data, size_t(h->size));
  return {block, size_t(h->size) + size_t(buffers.output->size)};
}

bool AbcCodec::CompressBlock(const uint8_t* data, int32_t size, std::span<const uint8_t>* stored) {
  if (size <= 0 || size > kAbcBlockSize) throw std::logic_error("ABC block size out of range");
  // The copy is skipped when the caller already wrote into InputRoom. memmove tolerates overlap
  // with it.
  if (data != buffers.input->data) std::memmove(buffers.input->data, data, size_t(size));
  buffers.input->size = size;
  // Two leading bytes are reserved for StoredBlock to fill. CompressBlock never takes the fast
  // path.
  buffers.header->size = 2;
  buffers.fast_flag = 0;
  if (!EncodeBlock()) return false;
  *stored = StoredBlock();
  return true;
}

std::span<const uint8_t> AbcCodec::SplitTail(std::span<const uint8_t> stored, AbcStoredTail* tail) const {
  tail->ends = coder.StreamEnds();
  tail->coded_start = buffers.header->size;
  // The tail starts TailStart bytes into the coded data, which itself starts behind the header.
  const size_t start = size_t(tail->coded_start) + size_t(tail->ends.TailStart());
  tail->bytes.assign(stored.begin() + ptrdiff_t(start), stored.end());
  return stored.first(start);
}

void AbcStoredTail::SettleFor(std::span<const uint8_t> next) {
  if (bytes.empty()) return;
  const uint8_t b1 = next.size() > 1 ? next[1] : 0;
  const uint8_t b2 = next.size() > 2 ? next[2] : 0;
  // from = ends.size minus the tail's length, which equals TailStart. The next block's bytes 1 and
  // 2 are what the decoder reads one and two bytes behind the byte at the coded size, which it
  // reads as 0.
  ends.Settle(bytes.data(), ends.size - int32_t(bytes.size()), b1, b2);
}

int32_t AbcHeaderSize(uint8_t first) { return first == 12 || first == 13 ? first : 0; }

int32_t AbcCodedSize(const uint8_t* h, int32_t n) {
  if (n < 1 || AbcHeaderSize(h[0]) != n) return -1;
  // The header's size must match its path: 12 with the fast or SIF flag set, 13 with neither.
  const bool short_header = (h[1] & 1) == 1 || (h[1] & 2) == 2;
  if (n != (short_header ? 12 : 13)) return -1;
  // The coded size is the 24-bit value in the header's last three bytes, the one EntropyEncode
  // pushed last.
  const int32_t c = static_cast<int32_t>(DecodeFixed24(h + n - 3));
  if (c <= 0 || c > kAbcBufferSize) return -1;
  return c;
}

AbcExpandStatus AbcCodec::ExpandBlock(const uint8_t* stored, int32_t size, int64_t bound,
                                      std::span<const uint8_t>* block, std::span<const uint8_t> following) {
  if (size < 1) return AbcExpandStatus::kDamaged;
  const int32_t n = AbcHeaderSize(stored[0]);
  if (n == 0 || size < n) return AbcExpandStatus::kDamaged;
  const int32_t c = AbcCodedSize(stored, n);
  // Exactly the block's own coded bytes: the next block starts behind them.
  if (c < 0 || c != size - n) return AbcExpandStatus::kDamaged;
  AbcBuffer* h = buffers.header;
  std::memcpy(h->data, stored, size_t(n));
  h->size = n;
  buffers.fast_flag = h->data[1] & 1;
  buffers.sif_flag = (h->data[1] >> 1) & 1;
  const uint8_t b1 = following.size() > 1 ? following[1] : 0;
  const uint8_t b2 = following.size() > 2 ? following[2] : 0;
  // The coded data may sit just behind its header in this very buffer.
  std::memmove(buffers.input->data, stored + n, size_t(c));
  // The decoder reads the byte at c as 0 and the two behind it as they
  // are; the data buffer has spare bytes behind its largest size.
  buffers.input->data[c + 1] = b1;
  buffers.input->data[c + 2] = b2;
  buffers.input->size = c;
  // Damage found anywhere in decoding becomes kDamaged; other exceptions pass through to the
  // caller.
  try {
    DecodeBlock();
  } catch (const AbcDamagedError&) {
    return AbcExpandStatus::kDamaged;
  }
  *block = {buffers.output->data, size_t(buffers.output->size)};
  // Every block stays within the fixed work area; the bound is on what
  // the caller keeps.
  if (buffers.output->size > bound) return AbcExpandStatus::kTooLong;
  return buffers.block_crc == buffers.check_crc ? AbcExpandStatus::kOk : AbcExpandStatus::kCrcMismatch;
}

void AbcCodec::DecodeBlock() {
  // The stages run in the reverse of EncodeBlock's order. The CRC comes off the header last, after
  // the decoded block's own CRC is taken, and the final swap leaves the block in output for
  // ExpandBlock.
  AbcBuffers* b = &buffers;
  side_info_.segment_count = 0;
  side_info_.number_count = 0;
  coder.EntropyDecode(b);
  SwapBuffers(b);
  if (b->fast_flag == 1) {
    DecodeStage(mtf, b);
    DecodeStage(rle_exp, b);
  } else if (b->sif_flag == 1) {
    DecodeStage(sif, b);
    DecodeStage(rle_exp, b);
  } else {
    UnescapeMap();
    SwapBuffers(b);
    DecodeStage(awfc, b);
    DecodeStage(rle_bit, b);
  }
  DecodeStage(bwt, b);
  b->check_crc = BlockCrc(b->input->data, b->input->size);
  b->block_crc = PopHeader(b->header, 4);
  // Only the two leading bytes may remain. Anything more means the header and the path it names
  // disagree.
  if (b->header->size != 2) ThrowAbcDamaged("header parameters left over");
  SwapBuffers(b);
}
