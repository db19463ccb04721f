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

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Refuses the pack with a message the user sees; no archive is written.
int32_t Refuse(const std::string& why, int32_t code = ErrWriteFailed) {
  zplat::ShowMessage(why);
  return code;
}

int32_t DosDateOf(const std::string& path) {
  time_t t;
  if (!zplat::FileMTime(path, &t)) return -1;
  return static_cast<int32_t>(zplat::DosTimeFromUnix(t));
}

// The header goes in front of the payload with its magic last, so an
// interrupted write never leaves a valid-looking header.
void WriteHeader(const std::string& archive, const std::string& magic, const std::string& rest) {
  zplat::File f = zplat::File::OpenReadWrite(archive);
  f.Seek(static_cast<int64_t>(magic.size()));
  f.WriteAll(rest.data(), rest.size());
  f.Seek(0);
  f.WriteAll(magic.data(), magic.size());
  f.Close();
}

// The pack coders of outside libraries whose results are not read: a
// library that failed to write all its payload (a full disk) is found only
// by decoding what it wrote.
bool NeedsVerification(bool classic, int32_t method) {
  return !methods::CodingMethod(method, classic).reports_write_failures;
}

// What the dispatch needs of the core state, for the coder call of this
// moment; a pack hands over the settings it read as well.
MethodCall MethodCallOf(int32_t memory, int32_t order, int32_t offset, const PackSettings& settings = {}) {
  const CoreStateRecord& st = CoreState;
  MethodCall call;
  call.method = st.method_number;
  call.classic = st.classic_mode != 0;
  call.plugin_dir = PluginDir;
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
// for it (one whose free space cannot be told is tried). Null, with the
// message already shown, when neither has room. The message names
// shown_archive, the user's archive, and ends with outcome.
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
  zplat::ShowMessage("There is no room to " + what + " '" + shown_archive + "': its file of " + std::to_string(size) +
                     " bytes fits neither in " + places[0] + " nor in " + places[1] + outcome);
  return nullptr;
}

// Decodes the entry of the archive whose header is in the core state and
// checks it against the header. The plug-in's own coders decode into a
// tally that only counts and takes the CRC-32, so no disk is needed; a
// codec library writes a file, into a place with room for it. Reports
// name shown_archive; so does the message when there is no room (what is
// to be done and its outcome). Answers 0, or the code of the failed step.
int32_t CheckEntry(const std::string& archive, const std::string& shown_archive, const std::string& what,
                   const std::string& outcome) {
  const CoreStateRecord& st = CoreState;
  if (!UnpackWritesNamedFile(st.method_number, st.classic_mode != 0)) {
    // No file is made: the name only stands in the coder's reports, which
    // reach the host as the archive's.
    zplat::CountingOutput tally;
    return UnpackChecked(archive, OperationTempDir() + "sssr.$$$", shown_archive, &tally);
  }
  std::unique_ptr<zplat::TempDirectory> work = RoomForEntry(archive, shown_archive, st.source_size, what, outcome);
  if (!work) return ErrWriteFailed;
  // The directory and whatever the coder left in it go away on every path.
  return UnpackChecked(archive, work->Path() + "sssr.$$$", shown_archive);
}

// Reads the finished archive's header and decodes it exactly as a test
// would, and answers 0 only when the result is the source again. The
// messages name shown, the archive the user asked for.
int32_t VerifyArchive(const std::string& archive, const std::string& shown, bool classic) {
  StoredHeader header;
  EntryReport entry;
  if (ReadArchiveHeader(archive, classic, &header, &entry) != 0) return ErrWriteFailed;
  AdoptStoredHeader(header, classic);
  ProgressMuted = true;
  const int32_t result = CheckEntry(archive, shown, "check the packed data of", "; the archive was not written.");
  ProgressMuted = false;
  if (result != ErrBadArchive) return result;
  return Refuse("The codec library did not write all of the packed data of '" + shown +
                "'; the archive was not written.");
}

int32_t PackSteps(const std::string& source, const std::string& archive, const std::string& stored_name,
                  const std::string& layout_name) {
  CoreStateRecord& st = CoreState;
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

  // Everything that can refuse the pack is checked before any file is touched.
  zplat::File probe = zplat::File::TryOpenRead(source);
  if (!probe.IsOpen()) return ErrOpenFailed;
  const int64_t size = probe.Size();
  probe.Close();
  if (size > kMaxSourceSize)
    return Refuse("File '" + source + "' is 2 GiB or larger; an archive holds files below 2 GiB.");
  if (zplat::SameFile(source, archive)) return Refuse("Cannot pack '" + source + "' into itself.");
  if (zplat::NamePart(archive).empty()) return ErrCreateFailed;
  const methods::Method* chosen = classic ? nullptr : methods::FindMethod(st.method_number);
  if (chosen && methods::WritesHeaderKey(*chosen, methods::kHeaderBlockSize) &&
      (set.block_kb < kMinBlockKb || set.block_kb > kMaxBlockKb))
    return Refuse("Block size " + std::to_string(set.block_kb) + " KB is out of range (" + std::to_string(kMinBlockKb) +
                  " to " + std::to_string(kMaxBlockKb) + " KB).");

  // The header describes the source as it is now; a source that changes
  // before the coder is done would give an archive that fails its test.
  const zplat::FileStamp before = zplat::StampOf(source);
  st.source_size = static_cast<int32_t>(size);
  st.source_date = DosDateOf(source);
  int32_t offset;
  if (classic) {
    // The classic header stores memory - 1 and the order in one byte each:
    // the coder gets exactly what the header will say.
    memory = std::clamp(memory, int32_t{1}, int32_t{256});
    order = std::clamp(order, int32_t{0}, int32_t{255});
    st.ppmd_memory = memory;
    st.ppmd_order = order;
    st.stored_name = stored_name.empty() ? zplat::NamePart(source) : stored_name;
    if (st.stored_name.size() > 255) st.stored_name.resize(255);
    offset = 20 + static_cast<int32_t>(st.stored_name.size());
  } else {
    st.ppmd_memory = memory;
    st.ppmd_order = order;
    st.source_crc = SourceFileCrc32(source);
    st.stored_name = zplat::NamePart(source);
    st.payload_size = 0;
    st.comment = comment;
    st.url = url;
    st.source_path = source;
    BuildHeaderText(stored_name);
    if (st.header_text.size() > static_cast<size_t>(HeaderTextMax))
      return Refuse("The archive header would take " + std::to_string(st.header_text.size()) + " bytes; at most " +
                    std::to_string(HeaderTextMax) + " fit. Shorten the comment or URL.");
    st.header_length = static_cast<int32_t>(st.header_text.size());
    offset = st.header_length + NewFixedSize;
  }

  // The coder writes a fresh file beside the archive; only a finished
  // archive replaces an existing one, and a failed one vanishes with the
  // directory.
  std::string dir = zplat::DirPart(archive);
  zplat::TempDirectory work(dir.empty() ? "./" : dir);
  const std::string temp = work.Path() + zplat::NamePart(archive);
  int32_t result;
  PackBinding binding;
  {
    zplat::WriteLimits limits(-1, &CancelRequested);
    ShownName shown(temp, archive);
    result = PackPayload(source, temp, offset, memory, order, set, &binding);
  }
  if (CancelRequested) return ErrAborted;
  if (result != 0) return result;
  // A skipped coder (library or entry missing) writes nothing.
  if (!zplat::IsRegularFile(temp)) return ErrWriteFailed;
  if (!(zplat::StampOf(source) == before))
    return Refuse("File '" + source + "' changed while it was packed; the archive was not written.", ErrReadFailed);

  std::string head;
  if (classic) {
    head += static_cast<char>(order & 0xFF);
    head += static_cast<char>((memory - 1) & 0xFF);
    Put32(head, static_cast<uint32_t>(st.source_size));
    Put32(head, static_cast<uint32_t>(st.source_date));
    Put32(head, static_cast<uint32_t>(st.stored_name.size()));
    head += st.stored_name;
    WriteHeader(temp, ClassicMagic, head);
  } else {
    const size_t length = st.header_text.size();
    const int64_t payload = std::max<int64_t>(0, zplat::FileSize(temp) - offset);
    if (payload > INT32_MAX) return Refuse("The packed data of '" + source + "' reach 2 GiB; it cannot be stored.");
    st.payload_size = static_cast<int32_t>(payload);
    BuildHeaderText(stored_name);
    // Only CSIZE changed, and it has a fixed width.
    if (st.header_text.size() != length) return ErrWriteFailed;
    head += '\0';
    head += static_cast<char>(length & 0xFF);
    head += static_cast<char>((length >> 8) & 0xFF);
    head += st.header_text;
    WriteHeader(temp, NewMagic, head);
  }
  // A library without its unpack entry still packs (the binding said
  // so once); what it wrote cannot be decoded here, so it is kept unchecked.
  if (NeedsVerification(classic, st.method_number) && binding.check_bound) {
    ShownName shown(temp, archive);
    result = VerifyArchive(temp, archive, classic);
    if (result != 0) return result;
  }
  if (!zplat::RenameFile(temp, archive)) return ErrCreateFailed;
  return 0;
}

}  // namespace

int32_t PackPayload(const std::string& source, const std::string& archive, int32_t offset, int32_t memory,
                    int32_t order, const PackSettings& settings, PackBinding* binding) {
  if (zplat::Exists(archive) && !zplat::RemoveFile(archive)) return ErrCreateFailed;
  LastProgressPos = 0;
  const PackBinding found = PackByMethod(source, archive, MethodCallOf(memory, order, offset, settings));
  if (binding != nullptr) *binding = found;
  return 0;
}

int32_t PackArchive(const std::string& source, const std::string& archive, const std::string& stored_name,
                    const std::string& layout_name) {
  CancelRequested = false;
  // The pack and its check are one operation: a missing library or entry is told once.
  BindingMessagesOnce once;
  try {
    return PackSteps(source, archive, stored_name, layout_name);
  } catch (...) {
    return CurrentFailureCode(Direction::kPack);
  }
}

int32_t UnpackPayload(const std::string& archive, const std::string& output, std::optional<uint32_t>* output_crc,
                      const zplat::CountingOutput* tally) {
  const CoreStateRecord& st = CoreState;
  // Both layouts start from no output file, so an older file of that name
  // is never taken for the result of a coder that wrote nothing. A tally
  // makes no file, and touches none of that name.
  if (tally == nullptr && zplat::Exists(output)) {
    if (zplat::SameFile(output, archive) || !zplat::RemoveFile(output)) return ErrCreateFailed;
  }
  // A genuine payload decodes to exactly the size the header records.
  if (st.source_size < 0) return ErrBadArchive;
  LastProgressPos = 0;
  const int32_t offset = st.classic_mode ? 0 : st.header_length + NewFixedSize;
  {
    zplat::WriteLimits limits(st.source_size, &CancelRequested);
    MethodCall call = MethodCallOf(st.ppmd_memory, st.ppmd_order, offset);
    call.output_crc = output_crc;
    UnpackByMethod(archive, output, call);
  }
  if (CancelRequested) return ErrAborted;
  if (tally != nullptr) return tally->Made() ? 0 : ErrBadArchive;
  return zplat::IsRegularFile(output) ? 0 : ErrBadArchive;
}

int32_t UnpackChecked(const std::string& archive, const std::string& output, const std::string& shown_output,
                      const zplat::CountingOutput* tally) {
  CancelRequested = false;
  try {
    const CoreStateRecord& st = CoreState;
    std::optional<ShownName> shown;
    if (!shown_output.empty()) shown.emplace(output, shown_output);
    std::optional<uint32_t> written_crc;
    const int32_t result = UnpackPayload(archive, output, &written_crc, tally);
    if (result != 0) return result;
    // The classic layout keeps no CRC, but both keep the size.
    if ((tally != nullptr ? tally->Bytes() : zplat::FileSize(output)) != st.source_size) return ErrBadArchive;
    if (st.classic_mode) return 0;
    // A coder that took the CRC as it wrote spares reading the output again.
    const uint32_t crc = written_crc ? *written_crc : tally != nullptr ? tally->Crc32() : FileCrc32(output);
    return crc == st.source_crc ? 0 : ErrBadArchive;
  } catch (...) {
    return CurrentFailureCode(Direction::kUnpack);
  }
}

int32_t TestArchiveEntry(const std::string& archive) {
  CancelRequested = false;
  try {
    return CheckEntry(archive, archive, "test", ".");
  } catch (...) {
    return CurrentFailureCode(Direction::kUnpack);
  }
}
