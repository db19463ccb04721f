// The drivers of the plug-in's own methods: one record of a pack and an
// unpack per method, each taking a DriverContext, which the dispatch fills
// from the method call.
// Each driver creates its output file itself; packing writes the payload
// from the offset to the end of the archive, unpacking reads it from there.
// Failures throw CoderError, zplat::IoError, zplat::OutputOverrun or
// zplat::WriteStopped; nothing answers a result code (failure.cpp maps them).
#pragma once

#include <cstdint>
#include <string>

#include "progress.h"
#include "stream_io.h"

// Everything one driver call takes.
struct DriverContext {
  std::string from;    // packing: the source; unpacking: the archive
  std::string to;      // packing: the archive; unpacking: the output
  int32_t offset = 0;  // where the payload starts in the archive
  // Unpacking: the entry's recorded size. The drivers that take it (all but
  // bzip2) write no more than that and size their memory by it, not by
  // fields of the payload.
  int64_t max_output = 0;
  // The method's parameters, as the settings (packing) or the header
  // (unpacking) give them.
  int32_t level = 0;        // bzip2: lmem, unclamped
  int32_t block_bytes = 0;  // SynLz, Zzip: the chunk size when packing (BlockBytes)
  int32_t lzma_dict_kb = 0;
  int32_t lzma_fast_bytes = 0;
  // Hears of the bytes coded (ABC, SynLz, Zzip); null for none. PPMZ,
  // LZMA and bzip2 report to the host through progress.h themselves.
  TCountProgress progress = nullptr;
  // Unpacking (ABC, SynLz, Zzip): when given, a finished unpack leaves the
  // standard CRC-32 of its output here, so that it need not be read back.
  uint32_t* output_crc = nullptr;
  // The write budget, the host's cancel and the tally of a test, owned by
  // the archive operation for this one entry (unpacking: the recorded size
  // and g_cancel_requested); every zplat::ByteSink the driver makes takes
  // it, so its writes are charged there (WriteStopped after a cancel,
  // OutputOverrun past the budget). Null: no limits, and the output
  // replaces a regular file of its name. bzip2, which asks the host
  // itself, also stops on the host's answer.
  zplat::OutputLimits* limits = nullptr;
};

struct OwnDriver {
  void (*pack)(const DriverContext& context);
  void (*unpack)(const DriverContext& context);
  bool leaves_output_crc;  // unpack fills context.output_crc; else it is not read
};

// Method 4: PPMZ framing around the kestrune block coder, with the entry
// points bound for this operation (ppmz_driver.h).
extern const OwnDriver kPpmzDriver;
// Method 10: ABC (abc_driver.h).
extern const OwnDriver kAbcDriver;
// Method 11: LZMA, a stand-alone LZMA stream.
extern const OwnDriver kLzmaDriver;
// Method 13: bzip2. It reports to the host itself, and the host's answer
// to stop ends it with CoderError of kind kAborted once the stream it
// wrote is complete. It takes no max_output: the write budget bounds it.
extern const OwnDriver kBzip2Driver;
// Methods 20 and 21: the chunk framing (chunk_framing.h) with chunks of
// block_bytes when packing; unpacking needs no block size, the records
// bound it.
extern const OwnDriver kSynLzDriver;
extern const OwnDriver kZzipDriver;
