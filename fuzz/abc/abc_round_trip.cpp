// The fuzz input compressed and expanded again must come back unchanged.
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
  if (size > (1u << 20)) return 0;
  const std::string src = fuzz_input::ScratchPath("source"), arc = fuzz_input::ScratchPath("payload"),
                    out = fuzz_input::ScratchPath("output");
  fuzz_input::WriteFile(src, data, size);
  AbcPackPayload(src, arc, 5);
  ZERB_FUZZ_CHECK(AbcUnpackPayload(arc, out, 5, int64_t(size)));
  ZERB_FUZZ_CHECK(fuzz_input::FileHolds(out, data, size));
  return 0;
}
