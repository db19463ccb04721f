// The ZZIP engine's quick analysis and its reversible filters. The
// compressor applies only the run-length filter and the fixed-layout
// delta; the other inverses exist so that any block whose flags name them
// can still be read.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "zzip.h"
#include "byte_order.h"

namespace zzip {

namespace {

constexpr size_t kFail = SIZE_MAX;

// Rows 0x00..0x7F of the text filter's inverse alphabet; 0x80 and 0x81 map
// to FE and FF, every byte from 0x82 on to itself minus 7.
constexpr uint8_t kTextInverseLow[128] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x20, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x60, 0x0A, 0x1F, 0x21, 0x22, 0x2D, 0x3B, 0x3A,
    0x3F, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x23, 0x2C, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x25, 0x24, 0x3C, 0x3E, 0x3D, 0x26, 0x40, 0x41, 0x45, 0x49, 0x4F, 0x55, 0x42, 0x43, 0x44, 0x47, 0x46, 0x48,
    0x52, 0x4C, 0x53, 0x4D, 0x4E, 0x50, 0x51, 0x4A, 0x4B, 0x54, 0x57, 0x56, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E,
    0x5F, 0x1E, 0x61, 0x65, 0x69, 0x6F, 0x75, 0x62, 0x63, 0x64, 0x67, 0x66, 0x68, 0x72, 0x6C, 0x73, 0x6D, 0x6E, 0x70,
    0x71, 0x6A, 0x6B, 0x74, 0x77, 0x76, 0x78, 0x79, 0x7A, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD,
};

struct TextInverse {
  uint8_t t[256];
  constexpr TextInverse() : t() {
    for (int i = 0; i < 128; ++i) t[i] = kTextInverseLow[i];
    t[0x80] = 0xFE;
    t[0x81] = 0xFF;
    for (int i = 0x82; i < 256; ++i) t[i] = static_cast<uint8_t>(i - 7);
  }
};
constexpr TextInverse kTextInverse;

// Codes 123..129 of the sequence substitution.
constexpr uint8_t kTrigram[7][3] = {
    {0x76, 0x61, 0},    {0x63, 0x6E, 0},    {0x6B, 0x61, 0x77}, {0x61, 0x70, 0x68},
    {0x6A, 0x64, 0x6C}, {0x79, 0x64, 0x65}, {0x75, 0x6B, 0x62},
};
constexpr uint8_t kTrigramLen[7] = {2, 2, 3, 3, 3, 3, 3};

constexpr size_t kLayoutStart = 2320;
constexpr size_t kLayoutStride = 13;

}  // namespace

bool AnalyseBlock(const uint8_t* block, size_t m) {
  constexpr size_t kLongRun = 512;
  size_t run = 0;  // equal pairs ending at i
  size_t i = 0;
  // Eight pairs at a time: the zero bytes of a word XOR the word one byte
  // on mark them. Only the run across word borders matters, as no run
  // inside one word is long. The answer is known at the first long run.
  for (; i + 9 <= m; i += 8) {
    const uint64_t x = DecodeFixed64(block + i) ^ DecodeFixed64(block + i + 1);
    if (x == 0) {
      run += 8;
      if (run > kLongRun) return true;
      continue;
    }
    run += static_cast<size_t>(__builtin_ctzll(x)) >> 3;
    if (run > kLongRun) return true;
    run = static_cast<size_t>(__builtin_clzll(x)) >> 3;
  }
  for (; i < m; ++i) {
    const uint8_t next = i + 1 < m ? block[i + 1] : 0;
    if (block[i] == next) {
      if (++run > kLongRun) return true;
    } else {
      run = 0;
    }
  }
  return false;
}

namespace {
// Both directions see the bytes as they stand in the run-coded form: the
// eighth equal byte in a row (the first byte counts as following a 0) is
// followed by the length of the rest of its run.
class RunWatch {
 public:
  // True when ch is that eighth byte; the count starts again behind it.
  inline bool LengthFollows(uint8_t ch) {
    if (ch != prev_) {
      count_ = 0;
      prev_ = ch;
      return false;
    }
    if (++count_ < 7) return false;
    count_ = 0;
    return true;
  }

 private:
  uint8_t prev_ = 0;
  unsigned count_ = 0;
};
}  // namespace

size_t RunEncode(const uint8_t* src, size_t m, uint8_t* dst) {
  RunWatch watch;
  size_t o = 0, i = 0;
  while (i < m) {
    const uint8_t ch = src[i++];
    dst[o++] = ch;
    if (!watch.LengthFollows(ch)) continue;
    size_t c = 0;
    while (i < m && src[i] == ch) ++c, ++i;
    for (; c > 0; c >>= 1) dst[o++] = static_cast<uint8_t>(ch + (c & 1));
    if (i == m || src[i] == static_cast<uint8_t>(ch + 1) || src[i] == static_cast<uint8_t>(ch + 2))
      dst[o++] = static_cast<uint8_t>(ch + 2);
  }
  return o;
}

size_t RunDecode(const uint8_t* src, size_t m, uint8_t* dst, size_t limit) {
  RunWatch watch;
  size_t o = 0, i = 0;
  while (i < m) {
    const uint8_t ch = src[i++];
    if (o == limit) return kFail;
    dst[o++] = ch;
    if (!watch.LengthFollows(ch)) continue;
    const uint8_t one = static_cast<uint8_t>(ch + 1);
    uint64_t c = 0;
    unsigned k = 0;
    while (i < m && (src[i] == ch || src[i] == one)) {
      if (k == 32) return kFail;  // a run length has 32 digits at most
      if (src[i] == one) c |= uint64_t{1} << k;
      ++k, ++i;
    }
    if (i < m && src[i] == static_cast<uint8_t>(ch + 2)) ++i;
    if (c > limit - o) return kFail;
    std::memset(dst + o, ch, static_cast<size_t>(c));
    o += static_cast<size_t>(c);
  }
  return o;
}

void LayoutEncode(uint8_t* block, size_t m, uint8_t* tmp) {
  if (m <= kLayoutStart) return;
  size_t o = 0;
  for (size_t i = 0; i < kLayoutStride; ++i)
    for (size_t p = kLayoutStart + i; p < m; p += kLayoutStride)
      tmp[o++] = static_cast<uint8_t>(block[p] - block[p - kLayoutStride]);
  std::memcpy(block + kLayoutStart, tmp, o);
}

void LayoutDecode(uint8_t* block, size_t m, uint8_t* tmp) {
  if (m <= kLayoutStart) return;
  size_t j = kLayoutStart;
  for (size_t i = 0; i < kLayoutStride; ++i) {
    uint8_t prev = block[kLayoutStart + i - kLayoutStride];
    for (size_t q = kLayoutStart + i; q < m; q += kLayoutStride) {
      prev = static_cast<uint8_t>(block[j++] + prev);
      tmp[q - kLayoutStart] = prev;
    }
  }
  std::memcpy(block + kLayoutStart, tmp, m - kLayoutStart);
}

void ReverseBlock(uint8_t* block, size_t m) { std::reverse(block, block + m); }

void CallDecode(uint8_t* block, size_t m) {
  if (m <= 6) return;
  size_t p = 0;
  while (p < m - 6) {
    if (block[p] == 0xE8) {
      EncodeFixed32(block + p + 1, DecodeFixed32(block + p + 1) - static_cast<uint32_t>(p + 1));
      p += 5;
    } else {
      ++p;
    }
  }
}

void MediaDecode(uint8_t* block, size_t m, unsigned media_type) {
  if (m <= 4) return;
  if (media_type >= 1 && media_type <= 3) {
    const size_t d = media_type;
    for (size_t i = 4; i < m; ++i) block[i] = static_cast<uint8_t>(block[i] + block[i - d]);
    return;
  }
  if (media_type != 4 && media_type != 5) return;
  const size_t d = media_type == 4 ? 2 : 4;
  size_t i = 4;
  for (; i + 1 < m; i += 2) {
    EncodeFixed16(block + i, static_cast<uint16_t>(DecodeFixed16(block + i) + DecodeFixed16(block + i - d)));
  }
  if (i < m) block[i] = static_cast<uint8_t>(block[i] + block[i - d]);  // a lone low byte
}

size_t TextDecode(uint8_t* block, size_t m) {
  if (m == 0) return kFail;
  const uint8_t* t = kTextInverse.t;
  uint8_t a = t[block[0]];
  size_t i = 1, o = 0;
  while (i < m) {
    uint8_t x = t[block[i++]];
    if (a == 0x1E) {
      block[o++] = static_cast<uint8_t>(x - 0x20);
      if (i >= m) return kFail;
      x = t[block[i++]];
    } else {
      block[o++] = a;
      if (a == 0x0A && x == 0x20) {
        if (i >= m) return kFail;
        x = t[block[i++]];
      }
    }
    a = x;
  }
  block[o++] = a;
  return o;
}

size_t TrigramDecode(const uint8_t* src, size_t m, uint8_t* dst, size_t limit) {
  size_t o = 0;
  for (size_t i = 0; i < m; ++i) {
    const uint8_t b = src[i];
    if (b >= 123 && b <= 129) {
      const unsigned k = b - 123u;
      if (limit - o < kTrigramLen[k]) return kFail;
      for (unsigned j = 0; j < kTrigramLen[k]; ++j) dst[o++] = kTrigram[k][j];
    } else {
      if (o == limit) return kFail;
      dst[o++] = b;
    }
  }
  return o;
}

}  // namespace zzip
