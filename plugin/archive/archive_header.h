// An archive's header, read and written: its fields, their bytes, and the
// entry that ReadHeader reports.
#pragma once

#include <cstdint>
#include <string>

#include "header_text.h"

// Sources must stay below 2 GiB: both layouts store 32-bit sizes.
inline constexpr int64_t kMaxSourceSize = 0x7FFFFFFF;

// The one entry of an archive, in the host's terms.
struct EntryReport {
  std::string name;  // sanitised, at most 259 bytes
  int32_t packed_size = 0;
  int32_t unpacked_size = 0;
  int32_t time = 0;        // Unix time
  int32_t attributes = 0;  // Unix file mode
};

// The longest name the host's record holds (without the terminating zero).
inline constexpr size_t kEntryNameMax = 259;

// The name reported for a stored name: sanitised (see zplat::SanitizeStoredName),
// the file-name part only in the classic layout, cut to kEntryNameMax bytes.
// "" when nothing is left.
std::string ReportedEntryName(const std::string& stored, bool classic);

// The fields of an archive's header, in either layout.
struct StoredHeader {
  // The classic layout's fixed fields (the new layout's are in the text).
  int32_t ppmd_order = 0;
  int32_t ppmd_memory = 0;  // the stored byte + 1
  int32_t source_size = 0;
  int32_t source_date = 0;  // DOS date and time
  std::string stored_name;  // as read, up to its first zero
  // The new layout's header text as read: length, and the text with one
  // blank more (a file that ends early leaves blanks).
  int32_t header_length = 0;
  std::string header_text;
};

// Reads the header of the archive at path in the given layout into *header
// and fills *entry. Raises Refusal(kErrOpenFailed) when the file cannot be
// opened, Refusal(kErrBadArchive) when the header is not valid (a negative
// header-text length, or a name with nothing left), and zplat::IoError on a
// read error.
void ReadArchiveHeader(const std::string& path, bool classic, StoredHeader* header, EntryReport* entry);

// The header's bytes in the given layout, magic first. Classic: the fixed
// fields and stored_name, which must hold at most kClassicNameWriteMax
// bytes. New: header_text as it is, its size (at most kHeaderTextMax) the
// stored length; header_length is not read.
std::string EncodeArchiveHeader(const StoredHeader& header, bool classic);
// How many of those bytes are the magic.
size_t ArchiveMagicSize(bool classic);
