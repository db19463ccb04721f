// The bzip2 driver: one standard bzip2 stream from the payload
// offset to the end of the archive. It reports progress to the host
// itself and honours a request to stop; failures throw like every coder.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <string>

class Bzip2FileCoder {
 public:
  Bzip2FileCoder() = default;
  Bzip2FileCoder(const Bzip2FileCoder&) = delete;
  Bzip2FileCoder& operator=(const Bzip2FileCoder&) = delete;

  void Pack(int32_t level);
  void Unpack();

  int32_t offset = 0;
  std::string source_name;  // the source when packing, the archive when unpacking
  std::string dest_name;    // the archive when packing, the output when unpacking

 private:
  static constexpr size_t kStep = 65536;
  // The host's answer to one step's report; 0 asks to stop.
  int32_t Report();

  unsigned char buffer_[kStep];
  unsigned char coded_[kStep];  // the coded side of the library's stream
};
