// The symbol-rank model and its bit coder. Both directions keep the coder
// registers in locals of one loop so the hot path has no calls; the tables
// are the only memory it touches besides the byte buffers.
#include <algorithm>
#include <cstring>

#include "s3a_codec.h"
#include "s3a_memory.h"

namespace tarvex {

namespace {

constexpr uint32_t kSlotCount = 528384;  // 2048 contexts x 258 slots
constexpr uint32_t kSlotsPerContext = 258;
constexpr size_t kRankWords = size_t(1) << 24;
constexpr uint32_t kHashMask = (1u << 24) - 1;
constexpr uint32_t kHalf = 0x80000000u;  // probability 1/2, no updates yet
constexpr size_t kChunk = size_t(1) << 16;
// The encoder knows its future hashes: fetch the rank entry this many bytes
// ahead so the scattered read has arrived by the time it is needed.
constexpr size_t kAhead = 12;

struct ReciprocalTable {
  uint32_t r[128];
  constexpr ReciprocalTable() : r() {
    for (uint32_t k = 0; k < 128; ++k) r[k] = 512 / (k + 2);
  }
};
constexpr ReciprocalTable kRecip;

// The slot moves toward the bit by about 1/(k+2) of the distance; the change
// is rounded to a multiple of 128 so the update count in bits 0-6 survives.
inline uint32_t Adapt(uint32_t p, uint32_t y) {
  const uint32_t k = p & 127;
  return p + (k < 127 ? 1u : 0u) + ((((y << 23) - (p >> 9)) * kRecip.r[k]) & 0xFFFFFF80u);
}

inline uint32_t ContextBase(uint32_t e, uint32_t c1) {
  const uint32_t ctx = e < 0x04000000u ? (e >> 24) * 256 + c1 : 1024 + (e >> 20);
  return ctx * kSlotsPerContext;
}

// The two tables of one call; the slots first, as the coder is built first.
struct Tables {
  WordTable slots, ranks;
  bool Allocate() {
    if (!slots.Allocate(kSlotCount)) return false;
    uint32_t* s = slots.get();
    for (uint32_t i = 0; i < kSlotCount; ++i) s[i] = kHalf;
    return ranks.Allocate(kRankWords);
  }
};

// The interval [x1, x2] and the slots, which the encoder and the decoder
// narrow alike; they differ in where the settled top bytes go.
struct BitInterval {
  uint32_t x1 = 0, x2 = 0xFFFFFFFFu;
  uint32_t* slots;

  // Where slot probability p splits the interval: a 1 takes [x1, mid].
  inline __attribute__((always_inline)) uint32_t Mid(uint32_t p) const { return x1 + ((x2 - x1) >> 12) * (p >> 20); }
  // Keeps bit y's side of mid and moves slot s (holding p) toward y.
  inline __attribute__((always_inline)) void Narrow(uint32_t s, uint32_t p, uint32_t mid, uint32_t y) {
    x2 = y ? mid : x2;
    x1 = y ? x1 : mid + 1;
    slots[s] = Adapt(p, y);
  }
  // The top byte of the interval is settled.
  inline __attribute__((always_inline)) bool TopSettled() const { return ((x1 ^ x2) >> 24) == 0; }
  inline __attribute__((always_inline)) void ShiftTop() {
    x1 <<= 8;
    x2 = (x2 << 8) | 255;
  }
};

struct Encoder : BitInterval {
  uint8_t* op;

  inline __attribute__((always_inline)) void Bit(uint32_t s, uint32_t y) {
    const uint32_t p = slots[s];
    Narrow(s, p, Mid(p), y);
    while (TopSettled()) {
      *op++ = static_cast<uint8_t>(x2 >> 24);
      ShiftTop();
    }
  }
  inline __attribute__((always_inline)) void Byte(uint32_t base, uint32_t c) {
    uint32_t j = 1;
    for (int i = 7; i >= 4; --i) {
      const uint32_t bit = (c >> i) & 1;
      Bit(base + j, bit);
      j = 2 * j + bit;
    }
    const uint32_t base2 = base + 15 * ((c >> 4) + 1);
    j = 1;
    for (int i = 3; i >= 0; --i) {
      const uint32_t bit = (c >> i) & 1;
      Bit(base2 + j, bit);
      j = 2 * j + bit;
    }
  }
};

struct Decoder : BitInterval {
  uint32_t x = 0;
  const uint8_t* ip;

  inline __attribute__((always_inline)) uint32_t Bit(uint32_t s) {
    const uint32_t p = slots[s];
    const uint32_t mid = Mid(p);
    const uint32_t y = mid >= x ? 1u : 0u;
    Narrow(s, p, mid, y);
    while (TopSettled()) {
      ShiftTop();
      x = (x << 8) | *ip++;
    }
    return y;
  }
  // next_window: where the rank entries of the next step lie for each
  // value of this byte; the high nibble already narrows it to one line.
  inline __attribute__((always_inline)) uint32_t Byte(uint32_t base, const uint32_t* next_window) {
    uint32_t j = 1;
    for (int i = 0; i < 4; ++i) j = 2 * j + Bit(base + j);
    const uint32_t h = j - 16;
    if (next_window) __builtin_prefetch(next_window + h * 16, 1);
    const uint32_t base2 = base + 15 * (h + 1);
    j = 1;
    for (int i = 0; i < 4; ++i) j = 2 * j + Bit(base2 + j);
    return h * 16 + (j - 16);
  }
};

// Rank entry after coding c, and the bits that say so.
inline __attribute__((always_inline)) uint32_t EncodeSymbol(Encoder& enc, uint32_t base, uint32_t e, uint32_t c) {
  const uint32_t b0 = e & 255, b1 = (e >> 8) & 255, b2 = (e >> 16) & 255;
  if (c == b0) {
    enc.Bit(base, 0);
    return e < (63u << 24) ? e + (1u << 24) : e;
  }
  enc.Bit(base, 1);
  if (c == b1) {
    enc.Bit(base + 1, 1);
    enc.Bit(base + 2, 0);
    return c | (b0 << 8) | (b2 << 16) | (1u << 24);
  }
  if (c == b2) {
    enc.Bit(base + 1, 1);
    enc.Bit(base + 2, 1);
    return c | (b0 << 8) | (b1 << 16) | (1u << 24);
  }
  enc.Bit(base + 1, 0);
  enc.Byte(base + 2, c);
  return c | (b0 << 8) | (b1 << 16);
}

// All 256 rank entries the step after a literal may read, 16 or 17 lines.
inline __attribute__((always_inline)) void PrefetchWindow(const uint32_t* ranks, uint32_t window) {
  if (window <= kHashMask - 255) {
    const uint32_t* w = ranks + window;
    for (uint32_t i = 0; i < 256; i += 16) __builtin_prefetch(w + i, 1);
    __builtin_prefetch(w + 255, 1);
  } else {
    for (uint32_t i = 0; i < 256; i += 16) __builtin_prefetch(&ranks[(window + i) & kHashMask], 1);
    __builtin_prefetch(&ranks[(window + 255) & kHashMask], 1);
  }
}

// Work buffers of one call besides the two tables.
struct Buffers {
  WordTable words;
  bool Allocate(size_t n) { return words.Allocate(n); }
  uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(words.get()); }
};

constexpr size_t kOutSlack = 64;  // one byte codes to at most 41 bytes

template <bool kOneLane>
Status EncodeLoop(StreamReader& src, StreamWriter& dst, const ModelParams mp, TCountProgress progress, uint32_t* slots,
                  uint32_t* ranks, uint8_t* in, uint32_t* hashes, uint8_t* out) {
  uint32_t lane_hash[16] = {};
  uint32_t lane = 0;
  uint32_t c1 = 0;
  int32_t count = 0;
  Encoder enc;
  enc.op = out;
  enc.slots = slots;
  uint8_t* const out_full = out + kChunk;
  const uint32_t m = mp.multiplier;
  for (;;) {
    const size_t n = src.Read(in, kChunk);
    if (n == 0) {
      if (src.Failed()) return Status::kReadError;
      break;
    }
    // The lane hashes depend on the input alone, so they are worked out for
    // the whole chunk first.
    if (kOneLane) {
      uint32_t h = lane_hash[0];
      for (size_t k = 0; k < n; ++k) {
        hashes[k] = h;
        h = (h * m + in[k] + 1) & kHashMask;
      }
      lane_hash[0] = h;
    } else {
      for (size_t k = 0; k < n; ++k) {
        hashes[k] = lane_hash[lane];
        lane_hash[lane] = (lane_hash[lane] * m + in[k] + 1) & kHashMask;
        if (++lane == mp.lanes) lane = 0;
      }
    }
    for (size_t k = 0; k < n; ++k) {
      if (k + kAhead < n) __builtin_prefetch(&ranks[hashes[k + kAhead]], 1);
      const uint32_t c = in[k];
      const uint32_t h = hashes[k];
      const uint32_t e = ranks[h];
      ranks[h] = EncodeSymbol(enc, ContextBase(e, c1), e, c);
      c1 = c;
      if (enc.op >= out_full) {
        if (!dst.Write(out, size_t(enc.op - out))) return Status::kWriteError;
        enc.op = out;
      }
      if (++count == kProgressStep) {
        if (progress) progress(count);
        count = 0;
      }
    }
  }
  // End marker: a literal equal to the rank-0 byte, in the context of the
  // step that found no byte.
  const uint32_t e = ranks[lane_hash[lane]];
  const uint32_t base = ContextBase(e, c1);
  enc.Bit(base, 1);
  enc.Bit(base + 1, 0);
  enc.Byte(base + 2, e & 255);
  *enc.op++ = static_cast<uint8_t>(enc.x1 >> 24);
  if (!dst.Write(out, size_t(enc.op - out))) return Status::kWriteError;
  if (count > 0 && progress) progress(count);
  return Status::kOk;
}

constexpr size_t kGuessBytes = 65536;  // next byte after each byte pair
constexpr size_t kInPad = 64;          // fill bytes kept behind the end of the input
constexpr size_t kInNeed = 48;         // one byte never consumes more than 40

// Input of the decoder with the fill-byte rule: once the source has ended,
// FF bytes follow in the buffer; the source itself is never read again.
struct DecodeInput {
  StreamReader& src;
  uint8_t* buf;
  uint8_t* end;  // end of the real bytes
  bool eof = false;
  // Once eof is known: from here on every byte is FF, real or fill.
  const uint8_t* ff_tail = nullptr;

  // Keeps at least kInNeed real bytes ahead of ip, or marks the end. The
  // buffer is filled as far as it goes, so a short stream knows its end
  // from the start.
  const uint8_t* Refill(const uint8_t* ip) {
    const size_t rest = size_t(end - ip);
    std::memmove(buf, ip, rest);
    end = buf + rest;
    while (!eof && end < buf + kChunk) {
      const size_t r = src.Read(end, size_t(buf + kChunk - end));
      if (r == 0) {
        eof = true;  // a read error counts as the end of the file
        std::memset(end, 0xFF, kInPad);
        ff_tail = end;
        while (ff_tail > buf && ff_tail[-1] == 0xFF) --ff_tail;
      } else {
        end += r;
      }
    }
    return buf;
  }
};

// How far one input byte can carry the decoder. A decision costs
// log2(W / W') bits of the interval, W' being what is left of its width W.
// The 12-bit probability of a slot can fall to 0 (after some 600 updates
// toward 0 it stays there), and then xmid = x1: a 0 leaves W - 1 of W, not
// the W * 4095/4096 a floor of 1/4096 would. One coded byte is shifted in
// each time the width has shrunk below 2^24 from up to 2^32, so a run of
// such decisions yields up to 0xFF000000 of them per input byte, and a
// rank-0 hit is one decision per output byte. So the format bounds the
// output by nothing below the recorded size: 2^31 - 1 zero bytes really
// code to 15 bytes. What the decoder can do is run these steps at the speed
// of memcpy (FreeCycle below) and stop at once where no end marker can come.
//
// A free step is a rank-0 hit that leaves its entry as it was (run count
// 63) in a slot with probability 0 that no longer moves under a 0. When the
// lane hashes and lane index come back to where they were after a number of
// free steps, the same steps follow again, each writing its byte and
// raising x1 by one, until x1 reaches x (the next decision is a 1) or the
// top byte of x2 (an input byte is shifted in).
inline bool IsFreeSlot(uint32_t p) { return (p >> 20) == 0 && Adapt(p, 0) == p; }

constexpr uint32_t kMaxCycle = 4096;  // longest period of free steps looked for

struct FreeCycle {
  bool armed = false;
  uint32_t len = 0;
  uint32_t lane = 0;
  uint32_t hashes[16];
  uint8_t bytes[kMaxCycle];

  void Arm(const uint32_t* lane_hash, uint32_t lanes, uint32_t at_lane) {
    armed = true;
    len = 0;
    lane = at_lane;
    std::memcpy(hashes, lane_hash, lanes * sizeof(uint32_t));
  }
  // After one more free step that wrote c: true when the state is back where
  // it was armed, and bytes[0, len) is the period.
  bool Step(uint8_t c, const uint32_t* lane_hash, uint32_t lanes, uint32_t at_lane) {
    bytes[len++] = c;
    if (at_lane == lane && std::memcmp(hashes, lane_hash, lanes * sizeof(uint32_t)) == 0) return true;
    if (len == kMaxCycle) Arm(lane_hash, lanes, at_lane);
    return false;
  }
};

template <bool kOneLane>
Status DecodeLoop(DecodeInput& input, StreamWriter& dst, const ModelParams mp, TCountProgress progress,
                  uint64_t out_limit, uint32_t* slots, uint32_t* ranks, uint8_t* out, uint32_t* fill_bytes) {
  uint32_t lane_hash[16] = {};
  uint32_t lane = 0;
  uint32_t c1 = 0, c2 = 0;
  bool after_literal = true;  // the first byte is always a literal
  int32_t count = 0;
  uint8_t* op = out;
  uint8_t* const guess = out + kChunk;
  uint8_t* const out_full = out + kChunk;
  // room: bytes the output may still take, counted from the buffer start.
  // The buffer ends early where the limit falls inside it, so one test per
  // byte serves both the flush and the limit.
  uint64_t room = out_limit;
  uint8_t* out_stop = out + (room < kChunk ? size_t(room) : kChunk);
  const uint32_t m = mp.multiplier;
  Decoder dec;
  dec.slots = slots;
  dec.ip = input.Refill(input.buf);
  for (int i = 0; i < 4; ++i) dec.x = (dec.x << 8) | *dec.ip++;
  Status status = Status::kOk;
  FreeCycle cycle;
  for (;;) {
    if (!input.eof && input.end - dec.ip < std::ptrdiff_t(kInNeed)) dec.ip = input.Refill(dec.ip);
    // x = x2 decodes every bit as 0, and FF bytes shifted in keep it so: with
    // nothing but FF bytes left, no end marker can ever come.
    if (dec.x == dec.x2 && input.eof && dec.ip >= input.ff_tail) {
      status = Status::kTruncated;
      break;
    }
    const uint32_t h = lane_hash[lane];
    // With one lane the next entry lies in the 256 words from window on,
    // whatever this byte turns out to be. Literals come in runs (new or
    // random data): after one, the whole window is fetched before this
    // step's own entry arrives, so two scattered reads overlap instead of
    // queueing one behind the other.
    const uint32_t window = (h * m + 1) & kHashMask;
    if (kOneLane && after_literal) PrefetchWindow(ranks, window);
    const uint32_t e = ranks[h];
    const uint32_t b0 = e & 255;
    const uint32_t next_lane = kOneLane ? 0 : (lane + 1 == mp.lanes ? 0 : lane + 1);
    if (kOneLane) {
      // Otherwise the next entry is most likely the one after a rank hit.
      __builtin_prefetch(&ranks[(window + b0) & kHashMask], 1);
      __builtin_prefetch(&ranks[(window + ((e >> 8) & 255)) & kHashMask], 1);
      __builtin_prefetch(&ranks[(window + ((e >> 16) & 255)) & kHashMask], 1);
      // Two steps ahead: guess this byte as b0 and the next from the last
      // byte pair seen; a wrong guess costs one idle fetch.
      const uint32_t window2 = (((window + b0) & kHashMask) * m + 1) & kHashMask;
      __builtin_prefetch(&ranks[(window2 + guess[(c1 << 8) | b0]) & kHashMask], 1);
    } else
      __builtin_prefetch(&ranks[lane_hash[next_lane]], 1);
    const uint32_t base = ContextBase(e, c1);
    uint32_t c, e2;
    bool end_marker = false, rank0 = false;
    after_literal = false;
    if (dec.Bit(base) == 0) {
      c = b0;
      e2 = e < (63u << 24) ? e + (1u << 24) : e;
      rank0 = true;
    } else if (dec.Bit(base + 1)) {
      const uint32_t b1 = (e >> 8) & 255;
      if (dec.Bit(base + 2) == 0) {
        c = b1;
        e2 = c | (b0 << 8) | (e & 0x00FF0000u) | (1u << 24);
      } else {
        c = (e >> 16) & 255;
        e2 = c | (b0 << 8) | (b1 << 16) | (1u << 24);
      }
    } else {
      c = dec.Byte(base + 2, kOneLane && window + 255 <= kHashMask ? ranks + window : nullptr);
      end_marker = c == b0;
      after_literal = true;
      e2 = c | ((e & 0xFFFF) << 8);
    }
    // A fourth byte past the end means the stream is cut short: the byte
    // that needed it is not trusted, end marker or not.
    if (dec.ip > input.end + 3) {
      status = Status::kTruncated;
      break;
    }
    if (end_marker) break;
    if (op == out_stop) {
      if (op == out_full) {
        if (!dst.Write(out, kChunk)) return Status::kWriteError;
        op = out;
        room -= kChunk;
        out_stop = out + (room < kChunk ? size_t(room) : kChunk);
      }
      if (op == out_stop) {
        status = Status::kOverrun;
        break;
      }
    }
    *op++ = static_cast<uint8_t>(c);
    ranks[h] = e2;
    lane_hash[lane] = (h * m + c + 1) & kHashMask;
    lane = next_lane;
    if (kOneLane) guess[(c2 << 8) | c1] = static_cast<uint8_t>(c);
    c2 = c1;
    c1 = c;
    if (++count == kProgressStep) {
      count = 0;
      if (progress && progress(kProgressStep) == 0) {
        status = Status::kCancelled;
        break;
      }
    }
    if (!rank0 || e2 != e || !IsFreeSlot(slots[base])) {
      cycle.armed = false;
    } else if (!cycle.armed) {
      cycle.Arm(lane_hash, mp.lanes, lane);
    } else if (cycle.Step(uint8_t(c), lane_hash, mp.lanes, lane)) {
      // Whole periods only, within the buffer: the state is then the one
      // armed, and the caller's limit is never passed (out_stop).
      const uint32_t q = cycle.len;
      const uint32_t steps = std::min(dec.x - dec.x1, (dec.x2 & 0xFF000000u) - 1 - dec.x1);
      const size_t n = std::min(size_t(steps), size_t(out_stop - op)) / q * q;
      if (n > 0) {
        std::memcpy(op, cycle.bytes, std::min(n, size_t(q)));
        for (size_t k = q; k < n; k *= 2) std::memcpy(op + k, op, std::min(k, n - k));
        dec.x1 += uint32_t(n);
        size_t reported = 0;
        while (n - reported >= size_t(kProgressStep - count)) {
          reported += size_t(kProgressStep - count);
          count = 0;
          if (progress && progress(kProgressStep) == 0) {
            status = Status::kCancelled;
            break;
          }
        }
        if (status != Status::kOk) {
          op += reported;
          break;
        }
        count += int32_t(n - reported);
        op += n;
      }
      cycle.len = 0;
    }
  }
  if (fill_bytes) *fill_bytes = dec.ip > input.end ? uint32_t(dec.ip - input.end) : 0;
  if (!dst.Write(out, size_t(op - out))) return Status::kWriteError;
  if (count > 0 && progress) progress(count);
  return status;
}

}  // namespace

namespace {
// The type codes that name other parameters than the default, {160, 1}.
struct TypeParams {
  uint8_t type_code;
  ModelParams params;
};
constexpr TypeParams kTypeParams[] = {{2, {320, 1}},  {18, {160, 4}}, {19, {160, 2}}, {20, {160, 2}},
                                      {22, {160, 6}}, {23, {160, 3}}, {24, {160, 8}}, {25, {160, 4}}};
}  // namespace

ModelParams ParamsFor(uint8_t type_code) {
  for (const TypeParams& t : kTypeParams)
    if (t.type_code == type_code) return t.params;
  return {160, 1};
}

Status EncodeStream(StreamReader& src, StreamWriter& dst, uint8_t type_code, TCountProgress progress) {
  Tables t;
  if (!t.Allocate()) return Status::kOutOfMemory;
  // Input chunk, its hashes, and the output buffer with room for one more
  // byte's worth of code.
  const size_t words = kChunk / 4 + kChunk + (kChunk + kOutSlack) / 4;
  Buffers b;
  if (!b.Allocate(words)) return Status::kOutOfMemory;
  uint8_t* in = b.bytes();
  uint32_t* hashes = b.words.get() + kChunk / 4;
  uint8_t* out = reinterpret_cast<uint8_t*>(hashes + kChunk);
  const ModelParams mp = ParamsFor(type_code);
  if (mp.lanes == 1) return EncodeLoop<true>(src, dst, mp, progress, t.slots.get(), t.ranks.get(), in, hashes, out);
  return EncodeLoop<false>(src, dst, mp, progress, t.slots.get(), t.ranks.get(), in, hashes, out);
}

Status DecodeStream(StreamReader& src, StreamWriter& dst, uint8_t type_code, TCountProgress progress,
                    uint64_t out_limit, uint32_t* fill_bytes) {
  Tables t;
  if (!t.Allocate()) return Status::kOutOfMemory;
  Buffers b;
  if (!b.Allocate((kChunk + kInPad + kChunk + kGuessBytes) / 4)) return Status::kOutOfMemory;
  DecodeInput input{src, b.bytes(), b.bytes()};
  uint8_t* out = b.bytes() + kChunk + kInPad;
  const ModelParams mp = ParamsFor(type_code);
  if (mp.lanes == 1)
    return DecodeLoop<true>(input, dst, mp, progress, out_limit, t.slots.get(), t.ranks.get(), out, fill_bytes);
  return DecodeLoop<false>(input, dst, mp, progress, out_limit, t.slots.get(), t.ranks.get(), out, fill_bytes);
}

}  // namespace tarvex
