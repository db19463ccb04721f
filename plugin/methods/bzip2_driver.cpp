// Method 13: one standard bzip2 stream from the payload offset to the end
// of the archive. It reports progress to the host itself and honours a
// request to stop; failures throw like every coder.
#include <bzlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "coder_error.h"
#include "method_drivers.h"
#include "progress.h"
#include "stream_io.h"

namespace {

[[noreturn]] void FailLibrary(int ret) {
  switch (ret) {
    case BZ_PARAM_ERROR:
      throw CoderError("bzip2 block size out of range");
    case BZ_MEM_ERROR:
      throw CoderError("not enough memory for bzip2", CoderFailure::kNoMemory);
    case BZ_DATA_ERROR:
    case BZ_DATA_ERROR_MAGIC:
      throw CoderError("bzip2 stream is damaged");
    default:
      throw CoderError("bzip2 library error " + std::to_string(ret));
  }
}

[[noreturn]] void Stopped() { throw CoderError("bzip2: stopped by the host", CoderFailure::kAborted); }

// The library's stream, released on every way out.
class BzStream {
 public:
  explicit BzStream(bool compress) : compress_(compress) {}
  ~BzStream() { Release(); }
  BzStream(const BzStream&) = delete;
  BzStream& operator=(const BzStream&) = delete;

  void InitCompress(int level) {
    const int ret = BZ2_bzCompressInit(&stream_, level, 0, 0);
    if (ret != BZ_OK) FailLibrary(ret);
    live_ = true;
  }
  void InitDecompress() {
    const int ret = BZ2_bzDecompressInit(&stream_, 0, 0);
    if (ret != BZ_OK) FailLibrary(ret);
    live_ = true;
  }
  void Release() {
    if (live_) compress_ ? BZ2_bzCompressEnd(&stream_) : BZ2_bzDecompressEnd(&stream_);
    live_ = false;
  }
  bz_stream* operator->() { return &stream_; }
  bz_stream* get() { return &stream_; }

 private:
  bz_stream stream_{};
  bool compress_;
  bool live_ = false;
};

// One call of the compressor, its output written to the archive through
// coded (kStep bytes). True at the end of the stream.
bool Compress(BzStream& stream, int action, unsigned char* coded, size_t step, zplat::ByteSink& dest) {
  stream->next_out = reinterpret_cast<char*>(coded);
  stream->avail_out = static_cast<unsigned>(step);
  const int ret = BZ2_bzCompress(stream.get(), action);
  if (ret < 0) FailLibrary(ret);
  const size_t n = step - stream->avail_out;
  if (n > 0) dest.Write(coded, n);
  return ret == BZ_STREAM_END;
}

// A failed copy is a failed write, whatever failed, except that a shortage
// of memory stays one.
[[noreturn]] void ThrowCopyFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const CoderError& e) {
    if (e.Failure() == CoderFailure::kNoMemory) throw;
    throw CoderError(e.what());
  } catch (const std::exception& e) {
    throw CoderError(*e.what() ? e.what() : "bzip2 pack failed");
  } catch (...) {
    throw CoderError("bzip2 pack failed");
  }
}

// An archive that cannot be created fails the pack as a write.
zplat::ByteSink CreateArchive(const std::string& name, int32_t offset, zplat::OutputLimits* limits) {
  try {
    return zplat::ByteSink(name, offset, nullptr, limits);
  } catch (const zplat::IoError& e) {
    throw zplat::IoError(zplat::IoFailure::kWrite, e.what());
  }
}

// One pack or unpack; its buffers are too large for the stack.
class Bzip2FileCoder {
 public:
  explicit Bzip2FileCoder(const DriverContext& c) : from_(c.from), to_(c.to), offset_(c.offset), limits_(c.limits) {}
  Bzip2FileCoder(const Bzip2FileCoder&) = delete;
  Bzip2FileCoder& operator=(const Bzip2FileCoder&) = delete;

  void Pack(int32_t level);
  void Unpack();

 private:
  static constexpr size_t kStep = 65536;
  // The host's answer to one step's report; 0 asks to stop.
  int32_t Report();

  std::string from_;  // the source when packing, the archive when unpacking
  std::string to_;    // the archive when packing, the output when unpacking
  int32_t offset_;
  zplat::OutputLimits* limits_;  // of the output
  unsigned char buffer_[kStep];
  unsigned char coded_[kStep];  // the coded side of the library's stream
};

}  // namespace

// The size reported is always one full step.
int32_t Bzip2FileCoder::Report() { return CallProcessData(from_.data(), static_cast<int32_t>(kStep)); }

void Bzip2FileCoder::Pack(int32_t level) {
  level = std::min(level, 9);
  zplat::ByteSource source(from_, 0);
  zplat::ByteSink dest = CreateArchive(to_, offset_, limits_);
  BzStream stream(true);
  stream.InitCompress(level);

  // 64-bit all through: a source past 4 GiB is never cut short.
  int64_t rest = source.Size();
  bool stopped = false;
  std::exception_ptr failure;  // what ended the copy, when something did
  try {
    do {
      const size_t step = static_cast<size_t>(std::min<int64_t>(rest, kStep));
      const size_t got = source.ReadFull(buffer_, step);
      stream->next_in = reinterpret_cast<char*>(buffer_);
      stream->avail_in = static_cast<unsigned>(got);
      while (stream->avail_in > 0) Compress(stream, BZ_RUN, coded_, kStep, dest);
      // A source that became shorter ends with what it still holds; the
      // pack driver sees the change and writes no archive.
      rest = got < step ? 0 : rest - static_cast<int64_t>(step);
      if (Report() == 0) {
        stopped = true;
        break;
      }
    } while (rest > 0);
  } catch (...) {
    failure = std::current_exception();
  }

  // Finishing writes the rest of the stream and its end marker, so a
  // stopped or failed pack still leaves a complete stream of what was copied.
  try {
    stream->avail_in = 0;
    while (!Compress(stream, BZ_FINISH, coded_, kStep, dest)) {
    }
    stream.Release();
    dest.Close();
  } catch (...) {
    if (!failure && !stopped) throw;
  }
  if (failure) ThrowCopyFailure(failure);
  if (stopped) Stopped();
}

void Bzip2FileCoder::Unpack() {
  CallProcessData(nullptr, 0);
  zplat::ByteSource source(from_, offset_);
  zplat::ByteSink dest(to_, 0, nullptr, limits_);
  BzStream stream(false);
  stream.InitDecompress();

  bool eof = false;
  bool any_input = false;
  bool end = false;
  bool stopped = false;
  for (;;) {
    // Up to one step of decoded bytes.
    stream->next_out = reinterpret_cast<char*>(buffer_);
    stream->avail_out = kStep;
    while (stream->avail_out > 0 && !end) {
      if (stream->avail_in == 0 && !eof) {
        const size_t n = source.Read(coded_, kStep);
        eof = n == 0;
        any_input = any_input || n > 0;
        stream->next_in = reinterpret_cast<char*>(coded_);
        stream->avail_in = static_cast<unsigned>(n);
      }
      const unsigned out_before = stream->avail_out;
      const int ret = BZ2_bzDecompress(stream.get());
      if (ret == BZ_STREAM_END) {
        end = true;
      } else if (ret != BZ_OK) {
        FailLibrary(ret);
      } else if (eof && stream->avail_in == 0 && stream->avail_out == out_before) {
        // No payload at all reads as an empty output; a stream that
        // started and stops before its end marker is damaged. (The
        // library by itself would just wait for more input.)
        if (!any_input) break;
        throw CoderError("bzip2 stream is truncated");
      }
    }
    const size_t n = kStep - stream->avail_out;
    if (n == 0) break;
    dest.Write(buffer_, n);
    if (Report() == 0) {
      stopped = true;
      break;
    }
  }
  stream.Release();
  source.Close();
  dest.Close();
  if (stopped) Stopped();
}

namespace {

void Pack(const DriverContext& c) { std::make_unique<Bzip2FileCoder>(c)->Pack(c.level); }

void Unpack(const DriverContext& c) { std::make_unique<Bzip2FileCoder>(c)->Unpack(); }

}  // namespace

const OwnDriver kBzip2Driver = {Pack, Unpack, false};
