// Arbitrary bytes as a method 21 payload: the unpack ends, and a failure
// leaves no output file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "coder_error.h"
#include "coders.h"
#include "platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zplat::TempDirectory dir(zplat::SystemTempDir());
  const std::string arc = dir.Path() + "arc", out = dir.Path() + "out";
  {
    zplat::File f = zplat::File::Create(arc);
    f.WriteAll(data, size);
    f.Close();
  }
  // A small block size keeps the capacity (10 blocks) small.
  try {
    ZZipUnpackFile(arc.c_str(), out.c_str(), 0, 4096, nullptr);
  } catch (const CoderError&) {
    if (zplat::Exists(out)) std::abort();
  }
  zplat::RemoveFile(out);
  return 0;
}
