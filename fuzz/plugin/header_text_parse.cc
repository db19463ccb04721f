// Arbitrary bytes as a header text: parsing never fails, and what it reads
// survives a build and a second parse unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_state.h"
#include "header_text.h"

// Aborting is what libFuzzer keeps as a crash; the do-while wrapper makes the macro a single
// statement after an if.
#define CHECK(c) \
  do {           \
    if (!(c)) std::abort(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh record, so no field parsed from the previous input carries into this one.
  CoreState = CoreStateRecord();
  CoreState.HeaderText.assign(reinterpret_cast<const char*>(data), size);
  ParseHeaderTextIntoCoreState();
  // A copy, because the second parse overwrites the global record that the checks below compare
  // against.
  const CoreStateRecord first = CoreState;

  BuildHeaderText("");
  CoreState.HeaderText += ' ';  // as ReadHeader hands it over
  // A sentinel: the second parse may set BlockBytes only for methods 20 and 21, so for any other
  // method it must still read -12345.
  CoreState.BlockBytes = -12345;
  ParseHeaderTextIntoCoreState();
  const CoreStateRecord& again = CoreState;
  const int32_t m = first.MethodNumber;
  // A method number of zero or below reads back as 0, e.g. -3 gives 0 and 7 stays 7.
  CHECK(again.MethodNumber == (m > 0 ? m : 0));
  CHECK(again.StoredName == first.StoredName);
  CHECK(again.SourcePath == first.SourcePath);
  CHECK(again.Comment == first.Comment);
  CHECK(again.Url == first.Url);
  CHECK(again.SourceCrc == first.SourceCrc);
  CHECK(again.SourceDate == first.SourceDate);
  CHECK(again.SourceSize == first.SourceSize);
  CHECK(again.PayloadSize == first.PayloadSize);
  CHECK(again.PpmdMemory == first.PpmdMemory);
  CHECK(again.PpmdOrder == first.PpmdOrder);
  if (m == 5 || m == 6 || m == 14) CHECK(again.Lmem == first.Lmem);
  // For method 18 Lmem comes back capped at 8, e.g. 11 gives 8 and 5 stays 5.
  if (m == 18) CHECK(again.Lmem == (first.Lmem < 8 ? first.Lmem : 8));
  if (m == 20 || m == 21) CHECK(again.BlockBytes == first.BlockBytes);
  else CHECK(again.BlockBytes == -12345);
  return 0;
}
