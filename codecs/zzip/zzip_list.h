// The list of byte values behind the list-update code, shared by its
// stand-alone pass and the block decoder's fused one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zzip {

// The list of 256 byte values, eight to a word (place i in bits 8 * (i % 8)
// of its word), so that finding a byte and moving the places below it up
// by one take a few word operations instead of two library calls per byte.
// Places 0..7, where nearly every byte is found, have a word of their own
// that the loops keep in a register.
class ByteList {
 public:
  ByteList() {
    front_ = Word(0);
    for (unsigned k = 0; k < 31; ++k) deep_[k] = Word(8 * (k + 1));
  }

  inline uint8_t At(unsigned r) const {
    const uint64_t w = r < 8 ? front_ : deep_[(r >> 3) - 1];
    return static_cast<uint8_t>(w >> (8 * (r & 7)));
  }

  // The place of b, which is always in the list.
  inline unsigned Find(uint8_t b) const {
    const uint64_t pattern = 0x0101010101010101ull * b;
    if (const uint64_t z = ZeroBytes(front_ ^ pattern)) return static_cast<unsigned>(__builtin_ctzll(z)) >> 3;
    for (unsigned k = 0;; ++k) {
      if (const uint64_t z = ZeroBytes(deep_[k] ^ pattern))
        return 8 * (k + 1) + (static_cast<unsigned>(__builtin_ctzll(z)) >> 3);
    }
  }

  // Swaps places 0 and 1.
  inline void SwapFront() {
    const uint64_t w = front_;
    front_ = (w & ~0xFFFFull) | ((w & 0xFF) << 8) | ((w >> 8) & 0xFF);
  }
  // Swaps places 0 and 1 when swap (0 or 1) is 1, without a branch.
  inline void SwapFrontIf(unsigned swap) {
    const uint64_t w = front_;
    const uint64_t swapped = (w & ~0xFFFFull) | ((w & 0xFF) << 8) | ((w >> 8) & 0xFF);
    const uint64_t take = 0 - static_cast<uint64_t>(swap);
    front_ = (swapped & take) | (w & ~take);
  }

  // Moves the byte b at place r (>= 2) to place 1, places 1..r-1 one up.
  inline void MoveToSecond(unsigned r, uint8_t b) {
    const uint64_t w = front_;
    const uint64_t b1 = static_cast<uint64_t>(b) << 8;
    if (r < 8) {
      const uint64_t mask = (~0ull >> (56 - 8 * r)) & ~0xFFFFull;  // places 2..r
      front_ = (w & ~(mask | 0xFF00)) | ((w << 8) & mask) | b1;
      return;
    }
    front_ = ((w << 8) & ~0xFFFFull) | b1 | (w & 0xFF);
    uint64_t carry = w >> 56;  // the top byte of the word below, before the move
    if constexpr (std::endian::native == std::endian::little) {
      // Place p >= 8 is byte p - 8 of the deep words in memory, so places
      // 8..r-1 move up as one block: a single short memmove beats a loop
      // of word steps whose end mispredicts, and deep places are common in
      // blocks of binary data.
      uint8_t* deep = reinterpret_cast<uint8_t*>(deep_);
      std::memmove(deep + 1, deep, r - 8);
      deep[0] = static_cast<uint8_t>(carry);
      return;
    }
    const unsigned last = (r >> 3) - 1;
    for (unsigned k = 0; k <= last; ++k) {
      const uint64_t d = deep_[k];
      const uint64_t mask = k < last ? ~0ull : ~0ull >> (56 - 8 * (r & 7));
      deep_[k] = (d & ~mask) | (((d << 8) | carry) & mask);
      carry = d >> 56;
    }
  }

 private:
  static uint64_t Word(unsigned first) {
    uint64_t w = 0;
    for (unsigned j = 0; j < 8; ++j) w |= static_cast<uint64_t>(first + j) << (8 * j);
    return w;
  }
  // The lowest flagged byte is exactly the lowest zero byte of x (false
  // flags only sit above a true one).
  static inline uint64_t ZeroBytes(uint64_t x) { return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull; }

  uint64_t front_;
  uint64_t deep_[31];
};

// The decoding side, one rank at a time: a byte moves to the second place
// first, and to the front when it comes again at once.
class ListDecoder {
 public:
  // The byte of rank 0, which changes nothing but the memory of the last
  // rank.
  __attribute__((always_inline)) inline uint8_t Zero() {
    prev_ = 0;
    return list_.At(0);
  }
  __attribute__((always_inline)) inline uint8_t Next(unsigned r) { return r > 1 ? Far(r) : Near(r); }

  // Rank 0 or 1, without a branch: which of the two comes is random in
  // much of a block, and a mispredicted choice here would also throw away
  // the coders' work that runs beside it.
  __attribute__((always_inline)) inline uint8_t Near(unsigned r) {
    const uint8_t b = list_.At(r);
    list_.SwapFrontIf(r & prev_);  // a second 1 in a row moves to the front
    prev_ = r;
    return b;
  }
  // Rank 2 or more: the byte moves to the second place.
  __attribute__((always_inline)) inline uint8_t Far(unsigned r) {
    const uint8_t b = list_.At(r);
    list_.MoveToSecond(r, b);
    prev_ = 1;
    return b;
  }

 private:
  ByteList list_;
  unsigned prev_ = 0;  // 1 when the last rank was not 0
};

}  // namespace zzip
