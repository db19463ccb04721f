#include "private_temp.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform.h"

namespace private_temp {
namespace {

// Plain storage: it is filled before any constructor runs.
char g_path[PATH_MAX];
char g_entry[PATH_MAX + 8];  // "TMPDIR=" and g_path

constexpr char kVar[] = "TMPDIR=";
// Set by the program for itself when it had to start again with a TMPDIR.
constexpr char kMarker[] = "ZERBANT_OWN_TMPDIR=";

bool Starts(const char* entry, const char* prefix) { return std::strncmp(entry, prefix, std::strlen(prefix)) == 0; }

// The plug-in records the temporary directory when it is loaded, before
// main. A program's pre-initialisers run before any library's initialiser
// (the C library's too, which takes envp as the environment only then) and
// before any thread, so the value is put into envp itself.
void Make(int, char** argv, char** envp) {
  char** tmp = nullptr;
  char** marker = nullptr;
  size_t count = 0;
  for (; envp[count]; ++count) {
    if (!tmp && Starts(envp[count], kVar)) tmp = &envp[count];
    if (!marker && Starts(envp[count], kMarker)) marker = &envp[count];
  }
  if (tmp && marker && std::strcmp(*tmp + sizeof kVar - 1, *marker + sizeof kMarker - 1) == 0) {
    // Started again below: the directory is ours already.
    std::snprintf(g_path, sizeof g_path, "%s", *tmp + sizeof kVar - 1);
    *marker = *tmp;  // the mark goes to no child
    return;
  }
  struct stat st;
  const char* value = tmp ? *tmp + sizeof kVar - 1 : "";
  const char* parent = *value && ::stat(value, &st) == 0 && S_ISDIR(st.st_mode) ? value : "/tmp";
  const int n = std::snprintf(g_path, sizeof g_path, "%s/%sXXXXXX", parent, zplat::kPrivateDirectoryPrefix);
  if (n < 0 || static_cast<size_t>(n) >= sizeof g_path || !::mkdtemp(g_path)) {
    g_path[0] = 0;
    return;
  }
  std::snprintf(g_entry, sizeof g_entry, "%s%s", kVar, g_path);
  if (tmp) {
    *tmp = g_entry;
    return;
  }
  // No TMPDIR to replace, and envp cannot grow: start once more with one.
  static char marked[sizeof kMarker + PATH_MAX];
  std::snprintf(marked, sizeof marked, "%s%s", kMarker, g_path);
  std::vector<char*> env(envp, envp + count);
  env.push_back(g_entry);
  env.push_back(marked);
  env.push_back(nullptr);
  ::execve("/proc/self/exe", argv, env.data());
  ::rmdir(g_path);
  g_path[0] = 0;
}

__attribute__((section(".preinit_array"), used)) void (*const kPreinitEntry)(int, char**, char**) = Make;

}  // namespace

std::string Path() { return g_path; }

void Remove() {
  if (g_path[0]) zplat::RemoveDirectoryAt(AT_FDCWD, g_path);
  g_path[0] = 0;
}

}  // namespace private_temp
