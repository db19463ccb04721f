// Feeds an arbitrary payload file to decompress. The first four input bytes
// (little-endian) are the recorded size of the original, the rest is the
// payload (TypeCode byte and coded bytes). A damaged stream can expand far
// beyond its size; the recorded size is the only bound, and the output must
// never pass it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarvex_files.h"

namespace {

// Keeps a runaway decode short; any size up to it is fed as given, and a
// negative one (no output allowed) as well.
constexpr int32_t kMaxSize = int32_t(2) << 20;

int32_t Continue(int32_t) { return 1; }

// A private directory, removed at exit; plain storage so that it outlives
// every destructor that runs before the exit handler.
char g_dir[64] = "";

void RemoveDir() {
  ::unlink((std::string(g_dir) + "/payload").c_str());
  ::rmdir(g_dir);
}

std::string Dir() {
  if (!g_dir[0]) {
    std::strcpy(g_dir, "/tmp/tarvex_fuzz.XXXXXX");
    if (!::mkdtemp(g_dir)) std::strcpy(g_dir, "/tmp");
    else std::atexit(RemoveDir);
  }
  return g_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t raw = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                       uint32_t(data[3]) << 24;
  int32_t recorded = int32_t(raw);
  if (recorded > kMaxSize) recorded = kMaxSize;
  data += 4, size -= 4;

  const std::string arc = Dir() + "/payload", out = Dir() + "/output";
  FILE* f = std::fopen(arc.c_str(), "wb");
  if (!f) return 0;
  // A header of 5 bytes in front, as an archive has one.
  std::fwrite("HEADR", 1, 5, f);
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  tarvex::DecompressFile(arc.c_str(), out.c_str(), 5, recorded, Continue);
  struct stat st;
  const bool written = ::stat(out.c_str(), &st) == 0;
  if (written && st.st_size > (recorded < 0 ? 0 : recorded)) std::abort();
  ::unlink(out.c_str());
  return 0;
}
