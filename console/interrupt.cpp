#include "interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace interrupt {
namespace {

// How long a coder may go on without a progress report after the signal.
constexpr std::chrono::seconds kGrace{3};

std::atomic<int> g_signal{0};
// The handler wakes the watchdog through this pipe; write() is safe in a
// signal handler, a condition variable is not.
int g_wake[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  int expected = 0;
  g_signal.compare_exchange_strong(expected, signal);
  const char byte = 's';
  if (g_wake[1] >= 0) (void)!::write(g_wake[1], &byte, 1);
  errno = saved;
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Only the handler's end may not block.
    if (::pipe2(g_wake, O_CLOEXEC) != 0 || ::fcntl(g_wake[1], F_SETFL, O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
  });
}

// A directory as mkdtemp names the plug-in's: "zerbant-" and six characters.
bool IsPrivateName(const char* name) { return std::strncmp(name, "zerbant-", 8) == 0 && std::strlen(name) == 14; }

using Entry = std::pair<dev_t, ino_t>;

// The private directories of this user that are there now, by identity.
std::set<Entry> PrivateDirs(const std::string& dir, std::vector<std::string>* paths = nullptr) {
  std::set<Entry> found;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return found;
  while (const dirent* e = ::readdir(d)) {
    if (!IsPrivateName(e->d_name)) continue;
    struct stat st;
    const std::string path = dir + e->d_name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    found.insert({st.st_dev, st.st_ino});
    if (paths) paths->push_back(path);
  }
  ::closedir(d);
  return found;
}

void RemoveTree(const std::string& path) {
  // The coder may still add a file while the tree goes: a few passes.
  for (int pass = 0; pass < 5; ++pass) {
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) -> int {
          ::remove(p);
          return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
  }
}

struct Watch {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::vector<std::string> dirs;
  std::vector<std::set<Entry>> before;
};
Watch g_watch;

void WriteLine(const std::string& text) {
  const std::string line = "zerbant: " + text + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void WatchOperation() {
  for (;;) {
    // Woken by the handler, or by the end of the scope.
    char byte;
    const ssize_t n = ::read(g_wake[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    if (g_watch.done) return;
    if (g_signal.load() == 0) continue;
    if (g_watch.done_cv.wait_for(lock, kGrace, [] { return g_watch.done; })) return;
    // The operation did not come back: its directories go now, and the
    // process ends while the lock keeps the main thread from going on.
    for (size_t i = 0; i < g_watch.dirs.size(); ++i) {
      std::vector<std::string> paths;
      PrivateDirs(g_watch.dirs[i], &paths);
      for (const std::string& path : paths) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || g_watch.before[i].count({st.st_dev, st.st_ino})) continue;
        RemoveTree(path);
      }
    }
    const int signal = g_signal.load();
    WriteLine(std::string("stopped by ") + SignalName(signal));
    ::_exit(ExitStatus(signal));
  }
}

}  // namespace

int Received() { return g_signal.load(); }

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

Guard::Guard(std::vector<std::string> dirs) {
  InstallHandlers();
  if (g_wake[0] < 0) return;
  {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.done = false;
    g_watch.dirs.clear();
    g_watch.before.clear();
    for (std::string& dir : dirs) {
      if (!dir.empty() && dir.back() != '/') dir += '/';
      g_watch.before.push_back(PrivateDirs(dir));
      g_watch.dirs.push_back(std::move(dir));
    }
  }
  watchdog_ = std::thread(WatchOperation);
}

Guard::~Guard() {
  if (!watchdog_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.done = true;
  }
  g_watch.done_cv.notify_all();
  const char byte = 'd';
  (void)!::write(g_wake[1], &byte, 1);
  watchdog_.join();
}

}  // namespace interrupt
