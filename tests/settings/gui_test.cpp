// zerbant-settings on a virtual X server: typed input reaches the settings
// file, and screenshots of the dialog and a message box are kept in the
// build directory for a look at the layout. Skips without Xvfb or xdotool.
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "byte_order.h"
#include "config.h"
#include "ini_file.h"
#include "platform.h"
#include "settings.h"
#include "test_util.h"
#include "x_close.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string cand = p.substr(start, end - start) + "/" + name;
    if (zplat::IsRegularFile(cand) && ::access(cand.c_str(), X_OK) == 0) return cand;
    start = end + 1;
  }
  return "";
}

// Starts a program with stdout into a pipe (when out_fd is given) and the
// given descriptor kept open as fd 3 (when keep_fd >= 0).
pid_t Start(const std::vector<std::string>& args, int* out_fd = nullptr, int keep_fd = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int pipefd[2] = {-1, -1};
  if (out_fd) {
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  }
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&fa, keep_fd, 3);
  pid_t pid = -1;
  int err = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (out_fd) {
    ::close(pipefd[1]);
    *out_fd = pipefd[0];
  }
  return err == 0 ? pid : -1;
}

// Waits for a child until the deadline; kills it when the time is up.
// Returns its exit status, or -1 when it had to be killed.
int WaitUntil(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs a tool to its end within the time limit and returns its output.
int RunTool(const std::vector<std::string>& args, int seconds, std::string* out = nullptr) {
  int fd = -1;
  pid_t pid = Start(args, &fd);
  if (pid < 0) return -1;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  std::string text;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (out) *out = text;
  return WaitUntil(pid, deadline);
}

// Width and height from a PNG's header, or false when it is no PNG.
bool PngSize(const std::string& path, uint32_t* w, uint32_t* h) {
  std::string b = Slurp(path);
  if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) return false;
  *w = DecodeBigEndian32(b.data() + 16);
  *h = DecodeBigEndian32(b.data() + 20);
  return true;
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = FindInPath("Xvfb");
    xdotool_ = FindInPath("xdotool");
    if (xvfb_.empty() || xdotool_.empty()) GTEST_SKIP() << "Xvfb or xdotool missing";
    program_ = std::string(ZERB_OUT_DIR) + "/zerbant-settings";
    ASSERT_TRUE(zplat::IsRegularFile(program_));
    // Xvfb picks a free display itself and tells its number through fd 3.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    server_ = Start({xvfb_, "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, nullptr, fds[1]);
    ::close(fds[1]);
    ASSERT_GT(server_, 0);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
      char buf[32];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
    number.pop_back();
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // GTK keeps its caches to the end
  }

  void TearDown() override { StopServer(); }

  void StopServer() {
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      WaitUntil(server_, Clock::now() + std::chrono::seconds(5));
      server_ = -1;
    }
  }

  // The id of the first visible window with this title, or "".
  std::string WaitWindow(const std::string& title_regex) {
    std::string out;
    RunTool({xdotool_, "search", "--sync", "--onlyvisible", "--name", title_regex}, 20, &out);
    return out.substr(0, out.find('\n'));
  }

  bool Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool_);
    return RunTool(args, 20) == 0;
  }

  bool Screenshot(const std::string& wid, const std::string& png) {
    std::string import = FindInPath("import");
    if (import.empty()) return false;
    return RunTool({import, "-window", wid, png}, 20) == 0;
  }

  zplat::TempDirectory dir_{zplat::SystemTempDir()};
  std::string path_ = dir_.Path() + kSettingsFileName;
  std::string xvfb_, xdotool_, program_, display_;
  pid_t server_ = -1;
};

TEST_F(GuiTest, KeyboardEditsReachTheFile) {
  const std::string foreign = "; kept\n[other]\nmemory=7\n";
  Spit(path_, foreign + "[main]\nmemory=100\npacker=0\n");
  std::vector<std::string> messages;
  zplat::SetMessageSink([&](const std::string& t) { messages.push_back(t); });

  // The export's own path: start the program and wait for it.
  std::atomic<bool> done{false};
  std::thread dialog([&] {
    ShowConfigDialog(path_, ZERB_OUT_DIR);
    done = true;
  });
  std::string wid = WaitWindow("^Zerbant configuration$");
  bool typed = !wid.empty() && Xdo({"windowfocus", "--sync", wid}) &&
               // The method list has the focus: PPMd -> PPMd-J, then on to the memory edit.
               Xdo({"key", "--delay", "60", "Home", "Down", "Down", "Down", "Tab", "Tab", "ctrl+a"}) &&
               Xdo({"type", "--delay", "30", "1000"}) && Xdo({"key", "Return"});  // Save is the default button
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!done && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!done) StopServer();  // ends the program, and so the wait
  dialog.join();
  zplat::SetMessageSink(nullptr);

  ASSERT_FALSE(wid.empty()) << "no dialog window";
  EXPECT_TRUE(typed);
  EXPECT_TRUE(messages.empty()) << messages[0];
  const std::string after = Slurp(path_);
  EXPECT_EQ(after.substr(0, foreign.size()), foreign);
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("main", "memory", 0), 512) << after;
  EXPECT_EQ(ini.ReadInteger("main", "packer", 0), 3) << after;
  EXPECT_EQ(ini.ReadInteger("main", "order", 0), 16) << after;
}

TEST_F(GuiTest, ScreenshotsOfTheDialogAndAMessageBox) {
  Spit(path_, "[main]\npacker=21\nblock=4096\ncomment=Packed on a virtual screen\n");
  const std::string shots = ZERB_TEST_BIN_DIR;

  pid_t app = Start({program_, path_});
  ASSERT_GT(app, 0);
  std::string wid = WaitWindow("^Zerbant configuration$");
  bool shot = !wid.empty() && Screenshot(wid, shots + "/settings-dialog.png");
  ::kill(app, SIGTERM);
  WaitUntil(app, Clock::now() + std::chrono::seconds(5));
  ASSERT_FALSE(wid.empty()) << "no dialog window";
  if (!shot && FindInPath("import").empty()) GTEST_SKIP() << "no screenshot tool";
  ASSERT_TRUE(shot);
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(PngSize(shots + "/settings-dialog.png", &w, &h));
  // No window manager: the window is the client area alone.
  EXPECT_EQ(w, uint32_t(SettingsDialog::kClientWidth));
  EXPECT_EQ(h, uint32_t(SettingsDialog::kClientHeight));
  EXPECT_EQ(Slurp(path_), "[main]\npacker=21\nblock=4096\ncomment=Packed on a virtual screen\n")
      << "closing without Save writes nothing";

  // A message box closes with Return and ends the program with 0.
  pid_t box = Start({program_, "--message", "Quessor not loaded!"});
  ASSERT_GT(box, 0);
  wid = WaitWindow("^Zerbant$");
  shot = !wid.empty() && Screenshot(wid, shots + "/message-box.png");
  bool closed = !wid.empty() && Xdo({"windowfocus", "--sync", wid}) && Xdo({"key", "Return"});
  int status = WaitUntil(box, Clock::now() + std::chrono::seconds(10));
  ASSERT_FALSE(wid.empty()) << "no message window";
  EXPECT_TRUE(shot);
  EXPECT_TRUE(PngSize(shots + "/message-box.png", &w, &h));
  EXPECT_TRUE(closed);
  EXPECT_EQ(status, 0);
}

// Esc and the close button end the dialog as a GTK dialog ends: the
// program exits 0 and the file keeps what it held, typed edits or not.
TEST_F(GuiTest, EscAndTheCloseButtonCloseWithoutSaving) {
  const std::string stored = "[main]\nmemory=100\npacker=0\n";
  for (const char* how : {"Escape", "close button"}) {
    SCOPED_TRACE(how);
    Spit(path_, stored);
    pid_t app = Start({program_, path_});
    ASSERT_GT(app, 0);
    std::string wid = WaitWindow("^Zerbant configuration$");
    // The memory edit gets 1000; nothing may reach the file.
    bool typed = !wid.empty() && Xdo({"windowfocus", "--sync", wid}) &&
                 Xdo({"key", "--delay", "60", "Tab", "Tab", "ctrl+a"}) && Xdo({"type", "--delay", "30", "1000"});
    bool asked = std::string(how) == "Escape" ? Xdo({"key", "Escape"}) : SendCloseRequest(display_, wid);
    int status = WaitUntil(app, Clock::now() + std::chrono::seconds(10));
    ASSERT_FALSE(wid.empty()) << "no dialog window";
    EXPECT_TRUE(typed);
    EXPECT_TRUE(asked);
    EXPECT_EQ(status, 0) << "-1: the dialog stayed open";
    EXPECT_EQ(Slurp(path_), stored);
  }
}

}  // namespace
