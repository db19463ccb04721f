#include "ppmz_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "binding.h"
#include "byte_order.h"
#include "coder_error.h"
#include "method_drivers.h"
#include "platform.h"
#include "progress.h"
#include "stream_io.h"
#include "zero_pages.h"

namespace {

// The library's contract: 1024 bytes in front of the data, and room for
// twice the block plus slack behind it.
constexpr int64_t kLead = 1024;
constexpr int64_t kSlack = 66560;
constexpr int64_t kMaxCoded = 2 * int64_t{kPpmzBlockSize} + 65536;  // room behind out + 1024

int64_t BufferBytes(int64_t capacity) { return 2 * capacity + kSlack; }

[[noreturn]] void Damaged() { throw CoderError("PPMZ data is damaged"); }

// Makes a work buffer ready for a block of `wanted` bytes: a larger one
// when it has to grow, otherwise the same one zeroed again. Its pages are
// taken only as they are written, so a record that claims a huge length
// costs address space, not memory, until real data fill it.
void Prepare(zplat::ZeroPages* buf, int64_t* capacity, int64_t wanted) {
  if (wanted <= *capacity && buf->Data()) {
    buf->Clear();
    return;
  }
  const int64_t grown = std::max(wanted, *capacity);
  try {
    buf->Reset(static_cast<size_t>(BufferBytes(grown)));
  } catch (const std::bad_alloc&) {
    throw CoderError("not enough memory for a PPMZ block (" + std::to_string(BufferBytes(grown) >> 20) + " MB)",
                     CoderFailure::kNoMemory);
  }
  *capacity = grown;
}

}  // namespace

void PpmzPackFileWith(TPpmzEncode encode, const char* source, const char* archive, int32_t offset,
                      zplat::OutputLimits* limits) {
  const std::string name = zplat::NamePart(source);
  zplat::ByteSource in(source, 0);
  zplat::ByteSink out(archive, offset, nullptr, limits);

  int64_t rest = in.Size();
  std::vector<uint8_t> in_buf(static_cast<size_t>(BufferBytes(kPpmzBlockSize)));
  std::vector<uint8_t> out_buf(in_buf.size());
  std::vector<char> text(name.size() + 32);
  do {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(rest, kPpmzBlockSize));
    const int32_t n = static_cast<int32_t>(in.ReadFull(&in_buf[kLead], static_cast<size_t>(want)));
    // A source that became shorter ends with what it still holds; the
    // pack driver sees the change and writes no archive.
    if (n < want) rest = n;
    // A fresh output area: bytes the coder leaves alone are zeros, never
    // the previous block.
    std::memset(out_buf.data(), 0, out_buf.size());
    const int32_t c = encode(in_buf.data(), out_buf.data(), n);
    if (c < 0 || c > kMaxCoded) throw CoderError("PPMZ coder answered a block size of " + std::to_string(c));
    uint8_t head[8];
    EncodeFixed32(head, static_cast<uint32_t>(c));
    EncodeFixed32(head + 4, static_cast<uint32_t>(n));
    out.Write(head, sizeof head);
    out.Write(&out_buf[kLead], static_cast<size_t>(c));
    rest -= n;
    // An empty block has no ratio; it shows as 0.
    const double ratio = n > 0 ? static_cast<double>(static_cast<uint32_t>(c)) / n * 100 : 0.0;
    std::snprintf(text.data(), text.size(), "%s - %2.f%%", name.c_str(), ratio);
    CallProcessData(text.data(), n);
  } while (rest > 0);
  out.Close();
  in.Close();
}

void PpmzUnpackFileWith(TPpmzDecode decode, const char* archive, const char* output, int32_t offset, int64_t max_output,
                        zplat::OutputLimits* limits) {
  zplat::ZeroPages in_buf, out_buf;
  int64_t in_capacity = kPpmzBlockSize;
  int64_t out_capacity = kPpmzBlockSize;
  zplat::ByteSource in(archive, offset);
  zplat::ByteSink out(output, 0, nullptr, limits);
  std::string out_name = output;

  int64_t rest = in.Remaining();
  int64_t room = std::max<int64_t>(max_output, 0);
  while (rest > 0) {
    uint8_t head[8];
    if (rest < 8 || in.ReadFull(head, sizeof head) != sizeof head) Damaged();
    const uint32_t c = DecodeFixed32(head);
    const uint32_t n = DecodeFixed32(head + 4);
    // Checked before anything is allocated: the coded block must lie in
    // the file and the raw block within the entry's recorded size.
    if (c >= 0x80000000u || n >= 0x80000000u || int64_t{c} + 8 > rest || int64_t{n} > room) Damaged();
    // Both buffers start zeroed: the decoder reads zeros behind the coded
    // block, and bytes it leaves alone come out as zeros, never as the
    // previous block's.
    Prepare(&in_buf, &in_capacity, c);
    Prepare(&out_buf, &out_capacity, n);
    if (in.ReadFull(in_buf.Data(), c) != c) Damaged();
    // A negative answer is the library refusing the block: nothing of it
    // is written. Any other answer is not read.
    if (decode(in_buf.Data(), out_buf.Data(), static_cast<int32_t>(n)) < 0) Damaged();
    out.Write(out_buf.Data() + kLead, n);
    room -= n;
    rest -= int64_t{c} + 8;
    CallProcessData(out_name.data(), static_cast<int32_t>(n));
  }
  out.Close();
  in.Close();
}

namespace {

// Method 4 with the kestrune entry points bound for this operation; the
// dispatch has checked that the entry it needs is bound.
void Pack(const DriverContext& c) {
  TPpmzEncode encode = BoundPpmzEncode();
  if (!encode) throw CoderError("PPMZ not loaded!");
  PpmzPackFileWith(encode, c.from.c_str(), c.to.c_str(), c.offset, c.limits);
}

void Unpack(const DriverContext& c) {
  TPpmzDecode decode = BoundPpmzDecode();
  if (!decode) throw CoderError("PPMZ not loaded!");
  PpmzUnpackFileWith(decode, c.from.c_str(), c.to.c_str(), c.offset, c.max_output, c.limits);
}

}  // namespace

const OwnDriver kPpmzDriver = {Pack, Unpack, false};
