// Placeholder until the SynLZ coder is built: every call fails.
#include "coder_error.h"
#include "coders.h"

void SynLZPackFile(const char*, const char*, int32_t, int32_t, TCountProgress) { throw CoderError("SynLZ is not available in this build"); }
void SynLZUnpackFile(const char*, const char*, int32_t, int32_t, TCountProgress) { throw CoderError("SynLZ is not available in this build"); }
