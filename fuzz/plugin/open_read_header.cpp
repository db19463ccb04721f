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

using fuzz_input::Check;

void CheckName(const THeaderRecord& r) {
  size_t len = strnlen(r.EntryName, sizeof r.EntryName);
  Check(len > 0 && len < sizeof r.EntryName);
  std::string name(r.EntryName, len);
  Check(name[0] != '/');
  Check(name.find('\\') == std::string::npos);
  Check(name.back() != '/');
  Check(name.find("//") == std::string::npos);
  // No "." or ".." component.
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    std::string comp = name.substr(i, j - i);
    Check(comp != "." && comp != "..");
    i = j + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_input::ScratchPath("input.zbt");
  fuzz_input::WriteFile(path, data, size);
  std::string name = path;
  int32_t can = CanYouHandleThisFile(name.data());
  Check(can == 0 || can == -1);
  TOpenArchiveRecord open{};
  open.ArchiveName = name.data();
  void* h = OpenArchive(&open);
  Check((h != nullptr) == (can == -1));
  Check(h ? open.ResultCode == 0 : open.ResultCode == ErrNotRecognised);
  if (h) {
    // A value of its own per open, never the memory-pack kind.
    Check((reinterpret_cast<uintptr_t>(h) - ArchiveHandle) % 2 == 0);
    THeaderRecord r;
    std::memset(&r, 0x5A, sizeof r);
    int32_t first = ReadHeader(h, &r);
    Check(first == 0 || first == ErrBadArchive);
    if (first == 0) {
      CheckName(r);
      Check(ReadHeader(h, &r) == ErrEndOfArchive);
      Check(ReadHeader(h, &r) == 0);
    } else {
      Check(ReadHeader(h, &r) == first);
    }
    Check(CloseArchive(h) == 0);
    Check(ReadHeader(h, &r) == ErrNotSupported);
  }
  return 0;
}
