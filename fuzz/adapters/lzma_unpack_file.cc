// Feeds arbitrary payloads to the LZMA unpack path: it must end with a
// result or an error, never a crash, hang or runaway allocation.
#include <cstdint>
#include <exception>

#include "coders.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = fuzz_files::Path("archive");
  const std::string output = fuzz_files::Path("output");
  // The first byte picks a small payload offset, so offsets are covered too.
  int32_t offset = size > 0 ? data[0] % 4 : 0;
  fuzz_files::Write(archive, data, size);
  try {
    LzmaUnpackFile(archive.c_str(), output.c_str(), offset);
  } catch (const std::exception&) {
  }
  return 0;
}
