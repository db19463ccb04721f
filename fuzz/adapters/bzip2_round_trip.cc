// Packs the input with the bzip2 adapter and checks it unpacks to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "coders.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source = fuzz_files::Path("source");
  const std::string archive = fuzz_files::Path("archive");
  const std::string output = fuzz_files::Path("output");
  fuzz_files::Write(source, data, size);
  // A failure throws, and an escaping exception ends the run as a finding.
  BZip2PackFile(source.c_str(), archive.c_str(), 7, 1);
  BZip2UnpackFile(archive.c_str(), output.c_str(), 7);
  zplat::File f = zplat::File::OpenRead(output);
  if (f.Size() != static_cast<int64_t>(size)) std::abort();
  std::string back(size, '\0');
  if (f.ReadFull(back.data(), size) != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) std::abort();
  return 0;
}
