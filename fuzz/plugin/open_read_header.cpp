// Arbitrary bytes as an archive file, through the listing exports: every
// answer is one the host expects, and a reported name is safe.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "wcxhead.h"

namespace {

// Requires a name that is zero-terminated within the field, non-empty, relative, uses '/' only,
// has no empty, "." or ".." component, and does not end in '/'.
void CheckName(const THeaderRecord& r) {
  size_t len = strnlen(r.EntryName, sizeof r.EntryName);
  ZERB_FUZZ_CHECK(len > 0 && len < sizeof r.EntryName);
  std::string name(r.EntryName, len);
  ZERB_FUZZ_CHECK(name[0] != '/');
  ZERB_FUZZ_CHECK(name.find('\\') == std::string::npos);
  ZERB_FUZZ_CHECK(name.back() != '/');
  ZERB_FUZZ_CHECK(name.find("//") == std::string::npos);
  // No "." or ".." component.
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    std::string comp = name.substr(i, j - i);
    ZERB_FUZZ_CHECK(comp != "." && comp != "..");
    i = j + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_input::ScratchPath("input.zbt");
  fuzz_input::WriteFile(path, data, size);
  std::string name = path;
  // The plugin may answer only 0 or -1, and the open below must succeed exactly when the answer
  // was -1.
  int32_t can = CanYouHandleThisFile(name.data());
  ZERB_FUZZ_CHECK(can == 0 || can == -1);
  TOpenArchiveRecord open{};
  open.ArchiveName = name.data();
  void* h = OpenArchive(&open);
  ZERB_FUZZ_CHECK((h != nullptr) == (can == -1));
  // A refused open must say kErrNotRecognised rather than another error, and a successful one must
  // report 0.
  ZERB_FUZZ_CHECK(h ? open.ResultCode == 0 : open.ResultCode == kErrNotRecognised);
  if (h) {
    // A value of its own per open, never the memory-pack kind.
    ZERB_FUZZ_CHECK((reinterpret_cast<uintptr_t>(h) - kArchiveHandle) % 2 == 0);
    THeaderRecord r;
    // Filling the record with 0x5A first means a name the plugin leaves unwritten lacks a
    // terminating zero and fails CheckName.
    std::memset(&r, 0x5A, sizeof r);
    int32_t first = ReadHeader(h, &r);
    ZERB_FUZZ_CHECK(first == 0 || first == kErrBadArchive);
    if (first == 0) {
      CheckName(r);
      // After the single entry, the next call must report end of archive, and a third is expected
      // to return 0 again.
      ZERB_FUZZ_CHECK(ReadHeader(h, &r) == kErrEndOfArchive);
      ZERB_FUZZ_CHECK(ReadHeader(h, &r) == 0);
    } else {
      // A bad archive must give the same error again on a repeated call.
      ZERB_FUZZ_CHECK(ReadHeader(h, &r) == first);
    }
    ZERB_FUZZ_CHECK(CloseArchive(h) == 0);
    // Once closed, the same handle must be refused with kErrNotSupported.
    ZERB_FUZZ_CHECK(ReadHeader(h, &r) == kErrNotSupported);
  }
  return 0;
}
