// Small helpers shared by the ZZIP tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes RandomBytes(size_t n, uint32_t seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

inline Bytes Repeat(const std::string& s, size_t times) {
  Bytes b;
  b.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) b.insert(b.end(), s.begin(), s.end());
  return b;
}
