// Inputs taken from the machine the tests run on.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tarvex_test {

inline std::vector<uint8_t> ReadAll(const std::string& path, size_t limit = size_t(-1)) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (d.size() > limit) d.resize(limit);
  return d;
}

// The first of the candidates that exists and is not empty.
inline std::vector<uint8_t> MachineFile(std::initializer_list<const char*> candidates,
                                        size_t limit = size_t(-1)) {
  for (const char* c : candidates) {
    auto d = ReadAll(c, limit);
    if (!d.empty()) return d;
  }
  return {};
}

inline std::vector<uint8_t> TextFile(size_t limit = size_t(-1)) {
  return MachineFile({"/usr/share/common-licenses/GPL-3", "/usr/share/perl/5.36/Carp.pm"}, limit);
}
inline std::vector<uint8_t> HeaderFile(size_t limit = size_t(-1)) {
  return MachineFile({"/usr/include/stdio.h", "/usr/include/stdlib.h"}, limit);
}
inline std::vector<uint8_t> BinaryFile(size_t limit = size_t(-1)) {
  return MachineFile({"/usr/bin/bash", "/bin/ls", "/proc/self/exe"}, limit);
}

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(n);
  for (auto& b : d) b = uint8_t(rng());
  return d;
}

}  // namespace tarvex_test
