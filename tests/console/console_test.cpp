// The console program run as a real process from a program directory of
// its own, with standard input from /dev/null.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "test_data.h"
#include "test_io.h"

namespace fs = std::filesystem;

namespace {

using test_io::ReadAll;
using test_io::WriteAll;

// What one console run left behind: its exit status and the full text of its standard output and
// error, read back from files.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// How a child is started beyond its arguments.
struct RunOptions {
  // Set in the child after TMPDIR, so an entry here can override it.
  std::vector<std::pair<std::string, std::string>> env;
  // Any value other than RLIM_INFINITY becomes both the soft and the hard RLIMIT_FSIZE of the
  // child.
  rlim_t file_size_limit = RLIM_INFINITY;
};

// Each test gets a fresh root holding prog (copies of the built console, plug-in and library, plus
// zerbant.ini), work (the default cwd) and tmp (the child's TMPDIR).
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = root_ / "prog";
    work_ = root_ / "work";
    tmp_dir_ = root_ / "tmp";
    fs::create_directories(prog_);
    fs::create_directories(work_);
    fs::create_directories(tmp_dir_);
    // A file missing from the build output is silently not copied, so tests that need one check
    // for it themselves.
    const fs::path out = ZERB_OUT_DIR;
    for (const char* f : {"zerbant", "zerbanttc.wcx", "tarvex.so"})
      if (fs::exists(out / f)) fs::copy_file(out / f, prog_ / f);
    // Packer 11 is every test's starting method; tests call SetMethod again to change it.
    SetMethod(11);
  }
  // Overwrites zerbant.ini beside the program with a [main] section holding only this packer,
  // dropping any other key a test wrote there.
  void SetMethod(int packer) { WriteAll(prog_ / "zerbant.ini", "[main]\npacker=" + std::to_string(packer) + "\n"); }

  // Starts the console in cwd with standard input from /dev/null; Finish
  // collects it.
  pid_t Start(const std::vector<std::string>& args, const fs::path& cwd, const RunOptions& run = {}) {
    // Both streams go to fixed files under the root, so only one child can be collected at a time;
    // each Start truncates the previous run's output.
    const fs::path out = root_ / "stdout", err = root_ / "stderr";
    pid_t pid = fork();
    // Only the child runs this branch; a failing chdir or execv ends it with 127, which Finish
    // then reports as status 127.
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      int in = open("/dev/null", O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // Descriptors 0 to 2 become /dev/null and the two files, so the console never reads from a
      // terminal.
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      // argv[0] is the full path of the copy in prog_, the same string execv runs.
      std::vector<std::string> a = {(prog_ / "zerbant").string()};
      a.insert(a.end(), args.begin(), args.end());
      std::vector<char*> argv;
      // data() yields writable char pointers that stay valid because a is not changed after this
      // loop.
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      // The child inherits no display session from the environment the tests run in.
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      // Points into the test root so Leftovers can search it for private directories.
      setenv("TMPDIR", tmp_dir_.c_str(), 1);
      for (const auto& [name, value] : run.env) setenv(name.c_str(), value.c_str(), 1);
      if (run.file_size_limit != RLIM_INFINITY) {
        struct rlimit limit = {run.file_size_limit, run.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  // status is the exit status, or -1 when the child did not exit by itself.
  Outcome Finish(pid_t pid) {
    Outcome r;
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = ReadAll(root_ / "stdout");
    r.err = ReadAll(root_ / "stderr");
    return r;
  }
  Outcome Zerbant(const std::vector<std::string>& args, const fs::path& cwd, const RunOptions& run = {}) {
    return Finish(Start(args, cwd, run));
  }
  // Runs in work_ with default options.
  Outcome Zerbant(const std::vector<std::string>& args) { return Zerbant(args, work_); }

  // Rewrites the stored name of a new-layout archive, keeping its payload.
  static void SetStoredName(const fs::path& archive, const std::string& name) {
    std::string a = ReadAll(archive);
    ASSERT_GE(a.size(), 10u);
    size_t len = DecodeFixed16(a.data() + 8);
    std::string text = a.substr(10, len), payload = a.substr(10 + len);
    size_t p = text.find("NAME=");
    ASSERT_NE(p, std::string::npos);
    // When NAME= is the last item e is npos, and e - p is so large that replace takes the rest of
    // the text.
    size_t e = text.find(',', p);
    std::string item = "NAME=" + name;
    bool quote = item.find_first_of(" ,\"") != std::string::npos;
    text.replace(p, e - p, quote ? "\"" + item + "\"" : item);
    // head keeps only the first 8 bytes; the new length follows it, so the old length is dropped.
    std::string head = a.substr(0, 8);
    PutFixed16(&head, static_cast<uint16_t>(text.size()));
    WriteAll(archive, head + text + payload);
  }

  // Declared before root_, so it is built first and root_ can copy its path.
  const test_io::TempDir tmp_{"zerbant-console"};
  const fs::path root_ = tmp_.Path();
  fs::path prog_, work_, tmp_dir_;
};

// Every run prints this to standard output before anything else, as each expected output below
// shows.
const char kBanner[] = "Zerbant\nSimply Non-Standart Compressor\n";

TEST_F(Console, UsageWithoutArgumentsDoesNotWait) {
  Outcome r = Zerbant({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + std::string(32, '_') + "\n\nUsage: ZERBANT <p/u> FileName [d]\n" +
                       std::string(32, '_') + "\n\nWritten by the Zerbant developers\n");
}

// Only lower-case p and u are commands; anything else gives the banner, exit 1 and exactly one
// error line.
TEST_F(Console, UnknownCommandsFailWithOneLine) {
  for (const char* cmd : {"P", "x", "U"}) {
    Outcome r = Zerbant({cmd, "a.txt"});
    EXPECT_EQ(r.status, 1) << cmd;
    EXPECT_EQ(r.out, kBanner) << cmd;
    EXPECT_NE(r.err.find("unknown command"), std::string::npos) << cmd;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << cmd;
  }
}

// Three packs in a row: the plain one, one with D, and one with d that removes the source, whose
// date the unpack then restores.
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
  // times[0], the access time, is left alone by UTIME_OMIT; times[1] sets the modification time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {dated, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (work_ / "a.txt").c_str(), times, 0), 0);
  // An absolute source path still puts the archive beside the source in work_, where the unpack
  // below finds a.zrbt.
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
  // A missing source fails with its name in the error, and d has nothing it could delete.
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

// The existing target is made read-only, yet an unpack whose data checks out still replaces it.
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
  // Two bytes are XORed with 0x55, one near the end and one past the middle, so the unpack's check
  // must fail.
  a[a.size() - 3] = static_cast<char>(a[a.size() - 3] ^ 0x55);
  a[a.size() / 2 + 20] = static_cast<char>(a[a.size() / 2 + 20] ^ 0x55);
  WriteAll(work_ / "c.zrbt", a);
  Outcome r = Zerbant({"u", "c.zrbt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(ReadAll(work_ / "c.txt"), "old");
  // No temporary whose name starts with .zerbant- may remain in work_; rfind at position 0 tests
  // for that prefix.
  for (const auto& e : fs::directory_iterator(work_))
    EXPECT_EQ(e.path().filename().string().rfind(".zerbant-", 0), std::string::npos) << e.path();
}

// Only the last component of a stored name, split at a slash or a backslash, is created, and
// always in the cwd sub; C:\dir\y lands as y.
TEST_F(Console, HostileStoredNamesStayInTheCurrentDirectory) {
  struct Case {
    const char* stored;
    const char* lands_as;
  } cases[] = {{"../x", "x"}, {"/etc/x", "x"}, {"a\\b", "b"}, {"C:\\dir\\y", "y"}};
  for (const Case& c : cases) {
    // sub is rebuilt for every case so a file from an earlier case cannot pass the check.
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
    // ../x would land in work_ if the stored name were used as it stands.
    EXPECT_FALSE(fs::exists(work_ / "x")) << c.stored;
  }
}

// Unpacking in the program's directory refuses the names of the plug-in, the console and its
// settings file, leaving each byte for byte as it was.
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
  // The same archive unpacked in work_ writes zerbant.ini there like any other file.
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
  // Each method packs and unpacks every sample, empty and one-byte files included; the archive is
  // removed so the next method's pack starts fresh.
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
  // With no zerbant.ini the header text must hold HA=11, and neither pack nor unpack may create
  // the settings file.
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
  // Packer 3's library is never copied into prog_, so the pack fails with that library's message
  // and leaves no archive.
  SetMethod(3);
  WriteAll(work_ / "e.txt", "data");
  Outcome r = Zerbant({"p", "e.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Quessor not loaded!"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "e.zrbt"));
}

// A good archive whose method's library is not installed is not called
// damaged: the console names the library file and where it was looked for.
TEST_F(Console, MissingCodecLibraryIsNamedNotBlamedOnTheArchive) {
  // SetUp copies only files that exist, so builds without tarvex.so skip this test.
  if (!fs::exists(prog_ / "tarvex.so")) GTEST_SKIP() << "no tarvex.so built";
  SetMethod(12);
  WriteAll(work_ / "s.txt", test_data::AsString(test_data::Text(20000)));
  ASSERT_EQ(Zerbant({"p", "s.txt"}).status, 0);
  // The library goes only after the pack, so the archive is good and the unpack's failure can only
  // come from the missing library.
  fs::remove(prog_ / "tarvex.so");
  fs::remove(work_ / "s.txt");
  Outcome r = Zerbant({"u", "s.zrbt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Tarvex not loaded!"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tarvex.so"), std::string::npos) << r.err;
  // The error must hold prog_ as a canonical path, with any symlinks in the temp root resolved.
  EXPECT_NE(r.err.find(fs::canonical(prog_).string()), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "s.txt"));
}

}  // namespace

namespace {

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// The private directories the plug-in makes, wherever they were left.
std::vector<std::string> Leftovers(const std::vector<fs::path>& dirs) {
  std::vector<std::string> found;
  for (const fs::path& dir : dirs)
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().filename().string().rfind("zerbant-", 0) == 0) found.push_back(e.path().string());
  return found;
}

// A failed step says which file and the system's reason, in one line; what
// the plug-in refuses with a message of its own is not told twice.
TEST_F(Console, FailuresNameTheFileAndTheReasonOnce) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> args;
    rlim_t file_size_limit;
    const char* says;
  };
  // 200000 random bytes barely compress, so both the archive and the unpacked file pass the
  // 65536-byte limit.
  const std::string random = test_data::AsString(test_data::Random(200000, 77));
  const rlim_t kNoLimit = RLIM_INFINITY;
  std::vector<Case> cases = {
      {"directory source",
       [&] { fs::create_directory(work_ / "dir"); },
       {"p", "dir"},
       kNoLimit,
       "cannot pack 'dir': not a regular file"},
      {"directory archive", [] {}, {"u", "dir"}, kNoLimit, "cannot unpack 'dir': not a regular file"},
      {"missing source",
       [] {},
       {"p", "missing.txt", "d"},
       kNoLimit,
       "cannot pack 'missing.txt': No such file or directory"},
      // Sparse: the size costs no disk, and the console reads none of it.
      {"2 GiB source",
       [&] { WriteAll(work_ / "big.bin", ""), fs::resize_file(work_ / "big.bin", 1ull << 31); },
       {"p", "big.bin"},
       kNoLimit,
       "cannot pack 'big.bin': 2 GiB or larger"},
      {"archive name taken by a directory",
       [&] { WriteAll(work_ / "c.txt", "data"), fs::create_directory(work_ / "c.zrbt"); },
       {"p", "c.txt"},
       kNoLimit,
       "cannot create 'c.zrbt': Is a directory"},
      {"target name taken by a directory",
       [&] {
         // The unpack case needs a real archive whose source is gone and a directory standing
         // where the source would land.
         WriteAll(work_ / "t.txt", "data");
         ASSERT_EQ(Zerbant({"p", "t.txt", "d"}).status, 0);
         fs::create_directory(work_ / "t.txt");
       },
       {"u", "t.zrbt"},
       kNoLimit,
       "cannot create 't.txt': Is a directory"},
      {"archive past the file-size limit",
       [&] { WriteAll(work_ / "r.bin", random); },
       {"p", "r.bin"},
       65536,
       "cannot write 'r.zrbt': File too large"},
      {"output past the file-size limit",
       [&] {
         // Packed without a limit first, so only the later unpack meets the 65536-byte limit.
         WriteAll(work_ / "w.bin", random);
         ASSERT_EQ(Zerbant({"p", "w.bin", "d"}).status, 0);
       },
       {"u", "w.zrbt"},
       65536,
       "cannot write 'w.bin': File too large"},
      {"the plug-in's own refusal",
       [&] { WriteAll(prog_ / "zerbant.ini", "[main]\npacker=20\nblock=0\n"); },
       {"p", "c.txt"},
       kNoLimit,
       "Block size 0 KB is out of range"},
  };
  // Root passes directory permissions, so this case runs only for other users.
  if (geteuid() != 0)
    cases.push_back({"directory without write permission",
                     [&] {
                       fs::create_directory(work_ / "ro");
                       WriteAll(work_ / "ro" / "x.txt", "data");
                       fs::permissions(work_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
                     },
                     {"p", "ro/x.txt"},
                     kNoLimit,
                     "cannot create 'ro/x.zrbt': Permission denied"});
  // All cases share work_ in order; the plug-in's refusal packs c.txt, which an earlier case
  // wrote.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const auto start = std::chrono::steady_clock::now();
    RunOptions run;
    run.file_size_limit = c.file_size_limit;
    Outcome r = Zerbant(c.args, work_, run);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    // Five seconds per run; the 2 GiB case passes only if the console refuses by size without
    // reading the sparse file.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // After each failure no zerbant- directory may be left in work_ or the child's TMPDIR.
    EXPECT_EQ(Leftovers({work_, tmp_dir_}), std::vector<std::string>());
  }
  // Neither the refused archives nor the output past the limit may remain as partial files.
  EXPECT_FALSE(fs::exists(work_ / "big.zrbt"));
  EXPECT_FALSE(fs::exists(work_ / "r.zrbt"));
  EXPECT_FALSE(fs::exists(work_ / "w.bin"));
  // Write permission comes back so the temp root can be removed.
  if (geteuid() != 0) fs::permissions(work_ / "ro", fs::perms::owner_all);
}

// SIGINT, SIGTERM or SIGHUP in the middle of an operation: the console ends
// with 128 + the signal, and neither a private directory nor a partial file
// is left.
struct Interruption {
  const char* command;
  int method;        // 5: the stand-in library, 11: LZMA
  const char* mode;  // how the stand-in behaves
  int signal;
  // Another program's private directories appear meanwhile, in the
  // destination and in $TMPDIR: they are not the console's to remove.
  bool others = false;
};

class ConsoleSignal : public Console {
 protected:
  void Interrupt(const Interruption& c) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.method) + " " + c.mode + " " +
                 std::to_string(c.signal));
    if (!fs::exists(prog_ / "dovelin.so"))
      fs::copy_file(fs::path(ZERB_STANDIN_DIR) / "dovelin.so", prog_ / "dovelin.so");
    SetMethod(c.method);
    const bool pack = c.command[0] == 'p';
    WriteAll(work_ / "s.bin", c.method == 11 ? test_data::AsString(test_data::Text(3 << 20))
                                             : test_data::AsString(test_data::Random(1 << 20, 5)));
    fs::remove(work_ / "s.zrbt");
    // An unpack needs the archive alone, so the source is packed with d first.
    if (!pack) {
      ASSERT_EQ(Zerbant({"p", "s.bin", "d"}).status, 0);
    }
    RunOptions run;
    run.env = {{"ZERB_STANDIN_MODE", std::string("dovelin:") + c.mode}};
    pid_t pid = Start({c.command, pack ? "s.bin" : "s.zrbt"}, work_, run);
    ASSERT_GT(pid, 0);
    // Mid-way: the plug-in has made its private directory.
    const auto start = std::chrono::steady_clock::now();
    // Polls every 2 ms for up to 10 s for a zerbant- entry in work_, which marks the operation as
    // under way.
    while (Leftovers({work_}).empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(Leftovers({work_}).empty()) << "the operation did not start";
    std::vector<std::string> others;
    // The foreign directories appear after the console's own, so the only leftovers expected are
    // exactly these, sorted to compare with the sorted result.
    if (c.others) {
      for (const fs::path& other : {work_ / "zerbant-OTHER1", tmp_dir_ / "zerbant-OTHER2"}) {
        fs::create_directory(other);
        WriteAll(other / "f", "not the console's");
        others.push_back(other.string());
      }
      std::sort(others.begin(), others.end());
    }
    kill(pid, c.signal);
    const auto signalled = std::chrono::steady_clock::now();
    int st = 0;
    pid_t ended = 0;
    // Polls with WNOHANG for up to 15 s; a console still running then is killed and reaped so no
    // child outlives the test.
    while ((ended = waitpid(pid, &st, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - signalled < std::chrono::seconds(15))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      FAIL() << "the console did not end";
    }
    // The console must exit by itself rather than die by the signal, with 128 plus the signal
    // number, such as 130 for SIGINT.
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
    EXPECT_EQ(WEXITSTATUS(st), 128 + c.signal);
    const std::string err = ReadAll(root_ / "stderr");
    EXPECT_NE(err.find("stopped by SIG"), std::string::npos) << err;
    std::vector<std::string> left = Leftovers({work_, tmp_dir_});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, others);
    if (c.others) {
      // The message must name the foreign directory left in work_.
      EXPECT_NE(err.find("left '" + (work_ / "zerbant-OTHER1").string() + "'"), std::string::npos) << err;
      EXPECT_TRUE(fs::exists(work_ / "zerbant-OTHER1" / "f") && fs::exists(tmp_dir_ / "zerbant-OTHER2" / "f"));
      fs::remove_all(work_ / "zerbant-OTHER1");
      fs::remove_all(tmp_dir_ / "zerbant-OTHER2");
    }
    // A pack keeps s.bin and leaves no archive; an unpack keeps s.zrbt and leaves no s.bin.
    EXPECT_EQ(fs::exists(work_ / "s.zrbt"), !pack);
    EXPECT_EQ(fs::exists(work_ / "s.bin"), pack);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(6));
  }
};

// A coder that reports progress stops at its next report.
TEST_F(ConsoleSignal, StopsAtTheNextProgressReport) {
  for (const Interruption& c : {Interruption{"p", 5, "slow", SIGINT}, Interruption{"p", 5, "slow", SIGHUP},
                                Interruption{"u", 5, "slow", SIGTERM}, Interruption{"p", 11, "", SIGINT}})
    Interrupt(c);
}

// One that goes quiet is not waited for beyond a few seconds.
TEST_F(ConsoleSignal, EndsAQuietPack) { Interrupt({"p", 5, "stall", SIGTERM, true}); }
TEST_F(ConsoleSignal, EndsAQuietUnpack) { Interrupt({"u", 5, "stall", SIGINT}); }

}  // namespace

namespace {

// A signal while "d" tests the finished archive: the archive stays, and
// so does the source, and the message says both.
TEST_F(ConsoleSignal, AfterTheArchiveWasWrittenSaysSo) {
  fs::copy_file(fs::path(ZERB_STANDIN_DIR) / "dovelin.so", prog_ / "dovelin.so");
  SetMethod(5);
  WriteAll(work_ / "s.bin", test_data::AsString(test_data::Random(1 << 20, 6)));
  RunOptions run;
  run.env = {{"ZERB_STANDIN_MODE", "dovelin:slow"}};
  const pid_t pid = Start({"p", "s.bin", "d"}, work_, run);
  ASSERT_GT(pid, 0);
  const auto start = std::chrono::steady_clock::now();
  while (!fs::exists(work_ / "s.zrbt") && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(fs::exists(work_ / "s.zrbt")) << "the pack did not finish";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGINT);
  const Outcome r = Finish(pid);
  EXPECT_EQ(r.status, 128 + SIGINT);
  // One message must report the signal, the written archive and the kept source.
  EXPECT_NE(r.err.find("stopped by SIGINT; 's.zrbt' was written, 's.bin' was kept"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(work_ / "s.zrbt"));
  EXPECT_TRUE(fs::exists(work_ / "s.bin"));
  EXPECT_EQ(Leftovers({work_, tmp_dir_}), std::vector<std::string>());
}

}  // namespace

namespace {

// A file system that counts no inodes (tmpfs with nr_inodes=0, btrfs) is
// not full: a failed write there is not called "No space left on device".
TEST_F(Console, NoInodeCountIsNoFullDisk) {
  // unshare -rm proves an unprivileged user and mount namespace can be made; without them the test
  // is skipped.
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and mount namespaces here";
  fs::copy_file(fs::path(ZERB_STANDIN_DIR) / "dovelin.so", prog_ / "dovelin.so");
  SetMethod(5);
  fs::create_directory(work_ / "mnt");
  WriteAll(work_ / "s.bin", "a source that the failing library never packs\n");
  const std::string mnt = (work_ / "mnt").string();
  const std::string cmd = "cd '" + work_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR='" +
                          tmp_dir_.string() + "' ZERB_STANDIN_MODE=dovelin:fail unshare -rm sh -c \"mount -t tmpfs " +
                          "-o nr_inodes=0,size=4m none '" + mnt + "' && cp s.bin '" + mnt + "' && cd '" + mnt +
                          "' && exec '" + (prog_ / "zerbant").string() + "' p s.bin\" </dev/null >'" +
                          (root_ / "stdout").string() + "' 2>'" + (root_ / "stderr").string() + "'";
  const int status = std::system(cmd.c_str());
  const std::string err = ReadAll(root_ / "stderr");
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  // The failure must not be reported as a full disk, though the mounted file system counts no
  // inodes.
  EXPECT_EQ(err.find("No space left"), std::string::npos) << err;
}

}  // namespace
