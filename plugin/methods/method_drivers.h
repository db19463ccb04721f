// The drivers of the plug-in's own methods, one pair per method row of the
// dispatch, all of one shape:
//   XPackFile(source, archive, offset, settings...)
//   XUnpackFile(archive, output, offset, max_output, ...)
// Each creates its output file itself; packing writes the payload from
// offset to the end of the archive, unpacking reads it from there.
// max_output is the entry's recorded size: an unpack writes no more than
// that and sizes its memory by it, not by fields of the payload.
// Failures throw CoderError or zplat::IoError; nothing answers a result
// code (failure.cpp maps them).
#pragma once

#include <cstdint>

#include "progress.h"

// Method 4: PPMZ framing around the kestrune block coder.
void PpmzPackFile(const char* source, const char* archive, int32_t offset);
void PpmzUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output);
// Method 10: ABC. When output_crc is given, it receives the standard CRC-32
// of the output written, joined from the blocks' own CRCs.
void AbcPackFile(const char* source, const char* archive, int32_t offset);
void AbcUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                   uint32_t* output_crc = nullptr);
// Method 11: LZMA.
void LzmaPackFile(const char* source, const char* archive, int32_t offset, int32_t dict_kb, int32_t fast_bytes);
void LzmaUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output);
// Method 13: bzip2. It reports to the host itself, and the host's answer
// to stop ends it with CoderError of kind kAborted once the stream it
// wrote is complete. The output budget bounds its unpack.
void BZip2PackFile(const char* source, const char* archive, int32_t offset, int32_t lmem);
void BZip2UnpackFile(const char* archive, const char* output, int32_t offset);
// Methods 20 and 21: the chunk framing (chunk_framing.h) with chunks of
// block_bytes (the core's BlockBytes) when packing; unpacking needs no
// block size, the records bound it. When output_crc is given, a finished
// unpack sets it to the standard CRC-32 of the output.
// Method 20: SynLZ.
void SynLZPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                   TCountProgress progress);
void SynLZUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                     TCountProgress progress, uint32_t* output_crc = nullptr);
// Method 21: ZZIP.
void ZZipPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                  TCountProgress progress);
void ZZipUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                    TCountProgress progress, uint32_t* output_crc = nullptr);
