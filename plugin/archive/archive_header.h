// Reading an archive's header into CoreState and the entry that ReadHeader reports.
#pragma once

#include <cstdint>
#include <string>

// The one entry of an archive, in the host's terms.
struct EntryReport {
  std::string Name;  // sanitised, at most 259 bytes
  int32_t PackedSize = 0;
  int32_t UnpackedSize = 0;
  int32_t Time = 0;        // Unix time
  int32_t Attributes = 0;  // Unix file mode
};

// The longest name the host's record holds (without the terminating zero).
inline constexpr size_t EntryNameMax = 259;

// The name reported for a stored name: sanitised (see zplat::SanitizeStoredName),
// the file-name part only in the classic layout, cut to EntryNameMax bytes.
// "" when nothing is left.
std::string ReportedEntryName(const std::string& stored, bool classic);

// Reads the header of the archive at path in the given layout into CoreState
// and fills *entry. Answers 0, ErrOpenFailed when the file cannot be opened,
// or ErrBadArchive when the header is not valid (a negative header-text
// length, or a name with nothing left). Throws zplat::IoError on a read error.
int32_t ReadArchiveHeader(const std::string& path, bool classic, EntryReport* entry);
