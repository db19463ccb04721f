// Arbitrary payload bytes through the unpack: it answers or reports a
// payload longer than its bound, never faults, and never writes past it.
#include "abc_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AbcFuzzEnv& env = AbcFuzzEnv::Get();
  const int64_t bound = SplitBound(&data, &size);
  WriteBytes(env.arc, data, size);
  try {
    AbcUnpackPayload(env.arc, env.out, 0, bound);
  } catch (const CoderError&) {
  }
  if (zplat::FileSize(env.out) > bound) __builtin_trap();
  return 0;
}
