// Arbitrary bytes as a method 21 archive: a u32 (once the block size,
// which the unpack no longer takes) and a u32 recorded size (kept to a few MiB so that runs stay quick) as the header
// would give them, then the payload. The unpack ends, writes no more than
// the recorded size, and a failure leaves no output file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "coder_error.h"
#include "method_drivers.h"
#include "fuzz_input.h"

using fuzz_input::Field;
using fuzz_input::kMaxRecordedSize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string arc = fuzz_input::ScratchPath("arc"), out = fuzz_input::ScratchPath("out");
  const int64_t max_output = Field(data, size, 4) % (kMaxRecordedSize + 1);
  fuzz_input::WriteFile(arc, data + (size > 8 ? 8 : size), size > 8 ? size - 8 : 0);
  try {
    ZZipUnpackFile(arc.c_str(), out.c_str(), 0, max_output, nullptr);
    fuzz_input::Check(zplat::FileSize(out) <= max_output);
  } catch (const CoderError&) {
    fuzz_input::Check(!zplat::Exists(out));
  }
  zplat::RemoveFile(out);
  return 0;
}
