// Any payload through SynLZUnpackFile: a u32 (once the block size, which
// the unpack no longer takes) and a u32 recorded size (kept to a few MiB so that runs stay quick) as the header would give
// them, then the payload, written behind a few header bytes in a temp
// file. The unpack ends and never writes past the recorded size.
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
  const std::string arc = dir.Path() + "arc";
  const std::string out = dir.Path() + "out";
  const int64_t max_output = Field(data, size, 4) % (kMaxRecordedSize + 1);
  const int32_t offset = 5;
  {
    zplat::File f = zplat::File::Create(arc);
    f.WriteAll("ZERBA", offset);
    if (size > 8) f.WriteAll(data + 8, size - 8);
    f.Close();
  }
  try {
    SynLZUnpackFile(arc.c_str(), out.c_str(), offset, max_output, nullptr);
  } catch (const CoderError&) {
  } catch (const zplat::IoError&) {
  }
  if (zplat::Exists(out) && zplat::FileSize(out) > max_output) std::abort();
  return 0;
}
