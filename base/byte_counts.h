// How often each byte value occurs in a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// counts[c] := how often c occurs in bytes[0..n). Counted in four tables:
// runs of one byte are common in the coders' columns, and a byte repeated
// at once would otherwise wait on its own count's store.
inline void CountBytes(const uint8_t* bytes, size_t n, uint32_t counts[256]) {
  uint32_t part[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++part[0][bytes[i]];
    ++part[1][bytes[i + 1]];
    ++part[2][bytes[i + 2]];
    ++part[3][bytes[i + 3]];
  }
  for (; i < n; ++i) ++part[0][bytes[i]];
  for (int c = 0; c < 256; ++c) counts[c] = part[0][c] + part[1][c] + part[2][c] + part[3][c];
}
