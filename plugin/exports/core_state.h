// The process-wide state of the plug-in core: one record for everything an
// archive operation needs, the three directories, and start-up/shutdown.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "progress.h"

struct CoreStateRecord {
  std::string comment;          // header key CMT
  std::string url;              // header key URL
  std::string source_path;      // header key ORIG
  int32_t entry_counter = 0;    // entries ReadHeader reported since OpenArchive: 0 or 1
  int32_t lmem = 0;             // header key LM / setting lmem
  int32_t block_bytes = 0;      // header key BS / setting block * 1024
  std::string current_archive;  // the archive OpenArchive keeps
  std::string stored_name;      // header key NAME / the classic name field
  uint32_t source_crc = 0;      // header key CRC
  int32_t payload_size = 0;     // header key CSIZE
  int32_t source_size = 0;      // header key SIZE
  int32_t source_date = 0;      // DOS date (high 16 bits) and time, header key DATE
  std::string header_text;      // the new layout's header text
  int32_t header_length = 0;    // header-text length as read (signed 16-bit)
  int32_t ppmd_memory = 0;      // header key UMEM, or the classic memory byte + 1
  int32_t ppmd_order = 0;       // header key UORDER, or the classic order byte
  uint8_t classic_mode = 0;     // 1: the classic layout
  int32_t method_number = 0;    // header key HA / setting packer
};

extern CoreStateRecord g_core_state;

// Sets g_core_state.header_text from g_core_state's fields and the method table
// (which methods write LM and BS); stored_name, when not empty, replaces
// StoredName and SourcePath.
void BuildHeaderText(const std::string& stored_name);
// Sets g_core_state's header fields from g_core_state.header_text; BlockBytes only
// for a method that writes BS.
void ParseHeaderTextIntoCoreState();
// Sets g_core_state's header fields from a header read by ReadArchiveHeader.
struct StoredHeader;
void AdoptStoredHeader(const StoredHeader& header, bool classic);

// Directory of the settings file given by the host; empty until
// PackSetDefaultParams. g_plugin_dir and g_temp_dir end with '/'.
extern std::string g_settings_dir;
extern std::string g_plugin_dir;
extern std::string g_temp_dir;

std::string GetPluginDir();
// g_settings_dir when set, else g_plugin_dir.
std::string GetSettingsDir();
std::string GetTempDir();
// Where an operation makes its private temporary directory: g_temp_dir as
// recorded at start-up, else the system's.
std::string OperationTempDir();

// Handles. Every OpenArchive hands out a value of its own, and only the
// archive opened last can be read, processed or closed through its value:
// a host thread whose archive another thread replaced meanwhile is refused,
// never served the other archive's data. Archive handles are kArchiveHandle
// plus an even number and memory-pack handles kMemPackHandle plus an even
// number, so the two kinds never meet and none is null.
void* FreshHandle(intptr_t base, uint64_t* issued);
// OpenArchive succeeded: the archive gets a fresh handle, no header read yet.
void* BeginArchiveSession();
bool IsOpenArchive(const void* handle);
// CloseArchive: no archive is open any more.
void EndArchiveSession();
// ReadHeader filled g_core_state's header fields through this handle.
void NoteHeaderReadThrough(const void* handle);
// g_core_state holds the header that ReadHeader read through this handle, and
// no pack has overwritten it since.
bool HeaderReadThrough(const void* handle);
// A pack is about to overwrite the header fields of g_core_state.
void ForgetArchiveHeader();

// Run once by the plug-in's one static lifetime object.
void CoreStartup();
void CoreShutdown();

// The generator seeded at start-up: a number in 0..2147483646.
int32_t CoreRandom();

// Every export holds this for its whole run, so hosts that call from more
// than one thread see one export at a time. An export entered again on the
// same thread while one runs (from the host's progress routine, say) gets
// the lock without waiting but must answer at once with kErrNotSupported and
// change nothing: the outer call is still using the codec libraries and
// the state that the inner one would free or overwrite.
class ExportLock {
 public:
  ExportLock() : lock_(Mutex()) { ++Depth(); }
  ~ExportLock() { --Depth(); }
  ExportLock(const ExportLock&) = delete;
  ExportLock& operator=(const ExportLock&) = delete;
  bool Nested() const { return Depth() > 1; }

 private:
  static std::recursive_mutex& Mutex();
  static int& Depth();
  std::lock_guard<std::recursive_mutex> lock_;
};
