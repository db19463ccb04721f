// Packs the input with the bzip2 driver and checks it unpacks to itself.
#include "driver_calls.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source = fuzz_input::ScratchPath("source");
  const std::string archive = fuzz_input::ScratchPath("archive");
  const std::string output = fuzz_input::ScratchPath("output");
  fuzz_input::WriteFile(source, data, size);
  // A failure throws, and an escaping exception ends the run as a finding.
  Bzip2PackFile(source.c_str(), archive.c_str(), 7, 1);
  Bzip2UnpackFile(archive.c_str(), output.c_str(), 7);
  ZERB_FUZZ_CHECK(fuzz_input::FileHolds(output, data, size));
  return 0;
}
