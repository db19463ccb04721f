// SynLZ block compressor and decompressor.
//
// Block: a 2- or 4-byte header with the decoded length, then groups of one
// u32 control word (bit k = kind of item k: 0 literal byte, 1 token) and up
// to 32 items. Tokens: low nibble 15 = literal run of (b >> 4) + 9 bytes;
// 1..14 = match of nibble + 2 bytes from slot (u16 >> 4); 0 = match of
// e + 17 bytes from slot (u16 >> 4), e the third byte. Slots hold the most
// recent position with a given hash of its three bytes.
#include "synlz.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_order.h"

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

inline void Copy8(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 8); }
inline void Copy16(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 16); }
inline void Copy32(uint8_t* d, const uint8_t* s) {
  std::memcpy(d, s, 16);
  std::memcpy(d + 16, s + 16, 16);
}

// The number of equal leading bytes of a and b, at most 16.
inline uint32_t EqualPrefix16(const uint8_t* a, const uint8_t* b) {
#if defined(__x86_64__) && defined(__GNUC__)
  // One asm block, so that the two vectors never exist for the register
  // allocator: GCC 12 otherwise parks them in stack slots whenever the
  // match loop around it changes shape (pcmpeqb takes no unaligned memory
  // operand), which puts a store and a reload on the loop's critical path.
  uint32_t k;
  __m128i x, y;
  asm("movdqu %3, %1\n\t"
      "movdqu %4, %2\n\t"
      "pcmpeqb %2, %1\n\t"
      "pmovmskb %1, %0\n\t"
      "not %0\n\t"
      "rep bsf %0, %0"  // the inverted mask has bit 16 set
      : "=&r"(k), "=&x"(x), "=&x"(y)
      : "m"(*reinterpret_cast<const uint8_t(*)[16]>(a)), "m"(*reinterpret_cast<const uint8_t(*)[16]>(b)));
  return k;
#elif defined(__SSE2__)
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
  return static_cast<uint32_t>(__builtin_ctz(~equal));  // bit 16 of ~equal is set
#else
  const uint64_t y0 = DecodeFixed64(a) ^ DecodeFixed64(b);
  if (y0 != 0) return static_cast<uint32_t>(__builtin_ctzll(y0)) >> 3;
  const uint64_t y1 = DecodeFixed64(a + 8) ^ DecodeFixed64(b + 8);
  return y1 != 0 ? 8 + (static_cast<uint32_t>(__builtin_ctzll(y1)) >> 3) : 16;
#endif
}

// The slot of a position; only its first three bytes take part.
inline uint32_t HashValue(uint32_t v) { return (v ^ (v >> 12)) & (kSlots - 1); }

// HashValue(v) for position i of base, whose first bytes are v, one step
// shorter: bits 12..23 of v come from a 2-byte load at i + 1 instead of a
// shift, and the two halves meet in a single xor. The match loop waits for
// this slot after every match. (The empty asm statements keep the compiler
// from folding it back into the shift-xor-and chain; base + i, not a
// pointer to the position, keeps both loads a single address step.)
inline uint32_t HashAt(const uint8_t* base, uint32_t i, uint32_t v) {
  uint32_t low = v & (kSlots - 1);
  asm("" : "+r"(low));
  uint32_t high = DecodeFixed16(base + i + 1);
  asm("" : "+r"(high));
  return low ^ (high >> 4);
}

inline uint32_t Hash3(const uint8_t* p) { return HashValue(DecodeFixed24(p)); }

// The slot in the low 12 bits of mixed when `enter` holds, else the
// decoder's spare slot. Arithmetic on purpose: the compiler would branch
// on a conditional here, and stretch lengths are unpredictable.
inline uint32_t SlotOrSpare(uint64_t mixed, bool enter) {
  const uint32_t keep = 0u - static_cast<uint32_t>(enter);
  return (static_cast<uint32_t>(mixed) & (kSlots - 1) & keep) | (kSlots & ~keep);
}

// ---- compressor -------------------------------------------------------------

// Output side of the compressor: the items and the control words that
// describe them. A new control word is reserved right behind the item that
// took bit 31 of the current one.
//
// A block never comes within 8 bytes of synlz::WorstSize (all literals need
// n + 4 * (n div 32) + 8 at most), so 8-byte stores at the write position
// always stay inside the destination.
//
// Every member is forced inline: the writer then lives in registers of the
// match loop, where an out-of-line call would send it through memory.
class BlockWriter {
 public:
  BlockWriter(uint8_t* op, uint8_t* end) : op_(op), end_(end), word_(op) { op_ += 4; }

  // k literal items taken from s (s + k never passes the source's end).
  inline __attribute__((always_inline)) void Literals(const uint8_t* s, uint32_t k, const uint8_t* src_end) {
    while (k > 0) {
      uint32_t m = 32 - used_;
      if (m > k) m = k;
      if (m <= 8 && src_end - s >= 8) {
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

  // The literals pending before a match (at least 8 source bytes follow
  // them): up to 8 as plain items, longer stretches as runs of at most 24,
  // the remainder handled the same way.
  inline __attribute__((always_inline)) void Pending(const uint8_t* s, uint32_t count, const uint8_t* src_end) {
    // The common case, 0..8 literals that fit the control word, runs
    // without a branch on the count.
    if (count <= kMaxLiteralItems && used_ + count < 32) [[likely]] {
      Copy8(op_, s);
      op_ += count;
      used_ += count;
      return;
    }
    while (count > kMaxLiteralItems) {
      uint32_t c = count < kMaxRun ? count : kMaxRun;
      Run(s, c, src_end);
      s += c;
      count -= c;
    }
    if (count > 0) Literals(s, count, src_end);
  }

  inline __attribute__((always_inline)) void Match(uint32_t slot, uint32_t len) {
    // One 4-byte store either way; a short match keeps two of its bytes,
    // a long one three.
    const bool is_long = len > kMaxShort;
    EncodeFixed32(op_, (slot << 4) | (is_long ? (len - (kMaxShort + 1)) << 16 : len - 2));
    op_ += 2 + static_cast<uint32_t>(is_long);
    MatchToken();
  }

  // Writes the last control word; returns the end of the block.
  inline __attribute__((always_inline)) uint8_t* Finish() {
    EncodeFixed32(word_, bits_);
    return op_;
  }

 private:
  // One literal run of c (9..24) bytes from s.
  inline __attribute__((always_inline)) void Run(const uint8_t* s, uint32_t c, const uint8_t* src_end) {
    *op_++ = static_cast<uint8_t>(((c - kMinRun) << 4) | 0x0F);
    if (end_ - op_ >= 32 && src_end - s >= 32)
      Copy32(op_, s);
    else
      std::memcpy(op_, s, c);
    op_ += c;
    Token();
  }
  inline __attribute__((always_inline)) void Token() {
    bits_ |= 1u << used_;
    if (++used_ == 32) [[unlikely]]
      NextWord();
  }
  // Token() for a match, without its branch: matches come at no
  // predictable point of the word, so the branch would often miss. The word
  // is stored every time, which leaves nothing to do when it is complete
  // but to reserve the next one behind the token.
  inline __attribute__((always_inline)) void MatchToken() {
    bits_ |= 1u << used_;
    ++used_;
    EncodeFixed32(word_, bits_);
    const uint32_t full = used_ >> 5;  // 1 when the token took bit 31
    word_ = full ? op_ : word_;
    op_ += full << 2;
    bits_ &= full - 1;
    used_ &= 31;
  }
  inline __attribute__((always_inline)) void NextWord() {
    EncodeFixed32(word_, bits_);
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

// A match copy that may overlap its source (distance d >= 3) or end near
// the end of the output (room bytes left, at least len).
inline void CopyMatch(uint8_t* op, const uint8_t* from, uint32_t len, uint32_t d, uint32_t room) {
  if (room >= len + 16) {
    if (d >= 8) {
      for (uint32_t i = 0; i < len; i += 8) Copy8(op + i, from + i);
      return;
    }
    // Repeat the d-byte pattern until a whole number of periods covers
    // 8 bytes, then copy 8 bytes at a time from that far back. (A table,
    // not a division: short periods are common in some data.)
    static constexpr uint8_t kPeriod[8] = {8, 8, 8, 9, 8, 10, 12, 14};  // d * ceil(8 / d)
    const uint32_t period = kPeriod[d];
    uint32_t i = 0;
    for (; i < period && i < len; ++i) op[i] = from[i];
    for (; i < len; i += 8) Copy8(op + i, op + i - period);
    return;
  }
  for (uint32_t i = 0; i < len; ++i) op[i] = from[i];
}

// The length of a match known to cover `len` bytes, extended up to cap.
inline uint32_t ExtendMatch(const uint8_t* src, uint32_t c, uint32_t p, uint32_t len, uint32_t cap) {
  // 16 bytes a step while they fit: a long match takes half the steps
  // (and half the loop branches) of 8-byte ones.
  while (len + 16 <= cap) {
    const uint32_t k = EqualPrefix16(src + c + len, src + p + len);
    len += k;
    if (k < 16) return len;
  }
  while (len + 8 <= cap) {
    const uint64_t y = DecodeFixed64(src + c + len) ^ DecodeFixed64(src + p + len);
    if (y != 0) return len + (static_cast<uint32_t>(std::countr_zero(y)) >> 3);
    len += 8;
  }
  while (len < cap && src[c + len] == src[p + len]) ++len;
  return len;
}

// Position-table entries: a slot's position and a key of its three bytes in
// one word, so that one load answers both "same bytes?" and "from where?".
// An empty slot is 0, whose key never equals a real one (the marker bit).
//
// Blocks up to 512 KiB: 19 bits of position and 13 of key. The key needs
// only bits 12..23 of the bytes, as the slot number supplies the rest
// (h xor (v shr 12) = v and 0xFFF). Half the size of the wide table, so it
// shares the level-1 cache better with the data.
struct NarrowSlots {
  using Entry = uint32_t;
  static constexpr uint32_t kMaxBlock = 1u << 19;
  static Entry Key(uint32_t v) { return ((v << 8) | 0x80000u) & 0xFFF80000u; }
  static Entry KeyOf(Entry e) { return e & 0xFFF80000u; }
  static uint32_t PositionOf(Entry e) { return e & 0x7FFFFu; }
  static constexpr Entry kPositions = Entry{1} << 19;  // above every position
};

// Any block: the position in the low half, the three bytes and a marker
// bit above it.
struct WideSlots {
  using Entry = uint64_t;
  static Entry Key(uint32_t v) { return uint64_t{(v << 8) | 1} << 32; }
  static Entry KeyOf(Entry e) { return e & 0xFFFFFFFF00000000u; }
  static uint32_t PositionOf(Entry e) { return static_cast<uint32_t>(e); }
  static constexpr Entry kPositions = Entry{1} << 32;
};

// Whether the entry e of position p's slot fails to start a match, key
// being p's key: a match needs the same key and a distance of at least
// kMinMatch. One compare instead of two: with equal keys (key | p) - e is
// the distance, with different ones the keys' difference puts it at
// kPositions or above.
template <class Slots>
inline bool NoMatch(typename Slots::Entry key, uint32_t p, typename Slots::Entry e) {
  return (key | p) - e - kMinMatch >= Slots::kPositions - kMinMatch;
}

// The items of a block of n >= 1 bytes, written from op on (end: the end
// of the destination); returns the end of the block.
template <class Slots>
uint8_t* CompressItems(const uint8_t* const src, const uint32_t n, uint8_t* op, uint8_t* end) {
  using Entry = typename Slots::Entry;
  const uint8_t* const src_end = src + n;
  BlockWriter w(op, end);
  uint32_t p = 0;
  uint32_t lit = 0;  // first pending literal
  if (n <= kTailWithoutMatches) {
    w.Literals(src, n, src_end);
    return w.Finish();
  }
  Entry table[kSlots];
  std::memset(table, 0, sizeof table);
  const uint32_t last = n - (kTailWithoutMatches + 1);

  // Positions with at least 16 bytes left, the bulk, run without any check
  // of the room; the last few take the careful loop below.
  if (n >= 16) {
    const uint32_t last_wide = n - 16;  // below last
    uint32_t v = DecodeFixed32(src);
    uint32_t h = HashValue(v);
    Entry e = table[h];
    for (;;) {
      const Entry key = Slots::Key(v);
      table[h] = key | p;
      // The next position's slot is read now, behind this position's entry:
      // when this one turns out a literal, the next test has its slot at
      // hand, which shortens a mispredicted branch's way back on track.
      const uint32_t v1 = DecodeFixed32(src + p + 1);
      const uint32_t h1 = HashValue(v1);
      const Entry e1 = table[h1];
      const uint32_t c = Slots::PositionOf(e);  // 0 when empty
      // The first 16 bytes are compared before the match is confirmed, so
      // the length is on its way when the branch resolves (the empty asm
      // keeps the compiler from moving it behind the branch). An empty slot
      // names position 0, which is always readable here.
      uint32_t len = EqualPrefix16(src + c, src + p);
      asm("" : "+r"(len));
      // The literal is laid out as the straight path (no taken jump), which
      // measures faster even where most tested positions start a match.
      if (NoMatch<Slots>(key, p, e)) [[likely]] {
        if (++p > last_wide) break;
        v = v1;
        h = h1;
        e = e1;
        continue;
      }
      // The next position's bytes are read as at[len]: one address step
      // after the length, where src + (p + len) takes two.
      const uint8_t* at = src + p;
      asm("" : "+r"(at));
      w.Pending(src + lit, p - lit, src_end);
      if (len == 16) [[unlikely]]
        len = ExtendMatch(src, c, p, len, std::min(n - p, kMaxMatch));
      w.Match(h, len);
      p += len;
      lit = p;
      if (p > last_wide) break;
      v = DecodeFixed32(at + len);
      h = HashAt(at, len, v);
      e = table[h];
    }
  }
  while (p <= last) {
    const uint32_t v = DecodeFixed32(src + p);
    const uint32_t h = HashValue(v);
    const Entry key = Slots::Key(v);
    const Entry e = table[h];
    table[h] = key | p;
    const uint32_t c = Slots::PositionOf(e);
    if ((Slots::KeyOf(e) != key) | (p - c < kMinMatch)) {
      ++p;
      continue;
    }
    w.Pending(src + lit, p - lit, src_end);
    const uint32_t len = ExtendMatch(src, c, p, kMinMatch, std::min(n - p, kMaxMatch));
    w.Match(h, len);
    p += len;
    lit = p;
  }
  // Pending literals at the end and the last bytes never form a run.
  w.Literals(src + lit, n - lit, src_end);
  return w.Finish();
}

}  // namespace

uint32_t synlz::WorstSize(uint32_t n) { return n + n / 8 + 16; }

uint32_t synlz::CompressBlock(const void* source, uint32_t n, void* destination) {
  const uint8_t* const src = static_cast<const uint8_t*>(source);
  uint8_t* const dst = static_cast<uint8_t*>(destination);
  uint8_t* op = dst;
  if (n <= 0x7FFF) {
    EncodeFixed16(op, static_cast<uint16_t>(n));
    op += 2;
  } else {
    EncodeFixed16(op, static_cast<uint16_t>((n & 0x7FFF) | 0x8000));
    EncodeFixed16(op + 2, static_cast<uint16_t>(n >> 15));
    op += 4;
  }
  if (n == 0) return 2;

  uint8_t* const end = dst + synlz::WorstSize(n);
  const uint8_t* const block_end = n <= NarrowSlots::kMaxBlock ? CompressItems<NarrowSlots>(src, n, op, end)
                                                               : CompressItems<WideSlots>(src, n, op, end);
  return static_cast<uint32_t>(block_end - dst);
}

int32_t synlz::BlockLength(const void* source, uint32_t size) {
  const uint8_t* src = static_cast<const uint8_t*>(source);
  if (size < 2) return synlz::kRejected;
  uint32_t n = DecodeFixed16(src);
  if (n & 0x8000) {
    if (size < 4) return synlz::kRejected;
    n = (n & 0x7FFF) | (static_cast<uint32_t>(DecodeFixed16(src + 2)) << 15);
  }
  return static_cast<int32_t>(n);
}

// The decoder enters positions into its table lazily: the table is only
// read at a match, and at a match the positions entered so far are exactly
// those the item-by-item rules would have entered (every position up to
// three bytes behind the output, but nothing inside an earlier match), so
// they are caught up there in one tight loop.
namespace {

// Decoding state of one block.
struct Decoder {
  const uint8_t* ip;
  const uint8_t* end;
  uint8_t* out;
  uint32_t n;                  // the header's length
  uint32_t o = 0;              // bytes written
  uint32_t next = 0;           // next position to enter
  uint32_t table[kSlots + 1];  // the last slot is a spare that no token names
};

enum class WordEnd { kNextWord, kStop, kReject };

// One control word's items (the word itself already read).
// kCareful: the block or the output may end within this word's reach, so
// every item is checked against both ends. Otherwise the caller has made
// sure both are far enough away for 32 items of any kind and the
// over-long copies, and the block cannot end inside the word.
template <bool kCareful>
inline WordEnd DecodeWord(Decoder& z, uint64_t bits) {
  const uint8_t* ip = z.ip;
  const uint8_t* const end = z.end;
  uint8_t* const out = z.out;
  const uint32_t n = z.n;
  uint32_t o = z.o;
  uint32_t next = z.next;
  uint32_t* const table = z.table;
  WordEnd result = WordEnd::kNextWord;
  for (;;) {
    const uint32_t k = static_cast<uint32_t>(std::countr_zero(bits));  // literal items before the next token
    if (!kCareful || (end - ip > 32 && n - o >= 32)) {
      // Copy 32 bytes whatever k is (0..32), so the common stretches of
      // 0..8 literals take no branch of their own.
      Copy32(out + o, ip);
      ip += k;
      o += k;
    } else if (k != 0) {
      // The block may end among these literals.
      const size_t avail = static_cast<size_t>(end - ip);
      const uint32_t m = k <= avail ? k : static_cast<uint32_t>(avail);
      if (m > n - o) return WordEnd::kReject;
      std::memcpy(out + o, ip, m);
      ip += m;
      o += m;
      if (ip == end) {
        result = WordEnd::kStop;
        break;
      }
    }
    bits >>= k;
    if (bits == 1) break;

    const uint32_t b0 = ip[0];
    const uint32_t t = b0 & 0x0F;
    if (__builtin_expect(t == 0x0F, 0)) {
      const uint32_t c = (b0 >> 4) + kMinRun;
      const size_t avail = static_cast<size_t>(end - ip);
      if (kCareful && (avail <= c || c > n - o)) return WordEnd::kReject;
      if (!kCareful || (avail >= 33 && n - o >= 32))
        Copy32(out + o, ip + 1);
      else
        std::memcpy(out + o, ip + 1, c);
      ip += 1 + c;
      o += c;
    } else {
      const uint32_t tb = t != 0 ? 2 : 3;
      if (kCareful && static_cast<size_t>(end - ip) < tb) return WordEnd::kReject;
      const uint32_t slot = DecodeFixed16(ip) >> 4;
      const uint32_t len = t != 0 ? t + 2 : ip[2] + (kMaxShort + 1);
      if (kCareful && len > n - o) return WordEnd::kReject;
      ip += tb;
      // Catch up to three bytes behind the output, then look up.
      if (next + 3 <= o) {
        const uint32_t upto = o - 3;  // last position to enter now
        if (!kCareful || n - o >= 5) {
          // Six positions from each 8-byte load; those past `upto` go to
          // the spare slot, so a short stretch costs no branch on its
          // length. The last load ends at most 5 bytes past the output,
          // which unchecked words always leave room for; bytes there only
          // feed positions that are dropped.
          do {
            const uint64_t w8 = DecodeFixed64(out + next);
            const uint64_t m = w8 ^ (w8 >> 12);
            const uint32_t left = upto - next;
            table[static_cast<uint32_t>(m) & (kSlots - 1)] = next;
            table[SlotOrSpare(m >> 8, left >= 1)] = next + 1;
            table[SlotOrSpare(m >> 16, left >= 2)] = next + 2;
            table[SlotOrSpare(m >> 24, left >= 3)] = next + 3;
            table[SlotOrSpare(m >> 32, left >= 4)] = next + 4;
            table[SlotOrSpare(m >> 40, left >= 5)] = next + 5;
            next += 6;
          } while (next <= upto);
          next = upto + 1;
        } else {
          for (; next <= upto; ++next) table[Hash3(out + next)] = next;
        }
      }
      const uint32_t s = table[slot];
      if (s == kEmpty) return WordEnd::kReject;
      // A filled slot means o >= 3 and next >= o - 2. Enter those last
      // positions and the match's start now. A slot only ever holds a
      // position whose three bytes hash to it, and the match starts with
      // the three bytes at its source, so the start goes into the token's
      // own slot: no hashing and no wait for the source bytes. The two
      // positions before it need the match's first two bytes, long written
      // at the source. Positions before `next` lie inside an earlier match
      // and go to the spare slot instead.
      const uint8_t* from = out + s;
      const uint64_t around = __builtin_expect(o - s >= 4, 1)
                                  ? DecodeFixed16(out + o - 2) | (uint64_t{DecodeFixed32(from)} << 16)
                                  : DecodeFixed16(out + o - 2) | (uint32_t{DecodeFixed16(from)} << 16);
      // Bits 0..11 of mixed hash position o - 2, bits 8..19 position o - 1.
      const uint64_t mixed = around ^ (around >> 12);
      const uint32_t h0 = static_cast<uint32_t>(mixed) & (kSlots - 1);
      const uint32_t h1 = static_cast<uint32_t>(mixed >> 8) & (kSlots - 1);
      table[next + 2 <= o ? h0 : kSlots] = o - 2;
      table[next + 1 <= o ? h1 : kSlots] = o - 1;
      table[slot] = o;
      // Entered positions lie at least three bytes behind the output.
      uint8_t* op = out + o;
      const uint32_t d = o - s;
      if (__builtin_expect(d >= 16 && (!kCareful || n - o >= len + 16), 1)) {
        Copy16(op, from);
        for (uint32_t i = 16; i < len; i += 16) Copy16(op + i, from + i);
      } else {
        // Unchecked words always leave room for the over-long copies.
        CopyMatch(op, from, len, d, kCareful ? n - o : len + 16);
      }
      o += len;
      next = o;
    }
    if (kCareful && ip == end) {
      result = WordEnd::kStop;
      break;
    }
    bits >>= 1;
    if (bits == 1) break;
  }
  z.ip = ip;
  z.o = o;
  z.next = next;
  return result;
}

// Reach of one control word: 32 runs of 24 literals (plus a 32-byte copy)
// on the input side, 32 matches of 272 bytes (plus a 32-byte copy) on the
// output side.
constexpr size_t kWordInputReach = 32 * (1 + kMaxRun) + 40;
constexpr uint32_t kWordOutputReach = 32 * kMaxMatch + 64;

}  // namespace

int32_t synlz::DecompressBlock(const void* source, uint32_t size, void* destination, uint32_t capacity) {
  const uint8_t* const src = static_cast<const uint8_t*>(source);
  const int32_t declared = synlz::BlockLength(src, size);
  if (declared < 0) return synlz::kRejected;
  const uint32_t n = static_cast<uint32_t>(declared);
  if (n > capacity) return synlz::kRejected;
  if (n == 0) return 0;

  Decoder z;
  z.ip = src + ((DecodeFixed16(src) & 0x8000) ? 4 : 2);
  z.end = src + size;
  z.out = static_cast<uint8_t*>(destination);
  z.n = n;
  std::memset(z.table, 0xFF, sizeof z.table);
  for (;;) {
    if (z.end - z.ip < 4) return synlz::kRejected;
    // Bit 32 marks the end of the word's 32 items.
    const uint64_t bits = DecodeFixed32(z.ip) | (uint64_t{1} << 32);
    z.ip += 4;
    if (z.ip == z.end) break;
    const WordEnd e = static_cast<size_t>(z.end - z.ip) >= kWordInputReach && z.n - z.o >= kWordOutputReach
                          ? DecodeWord<false>(z, bits)
                          : DecodeWord<true>(z, bits);
    if (e == WordEnd::kReject) return synlz::kRejected;
    if (e == WordEnd::kStop) break;
  }
  return z.o == n ? static_cast<int32_t>(n) : synlz::kRejected;
}
