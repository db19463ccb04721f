// The shapes of progress routines, shared by the codecs and the plug-in.
// A routine answers 0 to ask the running operation to stop. tarvex.h, the
// public header of the S3A library, repeats TCountProgress for callers
// outside this tree.
#pragma once

#include <cstdint>

extern "C" {
// The host's routine: a name (may be null or empty) and a size.
typedef int32_t (*TProcessDataProc)(char* name, int32_t size);
// A coder's report of bytes processed since its previous report.
typedef int32_t (*TCountProgress)(int32_t count);
// A coder's report of an absolute position.
typedef int32_t (*TPositionProgress)(int32_t position);
}
