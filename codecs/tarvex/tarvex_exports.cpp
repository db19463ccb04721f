// The two exports of tarvex.so. The caller's memory setting is not read
// but keeps its place; decompress bounds its output by the recorded size.
#include "tarvex.h"

#include <cstdint>

#include "tarvex_files.h"

extern "C" {

__attribute__((visibility("default"))) int32_t compress(char* source, char* dest, int32_t /*lmem*/, int32_t offset,
                                                        TCountProgress progress) {
  return tarvex::CompressFile(source, dest, offset, progress);
}

__attribute__((visibility("default"))) int32_t decompress(char* source, char* dest, int32_t /*lmem*/, int32_t offset,
                                                          int32_t size, TCountProgress progress) {
  return tarvex::DecompressFile(source, dest, offset, size, progress);
}
}
