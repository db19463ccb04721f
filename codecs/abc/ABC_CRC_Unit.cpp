/*
 * Computes the reflected CRC-32 of a byte range, using four 256-entry tables that are built once
 * during static initialization so that four bytes are folded per step.
 */
#include "ABC_CRC_Unit.h"

namespace {
struct CrcTables {
  uint32_t t[4][256];
  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[0][i] = c;
    }
    // Table k gives the effect of a byte followed by k zero bytes, which lets the main loop look
    // up four bytes independently.
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 4; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
};
const CrcTables kCrc;
}  // namespace

uint32_t T_ABC_CRC32::Compute_CRC(const uint8_t* p, int32_t size) const {
  if (size <= 0) return 0;
  uint32_t c = 0xFFFFFFFFu;
  int32_t i = 0;
  // Four bytes a step; the same value as the byte-wise table walk.
  for (; i + 4 <= size; i += 4) {
    c ^= uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
    c = kCrc.t[3][c & 0xFF] ^ kCrc.t[2][(c >> 8) & 0xFF] ^ kCrc.t[1][(c >> 16) & 0xFF] ^ kCrc.t[0][c >> 24];
  }
  for (; i < size; ++i) c = kCrc.t[0][(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}
