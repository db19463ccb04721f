// Any bytes as a SynLZ block, decoded into a buffer of exactly the
// declared length (so any overrun trips the sanitizer), and compared with
// the plain model of the format.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "synlz.h"
#include "synlz_ref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so reading past the block is caught too.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(block.get(), data, size);
  const int32_t declared = synlz::BlockLength(block.get(), static_cast<uint32_t>(size));
  // Keep the output modest: no block expands past synlz::kMaxExpansion.
  uint32_t capacity = declared < 0 ? 0 : static_cast<uint32_t>(declared);
  if (capacity > synlz::kMaxExpansion * size + 64) capacity = static_cast<uint32_t>(size);
  std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
  const int32_t r =
      synlz::DecompressBlock(block.get(), static_cast<uint32_t>(size), capacity ? out.get() : nullptr, capacity);
  auto model = synlz_ref::Decompress(block.get(), size, capacity);
  ZERB_FUZZ_CHECK((r >= 0) == model.has_value());
  if (r >= 0) {
    ZERB_FUZZ_CHECK(static_cast<size_t>(r) == model->size());
    ZERB_FUZZ_CHECK(r == 0 || std::memcmp(out.get(), model->data(), model->size()) == 0);
  }
  return 0;
}
