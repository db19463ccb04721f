// The LZMA, BZIP2 and PPMZ drivers' unpack targets take the entry's recorded size over the
// whole range a header hands to a coder, 0 to 2^31 - 1: the first four
// bytes of the input with the top bit dropped, the payload behind them.
// Beyond the size, only the fuzzer's own memory limit bounds a run.
#pragma once

#include "fuzz_input.h"

namespace fuzz_input {

inline SizedPayload SplitRecordedSize(const uint8_t* data, size_t size) {
  const size_t head = size < 4 ? size : 4;
  return {Field(data, size, 0) & 0x7FFFFFFFu, data + head, size - head};
}

}  // namespace fuzz_input
