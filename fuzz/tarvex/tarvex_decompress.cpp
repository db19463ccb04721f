// Feeds an arbitrary payload to the S3A decoder. The first four input bytes
// (little-endian) are the recorded size of the original, taken over its
// whole range; the rest is the payload (TypeCode byte and coded bytes). A
// short damaged stream, like a genuine one of long runs, can decode to any
// size, so the recorded size is the only bound, and the output must never
// pass it. The decode goes to a sink that only counts, so a size of 2 GiB
// needs no disk; where the size is small the same payload also goes through
// the file operation behind decompress.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "mem_io.h"
#include "s3a_codec.h"
#include "tarvex_files.h"

namespace {

// Sizes up to this also run through the file operation.
constexpr int32_t kFileSizeMax = int32_t(1) << 20;

int32_t Continue(int32_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t recorded = static_cast<int32_t>(fuzz_input::Field(data, size, 0));
  const uint64_t limit = recorded < 0 ? 0 : uint64_t(recorded);
  data += 4, size -= 4;

  if (size > 0) {
    tarvex_test::MemSource src(data + 1, size - 1);
    tarvex_test::CountingSink sink;
    const tarvex::Status st = tarvex::DecodeStream(src, sink, data[0], Continue, limit);
    ZERB_FUZZ_CHECK(sink.count <= limit);
    ZERB_FUZZ_CHECK(st != tarvex::Status::kOverrun || sink.count == limit);
  }

  if (recorded <= kFileSizeMax) {
    const std::string arc = fuzz_input::ScratchPath("payload"), out = fuzz_input::ScratchPath("output");
    // A header of 5 bytes in front, as an archive has one.
    fuzz_input::WriteFile(arc, data, size, "HEADR");
    tarvex::DecompressFile(arc.c_str(), out.c_str(), 5, recorded, Continue);
    ZERB_FUZZ_CHECK(!zplat::Exists(out) || zplat::FileSize(out) <= int64_t(limit));
    zplat::RemoveFile(out);
  }
  return 0;
}
