// Feeds arbitrary payloads to the PPMZ record framing with a stand-in
// block decoder that stays within what the framing promises the library.
// The recorded size comes with the input and bounds what a record may claim.
#include <exception>

#include "fuzz_input.h"
#include "ppmz_driver.h"

namespace {
int32_t StandInDecode(void* in, void* out, int32_t n) {
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out) + 1024;
  for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(src[i % 1024] ^ i);
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = fuzz_input::ScratchPath("archive");
  const std::string output = fuzz_input::ScratchPath("output");
  const fuzz_input::SizedPayload in = fuzz_input::SplitSize(data, size);
  fuzz_input::WriteFile(archive, in.data, in.size);
  try {
    PpmzUnpackFileWith(&StandInDecode, archive.c_str(), output.c_str(), 0, in.max_output);
  } catch (const std::exception&) {
  }
  fuzz_input::Check(zplat::FileSize(output) <= in.max_output);
  return 0;
}
