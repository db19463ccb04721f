#include "mem_pack.h"

#include <memory>

#include "core_state.h"
#include "archive_operations.h"
#include "failure.h"
#include "platform.h"
#include "wcxhead.h"

namespace {

// The run's state. Member order matters at unload: the directory (and the
// files in it) goes first, then the file handle is closed.
struct MemPackRun {
  std::string MemPackArchive;
  std::string MemPackInput;
  std::string MemPackOutput;
  zplat::File MemPackFile;
  uint8_t MemPackState = kMemFinished;
  bool active = false;  // from StartMemPack until DoneMemPack or the next start
  std::unique_ptr<zplat::TempDirectory> dir;
};

MemPackRun g_run;

// Handles by value: the current run's, and that of the run DoneMemPack
// ended last with whether it had finished; 0: none.
struct MemPackHandles {
  uintptr_t current = 0;
  uintptr_t ended = 0;
  bool ended_finished = false;
  uint64_t issued = 0;
};
MemPackHandles g_handles;

uintptr_t ValueOf(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }

std::string RandomName(const std::string& prefix) {
  return g_run.dir->Path() + prefix + std::to_string(CoreRandom()) + ".tmp";
}

// Ends the run on a failure: files closed and deleted, the run finished.
int32_t Fail(int32_t code, int32_t* written) {
  MemPackAbandon();
  g_run.active = true;  // later calls answer kMemPackDone
  g_run.MemPackState = kMemFinished;
  if (written) *written = 0;
  return code;
}

// The stored name: the archive name without its last extension, with the
// extension of the rest made ".tar" (added when there is none).
std::string EntryName(const std::string& archive) {
  std::string name = archive.substr(0, archive.size() - zplat::ExtPart(archive).size());
  return name.substr(0, name.size() - zplat::ExtPart(name).size()) + ".tar";
}

}  // namespace

void MemPackAbandon() {
  g_run.MemPackFile = zplat::File();  // closing a read or a dead write needs no check
  g_run.dir.reset();                  // removes the directory with both temporary files
  g_run.MemPackInput.clear();
  g_run.MemPackOutput.clear();
  g_run.MemPackState = kMemFinished;
  g_run.active = false;
}

void* MemPackStart(const std::string& archive) {
  MemPackAbandon();
  g_handles.current = 0;
  g_handles.ended = 0;
  try {
    g_run.dir = std::make_unique<zplat::TempDirectory>(OperationTempDir());
    g_run.MemPackArchive = archive;
    g_run.MemPackInput = RandomName("");
    g_run.MemPackState = kMemCollecting;
    g_run.MemPackFile = zplat::File::Create(g_run.MemPackInput);
  } catch (const std::exception&) {
    MemPackAbandon();
    return nullptr;
  }
  g_run.active = true;
  void* handle = FreshHandle(kMemPackHandle, &g_handles.issued);
  g_handles.current = ValueOf(handle);
  return handle;
}

int32_t MemPackDoneCall(const void* handle) {
  const uintptr_t value = ValueOf(handle);
  if (value != 0 && value == g_handles.ended) return 0;
  if (value == 0 || value != g_handles.current) return kErrNotSupported;
  g_handles.ended = value;
  g_handles.ended_finished = g_run.active && g_run.MemPackState == kMemFinished;
  g_handles.current = 0;
  MemPackAbandon();
  return 0;
}

int32_t MemPackStep(const void* handle, const char* in, int32_t in_len, int32_t* taken, char* out, int32_t out_len,
                    int32_t* written) {
  const uintptr_t value = ValueOf(handle);
  // A host that asks once more after it ended a finished run is told the
  // run is done; one that ended it early finds nothing to go on with.
  if (value != 0 && value == g_handles.ended) return g_handles.ended_finished ? kMemPackDone : kErrWriteFailed;
  if (value == 0 || value != g_handles.current) return kErrNotSupported;
  if (!g_run.active) return kErrWriteFailed;
  if (g_run.MemPackState == kMemFinished) return kMemPackDone;
  if (taken) *taken = 0;
  if (written) *written = 0;

  if (in_len > 0) {
    // Data after the end of the input is refused, never reported as taken.
    if (g_run.MemPackState != kMemCollecting) return kErrWriteFailed;
    if (!in) return 0;
    try {
      g_run.MemPackFile.WriteAll(in, static_cast<size_t>(in_len));
    } catch (const std::exception&) {
      return Fail(CurrentFailureCode(Direction::kPackExport), written);
    }
    if (taken) *taken = in_len;
    return 0;
  }

  if (g_run.MemPackState == kMemCollecting) {
    g_run.MemPackState = kMemDelivering;
    try {
      g_run.MemPackFile.Close();
    } catch (const std::exception&) {
      return Fail(CurrentFailureCode(Direction::kPackExport), written);
    }
    const std::string prefix = zplat::NamePart(g_run.MemPackArchive).substr(0, 3);
    do {
      g_run.MemPackOutput = RandomName(prefix);
    } while (g_run.MemPackOutput == g_run.MemPackInput);
    ForgetArchiveHeader();  // the pack overwrites the header fields of an open listing
    // PackArchive raises nothing: it answers the code of the failed step.
    const int32_t result =
        PackArchive(g_run.MemPackInput, g_run.MemPackOutput, EntryName(g_run.MemPackArchive), g_run.MemPackArchive);
    zplat::RemoveFile(g_run.MemPackInput);
    if (result != 0) return Fail(result, written);
    g_run.MemPackFile = zplat::File::TryOpenRead(g_run.MemPackOutput);
    if (!g_run.MemPackFile.IsOpen()) return Fail(kErrWriteFailed, written);
  }

  // No room to write into: the archive stays where it is.
  if (!out || out_len <= 0) return 0;
  size_t n;
  try {
    n = g_run.MemPackFile.Read(out, static_cast<size_t>(out_len));
  } catch (const std::exception&) {
    return Fail(kErrWriteFailed, written);
  }
  if (written) *written = static_cast<int32_t>(n);
  if (n == 0) {
    MemPackAbandon();
    g_run.active = true;
    g_run.MemPackState = kMemFinished;
  }
  return 0;
}
