// The fuzz input compressed and expanded again must come back unchanged.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "abc_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 1 MiB are skipped so each pack and unpack stays quick.
  if (size > (1u << 20)) return 0;
  AbcFuzzEnv& env = AbcFuzzEnv::Get();
  WriteBytes(env.src, data, size);
  AbcPackPayload(env.src, env.arc, 5);
  // A false answer from the unpack, with the input's own size as the bound, ends the run as a
  // crash.
  if (!AbcUnpackPayload(env.arc, env.out, 5, int64_t(size))) std::abort();
  zplat::File f = zplat::File::OpenRead(env.out);
  // One byte more than expected is asked for, so an output longer than the input shows as a count
  // mismatch.
  std::vector<uint8_t> back(size + 1);
  if (f.ReadFull(back.data(), back.size()) != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
  return 0;
}
