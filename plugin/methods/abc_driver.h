// Method ABC's payload: the source cut into blocks of the ABC codec, each
// stored whole (header, coded data) behind the previous one, from an offset
// of the archive to its end. Blocks are coded on the worker threads and
// written in source order, so the bytes do not depend on the thread count.
#pragma once

#include <cstdint>
#include <string>

#include "abc_codec.h"
#include "progress.h"
#include "stream_io.h"

struct AbcPayloadOptions {
  // Called on the caller's thread once per block, in source order, with
  // the block's uncompressed size; null for none. Its answer is dropped
  // (the host's cancel reaches the writes through limits).
  TCountProgress progress = nullptr;
  // Bytes the coded data of a block may take; tests lower it to reach the
  // path of a block that does not fit.
  int32_t output_room = kAbcBufferSize;
  // When given, receives the CRC-32 of the output written, joined from the
  // blocks' own checked CRCs, so the output need not be read again.
  uint32_t* output_crc = nullptr;
  // The write budget and cancel the output is charged to; null for none.
  zplat::OutputLimits* limits = nullptr;
};

// Raises zplat::IoError when a file cannot be opened, read or written.
void AbcPackPayload(const std::string& source, const std::string& archive, int32_t offset,
                    const AbcPayloadOptions& options = {});
// False when it stopped at a damaged block or a failed read; the output
// then holds the blocks expanded before it. Writes at most max_output
// bytes: a block that would pass them throws CoderError unwritten.
bool AbcUnpackPayload(const std::string& archive, const std::string& output, int32_t offset, int64_t max_output,
                      const AbcPayloadOptions& options = {});
