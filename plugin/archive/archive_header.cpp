/*
 * Reads and writes an archive's single-entry header in two layouts. The classic layout has an
 * order byte at 6, a memory byte at 7, then 32-bit size, date and name length at 8, 12 and 16,
 * followed by the name. The new layout has a 16-bit text length at 8, then a KEY=value header text
 * that ParseHeaderText reads. ReadArchiveHeader fills a StoredHeader, which EncodeArchiveHeader
 * can turn back into the same fields, and an EntryReport for the host whose name always passes
 * through ReportedEntryName.
 */
#include "archive_header.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "byte_order.h"
#include "header_text.h"
#include "platform.h"
#include "wcxhead.h"

namespace {

// The host reads the time as a 32-bit Unix time; DOS dates reach 2107.
int32_t HostTime(uint32_t dos) {
  // Dates before 1970 clamp to 0 and dates past 2038 clamp to INT32_MAX, so the host never sees a
  // wrapped value.
  time_t t = zplat::UnixFromDosTime(dos);
  if (t < 0) return 0;
  if (t > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(t);
}

constexpr int32_t kRegularFileMode = S_IFREG | 0644;

}  // namespace

std::string ReportedEntryName(const std::string& stored, bool classic) {
  std::string name = zplat::SanitizeStoredName(stored);
  if (classic) name = zplat::NamePart(name);
  // Only names over 259 bytes are cut: a 300-byte name keeps its first 259.
  if (name.size() > kEntryNameMax) {
    // Cutting can leave a trailing "/", "." or ".." component: clean again.
    name = zplat::SanitizeStoredName(name.substr(0, kEntryNameMax));
  }
  return name;
}

void ReadArchiveHeader(const std::string& path, bool classic, StoredHeader* header, EntryReport* entry) {
  zplat::File f = zplat::File::TryOpenRead(path);
  if (!f.IsOpen()) throw Refusal(kErrOpenFailed);
  StoredHeader h;
  EntryReport e;
  if (classic) {
    unsigned char head[kClassicFixedSize] = {};
    f.ReadFull(head, sizeof head);  // a short file leaves zeros
    // The name is read into a fixed buffer: its stored length never sizes anything.
    char name[kClassicNameReadMax + 1] = {};
    // The stored length n only limits the read, which is capped at kClassicNameReadMax; the extra
    // zero byte in name keeps the strlen below inside the buffer.
    uint32_t n = DecodeFixed32(head + 16);
    f.ReadFull(name, n < kClassicNameReadMax ? n : kClassicNameReadMax);
    int64_t size = f.Size();
    f.Close();
    h.ppmd_order = head[6];
    // The stored byte 0..255 maps to 1..256; EncodeArchiveHeader subtracts the 1 again.
    h.ppmd_memory = head[7] + 1;
    h.source_size = static_cast<int32_t>(DecodeFixed32(head + 8));
    h.source_date = static_cast<int32_t>(DecodeFixed32(head + 12));
    // strlen stops at the first zero, so a name with an embedded zero keeps only the part before
    // it.
    h.stored_name.assign(name, std::strlen(name));
    e.name = ReportedEntryName(h.stored_name, true);
    if (e.name.empty()) throw Refusal(kErrBadArchive);
    // The packed size is the whole file, header included, and only the low 32 bits of the size are
    // kept.
    e.packed_size = static_cast<int32_t>(static_cast<uint32_t>(size));
    e.unpacked_size = h.source_size;
  } else {
    unsigned char head[kNewFixedSize] = {};
    f.ReadFull(head, sizeof head);  // a short file leaves zeros
    int16_t length = static_cast<int16_t>(DecodeFixed16(head + 8));
    // The 16-bit field is read as signed, so a stored length of 0x8000 or more is refused; 0xFFFF,
    // for example, reads as -1.
    if (length < 0) throw Refusal(kErrBadArchive);
    h.header_length = length;
    std::string text(static_cast<size_t>(length) + 1, ' ');
    f.ReadFull(text.data(), static_cast<size_t>(length));
    f.Close();
    h.header_text = std::move(text);
    const HeaderText fields = ParseHeaderText(h.header_text);
    h.source_size = fields.size;
    h.source_date = fields.date;
    e.name = ReportedEntryName(fields.stored_name, false);
    if (e.name.empty()) throw Refusal(kErrBadArchive);
    e.packed_size = fields.payload_size;
    e.unpacked_size = fields.size;
  }
  // Both layouts take the reported time from the DOS date, and both report the entry as a regular
  // file with mode 0644.
  e.time = HostTime(static_cast<uint32_t>(h.source_date));
  e.attributes = kRegularFileMode;
  *header = std::move(h);
  *entry = std::move(e);
}

// The -1 drops the terminating zero that sizeof counts for a string array.
size_t ArchiveMagicSize(bool classic) { return classic ? sizeof kClassicMagic - 1 : sizeof kNewMagic - 1; }

std::string EncodeArchiveHeader(const StoredHeader& header, bool classic) {
  std::string bytes;
  if (classic) {
    bytes = kClassicMagic;
    bytes += static_cast<char>(header.ppmd_order & 0xFF);
    // This subtracts the 1 that the reader adds, so a round trip keeps ppmd_memory.
    bytes += static_cast<char>((header.ppmd_memory - 1) & 0xFF);
    PutFixed32(&bytes, static_cast<uint32_t>(header.source_size));
    PutFixed32(&bytes, static_cast<uint32_t>(header.source_date));
    PutFixed32(&bytes, static_cast<uint32_t>(header.stored_name.size()));
    bytes += header.stored_name;
  } else {
    bytes = kNewMagic;
    // The zero byte after the magic ends the text that ArchiveKindOf compares, so the magic
    // matches exactly.
    bytes += '\0';
    // The reader treats this length as signed, so a text longer than 0x7FFF bytes would be refused
    // when read back.
    PutFixed16(&bytes, static_cast<uint16_t>(header.header_text.size()));
    bytes += header.header_text;
  }
  return bytes;
}
