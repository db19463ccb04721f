// In-memory byte source and sinks for driving the coder directly (the tests
// and the fuzz targets of tarvex).
#pragma once

#include <cstring>
#include <vector>

#include "s3a_codec.h"

namespace tarvex_test {

class MemSource : public tarvex::StreamReader {
 public:
  // Reads at most max_read bytes per call; the bytes must outlive the source.
  MemSource(const uint8_t* data, size_t size, size_t max_read = size_t(-1))
      : data_(data), size_(size), max_read_(max_read) {}
  explicit MemSource(const std::vector<uint8_t>& d, size_t max_read = size_t(-1))
      : MemSource(d.data(), d.size(), max_read) {}
  size_t Read(uint8_t* buf, size_t n) override {
    ++reads_;
    if (n > max_read_) n = max_read_;
    if (n > size_ - pos_) n = size_ - pos_;
    if (n) std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    if (n == 0) ++reads_at_end_;
    return n;
  }
  int reads_at_end() const { return reads_at_end_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t max_read_;
  int reads_ = 0, reads_at_end_ = 0;
};

class MemSink : public tarvex::StreamWriter {
 public:
  bool Write(const uint8_t* data, size_t n) override {
    out.insert(out.end(), data, data + n);
    return true;
  }
  std::vector<uint8_t> out;
};

// Counts what it is given and keeps nothing, so a large output needs no memory.
class CountingSink : public tarvex::StreamWriter {
 public:
  bool Write(const uint8_t*, size_t n) override {
    count += n;
    return true;
  }
  uint64_t count = 0;
};

inline std::vector<uint8_t> Encode(const std::vector<uint8_t>& in, uint8_t type) {
  MemSource src(in);
  MemSink sink;
  if (tarvex::EncodeStream(src, sink, type, nullptr) != tarvex::Status::kOk) return {0xEE};
  return sink.out;
}

}  // namespace tarvex_test
