#include "abc_codec.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

#include "crc32.h"

namespace {
// The standard CRC-32 of a block; 0 for an empty one.
uint32_t BlockCrc(const uint8_t* data, int32_t size) {
  return size <= 0 ? 0 : ~UpdateCrc32(0xFFFFFFFFu, data, size_t(size));
}
constexpr size_t kDataRegion = 5570592;
constexpr size_t kArrayBytes = size_t(kAbcBufferSize) * 4;
}  // namespace

AbcCodec::AbcCodec() {
  // Mapped, not taken from the heap: huge pages spare the transform's
  // random walks most of their address-translation misses.
  void* area = mmap(nullptr, kAbcWorkAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  madvise(area, kAbcWorkAreaSize, MADV_HUGEPAGE);
  Work_Area = static_cast<uint8_t*>(area);
  uint8_t* w = Work_Area;
  Input_Record.Data = w + 16;
  Output_Record.Data = w + kDataRegion + 16;
  Header_Record.Data = w + 2 * kDataRegion;
  uint8_t* rest = w + 2 * kDataRegion + kAbcHeaderBytes;
  Side_Info.Exponents = rest;
  rest += kAbcBufferSize;
  Side_Info.Mantissas = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  Side_Info.Run_Values = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  Buffers.Run_Array = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  Buffers.Aux_Array = reinterpret_cast<int32_t*>(rest);
  Buffers.Input = &Input_Record;
  Buffers.Output = &Output_Record;
  Buffers.Header = &Header_Record;
  Buffers.Side_Info = &Side_Info;
}

AbcCodec::~AbcCodec() { munmap(Work_Area, kAbcWorkAreaSize); }

// ---- number lists ----

void AbcCodec::PutNumber(int32_t v) { ::PutNumber(&Side_Info, v); }
int32_t AbcCodec::GetNumber() { return ::GetNumber(&Side_Info); }
void AbcCodec::PushSegment() { ::PushSegment(&Side_Info); }
void AbcCodec::PopSegment() { ::PopSegment(&Side_Info); }

// ---- blocks ----

void AbcCodec::ResetBlockCounters() {
  AbcSideInfo& si = Side_Info;
  si.Exponent_Index = si.Mantissa_Count = si.Run_Value_Count = 0;
  si.Segment_Start = si.Segment_Count = si.Segment_Reserved = 0;
  si.Number_Count = 0;
  for (int32_t& c : si.Exponent_Counts) c = 0;
}

// Ranks of AWFC with the run lengths of RLE_BIT as the entropy coder's
// bytes: 2..254 ranks, 255 an escape, 0 and 1 run bits.
void AbcCodec::EscapeMap() {
  const AbcBuffer* in = Buffers.Input;
  AbcBuffer* out = Buffers.Output;
  const int32_t* runs = Buffers.Run_Array;
  uint8_t* o = out->Data;
  int32_t j = 0;
  for (int32_t i = 0; i < in->Size; ++i) {
    if (j > kAbcBufferSize - 32) throw std::logic_error("ABC escape mapping overflow");
    const int32_t r = in->Data[i];
    if (r >= 1 && r <= 253) {
      o[j++] = uint8_t(r + 1);
    } else {
      o[j++] = 255;
      o[j++] = r == 254 ? 0 : r == 255 ? 1 : 2;
    }
    const uint32_t v = uint32_t(runs[i]) + 1;
    if (runs[i] > 0)
      for (int bit = 0; bit < 31 - __builtin_clz(v); ++bit) o[j++] = uint8_t((v >> bit) & 1);
  }
  out->Size = j;
}

void AbcCodec::UnescapeMap() {
  const AbcBuffer* in = Buffers.Input;
  AbcBuffer* out = Buffers.Output;
  int32_t* runs = Buffers.Run_Array;
  const uint8_t* d = in->Data;
  const int32_t n = in->Size;
  int32_t i = 0, j = 0;
  while (i < n) {
    int32_t b = d[i];
    if (b >= 2) {
      ++i;
      if (b == 255) {
        if (i >= n) ThrowAbcDamaged("escape at the end");
        if (d[i] > 2) ThrowAbcDamaged("bad escape");
        b = 255 + d[i++];
      }
      out->Data[j] = b == 257 ? 0 : uint8_t(b - 1);
      runs[j] = 0;
      ++j;
    } else {
      if (j == 0) ThrowAbcDamaged("run bits before the first symbol");
      int32_t r = 0, p = 1, bits = 0;
      do {
        // Longer groups would stand for runs no block can hold.
        if (++bits > kAbcMaxExponent) ThrowAbcDamaged("run bits too long");
        r += d[i] ? 2 * p : p;
        p *= 2;
        ++i;
      } while (i < n && d[i] <= 1);
      runs[j - 1] = r;
    }
  }
  out->Size = j;
}

bool AbcCodec::EncodeBlock() {
  AbcBuffers* b = &Buffers;
  ResetBlockCounters();
  b->Block_CRC = BlockCrc(b->Input->Data, b->Input->Size);
  PushHeader(b->Header, b->Block_CRC, 4);
  if (b->Fast_Flag == 1) {
    b->SIF_Flag = 0;
    BWT.Encode(b);
    SwapBuffers(b);
    RLE_EXP.Threshold = 2;
    RLE_EXP.Encode(b);
    SwapBuffers(b);
    MTF.Encode(b);
    SwapBuffers(b);
  } else {
    BWT.Encode(b);
    SwapBuffers(b);
    if (b->Input->Size >= kAbcSifThreshold) {
      b->SIF_Flag = 1;
      RLE_EXP.Threshold = 2;
      RLE_EXP.Encode(b);
      SwapBuffers(b);
      SIF.Encode(b);
      SwapBuffers(b);
    } else {
      b->SIF_Flag = 0;
      RLE_BIT.Threshold = 2;
      RLE_BIT.Encode(b);
      SwapBuffers(b);
      AWFC.Encode(b);
      SwapBuffers(b);
      EscapeMap();
      SwapBuffers(b);
    }
  }
  const bool fits = Coder.EntropyEncode(b);
  SwapBuffers(b);
  SwapBuffers(b);
  return fits;
}

std::span<const uint8_t> AbcCodec::StoredBlock() {
  AbcBuffer* h = Buffers.Header;
  h->Data[0] = uint8_t(h->Size);
  h->Data[1] = uint8_t((Buffers.Fast_Flag == 1 ? 1 : 0) | (Buffers.SIF_Flag == 1 ? 2 : 0));
  // Every data buffer has 16 spare bytes in front: room for the header.
  uint8_t* block = Buffers.Output->Data - h->Size;
  std::memcpy(block, h->Data, size_t(h->Size));
  return {block, size_t(h->Size) + size_t(Buffers.Output->Size)};
}

bool AbcCodec::CompressBlock(const uint8_t* data, int32_t size, std::span<const uint8_t>* stored) {
  if (size <= 0 || size > kAbcBlockSize) throw std::logic_error("ABC block size out of range");
  if (data != Buffers.Input->Data) std::memmove(Buffers.Input->Data, data, size_t(size));
  Buffers.Input->Size = size;
  Buffers.Header->Size = 2;
  Buffers.Fast_Flag = 0;
  if (!EncodeBlock()) return false;
  *stored = StoredBlock();
  return true;
}

int32_t AbcHeaderSize(uint8_t first) { return first == 12 || first == 13 ? first : 0; }

int32_t AbcCodedSize(const uint8_t* h, int32_t n) {
  if (n < 1 || AbcHeaderSize(h[0]) != n) return -1;
  const bool short_header = (h[1] & 1) == 1 || (h[1] & 2) == 2;
  if (n != (short_header ? 12 : 13)) return -1;
  const int32_t c = h[n - 3] | h[n - 2] << 8 | h[n - 1] << 16;
  if (c <= 0 || c > kAbcBufferSize) return -1;
  return c;
}

AbcExpandStatus AbcCodec::ExpandBlock(const uint8_t* stored, int32_t size, int64_t bound,
                                      std::span<const uint8_t>* block) {
  if (size < 1) return AbcExpandStatus::kDamaged;
  const int32_t n = AbcHeaderSize(stored[0]);
  if (n == 0 || size < n) return AbcExpandStatus::kDamaged;
  const int32_t c = AbcCodedSize(stored, n);
  // Exactly the block's own coded bytes: the next block starts behind them.
  if (c < 0 || c != size - n) return AbcExpandStatus::kDamaged;
  AbcBuffer* h = Buffers.Header;
  std::memcpy(h->Data, stored, size_t(n));
  h->Size = n;
  Buffers.Fast_Flag = h->Data[1] & 1;
  Buffers.SIF_Flag = (h->Data[1] >> 1) & 1;
  // The coded data may sit just behind its header in this very buffer.
  std::memmove(Buffers.Input->Data, stored + n, size_t(c));
  Buffers.Input->Size = c;
  try {
    DecodeBlock();
  } catch (const AbcDamagedError&) {
    return AbcExpandStatus::kDamaged;
  }
  *block = {Buffers.Output->Data, size_t(Buffers.Output->Size)};
  // Every block stays within the fixed work area; the bound is on what
  // the caller keeps.
  if (Buffers.Output->Size > bound) return AbcExpandStatus::kTooLong;
  return Buffers.Block_CRC == Buffers.Check_CRC ? AbcExpandStatus::kOk : AbcExpandStatus::kCrcMismatch;
}

void AbcCodec::DecodeBlock() {
  AbcBuffers* b = &Buffers;
  Side_Info.Segment_Count = 0;
  Side_Info.Number_Count = 0;
  Coder.EntropyDecode(b);
  SwapBuffers(b);
  if (b->Fast_Flag == 1) {
    MTF.Decode(b);
    SwapBuffers(b);
    RLE_EXP.Threshold = 2;
    RLE_EXP.Decode(b);
    SwapBuffers(b);
  } else if (b->SIF_Flag == 1) {
    SIF.Decode(b);
    SwapBuffers(b);
    RLE_EXP.Threshold = 2;
    RLE_EXP.Decode(b);
    SwapBuffers(b);
  } else {
    UnescapeMap();
    SwapBuffers(b);
    AWFC.Decode(b);
    SwapBuffers(b);
    RLE_BIT.Threshold = 2;
    RLE_BIT.Decode(b);
    SwapBuffers(b);
  }
  BWT.Decode(b);
  SwapBuffers(b);
  b->Check_CRC = BlockCrc(b->Input->Data, b->Input->Size);
  b->Block_CRC = PopHeader(b->Header, 4);
  if (b->Header->Size != 2) ThrowAbcDamaged("header parameters left over");
  SwapBuffers(b);
}
