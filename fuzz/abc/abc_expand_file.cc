// Arbitrary payload bytes through Expand_File: it answers, never faults.
#include "abc_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AbcFuzzEnv& env = AbcFuzzEnv::Get();
  WriteBytes(env.arc, data, size);
  env.mcp.Expand_File(env.arc, env.out, 0);
  return 0;
}
