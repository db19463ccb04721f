#include "core_state.h"

#include <time.h>
#include <unistd.h>

#include <random>

#include "archive_header.h"
#include "binding.h"
#include "header_text.h"
#include "method_table.h"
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
  SetHostProgress(nullptr);
  SettingsDir.clear();
  PluginDir.clear();
  TempDir.clear();
}

void BuildHeaderText(const std::string& stored_name) {
  const CoreStateRecord& s = CoreState;
  HeaderText h;
  h.comment = s.Comment;
  h.url = s.Url;
  h.method = s.MethodNumber;
  if (const methods::Method* m = methods::FindMethod(s.MethodNumber)) {
    // LM records the level the pack handed over.
    if (methods::WritesHeaderKey(*m, methods::kHeaderLevel)) h.level = methods::PackLevel(*m, s.Lmem);
    if (methods::WritesHeaderKey(*m, methods::kHeaderBlockSize)) h.block_bytes = s.BlockBytes;
  }
  h.source_path = stored_name.empty() ? s.SourcePath : stored_name;
  h.stored_name = stored_name.empty() ? s.StoredName : stored_name;
  h.crc = s.SourceCrc;
  h.date = s.SourceDate;
  h.size = s.SourceSize;
  h.payload_size = s.PayloadSize;
  h.ppmd_memory = s.PpmdMemory;
  h.ppmd_order = s.PpmdOrder;
  CoreState.HeaderText = FormatHeaderText(h);
}

void ParseHeaderTextIntoCoreState() {
  CoreStateRecord& s = CoreState;
  const HeaderText h = ParseHeaderText(s.HeaderText);
  s.MethodNumber = h.method;
  s.StoredName = h.stored_name;
  s.SourceCrc = h.crc;
  s.SourceDate = h.date;
  s.SourceSize = h.size;
  s.Lmem = h.level.value_or(kDefaultHeaderLevel);
  s.PayloadSize = h.payload_size;
  s.Comment = h.comment;
  s.Url = h.url;
  s.SourcePath = h.source_path;
  s.PpmdMemory = h.ppmd_memory;
  s.PpmdOrder = h.ppmd_order;
  const methods::Method* m = methods::FindMethod(s.MethodNumber);
  if (m && methods::WritesHeaderKey(*m, methods::kHeaderBlockSize))
    s.BlockBytes = h.block_bytes.value_or(kDefaultHeaderBlockBytes);
}

void AdoptStoredHeader(const StoredHeader& header, bool classic) {
  CoreStateRecord& s = CoreState;
  if (classic) {
    s.PpmdOrder = header.ppmd_order;
    s.PpmdMemory = header.ppmd_memory;
    s.SourceSize = header.source_size;
    s.SourceDate = header.source_date;
  } else {
    s.HeaderLength = header.header_length;
    s.HeaderText = header.header_text;
    ParseHeaderTextIntoCoreState();
  }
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
