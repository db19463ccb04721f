// Method 21 file routines: the payload is a chain of records, each a u32
// block length followed by one ZZIP block that codes one chunk of at most
// BlockBytes source bytes; the end of the archive ends the chain.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "LiteZZip.h"
#include "LiteZZip_bytes.h"
#include "coder_error.h"
#include "coders.h"
#include "platform.h"

namespace {

constexpr int64_t kMinBlockBytes = 1024;
constexpr int64_t kMaxBlockBytes = int64_t{128} << 20;
constexpr uint64_t kUnpackFactor = 10;  // a stored block never exceeds 10 x BlockBytes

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

void ZZipUnpackFile(const char* archive, const char* output, int32_t offset, int32_t block_bytes,
                    TCountProgress progress) {
  if (archive == nullptr || output == nullptr) throw CoderError("ZZIP: no file name");
  CheckArguments(offset, block_bytes);
  zplat::File in = zplat::File::OpenRead(archive);
  zplat::File out = zplat::File::Create(output);
  try {
    in.Seek(offset);
    const uint64_t capacity = kUnpackFactor * static_cast<uint64_t>(block_bytes);
    // Grown to what each block needs, never past the capacity.
    std::vector<uint8_t> buffer;
    for (;;) {
      uint8_t len[4];
      const size_t got = in.ReadFull(len, 4);
      if (got == 0) break;
      if (got < 4) throw CoderError("ZZIP: payload ends inside a block length");
      const uint32_t s = Get32(len);
      if (s < ZZipStoredHeader || s > capacity) throw CoderError("ZZIP: bad block length");
      if (buffer.size() < s) buffer.resize(s);
      if (in.ReadFull(buffer.data(), s) < s) throw CoderError("ZZIP: payload ends inside a block");
      // A coded block decodes to at most its hint less 32 bytes, a stored
      // one to less than its length.
      uint64_t need = s;
      if (((buffer[8] | buffer[9] << 8) & ZZipFlagStored) == 0) {
        const uint32_t hint = Get32(buffer.data());
        const uint64_t ref = hint >= 32 ? hint - 32u : 0;
        need = std::max<uint64_t>(s, std::min(ref, capacity));
      }
      if (buffer.size() < need) buffer.resize(need);
      const int32_t d = ZZipDecompressBlock(buffer.data(), s, static_cast<uint32_t>(need));
      if (d < 0) throw CoderError(EngineMessage("cannot expand"));
      out.WriteAll(buffer.data(), static_cast<size_t>(d));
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
