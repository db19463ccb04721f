// The header text: building, splitting and parsing, and the number reader.
#include <gtest/gtest.h>

#include <optional>

#include "core_state.h"
#include "header_text.h"
#include "numbers.h"

namespace {

// Numbers take an optional sign, then decimal digits or hexadecimal after '$', "0x" or 'x' in
// either case; leading spaces are skipped but a tab is not, any trailing character fails, decimal
// values must fit in int32_t, and hexadecimal may use all 32 bits, so $FFFFFFFF is -1.
TEST(NumbersTest, ReadInt32Table) {
  struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"10", true, 10},
      {"  10", true, 10},
      {"-5", true, -5},
      {"+5", true, 5},
      {"0", true, 0},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$FF", true, 255},
      {"$ff", true, 255},
      {"0x10", true, 16},
      {"0X10", true, 16},
      {"x10", true, 16},
      {"X10", true, 16},
      {"-$10", true, -16},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, INT32_MIN},
      {"$100000000", false, 0},
      {"$0000000000000001", true, 1},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"10 ", false, 0},
      {"1a", false, 0},
      {"--1", false, 0},
      {"$-1", false, 0},
      {"\t5", false, 0},
      {"$G", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // v starts at 12345 and is checked only on success; ReadInt32Or answers its fallback, 77,
    // wherever ReadInt32 fails.
    int32_t v = 12345;
    EXPECT_EQ(ReadInt32(c.text, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(ReadInt32Or(c.text, 77), c.ok ? c.value : 77);
  }
}

// The same rules in 64 bits: $CBF43926 stays positive, and 17 hexadecimal digits overflow.
TEST(NumbersTest, ReadInt64Table) {
  struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"9223372036854775807", true, INT64_MAX}, {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},        {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$10000000000000000", false, 0},         {"$CBF43926", true, 0xCBF43926},
      {"4294967295", true, 4294967295},         {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t v = 0;
    EXPECT_EQ(ReadInt64(c.text, &v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// Splitting rules: commas, blanks and line breaks end items; a quote opens a quoted item only at
// the start of an item; "" inside quotes stands for one quote; a zero byte ends the text.
TEST(HeaderTextTest, SplitTable) {
  using Items = std::vector<std::string>;
  struct {
    const char* label;
    std::string text;
    Items items;
  } cases[] = {
      {"plain", "A=1,B=2", {"A=1", "B=2"}},
      {"blanks and line breaks separate too", "  A=1 B=2\r\nC=3\t,D=4", {"A=1", "B=2", "C=3", "D=4"}},
      {"blank after a comma", "A=1, B=2", {"A=1", "B=2"}},
      {"quoted with comma and blank", "\"A=x, y\",B=2", {"A=x, y", "B=2"}},
      {"doubled quotes", "\"A=say \"\"hi\"\"\"", {"A=say \"hi\""}},
      {"quote in the middle of an item is ordinary", "A=b\"c,D", {"A=b\"c", "D"}},
      {"unterminated quote loses the last character", "\"A=abc", {"A=ab"}},
      {"empty items between commas", "A,,B", {"A", "", "B"}},
      {"trailing comma gives an empty item", "A,", {"A", ""}},
      {"trailing comma and blank", "A, ", {"A"}},
      {"zero character ends the text", std::string("A=1\0,B=2", 8), {"A=1"}},
      {"bytes of 128 and above are no blanks", "A=\xe9\xff,B", {"A=\xe9\xff", "B"}},
      {"empty", "", {}},
      {"only blanks", " \r\n ", {}},
      {"empty quoted item", "\"\",A", {"", "A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(SplitHeaderItems(c.text), c.items);
  }
}

TEST(HeaderTextTest, ValueLookup) {
  // Keys match without regard to case and the first match wins, so "ha=5" beats "HA=6"; only the
  // first '=' splits, and an item with no '=' reads like a missing key, giving "".
  std::vector<std::string> items = {"novalue", "ha=5", "HA=6", "NAME=a=b", "CMT="};
  EXPECT_EQ(HeaderValue(items, "HA"), "5");
  EXPECT_EQ(HeaderValue(items, "name"), "a=b");
  EXPECT_EQ(HeaderValue(items, "CMT"), "");
  EXPECT_EQ(HeaderValue(items, "novalue"), "");
  EXPECT_EQ(HeaderValue(items, "URL"), "");
}

TEST(HeaderTextTest, HexField) {
  // Always '$' followed by eight upper-case hexadecimal digits.
  EXPECT_EQ(HexField(0), "$00000000");
  EXPECT_EQ(HexField(0x3A1F2B4C), "$3A1F2B4C");
  EXPECT_EQ(HexField(3000000000u), "$B2D05E00");
  EXPECT_EQ(HexField(0xFFFFFFFFu), "$FFFFFFFF");
}

// Items come in a fixed order from CMT to UORDER; an item holding a comma, blank or quote is
// quoted with its quotes doubled, and a negative DATE is written in hexadecimal as its 32-bit
// pattern, $FFFFFFFF.
TEST(HeaderTextTest, FormatWritesEveryKeyInOrder) {
  HeaderText h;
  h.comment = "a, \"b\"";
  h.url = "http://x.example/";
  h.method = 18;
  h.level = -3;
  h.block_bytes = 65536;
  h.source_path = "/d/a b";
  h.stored_name = "a b";
  h.crc = 0xCBF43926u;
  h.date = -1;
  h.size = 1024;
  h.payload_size = 0x1F3;
  h.ppmd_memory = 256;
  h.ppmd_order = 2;
  EXPECT_EQ(FormatHeaderText(h),
            "\"CMT=a, \"\"b\"\"\",URL=http://x.example/,HA=18,LM=-3,BS=$00010000,\"ORIG=/d/a b\",\"NAME=a b\","
            "CRC=$CBF43926,DATE=$FFFFFFFF,SIZE=$00000400,CSIZE=$000001F3,UMEM=$00000100,UORDER=$00000002");
  // Empty texts, HA of 0 or below and LM/BS without a value are left out.
  h = HeaderText();
  // With every field at its default, only the six numeric items remain, and UMEM and UORDER
  // default to 128 and 10.
  h.method = -4;
  EXPECT_EQ(FormatHeaderText(h),
            "CRC=$00000000,DATE=$00000000,SIZE=$00000000,CSIZE=$00000000,UMEM=$00000080,UORDER=$0000000A");
}

TEST(HeaderTextTest, ParseOfFormatGivesTheValuesBack) {
  auto make = [](std::string comment, std::string url, int32_t method, std::optional<int32_t> level,
                 std::optional<int32_t> block, std::string path, std::string name, uint32_t crc, int32_t date,
                 int32_t size, int32_t csize, int32_t umem, int32_t uorder) {
    HeaderText h;
    h.comment = std::move(comment);
    h.url = std::move(url);
    h.method = method;
    h.level = level;
    h.block_bytes = block;
    h.source_path = std::move(path);
    h.stored_name = std::move(name);
    h.crc = crc;
    h.date = date;
    h.size = size;
    h.payload_size = csize;
    h.ppmd_memory = umem;
    h.ppmd_order = uorder;
    return h;
  };
  // Round-trip cases mix line breaks, quotes, a lone comma or tab, an empty level or block size,
  // and bytes of 128 and above.
  const HeaderText cases[] = {
      HeaderText(),
      make("line one\r\nline \"two\", three", ",", 21, std::nullopt, 131072, "C:\\x\\y.z", "y.z", 0xFFFFFFFFu,
           INT32_MIN, INT32_MAX, -1, 0, 0),
      make(" lead and trail ", "\t", 5, INT32_MIN, std::nullopt, "=", "a=b", 1, 2, 3, 4, 5, 6),
      make("\"", "", 0, 0, -1, "", "\xe4\xf6\xfc.txt", 0, 0, 0, 0, -5, 64),
  };
  for (const HeaderText& h : cases) {
    SCOPED_TRACE(h.comment);
    const std::string text = FormatHeaderText(h);
    EXPECT_EQ(ParseHeaderText(text), h) << text;
    // As a reader gets it: with the one trailing blank.
    EXPECT_EQ(ParseHeaderText(text + " "), h) << text;
  }
}

TEST(HeaderTextTest, ParseSkipsUnknownKeysAndTakesTheFirstOfAName) {
  HeaderText want;
  want.method = 5;
  want.level = 7;
  want.stored_name = "n";
  // Unknown keys, "FOO" without '=', an empty key and "UMEMX" are skipped; for HA and NAME the
  // first item wins, giving 5 and "n".
  EXPECT_EQ(ParseHeaderText("X=1,ha=5,HA=6,FOO,=9,LM=7,name=n,NAME=m,UMEMX=3"), want);
}

TEST(HeaderTextTest, ParseMalformedNumbersGiveTheDefaults) {
  const HeaderText defaults;
  EXPECT_EQ(ParseHeaderText(""), defaults);
  // Every value here fails the number reader, and SIZE=$1FFFFFFFF needs more than 32 bits, so
  // every field keeps its default.
  EXPECT_EQ(ParseHeaderText("HA=x,LM=,BS=$,CRC=$,DATE=1.5,SIZE=$1FFFFFFFF,CSIZE=--2,\"UMEM=12 3\",UORDER=0x"),
            defaults);
  // A blank ends an unquoted item; inside quotes a leading one is skipped
  // by the number reader and a trailing one spoils the number.
  EXPECT_EQ(ParseHeaderText("LM= 9").level, std::nullopt);
  EXPECT_EQ(ParseHeaderText("LM=9 ").level, 9);
  EXPECT_EQ(ParseHeaderText("\"LM= 9\",\"BS= $10\"").level, 9);
  EXPECT_EQ(ParseHeaderText("\"LM= 9\",\"BS= $10\"").block_bytes, 16);
  EXPECT_EQ(ParseHeaderText("\"LM=9 \"").level, std::nullopt);
  // CRC is read as a 64-bit number and keeps its low 32 bits: -1 gives 0xFFFFFFFF and $1CBF43926
  // gives 0xCBF43926, while 17 hexadecimal digits overflow 64 bits and give the default 0.
  EXPECT_EQ(ParseHeaderText("CRC=-1").crc, 0xFFFFFFFFu);
  EXPECT_EQ(ParseHeaderText("CRC=$1CBF43926").crc, 0xCBF43926u);
  EXPECT_EQ(ParseHeaderText("CRC=$10000000000000000").crc, 0u);
}

class HeaderStateTest : public ::testing::Test {
 protected:
  // g_core_state is global, so it is reset both before and after each test.
  void SetUp() override { g_core_state = CoreStateRecord(); }
  void TearDown() override { g_core_state = CoreStateRecord(); }
};

TEST_F(HeaderStateTest, BuildsTheDocumentedExample) {
  g_core_state.comment = "my files";
  // Method 11 writes neither LM nor BS although lmem and block_bytes are set, and CMT is quoted
  // because it holds a blank.
  g_core_state.method_number = 11;
  g_core_state.source_path = "C:\\data\\a.txt";
  g_core_state.stored_name = "a.txt";
  g_core_state.source_crc = 0x3A1F2B4C;
  g_core_state.source_date = 0x5A8E6B21;
  g_core_state.source_size = 1024;
  g_core_state.payload_size = 0x1F3;
  g_core_state.ppmd_memory = 128;
  g_core_state.ppmd_order = 10;
  g_core_state.lmem = 9;
  g_core_state.block_bytes = 65536;
  BuildHeaderText("");
  EXPECT_EQ(g_core_state.header_text,
            "\"CMT=my files\",HA=11,ORIG=C:\\data\\a.txt,NAME=a.txt,CRC=$3A1F2B4C,DATE=$5A8E6B21,SIZE=$00000400,"
            "CSIZE=$000001F3,UMEM=$00000080,UORDER=$0000000A");
}

// LM is written only for methods 5, 6, 14 and 18, and for 18 it is capped at 8 (12 gives 8); BS is
// written only for 20 and 21; HA is left out when the method is 0 or below.
TEST_F(HeaderStateTest, ConditionalItems) {
  struct {
    int32_t method;
    int32_t lmem;
    const char* expect_prefix;  // the items before ORIG
  } cases[] = {
      {0, 12, "CRC="},  // no HA, no ORIG/NAME as they are empty
      {5, 12, "HA=5,LM=12,CRC="},
      {6, -3, "HA=6,LM=-3,CRC="},
      {14, 2, "HA=14,LM=2,CRC="},
      {18, 12, "HA=18,LM=8,CRC="},
      {18, 3, "HA=18,LM=3,CRC="},
      {18, -20, "HA=18,LM=-20,CRC="},
      {11, 12, "HA=11,CRC="},
      {20, 12, "HA=20,BS=$00040000,CRC="},
      {21, 12, "HA=21,BS=$00040000,CRC="},
      {-1, 12, "CRC="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    g_core_state = CoreStateRecord();
    g_core_state.method_number = c.method;
    g_core_state.lmem = c.lmem;
    g_core_state.block_bytes = 262144;
    BuildHeaderText("");
    // rfind from position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(g_core_state.header_text.rfind(c.expect_prefix, 0), 0u) << g_core_state.header_text;
  }
}

TEST_F(HeaderStateTest, StoredNameArgumentReplacesNameAndPath) {
  g_core_state.stored_name = "a.txt";
  g_core_state.source_path = "/data/a.txt";
  // A non-empty argument replaces both ORIG and NAME with itself.
  BuildHeaderText("/tmp/host/arc.tar");
  EXPECT_EQ(g_core_state.header_text.rfind("ORIG=/tmp/host/arc.tar,NAME=/tmp/host/arc.tar,CRC=", 0), 0u);
}

TEST_F(HeaderStateTest, RoundTripOfEveryField) {
  struct Fields {
    std::string comment, url, path, name;
    int32_t method, lmem, block, date, size, csize, umem, uorder;
    uint32_t crc;
  };
  const Fields cases[] = {
      {"my files", "http://x.example/a?b=c,d", "/home/u/a b.txt", "a b.txt", 21, 4, 131072, 0x5A8E6B21, 1024, 499, 128,
       10, 0x3A1F2B4C},
      {"line one\r\nline \"two\", three", "", "C:\\x\\y.z", "y.z", 20, 4, 65536, static_cast<int32_t>(0xF0000000u),
       static_cast<int32_t>(3000000000u), -1, 256, 2, 0xFFFFFFFFu},
      {"", "u", "p", "\xe4\xf6\xfc.txt", 14, -7, 0, 0, 0, 0, 0, 0, 0},
      {" lead and trail ", "\t", "", "n", 5, 2147483647, 0, INT32_MIN, INT32_MAX, 0, -5, 64, 1},
      {"\"", ",", "=", "a=b", 18, 8, 0, 1, 2, 3, 4, 5, 6},
  };
  for (const Fields& f : cases) {
    SCOPED_TRACE(f.comment);
    g_core_state = CoreStateRecord();
    g_core_state.comment = f.comment;
    g_core_state.url = f.url;
    g_core_state.source_path = f.path;
    g_core_state.stored_name = f.name;
    g_core_state.method_number = f.method;
    g_core_state.lmem = f.lmem;
    g_core_state.block_bytes = f.block;
    g_core_state.source_date = f.date;
    g_core_state.source_size = f.size;
    g_core_state.payload_size = f.csize;
    g_core_state.ppmd_memory = f.umem;
    g_core_state.ppmd_order = f.uorder;
    g_core_state.source_crc = f.crc;
    BuildHeaderText("");
    // What a reader sees: the text as stored plus the one trailing blank.
    std::string text = g_core_state.header_text + " ";
    g_core_state = CoreStateRecord();
    // 999 shows that BS is read back only for methods 20 and 21; any other method leaves
    // block_bytes alone.
    g_core_state.block_bytes = 999;
    g_core_state.header_text = text;
    ParseHeaderTextIntoCoreState();
    EXPECT_EQ(g_core_state.comment, f.comment);
    EXPECT_EQ(g_core_state.url, f.url);
    EXPECT_EQ(g_core_state.source_path, f.path);
    EXPECT_EQ(g_core_state.stored_name, f.name);
    EXPECT_EQ(g_core_state.method_number, f.method);
    // An LM above 8 for method 18 was capped when built, so it reads back as 8.
    EXPECT_EQ(g_core_state.lmem, f.method == 18 && f.lmem > 8 ? 8 : f.lmem);
    EXPECT_EQ(g_core_state.block_bytes, f.method == 20 || f.method == 21 ? f.block : 999);
    EXPECT_EQ(g_core_state.source_date, f.date);
    EXPECT_EQ(g_core_state.source_size, f.size);
    EXPECT_EQ(g_core_state.payload_size, f.csize);
    EXPECT_EQ(g_core_state.ppmd_memory, f.umem);
    EXPECT_EQ(g_core_state.ppmd_order, f.uorder);
    EXPECT_EQ(g_core_state.source_crc, f.crc);
  }
}

TEST_F(HeaderStateTest, DefaultsForMissingAndMalformedValues) {
  const char* texts[] = {"", "HA=x,LM=,CRC=$,DATE=1.5,SIZE=$1FFFFFFFF,CSIZE=--2,\"UMEM=12 3\",UORDER=0x",
                         "junk,=,==,\""};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    g_core_state = CoreStateRecord();
    g_core_state.comment = "old";
    g_core_state.block_bytes = 5;
    g_core_state.header_text = t;
    ParseHeaderTextIntoCoreState();
    EXPECT_EQ(g_core_state.method_number, 0);
    EXPECT_EQ(g_core_state.stored_name, "");
    EXPECT_EQ(g_core_state.source_crc, 0u);
    EXPECT_EQ(g_core_state.source_date, 0);
    EXPECT_EQ(g_core_state.source_size, 0);
    EXPECT_EQ(g_core_state.lmem, 4);
    EXPECT_EQ(g_core_state.payload_size, 0);
    // The comment is reset to empty, not left as "old", while block_bytes keeps its 5.
    EXPECT_EQ(g_core_state.comment, "");
    EXPECT_EQ(g_core_state.ppmd_memory, 128);
    EXPECT_EQ(g_core_state.ppmd_order, 10);
    EXPECT_EQ(g_core_state.block_bytes, 5);  // only read for methods 20 and 21
  }
  g_core_state.header_text = "HA=20";
  ParseHeaderTextIntoCoreState();
  // HA=20 without a BS item sets block_bytes to 131072.
  EXPECT_EQ(g_core_state.block_bytes, 131072);
}

TEST_F(HeaderStateTest, CrcIsReadAsSixtyFourBitsLowHalfKept) {
  g_core_state.header_text = "CRC=$1CBF43926";
  ParseHeaderTextIntoCoreState();
  EXPECT_EQ(g_core_state.source_crc, 0xCBF43926u);
  g_core_state.header_text = "CRC=-1";
  ParseHeaderTextIntoCoreState();
  EXPECT_EQ(g_core_state.source_crc, 0xFFFFFFFFu);
}

TEST(LayoutTest, ClassicLayoutByExtension) {
  struct {
    const char* name;
    bool classic;
  } cases[] = {
      {"a.ppmd", true},      {"/x/A.PPMD", true}, {"a.PpMd", true},   {".ppmd", true},
      {"a.ppmd.tmp", false}, {"noext", false},    {"a.ppm", false},   {"dir.ppmd/file", false},
      {"a.zerbant", false},  {"", false},         {"a.ppmdx", false},
  };
  // Classic only when the whole name ends in ".ppmd" in any case, so ".ppmd" alone counts but
  // "dir.ppmd/file" and "a.ppmd.tmp" do not.
  for (const auto& c : cases) EXPECT_EQ(IsClassicLayoutName(c.name), c.classic) << c.name;
}

}  // namespace
