// Arbitrary bytes as one ZZIP block: the decoder ends in a result or an
// error, inside a bounded capacity.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "zzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kCapacity = 1 << 20;
  if (size > kCapacity) return 0;
  std::vector<uint8_t> buf(kCapacity);
  if (size) std::memcpy(buf.data(), data, size);
  int32_t error = 0;
  const int32_t r = zzip::DecompressBlock(buf.data(), static_cast<uint32_t>(size), kCapacity, &error);
  ZERB_FUZZ_CHECK(r >= 0 || error != 0);
  ZERB_FUZZ_CHECK(r <= static_cast<int32_t>(kCapacity));
  return 0;
}
