// Any payload through SynLZUnpackFile: a u32 (once the block size, which
// the unpack no longer takes) and a u32 recorded size (kept to a few MiB so that runs stay quick) as the header would
// give them, then the payload, written behind a few header bytes in a temp file. The unpack ends and never writes past
// the recorded size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coder_error.h"
#include "method_drivers.h"
#include "fuzz_input.h"

using fuzz_input::Field;
using fuzz_input::kMaxRecordedSize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string arc = fuzz_input::ScratchPath("arc");
  const std::string out = fuzz_input::ScratchPath("out");
  const int64_t max_output = Field(data, size, 4) % (kMaxRecordedSize + 1);
  const int32_t offset = 5;
  fuzz_input::WriteFile(arc, data + (size > 8 ? 8 : size), size > 8 ? size - 8 : 0, "ZERBA");
  try {
    SynLZUnpackFile(arc.c_str(), out.c_str(), offset, max_output, nullptr);
  } catch (const CoderError&) {
  } catch (const zplat::IoError&) {
  }
  fuzz_input::Check(!zplat::Exists(out) || zplat::FileSize(out) <= max_output);
  return 0;
}
