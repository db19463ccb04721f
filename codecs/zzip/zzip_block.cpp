// The ZZIP block engine: block layout, the compress pipeline (analysis,
// filters, block sort, list update, two arithmetic-coded streams) and its
// inverse, with every stored length checked before it is used.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "zzip.h"
#include "byte_order.h"

namespace {

// The u32 at offset off of a block of n bytes, bytes past it read as 0.
inline uint32_t Get32Padded(const uint8_t* p, size_t n, size_t off) {
  if (off + 4 <= n) return DecodeFixed32(p + off);
  uint8_t padded[4] = {};
  if (off < n) std::memcpy(padded, p + off, n - off);
  return DecodeFixed32(padded);
}

// The block routines below answer an error code (< 0) or a length; the
// public entry points turn the code into -1 and the caller's error field.
int32_t Fail(int32_t error) { return error; }

// Checks the stop point, when there is one.
inline bool Stopped(zplat::StopPoint* stop) { return stop != nullptr && stop->Check(); }

inline uint8_t* Allocate(size_t n) { return new (std::nothrow) uint8_t[n]; }

constexpr size_t kStoredLimit = 64;  // blocks up to this size are always stored
// A sorted block is at most this many times its reference length (40/7
// rounded up, see ExpandInPlace).
constexpr uint64_t kMaxRunRatio = 6;

// Flag fields beside the named bits.
constexpr unsigned kFilterStateShift = 1;
constexpr unsigned kMediaTypeShift = 4;
constexpr unsigned kMediaLayout = 6;

// Only the text filter makes a filtered block longer than its output: at
// most twice the run-length filtered form, which is itself at most about
// an eighth longer than the output. Any other hint names the output length.
bool HintFits(uint64_t ref, uint16_t flags, uint64_t capacity) {
  const bool text = ((flags >> kFilterStateShift) & 7) == 1;
  return ref <= (text ? capacity * 9 / 4 + 64 : capacity);
}

int32_t WriteStored(uint8_t* buffer, const uint8_t* src, uint32_t n, uint32_t checksum, uint16_t flags) {
  std::memmove(buffer + zzip::kStoredHeader, src, n);
  EncodeFixed32(buffer, n + 32);
  EncodeFixed32(buffer + 4, checksum);
  EncodeFixed16(buffer + 8, static_cast<uint16_t>(flags | zzip::kFlagStored));
  EncodeFixed32(buffer + 10, n);
  return static_cast<int32_t>(n + zzip::kStoredHeader);
}

}  // namespace

uint32_t zzip::Checksum(const uint8_t* bytes, size_t count, uint32_t start) {
  // Each step rotates h right by 8 bits and XORs the byte into its top
  // byte, so four steps XOR one little-endian word into h.
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    acc ^= DecodeFixed64(bytes + i);
  }
  uint32_t h = start ^ static_cast<uint32_t>(acc) ^ static_cast<uint32_t>(acc >> 32);
  for (; i < count; ++i) h = (h >> 8) ^ (((h ^ bytes[i]) & 0xFFu) << 24);
  return h;
}

uint64_t zzip::BlockBuffer(const uint8_t* head, uint32_t block_len, uint64_t capacity) {
  if (block_len < zzip::kStoredHeader) return 0;
  const uint16_t flags = DecodeFixed16(head + 8);
  // A block may run longer than what it codes (a stored block followed by
  // bytes that belong to no field, a coded stream that did not shrink):
  // the record's own length bounds that part.
  if (flags & zzip::kFlagStored) {
    const uint64_t n = DecodeFixed32(head + 10);
    if (n > capacity || n + zzip::kStoredHeader > block_len) return 0;
    return block_len;
  }
  const uint32_t hint = DecodeFixed32(head);
  if (hint < 32) return 0;
  const uint64_t ref = hint - 32u;
  if (!HintFits(ref, flags, capacity)) return 0;
  return std::max<uint64_t>(block_len, std::min(ref, capacity));
}

namespace {

// The working storage of a coded block: the block through every stage,
// then the value list, the table of the inverse sort and the filters'
// scratch behind it.
struct WorkLayout {
  size_t block;    // bytes of the block area
  size_t scratch;  // bytes of the scratch area
  uint64_t Total() const { return uint64_t{block} + scratch + 16; }
};

WorkLayout LayoutFor(uint64_t ref, uint64_t m) {
  const uint64_t h = std::max(ref, m) + 32;
  const uint64_t table = (m <= (1u << 24) ? 8 : 4) * m;
  return {static_cast<size_t>(h), static_cast<size_t>(std::max(table, h))};
}

}  // namespace

uint64_t zzip::WorkBytes(const uint8_t* head) {
  const uint16_t flags = DecodeFixed16(head + 8);
  if (flags & zzip::kFlagStored) return 0;
  const uint32_t hint = DecodeFixed32(head);
  const uint64_t ref = hint < 32 ? 0 : hint - 32u;
  return LayoutFor(ref, DecodeFixed32(head + 10)).Total();
}

bool zzip::OverLimit(const uint8_t* head) {
  const uint16_t flags = DecodeFixed16(head + 8);
  if (flags & zzip::kFlagStored) return false;
  const uint32_t hint = DecodeFixed32(head);
  return (hint >= 32 && hint - 32u > zzip::kMaxSorted) || DecodeFixed32(head + 10) > zzip::kMaxSorted;
}

uint64_t zzip::MaxWorkBytes() { return LayoutFor(zzip::kMaxSorted, zzip::kMaxSorted).Total(); }

namespace {

int32_t CompressInPlace(uint8_t* buffer, uint32_t n, zplat::StopPoint* stop) {
  if (buffer == nullptr || n > zzip::kMaxInput) return Fail(zzip::kErrArgument);
  const uint32_t checksum = zzip::Checksum(buffer, n, 0xFFFFFFFF);
  if (n <= kStoredLimit) return WriteStored(buffer, buffer, n, checksum, 0);

  // The run-length filter can lengthen the block by about one eighth.
  const size_t room = static_cast<size_t>(n) + n / 7 + 64;
  // block: the filtered block, then its ranks and symbols; scratch: filter
  // scratch, then the complemented block and the values; tail: the
  // suffix array, then the two coded streams.
  std::unique_ptr<uint8_t[]> work(Allocate(6 * room + 16));
  if (!work) return Fail(zzip::kErrMemory);
  uint8_t* block = work.get();
  uint8_t* scratch = block + room;
  uint8_t* const tail = scratch + room;
  int32_t* sa = reinterpret_cast<int32_t*>(tail + (16 - reinterpret_cast<uintptr_t>(tail) % 16) % 16);
  std::memcpy(block, buffer, n);
  size_t m = n;
  uint16_t flags = 0;

  bool rle = zzip::AnalyseBlock(block, m);
  if (Get32Padded(block, m, 40) == 0x09A00000u && Get32Padded(block, m, 80) == 0x03A00505u) {
    zzip::LayoutEncode(block, m, scratch);
    rle = true;
    flags |= kMediaLayout << kMediaTypeShift;
  }
  if (rle) {
    m = zzip::RunEncode(block, m, scratch);
    std::memcpy(block, scratch, m);
    flags |= zzip::kFlagRle;
  }
  if (block[m - 1] == 0xFF) {
    block[m - 1] = static_cast<uint8_t>(0xFF - block[m - 2]);
    flags |= zzip::kFlagFix;
  }

  // The sort runs in one call that hears nothing; the stages around it
  // check the stop point.
  if (Stopped(stop)) return Fail(zzip::kErrStopped);
  uint32_t primary = 0;
  if (!zzip::SortBlock(block, static_cast<uint32_t>(m), &primary, scratch, sa)) return Fail(zzip::kErrMemory);
  if (Stopped(stop)) return Fail(zzip::kErrStopped);
  zzip::ListEncode(block, m);
  uint8_t max_value = 1;
  const uint32_t count = zzip::SplitRanks(block, m, scratch, &max_value);
  // A stream longer than n bytes can only lead to a stored block.
  uint8_t* symbol_stream = reinterpret_cast<uint8_t*>(sa);
  uint8_t* value_stream = symbol_stream + room;
  const size_t symbol_len = zzip::EncodeSymbols(m, block, symbol_stream, n, stop);
  if (Stopped(stop)) return Fail(zzip::kErrStopped);
  size_t value_len = n + 1;
  if (symbol_len <= n) value_len = zzip::EncodeBlockValues(count, scratch, max_value, value_stream, n - symbol_len);
  if (symbol_len + value_len > n) return WriteStored(buffer, buffer, n, checksum, flags);

  uint8_t* out = buffer;
  EncodeFixed32(out, n + 32);
  EncodeFixed32(out + 4, checksum);
  EncodeFixed16(out + 8, flags);
  EncodeFixed32(out + 10, static_cast<uint32_t>(m));
  EncodeFixed32(out + 14, count);
  EncodeFixed32(out + 18, primary);
  out[22] = max_value;
  EncodeFixed32(out + 23, static_cast<uint32_t>(value_len));
  std::memcpy(out + 27, value_stream, value_len);
  EncodeFixed32(out + 27 + value_len, static_cast<uint32_t>(symbol_len));
  std::memcpy(out + 31 + value_len, symbol_stream, symbol_len);
  return static_cast<int32_t>(zzip::kCodedHeader + symbol_len + value_len);
}

int32_t ExpandInPlace(uint8_t* buffer, uint32_t block_len, uint32_t capacity, zplat::StopPoint* stop) {
  if (buffer == nullptr) return Fail(zzip::kErrArgument);
  if (capacity > 0x7FFFFFFFu) capacity = 0x7FFFFFFFu;  // the result must fit the return value
  if (block_len < zzip::kStoredHeader) return Fail(zzip::kErrDamaged);
  const uint32_t hint = DecodeFixed32(buffer);
  const uint32_t checksum = DecodeFixed32(buffer + 4);
  const uint16_t flags = DecodeFixed16(buffer + 8);

  if (flags & zzip::kFlagStored) {
    const uint32_t n = DecodeFixed32(buffer + 10);
    if (uint64_t{n} + zzip::kStoredHeader > block_len) return Fail(zzip::kErrDamaged);
    if (zzip::Checksum(buffer + zzip::kStoredHeader, n, 0xFFFFFFFF) != checksum) return Fail(zzip::kErrDamaged);
    if (n > capacity) return Fail(zzip::kErrArgument);
    std::memmove(buffer, buffer + zzip::kStoredHeader, n);
    return static_cast<int32_t>(n);
  }

  if (block_len < zzip::kCodedHeader) return Fail(zzip::kErrDamaged);
  const uint32_t m = DecodeFixed32(buffer + 10);
  const uint32_t count = DecodeFixed32(buffer + 14);
  const uint32_t primary = DecodeFixed32(buffer + 18);
  const uint8_t max_value = buffer[22];
  const uint32_t value_len = DecodeFixed32(buffer + 23);
  if (max_value == 0) return Fail(zzip::kErrDamaged);
  if (uint64_t{zzip::kCodedHeader} + value_len > block_len) return Fail(zzip::kErrDamaged);
  const uint32_t symbol_len = DecodeFixed32(buffer + 27 + value_len);
  if (uint64_t{zzip::kCodedHeader} + symbol_len + value_len > block_len) return Fail(zzip::kErrDamaged);
  const bool fix = flags & zzip::kFlagFix;
  if (count > m || primary >= m || (fix && m < 2)) return Fail(zzip::kErrDamaged);
  // No inverse filter yields more than the hint's reference length. Only
  // the run-length inverse makes its output shorter than its input: at
  // worst 40 bytes (seven of a run, 32 zero digits, a terminator) for 7,
  // when a stream cuts its runs short and pads their digits, as the
  // filter itself never does, yet such a stream decodes.
  if (hint < 32) return Fail(zzip::kErrDamaged);
  const uint64_t ref = hint - 32u;
  if (!HintFits(ref, flags, capacity)) return Fail(zzip::kErrArgument);
  if (zzip::OverLimit(buffer)) return Fail(zzip::kErrMemory);
  if (m > kMaxRunRatio * ref + 64) return Fail(zzip::kErrDamaged);

  const unsigned filter_state = (flags >> kFilterStateShift) & 7;
  const unsigned media_type = (flags >> kMediaTypeShift) & 7;
  const bool rle = flags & zzip::kFlagRle;
  const bool trigram = flags & zzip::kFlagTrigram;

  const WorkLayout layout = LayoutFor(ref, m);
  std::unique_ptr<uint8_t[]> work(Allocate(static_cast<size_t>(layout.Total())));
  if (!work) return Fail(zzip::kErrMemory);
  uint8_t* d = work.get();
  uint8_t* scratch = d + layout.block + (16 - reinterpret_cast<uintptr_t>(d + layout.block) % 16) % 16;

  if (!zzip::DecodeColumn(m, d, buffer + 31 + value_len, symbol_len, count, max_value, buffer + 27, value_len, stop))
    return Fail(Stopped(stop) ? zzip::kErrStopped : zzip::kErrDamaged);
  if (!zzip::UnsortBlock(m, primary, d, reinterpret_cast<uint32_t*>(scratch), stop)) return Fail(zzip::kErrStopped);
  if (Stopped(stop)) return Fail(zzip::kErrStopped);

  size_t len = m;
  if (fix) d[len - 1] = static_cast<uint8_t>(d[len - 1] + d[len - 2]);
  if (trigram) {
    len = zzip::TrigramDecode(d, len, scratch, ref);
    if (len == SIZE_MAX) return Fail(zzip::kErrDamaged);
    std::memcpy(d, scratch, len);
  }
  if (filter_state == 1) {
    len = zzip::TextDecode(d, len);
    if (len == SIZE_MAX) return Fail(zzip::kErrDamaged);
  }
  if (filter_state == 3 || filter_state == 4) zzip::ReverseBlock(d, len);
  if (filter_state == 4) zzip::CallDecode(d, len);
  if (media_type >= 1 && media_type <= 5) zzip::MediaDecode(d, len, media_type);
  if (rle) {
    len = zzip::RunDecode(d, len, scratch, ref);
    if (len == SIZE_MAX) return Fail(zzip::kErrDamaged);
    std::memcpy(d, scratch, len);
  }
  if (media_type == kMediaLayout) zzip::LayoutDecode(d, len, scratch);
  if (len > ref) return Fail(zzip::kErrDamaged);

  if (zzip::Checksum(d, len, 0xFFFFFFFF) != checksum) return Fail(zzip::kErrDamaged);
  if (len > capacity) return Fail(zzip::kErrArgument);
  std::memcpy(buffer, d, len);
  return static_cast<int32_t>(len);
}

// Each call reports through its own error field, so blocks can be coded on
// several threads at once.
int32_t Answer(int32_t result, int32_t* error) {
  if (error != nullptr) *error = result < 0 ? result : zzip::kOk;
  return result < 0 ? -1 : result;
}

}  // namespace

int32_t zzip::CompressBlock(uint8_t* buffer, uint32_t n, int32_t* error, zplat::StopPoint* stop) {
  return Answer(CompressInPlace(buffer, n, stop), error);
}

int32_t zzip::DecompressBlock(uint8_t* buffer, uint32_t block_len, uint32_t capacity, int32_t* error,
                              zplat::StopPoint* stop) {
  return Answer(ExpandInPlace(buffer, block_len, capacity, stop), error);
}
