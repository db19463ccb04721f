// Any payload through SynLzUnpackFile: a u32 recorded size over its whole
// range (0..2^31-1) as the header would give it, then the payload, written
// behind a few header bytes in a temp file. The unpack ends and never
// writes past the recorded size; the records and the fuzzer's memory limit
// are the only bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coder_error.h"
#include "fuzz_input.h"
#include "driver_calls.h"

using fuzz_input::Field;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string arc = fuzz_input::ScratchPath("arc");
  const std::string out = fuzz_input::ScratchPath("out");
  const int64_t max_output = Field(data, size, 0) & 0x7FFFFFFF;
  const int32_t offset = 5;
  fuzz_input::WriteFile(arc, data + (size > 4 ? 4 : size), size > 4 ? size - 4 : 0, "ZERBA");
  try {
    SynLzUnpackFile(arc.c_str(), out.c_str(), offset, max_output, nullptr);
  } catch (const CoderError&) {
  } catch (const zplat::IoError&) {
  }
  ZERB_FUZZ_CHECK(!zplat::Exists(out) || zplat::FileSize(out) <= max_output);
  zplat::RemoveFile(out);
  return 0;
}
