#include "config.h"

#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "ini_file.h"
#include "platform.h"
#include "settings.h"
#include "test_util.h"

namespace {

const char* const kNumeric[] = {"Edit1",  "Edit2",   "ppmblock",  "lpaqmem", "LZMAfb",
                                "LZMAbs", "hookmem", "hooklimit", "hookstep"};

std::set<std::string> EnabledNumeric(const TForm1& f) {
  std::set<std::string> on;
  for (const char* n : kNumeric)
    if (f.Find(n).enabled) on.insert(n);
  return on;
}

class Recorder {
 public:
  Recorder() {
    zplat::SetMessageSink([this](const std::string& t) { messages.push_back(t); });
  }
  ~Recorder() { zplat::SetMessageSink(nullptr); }
  std::vector<std::string> messages;
};

class DialogTest : public ::testing::Test {
 protected:
  zplat::TempDirectory dir_{zplat::SystemTempDir()};
  std::string path_ = dir_.Path() + kSettingsFileName;
};

TEST(DialogLayout, ControlsAsDesigned) {
  struct Row {
    const char* name;
    ControlKind kind;
    const char* caption;
    int left, top, width;  // width 0: sized by its caption
  };
  const Row rows[] = {
      {"Label1", ControlKind::Label, "Memory limit:\n(16-512, MB)", 8, 16, 0},
      {"Edit1", ControlKind::Edit, "", 96, 16, 129},
      {"Label2", ControlKind::Label, "Order size:\n(2-16)", 8, 56, 0},
      {"Edit2", ControlKind::Edit, "", 96, 61, 129},
      {"Label9", ControlKind::Label, "LZMA\nFast Bytes", 6, 99, 0},
      {"LZMAfb", ControlKind::Edit, "", 96, 99, 129},
      {"Label11", ControlKind::Label, "FreeHOOK\nMemory size", 6, 139, 0},
      {"hookmem", ControlKind::Edit, "", 96, 139, 129},
      {"Label12", ControlKind::Label, "FreeHOOK\nLZ Step", 8, 171, 0},
      {"hookstep", ControlKind::Edit, "", 96, 176, 129},
      {"Label6", ControlKind::Label, "Block size (Kb)\nfor PPMZ, LZ", 248, 13, 0},
      {"ppmblock", ControlKind::Edit, "", 352, 13, 129},
      {"Label7", ControlKind::Label, "Mem value\nfor PAQ, etc.", 248, 56, 0},
      {"lpaqmem", ControlKind::Edit, "", 352, 53, 129},
      {"Label8", ControlKind::Label, "LZMA\nblock size, KB", 248, 99, 0},
      {"LZMAbs", ControlKind::Edit, "", 352, 96, 129},
      {"Label10", ControlKind::Label, "FreeHOOK\nLimit", 248, 139, 0},
      {"hooklimit", ControlKind::Edit, "", 351, 136, 129},
      {"url", ControlKind::Edit, "", 248, 176, 233},
      {"Label5", ControlKind::Label, "Optional comment for archives", 248, 203, 0},
      {"Label3", ControlKind::Label, "Enter default comment:", 8, 212, 0},
      {"cmtfield", ControlKind::Edit, "", 8, 233, 472},
      {"Label4", ControlKind::Label, "Select compression algoritm:", 6, 260, 0},
      {"hsk", ControlKind::DropDownList, "", 8, 279, 219},
      {"Button1", ControlKind::Button, "Save", 248, 275, 232},
      {"StaticText1", ControlKind::StaticText, TForm1::kFooter, 8, 306, 473},
  };
  TForm1 f("unused.ini");
  ASSERT_EQ(f.Controls().size(), std::size(rows));
  for (const Row& r : rows) {
    const Control& c = f.Find(r.name);
    EXPECT_EQ(c.kind, r.kind) << r.name;
    EXPECT_EQ(c.caption, r.caption) << r.name;
    EXPECT_EQ(c.left, r.left) << r.name;
    EXPECT_EQ(c.top, r.top) << r.name;
    if (r.width) {
      EXPECT_EQ(c.width, r.width) << r.name;
    }
    EXPECT_EQ(c.bold, c.kind == ControlKind::Label || c.kind == ControlKind::StaticText) << r.name;
    // Everything fits the client area.
    EXPECT_LE(c.left + c.width, TForm1::kClientWidth) << r.name;
    EXPECT_LE(c.top + c.height, TForm1::kClientHeight) << r.name;
  }
  EXPECT_EQ(f.TabOrder(), (std::vector<std::string>{"hsk", "Button1", "Edit1", "Edit2", "LZMAfb", "LZMAbs",
                                                    "hookmem", "hooklimit", "hookstep", "lpaqmem", "cmtfield", "url",
                                                    "StaticText1", "ppmblock"}));
  const Control& hsk = f.Find("hsk");
  ASSERT_EQ(hsk.items.size(), 22u);
  EXPECT_EQ(hsk.items[0], "PPMd");
  EXPECT_EQ(hsk.items[3], "PPMd-J");
  EXPECT_EQ(hsk.items[11], "LZMA");
  EXPECT_EQ(hsk.items[21], "ZZIP");
  EXPECT_EQ(f.Find("StaticText1").font, "Times New Roman");
  EXPECT_TRUE(f.Find("StaticText1").centred);
}

TEST_F(DialogTest, NoFileShowsTheDialogDefaultsAndLzma) {
  for (bool empty_file : {false, true}) {
    if (empty_file) Spit(path_, "");
    TForm1 f(path_);
    f.FormActivate();
    const std::map<std::string, std::string> shown = {
        {"Edit1", "256"},    {"Edit2", "16"},     {"ppmblock", "128"}, {"lpaqmem", "4"},
        {"LZMAfb", "64"},    {"LZMAbs", "1024"},  {"hookmem", "256"},  {"hooklimit", "2"},
        {"hookstep", "255"}, {"url", kDefaultUrl}, {"cmtfield", DefaultDialogComment()},
    };
    for (const auto& [name, text] : shown) EXPECT_EQ(f.Find(name).text, text) << name;
    EXPECT_EQ(DefaultDialogComment().find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(f.Find("hsk").item_index, 11) << "LZMA is selected on a fresh install";
    EXPECT_EQ(EnabledNumeric(f), (std::set<std::string>{"LZMAfb", "LZMAbs"}));
    EXPECT_EQ(zplat::Exists(path_), empty_file) << "opening the dialog writes nothing";
  }
}

TEST_F(DialogTest, StoredValuesShownAsTextOrAsNumbers) {
  Spit(path_,
       "[main]\nhookmem=7k\nlzmabs=$400\nmemory=$20\norder=abc\nblock=0x10\n"
       "packer=25\ncomment=my words\nurl=\n");
  TForm1 f(path_);
  f.FormActivate();
  EXPECT_EQ(f.Find("hookmem").text, "7k");    // as stored
  EXPECT_EQ(f.Find("LZMAbs").text, "$400");   // as stored
  EXPECT_EQ(f.Find("Edit1").text, "32");      // as a number
  EXPECT_EQ(f.Find("Edit2").text, "16");      // no number: the dialog default
  EXPECT_EQ(f.Find("ppmblock").text, "16");
  EXPECT_EQ(f.Find("cmtfield").text, "my words");
  EXPECT_EQ(f.Find("url").text, "");
  EXPECT_EQ(f.Find("hsk").item_index, -1);
  EXPECT_TRUE(EnabledNumeric(f).empty());
  EXPECT_TRUE(f.Find("cmtfield").enabled);
  EXPECT_TRUE(f.Find("url").enabled);
}

TEST_F(DialogTest, OnlyTheFirstActivationLoads) {
  Spit(path_, "[main]\nmemory=100\n");
  TForm1 f(path_);
  f.FormActivate();
  EXPECT_EQ(f.Find("Edit1").text, "100");
  f.Find("Edit1").text = "typed";
  f.Find("hsk").item_index = 0;
  Spit(path_, "[main]\nmemory=200\npacker=5\n");
  f.FormActivate();
  EXPECT_EQ(f.Find("Edit1").text, "typed");
  EXPECT_EQ(f.Find("hsk").item_index, 0);
}

TEST(DialogEnabling, EditsByMethod) {
  // Which numeric edits each method uses; all others are disabled.
  std::map<int, std::set<std::string>> uses;
  for (int m : {0, 3, 17}) uses[m] = {"Edit1", "Edit2"};
  for (int m : {4, 20, 21}) uses[m] = {"ppmblock"};
  for (int m : {5, 6, 7, 8, 9, 13, 14, 16, 18, 19}) uses[m] = {"lpaqmem"};
  uses[11] = {"LZMAfb", "LZMAbs"};
  uses[15] = {"hookmem", "hooklimit", "hookstep"};
  TForm1 f("unused.ini");
  for (int m = -1; m < 22; ++m) {
    f.Find("hsk").item_index = m;
    f.hskClick();
    EXPECT_EQ(EnabledNumeric(f), uses[m]) << "method " << m;
    EXPECT_TRUE(f.Find("cmtfield").enabled && f.Find("url").enabled);
  }
}

TEST_F(DialogTest, SaveClampsEachValue) {
  struct Case {
    const char* control;
    const char* typed;
    const char* key;
    int32_t saved;
  };
  const Case cases[] = {
      {"Edit1", "1000", "memory", 512},         {"Edit1", "0", "memory", 1},
      {"Edit1", "abc", "memory", 256},          {"Edit1", "$20", "memory", 32},
      {"Edit1", "-5", "memory", 1},             {"Edit1", "  12", "memory", 12},
      {"Edit1", "2147483648", "memory", 256},   {"Edit1", "", "memory", 256},
      {"Edit2", "1", "order", 2},               {"Edit2", "17", "order", 16},
      {"Edit2", "x", "order", 16},              {"ppmblock", "0", "block", 2},
      {"ppmblock", "200000", "block", 131072},  {"lpaqmem", "10", "lmem", 9},
      {"lpaqmem", "0", "lmem", 1},              {"LZMAfb", "300", "lzmafb", 273},
      {"LZMAfb", "4", "lzmafb", 5},             {"LZMAbs", "100", "lzmabs", 128},
      {"LZMAbs", "0x20000", "lzmabs", 65536},   {"hookmem", "7k", "hookmem", 256},
      {"hookmem", "1", "hookmem", 2},           {"hookmem", "65536", "hookmem", 65535},
      {"hooklimit", "0", "hooklimit", 1},       {"hooklimit", "256", "hooklimit", 255},
      {"hookstep", "0", "hookstep", 1},         {"hookstep", "$FFFFFFFF", "hookstep", 1},
  };
  for (const Case& c : cases) {
    zplat::RemoveFile(path_);
    TForm1 f(path_);
    f.FormActivate();
    f.Find("hsk").item_index = 10;  // ABC: every numeric edit disabled, saved all the same
    f.hskClick();
    f.Find(c.control).text = c.typed;
    f.Button1Click();
    EXPECT_EQ(f.ModalResult(), 1);
    EXPECT_EQ(IniFile(path_).ReadInteger("main", c.key, -999), c.saved) << c.control << " = \"" << c.typed << "\"";
  }
}

TEST_F(DialogTest, SaveWithoutChangesWritesTwelveKeysInOrder) {
  TForm1 f(path_);
  f.FormActivate();
  EXPECT_EQ(f.ModalResult(), 0);
  f.Button1Click();
  EXPECT_EQ(f.ModalResult(), 1);
  EXPECT_EQ(Slurp(path_), "[main]\nhookmem=256\nhooklimit=2\nhookstep=255\nlzmafb=64\nlzmabs=1024\n"
                          "memory=256\norder=16\nblock=128\nlmem=4\npacker=11\ncomment=" +
                              DefaultDialogComment() + "\nurl=" + kDefaultUrl + "\n");
  // What the dialog saved is what the next pack reads.
  PackSettings p = ReadPackSettings(path_);
  EXPECT_EQ(p.memory, 256);
  EXPECT_EQ(p.order, 16);
  EXPECT_EQ(p.packer, 11);
  EXPECT_EQ(p.comment, DefaultDialogComment());
}

TEST_F(DialogTest, NoSelectionSavesMinusOne) {
  Spit(path_, "[main]\npacker=25\n");
  TForm1 f(path_);
  f.FormActivate();
  f.Button1Click();
  EXPECT_EQ(IniFile(path_).ReadInteger("main", "packer", 0), -1);
}

TEST_F(DialogTest, SaveKeepsForeignLinesAndFlattensLineBreaks) {
  const std::string head = "; my notes\r\n[other]\r\nmemory=5\r\n\r\n";
  Spit(path_, head + "[Main]\r\nOrder = 3\r\nmine=keep me\r\n; tail\r\n");
  TForm1 f(path_);
  f.FormActivate();
  EXPECT_EQ(f.Find("Edit2").text, "3");
  f.Find("cmtfield").text = "line one\r\nline two";
  f.Find("url").text = "http://a/\nb";
  f.Find("hsk").item_index = 21;
  f.Button1Click();
  const std::string after = Slurp(path_);
  EXPECT_EQ(after.substr(0, head.size()), head);
  EXPECT_NE(after.find("[Main]\r\norder=3\r\nmine=keep me\r\nhookmem=256\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("url=http://a/ b\r\n; tail\r\n"), std::string::npos) << after;
  PackSettings p = ReadPackSettings(path_);
  EXPECT_EQ(p.comment, "line one  line two");
  EXPECT_EQ(p.packer, 21);
}

TEST_F(DialogTest, UnwritableFileIsReportedAndTheDialogStaysOpen) {
  Recorder rec;
  TForm1 f("/proc/zerbant.ini");
  f.FormActivate();
  f.Button1Click();
  EXPECT_EQ(f.ModalResult(), 0);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_NE(rec.messages[0].find("/proc/zerbant.ini"), std::string::npos) << rec.messages[0];
}

TEST_F(DialogTest, OversizedFileIsShownButNotRewritten) {
  const std::string text = "[main]\nmemory=100\npacker=5\n" + std::string(IniFile::kMaxFile, ';') + "\n";
  Spit(path_, text);
  Recorder rec;
  TForm1 f(path_);
  f.FormActivate();
  EXPECT_EQ(f.Find("Edit1").text, "100");
  EXPECT_EQ(f.Find("hsk").item_index, 5);
  f.Button1Click();
  EXPECT_EQ(f.ModalResult(), 0);
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_NE(rec.messages[0].find("too large"), std::string::npos) << rec.messages[0];
  EXPECT_EQ(Slurp(path_), text);
  EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{kSettingsFileName});
}

class ShowDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* old = std::getenv(v);
      saved_[v] = old ? std::optional<std::string>(old) : std::nullopt;
    }
  }
  void TearDown() override {
    for (auto& [k, v] : saved_) v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(ShowDialogTest, WithoutDisplayOrProgramItSaysSoAndChangesNothing) {
  Spit(path_, "[main]\nmemory=1\n");
  struct Case {
    const char* what;
    const char* display;
    std::string plugin_dir;
  };
  const Case cases[] = {
      {"no display", nullptr, ZERB_OUT_DIR},
      {"no program", ":0", dir_.Path()},
      {"no plug-in directory", ":0", ""},
      // The program is there but cannot reach the display: it ends at once.
      {"display unreachable", ":31999", ZERB_OUT_DIR},
  };
  for (const Case& c : cases) {
    ::unsetenv("WAYLAND_DISPLAY");
    c.display ? ::setenv("DISPLAY", c.display, 1) : ::unsetenv("DISPLAY");
    Recorder rec;
    auto start = std::chrono::steady_clock::now();
    ShowConfigDialog(path_, c.plugin_dir);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
    EXPECT_EQ(rec.messages.size(), 1u) << c.what;
    EXPECT_EQ(Slurp(path_), "[main]\nmemory=1\n") << c.what;
    EXPECT_EQ(ListDir(dir_.Path()), std::vector<std::string>{kSettingsFileName}) << c.what;
  }
}

}  // namespace
