/*
 * Tests ReadPackSettings against settings files written into a temporary directory: missing or
 * foreign files give the built-in pack defaults, and stored keys are taken as written with no
 * range checks. Each key falls back to its default on its own when its value does not parse, and
 * strings lose their surrounding quotes and control characters. The fixture builds a fresh
 * directory and file path for every test, and each test writes the file with Spit before it reads.
 * TrimControls, which the reader applies to strings, is tested on its own at the end.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include "ini_file.h"
#include "platform.h"
#include "test_util.h"

namespace {

class PackSettingsTest : public ::testing::Test {
 protected:
  zplat::TempDirectory dir_{zplat::SystemTempDir()};
  // The settings file name is appended directly to the directory path, so each test writes and
  // reads at this one path.
  std::string path_ = dir_.Path() + kSettingsFileName;
};

TEST_F(PackSettingsTest, MissingFileGivesThePackDefaults) {
  // The null case writes nothing, so it must come first, while no file exists yet. The empty
  // string leaves an empty file. The last text puts keys only under a section other than [main],
  // and these are expected to be ignored.
  for (const char* text : {static_cast<const char*>(nullptr), "", "[other]\npacker=3\nmemory=9\n"}) {
    if (text) Spit(path_, text);
    PackSettings p = ReadPackSettings(path_);
    EXPECT_EQ(p.hook_memory, 256);
    EXPECT_EQ(p.hook_limit, 2);
    EXPECT_EQ(p.hook_step, 255);
    EXPECT_EQ(p.block_kb, 128);
    EXPECT_EQ(p.memory_mb, 128);
    EXPECT_EQ(p.order, 10);
    EXPECT_EQ(p.method, 11);  // LZMA, which every install can code
    EXPECT_EQ(p.library_memory, 4);
    EXPECT_EQ(p.lzma_fast_bytes, 64);
    EXPECT_EQ(p.lzma_dictionary_kb, 1024);
    EXPECT_EQ(p.url, kDefaultUrl);
    // The default comment is eight lines; its outer line breaks are trimmed away.
    EXPECT_EQ(p.comment, TrimControls(DefaultPackComment()));
    // The default comment begins with a line break, which the trim removes, so the stored comment
    // starts with text.
    EXPECT_EQ(DefaultPackComment().substr(0, 2), "\r\n");
    size_t breaks = 0;
    // Each search resumes two bytes past the previous CRLF. Eight lines with the outer breaks gone
    // leave seven separators between them.
    for (size_t i = p.comment.find("\r\n"); i != std::string::npos; i = p.comment.find("\r\n", i + 2)) ++breaks;
    EXPECT_EQ(breaks, 7u);
  }
}

TEST_F(PackSettingsTest, EveryKeyAsStoredWithoutRanges) {
  // "$10" is expected to read as hex 16 and "0x20" as 32. The negative order and the large memory
  // value are kept, because no range is applied.
  Spit(path_,
       "[main]\n"
       "hookmem=1\nhooklimit=$10\nhookstep=0x20\nblock=4\nmemory=1000\norder=-3\n"
       "packer=3\nlmem=99\nlzmafb=2\nlzmabs=7\n"
       "url=\t http://example.org/ \x01\n"
       "comment=\x02  Packed here.  \x7f\n");
  PackSettings p = ReadPackSettings(path_);
  EXPECT_EQ(p.hook_memory, 1);
  EXPECT_EQ(p.hook_limit, 16);
  EXPECT_EQ(p.hook_step, 32);
  EXPECT_EQ(p.block_kb, 4);
  EXPECT_EQ(p.memory_mb, 1000);
  EXPECT_EQ(p.order, -3);
  EXPECT_EQ(p.method, 3);  // an explicit choice stands, whatever library it needs
  EXPECT_EQ(p.library_memory, 99);
  EXPECT_EQ(p.lzma_fast_bytes, 2);
  EXPECT_EQ(p.lzma_dictionary_kb, 7);
  // The leading tab and space and the trailing \x01 are all trimmed.
  EXPECT_EQ(p.url, "http://example.org/");
  EXPECT_EQ(p.comment, "Packed here.  \x7f");  // DEL is no control character here
}

TEST_F(PackSettingsTest, MalformedValuesFallBackOneByOne) {
  // The fallback happens per key: "LZMA" is not a number, the memory value overflows and block is
  // empty, so each takes its default. Order still parses to 12.
  Spit(path_, "[main]\npacker=LZMA\nmemory=99999999999\norder=12\nblock=\nurl=\n");
  PackSettings p = ReadPackSettings(path_);
  EXPECT_EQ(p.method, 11);
  EXPECT_EQ(p.memory_mb, 128);
  EXPECT_EQ(p.order, 12);
  EXPECT_EQ(p.block_kb, 128);
  EXPECT_EQ(p.url, "");  // present but empty: empty, not the default
}

TEST_F(PackSettingsTest, QuotedStringsComeWithoutTheirQuotes) {
  Spit(path_, "[main]\ncomment=\"my files\"\nurl=\" http://example.org/ \"\n");
  PackSettings p = ReadPackSettings(path_);
  EXPECT_EQ(p.comment, "my files");
  EXPECT_EQ(p.url, "http://example.org/");
}

TEST_F(PackSettingsTest, OversizedFileGivesItsFirstLines) {
  // Settings first, then a megabyte of something that is no settings.
  Spit(path_, "[main]\npacker=5\nmemory=64\n" + std::string(IniFile::kMaxFile, '#') + "\norder=3\n");
  PackSettings p = ReadPackSettings(path_);
  EXPECT_EQ(p.method, 5);
  EXPECT_EQ(p.memory_mb, 64);
  EXPECT_EQ(p.order, 10);
}

// Trimming removes control characters and spaces from both ends only. Inner CRLFs and bytes above
// 0x7f stay.
TEST(TrimControls, Ends) {
  EXPECT_EQ(TrimControls(""), "");
  EXPECT_EQ(TrimControls("\r\n\t \x1f"), "");
  EXPECT_EQ(TrimControls(" a\r\nb "), "a\r\nb");
  EXPECT_EQ(TrimControls("\xe9t\xe9"), "\xe9t\xe9");  // 8-bit letters stay
}

}  // namespace
