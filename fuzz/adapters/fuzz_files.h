// Scratch files of the adapter fuzz targets: the coders work on files, so
// each input is written to a private directory that lives for the run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"

namespace fuzz_files {

inline const zplat::TempDirectory& Dir() {
  static zplat::TempDirectory dir(zplat::SystemTempDir());
  return dir;
}

inline std::string Path(const char* name) { return Dir().Path() + name; }

inline void Write(const std::string& path, const uint8_t* data, size_t size) {
  zplat::File f = zplat::File::Create(path);
  if (size > 0) f.WriteAll(data, size);
  f.Close();
}

// Largest recorded size an unpack target gives its coder.
constexpr int64_t kMaxOutput = int64_t{4} << 20;

// An unpack target's input: the entry's recorded size in the first four
// bytes (little-endian, folded to 0..kMaxOutput), the payload behind them.
// The size is what bounds the coder's output and memory.
struct SizedPayload {
  int64_t max_output;
  const uint8_t* data;
  size_t size;
};

inline SizedPayload SplitSize(const uint8_t* data, size_t size) {
  const size_t head = size < 4 ? size : 4;
  uint32_t v = 0;
  for (size_t i = head; i-- > 0;) v = (v << 8) | data[i];
  return {static_cast<int64_t>(v % static_cast<uint32_t>(kMaxOutput + 1)), data + head, size - head};
}

}  // namespace fuzz_files
