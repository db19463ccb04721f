// Codes the input with the lane model its first byte selects and checks it
// decodes back exactly, with three fill bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "s3a_codec.h"

namespace {

class Source : public tarvex::StreamReader {
 public:
  Source(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  size_t Read(uint8_t* buf, size_t n) override {
    if (n > n_ - pos_) n = n_ - pos_;
    if (n) std::memcpy(buf, d_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* d_;
  size_t n_, pos_ = 0;
};

class Sink : public tarvex::StreamWriter {
 public:
  bool Write(const uint8_t* d, size_t n) override {
    out.insert(out.end(), d, d + n);
    return true;
  }
  std::vector<uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t type = size ? uint8_t(data[0] % 26) : 0;
  Source src(data, size);
  Sink coded;
  ZERB_FUZZ_CHECK(tarvex::EncodeStream(src, coded, type, nullptr) == tarvex::Status::kOk);
  Source again(coded.out.data(), coded.out.size());
  Sink back;
  uint32_t fills = 0;
  // An intact stream fits its exact size.
  ZERB_FUZZ_CHECK(tarvex::DecodeStream(again, back, type, nullptr, size, &fills) == tarvex::Status::kOk);
  ZERB_FUZZ_CHECK(back.out.size() == size && (size == 0 || std::memcmp(back.out.data(), data, size) == 0));
  ZERB_FUZZ_CHECK(fills == 3);
  return 0;
}
