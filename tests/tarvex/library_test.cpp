// tarvex.so as the plug-in binds it: by path, RTLD_LOCAL, in a process
// that already has zlib's compress.
#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../memory_bound.h"
#include "tarvex_results.h"
#include "test_io.h"

namespace {

typedef int32_t (*TCountProgress)(int32_t);
typedef int32_t (*CompressFn)(char*, char*, int32_t, int32_t, TCountProgress);
typedef int32_t (*DecompressFn)(char*, char*, int32_t, int32_t, int32_t, TCountProgress);

const std::string kLibrary = std::string(ZERB_OUT_DIR) + "/tarvex.so";

using test_io::ReadBytes;
using test_io::WriteAll;

// The library loaded by path, and a private directory for its files.
class TarvexLibraryLoaded : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h_, nullptr) << ::dlerror();
    comp_ = reinterpret_cast<CompressFn>(::dlsym(h_, "compress"));
    decomp_ = reinterpret_cast<DecompressFn>(::dlsym(h_, "decompress"));
    ASSERT_NE(comp_, nullptr);
    ASSERT_NE(decomp_, nullptr);
  }
  void TearDown() override {
    if (h_) ::dlclose(h_);
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  // Bytes of the file, -1 when there is none.
  int64_t FileSize(const std::string& name) const {
    struct stat st;
    return ::stat(Path(name).c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
  }

  void* h_ = nullptr;
  CompressFn comp_ = nullptr;
  DecompressFn decomp_ = nullptr;
  const test_io::TempDir dir_{"tarvex_lib"};
};

}  // namespace

TEST(TarvexLibrary, ExportsOnlyItsTwoEntries) {
  FILE* p = ::popen(("nm -D --defined-only '" + kLibrary + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    names.push_back(s.substr(s.rfind(' ') + 1));
  }
  if (::pclose(p) != 0 && names.empty()) GTEST_SKIP() << "nm not available";
  EXPECT_EQ(names, (std::vector<std::string>{"compress", "decompress"}));
}

TEST(TarvexLibrary, ItsOwnCompressIsCalledBesideZlib) {
  // zlib is linked into this process, so a global lookup of "compress"
  // would find zlib's.
  ASSERT_NE(zlibVersion(), nullptr);
  void* h = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << ::dlerror();
  auto comp = reinterpret_cast<CompressFn>(::dlsym(h, "compress"));
  auto decomp = reinterpret_cast<DecompressFn>(::dlsym(h, "decompress"));
  ASSERT_NE(comp, nullptr);
  ASSERT_NE(decomp, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(comp), reinterpret_cast<void*>(&::compress));
  Dl_info info;
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(comp), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("tarvex.so"), std::string::npos);

  const test_io::TempDir dir("tarvex_lib");
  std::string src = dir.File("src"), arc = dir.File("arc"), out = dir.File("out");
  {
    std::ofstream f(src, std::ios::binary);
    for (int i = 0; i < 20000; ++i) f << "line " << i % 97 << " of the test text\n";
  }
  EXPECT_EQ(comp(src.data(), arc.data(), 12, 25, nullptr), 0);
  const std::vector<uint8_t> a = ReadBytes(arc);
  ASSERT_GT(a.size(), 26u);
  EXPECT_EQ(a[25], 0);  // TypeCode of plain text, right at the offset
  EXPECT_EQ(decomp(arc.data(), out.data(), 12, 25, int32_t(ReadBytes(src).size()), nullptr), 0);
  EXPECT_EQ(ReadBytes(out), ReadBytes(src));
  ::dlclose(h);
}

// Damaged payloads whose coder range has collapsed decode endlessly from a
// handful of bytes: the recorded size stops them at once.
TEST_F(TarvexLibraryLoaded, RunawayPayloadsStopAtTheRecordedSize) {
  struct Case {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> coded;
  };
  const Case cases[] = {
      {"ff_after_type_0", 0x00, std::vector<uint8_t>(12, 0xFF)},
      {"ff_only", 0xFF, std::vector<uint8_t>(9, 0xFF)},
      {"ff_bmp", 0x02, std::vector<uint8_t>(12, 0xFF)},
      {"ff_4_lanes", 0x12, std::vector<uint8_t>(12, 0xFF)},
      {"ff_8_lanes", 0x18, std::vector<uint8_t>(12, 0xFF)},
      // Over 64 KiB before it runs out of input.
      {"zeros", 0x00, std::vector<uint8_t>(12, 0x00)},
      // Meets an end marker, but only after 50 bytes.
      {"ends_late", 0x00, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 55-byte header in front, as the archive has one.
    std::vector<uint8_t> arc(55, 'H');
    arc.push_back(c.type);
    arc.insert(arc.end(), c.coded.begin(), c.coded.end());
    WriteAll(Path("arc"), arc);
    const std::string out = "out" + std::to_string(++n);
    std::string a = Path("arc"), o = Path(out);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(decomp_(a.data(), o.data(), 12, 55, 16, nullptr), -1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 0.5);
    EXPECT_LE(FileSize(out), 16);
    // With nothing but FF bytes behind the type byte no end marker can ever
    // be decoded: these stop before writing anything, whatever the size.
    if (std::all_of(c.coded.begin(), c.coded.end(), [](uint8_t b) { return b == 0xFF; })) {
      const std::string big = "big" + std::to_string(n);
      std::string b = Path(big);
      EXPECT_EQ(decomp_(a.data(), b.data(), 12, 55, INT32_MAX, nullptr), kTarvexFailed);
      EXPECT_EQ(FileSize(big), 0);
    }
  }
}

TEST_F(TarvexLibraryLoaded, RecordedSizeIsRoomForExactlyTheData) {
  std::vector<uint8_t> data;
  for (uint32_t i = 0; i < 100000; ++i) data.push_back(uint8_t(i * i >> 7));
  WriteAll(Path("src"), data);
  std::string src = Path("src"), arc = Path("arc"), exact = Path("exact"), less = Path("less");
  ASSERT_EQ(comp_(src.data(), arc.data(), 12, 8, nullptr), 0);
  const int32_t size = int32_t(data.size());
  EXPECT_EQ(decomp_(arc.data(), exact.data(), 12, 8, size, nullptr), 0);
  EXPECT_EQ(ReadBytes(exact), data);
  EXPECT_EQ(decomp_(arc.data(), less.data(), 12, 8, size - 1, nullptr), -1);
  EXPECT_LE(FileSize("less"), size - 1);
}

// An output name that is taken: a regular file is emptied and written, as a
// caller that reuses a name expects; anything else there is refused without
// being followed, written through or waited on.
TEST_F(TarvexLibraryLoaded, AnExistingOutputIsEmptiedOnlyWhenItIsARegularFile) {
  const std::vector<uint8_t> data = {'a', 'b', 'c'};
  WriteAll(Path("src"), data);
  std::string src = Path("src"), arc = Path("arc");
  ASSERT_EQ(comp_(src.data(), arc.data(), 0, 7, nullptr), kTarvexOk);
  WriteAll(Path("target"), std::vector<uint8_t>(5000, 'T'));
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0700), 0);
  struct Case {
    const char* name;
    int32_t result;
  };
  const Case cases[] = {
      {"target", kTarvexOk},  // a longer regular file: nothing of it survives
      {"link", kTarvexFailed}, {"dangling", kTarvexFailed}, {"fifo", kTarvexFailed}, {"dir", kTarvexFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = Path(c.name);
    EXPECT_EQ(decomp_(arc.data(), out.data(), 0, 7, 3, nullptr), c.result);
  }
  EXPECT_EQ(ReadBytes(Path("target")), data);
  struct stat st;
  EXPECT_EQ(::lstat(Path("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(::lstat(Path("nowhere").c_str(), &st), -1);
  EXPECT_EQ(::lstat(Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // Through the link, the first case's file is not touched again.
  WriteAll(Path("target"), std::vector<uint8_t>(10, 'T'));
  std::string link = Path("link");
  EXPECT_EQ(decomp_(arc.data(), link.data(), 0, 7, 3, nullptr), kTarvexFailed);
  EXPECT_EQ(ReadBytes(Path("target")), std::vector<uint8_t>(10, 'T'));
}

// Without room for its 66 MiB of tables either export answers the result
// kept for a memory shortage, so the caller does not call the data damaged,
// and the library prints nothing into the host's output.
TEST_F(TarvexLibraryLoaded, AMemoryShortageHasItsOwnResultAndPrintsNothing) {
  if (!MemoryBoundEnforced()) GTEST_SKIP() << "the sanitizer's own address space reservations defeat the limit";
  WriteAll(Path("src"), std::vector<uint8_t>(1000, 'x'));
  std::string src = Path("src"), arc = Path("arc"), arc2 = Path("arc2"), out = Path("out");
  ASSERT_EQ(comp_(src.data(), arc.data(), 0, 0, nullptr), kTarvexOk);
  const std::string log = Path("stdout");
  const int rc = RunWithinBudget(size_t(24) << 20, [&] {
    if (!std::freopen(log.c_str(), "w", stdout)) return 10;
    const int32_t c = comp_(src.data(), arc2.data(), 0, 0, nullptr);
    const int32_t d = decomp_(arc.data(), out.data(), 0, 0, 1000, nullptr);
    std::fflush(stdout);
    return (c == kTarvexNoMemory ? 0 : 1) + (d == kTarvexNoMemory ? 0 : 2);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(FileSize("stdout"), 0);
  // With the memory there the same calls succeed.
  EXPECT_EQ(decomp_(arc.data(), out.data(), 0, 0, 1000, nullptr), kTarvexOk);
  EXPECT_EQ(ReadBytes(out), std::vector<uint8_t>(1000, 'x'));
}
