// One archive at a time, through the handles of the built zerbanttc.wcx:
// calls through a stale or foreign handle are refused and change nothing,
// two host threads never get each other's data; an extraction works with
// target paths as long as the system allows, keeps the stored date and
// spares the settings file the plug-in reads; a pure query answers also
// from inside another export.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <ctime>
#include <thread>

#include "wcx_fixture.h"

namespace {

// 2020-06-15 12:34:56, local time; DOS time keeps even seconds.
time_t StoredTime() {
  struct tm tm {};
  tm.tm_year = 120;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  tm.tm_min = 34;
  tm.tm_sec = 56;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

void SetMTime(const std::string& path, time_t t) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t MTimeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// The header text's DATE field set to value; the length stays the same.
std::string WithStoredDate(const std::string& archive, uint32_t value) {
  return WithHexField(archive, "DATE=$", value);
}

class SessionTest : public HookedWcxTest {
 protected:
  // Packs data as work_/name into work_/archive with the given method.
  std::string PackOf(const std::string& archive, const std::string& name, const std::string& data, int method = 20) {
    standin::WriteFile(work_ + name, data);
    Settings(method);
    EXPECT_EQ(Pack(work_ + archive, name), 0);
    return work_ + archive;
  }

  void* OpenOnly(const std::string& archive) {
    TOpenArchiveRecord rec{};
    rec.ArchiveName = const_cast<char*>(archive.c_str());
    return host_->OpenArchive(&rec);
  }
  int32_t ExtractThrough(void* handle, const std::string& dest_name) {
    return host_->ProcessFile(handle, kOpExtract, nullptr, const_cast<char*>(dest_name.c_str()));
  }
};

// Every call on an archive through a handle that is not the archive open
// now is refused: no output, no change to the open archive.
TEST_F(SessionTest, StaleAndForeignHandlesAreRefused) {
  const std::string x = PackOf("x.zer", "x.bin", Source(5000));
  const std::string y = PackOf("y.zer", "y.bin", Source(7000));
  const std::string y_data = standin::ReadFile(work_ + "y.bin");
  void* hx = OpenOnly(x);
  ASSERT_NE(hx, nullptr);
  THeaderRecord r{};
  ASSERT_EQ(host_->ReadHeader(hx, &r), 0);
  void* hy = OpenOnly(y);
  ASSERT_NE(hy, nullptr);
  EXPECT_NE(hy, hx);
  void* hm = host_->StartMemPack(0, const_cast<char*>((work_ + "m.zer").c_str()));
  ASSERT_NE(hm, nullptr);
  for (void* h : {hx, hy}) {
    EXPECT_NE(h, hm);
    EXPECT_NE(h, reinterpret_cast<void*>(kMemPackHandle));
  }

  struct Call {
    const char* what;
    void* handle;
  };
  const Call foreign[] = {{"the archive replaced", hx},
                          {"null", nullptr},
                          {"the memory-pack run", hm},
                          {"not handed out yet", reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(hy) + 2)},
                          {"between two handles", reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(hy) + 1)},
                          {"the memory-pack constant", reinterpret_cast<void*>(kMemPackHandle)}};
  const std::string out = work_ + "out.bin";
  for (const Call& c : foreign) {
    SCOPED_TRACE(c.what);
    THeaderRecord untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    THeaderRecord got = untouched;
    EXPECT_EQ(host_->ReadHeader(c.handle, &got), kErrNotSupported);
    EXPECT_EQ(std::memcmp(&got, &untouched, sizeof got), 0);
    EXPECT_EQ(ExtractThrough(c.handle, out), kErrNotSupported);
    EXPECT_EQ(host_->ProcessFile(c.handle, kOpTest, nullptr, nullptr), kErrNotSupported);
    EXPECT_EQ(host_->ProcessFile(c.handle, 0, nullptr, nullptr), kErrNotSupported);
    EXPECT_EQ(host_->CloseArchive(c.handle), kErrNotSupported);
    EXPECT_FALSE(fs::exists(out));
  }
  // The open archive's header is not read yet: what g_core_state holds is x's.
  EXPECT_EQ(ExtractThrough(hy, out), kErrNotSupported);
  EXPECT_FALSE(fs::exists(out));
  // y is still open, unharmed, and its counters where they were.
  ASSERT_EQ(host_->ReadHeader(hy, &r), 0);
  EXPECT_STREQ(r.EntryName, "y.bin");
  ASSERT_EQ(ExtractThrough(hy, out), 0);
  EXPECT_EQ(standin::ReadFile(out), y_data);
  // A pack in between overwrites the header fields: no extraction from them.
  fs::remove(out);
  ASSERT_EQ(Pack(work_ + "z.zer", "x.bin"), 0);
  EXPECT_EQ(ExtractThrough(hy, out), kErrNotSupported);
  EXPECT_FALSE(fs::exists(out));
  ASSERT_EQ(host_->ReadHeader(hy, &r), kErrEndOfArchive);
  ASSERT_EQ(host_->ReadHeader(hy, &r), 0);
  EXPECT_EQ(host_->ProcessFile(hy, kOpTest, nullptr, nullptr), 0);
  // Closed: the handle is spent.
  EXPECT_EQ(host_->CloseArchive(hy), 0);
  EXPECT_EQ(host_->ReadHeader(hy, &r), kErrNotSupported);
  EXPECT_EQ(host_->ProcessFile(hy, kOpTest, nullptr, nullptr), kErrNotSupported);
  EXPECT_EQ(host_->CloseArchive(hy), kErrNotSupported);
  // A second open of the same archive gets a value of its own again.
  void* again = OpenOnly(y);
  EXPECT_NE(again, nullptr);
  EXPECT_NE(again, hy);
  EXPECT_EQ(host_->CloseArchive(again), 0);

  // Memory packing: a run another StartMemPack replaced is refused, and a
  // foreign DoneMemPack does not end the current run.
  void* hm2 = host_->StartMemPack(0, const_cast<char*>((work_ + "m2.zer").c_str()));
  ASSERT_NE(hm2, nullptr);
  EXPECT_NE(hm2, hm);
  char buf[64] = "data";
  int32_t taken = -7, written = -7;
  EXPECT_EQ(host_->PackToMem(hm, buf, 4, &taken, buf, 64, &written, 0), kErrNotSupported);
  EXPECT_EQ(taken, -7);
  EXPECT_EQ(host_->DoneMemPack(hm), kErrNotSupported);
  EXPECT_EQ(host_->DoneMemPack(hx), kErrNotSupported);
  EXPECT_EQ(host_->PackToMem(hm2, buf, 4, &taken, buf, 64, &written, 0), 0);
  EXPECT_EQ(taken, 4);
  EXPECT_EQ(host_->DoneMemPack(hm2), 0);
  EXPECT_EQ(TmpLeftovers(), Strings{});
}

// Two host threads that each open, read, extract and close their own
// archive: a call that finds the other's archive open is refused, and no
// extraction ever succeeds with the other archive's data.
TEST_F(SessionTest, TwoThreadsNeverGetEachOthersData) {
  const std::string a = PackOf("a.zer", "a.bin", std::string(3000, 'a') + Source(3000));
  const std::string b = PackOf("b.zer", "b.bin", std::string(4000, 'b') + Source(2000));
  const std::string a_data = standin::ReadFile(work_ + "a.bin"), b_data = standin::ReadFile(work_ + "b.bin");
  fs::create_directory(work_ + "ta");
  fs::create_directory(work_ + "tb");

  // First in lockstep: b is opened between a's ReadHeader and ProcessFile.
  std::barrier step(2);
  int32_t a_result = -1, b_result = -1;
  std::thread ta([&] {
    void* h = OpenOnly(a);
    THeaderRecord r{};
    host_->ReadHeader(h, &r);
    step.arrive_and_wait();  // b opens and reads now
    step.arrive_and_wait();
    a_result = ExtractThrough(h, work_ + "ta/x.bin");
    host_->CloseArchive(h);
  });
  std::thread tb([&] {
    step.arrive_and_wait();
    void* h = OpenOnly(b);
    THeaderRecord r{};
    host_->ReadHeader(h, &r);
    step.arrive_and_wait();
    b_result = ExtractThrough(h, work_ + "tb/x.bin");
    host_->CloseArchive(h);
  });
  ta.join();
  tb.join();
  EXPECT_EQ(a_result, kErrNotSupported);
  EXPECT_FALSE(fs::exists(work_ + "ta/x.bin"));
  EXPECT_EQ(b_result, 0);
  EXPECT_EQ(standin::ReadFile(work_ + "tb/x.bin"), b_data);

  // Then free-running: every success holds the thread's own data.
  std::atomic<int> wrong{0}, succeeded{0}, refused{0};
  auto run = [&](const std::string& archive, const std::string& dir, const std::string& data) {
    for (int i = 0; i < 60; ++i) {
      const std::string out = work_ + dir + "/x" + std::to_string(i) + ".bin";
      void* h = OpenOnly(archive);
      THeaderRecord r{};
      const int32_t read = host_->ReadHeader(h, &r);
      const int32_t got = ExtractThrough(h, out);
      host_->CloseArchive(h);
      if (got == 0) {
        ++succeeded;
        if (read != 0 || standin::ReadFile(out) != data) ++wrong;
      } else {
        ++refused;
        if (got != kErrNotSupported || fs::exists(out)) ++wrong;
      }
    }
  };
  std::thread fa(run, a, "ta", a_data), fb(run, b, "tb", b_data);
  fa.join();
  fb.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(succeeded.load() + refused.load(), 120);
  EXPECT_GT(succeeded.load(), 0);
  EXPECT_EQ(TmpLeftovers(), Strings{});
}

// A target path of 4,090 bytes, below PATH_MAX but with no room for a
// private directory's name: the extraction works through a descriptor of
// the destination, for the plug-in's own coders and an outside library.
TEST_F(SessionTest, TargetPathAsLongAsTheSystemAllows) {
  const std::string leaf = "long.bin";
  std::string dir = work_;
  while (dir.size() + leaf.size() < 4090) {
    // Components of at most 200 bytes; the last ones split what is left.
    const size_t room = 4090 - leaf.size() - dir.size();
    const size_t n = room > 400 ? 200 : room > 201 ? room / 2 : room - 1;
    dir += std::string(n, 'd') + "/";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir.size();
  }
  const std::string target = dir + leaf;
  ASSERT_EQ(target.size(), 4090u);
  for (int method : {20, 5}) {
    SCOPED_TRACE(method);
    const std::string data = Source(method == 20 ? 300000 : 20000);
    const std::string archive = PackOf("long.zer", "src.bin", data, method);
    ASSERT_EQ(Open(archive), 0);
    ASSERT_EQ(Extract(dir.c_str(), leaf), 0);
    EXPECT_EQ(standin::ReadFile(target), data);
    ASSERT_EQ(Test(), 0);
    host_->CloseArchive(handle_);
    // Nothing but the file is left there.
    Strings left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, Strings{leaf});
    fs::remove(target);
  }
}

// The extracted file takes the date the archive stores, in both layouts; a
// stored 0 or -1 leaves the time of its making.
TEST_F(SessionTest, ExtractedFileKeepsTheStoredDate) {
  const time_t stored = StoredTime();
  struct Case {
    const char* what;
    const char* archive;
    int method;
    int64_t date;  // the DATE field written over the packed one; -2: as packed
  };
  const Case cases[] = {{"new layout", "d.zer", 20, -2},
                        {"classic layout", "d.ppmd", 20, -2},
                        {"outside library", "e.zer", 5, -2},
                        {"stored 0", "f.zer", 20, 0},
                        {"stored -1", "g.zer", 20, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = Source(10000);
    standin::WriteFile(work_ + "src.bin", data);
    SetMTime(work_ + "src.bin", stored);
    Settings(c.method);
    const std::string archive = work_ + c.archive;
    ASSERT_EQ(Pack(archive), 0);
    if (c.date != -2)
      standin::WriteFile(archive, WithStoredDate(standin::ReadFile(archive), static_cast<uint32_t>(c.date)));
    THeaderRecord h{};
    ASSERT_EQ(Open(archive, &h), 0);
    const time_t before = time(nullptr);
    const std::string out = work_ + "out/x.bin";
    fs::create_directories(work_ + "out");
    ASSERT_EQ(Extract(nullptr, out), 0);
    EXPECT_EQ(standin::ReadFile(out), data);
    if (c.date == -2) {
      EXPECT_EQ(h.EntryTime, static_cast<int32_t>(stored));
      EXPECT_EQ(MTimeOf(out), stored);
    } else {
      EXPECT_GE(MTimeOf(out), before);
    }
    host_->CloseArchive(handle_);
    fs::remove(out);
  }
}

// The settings file in the directory the host named is never replaced,
// whether it exists yet or not and by whatever path it is reached; a file
// of that name elsewhere is extracted as any other.
TEST_F(SessionTest, SettingsFileTheHostNamedIsProtected) {
  const std::string archive = PackOf("ini.zer", "zerbant.ini", "[main]\npacker=20\n; from the archive\n");
  const std::string settings = work_ + "settings/";
  fs::create_directory(settings);
  fs::create_directory_symlink(settings, work_ + "link");
  TDefaultParamsRecord dps{};
  std::snprintf(dps.HostSettingsPath, sizeof dps.HostSettingsPath, "%shost.ini", settings.c_str());
  host_->PackSetDefaultParams(&dps);
  const std::string own = "[main]\npacker=11\n";

  struct Case {
    const char* what;
    bool exists;
    std::string dest_name;
    int32_t result;
  };
  const Case cases[] = {{"not there yet", false, settings + "zerbant.ini", kErrCreateFailed},
                        {"there", true, settings + "zerbant.ini", kErrCreateFailed},
                        {"through a linked directory", true, work_ + "link/zerbant.ini", kErrCreateFailed},
                        {"another directory", true, work_ + "zerbant.ini", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(settings + "zerbant.ini");
    if (c.exists) standin::WriteFile(settings + "zerbant.ini", own);
    ASSERT_EQ(Open(archive), 0);
    EXPECT_EQ(Extract(nullptr, c.dest_name), c.result);
    host_->CloseArchive(handle_);
    if (c.exists)
      EXPECT_EQ(standin::ReadFile(settings + "zerbant.ini"), own);
    else
      EXPECT_FALSE(fs::exists(settings + "zerbant.ini"));
  }
}

// From inside the progress routine: CanYouHandleThisFile answers
// truthfully, since it only asks; the outer extraction goes on unharmed.
TEST_F(SessionTest, NestedQueryAnswersTruthfully) {
  const std::string data = Source(200000);
  const std::string archive = PackOf("q.zer", "q.bin", data, 11);
  standin::WriteFile(work_ + "text.txt", "just text\n");
  std::vector<int32_t> archives, texts;
  g_hook = [&] {
    archives.push_back(host_->CanYouHandleThisFile(const_cast<char*>(archive.c_str())));
    texts.push_back(host_->CanYouHandleThisFile(const_cast<char*>((work_ + "text.txt").c_str())));
  };
  ASSERT_EQ(Open(archive), 0);
  EXPECT_EQ(Extract(nullptr, work_ + "x.bin"), 0);
  g_hook = nullptr;
  EXPECT_EQ(standin::ReadFile(work_ + "x.bin"), data);
  ASSERT_FALSE(archives.empty());
  for (int32_t r : archives) EXPECT_EQ(r, -1);
  for (int32_t r : texts) EXPECT_EQ(r, 0);
  THeaderRecord h{};
  EXPECT_EQ(host_->ReadHeader(handle_, &h), kErrEndOfArchive);
}

}  // namespace
