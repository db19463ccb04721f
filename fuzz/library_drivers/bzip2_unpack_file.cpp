// Feeds arbitrary payloads to the bzip2 unpack path: it must end with a
// result or an error, never a crash, hang or a wait for more input, and
// never write more than the recorded size that comes with the input (the
// write budget of an extraction holds it there).
#include <exception>

#include "driver_calls.h"
#include "platform.h"
#include "recorded_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = fuzz_input::ScratchPath("archive");
  const std::string output = fuzz_input::ScratchPath("output");
  const fuzz_input::SizedPayload in = fuzz_input::SplitRecordedSize(data, size);
  fuzz_input::WriteFile(archive, in.data, in.size);
  zplat::RemoveFile(output);  // the budget's files must be new
  try {
    zplat::OutputLimits limits;
    limits.room = in.max_output;
    Bzip2UnpackFile(archive.c_str(), output.c_str(), 0, &limits);
  } catch (const std::exception&) {
  }
  ZERB_FUZZ_CHECK(!zplat::Exists(output) || zplat::FileSize(output) <= in.max_output);
  return 0;
}
