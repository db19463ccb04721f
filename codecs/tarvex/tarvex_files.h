// The two whole-file operations behind the library's exports.
#pragma once

#include <cstdint>

#include "s3a_codec.h"
#include "tarvex_results.h"

namespace tarvex {

// Codes source into dest from byte offset on (dest is created or emptied;
// the bytes before offset are left as a gap). kTarvexOk, kTarvexNoMemory
// when the coding tables cannot be had, kTarvexFailed on any other failure.
int32_t CompressFile(const char* source, const char* dest, int32_t offset, TCountProgress progress);
// Decodes the stream at offset of source into dest: a regular file there is
// emptied, a symbolic link, FIFO or directory refused. size is the recorded
// size of the original: output beyond it fails the call, and a negative
// size allows none. Results as for CompressFile; a failure after dest was
// created leaves what was decoded so far (never more than size bytes).
int32_t DecompressFile(const char* source, const char* dest, int32_t offset, int32_t size, TCountProgress progress);

}  // namespace tarvex
