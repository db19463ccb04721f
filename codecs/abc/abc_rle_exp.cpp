#include "abc_rle.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "byte_order.h"

namespace {

// Bytes equal to in[i] from i on, at most n - i. Runs in transformed
// data are mostly short, so eight bytes are compared a step: the run's
// end then costs one hard-to-predict branch, not one per byte.
inline int32_t RunLength(const uint8_t* in, int32_t i, int32_t n) {
  const uint8_t c = in[i];
  int32_t len = 1;
  const uint64_t pattern = 0x0101010101010101ull * c;
  while (n - i - len >= 8) {
    const uint64_t x = DecodeFixed64(in + i + len) ^ pattern;
    if (x != 0) return len + (std::countr_zero(x) >> 3);
    len += 8;
  }
  while (i + len < n && in[i + len] == c) ++len;
  return len;
}

// out[0..len) := c. Short runs take one 8-byte store, which may write up
// to 7 bytes past the run: every buffer of the work area has 16 spare
// bytes behind its data, and later runs overwrite the rest.
inline void FillRun(uint8_t* out, uint8_t c, int64_t len) {
  if (len <= 8) {
    const uint64_t pattern = 0x0101010101010101ull * c;
    std::memcpy(out, &pattern, 8);
  } else {
    std::memset(out, c, size_t(len));
  }
}

// The run values of each exponent as the decoder takes them. The indices
// enter at the end of each group of values. An intact block has exactly as
// many runs of each exponent as its group holds values, so the runs take
// the group from its start; a run beyond the group's end is damage.
class RunValueGroups {
 public:
  explicit RunValueGroups(AbcSideInfo* si) : si_(si) {
    for (int e = 0; e < 24; ++e) {
      end_[e] = si->run_value_index[e];
      next_[e] = end_[e] - si->run_exponent_counts[e];
    }
    for (int e = 1; e < 24; ++e)
      if (next_[e] < 0) ThrowAbcDamaged("run values missing");
  }
  // The next value of exponent e (1..kAbcMaxExponent).
  int64_t Take(int e) {
    if (next_[e] >= end_[e]) ThrowAbcDamaged("run values missing");
    return si_->run_values[next_[e]++];
  }
  // Leaves the indices as the runs found them: at each group's start.
  void Rewind() {
    for (int e = 0; e < 24; ++e) si_->run_value_index[e] = end_[e] - si_->run_exponent_counts[e];
  }

 private:
  AbcSideInfo* si_;
  int32_t next_[24], end_[24];
};

}  // namespace

void AbcRleExp::Encode(AbcBuffers* b) {
  if (PassEmpty(b)) return;
  const int32_t n = b->input->size;
  const uint8_t* in = b->input->data;
  uint8_t* out = b->output->data;
  AbcSideInfo* si = b->side_info;
  constexpr int32_t t = kAbcRunThreshold;
  int32_t i = 0, j = 0;
  while (i < n) {
    const uint8_t c = in[i];
    const int32_t len = RunLength(in, i, n);
    int32_t put = std::min(len, t - 1);
    if (len >= t) {
      const int32_t v = len - t;
      const int32_t d = BitLength(v);
      put += d + 1;
      if (d >= 1) si->run_values[si->run_value_count++] = v;
    }
    std::memset(out + j, c, size_t(put));
    j += put;
    i += len;
  }
  b->output->size = j;
}

void AbcRleExp::Decode(AbcBuffers* b) {
  if (PassEmpty(b)) return;
  const int32_t n = b->input->size;
  const uint8_t* in = b->input->data;
  uint8_t* out = b->output->data;
  RunValueGroups groups(b->side_info);
  constexpr int32_t t = kAbcRunThreshold;
  int64_t j = 0;
  for (int32_t i = 0; i < n;) {
    const uint8_t v0 = in[i];
    const int32_t c = RunLength(in, i, n);
    int64_t len;
    if (c > t) {
      const int e = c - t;
      if (e > kAbcMaxExponent) ThrowAbcDamaged("run group too long");
      const int64_t m = groups.Take(e);
      len = (int64_t(1) << e) + m - 1 + t;
    } else {
      len = c;
    }
    if (len < 1 || j + len > kAbcBufferSize) ThrowAbcDamaged("run too long");
    FillRun(out + j, v0, len);
    j += len;
    i += c;
  }
  groups.Rewind();
  b->output->size = int32_t(j);
}
