// S3A coding engine: a symbol-rank model over hashed contexts feeding a
// 32-bit binary arithmetic coder. EncodeStream/DecodeStream code a whole
// byte stream; the caller writes the TypeCode byte in front itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "progress_callback.h"

namespace tarvex {

// Where the coder pulls its bytes from. Read returns 0 at the end and after
// an error; Failed tells the two apart.
class StreamReader {
 public:
  virtual ~StreamReader() = default;
  virtual size_t Read(uint8_t* buf, size_t n) = 0;
  virtual bool Failed() const { return false; }
};

// Where the coder puts its bytes; false on a write error.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual bool Write(const uint8_t* data, size_t n) = 0;
};

enum class Status {
  kOk,
  kOutOfMemory,  // a table could not be had
  kReadError,    // the source of an encode failed
  kWriteError,
  kTruncated,  // the decoder needed a fourth fill byte, or can never end
  kCancelled,  // the progress routine answered 0 during a decode
  kOverrun,    // the decode would write more than its output limit
};

struct ModelParams {
  uint32_t multiplier;  // HashMultiplier
  uint32_t lanes;       // LaneCount
};
ModelParams ParamsFor(uint8_t type_code);

// Reports come every 32768 bytes read (encode) or written (decode), and once
// more for the rest. The encoder ignores the answers; a 0 answer stops a
// decode, so a host can cancel a damaged stream that never ends.
Status EncodeStream(StreamReader& src, StreamWriter& dst, uint8_t type_code, TCountProgress progress);
// A damaged stream can decode to endless output while consuming almost no
// input, and so can an intact one (2^31 - 1 zero bytes code to 15 bytes):
// the format bounds the output per input byte by nothing smaller (see
// s3a_model.cpp). So a decode stops with kOverrun rather than write a byte
// beyond out_limit (the recorded size of the original; an intact stream
// never reaches past it), and with kTruncated as soon as no end marker can
// follow. fill_bytes (optional) receives how many bytes past the end of the
// input the decoder consumed (3 for every intact stream).
constexpr uint64_t kNoOutputLimit = ~uint64_t(0);
Status DecodeStream(StreamReader& src, StreamWriter& dst, uint8_t type_code, TCountProgress progress,
                    uint64_t out_limit = kNoOutputLimit, uint32_t* fill_bytes = nullptr);

// Progress granularity of both directions.
constexpr int32_t kProgressStep = 32768;

}  // namespace tarvex
