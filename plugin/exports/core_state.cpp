#include "core_state.h"

#include <time.h>
#include <unistd.h>

#include <random>

#include "binding.h"
#include "platform.h"

CoreStateRecord CoreState;
std::string SettingsDir;
std::string PluginDir;
std::string TempDir;

namespace {

std::mt19937& Generator() {
  static std::mt19937 gen;
  return gen;
}

// A function of this module, to find the module's own file.
void Anchor() {}

// Start-up and shutdown run from this one object; it is defined after the
// globals above, so they exist before it and outlive it.
struct CoreLifetime {
  CoreLifetime() { CoreStartup(); }
  ~CoreLifetime() { CoreShutdown(); }
} g_core_lifetime;

}  // namespace

std::string GetPluginDir() { return zplat::ModuleDirOf(reinterpret_cast<const void*>(&Anchor)); }

std::string GetSettingsDir() { return SettingsDir.empty() ? PluginDir : SettingsDir; }

std::string GetTempDir() { return zplat::WithTrailingSlash(zplat::SystemTempDir()); }

std::string OperationTempDir() { return TempDir.empty() ? zplat::SystemTempDir() : TempDir; }

void CoreStartup() {
  TempDir = GetTempDir();
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  Generator().seed(static_cast<uint32_t>(ts.tv_sec) ^ static_cast<uint32_t>(ts.tv_nsec) ^
                   (static_cast<uint32_t>(::getpid()) << 16));
  PluginDir = GetPluginDir();
  zplat::SetMessageProgramDir(PluginDir);
}

void CoreShutdown() {
  FreeMethodLibraries();
  CoreState = CoreStateRecord();
  SettingsDir.clear();
  PluginDir.clear();
  TempDir.clear();
}

int32_t CoreRandom() {
  std::uniform_int_distribution<int32_t> dist(0, 2147483646);
  return dist(Generator());
}

// Only the thread that holds the mutex touches the count, so the mutex
// guards it; a count per thread is not needed.
int& ExportLock::Depth() {
  static int depth = 0;
  return depth;
}

std::recursive_mutex& ExportLock::Mutex() {
  static std::recursive_mutex m;
  return m;
}
