// The whole-file operations: stream layout at the offset, round trips of
// the machine's files, and every failure path.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tarvex_files.h"
#include "test_files.h"
#include "test_io.h"

using namespace tarvex_test;
using tarvex::CompressFile;
using tarvex::DecompressFile;
using Bytes = std::vector<uint8_t>;

namespace {

class TarvexFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return tmp_.File(name); }
  std::string Put(const std::string& name, const Bytes& d) const {
    test_io::WriteAll(Path(name), d);
    return Path(name);
  }
  Bytes Get(const std::string& name) const { return test_io::ReadBytes(Path(name)); }
  bool Exists(const std::string& name) const {
    struct stat st;
    return ::lstat(Path(name).c_str(), &st) == 0;
  }
  // The library creates its output only under a name that is not taken, as
  // the plug-in hands it one; each decode here gets its own.
  std::string Fresh(const std::string& stem) { return stem + std::to_string(++fresh_); }

  const test_io::TempDir tmp_{"tarvex_test"};
  const std::string dir_ = tmp_.Path();
  int fresh_ = 0;
};

}  // namespace

TEST_F(TarvexFiles, StreamSitsBehindTheOffset) {
  struct Case {
    const char* name;
    Bytes source;
    int32_t offset;
    Bytes stream;
  };
  const Case cases[] = {
      {"empty", {}, 0, {0x00, 0x7F, 0xBF}},
      {"empty_at_37", {}, 37, {0x00, 0x7F, 0xBF}},
      {"abc_at_5", {'a', 'b', 'c'}, 5, {0x00, 0x67, 0x99, 0xC0, 0x02, 0xB3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An old, longer archive is emptied first: nothing of it survives.
    Put("arc", Bytes(1000, 'Z'));
    ASSERT_EQ(CompressFile(Put("src", c.source).c_str(), Path("arc").c_str(), c.offset, nullptr), 0);
    Bytes expected(size_t(c.offset), 0);  // a gap the caller fills with its header
    expected.insert(expected.end(), c.stream.begin(), c.stream.end());
    EXPECT_EQ(Get("arc"), expected);
    // The bytes in front of the stream are not read back.
    Bytes arc = Get("arc");
    for (int32_t i = 0; i < c.offset; ++i) arc[size_t(i)] = uint8_t(0xA5 ^ i);
    Put("arc", arc);
    const std::string out = Fresh("out");
    ASSERT_EQ(DecompressFile(Path("arc").c_str(), Path(out).c_str(), c.offset, int32_t(c.source.size()), nullptr), 0);
    EXPECT_EQ(Get(out), c.source);
  }
}

TEST_F(TarvexFiles, ShortFilesAreProbedAsIfZerosFollowed) {
  struct Case {
    const char* name;
    Bytes source;
    uint8_t type;
  };
  const Case cases[] = {
      {"bm", {'B', 'M'}, 2},
      {"b_only", {'B'}, 0},
      {"png_cut", {0x89, 'P', 'N', 'G'}, 0},
      {"doom_cut", {0x06, 0, 0, 0, 'D', 'O', 'O', 'M'}, 0},
      {"riff_header_only", {'R', 'I', 'F', 'F'}, 18},  // 0 channels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(CompressFile(Put("src", c.source).c_str(), Path("arc").c_str(), 3, nullptr), 0);
    const Bytes arc = Get("arc");
    ASSERT_GT(arc.size(), 3u);
    EXPECT_EQ(int(arc[3]), int(c.type));
    const std::string out = Fresh("out");
    ASSERT_EQ(DecompressFile(Path("arc").c_str(), Path(out).c_str(), 3, int32_t(c.source.size()), nullptr), 0);
    EXPECT_EQ(Get(out), c.source);
  }
}

TEST_F(TarvexFiles, RoundTripsTheMachinesFiles) {
  // A RIFF header in front of data longer than one coder chunk runs the
  // lane model across chunk boundaries.
  Bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  wav.resize(44, 0);
  wav[22] = 2;   // channels
  wav[34] = 24;  // bits: 6 lanes
  for (int i = 0; i < 100000; ++i) wav.push_back(uint8_t((i * 7) ^ (i >> 5)));
  Bytes bmp = BinaryFile(90000);
  bmp[0] = 'B';
  bmp[1] = 'M';
  struct Case {
    const char* name;
    Bytes data;
    uint8_t type;
  };
  const Case cases[] = {
      {"text", TextFile(), 0},
      {"header", HeaderFile(), 0},
      {"binary", BinaryFile(400000), 0},
      {"random", RandomBytes(150000, 11), 0},
      {"one_byte", {'x'}, 0},
      {"all_equal", Bytes(200000, 0x61), 0},
      {"bmp", bmp, 2},
      {"wav", wav, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.data.empty());
    ASSERT_EQ(CompressFile(Put("src", c.data).c_str(), Path("arc").c_str(), 17, nullptr), 0);
    EXPECT_EQ(int(Get("arc").at(17)), int(c.type));
    const int32_t size = int32_t(c.data.size());
    const std::string out = Fresh("out");
    ASSERT_EQ(DecompressFile(Path("arc").c_str(), Path(out).c_str(), 17, size, nullptr), 0);
    EXPECT_TRUE(Get(out) == c.data);
    // One byte less recorded than the stream holds: the call fails, and
    // what it leaves is the data up to the recorded size.
    const std::string short_out = Fresh("short");
    EXPECT_EQ(DecompressFile(Path("arc").c_str(), Path(short_out).c_str(), 17, size - 1, nullptr), -1);
    EXPECT_TRUE(Get(short_out) == Bytes(c.data.begin(), c.data.end() - 1));
  }
}

namespace {
int64_t g_sum = 0;
int g_calls = 0;
int32_t Sum(int32_t n) {
  g_sum += n;
  ++g_calls;
  return 0;  // compress ignores the answer; decompress below uses Continue
}
int32_t SumContinue(int32_t n) {
  g_sum += n;
  ++g_calls;
  return 1;
}
}  // namespace

TEST_F(TarvexFiles, ProgressAddsUpToTheFileSize) {
  const Bytes data = BinaryFile(250000);
  g_sum = 0, g_calls = 0;
  ASSERT_EQ(CompressFile(Put("src", data).c_str(), Path("arc").c_str(), 9, Sum), 0);
  EXPECT_EQ(g_sum, int64_t(data.size()));
  EXPECT_EQ(g_calls, int(data.size() + 32767) / 32768);
  g_sum = 0, g_calls = 0;
  const int32_t size = int32_t(data.size());
  ASSERT_EQ(DecompressFile(Path("arc").c_str(), Path(Fresh("out")).c_str(), 9, size, SumContinue), 0);
  EXPECT_EQ(g_sum, int64_t(data.size()));
  // A host that answers 0 cancels the decode.
  g_sum = 0;
  EXPECT_EQ(DecompressFile(Path("arc").c_str(), Path(Fresh("out")).c_str(), 9, size, Sum), -1);
  EXPECT_EQ(g_sum, 32768);
}

TEST_F(TarvexFiles, OpenFailuresCreateNothing) {
  const std::string src = Put("src", TextFile(5000));
  // Missing source, negative offset: no destination appears.
  EXPECT_EQ(CompressFile(Path("missing").c_str(), Path("arc1").c_str(), 0, nullptr), -1);
  EXPECT_FALSE(Exists("arc1"));
  EXPECT_EQ(CompressFile(src.c_str(), Path("arc2").c_str(), -1, nullptr), -1);
  EXPECT_FALSE(Exists("arc2"));
  // Directories are neither sources nor destinations.
  EXPECT_EQ(CompressFile(dir_.c_str(), Path("arc3").c_str(), 0, nullptr), -1);
  EXPECT_FALSE(Exists("arc3"));
  EXPECT_EQ(CompressFile(src.c_str(), dir_.c_str(), 0, nullptr), -1);
  EXPECT_EQ(CompressFile(src.c_str(), Path("no/such/dir/arc").c_str(), 0, nullptr), -1);

  ASSERT_EQ(CompressFile(src.c_str(), Path("arc").c_str(), 4, nullptr), 0);
  const int32_t size = int32_t(Get("arc").size());
  EXPECT_EQ(DecompressFile(Path("missing").c_str(), Path("out1").c_str(), 4, 5000, nullptr), -1);
  EXPECT_FALSE(Exists("out1"));
  EXPECT_EQ(DecompressFile(Path("arc").c_str(), Path("out2").c_str(), -4, 5000, nullptr), -1);
  EXPECT_FALSE(Exists("out2"));
  // The stream ends at the offset, or the offset lies past the end.
  EXPECT_EQ(DecompressFile(Path("arc").c_str(), Path("out3").c_str(), size, 5000, nullptr), -1);
  EXPECT_FALSE(Exists("out3"));
  EXPECT_EQ(DecompressFile(Path("arc").c_str(), Path("out4").c_str(), size + 100, 5000, nullptr), -1);
  EXPECT_FALSE(Exists("out4"));
  EXPECT_EQ(DecompressFile(Path("arc").c_str(), Path("no/such/dir/out").c_str(), 4, 5000, nullptr), -1);
  EXPECT_EQ(DecompressFile(dir_.c_str(), Path("out5").c_str(), 0, 5000, nullptr), -1);
  EXPECT_FALSE(Exists("out5"));
}

TEST_F(TarvexFiles, OutputIsBoundedByTheRecordedSize) {
  const std::string arc = Path("arc"), empty_arc = Path("empty_arc");
  ASSERT_EQ(CompressFile(Put("src", {'a', 'b', 'c'}).c_str(), arc.c_str(), 0, nullptr), 0);
  ASSERT_EQ(CompressFile(Put("none", {}).c_str(), empty_arc.c_str(), 0, nullptr), 0);
  // A negative recorded size allows no output at all.
  EXPECT_EQ(DecompressFile(empty_arc.c_str(), Path("neg_empty").c_str(), 0, -1, nullptr), 0);
  EXPECT_TRUE(Exists("neg_empty"));
  EXPECT_EQ(DecompressFile(arc.c_str(), Path("neg").c_str(), 0, INT32_MIN, nullptr), -1);
  EXPECT_TRUE(Exists("neg") && Get("neg").empty());
  EXPECT_EQ(DecompressFile(arc.c_str(), Path("zero").c_str(), 0, 0, nullptr), -1);
  EXPECT_TRUE(Get("zero").empty());
}

TEST_F(TarvexFiles, AFifoIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(CompressFile(Path("fifo").c_str(), Path("arc").c_str(), 0, nullptr), -1);
  EXPECT_FALSE(Exists("arc"));
  EXPECT_EQ(DecompressFile(Path("fifo").c_str(), Path("out").c_str(), 0, 1, nullptr), -1);
  const std::string src = Put("src", {'a'});
  EXPECT_EQ(CompressFile(src.c_str(), Path("fifo").c_str(), 0, nullptr), -1);
}

TEST_F(TarvexFiles, EveryTruncationOfARealStreamEnds) {
  const Bytes data = HeaderFile(400);
  ASSERT_EQ(CompressFile(Put("src", data).c_str(), Path("arc").c_str(), 2, nullptr), 0);
  const Bytes arc = Get("arc");
  for (size_t cut = 3; cut < arc.size(); ++cut) {
    SCOPED_TRACE(cut);
    Put("cut", Bytes(arc.begin(), arc.begin() + cut));
    const std::string out = Fresh("out");
    const int32_t rc = DecompressFile(Path("cut").c_str(), Path(out).c_str(), 2, int32_t(data.size()), nullptr);
    EXPECT_TRUE(rc == -1 || Get(out) != data);
  }
}

namespace {
// Runs fn in a child process and returns its exit code (or 128 + signal).
template <class Fn>
int InChild(Fn fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
}  // namespace

TEST_F(TarvexFiles, WriteErrorsFailTheCall) {
  const std::string src = Put("src", RandomBytes(300000, 9));
  ASSERT_EQ(CompressFile(src.c_str(), Path("arc").c_str(), 0, nullptr), 0);
  // A file-size limit makes the writes fail part way, as a full disk would.
  const int rc = InChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const int c = CompressFile(src.c_str(), Path("arc2").c_str(), 0, nullptr);
    const int d = DecompressFile(Path("arc").c_str(), Path("out").c_str(), 0, 300000, nullptr);
    return (c == -1 ? 1 : 0) + (d == -1 ? 2 : 0);
  });
  EXPECT_EQ(rc, 3);
}

#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_ASAN 1
#endif
#endif

TEST_F(TarvexFiles, OutOfMemoryHasItsOwnResult) {
#ifdef TARVEX_ASAN
  GTEST_SKIP() << "the sanitizer's own address space reservations defeat the limit";
#else
  const std::string src = Put("src", TextFile(1000));
  const std::string log = Path("stdout");
  const int rc = InChild([&] {
    if (!std::freopen(log.c_str(), "w", stdout)) return 10;
    // Room for the small tables but not for the 64 MiB one.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t limit = rlim_t(pages) * 4096 + (rlim_t(24) << 20);
    struct rlimit lim = {limit, limit};
    ::setrlimit(RLIMIT_AS, &lim);
    const int c = CompressFile(src.c_str(), Path("arc").c_str(), 0, nullptr);
    std::fflush(stdout);
    return c == kTarvexNoMemory ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(Get("stdout").empty());
#endif
}
