// Results of both exports of tarvex.so (declared in tarvex.h). A caller
// that has another compress in scope (zlib's) includes only this file.
#pragma once

#include <cstdint>

enum : int32_t {
  kTarvexOk = 0,
  kTarvexFailed = -1,    // a file could not be opened or written, or the data are damaged
  kTarvexNoMemory = -2,  // the coding tables (about 66 MiB) could not be had
};
