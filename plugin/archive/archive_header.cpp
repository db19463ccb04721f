#include "archive_header.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "header_text.h"
#include "platform.h"
#include "wcxhead.h"

namespace {

uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The host reads the time as a 32-bit Unix time; DOS dates reach 2107.
int32_t HostTime(uint32_t dos) {
  time_t t = zplat::UnixFromDosTime(dos);
  if (t < 0) return 0;
  if (t > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(t);
}

constexpr int32_t RegularFileMode = S_IFREG | 0644;

}  // namespace

std::string ReportedEntryName(const std::string& stored, bool classic) {
  std::string name = zplat::SanitizeStoredName(stored);
  if (classic) name = zplat::NamePart(name);
  if (name.size() > EntryNameMax) {
    // Cutting can leave a trailing "/", "." or ".." component: clean again.
    name = zplat::SanitizeStoredName(name.substr(0, EntryNameMax));
  }
  return name;
}

int32_t ReadArchiveHeader(const std::string& path, bool classic, StoredHeader* header, EntryReport* entry) {
  zplat::File f = zplat::File::TryOpenRead(path);
  if (!f.IsOpen()) return ErrOpenFailed;
  StoredHeader h;
  EntryReport e;
  if (classic) {
    unsigned char head[ClassicFixedSize] = {};
    f.ReadFull(head, sizeof head);  // a short file leaves zeros
    // The name is read into a fixed buffer: its stored length never sizes anything.
    char name[ClassicNameReadMax + 1] = {};
    uint32_t n = Le32(head + 16);
    f.ReadFull(name, n < ClassicNameReadMax ? n : ClassicNameReadMax);
    int64_t size = f.Size();
    f.Close();
    h.ppmd_order = head[6];
    h.ppmd_memory = head[7] + 1;
    h.source_size = static_cast<int32_t>(Le32(head + 8));
    h.source_date = static_cast<int32_t>(Le32(head + 12));
    e.name = ReportedEntryName(std::string(name, std::strlen(name)), true);
    if (e.name.empty()) return ErrBadArchive;
    e.packed_size = static_cast<int32_t>(static_cast<uint32_t>(size));
    e.unpacked_size = h.source_size;
  } else {
    unsigned char head[NewFixedSize] = {};
    f.ReadFull(head, sizeof head);  // a short file leaves zeros
    int16_t length = static_cast<int16_t>(static_cast<uint16_t>(head[8] | (head[9] << 8)));
    if (length < 0) return ErrBadArchive;
    h.header_length = length;
    std::string text(static_cast<size_t>(length) + 1, ' ');
    f.ReadFull(text.data(), static_cast<size_t>(length));
    f.Close();
    h.header_text = std::move(text);
    const HeaderText fields = ParseHeaderText(h.header_text);
    h.source_size = fields.size;
    h.source_date = fields.date;
    e.name = ReportedEntryName(fields.stored_name, false);
    if (e.name.empty()) return ErrBadArchive;
    e.packed_size = fields.payload_size;
    e.unpacked_size = fields.size;
  }
  e.time = HostTime(static_cast<uint32_t>(h.source_date));
  e.attributes = RegularFileMode;
  *header = std::move(h);
  *entry = std::move(e);
  return 0;
}
