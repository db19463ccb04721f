// Arbitrary bytes as one ZZIP block: the decoder ends in a result or an
// error, inside a bounded capacity.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint32_t kCapacity = 1 << 20;
  if (size > kCapacity) return 0;
  std::vector<uint8_t> buf(kCapacity);
  if (size) std::memcpy(buf.data(), data, size);
  int32_t error = 0;
  const int32_t r = zzip::DecompressBlock(buf.data(), static_cast<uint32_t>(size), kCapacity, &error);
  if (r < 0 && error == 0) std::abort();
  if (r > static_cast<int32_t>(kCapacity)) std::abort();
  return 0;
}
