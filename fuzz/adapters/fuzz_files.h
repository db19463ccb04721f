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

}  // namespace fuzz_files
