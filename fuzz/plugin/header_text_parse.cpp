// Arbitrary bytes as a header text: parsing never fails, and what it reads
// survives a build and a second parse unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_state.h"
#include "fuzz_input.h"
#include "header_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Starts from a default record so fields parsed from the previous input cannot leak into this
  // run.
  g_core_state = CoreStateRecord();
  g_core_state.header_text.assign(reinterpret_cast<const char*>(data), size);
  ParseHeaderTextIntoCoreState();
  // Copied, since the second parse rewrites g_core_state, which `again` refers to.
  const CoreStateRecord first = g_core_state;

  // The text built from the first parse's fields, plus the trailing space below, is what the
  // second parse reads.
  BuildHeaderText("");
  g_core_state.header_text += ' ';  // as ReadHeader hands it over
  // Sentinel: only methods 20 and 21 may overwrite block_bytes on the second parse; every other
  // method must leave it as is.
  g_core_state.block_bytes = -12345;
  ParseHeaderTextIntoCoreState();
  const CoreStateRecord& again = g_core_state;
  const int32_t m = first.method_number;
  // At or below zero the method number reads back as 0: -3 gives 0, 7 stays 7.
  ZERB_FUZZ_CHECK(again.method_number == (m > 0 ? m : 0));
  ZERB_FUZZ_CHECK(again.stored_name == first.stored_name);
  ZERB_FUZZ_CHECK(again.source_path == first.source_path);
  ZERB_FUZZ_CHECK(again.comment == first.comment);
  ZERB_FUZZ_CHECK(again.url == first.url);
  ZERB_FUZZ_CHECK(again.source_crc == first.source_crc);
  ZERB_FUZZ_CHECK(again.source_date == first.source_date);
  ZERB_FUZZ_CHECK(again.source_size == first.source_size);
  ZERB_FUZZ_CHECK(again.payload_size == first.payload_size);
  ZERB_FUZZ_CHECK(again.ppmd_memory == first.ppmd_memory);
  ZERB_FUZZ_CHECK(again.ppmd_order == first.ppmd_order);
  // lmem is compared only for methods 5, 6 and 14, and for 18 it reads back capped at 8.
  if (m == 5 || m == 6 || m == 14) ZERB_FUZZ_CHECK(again.lmem == first.lmem);
  if (m == 18) ZERB_FUZZ_CHECK(again.lmem == (first.lmem < 8 ? first.lmem : 8));
  if (m == 20 || m == 21)
    ZERB_FUZZ_CHECK(again.block_bytes == first.block_bytes);
  else
    ZERB_FUZZ_CHECK(again.block_bytes == -12345);
  return 0;
}
