// File-type probe: the TypeCode an S3A stream is coded with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvex {

constexpr size_t kProbeSize = 64;

// probe: the first 64 bytes of the source, zero-padded when it is shorter.
uint8_t DetectType(const uint8_t* probe);

}  // namespace tarvex
