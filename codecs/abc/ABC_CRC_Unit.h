// Block checksum: the standard reflected CRC-32.
#pragma once

#include <cstdint>

class T_ABC_CRC32 {
 public:
  // 0 for a size of 0 or below.
  uint32_t Compute_CRC(const uint8_t* data, int32_t size) const;
};
