// A plain, slow rendering of the S3A model, step by step as the format
// describes it, to hold the fast coder to the format on large inputs.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvex_test {

// There are 258 slots per context for 2048 contexts: the largest, 1024 + 16 * 63 + 15, is 2047. A
// slot keeps its probability in the top 12 bits used and an update count, capped at 127, in its
// low 7 bits.
struct RefCoder {
  std::vector<uint32_t> slots = std::vector<uint32_t>(528384, 0x80000000u);
  uint32_t x1 = 0, x2 = 0xFFFFFFFFu;
  std::vector<uint8_t> out;

  void EncodeBit(uint32_t s, uint32_t y) {
    const uint32_t p = slots[s];
    const uint32_t xmid = x1 + ((x2 - x1) >> 12) * (p >> 20);
    if (y)
      x2 = xmid;
    else
      x1 = xmid + 1;
    const uint32_t k = p & 127;
    // The step shrinks as the count grows: 512 / (k + 2) is 256 at k = 0 and 4 at k = 126; masking
    // off the low 7 bits keeps the step from touching the count.
    const int32_t diff = int32_t(y << 23) - int32_t(p >> 9);
    const int32_t prod = int32_t(int64_t(diff) * int32_t(512 / (k + 2)));
    slots[s] = p + (k < 127 ? 1 : 0) + (uint32_t(prod) & 0xFFFFFF80u);
    // Once x1 and x2 share their top byte it is final, so it is written and both shift left, x2
    // taking 255 from below.
    while ((x1 ^ x2) < 0x01000000u) {
      out.push_back(uint8_t(x2 >> 24));
      x1 <<= 8;
      x2 = (x2 << 8) + 255;
    }
  }
  // The high nibble walks a tree at base+1..15, and h picks one of sixteen low-nibble trees from
  // base+16 on, so a byte uses 255 slots after base.
  void EncodeByte(uint32_t base, uint32_t c) {
    uint32_t h = c >> 4, l = c & 15, j = 1;
    for (int i = 3; i >= 0; --i) {
      uint32_t b = (h >> i) & 1;
      EncodeBit(base + j, b);
      j = 2 * j + b;
    }
    uint32_t base2 = base + 15 * (h + 1);
    j = 1;
    for (int i = 3; i >= 0; --i) {
      uint32_t b = (l >> i) & 1;
      EncodeBit(base2 + j, b);
      j = 2 * j + b;
    }
  }
};

// ranks_reversed tests rank 2 before rank 1: the fault the fixture for
// b1 = b2 != b0 must catch.
inline std::vector<uint8_t> RefEncode(const std::vector<uint8_t>& in, uint32_t m, uint32_t lanes,
                                      bool ranks_reversed = false) {
  RefCoder coder;
  std::vector<uint32_t> table(size_t(1) << 24, 0);
  uint32_t lane_hash[16] = {};
  uint32_t i = 0, c1 = 0;
  for (size_t pos = 0;; ++pos) {
    const uint32_t h = lane_hash[i];
    const uint32_t e = table[h];
    const uint32_t b0 = e & 255, b1 = (e >> 8) & 255, b2 = (e >> 16) & 255, n = (e >> 24) & 63;
    // With four or more repeats the context is 1024 + 16n + the top nibble of b2: n = 5 with b2 =
    // 0x3A gives 1107.
    const uint32_t ctx = n < 4 ? n * 256 + c1 : 1024 + 16 * n + (b2 >> 4);
    const uint32_t base = 258 * ctx;
    // A literal never equals b0, so an escape followed by b0 marks the end; the top byte of x1
    // then closes the stream.
    if (pos == in.size()) {
      coder.EncodeBit(base, 1);
      coder.EncodeBit(base + 1, 0);
      coder.EncodeByte(base + 2, b0);
      coder.out.push_back(uint8_t(coder.x1 >> 24));
      return coder.out;
    }
    const uint32_t c = in[pos];
    uint32_t ne;
    const bool hit1 = c == b1 && !(ranks_reversed && c == b2);
    if (c == b0) {
      coder.EncodeBit(base, 0);
      ne = b0 | b1 << 8 | b2 << 16 | (n < 63 ? n + 1 : 63) << 24;
    } else if (hit1) {
      coder.EncodeBit(base, 1);
      coder.EncodeBit(base + 1, 1);
      coder.EncodeBit(base + 2, 0);
      ne = c | b0 << 8 | b2 << 16 | 1u << 24;
    } else if (c == b2) {
      coder.EncodeBit(base, 1);
      coder.EncodeBit(base + 1, 1);
      coder.EncodeBit(base + 2, 1);
      ne = c | b0 << 8 | b1 << 16 | 1u << 24;
    } else {
      coder.EncodeBit(base, 1);
      coder.EncodeBit(base + 1, 0);
      coder.EncodeByte(base + 2, c);
      ne = c | b0 << 8 | b1 << 16;
    }
    table[h] = ne;
    // Lanes take turns, so each lane's hash covers every lanes-th byte.
    lane_hash[i] = uint32_t(h * m + c + 1) % (1u << 24);
    if (++i == lanes) i = 0;
    c1 = c;
  }
}

}  // namespace tarvex_test
