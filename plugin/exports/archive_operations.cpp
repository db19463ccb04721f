#include "archive_operations.h"

#include <algorithm>
#include <memory>

#include "archive_header.h"
#include "binding.h"
#include "core_state.h"
#include "crc32.h"
#include "dispatch.h"
#include "failure.h"
#include "header_text.h"
#include "method_table.h"
#include "platform.h"
#include "progress.h"
#include "settings.h"
#include "stream_io.h"
#include "wcxhead.h"

namespace {

// The scratch name of a decode that only checks: it stands in the coder's
// reports, or names the file in a private directory.
constexpr char kCheckOutputName[] = "sssr.$$$";

int32_t DosDateOf(const std::string& path) {
  time_t t;
  if (!zplat::FileMTime(path, &t)) return -1;
  return static_cast<int32_t>(zplat::DosTimeFromUnix(t));
}

// Mutes the coder's progress reports while it lives.
class MutedProgress {
 public:
  MutedProgress() { g_progress_muted = true; }
  ~MutedProgress() { g_progress_muted = false; }
  MutedProgress(const MutedProgress&) = delete;
  MutedProgress& operator=(const MutedProgress&) = delete;
};

// The header goes in front of the payload with its magic last, so an
// interrupted write never leaves a valid-looking header.
void WriteHeader(const std::string& archive, const std::string& bytes, size_t magic_size) {
  zplat::File f = zplat::File::OpenReadWrite(archive);
  f.Seek(static_cast<int64_t>(magic_size));
  f.WriteAll(bytes.data() + magic_size, bytes.size() - magic_size);
  f.Seek(0);
  f.WriteAll(bytes.data(), magic_size);
  f.Close();
}

// The pack coders of outside libraries whose results are not read: a
// library that failed to write all its payload (a full disk) is found only
// by decoding what it wrote.
bool NeedsVerification(bool classic, int32_t method) {
  return !methods::CodingMethod(method, classic).reports_write_failures;
}

// What the dispatch needs of the core state, for the coder call of this moment.
MethodCall MethodCallOf(int32_t memory, int32_t order, int32_t offset, const PackSettings& settings = {}) {
  const CoreStateRecord& st = g_core_state;
  MethodCall call;
  call.method = st.method_number;
  call.classic = st.classic_mode != 0;
  call.plugin_dir = g_plugin_dir;
  call.memory = memory;
  call.order = order;
  call.offset = offset;
  call.lmem = st.lmem;
  call.source_size = st.source_size;
  call.block_bytes = st.block_bytes;
  call.settings = settings;
  return call;
}

// Bytes beyond the recorded size that a place must have free: the file
// system's own blocks and a little room for whatever else writes there.
constexpr int64_t kRoomMargin = int64_t{1} << 20;

// A private directory for a decoded entry of `size` bytes: under the
// temporary directory, else beside the archive, the first that has room
// for it (one whose free space cannot be told is tried). When neither has
// room, refuses with a message that names shown_archive, the user's
// archive, and ends with outcome.
std::unique_ptr<zplat::TempDirectory> RoomForEntry(const std::string& archive, const std::string& shown_archive,
                                                   int64_t size, const std::string& what, const std::string& outcome) {
  std::string beside = zplat::DirPart(archive);
  const std::string places[] = {OperationTempDir(), beside.empty() ? "./" : beside};
  for (const std::string& place : places) {
    const int64_t free = zplat::FreeBytes(place);
    if (free >= 0 && free < size + kRoomMargin) continue;
    try {
      return std::make_unique<zplat::TempDirectory>(place);
    } catch (const zplat::IoError&) {
      // A place where no directory can be made has no room either.
    }
  }
  throw Refusal(kErrWriteFailed, "There is no room to " + what + " '" + shown_archive + "': its file of " +
                                     std::to_string(size) + " bytes fits neither in " + places[0] + " nor in " +
                                     places[1] + outcome);
}

// Decodes the entry of the archive whose header is in the core state and
// checks it against the header. The plug-in's own coders decode into a
// tally that only counts and takes the CRC-32, so no disk is needed; a
// codec library writes a file, into a place with room for it. Reports
// name shown_archive; so does the refusal when there is no room (what is
// to be done and its outcome). Answers the code of the checked decode.
int32_t CheckEntry(const std::string& archive, const std::string& shown_archive, const std::string& what,
                   const std::string& outcome) {
  const CoreStateRecord& st = g_core_state;
  if (!UnpackWritesNamedFile(st.method_number, st.classic_mode != 0)) {
    // No file is made: the name only stands in the coder's reports, which
    // reach the host as the archive's.
    zplat::CountingOutput tally;
    return UnpackChecked(archive, OperationTempDir() + kCheckOutputName, shown_archive, &tally);
  }
  std::unique_ptr<zplat::TempDirectory> work = RoomForEntry(archive, shown_archive, st.source_size, what, outcome);
  // The directory and whatever the coder left in it go away on every path.
  return UnpackChecked(archive, work->Path() + kCheckOutputName, shown_archive);
}

// Reads the finished archive's header and decodes it exactly as a test
// would, and refuses unless the result is the source again. The messages
// name shown, the archive the user asked for.
void VerifyArchive(const std::string& archive, const std::string& shown, bool classic) {
  StoredHeader header;
  EntryReport entry;
  try {
    ReadArchiveHeader(archive, classic, &header, &entry);
  } catch (const Refusal&) {
    throw Refusal(kErrWriteFailed);
  }
  AdoptStoredHeader(header, classic);
  int32_t result;
  {
    MutedProgress muted;
    result = CheckEntry(archive, shown, "check the packed data of", "; the archive was not written.");
  }
  if (result == kErrBadArchive)
    throw Refusal(kErrWriteFailed, "The codec library did not write all of the packed data of '" + shown +
                                       "'; the archive was not written.");
  if (result != 0) throw Refusal(result);
}

// Deletes an existing archive file, resets the progress position and runs
// the method's coder; binding receives what the binding found. Errors
// raised by the coder pass through.
void PackPayload(const std::string& source, const std::string& archive, int32_t offset, int32_t memory, int32_t order,
                 const PackSettings& settings, PackBinding* binding) {
  if (zplat::Exists(archive) && !zplat::RemoveFile(archive)) throw Refusal(kErrCreateFailed);
  g_last_progress_pos = 0;
  // No budget, but the host's cancel stops the next write.
  zplat::OutputLimits limits;
  limits.stop = &g_cancel_requested;
  MethodCall call = MethodCallOf(memory, order, offset, settings);
  call.limits = &limits;
  *binding = PackByMethod(source, archive, call);
}

// Everything that can refuse the pack, checked before any file is touched.
// Answers the source's size.
int64_t CheckPackable(const std::string& source, const std::string& archive, bool classic, int32_t block_kb) {
  zplat::File probe = zplat::File::TryOpenRead(source);
  if (!probe.IsOpen()) throw Refusal(kErrOpenFailed);
  const int64_t size = probe.Size();
  probe.Close();
  if (size > kMaxSourceSize)
    throw Refusal(kErrWriteFailed, "File '" + source + "' is 2 GiB or larger; an archive holds files below 2 GiB.");
  if (zplat::SameFile(source, archive)) throw Refusal(kErrWriteFailed, "Cannot pack '" + source + "' into itself.");
  if (zplat::NamePart(archive).empty()) throw Refusal(kErrCreateFailed);
  const methods::Method* chosen = classic ? nullptr : methods::FindMethod(g_core_state.method_number);
  if (chosen && methods::WritesHeaderKey(*chosen, methods::kHeaderBlockSize) &&
      (block_kb < kMinBlockKb || block_kb > kMaxBlockKb))
    throw Refusal(kErrWriteFailed, "Block size " + std::to_string(block_kb) + " KB is out of range (" +
                                       std::to_string(kMinBlockKb) + " to " + std::to_string(kMaxBlockKb) + " KB).");
  return size;
}

// Takes the header fields of the source as it is now into the core state
// and answers where the payload starts. The classic header stores memory -
// 1 and the order in one byte each: both are clamped so that the coder gets
// exactly what the header will say.
int32_t PrepareHeader(const std::string& source, int64_t size, const std::string& stored_name, bool classic,
                      const std::string& comment, const std::string& url, int32_t* memory, int32_t* order) {
  CoreStateRecord& st = g_core_state;
  st.source_size = static_cast<int32_t>(size);
  st.source_date = DosDateOf(source);
  if (classic) {
    *memory = std::clamp(*memory, int32_t{1}, int32_t{256});
    *order = std::clamp(*order, int32_t{0}, int32_t{255});
    st.ppmd_memory = *memory;
    st.ppmd_order = *order;
    st.stored_name = stored_name.empty() ? zplat::NamePart(source) : stored_name;
    if (st.stored_name.size() > kClassicNameWriteMax) st.stored_name.resize(kClassicNameWriteMax);
    return kClassicFixedSize + static_cast<int32_t>(st.stored_name.size());
  }
  st.ppmd_memory = *memory;
  st.ppmd_order = *order;
  st.source_crc = SourceFileCrc32(source);
  st.stored_name = zplat::NamePart(source);
  st.payload_size = 0;
  st.comment = comment;
  st.url = url;
  st.source_path = source;
  BuildHeaderText(stored_name);
  if (st.header_text.size() > static_cast<size_t>(kHeaderTextMax))
    throw Refusal(kErrWriteFailed, "The archive header would take " + std::to_string(st.header_text.size()) +
                                       " bytes; at most " + std::to_string(kHeaderTextMax) +
                                       " fit. Shorten the comment or URL.");
  st.header_length = static_cast<int32_t>(st.header_text.size());
  return st.header_length + kNewFixedSize;
}

// Writes the header in front of the payload the coder left in temp. The
// new layout's text learns the payload's size first.
void PutArchiveHeader(const std::string& temp, const std::string& source, const std::string& stored_name, bool classic,
                      int32_t offset) {
  CoreStateRecord& st = g_core_state;
  StoredHeader header;
  if (classic) {
    header.ppmd_order = st.ppmd_order;
    header.ppmd_memory = st.ppmd_memory;
    header.source_size = st.source_size;
    header.source_date = st.source_date;
    header.stored_name = st.stored_name;
  } else {
    const size_t length = st.header_text.size();
    const int64_t payload = std::max<int64_t>(0, zplat::FileSize(temp) - offset);
    if (payload > INT32_MAX)
      throw Refusal(kErrWriteFailed, "The packed data of '" + source + "' reach 2 GiB; it cannot be stored.");
    st.payload_size = static_cast<int32_t>(payload);
    BuildHeaderText(stored_name);
    // Only CSIZE changed, and it has a fixed width.
    if (st.header_text.size() != length) throw Refusal(kErrWriteFailed);
    header.header_text = st.header_text;
  }
  WriteHeader(temp, EncodeArchiveHeader(header, classic), ArchiveMagicSize(classic));
}

void PackSteps(const std::string& source, const std::string& archive, const std::string& stored_name,
               const std::string& layout_name) {
  CoreStateRecord& st = g_core_state;
  const PackSettings set = ReadPackSettings(GetSettingsDir() + kSettingsFileName);
  st.block_bytes = static_cast<int32_t>(static_cast<uint32_t>(set.block_kb) << 10);
  int32_t memory = set.memory_mb;
  int32_t order = set.order;
  st.method_number = set.method;
  st.lmem = set.library_memory;
  const std::string url = TrimControls(set.url);
  const std::string comment = TrimControls(set.comment);
  st.classic_mode = IsClassicLayoutName(layout_name.empty() ? archive : layout_name) ? 1 : 0;
  const bool classic = st.classic_mode != 0;

  const int64_t size = CheckPackable(source, archive, classic, set.block_kb);
  // The header describes the source as it is now; a source that changes
  // before the coder is done would give an archive that fails its test.
  const zplat::FileStamp before = zplat::StampOf(source);
  const int32_t offset = PrepareHeader(source, size, stored_name, classic, comment, url, &memory, &order);

  // The coder writes a fresh file beside the archive; only a finished
  // archive replaces an existing one, and a failed one vanishes with the
  // directory.
  std::string dir = zplat::DirPart(archive);
  zplat::TempDirectory work(dir.empty() ? "./" : dir);
  const std::string temp = work.Path() + zplat::NamePart(archive);
  PackBinding binding;
  {
    ShownName shown(temp, archive);
    PackPayload(source, temp, offset, memory, order, set, &binding);
  }
  if (g_cancel_requested) throw Refusal(kErrAborted);
  // A skipped coder (library or entry missing) writes nothing.
  if (!zplat::IsRegularFile(temp)) throw Refusal(kErrWriteFailed);
  if (!(zplat::StampOf(source) == before))
    throw Refusal(kErrReadFailed, "File '" + source + "' changed while it was packed; the archive was not written.");

  PutArchiveHeader(temp, source, stored_name, classic, offset);
  // A library without its unpack entry still packs (the binding said
  // so once); what it wrote cannot be decoded here, so it is kept
  // unchecked, but never in place of an archive that is already there: a
  // short write by the library would cost the old one.
  if (NeedsVerification(classic, st.method_number)) {
    if (!binding.check_bound) {
      if (zplat::Exists(archive))
        throw Refusal(kErrNotSupported, "The packed data of '" + archive +
                                            "' cannot be checked without the codec library's unpack entry; the "
                                            "existing archive was kept.");
    } else {
      ShownName shown(temp, archive);
      VerifyArchive(temp, archive, classic);
    }
  }
  if (!zplat::RenameFile(temp, archive)) throw Refusal(kErrCreateFailed);
}

// Decodes the payload of the archive whose header ReadHeader read last into
// output (an existing file of that name is deleted first). The output may
// not grow past the recorded size. Refuses with kErrBadArchive when the
// payload cannot be decoded or no output was written, kErrCreateFailed when
// the output name cannot be cleared, kErrAborted on a cancel; errors raised
// by the coder pass through. A failed unpack may leave a partial output
// behind: the caller deletes it. When output_crc is given and the coder took
// the output's CRC-32 as it wrote, it is left there. With a tally no
// output file is made or removed: the tally holds what the coder produced.
void UnpackPayload(const std::string& archive, const std::string& output, std::optional<uint32_t>* output_crc,
                   zplat::CountingOutput* tally) {
  const CoreStateRecord& st = g_core_state;
  // Both layouts start from no output file, so an older file of that name
  // is never taken for the result of a coder that wrote nothing. A tally
  // makes no file, and touches none of that name.
  if (tally == nullptr && zplat::Exists(output)) {
    if (zplat::SameFile(output, archive) || !zplat::RemoveFile(output)) throw Refusal(kErrCreateFailed);
  }
  // A genuine payload decodes to exactly the size the header records.
  if (st.source_size < 0) throw Refusal(kErrBadArchive);
  g_last_progress_pos = 0;
  const int32_t offset = st.classic_mode ? 0 : st.header_length + kNewFixedSize;
  // The outputs of the coder may take the recorded size, until the host's cancel.
  zplat::OutputLimits limits;
  limits.room = st.source_size;
  limits.stop = &g_cancel_requested;
  limits.tally = tally;
  MethodCall call = MethodCallOf(st.ppmd_memory, st.ppmd_order, offset);
  call.output_crc = output_crc;
  call.limits = &limits;
  UnpackByMethod(archive, output, call);
  if (g_cancel_requested) throw Refusal(kErrAborted);
  const bool made = tally != nullptr ? tally->Made() : zplat::IsRegularFile(output);
  if (!made) throw Refusal(kErrBadArchive);
}

}  // namespace

int32_t PackArchive(const std::string& source, const std::string& archive, const std::string& stored_name,
                    const std::string& layout_name) {
  g_cancel_requested = false;
  // The pack and its check are one operation: a missing library or entry is told once.
  BindingMessagesOnce once;
  try {
    PackSteps(source, archive, stored_name, layout_name);
    return 0;
  } catch (...) {
    return CurrentFailureCode(Direction::kPack);
  }
}

int32_t UnpackChecked(const std::string& archive, const std::string& output, const std::string& shown_output,
                      zplat::CountingOutput* tally) {
  g_cancel_requested = false;
  try {
    const CoreStateRecord& st = g_core_state;
    std::optional<ShownName> shown;
    if (!shown_output.empty()) shown.emplace(output, shown_output);
    std::optional<uint32_t> written_crc;
    UnpackPayload(archive, output, &written_crc, tally);
    // The classic layout keeps no CRC, but both keep the size.
    if ((tally != nullptr ? tally->Bytes() : zplat::FileSize(output)) != st.source_size) throw Refusal(kErrBadArchive);
    if (st.classic_mode) return 0;
    // A coder that took the CRC as it wrote spares reading the output again.
    const uint32_t crc = written_crc ? *written_crc : tally != nullptr ? tally->Crc32() : FileCrc32(output);
    if (crc != st.source_crc) throw Refusal(kErrBadArchive);
    return 0;
  } catch (...) {
    return CurrentFailureCode(Direction::kUnpack);
  }
}

int32_t TestArchiveEntry(const std::string& archive) {
  g_cancel_requested = false;
  try {
    return CheckEntry(archive, archive, "test", ".");
  } catch (...) {
    return CurrentFailureCode(Direction::kUnpack);
  }
}
