// Hostile and failing inputs through the exports of the built zerbanttc.wcx:
// output bounded by the recorded size, result codes that name the failed
// step, sources that change while they are packed, nested export calls, and
// extractions that never destroy the file they were to replace.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>

#include "wcx_fixture.h"

namespace {

// The header text's SIZE field set to size; the length stays the same.
std::string WithRecordedSize(const std::string& archive, uint32_t size) {
  return WithHexField(archive, ",SIZE=$", size);
}

// The largest regular file anywhere below dir.
int64_t LargestFileBelow(const std::string& dir) {
  int64_t largest = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) largest = std::max<int64_t>(largest, static_cast<int64_t>(it->file_size(ec)));
  return largest;
}

// Runs one operation with the host answering every report with "cancel".
int32_t Cancelled(const std::function<int32_t()>& run) {
  g_hook_answer = 0;
  const int32_t r = run();
  g_hook_answer = 1;
  return r;
}

using FailureTest = HookedWcxTest;

// Every coder the plug-in runs itself stops at the recorded size: an
// archive whose payload decodes to far more than its SIZE says fails as a
// bad archive, and no file it wrote ever held more than SIZE bytes.
TEST_F(FailureTest, OutputNeverPassesTheRecordedSize) {
  std::string data;
  while (data.size() < (3u << 20)) data += "the same line again and again, a bomb in small\n";
  standin::WriteFile(work_ + "src.bin", data);
  for (int method : {4, 10, 11, 13, 20, 21}) {
    SCOPED_TRACE("method " + std::to_string(method));
    Settings(method, "block=256\n");
    const std::string archive = work_ + "a.zer";
    ASSERT_EQ(Pack(archive), 0);
    standin::WriteFile(archive, WithRecordedSize(standin::ReadFile(archive), 16));
    int64_t largest = 0;
    g_hook = [&] { largest = std::max(largest, LargestFileBelow(work_ + "out")); };
    fs::create_directory(work_ + "out");
    ASSERT_EQ(Open(archive), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Extract((work_ + "out").c_str(), "src.bin"), kErrBadArchive);
    EXPECT_EQ(Test(), kErrBadArchive);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    g_hook = nullptr;
    EXPECT_LE(largest, 16);
    EXPECT_TRUE(fs::is_empty(work_ + "out"));
    EXPECT_EQ(TmpLeftovers(), Strings{});
    fs::remove_all(work_ + "out");
  }
}

// The S3A stream that never ends: once the coder's range is down to a few
// bits it consumes almost no input, and only the recorded size stops it.
TEST_F(FailureTest, RunawayS3AStreamStopsAtTheRecordedSize) {
  standin::CopyFile(std::string(ZERB_OUT_DIR) + "/tarvex.so", libs_->LibraryPath("tarvex"));
  const std::string archive = work_ + "bomb.zer";
  standin::WriteFile(archive, archive_maker::New("HA=12,NAME=bomb,CRC=$00000000,SIZE=$00000010",
                                                 std::string(1, '\0') + std::string(12, '\xFF')));
  const std::string out = work_ + "out/";
  fs::create_directory(out);
  int64_t largest = 0;
  // A test writes below TMPDIR, where the host's plug-in directory lies too.
  g_hook = [&] {
    largest = std::max(largest, LargestFileBelow(out));
    for (const auto& e : fs::directory_iterator(tmpdir_))
      if (e.path().filename().string().rfind("wcxhost-", 0) != 0)
        largest = std::max(largest, LargestFileBelow(e.path().string()));
  };
  ASSERT_EQ(Open(archive), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Extract(out.c_str(), "bomb"), kErrBadArchive);
  EXPECT_EQ(Test(), kErrBadArchive);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LE(largest, 16);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(TmpLeftovers(), Strings{});
}

// Both layouts keep the size: an output of another size is never good,
// also in the classic layout, which has no CRC.
TEST_F(FailureTest, OutputOfAnotherSizeIsABadArchive) {
  const std::string data = Source(5000);
  standin::WriteFile(work_ + "src.bin", data);
  Settings(0);
  const std::string archive = work_ + "a.ppmd";
  ASSERT_EQ(Pack(archive), 0);
  std::string bytes = standin::ReadFile(archive);
  bytes[8] = static_cast<char>(bytes[8] + 1);  // the stored size, low byte
  standin::WriteFile(archive, bytes);
  ASSERT_EQ(Open(archive), 0);
  EXPECT_EQ(Extract(nullptr, work_ + "out.bin"), kErrBadArchive);
  EXPECT_FALSE(fs::exists(work_ + "out.bin"));
  EXPECT_EQ(Test(), kErrBadArchive);
}

// ABC, SynLZ and ZZIP take the output's CRC as they write it instead of reading
// the output back: a payload that decodes cleanly to other bytes than the
// recorded CRC says is still a bad archive, and the good one still passes.
TEST_F(FailureTest, BlockMethodsCheckTheRecordedCrc) {
  const std::string data = Source(300000);
  standin::WriteFile(work_ + "src.bin", data);
  for (int method : {10, 20, 21}) {
    SCOPED_TRACE(method);
    Settings(method);
    const std::string archive = work_ + "a.zer";
    ASSERT_EQ(Pack(archive), 0);
    ASSERT_EQ(Open(archive), 0);
    ASSERT_EQ(Extract(nullptr, work_ + "out.bin"), 0);
    EXPECT_EQ(standin::ReadFile(work_ + "out.bin"), data);
    fs::remove(work_ + "out.bin");
    std::string bytes = standin::ReadFile(archive);
    const size_t at = bytes.find(",CRC=$");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 6] = bytes[at + 6] == '0' ? '1' : '0';
    standin::WriteFile(archive, bytes);
    ASSERT_EQ(Open(archive), 0);
    EXPECT_EQ(Extract(nullptr, work_ + "out.bin"), kErrBadArchive);
    EXPECT_FALSE(fs::exists(work_ + "out.bin"));
    EXPECT_EQ(Test(), kErrBadArchive);
  }
}

// What failed, not "damaged archive", for every failure that is not the
// archive's fault.
TEST_F(FailureTest, ResultCodesNameTheFailedStep) {
  const std::string data = Source(200000);
  standin::WriteFile(work_ + "src.bin", data);
  Settings(11);
  const std::string archive = work_ + "a.zer";
  ASSERT_EQ(Pack(archive), 0);
  const std::string dest = work_ + "dest/";
  fs::create_directory(dest);

  struct Case {
    const char* what;
    std::function<int32_t()> run;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"missing destination directory", [&] { return Extract((work_ + "nowhere").c_str(), "x.bin"); },
       kErrCreateFailed},
      {"destination is a file", [&] { return Extract((work_ + "src.bin").c_str(), "x.bin"); }, kErrCreateFailed},
      {"over-long name", [&] { return Extract(dest.c_str(), std::string(300, 'n')); }, kErrCreateFailed},
      {"target is a directory",
       [&] {
         fs::create_directory(dest + "sub");
         return Extract(dest.c_str(), "sub");
       },
       kErrCreateFailed},
      {"full disk", [&] { return WithFileSizeLimit(50000, [&] { return Extract(dest.c_str(), "x.bin"); }); },
       kErrWriteFailed},
      {"cancel while extracting", [&] { return Cancelled([&] { return Extract(dest.c_str(), "x.bin"); }); },
       kErrAborted},
      {"cancel while testing", [&] { return Cancelled([&] { return Test(); }); }, kErrAborted},
      // The plug-in's own coders test into a tally, with no file at all.
      {"no temporary directory for a test",
       [&] {
         fs::rename(tmpdir_, tmpdir_.substr(0, tmpdir_.size() - 1) + ".away");
         const int32_t r = Test();
         fs::rename(tmpdir_.substr(0, tmpdir_.size() - 1) + ".away", tmpdir_);
         return r;
       },
       0},
      {"cancel while packing", [&] { return Cancelled([&] { return Pack(work_ + "b.zer"); }); }, kErrAborted},
      {"pack into a missing directory", [&] { return Pack(work_ + "nowhere/b.zer"); }, kErrCreateFailed},
      {"full disk while packing", [&] { return WithFileSizeLimit(20000, [&] { return Pack(work_ + "b.zer"); }); },
       kErrWriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Open(archive), 0);
    EXPECT_EQ(c.run(), c.result);
    // Nothing is left behind: no output, no temporary directory, no archive.
    EXPECT_FALSE(fs::exists(dest + "x.bin"));
    EXPECT_FALSE(fs::exists(work_ + "b.zer"));
    Strings in_dest;
    for (const auto& e : fs::directory_iterator(dest)) in_dest.push_back(e.path().filename().string());
    EXPECT_TRUE(in_dest.empty() || in_dest == Strings{"sub"}) << in_dest.front();
    EXPECT_EQ(WorkFiles(), (Strings{"a.zer", "dest", "src.bin"}));
  }
  // The archive itself was good all along.
  ASSERT_EQ(Open(archive), 0);
  EXPECT_EQ(Extract(dest.c_str(), "x.bin"), 0);
  EXPECT_EQ(standin::ReadFile(dest + "x.bin"), data);
}

// A source that is truncated, appended to or overwritten while it is
// packed gives no archive: the old one stays.
TEST_F(FailureTest, SourceChangedWhilePackedIsRefused) {
  struct Change {
    const char* what;
    std::function<void(const std::string&)> apply;
  };
  const std::vector<Change> changes = {
      {"truncated", [](const std::string& p) { fs::resize_file(p, 1000); }},
      {"appended to", [](const std::string& p) { standin::WriteFile(p, standin::ReadFile(p) + "more"); }},
      {"overwritten in place",
       [](const std::string& p) {
         std::string s = standin::ReadFile(p);
         s[10] ^= 1;
         standin::WriteFile(p, s);
       }},
  };
  for (int method : {5, 11, 20}) {
    for (const Change& c : changes) {
      SCOPED_TRACE("method " + std::to_string(method) + ", " + c.what);
      EXPECT_EQ(PackWhileChanging(method, c.apply).result, kErrReadFailed);
      EXPECT_EQ(standin::ReadFile(work_ + "a.zer"), "old archive");
      EXPECT_EQ(WorkFiles(), (Strings{"a.zer", "src.bin"}));
    }
  }
}

// An export called from the host's progress routine while another one runs
// is refused and changes nothing; the outer operation goes on unharmed.
TEST_F(FailureTest, NestedExportCallsAreRefused) {
  const std::string data = Source(300000);
  standin::WriteFile(work_ + "src.bin", data);
  const std::string other = work_ + "other.zer";
  Settings(11);
  ASSERT_EQ(Pack(other), 0);

  std::vector<int32_t> inner;
  auto nested_calls = [&] {
    TOpenArchiveRecord rec{};
    rec.ArchiveName = const_cast<char*>(other.c_str());
    void* h = host_->OpenArchive(&rec);
    inner.push_back(h ? 0 : rec.ResultCode);
    THeaderRecord hr{};
    inner.push_back(host_->ReadHeader(handle_, &hr));
    std::string out = work_ + "inner.bin";
    inner.push_back(host_->ProcessFile(handle_, kOpExtract, nullptr, out.data()));
    inner.push_back(host_->ProcessFile(handle_, kOpTest, nullptr, nullptr));
    inner.push_back(Pack(work_ + "inner.zer"));
    inner.push_back(host_->CloseArchive(handle_));
  };
  struct Outer {
    const char* what;
    int method;
  };
  // Outside libraries (stand-ins), PPMZ's outside block coder, and a coder
  // of the plug-in itself.
  for (const Outer& o : {Outer{"LPAQ8", 5}, Outer{"S3A", 12}, Outer{"PPMZ", 4}, Outer{"LZMA", 11}}) {
    SCOPED_TRACE(o.what);
    Settings(o.method);
    const std::string archive = work_ + "a.zer";
    inner.clear();
    g_hook = nested_calls;
    ASSERT_EQ(Pack(archive), 0);
    ASSERT_EQ(Open(archive), 0);
    EXPECT_EQ(Extract(nullptr, work_ + "x.bin"), 0);
    EXPECT_EQ(standin::ReadFile(work_ + "x.bin"), data);
    EXPECT_EQ(Test(), 0);
    g_hook = nullptr;
    ASSERT_FALSE(inner.empty());
    for (int32_t r : inner) EXPECT_EQ(r, kErrNotSupported);
    EXPECT_FALSE(fs::exists(work_ + "inner.bin"));
    EXPECT_FALSE(fs::exists(work_ + "inner.zer"));
    // The listing of the outer archive is where it was: one entry, then the end.
    THeaderRecord h{};
    EXPECT_EQ(host_->ReadHeader(handle_, &h), kErrEndOfArchive);
    fs::remove(work_ + "x.bin");
  }
}

// A failed extraction leaves the file it was to replace as it was; a link
// in the target's place is replaced, never written through.
TEST_F(FailureTest, FailedExtractionKeepsTheOldFile) {
  const std::string data = Source(100000);
  standin::WriteFile(work_ + "src.bin", data);
  const std::string dest = work_ + "dest/";
  fs::create_directory(dest);
  for (int method : {10, 11, 13, 20, 21}) {
    SCOPED_TRACE("method " + std::to_string(method));
    Settings(method);
    const std::string archive = work_ + "a.zer";
    ASSERT_EQ(Pack(archive), 0);
    std::string bytes = standin::ReadFile(archive);
    bytes[bytes.size() - 50] ^= 0x55;
    standin::WriteFile(archive, bytes);
    standin::WriteFile(dest + "src.bin", "the user's own file");
    ASSERT_EQ(Open(archive), 0);
    EXPECT_EQ(Extract(dest.c_str(), "src.bin"), kErrBadArchive);
    EXPECT_EQ(standin::ReadFile(dest + "src.bin"), "the user's own file");
    Strings left;
    for (const auto& e : fs::directory_iterator(dest)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, Strings{"src.bin"});
  }

  Settings(11);
  const std::string archive = work_ + "a.zer";
  ASSERT_EQ(Pack(archive), 0);
  standin::WriteFile(work_ + "victim", "not to be touched");
  fs::remove(dest + "src.bin");
  fs::create_symlink(work_ + "victim", dest + "src.bin");
  ASSERT_EQ(Open(archive), 0);
  EXPECT_EQ(Extract(dest.c_str(), "src.bin"), 0);
  EXPECT_FALSE(fs::is_symlink(dest + "src.bin"));
  EXPECT_EQ(standin::ReadFile(dest + "src.bin"), data);
  EXPECT_EQ(standin::ReadFile(work_ + "victim"), "not to be touched");
}

}  // namespace
