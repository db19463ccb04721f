// The two whole-file operations behind the library's exports.
#pragma once

#include <cstdint>

#include "s3a_codec.h"

namespace tarvex {

// Codes source into dest from byte offset on (dest is created or emptied;
// the bytes before offset are left as a gap). 0, or -1 on any failure.
int32_t CompressFile(const char* source, const char* dest, int32_t offset, TCountProgress progress);
// Decodes the stream at offset of source into dest, which must not exist
// yet. size is the recorded size of the original: output beyond it fails
// the call, and a negative size allows none. 0, or -1 on any failure; a
// failure after dest was created leaves what was decoded so far (never more
// than size bytes).
int32_t DecompressFile(const char* source, const char* dest, int32_t offset, int32_t size, TCountProgress progress);

}  // namespace tarvex
