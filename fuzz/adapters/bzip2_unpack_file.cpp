// Feeds arbitrary payloads to the bzip2 unpack path: it must end with a
// result or an error, never a crash, hang or a wait for more input.
#include <exception>

#include "method_drivers.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = fuzz_input::ScratchPath("archive");
  const std::string output = fuzz_input::ScratchPath("output");
  fuzz_input::WriteFile(archive, data, size);
  try {
    BZip2UnpackFile(archive.c_str(), output.c_str(), 0);
  } catch (const std::exception&) {
  }
  return 0;
}
