// CRC-32 of files, file sizes, progress routines, directories and the
// settings directory, against the core linked directly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "archive_maker.h"
#include "core_state.h"
#include "crc32.h"
#include "platform.h"
#include "progress.h"
#include "test_data.h"
#include "test_io.h"
#include "wcxhead.h"

namespace fs = std::filesystem;

namespace {

// Bitwise reference CRC-32, independent of the table and of zlib.
uint32_t ReferenceCrc(const std::string& bytes) {
  // Reflected CRC-32 with the usual polynomial 0xEDB88320, a register that starts at all ones and
  // a final inversion; it walks each bit instead of using a table, so "123456789" must give the
  // check value 0xCBF43926 asserted below.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only after a one bit is shifted out, with no branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Fixture giving each test its own temporary directory and collecting every message the core shows
// into messages_, so a test can check that a call reported nothing or exactly one thing.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zplat::SetMessageSink([this](const std::string& t) { messages_.push_back(t); });
  }
  // The sink captures this fixture, so it is removed before the fixture dies; otherwise a later
  // message would be pushed into a destroyed vector.
  void TearDown() override { zplat::SetMessageSink(nullptr); }
  std::string Write(const std::string& name, const std::string& bytes) {
    archive_maker::WriteFile(dir_ + name, bytes);
    return dir_ + name;
  }
  // tmp_ is declared before dir_, so it is built first and dir_ can take its path during member
  // initialisation.
  const test_io::TempDir tmp_{"coretest"};
  const std::string dir_ = tmp_.Path();
  std::vector<std::string> messages_;
};

using CrcTest = TempDirTest;

TEST_F(CrcTest, KnownValuesAndBufferEdges) {
  EXPECT_EQ(FileCrc32(Write("check", "123456789")), 0xCBF43926u);
  EXPECT_EQ(FileCrc32(Write("empty", "")), 0u);
  EXPECT_EQ(FileCrc32(dir_ + "missing"), 0u);
  EXPECT_EQ(FileCrc32(dir_), 0u);
  std::mt19937 gen(7);
  // Sizes one below, at and one above 32768, plus a large size that is not a multiple of it, so
  // reads are checked when they end exactly on that boundary and when they end in a short
  // remainder.
  for (size_t size : {size_t{1}, size_t{32767}, size_t{32768}, size_t{32769}, size_t{65536 * 3 + 5}}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    EXPECT_EQ(FileCrc32(Write("r" + std::to_string(size), bytes)), ReferenceCrc(bytes)) << size;
  }
  EXPECT_TRUE(messages_.empty());
}

// Files of several read buffers, of each kind of content.
TEST_F(CrcTest, TextCodeAndRepetitiveFiles) {
  // Odd lengths of text, machine code and repetitive records, so the last read of each file is
  // partial.
  const std::pair<const char*, std::string> files[] = {
      {"text", test_data::AsString(test_data::Text(100003))},
      {"code", test_data::AsString(test_data::MachineCode(250001))},
      {"records", test_data::AsString(test_data::Repetitive(70000))},
  };
  for (const auto& [name, bytes] : files) EXPECT_EQ(FileCrc32(Write(name, bytes)), ReferenceCrc(bytes)) << name;
}

// Joined CRCs of two parts equal the CRC of the whole, at every cut of a
// buffer longer than the sixteen-byte steps and across a large second part.
TEST_F(CrcTest, CombineJoinsTwoParts) {
  std::string bytes(1000, '\0');
  std::mt19937 gen(11);
  for (char& b : bytes) b = static_cast<char>(gen());
  // UpdateCrc32 works on the raw register, so the finished CRC of a slice is the complement of an
  // update that starts from all ones.
  const auto crc = [](const std::string& s, size_t from, size_t n) { return ~UpdateCrc32(~0u, s.data() + from, n); };
  // Cuts 0 to 40 include an empty first part, so CombineCrc32 with a zero first CRC and the full
  // length must still give the CRC of the whole buffer.
  for (size_t cut = 0; cut <= 40; ++cut)
    EXPECT_EQ(CombineCrc32(crc(bytes, 0, cut), crc(bytes, cut, bytes.size() - cut), bytes.size() - cut),
              ReferenceCrc(bytes))
        << cut;
  const std::string big = test_data::AsString(test_data::Text(3 * 1000 * 1000 + 7));
  uint32_t joined = 0;  // the CRC of no bytes
  // 3,000,007 bytes in steps of 921600 give three full parts and a last part of 235,207 bytes;
  // each is joined onto the running CRC, which starts at 0, the CRC of no bytes.
  for (size_t at = 0; at < big.size(); at += 921600) {
    const size_t n = std::min<size_t>(921600, big.size() - at);
    joined = CombineCrc32(joined, crc(big, at, n), n);
  }
  EXPECT_EQ(joined, ReferenceCrc(big));
  // A second part of length zero leaves the first CRC unchanged.
  EXPECT_EQ(CombineCrc32(0xCBF43926u, 0, 0), 0xCBF43926u);
}

TEST_F(CrcTest, UpdateCrc32IsTheRawRegister) {
  const std::string s = "123456789";
  // With a null pointer the register comes back unchanged, even though the length is 10.
  EXPECT_EQ(UpdateCrc32(0x12345678u, nullptr, 10), 0x12345678u);
  EXPECT_EQ(UpdateCrc32(0x12345678u, s.data(), 0), 0x12345678u);
  EXPECT_EQ(~UpdateCrc32(0xFFFFFFFFu, s.data(), s.size()), 0xCBF43926u);
  // Piecewise updates equal one update.
  uint32_t c = UpdateCrc32(0xFFFFFFFFu, s.data(), 4);
  EXPECT_EQ(~UpdateCrc32(c, s.data() + 4, 5), 0xCBF43926u);
  // Every start alignment and tail length of the sixteen-byte steps.
  std::string bytes(100, '\0');
  std::mt19937 gen(3);
  for (char& b : bytes) b = static_cast<char>(gen());
  // Starts 0 to 15 and every length up to the end of the buffer: 1,496 slices, covering each
  // alignment and tail length of the sixteen-byte steps.
  for (size_t start = 0; start < 16; ++start)
    for (size_t length = 0; start + length <= bytes.size(); ++length) {
      const std::string part = bytes.substr(start, length);
      // ASSERT stops at the first mismatch instead of reporting hundreds of failures.
      ASSERT_EQ(~UpdateCrc32(0xFFFFFFFFu, part.data(), length), ReferenceCrc(part)) << start << " " << length;
    }
}

// With no writer, opening a FIFO for reading blocks, and /dev/zero never ends, so FileCrc32 must
// turn both away before reading; the work runs on another thread so a hang fails within 20 seconds
// instead of stopping the run.
TEST_F(CrcTest, SpecialFilesAreNeverRead) {
  std::string fifo = dir_ + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The bitwise OR is 0 only when both calls answer 0.
  auto run = std::async(std::launch::async, [&] { return FileCrc32(fifo) | FileCrc32("/dev/zero"); });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "blocked on a special file";
  EXPECT_EQ(run.get(), 0u);
}

TEST_F(CrcTest, ReadErrorIsReported) {
  // A regular file whose read fails: /proc/self/mem at offset 0.
  if (!zplat::IsRegularFile("/proc/self/mem")) GTEST_SKIP();
  EXPECT_EQ(FileCrc32("/proc/self/mem"), 0u);
  // A read error shows exactly one message, which starts with the core's error prefix and ends by
  // naming the file in quotes.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("Ошибка '", 0), 0u) << messages_[0];
  const std::string tail = "' при обработке файла '/proc/self/mem'";
  EXPECT_EQ(messages_[0].substr(messages_[0].size() - tail.size()), tail);
}

// Progress: the host routine records what it receives.
std::vector<std::pair<std::string, int32_t>> g_reports;
// What Recorder returns to the core; SetUp resets it to 1 and tests set 0 to see that the answer
// is passed back.
int32_t g_answer = 1;
// A null name is recorded as "<null>" so it cannot be mistaken for the empty name the core
// actually passes.
int32_t Recorder(char* name, int32_t size) {
  g_reports.emplace_back(name ? name : "<null>", size);
  return g_answer;
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    g_answer = 1;
    // g_last_progress_pos is process-wide; without this reset each test's first delta would depend
    // on the tests run before it.
    g_last_progress_pos = 0;
  }
  void TearDown() override { SetProcessDataProc(nullptr, nullptr); }
};

TEST_F(ProgressTest, NoRoutineMeansContinue) {
  SetProcessDataProc(nullptr, nullptr);
  EXPECT_EQ(CallProcessData(nullptr, 5), 1);
  EXPECT_EQ(CountProgress(5), 1);
  EXPECT_EQ(PositionProgress(100), 1);
  // Even without a routine, PositionProgress stores the position, so the next delta is measured
  // from 100.
  EXPECT_EQ(g_last_progress_pos, 100);
}

TEST_F(ProgressTest, PositionsBecomeDeltas) {
  SetProcessDataProc(nullptr, Recorder);
  g_answer = 0;
  EXPECT_EQ(PositionProgress(0), 0);
  EXPECT_EQ(PositionProgress(1000), 0);
  EXPECT_EQ(PositionProgress(5000), 0);
  // Its first argument is the position: moving from 5000 back to 4000 is reported as -1000, and
  // its result is ignored here.
  LzmaProgress(4000, 9999);  // backwards: a negative delta is passed on
  EXPECT_EQ(CountProgress(77), 0);
  // Positions 0, 1000, 5000 and 4000 give deltas 0, 1000, 4000 and -1000; CountProgress passes its
  // count through unchanged, and every report carries an empty name.
  std::vector<std::pair<std::string, int32_t>> want = {{"", 0}, {"", 1000}, {"", 4000}, {"", -1000}, {"", 77}};
  EXPECT_EQ(g_reports, want);
  // A second operation starts from 0 again once the driver resets.
  g_last_progress_pos = 0;
  g_reports.clear();
  PositionProgress(300);
  EXPECT_EQ(g_reports.front().second, 300);
}

TEST_F(ProgressTest, DeltasWrapWithoutOverflow) {
  SetProcessDataProc(nullptr, Recorder);
  // From INT32_MIN to INT32_MAX is 2^32 - 1, which wraps to -1 in 32 bits; from INT32_MAX to
  // INT32_MIN wraps to +1.
  g_last_progress_pos = INT32_MIN;
  PositionProgress(INT32_MAX);
  g_last_progress_pos = INT32_MAX;
  LzmaProgress(INT32_MIN, 0);
  ASSERT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(g_reports[0].second, -1);  // 2^32 - 1 wrapped
  EXPECT_EQ(g_reports[1].second, 1);
}

TEST_F(ProgressTest, NilRemovesTheRoutine) {
  SetProcessDataProc(nullptr, Recorder);
  CountProgress(1);
  SetProcessDataProc(nullptr, nullptr);
  // With the routine removed, 1 comes back and Recorder is not called again, so only the first
  // report remains.
  EXPECT_EQ(CountProgress(2), 1);
  EXPECT_EQ(g_reports.size(), 1u);
}

TEST(DirectoriesTest, StartupDirectories) {
  // Linked into this program, the core's own module is the program.
  EXPECT_EQ(g_plugin_dir, zplat::ProgramDir());
  EXPECT_EQ(g_plugin_dir, GetPluginDir());
  ASSERT_FALSE(g_temp_dir.empty());
  EXPECT_EQ(g_temp_dir.back(), '/');
  EXPECT_TRUE(zplat::IsDirectory(g_temp_dir));
}

TEST(DirectoriesTest, TempDirAlwaysEndsWithADelimiter) {
  // The old value is copied into saved before setenv, which may invalidate the pointer that getenv
  // returned.
  const char* old = getenv("TMPDIR");
  std::string saved = old ? old : "";
  std::string d = fs::temp_directory_path().string();
  while (!d.empty() && d.back() == '/') d.pop_back();
  setenv("TMPDIR", d.c_str(), 1);
  EXPECT_EQ(GetTempDir(), d + "/");
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(DirectoriesTest, SettingsDirFromTheHost) {
  // HostSettingsPath is filled with memcpy, which writes no terminator, so each case first zeroes
  // the record to supply one.
  TDefaultParamsRecord dps{};
  struct {
    std::string path;
    std::string dir;
  } cases[] = {
      {"/home/u/.config/host/host.ini", "/home/u/.config/host/"},
      {"host.ini", ""},
      {"", ""},
      {"rel/dir/x.ini", "rel/dir/"},
  };
  for (const auto& c : cases) {
    std::memset(&dps, 0, sizeof dps);
    std::memcpy(dps.HostSettingsPath, c.path.data(), c.path.size());
    PackSetDefaultParams(&dps);
    EXPECT_EQ(g_settings_dir, c.dir) << c.path;
    EXPECT_EQ(GetSettingsDir(), c.dir.empty() ? g_plugin_dir : c.dir);
  }
  // Only the first 256 characters are read, even without a terminating zero.
  std::memset(&dps, 'a', sizeof dps);
  dps.HostSettingsPath[100] = '/';
  dps.HostSettingsPath[256] = '/';
  PackSetDefaultParams(&dps);
  EXPECT_EQ(g_settings_dir, std::string(100, 'a') + "/");
  // Cleared so later tests see no settings directory left over from this one.
  g_settings_dir.clear();
}

}  // namespace
