// The bzip2 driver: payloads equal to the bzip2 command's, round trips,
// the result codes its failures map to, progress and cancel, damaged
// streams.
#include <dirent.h>

#include "library_driver_util.h"
#include "coder_error.h"
#include "driver_calls.h"
#include "failure.h"

using namespace library_drivers_test;

namespace {

constexpr int32_t kOffset = 29;

int OpenFds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

Bytes Payload(const std::string& archive, int32_t offset = kOffset) {
  Bytes a = ReadBytes(archive);
  return a.size() < static_cast<size_t>(offset) ? Bytes() : Bytes(a.begin() + offset, a.end());
}

// What a host sees of one call: 0, or the code its failure maps to.
template <class Call>
int32_t ResultOf(Direction direction, Call call) {
  g_cancel_requested = false;
  try {
    call();
    return 0;
  } catch (...) {
    return CurrentFailureCode(direction);
  }
}

int32_t PackResult(const std::string& source, const std::string& archive, int32_t offset, int32_t level) {
  return ResultOf(Direction::kPack, [&] { Bzip2PackFile(source.c_str(), archive.c_str(), offset, level); });
}

int32_t UnpackResult(const std::string& archive, const std::string& output, int32_t offset) {
  return ResultOf(Direction::kUnpack, [&] { Bzip2UnpackFile(archive.c_str(), output.c_str(), offset); });
}

void WriteArchive(const std::string& path, const Bytes& payload) {
  Bytes a(kOffset, 0xEE);
  AppendBytes(&a, payload);
  WriteBytes(path, a);
}

class BZip2Test : public ::testing::Test {
 protected:
  Scratch dir;
  std::string src = dir.Path("source");
  std::string arc = dir.Path("archive");
  std::string out = dir.Path("output");

  Bytes Command(const Bytes& data, int block) {
    WriteBytes(dir.Path("cmd-in"), data);
    std::string cmd = dir.Path("cmd-out");
    EXPECT_EQ(Shell("bzip2 -c -" + std::to_string(block) + " < '" + dir.Path("cmd-in") + "' > '" + cmd + "'"), 0);
    return ReadBytes(cmd);
  }
};

// The payload is byte for byte what the bzip2 command writes with the
// block size the level gives, and it unpacks to the source.
TEST_F(BZip2Test, PayloadEqualsTheCommandAndRoundTrips) {
  struct Level {
    int32_t lmem;
    int block;
  };
  const Level levels[] = {{9, 9}, {12, 9}, {1, 1}, {5, 5}};
  const std::vector<Sample> samples = Samples(900000);
  for (const Level& lv : levels) {
    for (const Sample& s : samples) {
      // The full set at the default block size, the big ones at the others.
      if (lv.lmem != 9 && s.data.size() < 100000 && s.name != "empty") continue;
      SCOPED_TRACE(s.name + " lmem " + std::to_string(lv.lmem));
      WriteBytes(src, s.data);
      ASSERT_EQ(PackResult(src, arc, kOffset, lv.lmem), 0);
      Bytes a = ReadBytes(arc);
      for (int i = 0; i < kOffset; ++i) ASSERT_EQ(a[i], 0);
      Bytes p = Payload(arc);
      ASSERT_GE(p.size(), 4u);
      EXPECT_EQ(p[3], '0' + lv.block);
      EXPECT_TRUE(p == Command(s.data, lv.block)) << "differs from the bzip2 command";
      ASSERT_EQ(UnpackResult(arc, out, kOffset), 0);
      EXPECT_TRUE(ReadBytes(out) == s.data);
    }
  }
}

TEST_F(BZip2Test, LevelBelowOneIsALibraryError) {
  WriteBytes(src, Bytes(10, 'a'));
  const int fds = OpenFds();
  for (int32_t level : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(level);
    EXPECT_THROW(Bzip2PackFile(src.c_str(), arc.c_str(), kOffset, level), CoderError);
    EXPECT_EQ(OpenFds(), fds) << "a file was left open";
  }
}

// Result codes of the file errors; every path closes its files.
TEST_F(BZip2Test, ResultCodes) {
  WriteBytes(src, Bytes(1000, 'a'));
  ASSERT_EQ(PackResult(src, arc, kOffset, 9), 0);
  const int fds = OpenFds();
  std::string missing = dir.Path("missing");
  std::string nodir = dir.Path("no/such/dir");
  EXPECT_EQ(PackResult(missing, out, kOffset, 9), 15);
  EXPECT_FALSE(zplat::Exists(out)) << "no archive is created without a source";
  EXPECT_EQ(PackResult(dir.Path(""), out, kOffset, 9), 15) << "a directory is no source";
  EXPECT_EQ(PackResult(src, nodir, kOffset, 9), 19);
  EXPECT_EQ(UnpackResult(missing, out, kOffset), 15);
  EXPECT_EQ(UnpackResult(arc, dir.Path(""), kOffset), 16) << "the output is a directory";
  EXPECT_EQ(OpenFds(), fds);
}

TEST_F(BZip2Test, ProgressReports) {
  // 3 × 65536 + 1 bytes: four steps, each reported as 65536 under the source name.
  WriteBytes(src, RandomBytes(3 * 65536 + 1));
  {
    ProgressLog log;
    ASSERT_EQ(PackResult(src, arc, kOffset, 9), 0);
    const auto& r = ProgressLog::Reports();
    ASSERT_EQ(r.size(), 4u);
    for (const auto& x : r) {
      EXPECT_EQ(x.name, src);
      EXPECT_EQ(x.size, 65536);
    }
  }
  {
    ProgressLog log;
    ASSERT_EQ(UnpackResult(arc, out, kOffset), 0);
    const auto& r = ProgressLog::Reports();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_TRUE(r[0].nil_name);
    EXPECT_EQ(r[0].size, 0);
    for (size_t i = 1; i < r.size(); ++i) EXPECT_EQ(r[i].size, 65536);
  }
  // An empty source: one report when packing; only the opening one when unpacking.
  WriteBytes(src, {});
  {
    ProgressLog log;
    ASSERT_EQ(PackResult(src, arc, kOffset, 9), 0);
    ASSERT_EQ(ProgressLog::Reports().size(), 1u);
    EXPECT_EQ(ProgressLog::Reports()[0].size, 65536);
  }
  {
    ProgressLog log;
    ASSERT_EQ(UnpackResult(arc, out, kOffset), 0);
    ASSERT_EQ(ProgressLog::Reports().size(), 1u);
    EXPECT_TRUE(ProgressLog::Reports()[0].nil_name);
    EXPECT_EQ(zplat::FileSize(out), 0);
  }
}

// Stop at the first report of a 1 MB pack: 21, and the archive holds a
// complete stream of the first step; stopping an unpack keeps what was written.
TEST_F(BZip2Test, CancelLeavesACompleteStream) {
  Bytes data = Samples(900000)[2].data;
  data.resize(1000000);
  WriteBytes(src, data);
  {
    ProgressLog log;
    ProgressLog::StopAt() = 1;
    EXPECT_EQ(PackResult(src, arc, kOffset, 9), 21);
    EXPECT_EQ(ProgressLog::Reports().size(), 1u);
  }
  WriteBytes(dir.Path("cut.bz2"), Payload(arc));
  ASSERT_EQ(Shell("bzip2 -d -c '" + dir.Path("cut.bz2") + "' > '" + out + "'"), 0);
  EXPECT_TRUE(ReadBytes(out) == Bytes(data.begin(), data.begin() + 65536));

  ASSERT_EQ(PackResult(src, arc, kOffset, 9), 0);
  ProgressLog log;
  ProgressLog::StopAt() = 3;  // the opening report, then two steps
  EXPECT_EQ(UnpackResult(arc, out, kOffset), 21);
  EXPECT_TRUE(ReadBytes(out) == Bytes(data.begin(), data.begin() + 2 * 65536));
}

// A damaged or cut stream is an error, never a wait for more input and
// never success; no payload at all reads as an empty output.
TEST_F(BZip2Test, DamagedStreams) {
  Bytes data = Samples(100000)[1].data;
  WriteBytes(src, data);
  ASSERT_EQ(PackResult(src, arc, kOffset, 1), 0);
  const Bytes good = Payload(arc);
  ASSERT_GT(good.size(), 1000u);

  auto with = [&](auto edit) {
    Bytes p = good;
    edit(p);
    return p;
  };
  struct Case {
    const char* what;
    Bytes payload;
    const char* error;  // nullptr: result 0 with an empty output
  };
  const Case cases[] = {
      {"no payload", Bytes(), nullptr},
      {"magic only", Bytes(good.begin(), good.begin() + 4), "bzip2 stream is truncated"},
      {"cut in half", Bytes(good.begin(), good.begin() + good.size() / 2), "bzip2 stream is truncated"},
      {"last byte cut", Bytes(good.begin(), good.end() - 1), "bzip2 stream is truncated"},
      {"bad magic", with([](Bytes& p) { p[0] = 'C'; }), "bzip2 stream is damaged"},
      {"bad block size", with([](Bytes& p) { p[3] = '0'; }), "bzip2 stream is damaged"},
      {"flipped bits", with([](Bytes& p) { p[p.size() / 3] ^= 0x21; }), "bzip2 stream is damaged"},
      {"random", RandomBytes(5000), "bzip2 stream is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(arc, c.payload);
    if (c.error == nullptr) {
      EXPECT_EQ(UnpackResult(arc, out, kOffset), 0);
      EXPECT_EQ(zplat::FileSize(out), 0);
      continue;
    }
    try {
      Bzip2UnpackFile(arc.c_str(), out.c_str(), kOffset);
      ADD_FAILURE() << "accepted";
    } catch (const CoderError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
  // An offset past the end of the archive: no payload, an empty output.
  EXPECT_EQ(UnpackResult(arc, out, 1 << 20), 0);
  EXPECT_EQ(zplat::FileSize(out), 0);
}

}  // namespace
