// Any input compresses into a block that expands to the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "zzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // CompressBlock works in place on this buffer, and its output may exceed the input by up to
  // kMaxGrowth bytes, which the next check enforces.
  std::vector<uint8_t> buf(size + zzip::kMaxGrowth);
  if (size) std::memcpy(buf.data(), data, size);
  const int32_t len = zzip::CompressBlock(buf.data(), static_cast<uint32_t>(size));
  ZERB_FUZZ_CHECK(len >= 0 && static_cast<size_t>(len) <= size + zzip::kMaxGrowth);
  // DecompressBlock also works in place, so the buffer must hold both the block and the restored
  // input.
  std::vector<uint8_t> out(std::max<size_t>(len, size));
  std::memcpy(out.data(), buf.data(), len);
  const int32_t d = zzip::DecompressBlock(out.data(), static_cast<uint32_t>(len), static_cast<uint32_t>(out.size()));
  ZERB_FUZZ_CHECK(d == static_cast<int32_t>(size) && (size == 0 || std::memcmp(out.data(), data, size) == 0));
  return 0;
}
