// Placeholder until the LZMA coder is built: every call fails.
#include "coder_error.h"
#include "coders.h"

void LzmaPackFile(const char*, const char*, int32_t, int32_t, int32_t) { throw CoderError("LZMA is not available in this build"); }
void LzmaUnpackFile(const char*, const char*, int32_t) { throw CoderError("LZMA is not available in this build"); }
