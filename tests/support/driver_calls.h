// The drivers of the plug-in's own methods by name, with the parameters
// each one reads, for tests, benches and fuzz targets (they link
// zerb_driver_calls; PPMZ is called through ppmz_driver.h with its entry
// points). limits: the write budget, cancel and tally the
// output is charged to, as an archive operation hands them down; null for
// none (the output then replaces a regular file of its name).
#pragma once

#include <cstdint>

#include "method_drivers.h"
#include "progress.h"
#include "stream_io.h"

// Fills in only the input path, output path, offset and limits. Every other field keeps the value
// that default construction of DriverContext gives it, so each wrapper below sets just what its
// method reads.
inline DriverContext FileContext(const char* from, const char* to, int32_t offset,
                                 zplat::OutputLimits* limits = nullptr) {
  DriverContext c;
  c.from = from;
  c.to = to;
  c.offset = offset;
  c.limits = limits;
  return c;
}

// Packs with CountProgress as the progress routine and no other method parameters.
inline void AbcPackFile(const char* source, const char* archive, int32_t offset,
                        zplat::OutputLimits* limits = nullptr) {
  DriverContext c = FileContext(source, archive, offset, limits);
  c.progress = CountProgress;
  kAbcDriver.pack(c);
}
// max_output is passed on as the size cap for the unpacked output. output_crc goes to the driver
// unchanged and may stay null.
inline void AbcUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                          uint32_t* output_crc = nullptr, zplat::OutputLimits* limits = nullptr) {
  DriverContext c = FileContext(archive, output, offset, limits);
  c.max_output = max_output;
  c.progress = CountProgress;
  c.output_crc = output_crc;
  kAbcDriver.unpack(c);
}
// Passes the LZMA dictionary size in KB and the fast-bytes count. No progress routine is set.
inline void LzmaPackFile(const char* source, const char* archive, int32_t offset, int32_t dict_kb, int32_t fast_bytes,
                         zplat::OutputLimits* limits = nullptr) {
  DriverContext c = FileContext(source, archive, offset, limits);
  c.lzma_dict_kb = dict_kb;
  c.lzma_fast_bytes = fast_bytes;
  kLzmaDriver.pack(c);
}
// Unpacks with only the output cap added to the file context and no progress routine.
inline void LzmaUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                           zplat::OutputLimits* limits = nullptr) {
  DriverContext c = FileContext(archive, output, offset, limits);
  c.max_output = max_output;
  kLzmaDriver.unpack(c);
}
// Passes the level as the only method parameter.
inline void Bzip2PackFile(const char* source, const char* archive, int32_t offset, int32_t level,
                          zplat::OutputLimits* limits = nullptr) {
  DriverContext c = FileContext(source, archive, offset, limits);
  c.level = level;
  kBzip2Driver.pack(c);
}
inline void Bzip2UnpackFile(const char* archive, const char* output, int32_t offset,
                            zplat::OutputLimits* limits = nullptr) {
  // Bzip2 unpacking reads nothing beyond the file context, so the context goes straight to the
  // driver.
  kBzip2Driver.unpack(FileContext(archive, output, offset, limits));
}
// Shared by the block-based drivers. It takes the driver itself along with the block size and the
// caller's progress routine, so one body serves each of them.
inline void ChunkedPackFile(const OwnDriver& driver, const char* source, const char* archive, int32_t offset,
                            int32_t block_bytes, TCountProgress progress, zplat::OutputLimits* limits = nullptr) {
  DriverContext c = FileContext(source, archive, offset, limits);
  c.block_bytes = block_bytes;
  c.progress = progress;
  driver.pack(c);
}
// The unpack side of the block-based drivers. It adds the output cap, progress routine and CRC
// pointer to the file context before calling the driver's unpack.
inline void ChunkedUnpackFile(const OwnDriver& driver, const char* archive, const char* output, int32_t offset,
                              int64_t max_output, TCountProgress progress, uint32_t* output_crc,
                              zplat::OutputLimits* limits = nullptr) {
  DriverContext c = FileContext(archive, output, offset, limits);
  c.max_output = max_output;
  c.progress = progress;
  c.output_crc = output_crc;
  driver.unpack(c);
}
inline void SynLzPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                          TCountProgress progress, zplat::OutputLimits* limits = nullptr) {
  // Binds the chunked pack path to kSynLzDriver.
  ChunkedPackFile(kSynLzDriver, source, archive, offset, block_bytes, progress, limits);
}
inline void SynLzUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                            TCountProgress progress, uint32_t* output_crc = nullptr,
                            zplat::OutputLimits* limits = nullptr) {
  // Binds the chunked unpack path to kSynLzDriver. output_crc defaults to null here, unlike in the
  // shared helper.
  ChunkedUnpackFile(kSynLzDriver, archive, output, offset, max_output, progress, output_crc, limits);
}
inline void ZzipPackFile(const char* source, const char* archive, int32_t offset, int32_t block_bytes,
                         TCountProgress progress, zplat::OutputLimits* limits = nullptr) {
  // Binds the chunked pack path to kZzipDriver.
  ChunkedPackFile(kZzipDriver, source, archive, offset, block_bytes, progress, limits);
}
inline void ZzipUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output,
                           TCountProgress progress, uint32_t* output_crc = nullptr,
                           zplat::OutputLimits* limits = nullptr) {
  // Binds the chunked unpack path to kZzipDriver, with the same defaults as the SynLz wrapper.
  ChunkedUnpackFile(kZzipDriver, archive, output, offset, max_output, progress, output_crc, limits);
}
