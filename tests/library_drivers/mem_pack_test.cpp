// Memory packing through the exports of the built zerbanttc.wcx: a host
// streams data in and takes the archive back through buffers of any size;
// no temporary file outlives a run, whatever way it ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "test_data.h"
#include "test_io.h"
#include "wcx_host.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using test_io::ReadBytes;
void WriteBytes(const std::string& path, const Bytes& data) { test_io::WriteAll(path, data); }

Bytes Text(size_t n) { return test_data::Text(n); }

// Each test gets its own TMPDIR, set before the plug-in is loaded, so the
// temporary files of the runs can be counted.
class MemPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<test_io::TempDir>("mempack");
    tmp_ = tmp_dir_->Path();
    old_tmpdir_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_.c_str(), 1);
    Load();
  }
  void TearDown() override {
    host_.reset();
    if (old_tmpdir_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    tmp_dir_.reset();
  }
  void Load(const std::vector<std::string>& extra = {}) {
    host_.reset();
    host_ = std::make_unique<WcxHost>(extra);
  }

  // Entries of TMPDIR apart from the host's own plug-in directory.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> v;
    for (const auto& e : fs::recursive_directory_iterator(tmp_)) {
      std::string p = e.path().string();
      if (p.find("/wcxhost-") == std::string::npos) v.push_back(p);
    }
    return v;
  }

  // StartMemPack; the handle it answers stays in handle_ for the calls that follow.
  void* Start(const std::string& archive) {
    handle_ = host_->StartMemPack(0, const_cast<char*>(archive.c_str()));
    return handle_;
  }

  // Hands data over in pieces of the given sizes (cycled).
  void Feed(const Bytes& data, const std::vector<int32_t>& pieces) {
    size_t at = 0, k = 0;
    while (at < data.size()) {
      int32_t n = static_cast<int32_t>(std::min<size_t>(pieces[k++ % pieces.size()], data.size() - at));
      int32_t taken = -7, written = -7;
      char dummy[4];
      ASSERT_EQ(host_->PackToMem(handle_, (char*)data.data() + at, n, &taken, dummy, 4, &written, 0), 0);
      ASSERT_EQ(taken, n);
      ASSERT_EQ(written, 0);
      at += static_cast<size_t>(n);
    }
  }

  // Takes the archive back with buffers of `size` bytes; the call that
  // reads nothing answers 0, the one after it kMemPackDone.
  Bytes Collect(int32_t size, int32_t* failure = nullptr) {
    Bytes archive;
    std::vector<char> buf(static_cast<size_t>(size));
    for (;;) {
      int32_t taken = -7, written = -7;
      int32_t r = host_->PackToMem(handle_, nullptr, 0, &taken, buf.data(), size, &written, 0);
      if (r != 0) {
        if (failure) *failure = r;
        EXPECT_EQ(written, 0);
        return archive;
      }
      EXPECT_GE(written, 0);
      EXPECT_LE(written, size);
      if (written == 0) break;
      archive.insert(archive.end(), buf.begin(), buf.begin() + written);
    }
    int32_t taken = -7, written = -7;
    EXPECT_EQ(host_->PackToMem(handle_, nullptr, 0, &taken, buf.data(), size, &written, 0), kMemPackDone);
    EXPECT_EQ(written, -7) << "kMemPackDone writes no count";
    EXPECT_EQ(taken, -7);
    return archive;
  }

  // Opens a delivered archive, checks its one entry and decodes the LZMA
  // payload (the default method) with xz.
  void ExpectArchiveOf(const Bytes& archive, const Bytes& data, const std::string& entry_suffix) {
    std::string path = tmp_ + "check.zrbt";
    WriteBytes(path, archive);
    TOpenArchiveRecord open{};
    open.ArchiveName = path.data();
    void* h = host_->OpenArchive(&open);
    ASSERT_NE(h, nullptr);
    THeaderRecord hdr{};
    ASSERT_EQ(host_->ReadHeader(h, &hdr), 0);
    std::string name = hdr.EntryName;
    EXPECT_GE(name.size(), entry_suffix.size());
    EXPECT_EQ(name.substr(name.size() - std::min(name.size(), entry_suffix.size())), entry_suffix) << name;
    EXPECT_EQ(static_cast<size_t>(hdr.UnpackedSize), data.size());
    host_->CloseArchive(h);
    ASSERT_LE(static_cast<size_t>(hdr.PackedSize), archive.size());
    Bytes payload(archive.end() - hdr.PackedSize, archive.end());
    WriteBytes(tmp_ + "check.lzma", payload);
    ASSERT_EQ(std::system(("xz --format=lzma -d -c '" + tmp_ + "check.lzma' > '" + tmp_ + "check.out'").c_str()), 0);
    EXPECT_TRUE(ReadBytes(tmp_ + "check.out") == data);
    fs::remove(path);
    fs::remove(tmp_ + "check.lzma");
    fs::remove(tmp_ + "check.out");
  }

  std::unique_ptr<test_io::TempDir> tmp_dir_;
  std::string tmp_, old_tmpdir_;
  std::unique_ptr<WcxHost> host_;
  void* handle_ = reinterpret_cast<void*>(kMemPackHandle);  // until a run starts: no run's handle
};

TEST_F(MemPackTest, StreamsInAndOutThroughAnyBufferSize) {
  struct Case {
    size_t size;
    std::vector<int32_t> pieces;
    int32_t out;
  };
  const Case cases[] = {
      {3000, {1}, 1},                          // one byte in, one byte out
      {300000, {7, 4096, 65536, 1}, 1 << 20},  // odd pieces in, one big buffer out
      {0, {1}, 1},                             // no data at all: the empty file
      {70000, {70000}, 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string archive = tmp_ + "dir/data.tar.zrbt";
    ASSERT_NE(Start(archive), nullptr);
    Bytes data = Text(c.size);
    Feed(data, c.pieces);
    Bytes got = Collect(c.out);
    ExpectArchiveOf(got, data, "data.tar");
    EXPECT_EQ(host_->DoneMemPack(handle_), 0);
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
  }
}

TEST_F(MemPackTest, EntryNameTakesTarInPlaceOfTheLastTwoExtensions) {
  ASSERT_NE(Start(tmp_ + "a.b.zrbt"), nullptr);
  Bytes data = Text(100);
  Feed(data, {100});
  ExpectArchiveOf(Collect(4096), data, "a.tar");
  host_->DoneMemPack(handle_);
}

// No room to write into changes nothing: the archive is not lost.
TEST_F(MemPackTest, NoOutputRoomChangesNothing) {
  ASSERT_NE(Start(tmp_ + "data.zrbt"), nullptr);
  Bytes data = Text(5000);
  Feed(data, {5000});
  char buf[8];
  for (int32_t len : {0, -1, INT32_MIN}) {
    int32_t taken = -7, written = -7;
    EXPECT_EQ(host_->PackToMem(handle_, nullptr, 0, &taken, buf, len, &written, 0), 0);
    EXPECT_EQ(written, 0);
  }
  int32_t taken = -7, written = -7;
  EXPECT_EQ(host_->PackToMem(handle_, nullptr, 0, &taken, nullptr, 100, &written, 0), 0);
  EXPECT_EQ(written, 0);
  // More data now is refused, never reported as taken.
  taken = -7;
  EXPECT_NE(host_->PackToMem(handle_, (char*)data.data(), 10, &taken, buf, 0, &written, 0), 0);
  EXPECT_EQ(taken, 0);
  ExpectArchiveOf(Collect(1000), data, "data.tar");
  host_->DoneMemPack(handle_);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(MemPackTest, PackToMemWithoutARunFailsCleanly) {
  int32_t taken = -7, written = -7;
  char buf[16];
  EXPECT_NE(host_->PackToMem(handle_, buf, 16, &taken, buf, 16, &written, 0), 0);
  EXPECT_NE(host_->PackToMem(handle_, nullptr, 0, &taken, buf, 16, &written, 0), 0);
  ASSERT_NE(Start(tmp_ + "x.zrbt"), nullptr);
  EXPECT_EQ(host_->DoneMemPack(handle_), 0);
  EXPECT_NE(host_->PackToMem(handle_, nullptr, 0, &taken, buf, 16, &written, 0), 0) << "after DoneMemPack";
  EXPECT_TRUE(Leftovers().empty());
}

// A host that asks once more after DoneMemPack ended a finished run is told
// the run is done; a run it ended early has nothing to go on with.
TEST_F(MemPackTest, AskingAgainAfterTheEndIsToldTheRunIsDone) {
  char buf[4096];
  for (bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished" : "ended early");
    ASSERT_NE(Start(tmp_ + "again.zrbt"), nullptr);
    Feed(Text(3000), {3000});
    if (finish) Collect(4096);
    EXPECT_EQ(host_->DoneMemPack(handle_), 0);
    for (int i = 0; i < 2; ++i) {
      int32_t taken = -7, written = -7;
      const int32_t r = host_->PackToMem(handle_, nullptr, 0, &taken, buf, sizeof buf, &written, 0);
      if (finish)
        EXPECT_EQ(r, kMemPackDone);
      else
        EXPECT_EQ(r, kErrWriteFailed);
      EXPECT_EQ(taken, -7);
      EXPECT_EQ(written, -7);
    }
    EXPECT_EQ(host_->DoneMemPack(handle_), 0);
    EXPECT_TRUE(Leftovers().empty());
  }
}

// A run the host walks away from is cleaned up by the next StartMemPack,
// by DoneMemPack and by unloading the plug-in.
TEST_F(MemPackTest, AbandonedRunsAreCleanedUp) {
  Bytes data = Text(20000);
  char buf[100];
  int32_t taken, written;
  // Abandoned while collecting, then a new run.
  ASSERT_NE(Start(tmp_ + "one.zrbt"), nullptr);
  Feed(data, {20000});
  EXPECT_FALSE(Leftovers().empty());
  ASSERT_NE(Start(tmp_ + "two.zrbt"), nullptr);
  Feed(data, {1000});
  ExpectArchiveOf(Collect(100000), data, "two.tar");
  host_->DoneMemPack(handle_);
  EXPECT_TRUE(Leftovers().empty());
  // Abandoned while delivering, ended by DoneMemPack.
  ASSERT_NE(Start(tmp_ + "three.zrbt"), nullptr);
  Feed(data, {20000});
  ASSERT_EQ(host_->PackToMem(handle_, nullptr, 0, &taken, buf, 100, &written, 0), 0);
  ASSERT_EQ(written, 100);
  EXPECT_FALSE(Leftovers().empty());
  EXPECT_EQ(host_->DoneMemPack(handle_), 0);
  EXPECT_TRUE(Leftovers().empty());
  // Abandoned and the plug-in unloaded.
  ASSERT_NE(Start(tmp_ + "four.zrbt"), nullptr);
  Feed(data, {20000});
  ASSERT_EQ(host_->PackToMem(handle_, nullptr, 0, &taken, buf, 100, &written, 0), 0);
  host_.reset();
  EXPECT_TRUE(Leftovers().empty());
}

// A pack that fails ends the run with its code; nothing is left behind.
TEST_F(MemPackTest, FailedPackEndsTheRun) {
  std::string ini = tmp_ + "zerbant.ini";
  {
    std::ofstream f(ini);
    f << "[main]\npacker=11\nlzmafb=4\n";
  }
  Load({ini});
  fs::remove(ini);
  ASSERT_NE(Start(tmp_ + "bad.zrbt"), nullptr);
  Feed(Text(1000), {1000});
  int32_t failure = 0;
  Collect(100, &failure);
  EXPECT_EQ(failure, kErrWriteFailed);
  int32_t taken = -7, written = -7;
  char buf[8];
  EXPECT_EQ(host_->PackToMem(handle_, nullptr, 0, &taken, buf, 8, &written, 0), kMemPackDone);
  EXPECT_TRUE(Leftovers().empty());
  host_->DoneMemPack(handle_);
}

// StartMemPack answers 0 and leaves nothing when the run cannot start.
TEST_F(MemPackTest, StartFailsWithoutATemporaryDirectory) {
  std::string gone = tmp_ + "gone/";
  fs::create_directory(gone);
  setenv("TMPDIR", gone.c_str(), 1);
  Load();
  fs::remove_all(gone);
  EXPECT_EQ(Start(tmp_ + "x.zrbt"), nullptr);
  int32_t taken = -7, written = -7;
  char buf[8];
  EXPECT_NE(host_->PackToMem(handle_, buf, 8, &taken, buf, 8, &written, 0), 0);
  EXPECT_NE(taken, 8);
}

}  // namespace
