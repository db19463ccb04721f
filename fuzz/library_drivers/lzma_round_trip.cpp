// Packs the input with the LZMA driver and checks it unpacks to itself.
#include "driver_calls.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source = fuzz_input::ScratchPath("source");
  const std::string archive = fuzz_input::ScratchPath("archive");
  const std::string output = fuzz_input::ScratchPath("output");
  fuzz_input::WriteFile(source, data, size);
  // Small dictionaries and a range of fast-bytes values, picked by the input.
  int32_t fb = size > 0 ? 5 + data[0] % 269 : 64;
  LzmaPackFile(source.c_str(), archive.c_str(), 11, 64, fb);
  LzmaUnpackFile(archive.c_str(), output.c_str(), 11, static_cast<int64_t>(size));
  ZERB_FUZZ_CHECK(fuzz_input::FileHolds(output, data, size));
  return 0;
}
