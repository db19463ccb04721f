#include "entry_ops.h"

#include <dlfcn.h>

#include "core_state.h"
#include "crc32.h"
#include "archive_operations.h"
#include "failure.h"
#include "method_table.h"
#include "progress.h"
#include "platform.h"
#include "product_files.h"
#include "settings.h"
#include "wcxhead.h"

namespace {

// The file of the loaded plug-in, whatever it is called.
std::string OwnModuleFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&IsProtectedFile), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace

std::string ExtractTarget(const char* dest_path, const char* dest_name) {
  // The host's names are the host's: '/' is the only separator, and '\'
  // or ':' are ordinary characters of a file name.
  const std::string name = dest_name ? dest_name : "";
  std::string dir;
  if (dest_path && *dest_path)
    dir = zplat::WithTrailingSlash(dest_path);
  else
    dir = zplat::DirPart(name);
  const std::string leaf = zplat::NamePart(name);
  if (leaf.empty() || leaf == "." || leaf == "..") return {};
  return dir + leaf;
}

bool IsProtectedFile(const std::string& path) {
  if (g_plugin_dir.empty()) return false;
  const std::string dir = zplat::DirPart(path);
  const std::string real_dir = zplat::WithTrailingSlash(zplat::RealPath(dir.empty() ? "." : dir));
  const bool in_plugin_dir = real_dir == zplat::WithTrailingSlash(zplat::RealPath(g_plugin_dir));
  const std::string leaf = zplat::NamePart(path);
  // The settings file the plug-in reads, wherever the host keeps it, also
  // before it exists.
  const std::string settings_dir = GetSettingsDir();
  if (leaf == kSettingsFileName && real_dir == zplat::WithTrailingSlash(zplat::RealPath(settings_dir))) return true;
  if (zplat::SameFile(path, settings_dir + kSettingsFileName)) return true;
  if (in_plugin_dir && methods::IsCodecLibraryFile(leaf)) return true;
  for (const char* name : kProductFileNames) {
    if (in_plugin_dir && leaf == name) return true;
    if (zplat::SameFile(path, g_plugin_dir + name)) return true;
  }
  for (const methods::Method& m : methods::kMethods) {
    if (m.library.file.empty()) continue;
    if (zplat::SameFile(path, g_plugin_dir + std::string(m.library.file) + std::string(methods::kLibrarySuffix)))
      return true;
  }
  const std::string self = OwnModuleFile();
  return !self.empty() && zplat::SameFile(path, self);
}

// The plug-in's own coders test without writing a file; a codec library
// writes one where it fits, and it goes away again.
int32_t TestEntry() { return TestArchiveEntry(g_core_state.current_archive); }

int32_t ExtractEntry(const char* dest_path, const char* dest_name) {
  const std::string target = ExtractTarget(dest_path, dest_name);
  if (target.empty() || IsProtectedFile(target) || zplat::SameFile(target, g_core_state.current_archive))
    throw Refusal(kErrCreateFailed);
  g_cancel_requested = false;
  try {
    // The entry is decoded under a fresh name beside the target and takes
    // the target's place only once it passed its checks, so a damaged
    // archive never destroys the file it was to replace.
    // The private directory hangs off a descriptor of the destination, so
    // a target path as long as the system allows still has room for it.
    const std::string dir = zplat::DirPart(target);
    const std::string leaf = zplat::NamePart(target);
    zplat::PrivateDirectoryAt work(dir.empty() ? "./" : dir);
    const int32_t result = UnpackChecked(g_core_state.current_archive, work.PathOf(leaf), target);
    if (result != 0) return result;
    // The file keeps the date it had when it was packed; without one (or
    // with one the calendar cannot place) it keeps the time of its making.
    // A date that cannot be set costs no data.
    const int32_t date = g_core_state.source_date;
    const time_t mtime = date != 0 && date != -1 ? zplat::UnixFromDosTime(static_cast<uint32_t>(date)) : 0;
    if (mtime != 0) work.SetModifiedTime(leaf, mtime);
    if (!work.MoveOut(leaf, leaf)) throw Refusal(kErrCreateFailed);
    return 0;
  } catch (...) {
    return CurrentFailureCode(Direction::kUnpack);
  }
}

int32_t PackListedFile(const char* archive_name, const char* src_path, const char* add_list) {
  if (!add_list) throw Refusal(kErrNoFiles);
  if (!archive_name || !*archive_name) throw Refusal(kErrWriteFailed);
  const std::string archive = zplat::MakeAbsolute(archive_name);
  // Names relative to the source directory; without one, to the current directory.
  const std::string prefix = src_path && *src_path ? zplat::WithTrailingSlash(src_path) : std::string();
  // The list is a run of zero-terminated names ended by an empty one; only
  // the first is packed, since an archive holds one file.
  const std::string first = prefix + add_list;
  if (!*add_list || !zplat::IsRegularFile(first)) throw Refusal(kErrNoFiles);
  return PackArchive(first, archive, std::string(), std::string());
}
