// The entropy stage of the ZZIP engine: ranks split into a symbol stream
// (0, 1, 2 under an order-3 context model) and a value stream (ranks of 2
// or more, as bit-length bucket plus offset), both through one 16-bit
// arithmetic coder with a pending-bit counter. Bits go out least
// significant first within each byte.
#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "zzip.h"
#include "zzip_list.h"

namespace zzip {

namespace {

// ---- Arithmetic coder ------------------------------------------------------

// floor(x / t) by multiplication: with m = ceil(2^46 / t) and t <= 2^15 the
// product gives the exact quotient for every x < 2^31, and x <= t * 2^16
// keeps it inside 64 bits. The one division per total runs beside the
// coder's dependency chain instead of on it.
constexpr uint32_t kReciprocals = 16400;  // every total the models reach

struct ReciprocalTable {
  uint64_t m[kReciprocals];
  ReciprocalTable() {
    m[0] = 0;
    for (uint32_t t = 1; t < kReciprocals; ++t) m[t] = ((uint64_t{1} << 46) + t - 1) / t;
  }
};
const ReciprocalTable kReciprocal;

struct Reciprocal {
  uint64_t m;
  explicit Reciprocal(uint32_t t) : m(t < kReciprocals ? kReciprocal.m[t] : ((uint64_t{1} << 46) + t - 1) / t) {}
  inline uint32_t Div(uint32_t x) const { return static_cast<uint32_t>((x * m) >> 46); }
};

// Bits travel least significant first within each stream byte. The coders
// keep them most significant first in a 64-bit reservoir instead, so that
// a renormalisation moves all its bits at once; each byte is mirrored on
// its way in or out.
struct MirrorTable {
  uint8_t t[256];
  constexpr MirrorTable() : t() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      t[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr MirrorTable kMirror;

// The number of leading bits that two 16-bit values share.
inline unsigned SharedBits(uint32_t a, uint32_t b) {
  // The marker bit below the 16 makes x = 0 give 16 without a branch.
  const uint32_t x = ((a ^ b) << 16) | 0x8000;
  return static_cast<unsigned>(__builtin_clz(x));
}

// After the shared bits are gone (low 0..., high 1...): the number of
// underflow steps, the bits below the top where low holds 1 and high 0.
inline bool NeedsRenormalizing(uint32_t low, uint32_t high) {
  return ((low ^ high) & 0x8000) == 0 || (low >= 0x4000 && high < 0xC000);
}
inline unsigned UnderflowBits(uint32_t low, uint32_t high) {
  const uint32_t w = ((low & ~high) & 0x7FFF) << 17;
  return static_cast<unsigned>(__builtin_clz(~w));
}

// Reverses the bit order of a 32-bit word.
inline uint32_t ReverseBits(uint32_t x) {
  x = __builtin_bswap32(x);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  return ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
}

// The interval [low, high] of 16-bit bounds that the encoder and the
// decoder narrow alike; each renormalises it in its own way (Coder's
// Renormalize), shifting out bits with DropSettled and DropUnderflow.
template <class Coder>
class CoderInterval {
 public:
  // Narrows to [lo, hi) of total t.
  __attribute__((always_inline)) inline void Narrow(uint32_t lo, uint32_t hi, uint32_t t) {
    Narrow(lo, hi, Reciprocal(t));
  }
  __attribute__((always_inline)) inline void Narrow(uint32_t lo, uint32_t hi, const Reciprocal& rt) {
    const uint32_t range = high_ - low_ + 1;
    NarrowOffsets(rt.Div(lo * range), rt.Div(hi * range));
  }
  // Narrows to [low + a, low + b - 1], offsets already scaled to the range.
  __attribute__((always_inline)) inline void NarrowOffsets(uint32_t a, uint32_t b) {
    high_ = low_ + b - 1;
    low_ = low_ + a;
    static_cast<Coder*>(this)->Renormalize();
  }
  // Narrows to the top of the interval, [low + a, high]: the common case of
  // a long zero run, which seldom moves a bit.
  __attribute__((always_inline)) inline void NarrowTop(uint32_t a) {
    low_ += a;
    if (NeedsRenormalizing(low_, high_)) static_cast<Coder*>(this)->Renormalize();
  }
  inline uint32_t Range() const { return high_ - low_ + 1; }

 protected:
  // Shifts out the k settled top bits.
  __attribute__((always_inline)) inline void DropSettled(unsigned k) {
    low_ = (low_ << k) & 0xFFFF;
    high_ = ((high_ << k) & 0xFFFF) | ((1u << k) - 1);
  }
  // Shifts out j underflow steps (low 01..., high 10...), keeping the top.
  __attribute__((always_inline)) inline void DropUnderflow(unsigned j) {
    low_ = (low_ << j) & 0x7FFF;
    high_ = ((high_ << j) & 0x7FFF) | 0x8000 | ((1u << j) - 1);
  }

  uint32_t low_ = 0, high_ = 0xFFFF;
};

class BitEncoder : public CoderInterval<BitEncoder> {
 public:
  BitEncoder(uint8_t* out, size_t limit) : out_(out), limit_(limit) {}

 private:
  friend class CoderInterval<BitEncoder>;
  __attribute__((always_inline)) inline void Renormalize() {
    // Shared leading bits are settled: out they go, the first one followed
    // by the pending opposite bits.
    if (const unsigned k = SharedBits(low_, high_)) {
      Settle(k);
      DropSettled(k);
    }
    // Then the interval straddles the middle; every underflow step after
    // that (low 01..., high 10...) only adds a pending bit, and none of
    // them can settle a bit again.
    const unsigned j = UnderflowBits(low_, high_);
    pending_ += j;
    DropUnderflow(j);
  }

  // Emits the k (1..16) settled top bits of low. With few pending bits the
  // whole sequence (first bit, pending opposite bits, the rest) is built in
  // one word and appended at once.
  __attribute__((always_inline)) inline void Settle(unsigned k) {
    const uint32_t first = low_ >> 15;
    const uint32_t rest = (low_ & 0x7FFF) >> (16 - k);  // the k - 1 bits after the first
    if (__builtin_expect(pending_ <= 32 - k, 1)) {
      // first then pending copies of its opposite: 1 0...0 or 0 1...1.
      const uint64_t head = (uint64_t{1} << pending_) - 1 + first;
      Put((head << (k - 1)) | rest, pending_ + k);
      pending_ = 0;
    } else {
      EmitWithPending(first);
      Put(rest, k - 1);
    }
  }

 public:
  // Flushes the coder; returns the stream length, or limit + 1 when the
  // stream did not fit. With drop_empty_tail the last byte is left out when
  // it holds no bit.
  size_t Finish(bool drop_empty_tail = false) {
    ++pending_;
    EmitWithPending(low_ < 0x4000 ? 0 : 1);
    for (; count_ >= 8; count_ -= 8) Store(kMirror.t[(acc_ >> (count_ - 8)) & 0xFF]);
    if (!(drop_empty_tail && count_ == 0)) Store(kMirror.t[(acc_ << (8 - count_)) & 0xFF]);
    return overflow_ ? limit_ + 1 : pos_;
  }

 private:
  inline void Store(uint8_t byte) {
    if (pos_ < limit_)
      out_[pos_++] = byte;
    else
      overflow_ = true;
  }
  // Appends the k low bits of bits (k <= 32, and they hold no other bit),
  // most significant first. Whole 32-bit groups leave the reservoir at
  // once, so that the store seldom branches.
  __attribute__((always_inline)) inline void Put(uint64_t bits, unsigned k) {
    acc_ = (acc_ << k) | bits;
    count_ += k;
    if (count_ >= 32) Flush32();
  }
  void Flush32() {
    count_ -= 32;
    // The oldest bit goes to bit 0 of the first byte.
    const uint32_t word = ReverseBits(static_cast<uint32_t>(acc_ >> count_));
    if (limit_ - pos_ >= 4) {  // pos_ never passes limit_
      EncodeFixed32(out_ + pos_, word);
      pos_ += 4;
    } else {
      for (unsigned b = 0; b < 32; b += 8) Store(static_cast<uint8_t>(word >> b));
    }
  }
  inline void EmitWithPending(uint32_t bit) {
    Put(bit & 1, 1);
    const uint32_t fill = (bit & 1) ? 0 : 0xFFFFFFFFu;
    while (pending_ > 0) {
      const unsigned k = pending_ < 32 ? pending_ : 32;
      Put(k == 32 ? fill : fill & ((1u << k) - 1), k);
      pending_ -= k;
    }
  }

  uint8_t* out_;
  size_t limit_;
  size_t pos_ = 0;
  bool overflow_ = false;
  uint32_t pending_ = 0;
  uint64_t acc_ = 0;    // the last count_ bits hold those not yet stored, oldest first
  unsigned count_ = 0;  // below 32 between calls
};

class BitDecoder : public CoderInterval<BitDecoder> {
 public:
  BitDecoder(const uint8_t* in, size_t len) : in_(in), len_(len) { value_ = Take(16); }

  // The coded target ((value - low + 1) * t - 1) div range is at least x
  // exactly when Scaled(t) > x * Range(); comparing that way needs no
  // division. Equally, it is at least x when Offset() >= the scaled bound
  // floor(x * Range() / t), the offset that narrowing to x would give low.
  inline uint32_t Scaled(uint32_t t) const { return (value_ - low_ + 1) * t; }
  inline uint32_t Offset() const { return value_ - low_; }

 private:
  friend class CoderInterval<BitDecoder>;
  // Value stays between low and high, so it shares their settled bits and
  // their underflow steps.
  __attribute__((always_inline)) inline void Renormalize() {
    // The settled bits (k) and the underflow steps (j) shift value by
    // k + j stream bits in all, taken at once: value's top bit is the one
    // that the settled bits leave there, and the underflow steps keep it.
    const unsigned k = SharedBits(low_, high_);
    DropSettled(k);
    const unsigned j = UnderflowBits(low_, high_);
    DropUnderflow(j);
    const uint32_t bits = Take(k + j);  // k <= 16, j <= 15
    const uint32_t shifted = (value_ << k) & 0xFFFF;
    value_ = ((shifted | (bits >> j)) & 0x8000) | (((shifted << j) | bits) & 0x7FFF);
  }

  // The next k (0..31) bits of the stream; bytes past its end read as 0.
  __attribute__((always_inline)) inline uint32_t Take(unsigned k) {
    if (avail_ < k) Refill();
    const uint32_t v = static_cast<uint32_t>((res_ >> 32) >> (32 - k));
    res_ <<= k;
    avail_ -= k;
    return v;
  }
  void Refill() {
    while (avail_ <= 56) {
      const uint64_t byte = pos_ < len_ ? kMirror.t[in_[pos_++]] : 0;
      res_ |= byte << (56 - avail_);
      avail_ += 8;
    }
  }

  const uint8_t* in_;
  size_t len_;
  size_t pos_ = 0;
  uint64_t res_ = 0;  // bits not yet taken, most significant first
  unsigned avail_ = 0;
  uint32_t value_ = 0;
};

// ---- Symbol models -------------------------------------------------------

constexpr uint8_t kContextMap[27] = {
    // s1 + 3*s2 + 9*s3, rows by (s3, s2)
    0, 1,  7,  2, 3,  8, 4, 10, 9,   // s3 = 0
    2, 12, 11, 2, 3,  8, 5, 5,  9,   // s3 = 1
    4, 7,  8,  4, 10, 9, 6, 6,  13,  // s3 = 2
};
constexpr uint32_t kLimit[14] = {256, 96, 128, 128, 144, 144, 144, 144, 144, 144, 144, 128, 128, 256};
constexpr uint32_t kRunLimit = 8192;

struct SymbolModels {
  uint32_t c[14][3] = {};
  bool run = true;

  // The arrangement of the three symbols in the interval, one of six:
  // kOrder lists them from the bottom up, kRank gives each one's place.
  static constexpr uint8_t kOrder[6][3] = {{2, 1, 0}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {0, 2, 1}, {0, 1, 2}};
  static constexpr uint8_t kRank[6][3] = {{2, 1, 0}, {2, 0, 1}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {0, 1, 2}};
  static inline unsigned Arrange(uint32_t f0, uint32_t f1, uint32_t f2) {
    const unsigned gt10 = f1 > f0, gt21 = f2 > f1, gt20 = f2 > f0, ge20 = f2 >= f0;
    return gt10 ? 3 + gt20 + gt21 : gt21 * (1 + ge20);
  }

  // The interval of model m: the bottom symbol takes [0, b1), the middle
  // [b1, b2), the top [b2, t). Whichever of tied symbols goes where, the
  // bottom one is the rarest and the top one the most frequent.
  struct Interval {
    uint32_t b1, b2, t;
    unsigned k;  // the arrangement
  };
  inline Interval Of(unsigned m) const {
    const uint32_t f0 = c[m][0] + 1, f1 = c[m][1] + 1, f2 = c[m][2] + 1;
    const uint32_t t = f0 + f1 + f2;
    const uint32_t lo = f0 < f1 ? f0 : f1, hi = f0 < f1 ? f1 : f0;
    const uint32_t bottom = f2 < lo ? f2 : lo, top = f2 > hi ? f2 : hi;
    return {bottom, t - top, t, Arrange(f0, f1, f2)};
  }

  inline void Update(unsigned m, unsigned s, uint32_t t) {
    uint32_t* cm = c[m];
    if (s == 0 && m == 0 && !run) {
      run = true;
      cm[0] = cm[0] / 2 + 3;
      cm[1] /= 2;
      cm[2] /= 2;
      return;
    }
    run = run && s == 0;
    const uint32_t limit = run ? kRunLimit : kLimit[m];
    if (t > limit) {
      cm[0] /= 2;
      cm[1] /= 2;
      cm[2] /= 2;
    }
    cm[s] += 2;
  }
};

// 3 * (ctx mod 9): the context's two newer symbols, moved up one place.
struct ContextShift {
  uint8_t t[27];
  constexpr ContextShift() : t() {
    for (int i = 0; i < 27; ++i) t[i] = static_cast<uint8_t>(3 * (i % 9));
  }
};
constexpr ContextShift kContextShift;

// ---- Value models --------------------------------------------------------

constexpr unsigned kMaxModelSymbols = 192;
static_assert(kMaxModelSymbols % 8 == 0);

struct FreqModel {
  uint32_t k = 0;
  uint32_t sym_to_pos[kMaxModelSymbols + 1];
  uint32_t pos_to_sym[kMaxModelSymbols + 1];
  uint32_t freq[kMaxModelSymbols + 1];
  // Eight-lane groups from 0 stay inside (kMaxModelSymbols is a multiple
  // of eight); zeroed so that lanes past k add 0 to a known value.
  uint32_t cum[kMaxModelSymbols + 1] = {};

  void Start(uint32_t symbols) {
    k = symbols;
    for (uint32_t p = 1; p <= k; ++p) {
      pos_to_sym[p] = p - 1;
      sym_to_pos[p - 1] = p;
      freq[p] = 1;
      cum[p] = k - p;
    }
    cum[0] = k;
  }

  void Halve() {
    uint32_t sum = 0;
    for (uint32_t q = k; q >= 1; --q) {
      cum[q] = sum;
      freq[q] = (freq[q] + 1) / 2;
      sum += freq[q];
    }
    cum[0] = sum;
  }

  inline void Exchange(uint32_t a, uint32_t b) {
    const uint32_t sa = pos_to_sym[a], sb = pos_to_sym[b];
    pos_to_sym[a] = sb;
    pos_to_sym[b] = sa;
    sym_to_pos[sa] = b;
    sym_to_pos[sb] = a;
  }

  inline uint32_t RunStart(uint32_t p) const {
    uint32_t i = p;
    while (i > 1 && freq[i - 1] == freq[p]) --i;
    return i;
  }

  // Increment 1, for the offset models.
  __attribute__((always_inline)) inline void Update(uint32_t p) {
    const uint32_t cap = 128 * k < 16384 ? 128 * k : 16384;
    if (cum[0] >= cap) Halve();
    const uint32_t i = RunStart(p);
    if (i < p) Exchange(i, p);
    ++freq[i];
    AddBelow(i);
  }

  // cum[q] += 1 for every q < i, eight lanes at a time: i runs to the
  // hundreds in the wide models, and a lane past i adds 0.
  __attribute__((always_inline)) inline void AddBelow(uint32_t i) {
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    const Lanes first = {0, 1, 2, 3}, second = {4, 5, 6, 7};
    for (uint32_t q = 0; q < i; q += 8) {
      Lanes a, b;
      std::memcpy(&a, cum + q, sizeof a);
      std::memcpy(&b, cum + q + 4, sizeof b);
      a -= (first + q) < i;  // a true lane compares as all ones, -1
      b -= (second + q) < i;
      std::memcpy(cum + q, &a, sizeof a);
      std::memcpy(cum + q + 4, &b, sizeof b);
    }
  }

  // Increment 2, for the bucket model.
  __attribute__((always_inline)) inline void UpdateBucket(uint32_t p) {
    if (cum[0] >= 256) Halve();
    const uint32_t f = freq[p];
    const uint32_t i = RunStart(p);
    if (i < p) Exchange(i, p);
    uint32_t j = i;
    while (j > 1 && freq[j - 1] == f + 1) --j;
    if (j < i) Exchange(j, i);
    ++freq[j];
    ++freq[i];
    // The bucket model has at most 8 places, so i <= 8 and only cum[0..7]
    // change: two four-lane steps without branches add 2 below j and 1
    // from j to i.
    typedef uint32_t Lanes __attribute__((vector_size(16)));
    const Lanes low = {0, 1, 2, 3}, high = {4, 5, 6, 7};
    Lanes a, b;
    std::memcpy(&a, cum, sizeof a);
    std::memcpy(&b, cum + 4, sizeof b);
    a -= (low < j) + (low < i);  // true lanes compare as -1
    b -= (high < j) + (high < i);
    std::memcpy(cum, &a, sizeof a);
    std::memcpy(cum + 4, &b, sizeof b);
  }

  // The smallest position p with cum[p] <= target, given the decoder's
  // scaled value and range (cum[k] is 0, so the search ends).
  inline uint32_t Find(uint32_t scaled, uint32_t range) const {
    uint32_t p = 1;
    while (cum[p] * range >= scaled) ++p;
    return p;
  }
};

struct ValueModels {
  FreqModel bucket;
  FreqModel offset[8];
  uint32_t buckets = 1;  // K

  explicit ValueModels(uint8_t max_value) {
    bucket.k = 8;
    for (uint32_t b = 0; b < 8; ++b) {
      bucket.sym_to_pos[b] = b + 1;
      bucket.pos_to_sym[b + 1] = b;
      bucket.freq[b + 1] = 0;
    }
    bucket.freq[1] = 1;
    uint32_t size[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    uint32_t c = 1;
    int32_t rest = static_cast<int32_t>(max_value) - 1;
    while (rest > 0) {
      if ((1 << c) <= rest) {
        rest -= 1 << c;
        size[c] = 1u << c;
        bucket.freq[c + 1] = 1;
        offset[c].Start(size[c]);
        ++c;
      } else {
        size[c - 1] += static_cast<uint32_t>(rest);
        if (c - 1 >= 1) offset[c - 1].Start(size[c - 1]);
        rest = 0;
      }
    }
    buckets = c;
    bucket.k = c;
    bucket.cum[c] = 0;
    for (uint32_t p = c; p-- > 0;) bucket.cum[p] = bucket.cum[p + 1] + bucket.freq[p + 1];
  }
};

inline unsigned BitLength(uint32_t x) { return 32 - static_cast<unsigned>(__builtin_clz(x)); }

}  // namespace

uint32_t SplitRanks(uint8_t* ranks, size_t n, uint8_t* values, uint8_t* max_value) {
  // Without branches, as ranks of 2 or more come at random: every rank is
  // written to the next value slot, and only those of 2 or more keep it.
  // The slot is never past i, so values needs no more than n bytes.
  uint8_t mx = 1;
  uint32_t count = 0;
  size_t i = 0;
  while (i < n) {
    // Eight ranks below 2, common after the list update, change nothing.
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, ranks + i, 8);
      if ((w & 0xFEFEFEFEFEFEFEFEull) == 0) {
        i += 8;
        continue;
      }
    }
    const size_t stop = i + 8 < n ? i + 8 : n;
    for (; i < stop; ++i) {
      const uint8_t r = ranks[i];
      values[count] = r;
      count += r >= 2;
      mx = r > mx ? r : mx;
      ranks[i] = r < 2 ? r : 2;
    }
  }
  *max_value = mx;
  return count;
}

bool MergeRanks(uint8_t* symbols, size_t n, const uint8_t* values, size_t count) {
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    if (symbols[i] == 2) {
      if (next == count) return false;
      symbols[i] = values[next++];
    }
  }
  return true;
}

// Zeros in context 0 while the run flag is set, the bulk of most blocks:
// model 0 only gains 2 on symbol 0 (halved past the run limit), the
// context stays, and while 0 is the most frequent symbol it takes the top
// of the interval, [t - f0, t), whose lower end is all that changes.
class ZeroRun {
 public:
  explicit ZeroRun(SymbolModels& models) : c_(models.c[0]) { Load(); }
  // 0 takes the top exactly when f0 > f2 and f0 >= f1 (ties go to 2 and
  // to 0 respectively in the arrangement).
  inline bool ZeroOnTop() const { return top_; }
  // The scaled lower end of 0's interval for the coder's range.
  inline uint32_t Offset(uint32_t range) const { return Reciprocal(f0_ + rest_).Div(rest_ * range); }
  inline void Update() {
    if (f0_ + rest_ > kRunLimit) {
      c_[0] /= 2;
      c_[1] /= 2;
      c_[2] /= 2;
      c_[0] += 2;
      Load();
      return;
    }
    c_[0] += 2;
    f0_ += 2;
  }

 private:
  void Load() {
    f0_ = c_[0] + 1;
    const uint32_t f1 = c_[1] + 1, f2 = c_[2] + 1;
    rest_ = f1 + f2;
    top_ = f0_ > f2 && f0_ >= f1;
  }
  uint32_t* c_;
  uint32_t f0_ = 0, rest_ = 0;
  bool top_ = false;
};

// Both symbol loops scale the two inner bounds to the coder's range first
// (they do not depend on the coded symbol), so that the decoder's choice is
// two comparisons of its offset and the narrowing needs no more products.
size_t EncodeSymbols(size_t n, const uint8_t* symbols, uint8_t* stream, size_t limit, zplat::StopPoint* stop) {
  BitEncoder enc(stream, limit);
  SymbolModels models;
  unsigned ctx = 0;  // s1 + 3*s2 + 9*s3
  // The next place to check the stop point at: past the end without one.
  size_t check_at = stop == nullptr ? SIZE_MAX : kStopCheckBytes;
  for (size_t i = 0; i < n; ++i) {
    if (__builtin_expect(i >= check_at, 0)) {
      if (stop->Check()) return limit + 1;
      check_at = i + kStopCheckBytes;
    }
    if (ctx == 0 && models.run) {
      ZeroRun run(models);
      // A run may cover the whole block: it stops for the check and goes
      // on, as a run left and entered again is the same run.
      for (;;) {
        const size_t end = std::min(n, check_at);
        while (i < end && symbols[i] == 0 && run.ZeroOnTop()) {
          enc.NarrowTop(run.Offset(enc.Range()));
          run.Update();
          ++i;
        }
        if (i != check_at || i == n) break;
        if (stop->Check()) return limit + 1;
        check_at = i + kStopCheckBytes;
      }
      if (i == n) break;
    }
    const unsigned s = symbols[i];
    const unsigned m = kContextMap[ctx];
    const SymbolModels::Interval iv = models.Of(m);
    const Reciprocal rt(iv.t);
    // The symbol's bounds are picked before they are scaled: the picks do
    // not wait for the coder, and the scaling then needs no table in memory
    // on the coder's dependency chain (t scales exactly to the range).
    const unsigned r = SymbolModels::kRank[iv.k][s];
    const uint32_t lo = r == 0 ? 0 : r == 1 ? iv.b1 : iv.b2;
    const uint32_t hi = r == 0 ? iv.b1 : r == 1 ? iv.b2 : iv.t;
    enc.Narrow(lo, hi, rt);
    models.Update(m, s, iv.t);
    ctx = s + kContextShift.t[ctx];
  }
  return enc.Finish();
}

namespace {

// The decoder's next symbol and model come from its choice by shifts of
// packed fields instead of loads from small tables: both sit on the chain
// that runs from one symbol through its model to the next, and a shift is
// a few cycles shorter than a load.
struct PackedOrders {
  uint8_t t[6];  // kOrder[k][r] in bits 2r..2r+1
  constexpr PackedOrders() : t() {
    for (int k = 0; k < 6; ++k)
      t[k] = static_cast<uint8_t>(SymbolModels::kOrder[k][0] | SymbolModels::kOrder[k][1] << 2 |
                                  SymbolModels::kOrder[k][2] << 4);
  }
};
constexpr PackedOrders kPackedOrders;

struct NextModels {
  uint16_t t[27];  // the model after symbol s in context ctx, in bits 4s..4s+3
  constexpr NextModels() : t() {
    for (int ctx = 0; ctx < 27; ++ctx)
      for (int s = 0; s < 3; ++s) t[ctx] |= static_cast<uint16_t>(kContextMap[s + kContextShift.t[ctx]] << (4 * s));
  }
};
constexpr NextModels kNextModels;
static_assert(sizeof(kLimit) / sizeof(kLimit[0]) <= 16, "a model number fits four bits");

// The symbol loop, with the byte that each symbol becomes left to out:
// out.Zero() for a 0 of a zero run, out.Symbol(s) for any other. A plain
// decode keeps the symbol; the block decoder puts the next value in each
// 2 and takes the rank through the list update there and then.
// False when stop (checked as in EncodeSymbols) said so.
template <typename Out>
__attribute__((always_inline)) inline bool DecodeSymbolLoop(size_t n, uint8_t* symbols, const uint8_t* stream,
                                                            size_t len, Out& out, zplat::StopPoint* stop) {
  BitDecoder dec(stream, len);
  SymbolModels models;
  unsigned ctx = 0, m = kContextMap[0];  // m follows ctx
  size_t check_at = stop == nullptr ? SIZE_MAX : kStopCheckBytes;
  for (size_t i = 0; i < n; ++i) {
    if (__builtin_expect(i >= check_at, 0)) {
      if (stop->Check()) return false;
      check_at = i + kStopCheckBytes;
    }
    if (ctx == 0 && models.run) {
      ZeroRun run(models);
      for (;;) {
        const size_t end = std::min(n, check_at);
        while (i < end && run.ZeroOnTop()) {
          const uint32_t a = run.Offset(dec.Range());
          if (dec.Offset() < a) break;
          dec.NarrowTop(a);
          symbols[i++] = out.Zero();
          run.Update();
        }
        if (i != check_at || i == n) break;
        if (stop->Check()) return false;
        check_at = i + kStopCheckBytes;
      }
      if (i == n) break;
    }
    const SymbolModels::Interval iv = models.Of(m);
    const Reciprocal rt(iv.t);
    const uint32_t range = dec.Range();
    const uint32_t d1 = rt.Div(iv.b1 * range), d2 = rt.Div(iv.b2 * range);
    const uint32_t v = dec.Offset();
    const unsigned place = (v >= d1) + (v >= d2);
    const unsigned s = (kPackedOrders.t[iv.k] >> (2 * place)) & 3;
    dec.NarrowOffsets(place == 2 ? d2 : place == 1 ? d1 : 0, place == 0 ? d1 : place == 1 ? d2 : range);
    symbols[i] = out.Symbol(s);
    models.Update(m, s, iv.t);
    const unsigned next_m = (kNextModels.t[ctx] >> (4 * s)) & 15;
    ctx = s + kContextShift.t[ctx];
    m = next_m;
  }
  return true;
}

struct KeepSymbols {
  inline uint8_t Zero() const { return 0; }
  inline uint8_t Symbol(unsigned s) const { return static_cast<uint8_t>(s); }
};

}  // namespace

void DecodeSymbols(size_t n, uint8_t* symbols, const uint8_t* stream, size_t len) {
  KeepSymbols keep;
  DecodeSymbolLoop(n, symbols, stream, len, keep, nullptr);
}

namespace {

size_t EncodeValueStream(size_t count, const uint8_t* values, uint8_t max_value, uint8_t* stream, size_t limit,
                         bool drop_empty_tail) {
  BitEncoder enc(stream, limit);
  ValueModels models(max_value);
  FreqModel& bm = models.bucket;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = values[i];
    uint32_t c = 0, off = 0;
    if (v != 2) {
      c = BitLength(v - 1) - 1;
      if (c > models.buckets - 1) c = models.buckets - 1;
      off = v - 1 - (1u << c);
    }
    const uint32_t p = bm.sym_to_pos[c];
    enc.Narrow(bm.cum[p], bm.cum[p - 1], bm.cum[0]);
    bm.UpdateBucket(p);
    if (c >= 1) {
      FreqModel& om = models.offset[c];
      const uint32_t q = om.sym_to_pos[off];
      enc.Narrow(om.cum[q], om.cum[q - 1], om.cum[0]);
      om.Update(q);
    }
  }
  return enc.Finish(drop_empty_tail);
}

}  // namespace

size_t EncodeValues(size_t count, const uint8_t* values, uint8_t max_value, uint8_t* stream, size_t limit) {
  return EncodeValueStream(count, values, max_value, stream, limit, false);
}

size_t EncodeBlockValues(size_t count, const uint8_t* values, uint8_t max_value, uint8_t* stream, size_t limit) {
  if (limit == 0) return 1;
  stream[0] = 0;
  return 1 + EncodeValueStream(count, values, max_value, stream + 1, limit - 1, true);
}

void DecodeBlockValues(size_t count, uint8_t* values, uint8_t max_value, const uint8_t* stream, size_t len) {
  // The leading byte carries no bits.
  if (len == 0)
    DecodeValues(count, values, max_value, stream, 0);
  else
    DecodeValues(count, values, max_value, stream + 1, len - 1);
}

namespace {

// The value stream, one value at a time.
class ValueDecoder {
 public:
  ValueDecoder(uint8_t max_value, const uint8_t* stream, size_t len) : dec_(stream, len), models_(max_value) {}

  __attribute__((always_inline)) inline uint8_t Next() {
    FreqModel& bm = models_.bucket;
    const uint32_t p = bm.Find(dec_.Scaled(bm.cum[0]), dec_.Range());
    dec_.Narrow(bm.cum[p], bm.cum[p - 1], Reciprocal(bm.cum[0]));
    const uint32_t c = bm.pos_to_sym[p];
    bm.UpdateBucket(p);
    uint32_t v = 2;
    if (c >= 1) {
      FreqModel& om = models_.offset[c];
      const uint32_t q = om.Find(dec_.Scaled(om.cum[0]), dec_.Range());
      dec_.Narrow(om.cum[q], om.cum[q - 1], Reciprocal(om.cum[0]));
      v = om.pos_to_sym[q] + (1u << c) + 1;
      om.Update(q);
    }
    return static_cast<uint8_t>(v);
  }

 private:
  BitDecoder dec_;
  ValueModels models_;
};

// Each 2 takes the next of count values, decoded there and then, and
// each rank goes through the list update at once: the three chains (two
// coders, the list) have no link, so their work can overlap, and no pass
// merges the streams or walks the ranks afterwards.
class ColumnOut {
 public:
  ColumnOut(size_t count, uint8_t max_value, const uint8_t* stream, size_t len)
      : values_(max_value, stream, len), left_(count) {}
  __attribute__((always_inline)) inline uint8_t Zero() { return list_.Zero(); }
  __attribute__((always_inline)) inline uint8_t Symbol(unsigned s) {
    return s == 2 ? list_.Far(Value()) : list_.Near(s);
  }
  // False when a 2 found no value left.
  bool Ok() const { return !short_; }

 private:
  __attribute__((always_inline)) inline unsigned Value() {
    if (__builtin_expect(left_ == 0, 0)) {
      short_ = true;
      return 2;
    }
    --left_;
    return values_.Next();
  }

  ValueDecoder values_;
  ListDecoder list_;
  size_t left_;
  bool short_ = false;
};

}  // namespace

void DecodeValues(size_t count, uint8_t* values, uint8_t max_value, const uint8_t* stream, size_t len) {
  ValueDecoder dec(max_value, stream, len);
  for (size_t i = 0; i < count; ++i) values[i] = dec.Next();
}

bool DecodeColumn(size_t n, uint8_t* column, const uint8_t* symbol_stream, size_t symbol_len, size_t count,
                  uint8_t max_value, const uint8_t* value_stream, size_t value_len, zplat::StopPoint* stop) {
  // As DecodeBlockValues: the leading byte of the value stream carries no bits.
  const uint8_t* vs = value_len == 0 ? value_stream : value_stream + 1;
  ColumnOut out(count, max_value, vs, value_len == 0 ? 0 : value_len - 1);
  return DecodeSymbolLoop(n, column, symbol_stream, symbol_len, out, stop) && out.Ok();
}

}  // namespace zzip
