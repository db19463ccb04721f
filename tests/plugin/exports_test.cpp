// The listing exports of the built zerbanttc.wcx, loaded with dlopen as a
// host loads it, over a table of hand-made archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>

#include "archive_maker.h"
#include "wcx_host.h"

namespace am = archive_maker;
namespace fs = std::filesystem;

namespace {

// 2020-06-15 12:34:56 as a DOS date and time.
constexpr uint32_t kDos = 0x50CF645Cu;

// Builds the expected local time through mktime with tm_isdst set to -1, letting the library pick
// daylight saving, so the value follows the machine's time zone the same way a local DOS date
// does.
int32_t UnixOf(int year, int mon, int day, int h, int m, int s) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return static_cast<int32_t>(mktime(&tm));
}

// Sentinel byte: records are filled with it before a call, so a byte that still holds it was not
// written by the plug-in.
constexpr unsigned char kFill = 0xAB;

THeaderRecord Filled() {
  THeaderRecord r;
  std::memset(&r, kFill, sizeof r);
  return r;
}

bool AllFill(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != kFill) return false;
  return true;
}

// The bytes of the record ReadHeader must leave alone on success.
void ExpectUnwrittenBytesKept(const THeaderRecord& r) {
  // Byte ranges of the record that a successful ReadHeader must leave alone, given as offsets into
  // the record.
  const auto* b = reinterpret_cast<const unsigned char*>(&r);
  EXPECT_TRUE(AllFill(b, 260));
  EXPECT_TRUE(AllFill(b + 520, 4));
  EXPECT_TRUE(AllFill(b + 532, 4));
  EXPECT_TRUE(AllFill(b + 544, 8));
  EXPECT_TRUE(AllFill(b + 556, 20));
  // The name must end before the field does, and the bytes after its one terminating zero keep the
  // fill, so the name is written without padding.
  size_t len = strnlen(r.EntryName, sizeof r.EntryName);
  ASSERT_LT(len, sizeof r.EntryName);
  EXPECT_TRUE(AllFill(r.EntryName + len + 1, sizeof r.EntryName - len - 1));
}

// One row of the archive table; kind decides what CanYouHandleThisFile and OpenArchive should
// answer, and read_result is checked before any of the fields that follow it.
struct Case {
  const char* label;
  std::string bytes;
  int kind;             // 0 not an archive, 1 classic, 2 new
  int32_t read_result;  // first ReadHeader
  std::string name;     // reported name on success
  int32_t packed;       // -1: the archive's file size
  int32_t unpacked;
  int32_t time;  // 0: not checked
};

std::string Repeat(char c, size_t n) { return std::string(n, c); }

std::vector<Case> Cases() {
  // Computed at run time because the expected value depends on the local time zone.
  const int32_t t2020 = UnixOf(2020, 6, 15, 12, 34, 56);
  std::vector<Case> v;
  // Classic layout.
  v.push_back({"classic", am::Classic("a.txt", 1000, kDos, "payload"), 1, 0, "a.txt", -1, 1000, t2020});
  v.push_back({"classic order 0, memory byte 0", am::Classic("b", 7, kDos, "", 0, 0), 1, 0, "b", -1, 7, t2020});
  // 3,000,000,000 is above INT32_MAX and comes back through the same 32 bits, as a negative
  // int32_t.
  v.push_back({"classic size with top bit", am::Classic("c", 3000000000u, kDos, "x"), 1, 0, "c", -1,
               static_cast<int32_t>(3000000000u), t2020});
  // A classic name keeps only its last component after '\' or '/': "../../etc/passwd" gives
  // "passwd" and "C:\x" gives "x"; a time of 0 skips the time check.
  v.push_back({"classic name with directories", am::Classic("dir\\sub\\a.txt", 5, kDos, "x"), 1, 0, "a.txt", -1, 5, 0});
  v.push_back(
      {"classic name ../../etc/passwd", am::Classic("../../etc/passwd", 5, kDos, ""), 1, 0, "passwd", -1, 5, 0});
  v.push_back({"classic name C:\\x", am::Classic("C:\\x", 5, kDos, ""), 1, 0, "x", -1, 5, 0});
  // ".." and an empty name leave nothing to report: the archive still opens, since its magic is
  // right, but ReadHeader fails with kErrBadArchive.
  v.push_back({"classic name ..", am::Classic("..", 5, kDos, ""), 1, kErrBadArchive, "", 0, 0, 0});
  v.push_back({"classic empty name", am::Classic("", 5, kDos, "payload"), 1, kErrBadArchive, "", 0, 0, 0});
  // The length field says 10 but the file holds only "abc" after the fixed part, so the name is
  // whatever bytes remain.
  v.push_back({"classic name cut short by the file", am::Classic("abc", 5, kDos, "", 6, 9, 10), 1, 0, "abc", -1, 5, 0});
  // A stored length of 0xFFFFFFFF over a 2000-character name still reports only the first 259
  // characters.
  v.push_back({"classic huge name length", am::Classic(Repeat('n', 2000), 5, kDos, "", 6, 9, 0xFFFFFFFF), 1, 0,
               Repeat('n', 259), -1, 5, 0});
  // A zero byte inside the stored name ends the reported name at "ab".
  v.push_back({"classic name with a zero", am::Classic(std::string("ab\0cd", 5), 5, kDos, ""), 1, 0, "ab", -1, 5, 0});
  v.push_back({"classic magic only", "PPMD_A", 1, kErrBadArchive, "", 0, 0, 0});
  v.push_back({"classic magic and a zero byte", std::string("PPMD_A\0", 7), 1, kErrBadArchive, "", 0, 0, 0});
  // The fixed part is 6 magic bytes, order, memory, then size, date and name length at four bytes
  // each, 20 bytes in all; cutting at 14 keeps the magic, so the file opens but its header cannot
  // be read.
  v.push_back({"classic cut inside the fixed part", am::Classic("abc", 5, kDos, "").substr(0, 14), 1, kErrBadArchive,
               "", 0, 0, 0});
  // New layout.
  const std::string full =
      "HA=11,ORIG=C:\\data\\a.txt,NAME=a.txt,CRC=$3A1F2B4C,DATE=$50CF645C,SIZE=$00000400,CSIZE=$000001F3,"
      "UMEM=$00000080,UORDER=$0000000A";
  // The name comes from NAME, not ORIG; CSIZE 0x1F3 is the packed size, SIZE 0x400 the unpacked
  // size, and DATE is the same DOS value kDos.
  v.push_back({"new", am::New(full, "zzz"), 2, 0, "a.txt", 0x1F3, 0x400, t2020});
  // CMT is quoted because it holds a comma and doubled quotes, NAME is quoted to keep its blank,
  // and CSIZE=3 is read as decimal.
  v.push_back({"new with quoted items",
               am::New("\"CMT=my, \"\"own\"\" files\",\"NAME=b c.txt\",SIZE=$00000010,CSIZE=3", ""), 2, 0, "b c.txt", 3,
               16, 0});
  v.push_back({"new with lower-case keys", am::New("name=x.bin,size=$00000002,csize=1", ""), 2, 0, "x.bin", 1, 2, 0});
  // Blanks, tabs and line breaks separate items just as commas do, and "$10" is 16.
  v.push_back({"new separated by blanks and line breaks", am::New(" NAME=a\r\nSIZE=$10 \t CSIZE=5\n", ""), 2, 0, "a", 5,
               16, 0});
  v.push_back({"new with a comment holding a line break", am::New("\"CMT=a\r\nb\",NAME=n", ""), 2, 0, "n", 0, 0, 0});
  // Numbers that cannot be read come back as 0 while the entry is still reported.
  v.push_back({"new with malformed numbers", am::New("NAME=m,SIZE=12a,CSIZE=$,DATE=--1", ""), 2, 0, "m", 0, 0, 0});
  v.push_back(
      {"new with a 400-character name", am::New("NAME=" + Repeat('q', 400), ""), 2, 0, Repeat('q', 259), 0, 0, 0});
  // 256 'q's followed by "/..x" is 260 characters; cut to 259 it ends in "/..", and with that ".."
  // component dropped, the name is the 256 'q's.
  v.push_back(
      {"new name cut to end in ..", am::New("NAME=" + Repeat('q', 256) + "/..x", ""), 2, 0, Repeat('q', 256), 0, 0, 0});
  // Unlike the classic layout, the new layout keeps directories: a leading "..", a root slash or a
  // drive is removed, and backslashes become '/'.
  v.push_back({"new name ../x", am::New("NAME=../x", ""), 2, 0, "x", 0, 0, 0});
  v.push_back({"new name /etc/x", am::New("NAME=/etc/x", ""), 2, 0, "etc/x", 0, 0, 0});
  v.push_back({"new name a\\b", am::New("NAME=a\\b", ""), 2, 0, "a/b", 0, 0, 0});
  v.push_back({"new name C:\\x", am::New("NAME=C:\\x", ""), 2, 0, "x", 0, 0, 0});
  // A name that reduces to nothing, or no NAME item at all, fails at ReadHeader even though the
  // archive opened.
  v.push_back({"new name ..", am::New("NAME=..", ""), 2, kErrBadArchive, "", 0, 0, 0});
  v.push_back({"new name ./", am::New("NAME=./", ""), 2, kErrBadArchive, "", 0, 0, 0});
  v.push_back({"new name empty", am::New("NAME=,SIZE=$00000001", ""), 2, kErrBadArchive, "", 0, 0, 0});
  v.push_back({"new without NAME", am::New("SIZE=$00000001", ""), 2, kErrBadArchive, "", 0, 0, 0});
  // The 16-bit length is signed: 0x8000 and 0xFFFF are both negative and refused.
  v.push_back({"new negative length", am::New("NAME=a", "", 0x8000), 2, kErrBadArchive, "", 0, 0, 0});
  v.push_back({"new length 0xFFFF", am::New("NAME=a", "", 0xFFFF), 2, kErrBadArchive, "", 0, 0, 0});
  // Nine bytes stop short of the 10-byte fixed part of 7 magic bytes, one byte and the 2-byte
  // length.
  v.push_back({"new cut inside the fixed part", std::string("ZERBANT\0\x06", 9), 2, kErrBadArchive, "", 0, 0, 0});
  v.push_back({"new magic only", "ZERBANT", 2, kErrBadArchive, "", 0, 0, 0});
  // The byte after the seven-character magic is not checked.
  v.push_back({"new with any eighth byte", am::New("NAME=e", "").replace(7, 1, "\xff"), 2, 0, "e", 0, 0, 0});
  // The 23-character text is cut to 21, leaving "NAME=abc,SIZE=$000004", so SIZE reads as 4.
  v.push_back({"new cut inside the header text", am::New("NAME=abc,SIZE=$00000400", "").substr(0, 10 + 21), 2, 0, "abc",
               0, 4, 0});
  // The unterminated quoted item runs over the blanks that stand for the
  // missing text, less the last one.
  v.push_back({"new cut inside a quoted name", am::New("\"NAME=a b\",SIZE=$00000001", "").substr(0, 10 + 9), 2, 0,
               "a b" + Repeat(' ', 16), 0, 0, 0});
  // A length of 500 reaches past the end of the file; the missing text reads as blanks and NAME is
  // still found.
  v.push_back({"new length beyond the file", am::New("NAME=z", "", 500), 2, 0, "z", 0, 0, 0});
  // Not archives.
  v.push_back({"empty file", "", 0, 0, "", 0, 0, 0});
  v.push_back({"five bytes", "PPMD_", 0, 0, "", 0, 0, 0});
  // Magic is compared case-sensitively and in full: lower case, "ZERBANt" and a zero inside the
  // magic are all refused.
  v.push_back({"classic magic in lower case", "ppmd_a" + Repeat('\0', 20), 0, 0, "", 0, 0, 0});
  v.push_back({"new magic in mixed case", am::New("NAME=a", "").replace(6, 1, "t"), 0, 0, "", 0, 0, 0});
  v.push_back({"new magic cut by a zero", std::string("ZERBAN\0T", 8), 0, 0, "", 0, 0, 0});
  v.push_back({"text file", "Just some text.\n", 0, 0, "", 0, 0, 0});
  return v;
}

// Fixture that calls the exports through WcxHost, the plug-in loaded as a host loads it, with a
// fresh temporary directory per test.
class ExportsTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    am::WriteFile(dir_ + name, bytes);
    return dir_ + name;
  }
  // Fills the record with kFill so unwritten fields show up, points ArchiveName at a local copy
  // because the field is a non-const char*, and opens in test mode; the 20 bytes from
  // CommentBuffer on must stay untouched.
  void* Open(const std::string& path, int32_t* result) {
    TOpenArchiveRecord rec;
    std::memset(&rec, kFill, sizeof rec);
    std::string p = path;
    rec.ArchiveName = p.data();
    rec.OpenKind = kOpTest;
    void* h = host_.OpenArchive(&rec);
    *result = rec.ResultCode;
    EXPECT_TRUE(AllFill(&rec.CommentBuffer, 20));
    return h;
  }
  WcxHost host_;
  const test_io::TempDir tmp_{"wcxtest"};
  const std::string dir_ = tmp_.Path();
};

TEST_F(ExportsTest, TableOfArchives) {
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.label);
    std::string path = Write("case" + std::to_string(n++) + ".zbt", c.bytes);
    char* cpath = path.data();
    // The answer depends only on the magic: every classic or new row answers -1 here, including
    // rows whose ReadHeader later fails.
    EXPECT_EQ(host_.CanYouHandleThisFile(cpath), c.kind ? -1 : 0);
    int32_t rc = -1;
    void* h = Open(path, &rc);
    if (c.kind == 0) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(rc, kErrNotRecognised);
      continue;
    }
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(rc, 0);
    THeaderRecord r = Filled();
    int32_t got = host_.ReadHeader(h, &r);
    EXPECT_EQ(got, c.read_result);
    if (got != 0) {
      // A failure leaves the record and the entry counter as they were.
      EXPECT_TRUE(AllFill(&r, sizeof r));
      EXPECT_EQ(host_.ReadHeader(h, &r), c.read_result);
      EXPECT_EQ(host_.CloseArchive(h), 0);
      continue;
    }
    EXPECT_EQ(std::string(r.EntryName), c.name);
    EXPECT_EQ(r.PackedSize, c.packed == -1 ? static_cast<int32_t>(c.bytes.size()) : c.packed);
    EXPECT_EQ(r.UnpackedSize, c.unpacked);
    // The CRC field is reported as 0, and the attributes are a regular file with mode 0644.
    EXPECT_EQ(r.EntryCrc, 0);
    EXPECT_EQ(r.EntryAttributes, static_cast<int32_t>(S_IFREG | 0644));
    if (c.time) {
      EXPECT_EQ(r.EntryTime, c.time);
    }
    ExpectUnwrittenBytesKept(r);
    // Then the end of the archive, without touching the record, then the entry again.
    THeaderRecord end = Filled();
    // Each archive holds one entry: the second read reports the end without writing, and the third
    // starts over and reports the same record byte for byte.
    EXPECT_EQ(host_.ReadHeader(h, &end), kErrEndOfArchive);
    EXPECT_TRUE(AllFill(&end, sizeof end));
    THeaderRecord again = Filled();
    EXPECT_EQ(host_.ReadHeader(h, &again), 0);
    EXPECT_EQ(std::memcmp(&again, &r, sizeof r), 0);
    EXPECT_EQ(host_.CloseArchive(h), 0);
    // A closed archive is no longer served through its handle.
    EXPECT_EQ(host_.ReadHeader(h, &again), kErrNotSupported);
    EXPECT_EQ(host_.CloseArchive(h), kErrNotSupported);
  }
}

TEST_F(ExportsTest, FailedOpenKeepsTheCurrentArchive) {
  std::string good = Write("good.zbt", am::New("NAME=kept.txt", ""));
  std::string text = Write("text.txt", "not an archive");
  int32_t rc;
  void* h = Open(good, &rc);
  ASSERT_NE(h, nullptr);
  // Failed opens of a text file and a missing file return null and leave the handle h from the
  // earlier open usable.
  EXPECT_EQ(Open(text, &rc), nullptr);
  EXPECT_EQ(rc, kErrNotRecognised);
  EXPECT_EQ(Open(dir_ + "missing", &rc), nullptr);
  EXPECT_EQ(rc, kErrNotRecognised);
  THeaderRecord r = Filled();
  EXPECT_EQ(host_.ReadHeader(h, &r), 0);
  EXPECT_STREQ(r.EntryName, "kept.txt");
}

TEST_F(ExportsTest, ArchiveGoneAfterOpen) {
  std::string path = Write("gone.zbt", am::New("NAME=a", ""));
  int32_t rc;
  void* h = Open(path, &rc);
  ASSERT_NE(h, nullptr);
  // The file is removed after a successful open, so ReadHeader must reach the file again: it
  // answers kErrOpenFailed and leaves the record untouched.
  fs::remove(path);
  THeaderRecord r = Filled();
  EXPECT_EQ(host_.ReadHeader(h, &r), kErrOpenFailed);
  EXPECT_TRUE(AllFill(&r, sizeof r));
}

TEST_F(ExportsTest, LayoutFollowsTheMagicNotTheName) {
  // A classic archive named *.zbt and a new one named *.ppmd.
  std::string classic = Write("a.zbt", am::Classic("dir\\c.txt", 1, kDos, ""));
  std::string fresh = Write("b.ppmd", am::New("NAME=dir\\n.txt", ""));
  int32_t rc;
  THeaderRecord r = Filled();
  void* h = Open(classic, &rc);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(host_.ReadHeader(h, &r), 0);
  EXPECT_STREQ(r.EntryName, "c.txt");
  h = Open(fresh, &rc);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(host_.ReadHeader(h, &r), 0);
  EXPECT_STREQ(r.EntryName, "dir/n.txt");
}

TEST_F(ExportsTest, SpecialFilesAreRefusedWithoutBlocking) {
  std::string fifo = dir_ + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO, two devices, a directory and a missing path must each be refused by both
  // CanYouHandleThisFile and OpenArchive with kErrNotRecognised, all five within the 20-second
  // limit.
  std::vector<std::string> names = {fifo, "/dev/zero", "/dev/null", dir_, dir_ + "missing"};
  auto run = std::async(std::launch::async, [&] {
    int refused = 0;
    for (const std::string& n : names) {
      std::string p = n;
      int32_t rc = 0;
      if (host_.CanYouHandleThisFile(p.data()) == 0 && Open(p, &rc) == nullptr && rc == kErrNotRecognised) ++refused;
    }
    return refused;
  });
  ASSERT_EQ(run.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "blocked on a special file";
  EXPECT_EQ(run.get(), static_cast<int>(names.size()));
}

TEST_F(ExportsTest, ConstantsAndPlaceholders) {
  // The capability value the plug-in reports is fixed by this test.
  EXPECT_EQ(host_.GetPackerCaps(), 241);
  host_.SetChangeVolProc(nullptr, nullptr);
  // A null name or record is no archive.
  EXPECT_EQ(host_.CanYouHandleThisFile(nullptr), 0);
  EXPECT_EQ(host_.OpenArchive(nullptr), nullptr);
  TOpenArchiveRecord rec{};
  // A zeroed record has a null ArchiveName; it is refused, but ResultCode is still written.
  EXPECT_EQ(host_.OpenArchive(&rec), nullptr);
  EXPECT_EQ(rec.ResultCode, kErrNotRecognised);
}

}  // namespace
