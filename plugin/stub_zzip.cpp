// Placeholder until the ZZIP coder is built: every call fails.
#include "coder_error.h"
#include "coders.h"

void ZZipPackFile(const char*, const char*, int32_t, int32_t, TCountProgress) { throw CoderError("ZZIP is not available in this build"); }
void ZZipUnpackFile(const char*, const char*, int32_t, int32_t, TCountProgress) { throw CoderError("ZZIP is not available in this build"); }
