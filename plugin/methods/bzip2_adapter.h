// The bzip2 file adapter: one standard bzip2 stream from the payload
// offset to the end of the archive. It reports progress to the host
// itself, honours a request to stop, and answers WCX result codes.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <string>

#include "platform.h"

class TZPacker {
 public:
  TZPacker() = default;
  ~TZPacker();
  TZPacker(const TZPacker&) = delete;
  TZPacker& operator=(const TZPacker&) = delete;

  int32_t Pack(int32_t level);
  int32_t Unpack();

  int32_t Offset = 0;
  std::string SourceName;  // the source when packing, the archive when unpacking
  std::string DestName;    // the archive when packing, the output when unpacking

 private:
  // Opens the source and creates the destination; 0, ErrOpenFailed, or
  // create_failure when the destination cannot be created.
  int32_t OpenStreams(int32_t create_failure);
  static constexpr size_t kStep = 65536;
  int32_t Report();
  bool Compress(int action);
  void ReleaseStream();

  zplat::File SourceStream;
  zplat::File DestStream;
  bz_stream BzStream{};
  enum class BzMode { None, Compress, Decompress } bz_mode_ = BzMode::None;
  unsigned char Buffer[kStep];
  unsigned char coded_[kStep];  // the coded side of the library's stream
};
