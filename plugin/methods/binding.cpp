#include "binding.h"

#include <dlfcn.h>
#include <link.h>

#include "core_state.h"
#include "platform.h"

namespace {

constexpr int kMaxEntries = 3;

struct LibraryRow {
  const char* file;  // PluginDir + file + ".so"
  const char* entries[kMaxEntries];
  const char* not_loaded;
};

// The order of this table is the order of binding and of the messages.
constexpr LibraryRow kRows[kCodecLibCount] = {
    {"orvanel", {"PackToPPMDSkip", "UnPackPPMDSeek", "UnPackPPMDClassic"}, "Orvanel not loaded!"},
    {"quessor", {"PackToPPMDSkip", "UnPackPPMDSeek", "UnPackPPMDClassic"}, "Quessor not loaded!"},
    {"tindrel", {"PackToPPMDSkip", "UnPackPPMDSeek", nullptr}, "Tindrel not loaded!"},
    {"mavrose", {"hapackfile", "haunpackfile", nullptr}, "Mavrose not loaded!"},
    {"kestrune", {"ppmzencode", "ppmzdecode", nullptr}, "PPMZ not loaded!"},
    {"dovelin", {"compress", "decompress", nullptr}, "Dovelin not loaded!"},
    {"farunex", {"compress", "decompress", nullptr}, "Farunex not loaded!"},
    {"golvira", {"compress", "decompress", nullptr}, "Golvira not loaded!"},
    {"hentrask", {"compress", "decompress", nullptr}, "Hentrask not loaded!"},
    {"ibrenta", {"compress", "decompress", nullptr}, "Ibrenta not loaded!"},
    {"jostrel", {"compress", "decompress", nullptr}, "Jostrel not loaded!"},
    {"kalvuna", {"compress", "decompress", nullptr}, "Kalvuna not loaded!"},
    {"lumbrix", {"compress", "decompress", nullptr}, "Lumbrix not loaded!"},
    {"nerolth", {"compress", "decompress", nullptr}, "Nerolth not loaded!"},
    {"pelvasko", {"compress", "decompress", nullptr}, "Pelvasko not loaded!"},
    {"tarvex", {"compress", "decompress", nullptr}, "Tarvex not loaded!"},
};

struct Binding {
  void* handle = nullptr;
  void* slots[kMaxEntries] = {};
};

Binding g_bound[kCodecLibCount];

// Whether the library serves this method (and layout).
bool Needed(CodecLib lib, int32_t method, bool classic) {
  switch (lib) {
    case CodecLib::Orvanel: return method == 0 || classic;
    case CodecLib::Quessor: return method == 3;
    case CodecLib::Tindrel: return method == 17;
    case CodecLib::Mavrose: return method == 1 || method == 2;
    case CodecLib::Kestrune: return method == 4;
    case CodecLib::Dovelin: return method == 5;
    case CodecLib::Farunex: return method == 6;
    case CodecLib::Golvira: return method == 18;
    case CodecLib::Hentrask: return method == 19;
    case CodecLib::Ibrenta: return method == 14;
    case CodecLib::Jostrel: return method == 16;
    case CodecLib::Kalvuna: return method == 15;
    case CodecLib::Lumbrix: return method == 7;
    case CodecLib::Nerolth: return method == 8;
    case CodecLib::Pelvasko: return method == 9;
    case CodecLib::Tarvex: return method == 12;
  }
  return false;
}

// dlsym on a handle also searches the library's dependencies; an entry
// counts only when it lives in the library's own file.
void* OwnSymbol(void* handle, const char* name) {
  void* sym = ::dlsym(handle, name);
  if (!sym) return nullptr;
  struct link_map* own = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0 || !own) return nullptr;
  Dl_info info{};
  struct link_map* where = nullptr;
  if (::dladdr1(sym, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) == 0 || where != own) return nullptr;
  return sym;
}

}  // namespace

void FreeMethodLibraries() {
  for (Binding& b : g_bound) {
    if (!b.handle) continue;
    ::dlclose(b.handle);
    b.handle = nullptr;
    for (void*& slot : b.slots) slot = nullptr;
  }
}

void LoadMethodLibraryFor(int32_t method, bool classic, const std::string& plugin_dir) {
  FreeMethodLibraries();
  for (int i = 0; i < kCodecLibCount; ++i) {
    if (!Needed(static_cast<CodecLib>(i), method, classic)) continue;
    const LibraryRow& row = kRows[i];
    Binding& b = g_bound[i];
    std::string path = plugin_dir + row.file + ".so";
    b.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!b.handle) {
      zplat::ShowMessage(row.not_loaded);
      continue;
    }
    bool missing = false;
    for (int e = 0; e < kMaxEntries && row.entries[e]; ++e) {
      b.slots[e] = OwnSymbol(b.handle, row.entries[e]);
      if (!b.slots[e]) missing = true;
    }
    if (missing) zplat::ShowMessage("Functions not found!");
  }
}

void LoadMethodLibrary() { LoadMethodLibraryFor(CoreState.MethodNumber, CoreState.ClassicMode != 0, PluginDir); }

bool LibraryLoaded(CodecLib lib) { return g_bound[static_cast<int>(lib)].handle != nullptr; }

void* BoundEntry(CodecLib lib, int index) {
  if (index < 0 || index >= kMaxEntries) return nullptr;
  return g_bound[static_cast<int>(lib)].slots[index];
}

TPpmzEncode BoundPpmzEncode() { return BoundAs<TPpmzEncode>(CodecLib::Kestrune, 0); }
TPpmzDecode BoundPpmzDecode() { return BoundAs<TPpmzDecode>(CodecLib::Kestrune, 1); }
