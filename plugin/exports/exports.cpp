// The 14 exports of zerbanttc.wcx. Each takes the export lock for its whole
// run, refuses to run inside another export on the same thread (a pure
// query excepted), and ends in a catch-all, so no exception reaches the
// host. The calls on an archive or a memory-pack run answer only through
// the handle of the one open now. Exports never call each other: shared
// work lives in plain functions.
#include <cstring>
#include <string>

#include "archive_header.h"
#include "config.h"
#include "core_state.h"
#include "entry_ops.h"
#include "failure.h"
#include "header_text.h"
#include "mem_pack.h"
#include "platform.h"
#include "progress.h"
#include "settings.h"
#include "wcxhead.h"

extern "C" {

ZERB_EXPORT int32_t GetPackerCaps(void) { return kPackerCaps; }

ZERB_EXPORT void* OpenArchive(TOpenArchiveRecord* archive_data) {
  try {
    ExportLock lock;
    if (!archive_data) return nullptr;
    if (lock.Nested()) {
      archive_data->ResultCode = kErrNotSupported;
      return nullptr;
    }
    std::string name = archive_data->ArchiveName ? archive_data->ArchiveName : "";
    ArchiveKind kind = ArchiveKindOf(name);
    if (kind == ArchiveKind::kNone) {
      archive_data->ResultCode = kErrNotRecognised;
      return nullptr;
    }
    g_core_state.classic_mode = kind == ArchiveKind::kClassic ? 1 : 0;
    g_core_state.entry_counter = 0;
    g_core_state.method_number = 0;
    g_core_state.current_archive = std::move(name);
    archive_data->ResultCode = 0;
    return BeginArchiveSession();
  } catch (...) {
    if (archive_data) archive_data->ResultCode = CurrentFailureCode(Direction::kOpenExport);
    return nullptr;
  }
}

ZERB_EXPORT int32_t ReadHeader(void* handle, THeaderRecord* header_data) {
  try {
    ExportLock lock;
    if (lock.Nested() || !IsOpenArchive(handle)) return kErrNotSupported;
    if (g_core_state.entry_counter > 0) {
      g_core_state.entry_counter = 0;
      return kErrEndOfArchive;
    }
    if (!header_data) return kErrBadArchive;
    const int32_t base = g_core_state.entry_counter;
    StoredHeader header;
    EntryReport entry;
    const bool classic = g_core_state.classic_mode != 0;
    ReadArchiveHeader(g_core_state.current_archive, classic, &header, &entry);
    AdoptStoredHeader(header, classic);
    NoteHeaderReadThrough(handle);
    std::memcpy(header_data->EntryName, entry.name.data(), entry.name.size());
    header_data->EntryName[entry.name.size()] = 0;
    header_data->PackedSize = entry.packed_size;
    header_data->UnpackedSize = entry.unpacked_size;
    header_data->EntryCrc = 0;
    header_data->EntryTime = entry.time;
    header_data->EntryAttributes = entry.attributes;
    g_core_state.entry_counter = base + 1;
    return 0;
  } catch (...) {
    return CurrentFailureCode(Direction::kHeader);
  }
}

ZERB_EXPORT int32_t CloseArchive(void* handle) {
  try {
    ExportLock lock;
    if (lock.Nested() || !IsOpenArchive(handle)) return kErrNotSupported;
    g_core_state.entry_counter = 0;
    EndArchiveSession();
    return 0;
  } catch (...) {
    return 0;
  }
}

ZERB_EXPORT void SetProcessDataProc(void* /*handle*/, TProcessDataProc proc) {
  try {
    ExportLock lock;
    if (lock.Nested()) return;
    SetHostProgress(proc);
  } catch (...) {
  }
}

ZERB_EXPORT void SetChangeVolProc(void* /*handle*/, TChangeVolProc /*proc*/) {}

ZERB_EXPORT void PackSetDefaultParams(TDefaultParamsRecord* dps) {
  try {
    ExportLock lock;
    if (!dps || lock.Nested()) return;
    std::string path(dps->HostSettingsPath, strnlen(dps->HostSettingsPath, 256));
    g_settings_dir = zplat::DirPart(path);
  } catch (...) {
  }
}

// A pure query: it reads a file's first bytes and changes no state, so it
// answers truthfully also from inside another export.
ZERB_EXPORT int32_t CanYouHandleThisFile(char* file_name) {
  try {
    ExportLock lock;
    if (!file_name) return 0;
    return IsArchiveFile(file_name) ? -1 : 0;
  } catch (...) {
    return 0;
  }
}

ZERB_EXPORT void ConfigurePacker(void* /*parent*/, void* /*dll_instance*/) {
  try {
    ExportLock lock;
    if (lock.Nested()) return;
    ShowConfigDialog(GetSettingsDir() + kSettingsFileName, g_plugin_dir);
  } catch (...) {
  }
}

// ---- Test, extract and pack: the work lives in entry_ops. ----

ZERB_EXPORT int32_t ProcessFile(void* handle, int32_t operation, char* dest_path, char* dest_name) {
  try {
    ExportLock lock;
    if (lock.Nested() || !IsOpenArchive(handle)) return kErrNotSupported;
    // The header fields must be this archive's, not those of an archive
    // read before it or of a pack since.
    if ((operation == kOpTest || operation == kOpExtract) && !HeaderReadThrough(handle)) return kErrNotSupported;
    if (operation == kOpTest) return TestEntry();
    if (operation == kOpExtract) return ExtractEntry(dest_path, dest_name);
    return 0;  // any other operation does nothing
  } catch (...) {
    return CurrentFailureCode(Direction::kProcessExport);
  }
}

ZERB_EXPORT int32_t PackFiles(char* packed_file, char* /*sub_path*/, char* src_path, char* add_list,
                              int32_t /*flags*/) {
  try {
    ExportLock lock;
    if (lock.Nested()) return kErrNotSupported;
    ForgetArchiveHeader();
    return PackListedFile(packed_file, src_path, add_list);
  } catch (...) {
    return CurrentFailureCode(Direction::kPackExport);
  }
}

// ---- Memory packing: the work lives in mem_pack. ----

ZERB_EXPORT void* StartMemPack(int32_t /*options*/, char* file_name) {
  try {
    ExportLock lock;
    if (!file_name || lock.Nested()) return nullptr;
    return MemPackStart(file_name);
  } catch (...) {
    return nullptr;
  }
}

ZERB_EXPORT int32_t PackToMem(void* mem_pack, char* buf_in, int32_t in_len, int32_t* taken, char* buf_out,
                              int32_t out_len, int32_t* written, int32_t /*seek_by*/) {
  try {
    ExportLock lock;
    if (lock.Nested()) return kErrNotSupported;
    return MemPackStep(mem_pack, buf_in, in_len, taken, buf_out, out_len, written);
  } catch (...) {
    return CurrentFailureCode(Direction::kPackExport);
  }
}

// Ends the run, also one the host left before kMemPackDone; a handle that
// is not the current run's changes nothing.
ZERB_EXPORT int32_t DoneMemPack(void* mem_pack) {
  try {
    ExportLock lock;
    if (lock.Nested()) return kErrNotSupported;
    return MemPackDoneCall(mem_pack);
  } catch (...) {
  }
  return 0;
}

}  // extern "C"
