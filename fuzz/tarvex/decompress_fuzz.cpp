// Feeds an arbitrary payload file (TypeCode byte and coded bytes) to the
// decoder. A damaged stream can expand far beyond its size, so the output is
// bounded the way a host bounds it: by answering 0 to a progress report.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarvex_files.h"

namespace {

int32_t g_reports = 0;
int32_t StopAfterOneMiB(int32_t) { return ++g_reports < 32 ? 1 : 0; }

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
  const std::string arc = Dir() + "/payload", out = Dir() + "/output";
  FILE* f = std::fopen(arc.c_str(), "wb");
  if (!f) return 0;
  // A header of 5 bytes in front, as an archive has one.
  std::fwrite("HEADR", 1, 5, f);
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  g_reports = 0;
  tarvex::DecompressFile(arc.c_str(), out.c_str(), 5, StopAfterOneMiB);
  ::unlink(out.c_str());
  return 0;
}
