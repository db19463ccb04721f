/*
 * Tests IniFile by building it from text (FromText) or from a path, reading with ReadInteger and
 * ReadString, changing it with WriteInteger and WriteString, and checking Text() or the bytes
 * written by Save(&error). The reading tests pin down parsing rules: case-blind section and key
 * names, trimming, hex forms, 32-bit range and the first match winning. The writing tests require
 * every untouched line to keep its bytes. The save tests check that a failed or refused Save
 * leaves the old file whole, with no stray file in the directory.
 */
#include "ini_file.h"

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"
#include "test_util.h"

namespace {

using namespace std::literals;

// One table row: a label printed on failure, the file text, and the value ReadInteger must return.
// The text is a string_view so that a row built with the sv literal can hold a NUL byte.
struct IntCase {
  const char* what;
  std::string_view text;
  int32_t expected;  // fallback is 77
};

TEST(IniRead, IntegersFromTable) {
  // Any malformed or out-of-range value falls back to 77. $FFFFFFFF fits in 32 bits and comes back
  // as the pattern -1, while $100000000 needs 33 bits. Decimal 2147483648 is one above INT32_MAX,
  // and -2147483649 is one below INT32_MIN.
  const IntCase cases[] = {
      {"empty file", "", 77},
      {"plain", "[main]\npacker=5\n", 5},
      {"case of section and key", "[MAIN]\nPacker=5\n", 5},
      {"blanks and tabs around everything", "  [ main ]  \n\t packer \t=\t 7 \t\n", 7},
      {"CR LF lines", "[main]\r\npacker=6\r\n", 6},
      {"no final line break", "[main]\npacker=8", 8},
      {"dollar hex", "[main]\npacker=$1F\n", 31},
      {"0x hex", "[main]\npacker=0x1f\n", 31},
      {"hex takes any 32-bit pattern", "[main]\npacker=$FFFFFFFF\n", -1},
      {"hex beyond 32 bits", "[main]\npacker=$100000000\n", 77},
      {"largest", "[main]\npacker=2147483647\n", 2147483647},
      {"decimal overflow", "[main]\npacker=2147483648\n", 77},
      {"smallest", "[main]\npacker=-2147483648\n", INT32_MIN},
      {"negative overflow", "[main]\npacker=-2147483649\n", 77},
      {"plus sign", "[main]\npacker=+12\n", 12},
      {"trailing letters", "[main]\npacker=12abc\n", 77},
      {"two numbers", "[main]\npacker=5 6\n", 77},
      {"empty value", "[main]\npacker=\n", 77},
      {"only a sign", "[main]\npacker=-\n", 77},
      {"no equals sign", "[main]\npacker\n", 77},
      {"foreign section", "[other]\npacker=5\n", 77},
      {"before any section", "packer=5\n[main]\n", 77},
      {"section name that only starts alike", "[mainly]\npacker=5\n", 77},
      {"commented out", "[main]\n;packer=5\n#packer=6\n", 77},
      {"first of two wins", "[main]\npacker=1\npacker=2\n", 1},
      {"section given twice", "[main]\nx=1\n[other]\npacker=9\n[main]\npacker=4\n", 4},
      {"key ends at the first equals sign", "[main]\npacker=3=4\n", 77},
      {"NUL ends the value", "[main]\npacker=42\0 9\n"sv, 42},
      {"in quotes", "[main]\npacker=\"5\"\n", 5},
  };
  for (const IntCase& c : cases) {
    // FromText parses in memory only, so the table needs no files.
    IniFile ini = IniFile::FromText(std::string(c.text));
    EXPECT_EQ(ini.ReadInteger("main", "packer", 77), c.expected) << c.what;
  }
}

// The value starts after the first '=' and is trimmed of blanks and tabs at both ends, which gives
// "a=b" and keeps the double blank inside "two  words". The 3000-character value must come back
// cut to kMaxValue characters.
TEST(IniRead, Strings) {
  IniFile ini = IniFile::FromText(
      "[main]\n"
      "comment =  two  words \t\n"
      "url=a=b\n"
      "empty=\n"
      "long=" +
      std::string(3000, 'x') + "\n");
  std::string v;
  EXPECT_EQ(ini.ReadString("main", "comment", "d"), "two  words");
  EXPECT_EQ(ini.ReadString("main", "url", "d"), "a=b");
  // The pointer overload returns whether the key exists, so an empty value can be told from a
  // missing key. The default-taking overload cannot make that difference.
  ASSERT_TRUE(ini.ReadString("main", "empty", &v));
  EXPECT_EQ(v, "");
  EXPECT_EQ(ini.ReadString("main", "long", "d"), std::string(IniFile::kMaxValue, 'x'));
  EXPECT_FALSE(ini.ReadString("main", "missing", &v));
  EXPECT_EQ(ini.ReadString("main", "missing", "d"), "d");
}

TEST(IniRead, QuotedStrings) {
  struct Case {
    const char* what;
    // A std::string rather than a char pointer, so the NUL row can be built with an explicit
    // length of 4.
    std::string value;  // as it stands after "v=" on its line
    std::string expected;
  };
  // One outer pair of double quotes is removed only when the trimmed value both starts and ends
  // with one and is longer than a single quote. A NUL cuts the value first, so "x<NUL>" loses its
  // closing quote and keeps the opening one. In the last row the pair goes first, and then the
  // 3000 q's are cut to kMaxValue.
  const Case cases[] = {
      {"a pair goes", "\"my files\"", "my files"},
      {"blanks inside the pair stay", " \t\"  two  \" ", "  two  "},
      {"empty pair", "\"\"", ""},
      {"a lone quote stays", "\"", "\""},
      {"opening quote only", "\"open", "\"open"},
      {"closing quote only", "close\"", "close\""},
      {"quotes inside", "a \"b\" c", "a \"b\" c"},
      {"only the outer pair", "\"\"x\"\"", "\"x\""},
      {"two quoted words are one pair", "\"a\" \"b\"", "a\" \"b"},
      {"single quotes stay", "'x'", "'x'"},
      {"a NUL comes first", std::string("\"x\0\"", 4), "\"x"},
      {"the pair goes before the cut", "\"" + std::string(3000, 'q') + "\"", std::string(IniFile::kMaxValue, 'q')},
  };
  for (const Case& c : cases) {
    IniFile ini = IniFile::FromText("[main]\nv=" + c.value + "\n");
    EXPECT_EQ(ini.ReadString("main", "v", "d"), c.expected) << c.what;
  }
}

// A file that is absent is not a read failure and reads as empty. A path that exists but cannot be
// read sets ReadFailed, and Save then refuses with a message that names the path.
TEST(IniRead, MissingFileReadsEmptyAndUnreadableIsNoted) {
  zplat::TempDirectory dir(zplat::SystemTempDir());
  IniFile missing(dir.Path() + "zerbant.ini");
  EXPECT_FALSE(missing.ReadFailed());
  EXPECT_EQ(missing.ReadInteger("main", "packer", 3), 3);
  // A directory where the file should be is there but cannot be read.
  ASSERT_EQ(::mkdir((dir.Path() + "sub.ini").c_str(), 0755), 0);
  IniFile directory(dir.Path() + "sub.ini");
  EXPECT_TRUE(directory.ReadFailed());
  std::string error;
  EXPECT_FALSE(directory.Save(&error));
  EXPECT_NE(error.find("sub.ini"), std::string::npos);
}

struct WriteCase {
  const char* what;
  const char* before;
  const char* after;  // after writing packer=3 and url=x
};

// A write replaces the first matching key line in place in its plain form "packer=3", taking the
// file's own line ending. A new key goes right after the section's last entry, ahead of any
// trailing comments or blank lines. A section that is missing is appended at the end, with a break
// first added to an unterminated last line.
TEST(IniWrite, KeepsEveryOtherLine) {
  const WriteCase cases[] = {
      {"empty file", "", "[main]\npacker=3\nurl=x\n"},
      {"foreign section without final break", "; top\n[other]\nk=1", "; top\n[other]\nk=1\n[main]\npacker=3\nurl=x\n"},
      {"replaced in place, CR LF kept",
       "[main]\r\n  PACKER = 9 \r\nmemory=1\r\n\r\n; about other\r\n[other]\r\npacker=5\r\n",
       "[main]\r\npacker=3\r\nmemory=1\r\nurl=x\r\n\r\n; about other\r\n[other]\r\npacker=5\r\n"},
      {"added after the last entry", "[main]\nmemory=1\n; note\n\n[b]\n",
       "[main]\nmemory=1\npacker=3\nurl=x\n; note\n\n[b]\n"},
      {"section without entries", "[MAIN]\n[b]\nz=1\n", "[MAIN]\npacker=3\nurl=x\n[b]\nz=1\n"},
      {"last line without break", "[main]\nmemory=1", "[main]\nmemory=1\npacker=3\nurl=x\n"},
      {"commented key is not the key", "[main]\n;packer=1\n", "[main]\npacker=3\nurl=x\n;packer=1\n"},
  };
  for (const WriteCase& c : cases) {
    IniFile ini = IniFile::FromText(c.before);
    ini.WriteInteger("main", "packer", 3);
    ini.WriteString("main", "url", "x");
    EXPECT_EQ(ini.Text(), c.after) << c.what;
    EXPECT_EQ(ini.ReadInteger("main", "packer", 0), 3) << c.what;
  }
}

// Each CR and each LF becomes one blank, so "\r\n" turns into two blanks. A value can then never
// start a line or a section. Reading trims the leading blank again.
TEST(IniWrite, LineBreaksInAValueBecomeBlanks) {
  IniFile ini = IniFile::FromText("[main]\nurl=u\n");
  ini.WriteString("main", "comment", "one\r\ntwo\nthree\rfour");
  ini.WriteString("main", "url", "\nhttp://x/\n[evil]");
  EXPECT_EQ(ini.Text(), "[main]\nurl= http://x/ [evil]\ncomment=one  two three four\n");
  EXPECT_EQ(ini.ReadString("main", "url", ""), "http://x/ [evil]");
}

class IniSave : public ::testing::Test {
 protected:
  zplat::TempDirectory dir_{zplat::SystemTempDir()};
  std::string path_ = dir_.Path() + "zerbant.ini";
};

// Saving unchanged content must reproduce the bytes exactly, CR LF and the spacing in "k = v "
// included. A later save must keep mode 0600 and leave no extra file in the directory.
TEST_F(IniSave, RoundTripKeepsBytesAndMode) {
  const std::string before = "; settings\r\n[other]\r\nk = v \r\n[main]\r\nmemory=1\r\n";
  Spit(path_, before);
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  IniFile ini(path_);
  std::string error;
  ASSERT_TRUE(ini.Save(&error)) << error;
  EXPECT_EQ(Slurp(path_), before);
  ini.WriteInteger("main", "memory", 2);
  ASSERT_TRUE(ini.Save(&error)) << error;
  EXPECT_EQ(Slurp(path_), "; settings\r\n[other]\r\nk = v \r\n[main]\r\nmemory=2\r\n");
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{"zerbant.ini"});
}

// Text of exactly `size` bytes: head, one comment line of padding, tail.
std::string Padded(const std::string& head, size_t size, const std::string& tail) {
  // The padding line counts its ';' and '\n', hence pad - 2 dashes; pad must be at least 2. For
  // example, the 18-byte head, a 9-byte tail and size 100 give pad 73, which is 71 dashes.
  const size_t pad = size - head.size() - tail.size();
  return head + ";" + std::string(pad - 2, '-') + "\n" + tail;
}

TEST_F(IniSave, LongFileReadsAsItsWholeLinesWithinTheLimit) {
  constexpr size_t kMax = IniFile::kMaxFile;
  const std::string head = "[main]\r\npacker=5\r\n";
  struct Case {
    const char* what;
    std::string text;
    int32_t memory;  // fallback 0
    bool too_large;
  };
  // Only whole lines that end within kMaxFile are read, and anything past the limit sets TooLarge.
  // In the second row the memory line still ends exactly at the limit, so it is read, but the
  // extra "\n" makes the file too large. In the third row the memory line starts 3 bytes before
  // the limit and is dropped.
  const Case cases[] = {
      {"exactly the limit", Padded(head, kMax, "memory=9\n"), 9, false},
      {"last line ends at the limit", Padded(head, kMax, "memory=9\n") + "\n", 9, true},
      {"line across the limit", Padded(head, kMax - 3, "") + "memory=9\n", 0, true},
      {"lines beyond the limit", Padded(head, kMax, "\n") + "[main]\nmemory=9\n", 0, true},
      // Cut at the limit, this line would read as memory=9.
      {"value across the limit", head + "memory=9" + std::string(kMax, ' ') + "1\n", 0, true},
  };
  for (const Case& c : cases) {
    Spit(path_, c.text);
    IniFile ini(path_);
    EXPECT_FALSE(ini.ReadFailed()) << c.what;
    EXPECT_EQ(ini.TooLarge(), c.too_large) << c.what;
    EXPECT_EQ(ini.ReadInteger("main", "packer", 0), 5) << c.what;
    EXPECT_EQ(ini.ReadInteger("main", "memory", 0), c.memory) << c.what;
    // Writing would drop what was never read: the file stays as it is.
    ini.WriteInteger("main", "packer", 6);
    std::string error;
    // Save must refuse exactly when TooLarge is set.
    EXPECT_EQ(ini.Save(&error), !c.too_large) << c.what;
    if (c.too_large) {
      EXPECT_NE(error.find(path_), std::string::npos) << error;
      EXPECT_EQ(Slurp(path_), c.text) << c.what;
    }
    EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{"zerbant.ini"}) << c.what;
  }
}

TEST_F(IniSave, HugeSparseFileReadsOnlyItsStart) {
  Spit(path_, "[main]\npacker=5\n");
  // Two GiB, set by truncate. On a file system with sparse files this takes almost no disk blocks.
  constexpr off_t kSize = off_t{2} << 30;
  ASSERT_EQ(::truncate(path_.c_str(), kSize), 0);
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // st_blocks counts 512-byte units, so more than 1024 means over 512 KiB was really stored.
  if (st.st_blocks > 1024) GTEST_SKIP() << "no sparse files here";
  // Read whole, these 2 GiB of zeros take half a minute and gigabytes of
  // memory; the first megabyte takes milliseconds.
  const auto start = std::chrono::steady_clock::now();
  IniFile ini(path_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(ini.TooLarge());
  EXPECT_EQ(ini.ReadInteger("main", "packer", 0), 5);
  std::string error;
  EXPECT_FALSE(ini.Save(&error));
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kSize);
}

// Save must write through the link into real.ini and leave the name a symlink.
TEST_F(IniSave, ThroughALinkTheTargetIsReplaced) {
  const std::string real = dir_.Path() + "real.ini";
  Spit(real, "[main]\nmemory=1\n");
  ASSERT_EQ(::symlink(real.c_str(), path_.c_str()), 0);
  IniFile ini(path_);
  ini.WriteInteger("main", "memory", 5);
  std::string error;
  ASSERT_TRUE(ini.Save(&error)) << error;
  struct stat st;
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Slurp(real), "[main]\nmemory=5\n");
}

TEST_F(IniSave, UnwritableDirectoryIsReported) {
  // Nobody, root included, creates files in /proc.
  IniFile proc("/proc/zerbant.ini");
  proc.WriteInteger("main", "packer", 3);
  std::string error;
  EXPECT_FALSE(proc.Save(&error));
  EXPECT_NE(error.find("/proc"), std::string::npos) << error;

  // Root ignores directory write permission, so the read-only directory case only runs for other
  // users.
  if (::geteuid() != 0) {
    Spit(path_, "[main]\nmemory=1\n");
    // With mode 0555 no new file can be created in the directory. The mode is restored before the
    // content check, so the temporary directory can still be removed.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    IniFile ini(path_);
    ini.WriteInteger("main", "memory", 2);
    EXPECT_FALSE(ini.Save(&error));
    ::chmod(dir_.Path().c_str(), 0755);
    EXPECT_EQ(Slurp(path_), "[main]\nmemory=1\n");
  }
}

TEST_F(IniSave, FailedWriteLeavesTheOldFileWhole) {
  // A file-size limit makes the write fail half way, as a full disk would.
  const std::string before = "[main]\nmemory=1\n";
  Spit(path_, before);
  IniFile ini(path_);
  ini.WriteString("main", "comment", std::string(64 * 1024, 'c'));
  rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default, going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process. Ignoring it makes
  // the write fail with an error that Save has to report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 4096 bytes is far below the 64 KiB comment being saved, so the write fails part way through.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool saved = ini.Save(&error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Slurp(path_), before);
  EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{"zerbant.ini"});
}

}  // namespace
