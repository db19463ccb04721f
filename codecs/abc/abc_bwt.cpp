#include "abc_bwt.h"

#include <divsufsort.h>

#include <cstring>
#include <new>

#include "byte_counts.h"

// The suffix order of the transform (a suffix that is a prefix of another
// sorts first) is the order libdivsufsort produces; the end marker's
// suffix, the shortest, takes row 0 ahead of them. divbwt gives every row
// but the primary one, in row order, and the primary row's index: it
// skips the separate gather of the sorted suffixes' bytes, a random read
// per byte.
void AbcBwt::SortSuffixes() {
  const int32_t n = text_length;
  const int32_t primary = divbwt(source, target, suffixes, n);
  if (primary < 0) throw std::bad_alloc();
  text_length = n + 1;
  // Rows from the primary one on move up by one to make room for it.
  std::memmove(target + primary + 1, target + primary, size_t(n - primary));
  primary_index = primary;
}

void AbcBwt::Encode(AbcBuffers* b) {
  if (b->input->size <= 0) {
    SwapBuffers(b);
    return;
  }
  suffixes = b->run_array + 1;
  source = b->input->data;
  target = b->output->data;
  text_length = b->input->size;
  SortSuffixes();
  target[primary_index] = 0;
  PushHeader(b->header, uint32_t(primary_index), 3);
  b->output->size = b->input->size + 1;
}

namespace {

// The walk over the rows waits on memory at every step. It is cut into
// segments that start at every row that is a multiple of kStride (row 0,
// the end marker's, among them) and end at the next such row or at the
// primary row; many lanes walk segments side by side so their waits
// overlap. Each lane writes its bytes downwards into chunks of the arena,
// so every piece of a segment reads forwards, and the pieces are joined in
// the order the segments follow each other, back from the end marker's.
constexpr int kStrideBits = 11;
constexpr uint32_t kStrideMask = (1u << kStrideBits) - 1;
constexpr int kLanes = 16;
constexpr int32_t kChunk = 1 << 16;
constexpr int32_t kArenaBytes = 4 * kAbcBufferSize;
constexpr int32_t kEnd = -1;

}  // namespace

// False when the rows do not form one cycle (a damaged block).
bool AbcBwt::WalkSegments(const uint32_t* lf, int32_t n, int32_t p, uint8_t* arena, uint8_t* out) {
  const int32_t segments = int32_t((uint32_t(n) + kStrideMask) >> kStrideBits);
  seg_first_.assign(size_t(segments), kEnd);
  seg_last_.assign(size_t(segments), kEnd);
  seg_next_.assign(size_t(segments), kEnd);
  std::vector<PieceRecord>& pieces = pieces_;
  pieces.clear();
  int32_t next_chunk = 0;
  struct Lane {
    uint32_t row;
    int32_t seg;
    uint8_t* wp;
    uint8_t* piece_hi;
    uint8_t* chunk_lo;
  };
  Lane lanes[kLanes];
  int active = 0;
  int32_t queued = 0;
  // Closes the lane's running piece (if it holds bytes) into its segment.
  auto close_piece = [&](Lane& l) {
    const int32_t len = int32_t(l.piece_hi - l.wp);
    if (len == 0) return;
    const int32_t k = int32_t(pieces.size());
    pieces.push_back({int32_t(l.wp - arena), len, kEnd});
    if (seg_last_[size_t(l.seg)] == kEnd)
      seg_first_[size_t(l.seg)] = k;
    else
      pieces[size_t(seg_last_[size_t(l.seg)])].next = k;
    seg_last_[size_t(l.seg)] = k;
    l.piece_hi = l.wp;
  };
  auto new_chunk = [&](Lane& l) {
    if (int64_t(next_chunk + 1) * kChunk > kArenaBytes) return false;
    l.chunk_lo = arena + int64_t(next_chunk) * kChunk;
    l.wp = l.piece_hi = l.chunk_lo + kChunk;
    ++next_chunk;
    return true;
  };
  // Gives the lane its next segment; false when none is left. The segment
  // of the primary row holds nothing.
  auto take_segment = [&](Lane& l) {
    while (queued < segments) {
      const int32_t s = queued++;
      const uint32_t row = uint32_t(s) << kStrideBits;
      if (row == uint32_t(p)) continue;
      l.seg = s;
      l.row = row;
      return true;
    }
    return false;
  };
  while (active < kLanes) {
    Lane& l = lanes[active];
    if (!take_segment(l)) break;
    if (!new_chunk(l)) return false;
    ++active;
  }
  const uint32_t primary = uint32_t(p);
  while (active > 0) {
    for (int i = 0; i < active; ++i) {
      Lane& l = lanes[i];
      const uint32_t x = lf[l.row];
      *--l.wp = uint8_t(x);
      const uint32_t r = x >> 8;
      l.row = r;
      const bool seg_end = (r & kStrideMask) == 0 || r == primary;
      if (__builtin_expect(!seg_end && l.wp != l.chunk_lo, 1)) continue;
      close_piece(l);
      if (l.wp == l.chunk_lo && !new_chunk(l)) return false;
      if (!seg_end) continue;
      seg_next_[size_t(l.seg)] = r == primary ? kEnd : int32_t(r >> kStrideBits);
      if (!take_segment(l)) {
        lanes[i] = lanes[--active];
        --i;
      }
    }
  }
  // Join the pieces back from the end marker's segment; an intact block
  // passes every segment once and fills the block exactly.
  int32_t pos = n - 1;
  int32_t s = 0, visited = 0;
  if (primary == 0) return pos == 0;
  while (s != kEnd) {
    if (++visited > segments) return false;
    for (int32_t k = seg_first_[size_t(s)]; k != kEnd; k = pieces[size_t(k)].next) {
      const PieceRecord& pc = pieces[size_t(k)];
      if (pc.length > pos) return false;
      pos -= pc.length;
      std::memcpy(out + pos, arena + pc.offset, size_t(pc.length));
    }
    s = seg_next_[size_t(s)];
  }
  return pos == 0;
}

void AbcBwt::Decode(AbcBuffers* b) {
  const int32_t n = b->input->size;
  if (n <= 0) ThrowAbcDamaged("empty transform");
  const int32_t p = int32_t(PopHeader(b->header, 3));
  if (p >= n) ThrowAbcDamaged("primary index out of range");
  const uint8_t* l = b->input->data;
  // Starts of each byte's rows; the end marker takes row 0.
  uint32_t cnt[256];
  CountBytes(l, n, cnt);
  --cnt[l[p]];
  uint32_t next[256];
  uint32_t sum = 1;
  for (int c = 0; c < 256; ++c) {
    next[c] = sum;
    sum += cnt[c];
  }
  // lf[r]: the row of the suffix one position before row r's, with the
  // byte before row r's suffix in the low 8 bits. Row p (the block's
  // first suffix) has none and leads back to row 0.
  uint32_t* lf = reinterpret_cast<uint32_t*>(b->aux_array);
  for (int32_t r = 0; r < n; ++r) {
    const uint8_t c = l[r];
    lf[r] = (next[c] << 8) | c;
    next[c] += r != p;
  }
  lf[p] = 0;
  uint8_t* out = b->output->data;
  if (!WalkSegments(lf, n, p, reinterpret_cast<uint8_t*>(b->run_array), out)) {
    // Not one cycle through every row: damaged. Any bytes will do as long
    // as they stay in range; the block check rejects them.
    uint32_t e = 0;
    for (int32_t i = n - 2; i >= 0; --i) {
      const uint32_t x = lf[e];
      out[i] = uint8_t(x);
      e = x >> 8;
    }
  }
  primary_index = p;
  b->output->size = n - 1;
}
