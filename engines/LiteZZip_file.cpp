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

namespace {

constexpr int64_t kMinBlockBytes = 1024;
constexpr int64_t kMaxBlockBytes = int64_t{128} << 20;

void CheckArguments(int32_t offset, int32_t block_bytes) {
  if (block_bytes < kMinBlockBytes || block_bytes > kMaxBlockBytes)
    throw CoderError("ZZIP: block size " + std::to_string(block_bytes) + " out of range");
  if (offset < 0) throw CoderError("ZZIP: negative payload offset");
}

std::string EngineMessage(const char* what) {
  const char* why = "damaged block";
  switch (ZZipLastError) {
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

}  // namespace

void ZZipPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                  TCountProgress progress) {
  if (source == nullptr || archive == nullptr) throw CoderError("ZZIP: no file name");
  CheckArguments(offset, block_bytes);
  zplat::File in = zplat::File::OpenRead(source);
  zplat::File out = zplat::File::Create(archive);
  out.Seek(offset);
  const size_t chunk = static_cast<size_t>(block_bytes);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk + ZZipMaxGrowth]);
  if (!buffer) throw CoderError("ZZIP: not enough memory");
  for (;;) {
    const size_t r = in.ReadFull(buffer.get(), chunk);
    if (r == 0) break;
    const int32_t s = ZZipCompressBlock(buffer.get(), static_cast<uint32_t>(r));
    if (s < 0) throw CoderError(EngineMessage("cannot compress"));
    const uint8_t len[4] = {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16),
                            static_cast<uint8_t>(s >> 24)};
    out.WriteAll(len, 4);
    out.WriteAll(buffer.get(), static_cast<size_t>(s));
    if (progress != nullptr) progress(static_cast<int32_t>(r));
    if (r < chunk) break;
  }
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
    uint64_t left = static_cast<uint64_t>(max_output);  // output still to come at most
    // Holds one block and its output; grown only when a block needs more.
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t buffer_size = 0;
    for (;;) {
      uint8_t len[4];
      const size_t got = in.ReadFull(len, 4);
      if (got == 0) break;
      if (got < 4) throw CoderError("ZZIP: payload ends inside a block length");
      at += 4;
      const uint32_t s = Get32(len);
      if (s < ZZipStoredHeader) throw CoderError("ZZIP: bad block length");
      if (s > end - at) throw CoderError("ZZIP: payload ends inside a block");
      // The block's header says what it needs before anything is allocated.
      uint8_t head[ZZipStoredHeader];
      if (in.ReadFull(head, sizeof head) < sizeof head) throw CoderError("ZZIP: payload ends inside a block");
      const uint64_t need = ZZipBlockBuffer(head, s, left);
      if (need == 0) throw CoderError("ZZIP: damaged archive: a block decodes past the recorded size");
      if (need > buffer_size) {
        buffer.reset();
        buffer.reset(new uint8_t[need]);
        buffer_size = need;
      }
      std::memcpy(buffer.get(), head, sizeof head);
      const size_t rest = s - sizeof head;
      if (in.ReadFull(buffer.get() + sizeof head, rest) < rest) throw CoderError("ZZIP: payload ends inside a block");
      at += s;
      const auto capacity = static_cast<uint32_t>(std::min<uint64_t>({left, need, 0x7FFFFFFF}));
      const int32_t d = ZZipDecompressBlock(buffer.get(), s, capacity);
      if (d < 0) throw CoderError(EngineMessage("cannot expand"));
      out.WriteAll(buffer.get(), static_cast<size_t>(d));
      left -= static_cast<uint64_t>(d);
      if (progress != nullptr) progress(d);
    }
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
