// Arbitrary bytes as a method 21 archive: a u32 recorded size over its
// whole range (0..2^31-1) as the header would give it, then the payload.
// The unpack ends, writes no more than the recorded size, and a failure
// leaves no output file; the decoder's own storage limit and the fuzzer's
// memory limit are the only bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "coder_error.h"
#include "fuzz_input.h"
#include "driver_calls.h"

using fuzz_input::Field;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (zplat::SetMessageSink([](const std::string&) {}), true);
  (void)quiet;
  const std::string arc = fuzz_input::ScratchPath("arc"), out = fuzz_input::ScratchPath("out");
  const int64_t max_output = Field(data, size, 0) & 0x7FFFFFFF;
  fuzz_input::WriteFile(arc, data + (size > 4 ? 4 : size), size > 4 ? size - 4 : 0);
  try {
    ZzipUnpackFile(arc.c_str(), out.c_str(), 0, max_output, nullptr);
    ZERB_FUZZ_CHECK(zplat::FileSize(out) <= max_output);
  } catch (const CoderError&) {
    ZERB_FUZZ_CHECK(!zplat::Exists(out));
  }
  zplat::RemoveFile(out);
  return 0;
}
