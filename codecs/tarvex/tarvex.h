// The exports of tarvex.so, the S3A codec library, as a caller binds them
// (by name, after dlopen). Both code one whole file into another; the
// destination is created, or emptied when it is a regular file.
#pragma once

#include <cstdint>

#include "tarvex_results.h"

extern "C" {

// Bytes processed since the previous report; decompress stops when the
// answer is 0.
typedef int32_t (*TCountProgress)(int32_t count);

// Codes source into dest from byte offset on; the bytes before offset are
// left as a gap for the caller's header. lmem is not read.
int32_t compress(char* source, char* dest, int32_t lmem, int32_t offset, TCountProgress progress);
// Decodes the stream at offset of source into dest. size is the recorded
// size of the original: a stream that decodes to more fails. A symbolic
// link, FIFO or directory at dest is refused; a regular file is emptied.
// On a failure dest keeps what was decoded so far. lmem is not read.
int32_t decompress(char* source, char* dest, int32_t lmem, int32_t offset, int32_t size, TCountProgress progress);
}
