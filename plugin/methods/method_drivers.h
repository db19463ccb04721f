// The drivers of the plug-in's own methods: one record of a pack and an
// unpack per method, each taking a DriverContext. The dispatch fills the
// context from the method call; the named wrappers below fill it for
// tests, benches and fuzz targets.
// Each driver creates its output file itself; packing writes the payload
// from the offset to the end of the archive, unpacking reads it from there.
// Failures throw CoderError or zplat::IoError; nothing answers a result
// code (failure.cpp maps them).
#pragma once

#include <cstdint>
#include <string>

#include "progress.h"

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
  // The write budget and the host's cancel are not passed one by one: the
  // archive operation opens a zplat::WriteLimits scope over the entry's
  // size and g_cancel_requested, and every zplat::ByteSink a driver creates
  // inside it charges its writes there (WriteStopped after a cancel,
  // OutputOverrun past the budget). bzip2, which asks the host itself,
  // stops on the host's answer.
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

// The same drivers by name, with the parameters each one reads.
inline DriverContext FileContext(const char* from, const char* to, int32_t offset) {
  DriverContext c;
  c.from = from;
  c.to = to;
  c.offset = offset;
  return c;
}

inline void PpmzPackFile(const char* source, const char* archive, int32_t offset) {
  kPpmzDriver.pack(FileContext(source, archive, offset));
}
inline void PpmzUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output) {
  DriverContext c = FileContext(archive, output, offset);
  c.max_output = max_output;
  kPpmzDriver.unpack(c);
}
inline void AbcPackFile(const char* source, const char* archive, int32_t offset) {
  DriverContext c = FileContext(source, archive, offset);
  c.progress = CountProgress;
  kAbcDriver.pack(c);
}
inline void AbcUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                          uint32_t* output_crc = nullptr) {
  DriverContext c = FileContext(archive, output, offset);
  c.max_output = max_output;
  c.progress = CountProgress;
  c.output_crc = output_crc;
  kAbcDriver.unpack(c);
}
inline void LzmaPackFile(const char* source, const char* archive, int32_t offset, int32_t dict_kb, int32_t fast_bytes) {
  DriverContext c = FileContext(source, archive, offset);
  c.lzma_dict_kb = dict_kb;
  c.lzma_fast_bytes = fast_bytes;
  kLzmaDriver.pack(c);
}
inline void LzmaUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output) {
  DriverContext c = FileContext(archive, output, offset);
  c.max_output = max_output;
  kLzmaDriver.unpack(c);
}
inline void Bzip2PackFile(const char* source, const char* archive, int32_t offset, int32_t level) {
  DriverContext c = FileContext(source, archive, offset);
  c.level = level;
  kBzip2Driver.pack(c);
}
inline void Bzip2UnpackFile(const char* archive, const char* output, int32_t offset) {
  kBzip2Driver.unpack(FileContext(archive, output, offset));
}
inline void ChunkedPackFile(const OwnDriver& driver, const char* source, const char* archive, int32_t offset,
                            int32_t block_bytes, TCountProgress progress) {
  DriverContext c = FileContext(source, archive, offset);
  c.block_bytes = block_bytes;
  c.progress = progress;
  driver.pack(c);
}
inline void ChunkedUnpackFile(const OwnDriver& driver, const char* archive, const char* output, int32_t offset,
                              int64_t max_output, TCountProgress progress, uint32_t* output_crc) {
  DriverContext c = FileContext(archive, output, offset);
  c.max_output = max_output;
  c.progress = progress;
  c.output_crc = output_crc;
  driver.unpack(c);
}
inline void SynLzPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                          TCountProgress progress) {
  ChunkedPackFile(kSynLzDriver, source, archive, offset, block_bytes, progress);
}
inline void SynLzUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                            TCountProgress progress, uint32_t* output_crc = nullptr) {
  ChunkedUnpackFile(kSynLzDriver, archive, output, offset, max_output, progress, output_crc);
}
inline void ZzipPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                         TCountProgress progress) {
  ChunkedPackFile(kZzipDriver, source, archive, offset, block_bytes, progress);
}
inline void ZzipUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                           TCountProgress progress, uint32_t* output_crc = nullptr) {
  ChunkedUnpackFile(kZzipDriver, archive, output, offset, max_output, progress, output_crc);
}
