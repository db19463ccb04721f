// One scratch directory for the whole fuzzing process, and one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "abc_adapter.h"
#include "coder_error.h"
#include "platform.h"
#include "work_pool.h"

struct AbcFuzzEnv {
  zplat::TempDirectory dir{zplat::SystemTempDir()};
  std::string arc = dir.Path() + "payload", src = dir.Path() + "source", out = dir.Path() + "output";
  static AbcFuzzEnv& Get() {
    static AbcFuzzEnv* env = [] {
      zplat::SetWorkerThreadsForTests(1);
      return new AbcFuzzEnv;
    }();
    return *env;
  }
};

// Largest bound the expansion target gives the unpack.
constexpr int64_t kAbcMaxOutput = int64_t{4} << 20;

// The expansion target's input: the bound on the output in the first four
// bytes (little-endian, folded to 0..kAbcMaxOutput), the payload behind.
inline int64_t SplitBound(const uint8_t** data, size_t* size) {
  const size_t head = *size < 4 ? *size : 4;
  uint32_t v = 0;
  for (size_t i = head; i-- > 0;) v = (v << 8) | (*data)[i];
  *data += head;
  *size -= head;
  return int64_t(v % uint32_t(kAbcMaxOutput + 1));
}

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  zplat::File f = zplat::File::Create(path);
  if (size) f.WriteAll(data, size);
  f.Close();
}
