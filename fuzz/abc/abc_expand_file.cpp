// Arbitrary payload bytes through the unpack: it answers or reports a
// payload longer than its bound, never faults, and never writes past it.
// The bound on the output comes in the first four bytes.
#include "abc_driver.h"
#include "coder_error.h"
#include "fuzz_input.h"
#include "work_pool.h"

namespace {

// One thread: the pool's scheduling is not what is being fuzzed.
const bool kOneThread = [] {
  zplat::SetWorkerThreadsForTests(1);
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz_input::SizedPayload in = fuzz_input::SplitSize(data, size);
  const std::string arc = fuzz_input::ScratchPath("payload"), out = fuzz_input::ScratchPath("output");
  fuzz_input::WriteFile(arc, in.data, in.size);
  try {
    AbcUnpackPayload(arc, out, 0, in.max_output);
  } catch (const CoderError&) {
  }
  ZERB_FUZZ_CHECK(zplat::FileSize(out) <= in.max_output);
  return 0;
}
