// Any bytes through the block coder into a buffer of exactly the worst
// size, checked against the plain model byte for byte, and back through
// the decoder into a buffer of exactly the input's size.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "synlz.h"
#include "synlz_ref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint32_t n = static_cast<uint32_t>(size);
  std::unique_ptr<uint8_t[]> src(new uint8_t[n ? n : 1]);
  if (n) std::memcpy(src.get(), data, n);
  const uint32_t worst = synlz::WorstSize(n);
  std::unique_ptr<uint8_t[]> block(new uint8_t[worst]);
  const uint32_t len = synlz::CompressBlock(src.get(), n, block.get());
  ZERB_FUZZ_CHECK(len >= 2 && len <= worst);
  synlz_ref::Bytes model = synlz_ref::Compress(src.get(), n);
  ZERB_FUZZ_CHECK(model.size() == len && std::memcmp(model.data(), block.get(), len) == 0);
  std::unique_ptr<uint8_t[]> exact(new uint8_t[len]);
  std::memcpy(exact.get(), block.get(), len);
  std::unique_ptr<uint8_t[]> out(new uint8_t[n ? n : 1]);
  ZERB_FUZZ_CHECK(synlz::DecompressBlock(exact.get(), len, n ? out.get() : nullptr, n) == static_cast<int32_t>(n));
  ZERB_FUZZ_CHECK(n == 0 || std::memcmp(out.get(), src.get(), n) == 0);
  return 0;
}
