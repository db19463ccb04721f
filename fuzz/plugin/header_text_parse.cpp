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
  CoreState.HeaderText.assign(reinterpret_cast<const char*>(data), size);
  ParseHeaderTextIntoCoreState();
  const CoreStateRecord first = CoreState;

  BuildHeaderText("");
  CoreState.HeaderText += ' ';  // as ReadHeader hands it over
  CoreState.BlockBytes = -12345;
  ParseHeaderTextIntoCoreState();
  const CoreStateRecord& again = CoreState;
  const int32_t m = first.MethodNumber;
  Check(again.MethodNumber == (m > 0 ? m : 0));
  Check(again.StoredName == first.StoredName);
  Check(again.SourcePath == first.SourcePath);
  Check(again.Comment == first.Comment);
  Check(again.Url == first.Url);
  Check(again.SourceCrc == first.SourceCrc);
  Check(again.SourceDate == first.SourceDate);
  Check(again.SourceSize == first.SourceSize);
  Check(again.PayloadSize == first.PayloadSize);
  Check(again.PpmdMemory == first.PpmdMemory);
  Check(again.PpmdOrder == first.PpmdOrder);
  if (m == 5 || m == 6 || m == 14) Check(again.Lmem == first.Lmem);
  if (m == 18) Check(again.Lmem == (first.Lmem < 8 ? first.Lmem : 8));
  if (m == 20 || m == 21) Check(again.BlockBytes == first.BlockBytes);
  else Check(again.BlockBytes == -12345);
  return 0;
}
