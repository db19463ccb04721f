// Tests and checks that need no spare disk, and what the host is told,
// through the exports of the built zerbanttc.wcx: the plug-in's own coders
// test without a file, a codec library's decode goes where it fits, a
// library without its unpack entry still packs, binding messages come once
// per operation, and the host sees only the names it gave.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>

#include "wcx_fixture.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In a private mount namespace (a user namespace of its own when the
// process may not make one otherwise), a tmpfs of the given KiB at each
// directory; what the directory held is hidden meanwhile.
bool MountSmallFileSystems(const std::vector<std::pair<std::string, int>>& mounts) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteProcFile("/proc/self/setgroups", "deny");
    if (!WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  for (const auto& [dir, kib] : mounts)
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + std::to_string(kib) + "k").c_str()) != 0) return false;
  return true;
}

constexpr int kNoNamespace = 77;

// Runs fn in a forked child with the small file systems mounted and its
// standard error in err_path; answers fn's result (kNoNamespace when the
// system lets the test mount nothing).
int WithSmallFileSystems(const std::vector<std::pair<std::string, int>>& mounts, const std::string& err_path,
                         const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err >= 0) ::dup2(err, 2);
    if (!MountSmallFileSystems(mounts)) ::_exit(kNoNamespace);
    const int r = fn();
    std::fflush(nullptr);
    ::_exit(r);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ChecksTest : public WcxTest {
 protected:
  // The plug-in directory again, inside a tmpfs mounted over TMPDIR (it
  // lives there): the libraries named and the settings of method.
  void RestorePluginDir(const Strings& libraries, int method) {
    fs::create_directories(host_->PluginDir());
    for (const std::string& name : libraries) libs_->Install(name);
    Settings(method);
  }
};

// Testing with the plug-in's own coders writes no file at all: with every
// file limited to 64 KiB, archives of 300 KB test as good, and damage is
// still found by the recorded size and CRC-32.
TEST_F(ChecksTest, OwnCodersTestWithoutAFile) {
  const std::string data = Source(300000);
  standin::WriteFile(work_ + "src.bin", data);
  const std::string archive = work_ + "a.zer";
  for (const auto& [method, coder] : kOwnCoder) {
    SCOPED_TRACE(coder);
    Settings(method);
    ASSERT_EQ(Pack(archive), 0);
    ASSERT_EQ(Open(archive), 0);
    g_progress.clear();
    EXPECT_EQ(WithFileSizeLimit(64 * 1024, [&] { return Test(); }), 0);
    // Reports name the archive, never a temporary name.
    for (const auto& [name, size] : g_progress)
      if (!name.empty() && name != "(null)") {
        EXPECT_EQ(name, archive);
      }
    EXPECT_EQ(TmpLeftovers(), Strings{});

    // A payload byte changed: the coder, the size or the CRC-32 tells.
    std::string bytes = standin::ReadFile(archive);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    const std::string bad = work_ + "bad.zer";
    standin::WriteFile(bad, bytes);
    ASSERT_EQ(Open(bad), 0);
    const int32_t r = WithFileSizeLimit(64 * 1024, [&] { return Test(); });
    EXPECT_TRUE(r == kErrBadArchive || r == kErrReadFailed) << r;
    fs::remove(bad);
  }
}

// The decode that checks a codec library's pack, and the test of such an
// archive, go where the recorded size fits: a TMPDIR of 200 KiB leaves the
// archive's own directory; where neither has room, the pack says so and
// the old archive stays.
TEST_F(ChecksTest, LibraryDecodeGoesWhereItFits) {
  const std::string err_path = tmp_->Path() + "stderr";
  const std::string data = Source(1 << 20);
  const std::string archive = work_ + "a.zer";

  int r = WithSmallFileSystems({{tmpdir_, 200}}, err_path, [&] {
    RestorePluginDir({"orvanel"}, 0);
    standin::WriteFile(work_ + "src.bin", data);
    if (Pack(archive) != 0) return 1;
    if (Open(archive) != 0) return 2;
    if (Test() != 0) return 3;
    if (Extract(nullptr, work_ + "out.bin") != 0 || standin::ReadFile(work_ + "out.bin") != data) return 4;
    return TmpLeftovers().empty() ? 0 : 5;
  });
  if (r == kNoNamespace) GTEST_SKIP() << "no mount namespace for a small TMPDIR";
  EXPECT_EQ(r, 0) << standin::ReadFile(err_path);
  EXPECT_EQ(standin::ReadFile(err_path), "");

  // 3 MiB beside the archive: the source, the new archive, and no room
  // for a check of 1 MiB more.
  r = WithSmallFileSystems({{tmpdir_, 200}, {work_, 3 << 10}}, err_path, [&] {
    RestorePluginDir({"orvanel"}, 0);
    standin::WriteFile(work_ + "src.bin", data);
    standin::WriteFile(archive, "old archive");
    if (Pack(archive) != kErrWriteFailed) return 1;
    if (standin::ReadFile(archive) != "old archive") return 2;
    return WorkFiles() == Strings{"a.zer", "src.bin"} ? 0 : 3;
  });
  EXPECT_EQ(r, 0);
  const std::string err = standin::ReadFile(err_path);
  EXPECT_EQ(Occurrences(err, "There is no room to check the packed data of '" + archive + "'"), 1u) << err;
  EXPECT_EQ(err.find("did not write"), std::string::npos) << err;
}

// Binding messages, once per operation, and the result each gives. A
// library without its unpack entry still packs (its other entries are
// usable); what it wrote cannot be checked here and is kept as it is.
TEST_F(ChecksTest, BindingMessagesOncePerOperation) {
  struct Case {
    const char* what;
    int method;
    bool classic;
    std::function<void(standin::Libraries&)> setup;
    const char* message;
    int32_t pack, extract;  // extract: -1 when no archive is made
  };
  const std::vector<Case> cases = {
      {"quessor missing, classic packer 3", 3, true, [](auto& l) { l.Remove("quessor"); }, "Quessor not loaded!", 0, 0},
      {"mavrose missing", 1, false, [](auto& l) { l.Remove("mavrose"); }, "Mavrose not loaded!", kErrWriteFailed, -1},
      {"orvanel without its unpack entry", 0, false, [](auto& l) { l.InstallVariant("orvanel-nounpack", "orvanel"); },
       "Functions not found!", 0, kErrNotSupported},
      {"dovelin without its unpack entry", 5, false, [](auto& l) { l.InstallVariant("dovelin-nounpack", "dovelin"); },
       "Functions not found!", 0, kErrNotSupported},
      {"classic, orvanel without its seek entry", 0, true,
       [](auto& l) { l.InstallVariant("orvanel-nounpack", "orvanel"); }, "Functions not found!", 0, 0},
  };
  const std::string data = Source(50000);
  standin::WriteFile(work_ + "src.bin", data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    libs_->InstallAll();
    c.setup(*libs_);
    Settings(c.method);
    const std::string archive = work_ + (c.classic ? "a.ppmd" : "a.zer");
    fs::remove(archive);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Pack(archive), c.pack);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(err, c.message), 1u) << err;
    EXPECT_EQ(err.find("did not write"), std::string::npos) << err;
    if (c.extract < 0) {
      EXPECT_FALSE(fs::exists(archive));
      continue;
    }
    ASSERT_EQ(Open(archive), 0);
    const std::string out = work_ + "out.bin";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Extract(nullptr, out), c.extract);
    err = testing::internal::GetCapturedStderr();
    EXPECT_LE(Occurrences(err, c.message), 1u) << err;
    EXPECT_EQ(fs::exists(out), c.extract == 0);
    if (c.extract == 0) {
      EXPECT_EQ(standin::ReadFile(out), data);
    }
    // An archive already there is never replaced by one that cannot be
    // checked; with the whole library it is.
    if (c.pack == 0 && !c.classic) {
      testing::internal::CaptureStderr();
      EXPECT_EQ(Pack(archive), kErrNotSupported);
      err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("the existing archive was kept"), std::string::npos) << err;
      EXPECT_TRUE(fs::exists(archive));
    }
    // The whole library again: what was packed is good.
    libs_->InstallAll();
    ASSERT_EQ(Open(archive), 0);
    EXPECT_EQ(Test(), 0);
    fs::remove(out);
  }
}

// The host sees the names it gave: a PPMZ extraction reports the
// destination, not the name it is decoded under; a pack whose check fails
// names the user's archive, not the temporary one.
TEST_F(ChecksTest, HostSeesItsOwnNames) {
  const std::string data = Source(200000);
  standin::WriteFile(work_ + "src.bin", data);
  Settings(4);
  const std::string archive = work_ + "a.zer", out = work_ + "x.bin";
  ASSERT_EQ(Pack(archive), 0);
  ASSERT_EQ(Open(archive), 0);
  g_progress.clear();
  ASSERT_EQ(Extract(nullptr, out), 0);
  size_t named = 0;
  for (const auto& [name, size] : g_progress)
    if (!name.empty() && name != "(null)") {
      EXPECT_EQ(name, out);
      ++named;
    }
  EXPECT_GT(named, 0u);

  Settings(5);
  libs_->SetMode("dovelin:partial");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Pack(work_ + "b.zer"), kErrWriteFailed);
  const std::string err = testing::internal::GetCapturedStderr();
  libs_->SetMode("");
  EXPECT_NE(err.find("of '" + work_ + "b.zer'"), std::string::npos) << err;
  EXPECT_EQ(err.find(work_ + "zerbant-"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(work_ + "b.zer"));
}

}  // namespace
