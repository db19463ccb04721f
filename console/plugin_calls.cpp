#include "plugin_calls.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive_header.h"
#include "explain.h"
#include "header_text.h"
#include "interrupt.h"
#include "method_table.h"
#include "platform.h"
#include "product_files.h"
#include "wcxhead.h"

// Goes on, unless a signal asked the console to stop: then the plug-in
// unwinds and removes what it made.
extern "C" int32_t AlwaysContinue(char*, int32_t) { return interrupt::Received() ? 0 : 1; }

namespace {

// Registers the progress routine before main runs, as a host does on load.
struct RegisterProgress {
  RegisterProgress() { SetProcessDataProc(nullptr, AlwaysContinue); }
} g_register_progress;

// Files that extraction must never replace: the console, the plug-in, the
// libraries of the method table and the settings file in the program's
// directory.
bool IsOwnFile(const std::string& dir, const std::string& name) {
  if (zplat::WithTrailingSlash(zplat::RealPath(dir)) != zplat::ProgramDir()) return false;
  for (const char* own : kProductFileNames)
    if (name == own) return true;
  return methods::IsCodecLibraryFile(name);
}

// Opens the archive and reads its one header; closes it again on failure.
ConsoleResult OpenAndRead(const std::string& archive, void** handle, THeaderRecord* header) {
  std::vector<char> name(archive.begin(), archive.end());
  name.push_back(0);
  TOpenArchiveRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.ArchiveName = name.data();
  rec.OpenKind = 1;
  void* h = OpenArchive(&rec);
  if (!h) return ConsoleResult::Fail("'" + archive + "' is not an archive");
  SetProcessDataProc(h, AlwaysContinue);
  std::memset(header, 0, sizeof *header);
  int32_t r = ReadHeader(h, header);
  if (r != 0) {
    CloseArchive(h);
    return ConsoleResult::Fail("cannot read the header of '" + archive + "': " + ResultText(r));
  }
  *handle = h;
  return {};
}

// The method number an archive's header names: 0 for the classic layout,
// the HA item of the new layout's header text (0 without one), -1 when the
// file is neither. Only for the message about a missing library.
int32_t MethodOfArchive(const std::string& archive) {
  const ArchiveKind kind = ArchiveKindOf(archive);
  if (kind == ArchiveKind::kNone) return -1;
  if (kind == ArchiveKind::kClassic) return 0;
  try {
    StoredHeader header;
    EntryReport entry;
    ReadArchiveHeader(archive, false, &header, &entry);
    return ParseHeaderText(header.header_text).method;
  } catch (...) {
    return -1;
  }
}

// Why an archive whose method cannot run here failed: the library file
// the plug-in looked for, and where.
std::string MissingLibraryText(const std::string& archive) {
  const int32_t number = MethodOfArchive(archive);
  const methods::Method* method = methods::FindMethod(number);
  if (method == nullptr || method->library.file.empty()) return ResultText(kErrNotSupported);
  const std::string dir = zplat::ModuleDirOf(reinterpret_cast<const void*>(&PackFiles));
  return "method " + std::string(method->name) + " needs the codec library " + std::string(method->library.file) +
         std::string(methods::kLibrarySuffix) + ", which is missing or incomplete in " + dir;
}

// ResultText, with the missing library named where that is the reason.
std::string ArchiveResultText(const std::string& archive, int32_t code) {
  return code == kErrNotSupported ? MissingLibraryText(archive) : ResultText(code);
}

}  // namespace

std::string ResultText(int32_t code) {
  if (code == 0) return "success";
  const ResultCodeRow* row = FindResultCode(code);
  return row != nullptr ? row->text : "error " + std::to_string(code);
}

ConsoleResult UnpackArchive(const std::string& archive, const std::string& dest_dir) {
  void* h = nullptr;
  THeaderRecord header;
  ConsoleResult opened = OpenAndRead(archive, &h, &header);
  if (!opened.ok) return opened;
  header.EntryName[sizeof header.EntryName - 1] = 0;
  const std::string dir = zplat::WithTrailingSlash(dest_dir);
  const std::string name = zplat::NamePart(header.EntryName);
  if (name.empty() || name == "." || name == "..") {
    CloseArchive(h);
    return ConsoleResult::Fail("the archive stores no usable file name");
  }
  if (IsOwnFile(dir, name)) {
    CloseArchive(h);
    return ConsoleResult::Fail("refusing to replace '" + name + "', a file of the program itself");
  }
  const std::string target = dir + name;
  if (zplat::SameFile(target, archive)) {
    CloseArchive(h);
    return ConsoleResult::Fail("refusing to replace the archive '" + archive + "' by its own content");
  }
  // The plug-in decodes beside the target and renames the result into
  // place only once its size and CRC-32 were checked.
  std::vector<char> path(dir.begin(), dir.end()), leaf(name.begin(), name.end());
  path.push_back(0);
  leaf.push_back(0);
  explain::StderrWatch watch;
  int32_t r = ProcessFile(h, kOpExtract, path.data(), leaf.data());
  CloseArchive(h);
  if (r == 0) return {};
  if (r == kErrCreateFailed) {
    const std::string why = explain::CreateProblem(target);
    if (!why.empty()) return ConsoleResult::Fail("cannot create '" + name + "': " + why);
  }
  if (r == kErrWriteFailed) {
    const std::string why = explain::WriteProblem(dir, static_cast<uint32_t>(header.UnpackedSize));
    if (!why.empty()) return ConsoleResult::Fail("cannot write '" + name + "': " + why);
  }
  // A failure the plug-in has explained in its own message is not told twice.
  if (watch.Spoke() && (r == kErrWriteFailed || r == kErrReadFailed)) return ConsoleResult::Fail("");
  return ConsoleResult::Fail("cannot extract '" + archive + "': " + ArchiveResultText(archive, r));
}

ConsoleResult TestArchive(const std::string& archive) {
  void* h = nullptr;
  THeaderRecord header;
  ConsoleResult opened = OpenAndRead(archive, &h, &header);
  if (!opened.ok) return opened;
  int32_t r = ProcessFile(h, kOpTest, nullptr, nullptr);
  CloseArchive(h);
  if (r != 0)
    return ConsoleResult::Fail("the new archive '" + archive + "' failed its test: " + ArchiveResultText(archive, r));
  return {};
}
