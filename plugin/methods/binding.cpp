#include "binding.h"

#include <dlfcn.h>
#include <link.h>

#include <vector>

#include "method_table.h"
#include "platform.h"

namespace {

using methods::CodecLibrary;
using methods::kMaxEntries;

// The classic layout's library and the method's own: never more at once.
constexpr int kMaxBound = 2;

struct Binding {
  std::string_view file;  // empty while the place is free
  void* handle = nullptr;
  void* slots[kMaxEntries] = {};
};

Binding g_bound[kMaxBound];

// The messages shown while a BindingMessagesOnce lives.
bool g_once = false;
std::vector<std::string> g_shown;

// A message about one library; each is shown once per scope.
void Tell(std::string_view library, const std::string& text) {
  if (g_once) {
    const std::string key = std::string(library) + '\n' + text;
    for (const std::string& s : g_shown)
      if (s == key) return;
    g_shown.push_back(key);
  }
  zplat::ShowMessage(text);
}

const Binding* Find(std::string_view file) {
  if (file.empty()) return nullptr;
  for (const Binding& b : g_bound)
    if (b.handle && b.file == file) return &b;
  return nullptr;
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

void Bind(const CodecLibrary& library, const std::string& plugin_dir, Binding& b) {
  const std::string path = plugin_dir + std::string(library.file) + std::string(methods::kLibrarySuffix);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    Tell(library.file, std::string(library.not_loaded));
    return;
  }
  b.file = library.file;
  b.handle = handle;
  bool missing = false;
  for (int e = 0; e < kMaxEntries; ++e) {
    if (library.entries[e].empty()) continue;
    b.slots[e] = OwnSymbol(handle, std::string(library.entries[e]).c_str());
    if (!b.slots[e]) missing = true;
  }
  if (missing) Tell(library.file, "Functions not found!");
}

// The PPMZ framing's library: the one row of that shape.
constexpr std::string_view PpmzLibrary() {
  for (const methods::Method& m : methods::kMethods)
    if (m.shape == methods::CallShape::kPpmz) return m.library.file;
  return {};
}

}  // namespace

BindingMessagesOnce::BindingMessagesOnce() {
  g_once = true;
  g_shown.clear();
}

BindingMessagesOnce::~BindingMessagesOnce() {
  g_once = false;
  g_shown.clear();
}

void FreeMethodLibraries() {
  for (Binding& b : g_bound) {
    if (b.handle) ::dlclose(b.handle);
    b = Binding();
  }
}

void LoadMethodLibraryFor(int32_t method, bool classic, const std::string& plugin_dir) {
  FreeMethodLibraries();
  const CodecLibrary* needed[kMaxBound] = {};
  if (classic) needed[0] = &methods::kMethods[methods::kClassicMethod].library;
  if (const methods::Method* own = methods::FindMethod(method); own && !own->library.file.empty())
    if (!needed[0] || needed[0]->file != own->library.file) needed[1] = &own->library;
  for (int i = 0; i < kMaxBound; ++i)
    if (needed[i]) Bind(*needed[i], plugin_dir, g_bound[i]);
}

void* BoundEntry(std::string_view file, int index) {
  const Binding* b = Find(file);
  if (!b || index < 0 || index >= kMaxEntries) return nullptr;
  return b->slots[index];
}

TPpmzEncode BoundPpmzEncode() { return BoundAs<TPpmzEncode>(PpmzLibrary(), methods::kPackEntry); }
TPpmzDecode BoundPpmzDecode() { return BoundAs<TPpmzDecode>(PpmzLibrary(), methods::kUnpackEntry); }
