// SynLZ block compressor and decompressor.
//
// Block: a 2- or 4-byte header with the decoded length, then groups of one
// u32 control word (bit k = kind of item k: 0 literal byte, 1 token) and up
// to 32 items. Tokens: low nibble 15 = literal run of (b >> 4) + 9 bytes;
// 1..14 = match of nibble + 2 bytes from slot (u16 >> 4); 0 = match of
// e + 17 bytes from slot (u16 >> 4), e the third byte. Slots hold the most
// recent position with a given hash of its three bytes.
#include "SynLZ.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kSlots = 4096;
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 272;
constexpr uint32_t kMaxShort = 16;
constexpr uint32_t kMinRun = 9;
constexpr uint32_t kMaxRun = 24;
constexpr uint32_t kMaxLiteralItems = 8;  // longer pending stretches become runs
constexpr uint32_t kTailWithoutMatches = 10;

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Store32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

inline void Copy8(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); }
inline void Copy16(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 16); }
inline void Copy32(uint8_t* d, const uint8_t* s) {
  std::memcpy(d, s, 16);
  std::memcpy(d + 16, s + 16, 16);
}

// The slot of a position; only its first three bytes take part.
inline uint32_t HashValue(uint32_t v) { return (v ^ (v >> 12)) & (kSlots - 1); }
inline uint32_t Hash3(const uint8_t* p) {
  return HashValue(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16));
}

// ---- compressor -------------------------------------------------------------

// Output side of the compressor: the items and the control words that
// describe them. A new control word is reserved right behind the item that
// took bit 31 of the current one.
class BlockWriter {
 public:
  BlockWriter(uint8_t* op, uint8_t* end) : op_(op), end_(end), word_(op) { op_ += 4; }

  // k literal items taken from s (s + k never passes the source's end).
  void Literals(const uint8_t* s, uint32_t k, const uint8_t* src_end) {
    while (k > 0) {
      uint32_t m = 32 - used_;
      if (m > k) m = k;
      if (m <= 8 && end_ - op_ >= 8 && src_end - s >= 8) {
        Copy8(op_, s);
      } else if (end_ - op_ >= 32 && src_end - s >= 32) {
        Copy32(op_, s);
      } else {
        std::memcpy(op_, s, m);
      }
      op_ += m;
      s += m;
      k -= m;
      used_ += m;
      if (used_ == 32) NextWord();
    }
  }

  // One literal run of c (9..24) bytes from s.
  void Run(const uint8_t* s, uint32_t c, const uint8_t* src_end) {
    *op_++ = static_cast<uint8_t>(((c - kMinRun) << 4) | 0x0F);
    if (end_ - op_ >= 32 && src_end - s >= 32)
      Copy32(op_, s);
    else
      std::memcpy(op_, s, c);
    op_ += c;
    Token();
  }

  void Match(uint32_t slot, uint32_t len) {
    if (len <= kMaxShort) {
      Store16(op_, (slot << 4) | (len - 2));
      op_ += 2;
    } else {
      Store16(op_, slot << 4);
      op_[2] = static_cast<uint8_t>(len - (kMaxShort + 1));
      op_ += 3;
    }
    Token();
  }

  // Writes the last control word; returns the end of the block.
  uint8_t* Finish() {
    Store32(word_, bits_);
    return op_;
  }

 private:
  void Token() {
    bits_ |= 1u << used_;
    if (++used_ == 32) NextWord();
  }
  void NextWord() {
    Store32(word_, bits_);
    word_ = op_;
    op_ += 4;
    bits_ = 0;
    used_ = 0;
  }

  uint8_t* op_;
  uint8_t* const end_;
  uint8_t* word_;
  uint32_t bits_ = 0;
  uint32_t used_ = 0;
};

// Pending literals before a match: up to 8 as plain items, longer
// stretches as runs of at most 24 with the remainder handled the same way.
inline void EmitPending(BlockWriter& w, const uint8_t* s, uint32_t count, const uint8_t* src_end) {
  while (count > kMaxLiteralItems) {
    uint32_t c = count < kMaxRun ? count : kMaxRun;
    w.Run(s, c, src_end);
    s += c;
    count -= c;
  }
  if (count > 0) w.Literals(s, count, src_end);
}

}  // namespace

uint32_t SynLZWorstSize(uint32_t n) { return n + n / 8 + 16; }

uint32_t SynLZCompressBlock(const void* source, uint32_t n, void* destination) {
  const uint8_t* const src = static_cast<const uint8_t*>(source);
  uint8_t* const dst = static_cast<uint8_t*>(destination);
  uint8_t* op = dst;
  if (n <= 0x7FFF) {
    Store16(op, n);
    op += 2;
  } else {
    Store16(op, (n & 0x7FFF) | 0x8000);
    Store16(op + 2, (n >> 15) & 0xFFFF);
    op += 4;
  }
  if (n == 0) return 2;

  const uint8_t* const src_end = src + n;
  BlockWriter w(op, dst + SynLZWorstSize(n));

  // Each slot keeps its position and, as a key, its three bytes shifted up
  // with a low marker bit, so an empty slot (key 0) never compares equal.
  struct Slot {
    uint32_t pos;
    uint32_t key;
  };
  Slot table[kSlots];
  std::memset(table, 0, sizeof table);

  uint32_t p = 0;
  uint32_t lit = 0;  // first pending literal
  if (n > kTailWithoutMatches) {
    const uint32_t last = n - (kTailWithoutMatches + 1);
    while (p <= last) {
      const uint32_t v = Load32(src + p);
      const uint32_t h = HashValue(v);
      const uint32_t key = (v << 8) | 1;
      Slot& slot = table[h];
      const uint32_t c = slot.pos;
      const uint32_t k = slot.key;
      slot.pos = p;
      slot.key = key;
      if (k != key || p - c < kMinMatch) {
        ++p;
        continue;
      }
      EmitPending(w, src + lit, p - lit, src_end);
      const uint32_t room = n - p;
      const uint32_t cap = room < kMaxMatch ? room : kMaxMatch;
      uint32_t len = kMinMatch;
      for (;;) {
        if (len + 8 <= cap) {
          const uint64_t x = Load64(src + c + len) ^ Load64(src + p + len);
          if (x != 0) {
            len += static_cast<uint32_t>(std::countr_zero(x)) >> 3;
            break;
          }
          len += 8;
        } else {
          while (len < cap && src[c + len] == src[p + len]) ++len;
          break;
        }
      }
      w.Match(h, len);
      p += len;
      lit = p;
    }
  }
  // Pending literals at the end and the last bytes never form a run.
  w.Literals(src + lit, n - lit, src_end);
  return static_cast<uint32_t>(w.Finish() - dst);
}

int32_t SynLZBlockLength(const void* source, uint32_t size) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (size < 2) return SynLZRejected;
  uint32_t n = Load16(src);
  if (n & 0x8000) {
    if (size < 4) return SynLZRejected;
    n = (n & 0x7FFF) | (static_cast<uint32_t>(Load16(src + 2)) << 15);
  }
  return static_cast<int32_t>(n);
}

// The decoder enters positions into its table lazily: the table is only
// read at a match, and at a match the positions entered so far are exactly
// those the item-by-item rules would have entered (every position up to
// three bytes behind the output, but nothing inside an earlier match), so
// they are caught up there in one tight loop.
int32_t SynLZDecompressBlock(const void* source, uint32_t size, void* destination, uint32_t capacity) {
  const uint8_t* ip = static_cast<const uint8_t*>(source);
  const int32_t declared = SynLZBlockLength(ip, size);
  if (declared < 0) return SynLZRejected;
  const uint32_t n = static_cast<uint32_t>(declared);
  if (n > capacity) return SynLZRejected;
  if (n == 0) return 0;
  ip += (Load16(ip) & 0x8000) ? 4 : 2;
  const uint8_t* const end = static_cast<const uint8_t*>(source) + size;
  uint8_t* const out = static_cast<uint8_t*>(destination);

  uint32_t table[kSlots];
  std::memset(table, 0xFF, sizeof table);
  uint32_t o = 0;     // bytes written
  uint32_t next = 0;  // next position to enter

  for (;;) {
    if (end - ip < 4) return SynLZRejected;
    // Bit 32 marks the end of the word's 32 items.
    uint64_t bits = Load32(ip) | (uint64_t{1} << 32);
    ip += 4;
    if (ip == end) goto done;
    for (;;) {
      if (const uint32_t k = static_cast<uint32_t>(std::countr_zero(bits)); k != 0) {
        // k literal items; the block may end among them.
        const size_t avail = static_cast<size_t>(end - ip);
        const uint32_t m = k <= avail ? k : static_cast<uint32_t>(avail);
        if (m > n - o) return SynLZRejected;
        if (avail >= 32 && n - o >= 32)
          Copy32(out + o, ip);
        else
          std::memcpy(out + o, ip, m);
        ip += m;
        o += m;
        if (ip == end) goto done;
        bits >>= k;
      }
      if (bits == 1) break;

      const uint32_t b0 = ip[0];
      const uint32_t t = b0 & 0x0F;
      if (t == 0x0F) {
        const uint32_t c = (b0 >> 4) + kMinRun;
        const size_t avail = static_cast<size_t>(end - ip);
        if (avail <= c) return SynLZRejected;
        if (c > n - o) return SynLZRejected;
        if (avail >= 33 && n - o >= 32)
          Copy32(out + o, ip + 1);
        else
          std::memcpy(out + o, ip + 1, c);
        ip += 1 + c;
        o += c;
      } else {
        const uint32_t tb = t != 0 ? 2 : 3;
        if (static_cast<size_t>(end - ip) < tb) return SynLZRejected;
        const uint32_t slot = Load16(ip) >> 4;
        const uint32_t len = t != 0 ? t + 2 : ip[2] + (kMaxShort + 1);
        if (len > n - o) return SynLZRejected;
        ip += tb;
        // Catch up to three bytes behind the output, then look up.
        if (o >= 3) {
          // Bytes near the output were just stored; byte loads keep clear
          // of store-forwarding stalls that a 4-byte load across two
          // stores would cause.
          const uint32_t upto = o - 3;  // last position to enter now
          const uint32_t near = o >= 40 ? o - 40 : 0;
          for (; next < near; ++next) table[HashValue(Load32(out + next))] = next;
          for (; next <= upto; ++next) table[Hash3(out + next)] = next;
        }
        const uint32_t s = table[slot];
        if (s == kEmpty) return SynLZRejected;
        // A filled slot means o >= 3 and next >= o - 2. Enter those last
        // positions and the match's start now, from bytes that are long
        // written: the match's first three bytes equal those at its source.
        const uint8_t* from = out + s;
        const uint64_t around = out[o - 2] | (uint32_t{out[o - 1]} << 8) | (uint32_t{from[0]} << 16) | (uint32_t{from[1]} << 24) |
                                (uint64_t{from[2]} << 32);
        for (; next <= o; ++next) table[HashValue(static_cast<uint32_t>(around >> (8 * (next + 2 - o))))] = next;
        // Entered positions lie at least three bytes behind the output.
        const uint32_t d = o - s;
        uint8_t* op = out + o;
        if (n - o >= len + 16) {
          if (d >= 16) {
            for (uint32_t i = 0; i < len; i += 16) Copy16(op + i, from + i);
          } else if (d >= 8) {
            for (uint32_t i = 0; i < len; i += 8) Copy8(op + i, from + i);
          } else {
            for (uint32_t i = 0; i < len; ++i) op[i] = from[i];
          }
        } else {
          for (uint32_t i = 0; i < len; ++i) op[i] = from[i];
        }
        const uint32_t written = o + len;
        o = written;
        next = o;
      }
      if (ip == end) goto done;
      bits >>= 1;
      if (bits == 1) break;
    }
  }
done:
  return o == n ? static_cast<int32_t>(n) : SynLZRejected;
}
