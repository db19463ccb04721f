/*
 * Holds the process-wide plug-in state: the core record, the three directories, the open-archive
 * session, and a random generator seeded at start-up. A static lifetime object runs CoreStartup
 * when the module loads and CoreShutdown when it unloads. Header text moves between the record's
 * fields and text through BuildHeaderText and ParseHeaderTextIntoCoreState. The session tracks the
 * handle of the archive opened last and whether ReadHeader ran through it. Test and extract need
 * both.
 */
#include "core_state.h"

#include <time.h>
#include <unistd.h>

#include <random>

#include "archive_header.h"
#include "binding.h"
#include "header_text.h"
#include "method_table.h"
#include "platform.h"
#include "product_files.h"
#include "wcxhead.h"

CoreStateRecord g_core_state;
std::string g_settings_dir;
std::string g_plugin_dir;
std::string g_temp_dir;

namespace {

// Built on first use, so CoreStartup can seed it from the lifetime object's constructor.
std::mt19937& Generator() {
  static std::mt19937 gen;
  return gen;
}

// The archive now open and the archive whose header g_core_state holds, by
// handle value; 0: none.
struct ArchiveSession {
  uintptr_t open = 0;
  uintptr_t header = 0;
  // Counts the archive handles handed out; FreshHandle advances it once per call.
  uint64_t issued = 0;
};
ArchiveSession g_session;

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

std::string GetSettingsDir() { return g_settings_dir.empty() ? g_plugin_dir : g_settings_dir; }

std::string GetTempDir() { return zplat::WithTrailingSlash(zplat::SystemTempDir()); }

std::string OperationTempDir() { return g_temp_dir.empty() ? zplat::SystemTempDir() : g_temp_dir; }

void CoreStartup() {
  // Seeds the generator from seconds, nanoseconds and the pid shifted into the upper bits, so
  // processes started at the same instant get different seeds.
  g_temp_dir = GetTempDir();
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  Generator().seed(static_cast<uint32_t>(ts.tv_sec) ^ static_cast<uint32_t>(ts.tv_nsec) ^
                   (static_cast<uint32_t>(::getpid()) << 16));
  g_plugin_dir = GetPluginDir();
  zplat::SetMessageProgram(g_plugin_dir + kSettingsProgramFileName);
}

void CoreShutdown() {
  // Resetting g_session leaves open at 0, so no handle issued before shutdown is accepted
  // afterwards.
  FreeMethodLibraries();
  g_core_state = CoreStateRecord();
  g_session = ArchiveSession();
  SetHostProgress(nullptr);
  g_settings_dir.clear();
  g_plugin_dir.clear();
  g_temp_dir.clear();
}

void BuildHeaderText(const std::string& stored_name) {
  const CoreStateRecord& s = g_core_state;
  HeaderText h;
  h.comment = s.comment;
  h.url = s.url;
  h.method = s.method_number;
  // An unknown method number writes neither LM nor BS; a known one writes only the keys its table
  // entry names.
  if (const methods::Method* m = methods::FindMethod(s.method_number)) {
    // LM records the level the pack handed over.
    if (methods::WritesHeaderKey(*m, methods::kHeaderLevel)) h.level = methods::PackLevel(*m, s.lmem);
    if (methods::WritesHeaderKey(*m, methods::kHeaderBlockSize)) h.block_bytes = s.block_bytes;
  }
  // A non-empty stored_name such as "a.txt" becomes both ORIG and NAME.
  h.source_path = stored_name.empty() ? s.source_path : stored_name;
  h.stored_name = stored_name.empty() ? s.stored_name : stored_name;
  h.crc = s.source_crc;
  h.date = s.source_date;
  h.size = s.source_size;
  h.payload_size = s.payload_size;
  h.ppmd_memory = s.ppmd_memory;
  h.ppmd_order = s.ppmd_order;
  g_core_state.header_text = FormatHeaderText(h);
}

void ParseHeaderTextIntoCoreState() {
  CoreStateRecord& s = g_core_state;
  const HeaderText h = ParseHeaderText(s.header_text);
  s.method_number = h.method;
  s.stored_name = h.stored_name;
  s.source_crc = h.crc;
  s.source_date = h.date;
  s.source_size = h.size;
  // A header without LM gets kDefaultHeaderLevel; block_bytes keeps its previous value unless the
  // method writes BS.
  s.lmem = h.level.value_or(kDefaultHeaderLevel);
  s.payload_size = h.payload_size;
  s.comment = h.comment;
  s.url = h.url;
  s.source_path = h.source_path;
  s.ppmd_memory = h.ppmd_memory;
  s.ppmd_order = h.ppmd_order;
  const methods::Method* m = methods::FindMethod(s.method_number);
  if (m && methods::WritesHeaderKey(*m, methods::kHeaderBlockSize))
    s.block_bytes = h.block_bytes.value_or(kDefaultHeaderBlockBytes);
}

void AdoptStoredHeader(const StoredHeader& header, bool classic) {
  CoreStateRecord& s = g_core_state;
  // The classic layout carries only these four fields; the other header fields keep what they
  // held.
  if (classic) {
    s.ppmd_order = header.ppmd_order;
    s.ppmd_memory = header.ppmd_memory;
    s.source_size = header.source_size;
    s.source_date = header.source_date;
  } else {
    s.header_length = header.header_length;
    s.header_text = header.header_text;
    ParseHeaderTextIntoCoreState();
  }
}

void* FreshHandle(intptr_t base, uint64_t* issued) {
  // Wraps only after 2^63 opens; the base keeps the value off null.
  const uintptr_t value = static_cast<uintptr_t>(base) + 2 * static_cast<uintptr_t>((*issued)++ & (UINTPTR_MAX >> 2));
  return reinterpret_cast<void*>(value);
}

void* BeginArchiveSession() {
  void* handle = FreshHandle(kArchiveHandle, &g_session.issued);
  g_session.open = reinterpret_cast<uintptr_t>(handle);
  // A new open clears the header mark, so test and extract are refused until ReadHeader runs
  // through this handle.
  g_session.header = 0;
  return handle;
}

bool IsOpenArchive(const void* handle) {
  return g_session.open != 0 && reinterpret_cast<uintptr_t>(handle) == g_session.open;
}

// The header mark stays, but HeaderReadThrough also requires an open archive, so it fails after
// close.
void EndArchiveSession() { g_session.open = 0; }

void NoteHeaderReadThrough(const void* handle) { g_session.header = reinterpret_cast<uintptr_t>(handle); }

bool HeaderReadThrough(const void* handle) {
  return IsOpenArchive(handle) && g_session.header == reinterpret_cast<uintptr_t>(handle);
}

void ForgetArchiveHeader() { g_session.header = 0; }

int32_t CoreRandom() {
  // Both bounds are inclusive: at most 2^31 - 2.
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
