// The packer-plug-in interface of zerbanttc.wcx, shared by the plug-in and
// the console: result codes, constants, the three host records and the 14
// exports. The records are laid out as the Linux file-manager host declares
// them: 8-byte pointers and no padding at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "progress_callback.h"
#include "result_codes.h"

// ProcessFile operations.
constexpr int32_t kOpTest = 1;
constexpr int32_t kOpExtract = 2;

// The constant handles and the memory-pack answer.
constexpr intptr_t kArchiveHandle = 100;
constexpr intptr_t kMemPackHandle = 777;
constexpr int32_t kMemPackDone = 1;

// Capability bits 1, 16, 32, 64 and 128.
constexpr int32_t kPackerCaps = 241;

#pragma pack(push, 1)

struct TOpenArchiveRecord {
  char* ArchiveName;          // read
  int32_t OpenKind;           // not read
  int32_t ResultCode;         // set to 0 or kErrNotRecognised
  char* CommentBuffer;        // not used
  int32_t CommentBufferSize;  // not used
  int32_t CommentSize;        // not used
  int32_t CommentState;       // not used
};

struct THeaderRecord {
  char HostArchiveName[260];  // not written
  char EntryName[260];        // at most 259 characters and a zero
  int32_t Flags;              // not written
  int32_t PackedSize;
  int32_t UnpackedSize;
  int32_t HostOS;             // not written
  int32_t EntryCrc;           // always 0
  int32_t EntryTime;          // Unix time
  int32_t UnpackVersion;      // not written
  int32_t PackMethod;         // not written
  int32_t EntryAttributes;    // Unix file mode
  char* CommentBuffer;        // not written
  int32_t CommentBufferSize;  // not written
  int32_t CommentSize;        // not written
  int32_t CommentState;       // not written
};

struct TDefaultParamsRecord {
  int32_t RecordSize;          // not read
  int32_t VersionLow;          // not read
  int32_t VersionHigh;         // not read
  char HostSettingsPath[260];  // at most 256 characters are read
};

#pragma pack(pop)

static_assert(offsetof(TOpenArchiveRecord, ArchiveName) == 0);
static_assert(offsetof(TOpenArchiveRecord, OpenKind) == 8);
static_assert(offsetof(TOpenArchiveRecord, ResultCode) == 12);
static_assert(offsetof(TOpenArchiveRecord, CommentBuffer) == 16);
static_assert(offsetof(TOpenArchiveRecord, CommentBufferSize) == 24);
static_assert(offsetof(TOpenArchiveRecord, CommentSize) == 28);
static_assert(offsetof(TOpenArchiveRecord, CommentState) == 32);
static_assert(sizeof(TOpenArchiveRecord) == 36);

static_assert(offsetof(THeaderRecord, HostArchiveName) == 0);
static_assert(offsetof(THeaderRecord, EntryName) == 260);
static_assert(offsetof(THeaderRecord, Flags) == 520);
static_assert(offsetof(THeaderRecord, PackedSize) == 524);
static_assert(offsetof(THeaderRecord, UnpackedSize) == 528);
static_assert(offsetof(THeaderRecord, HostOS) == 532);
static_assert(offsetof(THeaderRecord, EntryCrc) == 536);
static_assert(offsetof(THeaderRecord, EntryTime) == 540);
static_assert(offsetof(THeaderRecord, UnpackVersion) == 544);
static_assert(offsetof(THeaderRecord, PackMethod) == 548);
static_assert(offsetof(THeaderRecord, EntryAttributes) == 552);
static_assert(offsetof(THeaderRecord, CommentBuffer) == 556);
static_assert(offsetof(THeaderRecord, CommentBufferSize) == 564);
static_assert(offsetof(THeaderRecord, CommentSize) == 568);
static_assert(offsetof(THeaderRecord, CommentState) == 572);
static_assert(sizeof(THeaderRecord) == 576);

static_assert(offsetof(TDefaultParamsRecord, RecordSize) == 0);
static_assert(offsetof(TDefaultParamsRecord, VersionLow) == 4);
static_assert(offsetof(TDefaultParamsRecord, VersionHigh) == 8);
static_assert(offsetof(TDefaultParamsRecord, HostSettingsPath) == 12);
static_assert(sizeof(TDefaultParamsRecord) == 272);

extern "C" {

// The host's volume routine; multi-volume archives do not exist, so it is never called.
typedef int32_t (*TChangeVolProc)(char* archive_name, int32_t mode);

#define ZERB_EXPORT __attribute__((visibility("default")))

ZERB_EXPORT int32_t GetPackerCaps(void);
ZERB_EXPORT void* OpenArchive(TOpenArchiveRecord* archive_data);
ZERB_EXPORT int32_t ReadHeader(void* handle, THeaderRecord* header_data);
ZERB_EXPORT int32_t ProcessFile(void* handle, int32_t operation, char* dest_path, char* dest_name);
ZERB_EXPORT int32_t CloseArchive(void* handle);
ZERB_EXPORT void SetProcessDataProc(void* handle, TProcessDataProc proc);
ZERB_EXPORT void SetChangeVolProc(void* handle, TChangeVolProc proc);
ZERB_EXPORT int32_t PackFiles(char* packed_file, char* sub_path, char* src_path, char* add_list, int32_t flags);
ZERB_EXPORT void ConfigurePacker(void* parent, void* dll_instance);
ZERB_EXPORT void PackSetDefaultParams(TDefaultParamsRecord* dps);
ZERB_EXPORT int32_t CanYouHandleThisFile(char* file_name);
ZERB_EXPORT void* StartMemPack(int32_t options, char* file_name);
ZERB_EXPORT int32_t PackToMem(void* mem_pack, char* buf_in, int32_t in_len, int32_t* taken, char* buf_out,
                              int32_t out_len, int32_t* written, int32_t seek_by);
ZERB_EXPORT int32_t DoneMemPack(void* mem_pack);

}  // extern "C"

// Pointer types of the exports, for a host that binds them by name.
using GetPackerCapsFn = decltype(&GetPackerCaps);
using OpenArchiveFn = decltype(&OpenArchive);
using ReadHeaderFn = decltype(&ReadHeader);
using ProcessFileFn = decltype(&ProcessFile);
using CloseArchiveFn = decltype(&CloseArchive);
using SetProcessDataProcFn = decltype(&SetProcessDataProc);
using SetChangeVolProcFn = decltype(&SetChangeVolProc);
using PackFilesFn = decltype(&PackFiles);
using ConfigurePackerFn = decltype(&ConfigurePacker);
using PackSetDefaultParamsFn = decltype(&PackSetDefaultParams);
using CanYouHandleThisFileFn = decltype(&CanYouHandleThisFile);
using StartMemPackFn = decltype(&StartMemPack);
using PackToMemFn = decltype(&PackToMem);
using DoneMemPackFn = decltype(&DoneMemPack);
