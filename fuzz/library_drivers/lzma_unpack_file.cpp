// Feeds arbitrary payloads to the LZMA unpack path: it must end with a
// result or an error, never a crash, hang or runaway allocation, and never
// write more than the recorded size that comes with the input.
#include <exception>

#include "driver_calls.h"
#include "recorded_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = fuzz_input::ScratchPath("archive");
  const std::string output = fuzz_input::ScratchPath("output");
  const fuzz_input::SizedPayload in = fuzz_input::SplitRecordedSize(data, size);
  // The payload's first byte picks a small payload offset, so offsets are covered too.
  int32_t offset = in.size > 0 ? in.data[0] % 4 : 0;
  fuzz_input::WriteFile(archive, in.data, in.size);
  try {
    LzmaUnpackFile(archive.c_str(), output.c_str(), offset, in.max_output);
  } catch (const std::exception&) {
  }
  ZERB_FUZZ_CHECK(zplat::FileSize(output) <= in.max_output);
  return 0;
}
