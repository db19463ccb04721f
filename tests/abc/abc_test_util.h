// Shared helpers of the ABC tests: one codec for the whole program (its
// work area is large) and byte-vector plumbing around the stages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "abc_codec.h"

using Bytes = std::vector<uint8_t>;

inline AbcCodec& SharedCodec() {
  static AbcCodec* codec = new AbcCodec;  // kept for the program's life
  return *codec;
}

// Puts bytes in the codec's input buffer and resets the per-block state.
inline AbcBuffers* Load(const Bytes& in, uint8_t fast = 0, uint8_t sif = 0) {
  AbcCodec& m = SharedCodec();
  AbcBuffers* b = &m.buffers;
  if (!in.empty()) std::memcpy(b->input->data, in.data(), in.size());
  b->input->size = int32_t(in.size());
  b->output->size = 0;
  b->header->size = 2;
  b->fast_flag = fast;
  b->sif_flag = sif;
  m.ResetBlockCounters();
  return b;
}

inline Bytes Out(const AbcBuffers* b) { return Bytes(b->output->data, b->output->data + b->output->size); }
inline Bytes In(const AbcBuffers* b) { return Bytes(b->input->data, b->input->data + b->input->size); }

inline Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 r(seed);
  Bytes v(n);
  for (auto& c : v) c = uint8_t(r() % uint32_t(alphabet));
  return v;
}

// Bytes with long runs and a skewed alphabet, like transformed text.
inline Bytes RunnyBytes(size_t n, uint32_t seed) {
  std::mt19937 r(seed);
  Bytes v;
  while (v.size() < n) {
    const uint8_t c = uint8_t((r() % 7) * (r() % 5) + (r() % 3 == 0 ? r() % 256 : 0));
    size_t len = 1 + (r() % 4 == 0 ? r() % 40 : 0);
    if (r() % 500 == 0) len += r() % 5000;
    for (size_t k = 0; k < len && v.size() < n; ++k) v.push_back(c);
  }
  return v;
}
