#include "entry_ops.h"

#include <dlfcn.h>

#include "core_state.h"
#include "crc32.h"
#include "drivers.h"
#include "platform.h"
#include "wcxhead.h"

namespace {

constexpr const char* kProtectedNames[] = {
    "zerbanttc.wcx", "zerbant",     "zerbant-settings", "orvanel.so",  "quessor.so",  "tindrel.so",
    "mavrose.so",    "kestrune.so", "dovelin.so",       "farunex.so",  "golvira.so",  "hentrask.so",
    "ibrenta.so",    "jostrel.so",  "kalvuna.so",       "lumbrix.so",  "nerolth.so",  "pelvasko.so",
    "tarvex.so",     "zerbant.ini"};

// The file of the loaded plug-in, whatever it is called.
std::string OwnModuleFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&IsProtectedFile), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

// The new layout compares the output with the stored CRC-32; the classic
// layout has none.
int32_t CheckOutput(int32_t result, const std::string& out) {
  if (result != 0) return result;
  if (CoreState.ClassicMode) return 0;
  return FileCrc32(out) == CoreState.SourceCrc ? 0 : ErrBadArchive;
}

}  // namespace

std::string ExtractTarget(const char* dest_path, const char* dest_name) {
  const std::string name = dest_name ? dest_name : "";
  std::string dir;
  if (dest_path && *dest_path)
    dir = zplat::WithTrailingSlash(dest_path);
  else
    dir = zplat::DirPart(name);
  // Only a plain file name lands in the directory: no separator, "." or "..".
  const std::string leaf = zplat::NamePart(zplat::SanitizeStoredName(zplat::NamePart(name)));
  if (leaf.empty()) return {};
  return dir + leaf;
}

bool IsProtectedFile(const std::string& path) {
  if (PluginDir.empty()) return false;
  const std::string dir = zplat::DirPart(path);
  const bool in_plugin_dir = zplat::WithTrailingSlash(zplat::RealPath(dir.empty() ? "." : dir)) ==
                             zplat::WithTrailingSlash(zplat::RealPath(PluginDir));
  const std::string leaf = zplat::NamePart(path);
  for (const char* name : kProtectedNames) {
    if (in_plugin_dir && leaf == name) return true;
    if (zplat::SameFile(path, PluginDir + name)) return true;
  }
  const std::string self = OwnModuleFile();
  return !self.empty() && zplat::SameFile(path, self);
}

int32_t TestEntry() {
  zplat::TempDirectory work(TempDir.empty() ? zplat::SystemTempDir() : TempDir);
  const std::string out = work.Path() + "sssr.$$$";
  // The directory and whatever the coder left in it go away on every path.
  return CheckOutput(UnpackPayload(CoreState.CurrentArchive, out), out);
}

int32_t ExtractEntry(const char* dest_path, const char* dest_name) {
  const std::string out = ExtractTarget(dest_path, dest_name);
  if (out.empty() || IsProtectedFile(out)) return ErrCreateFailed;
  int32_t result = ErrBadArchive;
  try {
    result = CheckOutput(UnpackPayload(CoreState.CurrentArchive, out), out);
  } catch (...) {
    result = ErrBadArchive;
  }
  // UnpackPayload never replaces the archive itself, so this is ours.
  if (result != 0 && !zplat::SameFile(out, CoreState.CurrentArchive)) zplat::RemoveFile(out);
  return result;
}

int32_t PackListedFile(const char* archive_name, const char* src_path, const char* add_list) {
  if (!add_list) return ErrNoFiles;
  if (!archive_name || !*archive_name) return ErrWriteFailed;
  const std::string archive = zplat::MakeAbsolute(archive_name);
  // Names relative to the source directory; without one, to the current directory.
  const std::string prefix = src_path && *src_path ? zplat::WithTrailingSlash(src_path) : std::string();
  // The list is a run of zero-terminated names ended by an empty one; only
  // the first is packed, since an archive holds one file.
  const std::string first = prefix + add_list;
  if (!*add_list || !zplat::IsRegularFile(first)) return ErrNoFiles;
  return PackArchive(first, archive, std::string(), std::string());
}
