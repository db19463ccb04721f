// The inputs of the tarvex tests: seeded, so they are the same on every
// machine, and long enough to cross the coder's 64 KiB chunks.
#pragma once

#include <cstdint>
#include <vector>

#include "test_data.h"

namespace tarvex_test {

inline std::vector<uint8_t> TextFile(size_t size = 100000) { return test_data::Text(size, 1); }
// A second text, of another seed.
inline std::vector<uint8_t> HeaderFile(size_t size = 30000) { return test_data::Text(size, 2); }
inline std::vector<uint8_t> BinaryFile(size_t size = 400000) { return test_data::MachineCode(size, 1); }
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) { return test_data::Random(n, seed); }

}  // namespace tarvex_test
