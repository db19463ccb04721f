// Codes the input with the lane model its first byte selects and checks it
// decodes back exactly, with three fill bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "mem_io.h"
#include "s3a_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t type = size ? uint8_t(data[0] % 26) : 0;
  tarvex_test::MemSource src(data, size);
  tarvex_test::MemSink coded;
  ZERB_FUZZ_CHECK(tarvex::EncodeStream(src, coded, type, nullptr) == tarvex::Status::kOk);
  tarvex_test::MemSource again(coded.out);
  tarvex_test::MemSink back;
  uint32_t fills = 0;
  // An intact stream fits its exact size.
  ZERB_FUZZ_CHECK(tarvex::DecodeStream(again, back, type, nullptr, size, &fills) == tarvex::Status::kOk);
  ZERB_FUZZ_CHECK(back.out.size() == size && (size == 0 || std::memcmp(back.out.data(), data, size) == 0));
  ZERB_FUZZ_CHECK(fills == 3);
  return 0;
}
