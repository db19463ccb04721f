// Packs the input with the LZMA driver and checks it unpacks to itself.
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
  // Small dictionaries and a range of fast-bytes values, picked by the input.
  int32_t fb = size > 0 ? 5 + data[0] % 269 : 64;
  LzmaPackFile(source.c_str(), archive.c_str(), 11, 64, fb);
  LzmaUnpackFile(archive.c_str(), output.c_str(), 11, static_cast<int64_t>(size));
  zplat::File f = zplat::File::OpenRead(output);
  if (f.Size() != static_cast<int64_t>(size)) std::abort();
  std::string back(size, '\0');
  if (f.ReadFull(back.data(), size) != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) std::abort();
  return 0;
}
