// Arbitrary bytes as an archive, tested through OpenArchive, ReadHeader and
// ProcessFile with the stand-in codec libraries as the plug-in's libraries:
// every answer is a result code, the test output never outlives the call.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core_state.h"
#include "fuzz_input.h"
#include "wcxhead.h"

namespace {

struct Setup {
  std::string archive = fuzz_input::ScratchPath("input.zer");
  std::string temp = fuzz_input::ScratchPath("tmp/");
  Setup() {
    ::unsetenv("ZERB_STANDIN_LOG");
    ::unsetenv("ZERB_STANDIN_MODE");
    std::filesystem::create_directory(temp);
    g_plugin_dir = std::string(ZERB_STANDIN_DIR) + "/";
    g_temp_dir = temp;
    zplat::SetMessageSink([](const std::string&) {});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  fuzz_input::WriteFile(setup.archive, data, size);
  TOpenArchiveRecord rec{};
  rec.ArchiveName = setup.archive.data();
  if (void* handle = OpenArchive(&rec)) {
    THeaderRecord h{};
    if (ReadHeader(handle, &h) == 0) {
      int32_t r = ProcessFile(handle, kOpTest, nullptr, nullptr);
      ZERB_FUZZ_CHECK(r == 0 || r == kErrBadArchive || r == kErrCreateFailed || r == kErrOpenFailed ||
                      r == kErrWriteFailed || r == kErrAborted);
      ZERB_FUZZ_CHECK(ReadHeader(handle, &h) == kErrEndOfArchive);
    }
    CloseArchive(handle);
  }
  // The test output lives in a private directory that is gone again.
  ZERB_FUZZ_CHECK(std::filesystem::is_empty(setup.temp));
  return 0;
}
