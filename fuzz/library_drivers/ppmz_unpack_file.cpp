// Feeds arbitrary payloads to the PPMZ record framing with a stand-in
// block decoder that, like a real one, makes its output from the coded
// bytes and refuses a block they do not fill. The recorded size comes with
// the input and bounds what a record may claim.
#include <exception>

#include "ppmz_driver.h"
#include "recorded_size.h"

namespace {
// The coded block is runs of (count 1..255, byte); a zero count (the zeros
// behind the coded bytes, too) before the block is full, or a run that
// overfills it, is refused after part of the block was written.
int32_t StandInDecode(void* in, void* out, int32_t n) {
  const auto* src = static_cast<const uint8_t*>(in);
  auto* dst = static_cast<uint8_t*>(out) + 1024;
  int64_t done = 0;
  while (done < n) {
    const uint8_t count = *src++;
    const uint8_t value = *src++;
    if (count == 0 || count > n - done) return -1;
    for (int i = 0; i < count; ++i) dst[done++] = value;
  }
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = fuzz_input::ScratchPath("archive");
  const std::string output = fuzz_input::ScratchPath("output");
  const fuzz_input::SizedPayload in = fuzz_input::SplitRecordedSize(data, size);
  fuzz_input::WriteFile(archive, in.data, in.size);
  try {
    PpmzUnpackFileWith(&StandInDecode, archive.c_str(), output.c_str(), 0, in.max_output);
  } catch (const std::exception&) {
  }
  ZERB_FUZZ_CHECK(zplat::FileSize(output) <= in.max_output);
  return 0;
}
