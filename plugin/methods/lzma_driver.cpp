// LZMA file driver: a stand-alone LZMA stream (properties byte, 32-bit
// dictionary size, 64-bit size, coded data) at the payload offset, coded
// with liblzma's raw LZMA1 coder in the variant that omits the end marker.
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "byte_order.h"
#include "coder_error.h"
#include "method_drivers.h"
#include "platform.h"
#include "progress.h"
#include "stream_io.h"

namespace {

constexpr size_t kBufferSize = 65536;
constexpr uint32_t kMinDictionary = 4096;  // the smallest dictionary liblzma codes with
constexpr int64_t kMaxDictionary = int64_t{1} << 29;
constexpr uint64_t kUnknownSize = UINT64_MAX;
constexpr size_t kHeaderSize = 13;
// Without a stored size the decoder reports once per this many bytes.
constexpr uint64_t kUnknownSizeStep = 1 << 20;
// No LZMA stream expands by more than about 7,100 to 1 (a 273-byte rep
// match costs at least 14 decisions at the model's best odds, 2017/2048),
// so a dictionary above this many bytes per payload byte is never reached.
constexpr uint64_t kMaxExpansion = 8192;
constexpr const char* kTooLong = "LZMA data is longer than the entry";

// The coder's parameters: set from the settings when encoding, read from
// the stream's header when decoding.
struct LzmaParams {
  int32_t dictionary_size = 0;  // encode: lzmabs × 1024 (clamped to int32 range); decode: from the stream
  int32_t fast_bytes = 0;
  int lc = 3, lp = 0, pb = 2;
};

// The coders' progress cadence: position 0 first, then whenever the
// position reaches a threshold that rises by total/200 per report, then
// the total at the end.
class ProgressCadence {
 public:
  ProgressCadence(uint64_t total, uint64_t step) : total_(total), step_(step), threshold_(step) {}
  void Start() { Report(0); }
  // How many bytes the coder may move before the next check is due.
  uint64_t Room(uint64_t position) const { return threshold_ > position ? threshold_ - position : 1; }
  void Check(uint64_t position) {
    if (position < threshold_) return;
    Report(position);
    threshold_ = step_ > UINT64_MAX - threshold_ ? UINT64_MAX : threshold_ + step_;
  }
  void Finish(uint64_t position) { Report(position); }

 private:
  void Report(uint64_t position) const {
    LzmaProgress(static_cast<int32_t>(static_cast<uint32_t>(position)),
                 static_cast<int32_t>(static_cast<uint32_t>(total_)));
  }
  uint64_t total_;
  uint64_t step_;
  uint64_t threshold_;
};

struct LzmaStream {
  lzma_stream s = LZMA_STREAM_INIT;
  LzmaStream() = default;
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;
  ~LzmaStream() { lzma_end(&s); }
};

[[noreturn]] void FailLibrary(lzma_ret ret) {
  if (ret == LZMA_MEM_ERROR) throw CoderError("not enough memory for LZMA", CoderFailure::kNoMemory);
  throw CoderError("LZMA coder error " + std::to_string(static_cast<int>(ret)));
}

[[noreturn]] void FailShortRead(const std::string& path) {
  throw zplat::IoError("cannot read '" + path + "': unexpected end of file");
}

void SetExtSize(lzma_options_lzma* opt, uint64_t size) {
  opt->ext_size_low = static_cast<uint32_t>(size);
  opt->ext_size_high = static_cast<uint32_t>(size >> 32);
}

void Encode(const LzmaParams& params, zplat::ByteSource& in, zplat::ByteSink& out) {
  if (params.dictionary_size < 1 || params.dictionary_size > kMaxDictionary)
    throw CoderError("incorrect dictionary size");
  if (params.fast_bytes < 5 || params.fast_bytes > 273) throw CoderError("incorrect -fb value");
  const uint32_t dictionary = std::max<uint32_t>(static_cast<uint32_t>(params.dictionary_size), kMinDictionary);

  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, 6)) throw CoderError("LZMA preset not supported");
  opt.dict_size = dictionary;
  opt.lc = static_cast<uint32_t>(params.lc);
  opt.lp = static_cast<uint32_t>(params.lp);
  opt.pb = static_cast<uint32_t>(params.pb);
  opt.mode = LZMA_MODE_NORMAL;
  opt.nice_len = static_cast<uint32_t>(params.fast_bytes);
  opt.mf = LZMA_MF_BT4;
  opt.depth = 0;      // liblzma's default for BT4: 16 + nice_len / 2
  opt.ext_flags = 0;  // no end marker: the size is in the header
  SetExtSize(&opt, kUnknownSize);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};

  LzmaStream stream;
  lzma_ret ret = lzma_raw_encoder(&stream.s, filters);
  if (ret != LZMA_OK) FailLibrary(ret);

  const uint64_t size = static_cast<uint64_t>(in.Size());
  std::unique_ptr<uint8_t[]> in_buf(new uint8_t[kBufferSize]);
  std::unique_ptr<uint8_t[]> out_buf(new uint8_t[kBufferSize]);

  // The header goes through the output buffer so the first write is one.
  out_buf[0] = static_cast<uint8_t>((params.pb * 5 + params.lp) * 9 + params.lc);
  EncodeFixed32(&out_buf[1], dictionary);
  EncodeFixed64(&out_buf[5], size);
  size_t out_used = kHeaderSize;

  ProgressCadence cadence(size, size / 200);
  cadence.Start();

  lzma_stream& s = stream.s;
  uint64_t read_total = 0;
  uint64_t end = size;  // where the source ends
  const uint8_t* pending = in_buf.get();
  size_t pending_len = 0;
  bool finishing = false;
  for (;;) {
    if (pending_len == 0 && read_total < end) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, end - read_total));
      size_t got = in.ReadFull(in_buf.get(), want);
      read_total += got;
      // A source that became shorter ends with what it still holds; the
      // pack driver sees the change and writes no archive.
      if (got < want) end = read_total;
      pending = in_buf.get();
      pending_len = got;
    }
    // Input is fed no further than the next progress threshold, so the
    // reports fall where the cadence wants them. Once everything is
    // offered with LZMA_FINISH, the offer must not shrink again.
    size_t offer = pending_len;
    if (!finishing) {
      uint64_t room = cadence.Room(s.total_in);
      if (offer > room) offer = static_cast<size_t>(room);
      finishing = read_total == end && offer == pending_len;
    }
    s.next_in = pending;
    s.avail_in = offer;
    s.next_out = out_buf.get() + out_used;
    s.avail_out = kBufferSize - out_used;
    ret = lzma_code(&s, finishing ? LZMA_FINISH : LZMA_RUN);
    size_t consumed = offer - s.avail_in;
    pending += consumed;
    pending_len -= consumed;
    out_used = kBufferSize - s.avail_out;
    if (out_used == kBufferSize) {
      out.Write(out_buf.get(), out_used);
      out_used = 0;
    }
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) FailLibrary(ret);
    cadence.Check(s.total_in);
  }
  if (out_used > 0) out.Write(out_buf.get(), out_used);
  cadence.Finish(size);
}

void Decode(LzmaParams& params, zplat::ByteSource& in, zplat::ByteSink& out, int64_t max_output) {
  uint8_t header[kHeaderSize];
  if (in.ReadFull(header, kHeaderSize) != kHeaderSize) FailShortRead(in.Path());

  const uint8_t props = header[0];
  const uint32_t dictionary = DecodeFixed32(&header[1]);
  const uint64_t size = DecodeFixed64(&header[5]);
  if (props >= 9 * 5 * 5 || static_cast<int32_t>(dictionary) < 0) throw CoderError("incorrect stream properties");
  params.lc = props % 9;
  params.lp = (props / 9) % 5;
  params.pb = props / 45;
  params.dictionary_size = static_cast<int32_t>(dictionary);
  // liblzma's LZMA1 coder takes lc + lp up to 4; this system writes lc 3, lp 0.
  if (params.lc + params.lp > 4) throw CoderError("incorrect stream properties");

  // The entry's recorded size bounds the output: a stream that promises
  // more is refused before anything is decoded. Without a stored size the
  // decoder may run one byte past the bound, which is then refused before
  // it is written.
  const bool known = size != kUnknownSize;
  const uint64_t bound = static_cast<uint64_t>(std::max<int64_t>(max_output, 0));
  if (known && size > bound) throw CoderError(kTooLong);
  const uint64_t limit = known ? size : bound + 1;

  // The decoder allocates its whole dictionary up front. It never needs
  // more than the output it may produce, which the limit and the payload
  // length both bound; a hostile dictionary field cannot do more.
  const int64_t payload = in.Remaining();
  const uint64_t reach = std::min((static_cast<uint64_t>(payload) + 1) * kMaxExpansion, limit);
  const uint32_t dict_alloc =
      static_cast<uint32_t>(std::max<uint64_t>(kMinDictionary, std::min<uint64_t>(dictionary, reach)));

  lzma_options_lzma opt;
  std::memset(&opt, 0, sizeof opt);
  opt.dict_size = dict_alloc;
  opt.lc = static_cast<uint32_t>(params.lc);
  opt.lp = static_cast<uint32_t>(params.lp);
  opt.pb = static_cast<uint32_t>(params.pb);
  // The coder is not told the stored size: it would insist that the
  // coded data end exactly there. Decoding stops at the size instead,
  // and coded bytes behind it are left alone. A stream without a stored
  // size ends with a marker; one with a size may carry one too.
  opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  SetExtSize(&opt, kUnknownSize);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};

  LzmaStream stream;
  lzma_ret ret = lzma_raw_decoder(&stream.s, filters);
  if (ret == LZMA_OPTIONS_ERROR) throw CoderError("incorrect stream properties");
  if (ret != LZMA_OK) FailLibrary(ret);

  std::unique_ptr<uint8_t[]> in_buf(new uint8_t[kBufferSize]);
  std::unique_ptr<uint8_t[]> out_buf(new uint8_t[kBufferSize]);
  ProgressCadence cadence(size, known ? size / 200 : kUnknownSizeStep);
  cadence.Start();

  lzma_stream& s = stream.s;
  uint64_t position = 0;
  size_t out_used = 0;
  bool eof = false;
  while (position < limit) {
    if (s.avail_in == 0 && !eof) {
      size_t got = in.Read(in_buf.get(), kBufferSize);
      eof = got == 0;
      s.next_in = in_buf.get();
      s.avail_in = got;
    }
    uint64_t room = std::min<uint64_t>(kBufferSize - out_used, limit - position);
    room = std::min<uint64_t>(room, cadence.Room(position));
    const size_t in_before = s.avail_in;
    s.next_out = out_buf.get() + out_used;
    s.avail_out = static_cast<size_t>(room);
    ret = lzma_code(&s, eof ? LZMA_FINISH : LZMA_RUN);
    const size_t produced = static_cast<size_t>(room) - s.avail_out;
    out_used += produced;
    position += produced;
    if (!known && position > bound) throw CoderError(kTooLong);
    if (out_used == kBufferSize) {
      out.Write(out_buf.get(), out_used);
      out_used = 0;
    }
    if (ret == LZMA_STREAM_END) {
      // An end marker before the stored size: the data is cut short.
      if (known && position < size) throw CoderError("error in data stream");
      break;
    }
    if (ret == LZMA_DATA_ERROR) throw CoderError("error in data stream");
    if (ret == LZMA_BUF_ERROR) FailShortRead(in.Path());
    if (ret != LZMA_OK) FailLibrary(ret);
    if (eof && produced == 0 && in_before == s.avail_in) FailShortRead(in.Path());
    cadence.Check(position);
  }
  if (out_used > 0) out.Write(out_buf.get(), out_used);
  cadence.Finish(position);
}

// The payload starts at the offset: the archive is written from there
// when encoding and read from there when decoding.
void Pack(const DriverContext& c) {
  LzmaParams params;
  // KB to bytes without overflow: anything out of range stays out of range.
  const int64_t bytes = int64_t{c.lzma_dict_kb} * 1024;
  params.dictionary_size = static_cast<int32_t>(std::clamp<int64_t>(bytes, -1, INT32_MAX));
  params.fast_bytes = c.lzma_fast_bytes;
  zplat::ByteSource in(c.from, 0);
  zplat::ByteSink out(c.to, c.offset, nullptr, c.limits);
  Encode(params, in, out);
  out.Close();
  in.Close();
}

void Unpack(const DriverContext& c) {
  LzmaParams params;
  zplat::ByteSource in(c.from, c.offset);
  zplat::ByteSink out(c.to, 0, nullptr, c.limits);
  Decode(params, in, out, c.max_output);
  out.Close();
  in.Close();
}

}  // namespace

const OwnDriver kLzmaDriver = {Pack, Unpack, false};
