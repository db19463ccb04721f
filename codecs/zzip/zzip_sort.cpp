// The block sort of the ZZIP engine and its list-update code.
//
// The suffix order wanted here (bytes unsigned, and the end of the block
// above every byte value) is the standard suffix order of the complemented
// block, read backwards: complementing flips the byte order, and reversing
// the whole order then puts the shorter of two suffixes that share a
// prefix above the longer one. So libdivsufsort does the sorting.
#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_counts.h"
#include "zzip.h"
#include "zzip_list.h"

namespace zzip {

namespace {

// dst = ~src, eight bytes at a time.
void Complement(const uint8_t* src, uint8_t* dst, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, src + i, 8);
    w = ~w;
    std::memcpy(dst + i, &w, 8);
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
}

// Reverses and complements p[0..n) in place, eight bytes from each end at
// a time.
void ReverseComplement(uint8_t* p, size_t n) {
  size_t lo = 0, hi = n;
  while (hi - lo >= 16) {
    uint64_t a, b;
    std::memcpy(&a, p + lo, 8);
    std::memcpy(&b, p + hi - 8, 8);
    a = ~__builtin_bswap64(a);
    b = ~__builtin_bswap64(b);
    std::memcpy(p + lo, &b, 8);
    std::memcpy(p + hi - 8, &a, 8);
    lo += 8;
    hi -= 8;
  }
  for (; hi - lo >= 2; ++lo, --hi) {
    const uint8_t a = p[lo];
    p[lo] = static_cast<uint8_t>(~p[hi - 1]);
    p[hi - 1] = static_cast<uint8_t>(~a);
  }
  if (hi > lo) p[lo] = static_cast<uint8_t>(~p[lo]);
}

}  // namespace

bool SortBlock(uint8_t* block, uint32_t n, uint32_t* primary_index, uint8_t* comp, int32_t* sa) {
  *primary_index = 0;
  if (n <= 1) return true;
  Complement(block, comp, n);
  // The standard transform of the complement comes out with its first
  // row (the empty suffix) in front and the row of suffix 0 left out at
  // pidx. Moving that front byte into the gap gives the last column of the
  // suffix rows in standard order; reversed and complemented, it is ours.
  const int32_t pidx = divbwt(comp, block, sa, static_cast<int32_t>(n));
  if (pidx < 1 || static_cast<uint32_t>(pidx) > n) return false;
  std::rotate(block, block + 1, block + pidx);
  ReverseComplement(block, n);
  *primary_index = n - static_cast<uint32_t>(pidx);
  return true;
}

namespace {

// The inverse walk waits on memory at every step, as each row leads to a
// random next row. So it is cut into segments that start at every row that
// is a multiple of kStride (and at the primary row) and end at the next
// such row; kLanes segments are walked side by side so that their waits
// overlap. A lane writes its bytes downwards into chunks of an arena; the
// pieces are then joined in the order in which the segments follow each
// other, from the primary row's segment on.
constexpr unsigned kStrideBits = 10;
constexpr uint32_t kStrideMask = (1u << kStrideBits) - 1;
constexpr int kLanes = 16;
constexpr uint32_t kChunk = 4096;
// Below this the table stays in cache and one plain walk is as fast; above
// it the arena (n + kLanes * kChunk bytes) fits beside the table.
constexpr uint32_t kSegmentedMin = 1u << 16;
constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Piece {
  uint32_t offset, length, next;
};

// back[i]: the byte of row i in the top 8 bits, the row it leads to below.
// Writes the n bytes to out downwards from the primary row; false when the
// rows do not form one cycle through the primary row (a damaged block).
bool WalkSegments(const uint32_t* back, uint32_t n, uint32_t primary, uint8_t* arena, size_t arena_size, uint8_t* out) {
  // Segment s < grid starts at row s * kStride; segment grid at the primary
  // row unless that row is on the grid already.
  const uint32_t grid = (n + kStrideMask) >> kStrideBits;
  const bool extra = (primary & kStrideMask) != 0;
  const uint32_t segments = grid + (extra ? 1 : 0);
  const uint32_t first_segment = extra ? grid : primary >> kStrideBits;
  std::vector<uint32_t> seg_first(segments, kNone), seg_last(segments, kNone), seg_next(segments, kNone);
  std::vector<Piece> pieces;
  pieces.reserve(segments + n / kChunk + kLanes + 1);
  struct Lane {
    uint32_t row, seg;
    uint8_t* wp;        // next byte goes below this
    uint8_t* piece_hi;  // end of the running piece
    uint8_t* chunk_lo;
  };
  Lane lanes[kLanes];
  size_t next_chunk = 0;
  uint32_t queued = 0;
  int active = 0;
  auto close_piece = [&](Lane& l) {
    const uint32_t len = static_cast<uint32_t>(l.piece_hi - l.wp);
    if (len == 0) return;
    const uint32_t k = static_cast<uint32_t>(pieces.size());
    pieces.push_back({static_cast<uint32_t>(l.wp - arena), len, kNone});
    if (seg_last[l.seg] == kNone)
      seg_first[l.seg] = k;
    else
      pieces[seg_last[l.seg]].next = k;
    seg_last[l.seg] = k;
    l.piece_hi = l.wp;
  };
  auto new_chunk = [&](Lane& l) {
    if ((next_chunk + 1) * kChunk > arena_size) return false;
    l.chunk_lo = arena + next_chunk * kChunk;
    l.wp = l.piece_hi = l.chunk_lo + kChunk;
    ++next_chunk;
    return true;
  };
  auto take_segment = [&](Lane& l) {
    if (queued == segments) return false;
    l.seg = queued++;
    l.row = l.seg < grid ? l.seg << kStrideBits : primary;
    return true;
  };
  while (active < kLanes && take_segment(lanes[active])) {
    if (!new_chunk(lanes[active])) return false;
    ++active;
  }
  uint32_t steps = 0;
  while (active > 0) {
    for (int i = 0; i < active; ++i) {
      Lane& l = lanes[i];
      const uint32_t e = back[l.row];
      *--l.wp = static_cast<uint8_t>(e >> 24);
      const uint32_t r = e & 0xFFFFFF;
      l.row = r;
      const bool seg_end = (r & kStrideMask) == 0 || r == primary;
      if (__builtin_expect(!seg_end && l.wp != l.chunk_lo, 1)) continue;
      // Every row is passed at most once by an intact block; more steps
      // than rows only come from a damaged one.
      steps += static_cast<uint32_t>(l.piece_hi - l.wp);
      if (steps > n) return false;
      close_piece(l);
      if (l.wp == l.chunk_lo && !new_chunk(l)) return false;
      if (!seg_end) continue;
      seg_next[l.seg] = r == primary ? kNone : r >> kStrideBits;
      if (!take_segment(l)) {
        lanes[i] = lanes[--active];
        --i;
      }
    }
  }
  // Join from the top of the block down: an intact block passes every
  // segment once and fills it exactly.
  uint32_t pos = n;
  uint32_t visited = 0;
  for (uint32_t s = first_segment; s != kNone; s = seg_next[s]) {
    if (++visited > segments) return false;
    for (uint32_t k = seg_first[s]; k != kNone; k = pieces[k].next) {
      const Piece& pc = pieces[k];
      if (pc.length > pos) return false;
      pos -= pc.length;
      std::memcpy(out + pos, arena + pc.offset, pc.length);
    }
  }
  return pos == 0;
}

}  // namespace

void UnsortBlock(uint32_t n, uint32_t primary_index, uint8_t* data, uint32_t* table) {
  if (n == 0) return;
  uint32_t counts[256];
  CountBytes(data, n, counts);
  uint32_t start[257];
  uint32_t sum = 0;
  for (int c = 0; c < 256; ++c) {
    start[c] = sum;
    sum += counts[c];
  }
  start[256] = n;
  uint32_t next[256];
  std::memcpy(next, start, sizeof(next));
  if (n <= (1u << 24)) {
    // Each entry packs the row's byte with the row it leads to (24 bits).
    // A row's rank among its byte is its place in that byte's bucket; the
    // row of suffix 0 ranks last among its byte.
    uint32_t* back = table;
    auto place = [&](uint32_t i) {
      const uint32_t c = data[i];
      back[i] = (c << 24) | next[c]++;
    };
    for (uint32_t i = 0; i < primary_index; ++i) place(i);
    for (uint32_t i = primary_index + 1; i < n; ++i) place(i);
    place(primary_index);
    if (n >= kSegmentedMin) {
      uint8_t* arena = reinterpret_cast<uint8_t*>(table + n);
      if (WalkSegments(back, n, primary_index, arena, 4 * static_cast<size_t>(n), data)) return;
    }
    // Short blocks, and damaged ones, take one plain walk of n steps.
    uint32_t i = primary_index;
    for (uint32_t k = n; k-- > 0;) {
      const uint32_t e = back[i];
      data[k] = static_cast<uint8_t>(e >> 24);
      i = e & 0xFFFFFF;
    }
    return;
  }
  // Longer blocks can hold one byte value more than 2^24 times: the table
  // then keeps full successor rows, and each output byte comes from the
  // bucket that its successor row falls in.
  for (uint32_t i = 0; i < n; ++i) {
    if (i != primary_index) table[i] = next[data[i]]++;
  }
  table[primary_index] = next[data[primary_index]]++;
  uint32_t i = primary_index;
  for (uint32_t k = n; k-- > 0;) {
    const uint32_t j = table[i];
    // The byte of row i is the first byte of row j.
    const uint32_t c = static_cast<uint32_t>(std::upper_bound(start, start + 257, j) - start) - 1;
    data[k] = static_cast<uint8_t>(c);
    i = j;
  }
}

void ListEncode(uint8_t* bytes, size_t n) {
  ByteList list;
  unsigned prev = 0;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t b = bytes[k];
    const unsigned r = list.Find(b);
    bytes[k] = static_cast<uint8_t>(r);
    if (r > 1) {
      list.MoveToSecond(r, b);
      prev = 1;
    } else if (r == 1 && prev != 0) {
      list.SwapFront();
      prev = 1;
    } else {
      prev = r;
    }
  }
}

void ListDecode(uint8_t* bytes, size_t n) {
  ListDecoder list;
  for (size_t k = 0; k < n; ++k) {
    // Rank 0 repeats the front byte: eight of them, common in the runs of
    // the last column, go at once.
    if (k + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, bytes + k, 8);
      if (w == 0) {
        std::memset(bytes + k, list.Zero(), 8);
        k += 7;
        continue;
      }
    }
    bytes[k] = list.Next(bytes[k]);
  }
}

}  // namespace zzip
