#include "bzip2_adapter.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "coder_error.h"
#include "coders.h"
#include "progress.h"
#include "wcxhead.h"

namespace {

[[noreturn]] void FailLibrary(int ret) {
  switch (ret) {
    case BZ_PARAM_ERROR:
      throw CoderError("bzip2 block size out of range");
    case BZ_MEM_ERROR:
      throw CoderError("not enough memory for bzip2");
    case BZ_DATA_ERROR:
    case BZ_DATA_ERROR_MAGIC:
      throw CoderError("bzip2 stream is damaged");
    default:
      throw CoderError("bzip2 library error " + std::to_string(ret));
  }
}

}  // namespace

TZPacker::~TZPacker() { ReleaseStream(); }

void TZPacker::ReleaseStream() {
  if (bz_mode_ == BzMode::Compress) BZ2_bzCompressEnd(&BzStream);
  if (bz_mode_ == BzMode::Decompress) BZ2_bzDecompressEnd(&BzStream);
  bz_mode_ = BzMode::None;
}

// The host's answer; the size reported is always one full step.
int32_t TZPacker::Report() { return CallProcessData(SourceName.data(), static_cast<int32_t>(kStep)); }

// One call of the compressor; its output goes to the archive. True at the
// end of the stream.
bool TZPacker::Compress(int action) {
  BzStream.next_out = reinterpret_cast<char*>(coded_);
  BzStream.avail_out = kStep;
  int ret = BZ2_bzCompress(&BzStream, action);
  if (ret < 0) FailLibrary(ret);
  size_t n = kStep - BzStream.avail_out;
  if (n > 0) DestStream.WriteAll(coded_, n);
  return ret == BZ_STREAM_END;
}

int32_t TZPacker::OpenStreams(int32_t create_failure) {
  SourceStream = zplat::File::TryOpenRead(SourceName);
  if (!SourceStream.IsOpen()) return ErrOpenFailed;
  try {
    DestStream = zplat::File::Create(DestName);
  } catch (const zplat::IoError&) {
    SourceStream = zplat::File();
    return create_failure;
  }
  return 0;
}

int32_t TZPacker::Pack(int32_t level) {
  level = std::min(level, 9);
  if (int32_t r = OpenStreams(ErrWriteFailed)) return r;
  DestStream.Seek(Offset);

  int ret = BZ2_bzCompressInit(&BzStream, level, 0, 0);
  if (ret != BZ_OK) FailLibrary(ret);
  bz_mode_ = BzMode::Compress;

  // 64-bit all through: a source past 4 GiB is never cut short.
  int64_t rest = SourceStream.Size();
  int32_t result = 0;
  try {
    do {
      size_t step = static_cast<size_t>(std::min<int64_t>(rest, kStep));
      if (SourceStream.ReadFull(Buffer, step) != step)
        throw zplat::IoError("cannot read '" + SourceName + "': the file became shorter");
      BzStream.next_in = reinterpret_cast<char*>(Buffer);
      BzStream.avail_in = static_cast<unsigned>(step);
      while (BzStream.avail_in > 0) Compress(BZ_RUN);
      rest -= static_cast<int64_t>(step);
      if (Report() == 0) {
        result = ErrAborted;
        break;
      }
    } while (rest > 0);
  } catch (const std::exception&) {
    result = ErrWriteFailed;
  }

  // Finishing writes the rest of the stream and its end marker, so an
  // aborted pack still leaves a complete stream of what was copied.
  try {
    BzStream.avail_in = 0;
    while (!Compress(BZ_FINISH)) {
    }
    ReleaseStream();
    DestStream.Close();
  } catch (const std::exception&) {
    if (result == 0) throw;
  }
  SourceStream = zplat::File();
  return result;
}

int32_t TZPacker::Unpack() {
  CallProcessData(nullptr, 0);
  if (int32_t r = OpenStreams(ErrCreateFailed)) return r;
  SourceStream.Seek(Offset);

  int ret = BZ2_bzDecompressInit(&BzStream, 0, 0);
  if (ret != BZ_OK) FailLibrary(ret);
  bz_mode_ = BzMode::Decompress;

  bool eof = false;
  bool any_input = false;
  bool end = false;
  int32_t result = 0;
  for (;;) {
    // Up to one step of decoded bytes.
    BzStream.next_out = reinterpret_cast<char*>(Buffer);
    BzStream.avail_out = kStep;
    while (BzStream.avail_out > 0 && !end) {
      if (BzStream.avail_in == 0 && !eof) {
        size_t n = SourceStream.Read(coded_, kStep);
        eof = n == 0;
        any_input = any_input || n > 0;
        BzStream.next_in = reinterpret_cast<char*>(coded_);
        BzStream.avail_in = static_cast<unsigned>(n);
      }
      const unsigned out_before = BzStream.avail_out;
      ret = BZ2_bzDecompress(&BzStream);
      if (ret == BZ_STREAM_END) {
        end = true;
      } else if (ret != BZ_OK) {
        FailLibrary(ret);
      } else if (eof && BzStream.avail_in == 0 && BzStream.avail_out == out_before) {
        // No payload at all reads as an empty output; a stream that
        // started and stops before its end marker is damaged. (The
        // library by itself would just wait for more input.)
        if (!any_input) break;
        throw CoderError("bzip2 stream is truncated");
      }
    }
    const size_t n = kStep - BzStream.avail_out;
    if (n == 0) break;
    DestStream.WriteAll(Buffer, n);
    if (Report() == 0) {
      result = ErrAborted;
      break;
    }
  }
  ReleaseStream();
  SourceStream = zplat::File();
  DestStream.Close();
  return result;
}

int32_t BZip2PackFile(const char* source, const char* archive, int32_t offset, int32_t lmem) {
  auto packer = std::make_unique<TZPacker>();
  packer->SourceName = source;
  packer->DestName = archive;
  packer->Offset = offset;
  return packer->Pack(lmem);
}

int32_t BZip2UnpackFile(const char* archive, const char* output, int32_t offset) {
  auto packer = std::make_unique<TZPacker>();
  packer->SourceName = archive;
  packer->DestName = output;
  packer->Offset = offset;
  return packer->Unpack();
}
