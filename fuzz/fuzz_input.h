// Fields that the unpack targets take from the front of the fuzz input, as
// an archive header would give them to a coder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_input {

// The little-endian u32 at `at`; bytes past the input count as zero.
inline uint32_t Field(const uint8_t* data, size_t size, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k)
    if (at + k < size) v |= static_cast<uint32_t>(data[at + k]) << (8 * k);
  return v;
}

// The recorded sizes the chunked targets use: a few MiB keep runs quick.
constexpr uint32_t kMaxRecordedSize = 4 << 20;

}  // namespace fuzz_input
