// Placeholder until the BZIP2 coder is built: every call fails.
#include "coder_error.h"
#include "coders.h"

int32_t BZip2PackFile(const char*, const char*, int32_t, int32_t) { throw CoderError("BZIP2 is not available in this build"); }
int32_t BZip2UnpackFile(const char*, const char*, int32_t) { throw CoderError("BZIP2 is not available in this build"); }
