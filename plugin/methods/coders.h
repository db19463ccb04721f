// The plug-in's own coders, one pair per method row of the dispatch.
// Each creates its output file itself; packing writes the payload from
// PayloadOffset to the end of the archive, unpacking reads it from there.
// max_output is the entry's recorded size: those unpacks write no more
// than that and size their memory by it, not by fields of the payload.
// Failures throw CoderError (or zplat::IoError); the bzip2 adapter instead
// answers a WCX result code.
#pragma once

#include <cstdint>

#include "progress.h"

// Method 4: PPMZ framing around the kestrune block coder.
void PpmzPackFile(const char* source, const char* archive, int32_t offset);
void PpmzUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output);
// Method 10: ABC.
void AbcPackFile(const char* source, const char* archive, int32_t offset);
void AbcUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output);
// Method 11: LZMA.
void LzmaPackFile(const char* source, const char* archive, int32_t offset, int32_t dict_kb, int32_t fast_bytes);
void LzmaUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output);
// Method 13: bzip2; answers 0 or a WCX result code.
int32_t BZip2PackFile(const char* source, const char* archive, int32_t offset, int32_t lmem);
int32_t BZip2UnpackFile(const char* archive, const char* output, int32_t offset);
// Methods 20 and 21 cut the source into chunks of block_bytes (the core's
// BlockBytes). Unpacking takes max_output, the source size the header
// records: the output never grows past it, and no buffer is sized beyond
// what the payload and that size allow, whatever block_bytes says.
// Method 20: SynLZ chunk framing.
void SynLZPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes, TCountProgress progress);
void SynLZUnpackFile(const char* archive, const char* output, int32_t offset, int32_t block_bytes, int64_t max_output,
                     TCountProgress progress);
// Method 21: ZZIP file routines (engines/LiteZZip).
void ZZipPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes, TCountProgress progress);
void ZZipUnpackFile(const char* archive, const char* output, int32_t offset, int32_t block_bytes, int64_t max_output,
                    TCountProgress progress);
