// Arbitrary bytes as a method 21 archive: a u32 (once the block size,
// which the unpack no longer takes) and a u32 recorded size (kept to a few MiB so that runs stay quick) as the header
// would give them, then the payload. The unpack ends, writes no more than
// the recorded size, and a failure leaves no output file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "coder_error.h"
#include "coders.h"
#include "platform.h"
#include "../fuzz_input.h"

using fuzz_input::Field;
using fuzz_input::kMaxRecordedSize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zplat::TempDirectory dir(zplat::SystemTempDir());
  const std::string arc = dir.Path() + "arc", out = dir.Path() + "out";
  const int64_t max_output = Field(data, size, 4) % (kMaxRecordedSize + 1);
  {
    zplat::File f = zplat::File::Create(arc);
    if (size > 8) f.WriteAll(data + 8, size - 8);
    f.Close();
  }
  try {
    ZZipUnpackFile(arc.c_str(), out.c_str(), 0, max_output, nullptr);
    if (zplat::FileSize(out) > max_output) std::abort();
  } catch (const CoderError&) {
    if (zplat::Exists(out)) std::abort();
  }
  zplat::RemoveFile(out);
  return 0;
}
