// Seeded test inputs that are the same on every machine: text-like,
// machine-code-like, repetitive and random bytes of any length. Each
// (size, seed) pair always gives the same bytes, and a shorter size is a
// prefix of a longer one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_data {

using Bytes = std::vector<uint8_t>;

// Lines of words from a small vocabulary with skewed frequencies,
// punctuation and paragraphs, like prose or program text.
Bytes Text(size_t size, uint32_t seed = 1);
// x86-64-like code: prologues, moves, relative calls and jumps to a few
// targets, padding between functions, string tables and pointer tables.
Bytes MachineCode(size_t size, uint32_t seed = 1);
// Records that repeat with a counter and small changes, and long runs.
Bytes Repetitive(size_t size, uint32_t seed = 1);
// Uniform bytes.
Bytes Random(size_t size, uint32_t seed = 1);

inline std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace test_data
