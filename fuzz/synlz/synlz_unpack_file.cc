// Any payload through SynLZUnpackFile. The first byte picks the block
// size the header would give (one choice is out of range); the rest is the
// payload, written behind a few header bytes in a temp file.
#include <cstdint>
#include <string>

#include "coder_error.h"
#include "coders.h"
#include "platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zplat::TempDirectory dir(zplat::SystemTempDir());
  static const int32_t kBlockBytes[] = {1024, 4096, 131072, 1000};
  const std::string arc = dir.Path() + "arc";
  const std::string out = dir.Path() + "out";
  const int32_t bb = size ? kBlockBytes[data[0] % 4] : 131072;
  const int32_t offset = 5;
  {
    zplat::File f = zplat::File::Create(arc);
    f.WriteAll("ZERBA", offset);
    if (size > 1) f.WriteAll(data + 1, size - 1);
    f.Close();
  }
  try {
    SynLZUnpackFile(arc.c_str(), out.c_str(), offset, bb, nullptr);
  } catch (const CoderError&) {
  } catch (const zplat::IoError&) {
  }
  return 0;
}
