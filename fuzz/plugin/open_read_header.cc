// Arbitrary bytes as an archive file, through the listing exports: every
// answer is one the host expects, and a reported name is safe.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"
#include "wcxhead.h"

// CHECK aborts the process on a false condition, so the fuzzer records the input as a crash; the
// do/while(0) makes it one statement even under an unbraced if.
#define CHECK(c) \
  do {           \
    if (!(c)) std::abort(); \
  } while (0)

namespace {

// Both values are function-local statics, made on the first call only, so every run overwrites the
// same file in one temp directory.
const std::string& WorkFile() {
  static zplat::TempDirectory dir(zplat::SystemTempDir());
  static const std::string path = dir.Path() + "input.zbt";
  return path;
}

void CheckName(const THeaderRecord& r) {
  size_t len = strnlen(r.EntryName, sizeof r.EntryName);
  CHECK(len > 0 && len < sizeof r.EntryName);
  std::string name(r.EntryName, len);
  CHECK(name[0] != '/');
  CHECK(name.find('\\') == std::string::npos);
  CHECK(name.back() != '/');
  CHECK(name.find("//") == std::string::npos);
  // No "." or ".." component.
  size_t i = 0;
  // The loop runs while i <= size so the part after the last '/' is checked too; "a/.." yields "a"
  // and then "..", which aborts.
  while (i <= name.size()) {
    size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    std::string comp = name.substr(i, j - i);
    CHECK(comp != "." && comp != "..");
    i = j + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = WorkFile();
  {
    zplat::File f = zplat::File::Create(path);
    f.WriteAll(data, size);
    f.Close();
  }
  std::string name = path;
  int32_t can = CanYouHandleThisFile(name.data());
  CHECK(can == 0 || can == -1);
  TOpenArchiveRecord open{};
  open.ArchiveName = name.data();
  void* h = OpenArchive(&open);
  CHECK((h != nullptr) == (can == -1));
  CHECK(h ? open.ResultCode == 0 : open.ResultCode == ErrNotRecognised);
  if (h) {
    CHECK(h == reinterpret_cast<void*>(ArchiveHandle));
    THeaderRecord r;
    // Filling the record with 0x5A first means a name the plugin never writes has no terminating
    // zero, so CheckName's length check fails.
    std::memset(&r, 0x5A, sizeof r);
    int32_t first = ReadHeader(h, &r);
    CHECK(first == 0 || first == ErrBadArchive);
    if (first == 0) {
      CheckName(r);
      // After the single entry, the next call must report end of archive, and a third call is
      // expected to return 0 again.
      CHECK(ReadHeader(h, &r) == ErrEndOfArchive);
      CHECK(ReadHeader(h, &r) == 0);
    } else {
      // A bad archive must give the same error again on a repeated call.
      CHECK(ReadHeader(h, &r) == first);
    }
    CHECK(CloseArchive(h) == 0);
  }
  return 0;
}
