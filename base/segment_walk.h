// The inverse walk of a block sort, cut into segments walked side by side.
//
// The walk waits on memory at every step, as each row leads to a random
// next row. So it is cut into segments that start at every row that is a
// multiple of the stride (and at the start row) and end at the next such
// row or at the stop row; kLanes segments are walked side by side so that
// their waits overlap. A lane writes its bytes downwards into chunks of an
// arena, so every piece of a segment reads forwards; the pieces are then
// joined in the order in which the segments follow each other, from the
// start row's segment on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Table entries with the next row above the byte (8 bits).
struct RowAboveByte {
  static uint32_t Row(uint32_t e) { return e >> 8; }
  static uint8_t Byte(uint32_t e) { return static_cast<uint8_t>(e); }
};
// Table entries with the byte in the top 8 bits above the next row.
struct ByteAboveRow {
  static uint32_t Row(uint32_t e) { return e & 0xFFFFFF; }
  static uint8_t Byte(uint32_t e) { return static_cast<uint8_t>(e >> 24); }
};

// Entry gives an entry's next row and byte; segments start every
// 2^kStrideBits rows; a lane takes kChunk arena bytes at a time. The
// object keeps its lists from walk to walk.
template <class Entry, unsigned kStrideBits, uint32_t kChunk>
class SegmentWalk {
 public:
  // table[r] leads from row r to the next row and gives the byte written
  // there; every row the table holds is below rows, as a table made from
  // byte counts ensures. Walks from row start until it arrives at row stop
  // and writes the length bytes of the walk to out downwards: start's byte
  // at out[length - 1]. arena (arena_size bytes) is scratch apart from out.
  //
  // False, with out's contents undefined, as soon as the table shows it
  // does not form that one walk (a damaged block): more steps than length,
  // a segment met twice, pieces that do not fill out exactly, or an arena
  // too small. Never reads or writes outside table, arena and out.
  bool Walk(const uint32_t* table, uint32_t rows, uint32_t start, uint32_t stop, uint32_t length, uint8_t* arena,
            size_t arena_size, uint8_t* out);

 private:
  static constexpr int kLanes = 16;
  static constexpr uint32_t kStrideMask = (1u << kStrideBits) - 1;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Piece {
    uint32_t offset, length, next;
  };
  struct Lane {
    uint32_t row, seg;
    uint8_t* wp;        // the next byte goes below this
    uint8_t* piece_hi;  // the end of the running piece
    uint8_t* chunk_lo;
  };
  std::vector<uint32_t> seg_first_, seg_last_, seg_next_;
  std::vector<Piece> pieces_;
};

template <class Entry, unsigned kStrideBits, uint32_t kChunk>
bool SegmentWalk<Entry, kStrideBits, kChunk>::Walk(const uint32_t* table, uint32_t rows, uint32_t start, uint32_t stop,
                                                   uint32_t length, uint8_t* arena, size_t arena_size, uint8_t* out) {
  if (start >= rows || stop >= rows) return false;
  // Segment s < grid starts at row s * stride, but for the stop row (where
  // nothing is walked unless the walk starts there too); segment grid at
  // the start row unless that row is on the grid already.
  const uint32_t grid = (rows + kStrideMask) >> kStrideBits;
  const bool extra = (start & kStrideMask) != 0;
  const uint32_t segments = grid + (extra ? 1 : 0);
  const uint32_t first_segment = extra ? grid : start >> kStrideBits;
  const bool skip_stop = stop != start && (stop & kStrideMask) == 0;
  seg_first_.assign(segments, kNone);
  seg_last_.assign(segments, kNone);
  seg_next_.assign(segments, kNone);
  std::vector<Piece>& pieces = pieces_;
  pieces.clear();
  pieces.reserve(segments + length / kChunk + kLanes + 1);
  Lane lanes[kLanes];
  size_t next_chunk = 0;
  uint32_t queued = 0;
  uint32_t steps = 0;
  int active = 0;
  // Closes the lane's running piece (if it holds bytes) into its segment.
  auto close_piece = [&](Lane& l) {
    const uint32_t len = static_cast<uint32_t>(l.piece_hi - l.wp);
    if (len == 0) return;
    const uint32_t k = static_cast<uint32_t>(pieces.size());
    pieces.push_back({static_cast<uint32_t>(l.wp - arena), len, kNone});
    if (seg_last_[l.seg] == kNone)
      seg_first_[l.seg] = k;
    else
      pieces[seg_last_[l.seg]].next = k;
    seg_last_[l.seg] = k;
    l.piece_hi = l.wp;
  };
  auto new_chunk = [&](Lane& l) {
    if ((next_chunk + 1) * kChunk > arena_size) return false;
    l.chunk_lo = arena + next_chunk * kChunk;
    l.wp = l.piece_hi = l.chunk_lo + kChunk;
    ++next_chunk;
    return true;
  };
  // Gives the lane its next segment; false when none is left.
  auto take_segment = [&](Lane& l) {
    while (queued < segments) {
      const uint32_t s = queued++;
      const uint32_t row = s < grid ? s << kStrideBits : start;
      if (skip_stop && row == stop) continue;
      l.seg = s;
      l.row = row;
      return true;
    }
    return false;
  };
  while (active < kLanes && take_segment(lanes[active])) {
    if (!new_chunk(lanes[active])) return false;
    ++active;
  }
  while (active > 0) {
    for (int i = 0; i < active; ++i) {
      Lane& l = lanes[i];
      const uint32_t e = table[l.row];
      *--l.wp = Entry::Byte(e);
      const uint32_t r = Entry::Row(e);
      l.row = r;
      const bool seg_end = (r & kStrideMask) == 0 || r == stop;
      if (__builtin_expect(!seg_end && l.wp != l.chunk_lo, 1)) continue;
      // An intact table passes every row at most once; more steps than the
      // walk has only come from a damaged one.
      steps += static_cast<uint32_t>(l.piece_hi - l.wp);
      if (steps > length) return false;
      close_piece(l);
      if (l.wp == l.chunk_lo && !new_chunk(l)) return false;
      if (!seg_end) continue;
      seg_next_[l.seg] = r == stop ? kNone : r >> kStrideBits;
      if (!take_segment(l)) {
        lanes[i] = lanes[--active];
        --i;
      }
    }
  }
  // Join from the top of the walk down: an intact table passes every
  // segment once and fills out exactly.
  uint32_t pos = length;
  uint32_t visited = 0;
  for (uint32_t s = first_segment; s != kNone; s = seg_next_[s]) {
    if (++visited > segments) return false;
    for (uint32_t k = seg_first_[s]; k != kNone; k = pieces[k].next) {
      const Piece& pc = pieces[k];
      if (pc.length > pos) return false;
      pos -= pc.length;
      std::memcpy(out + pos, arena + pc.offset, pc.length);
    }
  }
  return pos == 0;
}
