// One ABC driver and one scratch directory for the whole fuzzing process:
// the driver's work area is allocated once, not per input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ABC_MCP_Unit.h"

struct AbcFuzzEnv {
  zplat::TempDirectory dir{zplat::SystemTempDir()};
  T_ABC_MCP mcp;
  std::string arc = dir.Path() + "payload", src = dir.Path() + "source", out = dir.Path() + "output";
  static AbcFuzzEnv& Get() {
    static AbcFuzzEnv* env = new AbcFuzzEnv;
    ABC_MCP = &env->mcp;
    return *env;
  }
};

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  zplat::File f = zplat::File::Create(path);
  if (size) f.WriteAll(data, size);
  f.Close();
}
