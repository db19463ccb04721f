// Placeholder until the PPMZ coder is built: every call fails.
#include "coder_error.h"
#include "coders.h"

void PpmzPackFile(const char*, const char*, int32_t) { throw CoderError("PPMZ is not available in this build"); }
void PpmzUnpackFile(const char*, const char*, int32_t) { throw CoderError("PPMZ is not available in this build"); }
