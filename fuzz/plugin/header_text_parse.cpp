// Arbitrary bytes as a header text: parsing never fails, and what it reads
// survives a build and a second parse unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_state.h"
#include "fuzz_input.h"
#include "header_text.h"

using fuzz_input::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CoreState = CoreStateRecord();
  CoreState.header_text.assign(reinterpret_cast<const char*>(data), size);
  ParseHeaderTextIntoCoreState();
  const CoreStateRecord first = CoreState;

  BuildHeaderText("");
  CoreState.header_text += ' ';  // as ReadHeader hands it over
  CoreState.block_bytes = -12345;
  ParseHeaderTextIntoCoreState();
  const CoreStateRecord& again = CoreState;
  const int32_t m = first.method_number;
  Check(again.method_number == (m > 0 ? m : 0));
  Check(again.stored_name == first.stored_name);
  Check(again.source_path == first.source_path);
  Check(again.comment == first.comment);
  Check(again.url == first.url);
  Check(again.source_crc == first.source_crc);
  Check(again.source_date == first.source_date);
  Check(again.source_size == first.source_size);
  Check(again.payload_size == first.payload_size);
  Check(again.ppmd_memory == first.ppmd_memory);
  Check(again.ppmd_order == first.ppmd_order);
  if (m == 5 || m == 6 || m == 14) Check(again.lmem == first.lmem);
  if (m == 18) Check(again.lmem == (first.lmem < 8 ? first.lmem : 8));
  if (m == 20 || m == 21)
    Check(again.block_bytes == first.block_bytes);
  else
    Check(again.block_bytes == -12345);
  return 0;
}
