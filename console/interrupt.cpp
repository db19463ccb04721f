#include "interrupt.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform.h"

namespace interrupt {
namespace {

// How long a coder may go on without a progress report after the signal.
constexpr std::chrono::seconds kGrace{3};
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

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

void ClosePipe() {
  for (int& fd : g_wake) {
    const int was = fd;
    fd = -1;
    if (was >= 0) ::close(was);
  }
}

// Only the handler's end may not block.
bool OpenPipe() {
  if (::pipe2(g_wake, O_CLOEXEC) != 0) {
    g_wake[0] = g_wake[1] = -1;
    return false;
  }
  if (::fcntl(g_wake[1], F_SETFL, O_NONBLOCK) != 0) {
    ClosePipe();
    return false;
  }
  return true;
}

// A directory as the plug-in names its private ones.
bool IsPrivateName(const char* name) {
  const size_t prefix = sizeof zplat::kPrivateDirectoryPrefix - 1;
  return std::strncmp(name, zplat::kPrivateDirectoryPrefix, prefix) == 0 &&
         std::strlen(name) == zplat::kPrivateDirectoryNameSize;
}

using Entry = std::pair<dev_t, ino_t>;

// Calls fn(dir_fd, name, stat) for every entry of the directory that
// parent_fd names by sub ("." for itself); links are not followed.
template <class Fn>
void ForEachEntry(int parent_fd, const char* sub, Fn fn) {
  const int fd = ::openat(parent_fd, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    struct stat st;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) fn(e->d_name, st);
  }
  ::closedir(d);
}

// The private directories of this user that the destination holds now.
std::set<std::pair<Entry, std::string>> PrivateDirs(int dest_fd) {
  std::set<std::pair<Entry, std::string>> found;
  ForEachEntry(dest_fd, ".", [&](const char* name, const struct stat& st) {
    if (IsPrivateName(name) && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
      found.insert({{st.st_dev, st.st_ino}, name});
  });
  return found;
}

// The files this process holds open, by identity.
std::set<Entry> OpenFiles() {
  std::set<Entry> open;
  ForEachEntry(AT_FDCWD, "/proc/self/fd", [&](const char* name, const struct stat&) {
    struct stat st;
    if (::fstat(std::atoi(name), &st) == 0 && S_ISREG(st.st_mode)) open.insert({st.st_dev, st.st_ino});
  });
  return open;
}

bool HoldsOpenFile(int dest_fd, const std::string& name, const std::set<Entry>& open) {
  bool holds = false;
  ForEachEntry(dest_fd, name.c_str(), [&](const char*, const struct stat& st) {
    if (S_ISREG(st.st_mode) && open.count({st.st_dev, st.st_ino})) holds = true;
  });
  return holds;
}

// The coder may still add a file while the tree goes: a few passes.
void RemoveTree(int parent_fd, const std::string& name) {
  for (int pass = 0; pass < 5 && !zplat::RemoveDirectoryAt(parent_fd, name); ++pass) {
  }
}

struct Watch {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  int dest_fd = -1;
  std::string dest;  // with a trailing '/', for the message
  std::string own_temp;
  std::set<Entry> before;
};
Watch g_watch;

// Removes the destination's new private directories that hold a file of
// this process; adds the names of the others to left.
void Sweep(std::set<std::string>* left) {
  if (g_watch.dest_fd < 0) return;
  const std::set<Entry> open = OpenFiles();
  for (const auto& [id, name] : PrivateDirs(g_watch.dest_fd)) {
    if (g_watch.before.count(id)) continue;
    if (HoldsOpenFile(g_watch.dest_fd, name, open)) {
      RemoveTree(g_watch.dest_fd, name);
      left->erase(name);
    } else {
      left->insert(name);
    }
  }
}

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
    // The operation did not come back: what it made goes now, and the
    // process ends while the lock keeps the main thread from going on.
    std::set<std::string> left;
    Sweep(&left);
    if (!g_watch.own_temp.empty()) RemoveTree(AT_FDCWD, g_watch.own_temp);
    // Once more: the coder may have gone on meanwhile.
    Sweep(&left);
    std::string text = std::string("stopped by ") + SignalName(g_signal.load());
    for (const std::string& name : left)
      text += "; left '" + g_watch.dest + name + "', which holds no file of this process";
    WriteLine(text);
    ::_exit(ExitStatus(g_signal.load()));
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

Guard::Guard(const std::string& destination, const std::string& own_temp) {
  // Without the pipe nobody would act on a signal: the defaults stay.
  if (!OpenPipe()) return;
  {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.done = false;
    g_watch.dest = zplat::WithTrailingSlash(destination);
    g_watch.own_temp = own_temp;
    // The paths may be long; the watchdog works from this descriptor.
    g_watch.dest_fd = ::open(g_watch.dest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    g_watch.before.clear();
    if (g_watch.dest_fd >= 0)
      for (const auto& found : PrivateDirs(g_watch.dest_fd)) g_watch.before.insert(found.first);
  }
  watchdog_ = std::thread(WatchOperation);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &previous_[i]);
}

Guard::~Guard() {
  if (!watchdog_.joinable()) return;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.done = true;
  }
  g_watch.done_cv.notify_all();
  const char byte = 'd';
  (void)!::write(g_wake[1], &byte, 1);
  watchdog_.join();
  std::lock_guard<std::mutex> lock(g_watch.mutex);
  if (g_watch.dest_fd >= 0) ::close(g_watch.dest_fd);
  g_watch.dest_fd = -1;
  ClosePipe();
}

}  // namespace interrupt
