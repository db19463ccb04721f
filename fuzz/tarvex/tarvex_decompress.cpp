// Feeds an arbitrary payload file to decompress. The first four input bytes
// (little-endian) are the recorded size of the original, the rest is the
// payload (TypeCode byte and coded bytes). A damaged stream can expand far
// beyond its size; the recorded size is the only bound, and the output must
// never pass it.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "tarvex_files.h"

namespace {

// Keeps a runaway decode short; any size up to it is fed as given, and a
// negative one (no output allowed) as well.
constexpr int32_t kMaxSize = int32_t(2) << 20;

int32_t Continue(int32_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t recorded = static_cast<int32_t>(fuzz_input::Field(data, size, 0));
  if (recorded > kMaxSize) recorded = kMaxSize;
  data += 4, size -= 4;

  const std::string arc = fuzz_input::ScratchPath("payload"), out = fuzz_input::ScratchPath("output");
  // A header of 5 bytes in front, as an archive has one.
  fuzz_input::WriteFile(arc, data, size, "HEADR");
  tarvex::DecompressFile(arc.c_str(), out.c_str(), 5, recorded, Continue);
  fuzz_input::Check(!zplat::Exists(out) || zplat::FileSize(out) <= (recorded < 0 ? 0 : recorded));
  zplat::RemoveFile(out);
  return 0;
}
