// The console program run as a real process from a program directory of
// its own, with standard input from /dev/null.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_data.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

using test_io::ReadAll;
using test_io::WriteAll;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = root_ / "prog";
    work_ = root_ / "work";
    fs::create_directories(prog_);
    fs::create_directories(work_);
    const fs::path out = ZERB_OUT_DIR;
    for (const char* f : {"zerbant", "zerbanttc.wcx", "tarvex.so"})
      if (fs::exists(out / f)) fs::copy_file(out / f, prog_ / f);
    SetMethod(11);
  }
  void SetMethod(int packer) { WriteAll(prog_ / "zerbant.ini", "[main]\npacker=" + std::to_string(packer) + "\n"); }

  Outcome Zerbant(const std::vector<std::string>& args, const fs::path& cwd) {
    Outcome r;
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<std::string> a = {(prog_ / "zerbant").string()};
      a.insert(a.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execv(argv[0], argv.data());
      _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = ReadAll(out);
    r.err = ReadAll(err);
    return r;
  }
  Outcome Zerbant(const std::vector<std::string>& args) { return Zerbant(args, work_); }

  // Rewrites the stored name of a new-layout archive, keeping its payload.
  static void SetStoredName(const fs::path& archive, const std::string& name) {
    std::string a = ReadAll(archive);
    ASSERT_GE(a.size(), 10u);
    size_t len = static_cast<unsigned char>(a[8]) | static_cast<size_t>(static_cast<unsigned char>(a[9])) << 8;
    std::string text = a.substr(10, len), payload = a.substr(10 + len);
    size_t p = text.find("NAME=");
    ASSERT_NE(p, std::string::npos);
    size_t e = text.find(',', p);
    std::string item = "NAME=" + name;
    bool quote = item.find_first_of(" ,\"") != std::string::npos;
    text.replace(p, e - p, quote ? "\"" + item + "\"" : item);
    std::string head = a.substr(0, 8);
    head += static_cast<char>(text.size() & 0xFF);
    head += static_cast<char>(text.size() >> 8);
    WriteAll(archive, head + text + payload);
  }

  const test_io::TempDir tmp_{"zerbant-console"};
  const fs::path root_ = tmp_.Path();
  fs::path prog_, work_;
};

const char kBanner[] = "Zerbant\nSimply Non-Standart Compressor\n";

TEST_F(Console, UsageWithoutArgumentsDoesNotWait) {
  Outcome r = Zerbant({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + std::string(32, '_') + "\n\nUsage: ZERBANT <p/u> FileName [d]\n" +
                       std::string(32, '_') + "\n\nWritten by the Zerbant developers\n");
}

TEST_F(Console, UnknownCommandsFailWithOneLine) {
  for (const char* cmd : {"P", "x", "U"}) {
    Outcome r = Zerbant({cmd, "a.txt"});
    EXPECT_EQ(r.status, 1) << cmd;
    EXPECT_EQ(r.out, kBanner) << cmd;
    EXPECT_NE(r.err.find("unknown command"), std::string::npos) << cmd;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << cmd;
  }
}

TEST_F(Console, PackKeepsSourceUnlessAskedAndUnpackRestoresIt) {
  const std::string data = test_data::AsString(test_data::Text(35000));
  WriteAll(work_ / "a.txt", data);
  Outcome r = Zerbant({"p", "a.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) + "Packing...\n");
  EXPECT_TRUE(fs::exists(work_ / "a.txt"));
  ASSERT_TRUE(fs::exists(work_ / "a.zrbt"));

  // Upper-case D is no option: the source stays.
  ASSERT_EQ(Zerbant({"p", "a.txt", "D"}).status, 0);
  EXPECT_TRUE(fs::exists(work_ / "a.txt"));

  // The unpacked file gets the date the source had (an even second: DOS time).
  const time_t dated = 1592224496;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {dated, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (work_ / "a.txt").c_str(), times, 0), 0);
  r = Zerbant({"p", (work_ / "a.txt").string(), "d"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "a.txt"));

  r = Zerbant({"u", "a.zrbt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) + "Unpacking...\n");
  EXPECT_EQ(ReadAll(work_ / "a.txt"), data);
  struct stat st {};
  ASSERT_EQ(stat((work_ / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, dated);
  // Nothing lands in the program's directory.
  EXPECT_FALSE(fs::exists(prog_ / "a.txt"));
}

TEST_F(Console, ArchiveNameReplacesTheLastExtension) {
  WriteAll(work_ / "a.tar.gz", "some data");
  WriteAll(work_ / "noext", "more data");
  ASSERT_EQ(Zerbant({"p", "a.tar.gz"}).status, 0);
  ASSERT_EQ(Zerbant({"p", "noext"}).status, 0);
  EXPECT_TRUE(fs::exists(work_ / "a.tar.zrbt"));
  EXPECT_TRUE(fs::exists(work_ / "noext.zrbt"));
}

TEST_F(Console, FailuresExitOneAndKeepTheSource) {
  Outcome r = Zerbant({"p", "missing.txt", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.txt"), std::string::npos);
  r = Zerbant({"u", "missing.zrbt"});
  EXPECT_EQ(r.status, 1);

  // A method whose codec library is not installed: the pack fails, "d"
  // deletes nothing and no archive is left.
  SetMethod(3);
  WriteAll(work_ / "b.txt", "keep me");
  r = Zerbant({"p", "b.txt", "d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadAll(work_ / "b.txt"), "keep me");
  EXPECT_FALSE(fs::exists(work_ / "b.zrbt"));

  // Not an archive.
  r = Zerbant({"u", "b.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadAll(work_ / "b.txt"), "keep me");
}

TEST_F(Console, UnpackReplacesAnExistingFileOnlyWithACheckedOne) {
  WriteAll(work_ / "c.txt", std::string(5000, 'c'));
  ASSERT_EQ(Zerbant({"p", "c.txt"}).status, 0);
  WriteAll(work_ / "c.txt", "old");
  fs::permissions(work_ / "c.txt", fs::perms::owner_read);
  ASSERT_EQ(Zerbant({"u", "c.zrbt"}).status, 0);
  EXPECT_EQ(ReadAll(work_ / "c.txt"), std::string(5000, 'c'));

  // A damaged payload leaves the existing file as it was.
  WriteAll(work_ / "c.txt", "old");
  std::string a = ReadAll(work_ / "c.zrbt");
  a[a.size() - 3] = static_cast<char>(a[a.size() - 3] ^ 0x55);
  a[a.size() / 2 + 20] = static_cast<char>(a[a.size() / 2 + 20] ^ 0x55);
  WriteAll(work_ / "c.zrbt", a);
  Outcome r = Zerbant({"u", "c.zrbt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadAll(work_ / "c.txt"), "old");
  for (const auto& e : fs::directory_iterator(work_))
    EXPECT_EQ(e.path().filename().string().rfind(".zerbant-", 0), std::string::npos) << e.path();
}

TEST_F(Console, HostileStoredNamesStayInTheCurrentDirectory) {
  struct Case {
    const char* stored;
    const char* lands_as;
  } cases[] = {{"../x", "x"}, {"/etc/x", "x"}, {"a\\b", "b"}, {"C:\\dir\\y", "y"}};
  for (const Case& c : cases) {
    fs::path sub = work_ / "sub";
    fs::remove_all(sub);
    fs::create_directories(sub);
    WriteAll(sub / "n.txt", "payload");
    ASSERT_EQ(Zerbant({"p", "n.txt"}, sub).status, 0);
    SetStoredName(sub / "n.zrbt", c.stored);
    fs::remove(sub / "n.txt");
    Outcome r = Zerbant({"u", "n.zrbt"}, sub);
    ASSERT_EQ(r.status, 0) << c.stored << ": " << r.err;
    EXPECT_EQ(ReadAll(sub / c.lands_as), "payload") << c.stored;
    EXPECT_FALSE(fs::exists(work_ / "x")) << c.stored;
  }
}

TEST_F(Console, NeverReplacesItsOwnFiles) {
  WriteAll(prog_ / "n.txt", "payload");
  ASSERT_EQ(Zerbant({"p", "n.txt"}, prog_).status, 0);
  const std::string plugin = ReadAll(prog_ / "zerbanttc.wcx");
  SetStoredName(prog_ / "n.zrbt", "zerbanttc.wcx");
  Outcome r = Zerbant({"u", "n.zrbt"}, prog_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadAll(prog_ / "zerbanttc.wcx"), plugin);
  const std::string console = ReadAll(prog_ / "zerbant");
  SetStoredName(prog_ / "n.zrbt", "zerbant");
  r = Zerbant({"u", "n.zrbt"}, prog_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadAll(prog_ / "zerbant"), console);
  // The settings file beside the program is kept too; elsewhere a file of
  // that name is an ordinary one.
  const std::string settings = ReadAll(prog_ / "zerbant.ini");
  SetStoredName(prog_ / "n.zrbt", "zerbant.ini");
  r = Zerbant({"u", "n.zrbt"}, prog_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zerbant.ini"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(prog_ / "zerbant.ini"), settings);
  fs::copy_file(prog_ / "n.zrbt", work_ / "n.zrbt");
  r = Zerbant({"u", "n.zrbt"}, work_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(work_ / "zerbant.ini"), "payload");
  EXPECT_EQ(ReadAll(prog_ / "zerbant.ini"), settings);
}

// Every method the system codes itself, over real and crafted files.
TEST_F(Console, RoundTripsEveryOwnMethod) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"one", "x"},
      {"equal", std::string(300000, 'e')},
      {"text", test_data::AsString(test_data::Text(35000))},
      {"binary", test_data::AsString(test_data::MachineCode(140000))},
      {"random", test_data::AsString(test_data::Random(200000, 12345))},
  };
  for (int method : {10, 11, 12, 13, 20, 21}) {
    SetMethod(method);
    for (const auto& [name, data] : files) {
      WriteAll(work_ / name, data);
      Outcome r = Zerbant({"p", name, "d"});
      ASSERT_EQ(r.status, 0) << "method " << method << " " << name << ": " << r.err;
      ASSERT_FALSE(fs::exists(work_ / name));
      r = Zerbant({"u", name + ".zrbt"});
      ASSERT_EQ(r.status, 0) << "method " << method << " " << name << ": " << r.err;
      EXPECT_EQ(ReadAll(work_ / name), data) << "method " << method << " " << name;
      fs::remove(work_ / (name + ".zrbt"));
    }
  }
}

}  // namespace

namespace {

// Without any settings file a fresh install packs with LZMA, which needs
// no codec library.
TEST_F(Console, NoSettingsFilePacksWithLzma) {
  fs::remove(prog_ / "zerbant.ini");
  WriteAll(work_ / "d.txt", "fresh install data\n");
  Outcome r = Zerbant({"p", "d.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadAll(work_ / "d.zrbt").find("HA=11,"), std::string::npos);
  fs::remove(work_ / "d.txt");
  ASSERT_EQ(Zerbant({"u", "d.zrbt"}).status, 0);
  EXPECT_EQ(ReadAll(work_ / "d.txt"), "fresh install data\n");
  EXPECT_FALSE(fs::exists(prog_ / "zerbant.ini"));
}

// An explicit choice stands, even for a method whose library is missing.
TEST_F(Console, ExplicitPackerIsUsedAsItStands) {
  SetMethod(3);
  WriteAll(work_ / "e.txt", "data");
  Outcome r = Zerbant({"p", "e.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Quessor not loaded!"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "e.zrbt"));
}

}  // namespace
