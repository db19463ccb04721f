// Placeholder until the ABC coder is built: every call fails.
#include "coder_error.h"
#include "coders.h"

void AbcPackFile(const char*, const char*, int32_t) { throw CoderError("ABC is not available in this build"); }
void AbcUnpackFile(const char*, const char*, int32_t) { throw CoderError("ABC is not available in this build"); }
