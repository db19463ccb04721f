/*
 * The POSIX layer of the zplat namespace. It covers a move-only File that owns a descriptor, path
 * queries and string-only path helpers, directories removed with their contents when their owner
 * is destroyed, DOS time packing, and a process-wide message sink. Every failure that throws goes
 * through Fail, which builds an IoError naming the action, the path and the errno text. Directory
 * removal works through descriptors opened with O_NOFOLLOW, so links are never walked into.
 * Messages go to an installed sink if there is one, otherwise to the settings program, and as a
 * last resort to standard error.
 */
#include "platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "regular_file.h"

// posix_spawn is passed this, so a spawned program inherits the current environment.
extern char** environ;

namespace zplat {

namespace {

// err is a parameter so callers can pass a saved errno or a chosen code such as EINVAL or ENOSPC.
[[noreturn]] void Fail(IoFailure failure, const std::string& what, const std::string& path, int err) {
  throw IoError(failure, what + " '" + path + "': " + std::strerror(err));
}

}  // namespace

// ---- File ------------------------------------------------------------------

File::~File() {
  // The result of close is ignored here; only Close reports a close error.
  if (fd_ >= 0) ::close(fd_);
}

// The moved-from handle is left at -1, so its destructor does not close the descriptor now owned
// by this one.
File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // Without the self check, self-assignment would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File File::OpenRead(const std::string& path) {
  int err = 0;
  int fd = OpenRegularFile(path.c_str(), O_RDONLY, &err);
  if (fd < 0) Fail(IoFailure::kOpen, "cannot open", path, err);
  return File(fd, path);
}

File File::TryOpenRead(const std::string& path) {
  int err = 0;
  int fd = OpenRegularFile(path.c_str(), O_RDONLY, &err);
  // A failed open gives a default File instead of throwing, and the error code is dropped.
  return fd < 0 ? File() : File(fd, path);
}

File File::OpenReadWrite(const std::string& path) {
  int err = 0;
  int fd = OpenRegularFile(path.c_str(), O_RDWR, &err);
  if (fd < 0) Fail(IoFailure::kOpen, "cannot open", path, err);
  return File(fd, path);
}

File File::Create(const std::string& path) {
  // Only a regular file is replaced; a link is never followed.
  struct stat st;
  // An existing directory, link or device is refused with EINVAL. A missing path passes on to
  // open, which creates it.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) Fail(IoFailure::kCreate, "cannot create", path, EINVAL);
  // O_NOFOLLOW also makes the open fail if a link appears at the path after the lstat check.
  // O_TRUNC empties an existing file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail(IoFailure::kCreate, "cannot create", path, errno);
  return File(fd, path);
}

File File::CreateNew(const std::string& path) {
  // O_EXCL fails if anything at all exists at the path, so this never replaces a file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail(IoFailure::kCreate, "cannot create", path, errno);
  return File(fd, path);
}

size_t File::Read(void* buf, size_t n) {
  for (;;) {
    // One read call may return fewer than n bytes. Zero means end of file, and EINTR is retried.
    ssize_t r = ::read(fd_, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) Fail(IoFailure::kRead, "cannot read", path_, errno);
  }
}

size_t File::ReadFull(void* buf, size_t n) {
  size_t done = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (done < n) {
    size_t r = Read(p + done, n - done);
    // The result is short of n only at end of file; errors throw inside Read.
    if (r == 0) break;
    done += r;
  }
  return done;
}

// pread leaves the descriptor's offset unchanged, which is why this method can be const.
size_t File::ReadFullAt(void* buf, size_t n, int64_t pos) const {
  if (pos < 0) Fail(IoFailure::kRead, "cannot seek in", path_, EINVAL);
  size_t done = 0;
  auto* p = static_cast<unsigned char*>(buf);
  while (done < n) {
    const ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail(IoFailure::kRead, "cannot read", path_, errno);
    }
    done += static_cast<size_t>(r);
  }
  return done;
}

void File::WriteAll(const void* buf, size_t n) {
  const auto* p = static_cast<const unsigned char*>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail(IoFailure::kWrite, "cannot write", path_, errno);
    }
    // A write of zero bytes is reported as a full disk, so the loop cannot spin forever.
    if (w == 0) Fail(IoFailure::kWrite, "cannot write", path_, ENOSPC);
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void File::Seek(int64_t pos) {
  // A negative position is rejected with EINVAL before lseek is called.
  if (pos < 0 || ::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0)
    Fail(IoFailure::kRead, "cannot seek in", path_, pos < 0 ? EINVAL : errno);
}

int64_t File::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) Fail(IoFailure::kRead, "cannot stat", path_, errno);
  return st.st_size;
}

void File::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // fd_ is cleared before close, so neither a retry nor the destructor closes the number a second
  // time. EINTR is not treated as a failure.
  if (::close(fd) != 0 && errno != EINTR) Fail(IoFailure::kWrite, "cannot close", path_, errno);
}

// ---- queries ---------------------------------------------------------------

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  // Unlike the stat-based queries, lstat makes a dangling link count as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) Fail(IoFailure::kOpen, "cannot open", path, errno);
  // A directory is reported as EISDIR and any other non-regular file as EINVAL.
  if (!S_ISREG(st.st_mode)) Fail(IoFailure::kOpen, "cannot open", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  return st.st_size;
}

bool FileMTime(const std::string& path, time_t* out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *out = st.st_mtime;
  return true;
}

bool RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return true;
  // A file that is already gone counts as removed.
  return errno == ENOENT;
}

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

FileStamp StampOf(const std::string& path) {
  struct stat st;
  FileStamp stamp;
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.size = st.st_size;
  // The times are given as nanoseconds since the epoch. A failed stat returns the
  // default-constructed stamp.
  stamp.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  stamp.ctime_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  return stamp;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // stat follows links, so a symlink and its target, or two hard links to one file, compare equal.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- paths -----------------------------------------------------------------

std::string DirPart(const std::string& path) {
  size_t p = path.rfind('/');
  // The slash is kept: "a/b/c" gives "a/b/", and a name with no slash gives "".
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string NamePart(const std::string& path) {
  size_t p = path.rfind('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtPart(const std::string& path) {
  std::string name = NamePart(path);
  size_t p = name.rfind('.');
  // The dot is kept and only the last one counts: "x.tar.gz" gives ".gz". A dot inside a directory
  // name is ignored because NamePart runs first.
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string WithTrailingSlash(const std::string& dir) {
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + '/';
}

std::string MakeAbsolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buf(PATH_MAX + 1);
  // If getcwd fails, the path comes back unchanged and still relative.
  if (!::getcwd(buf.data(), buf.size())) return path;
  return WithTrailingSlash(buf.data()) + path;
}

std::string RealPath(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  // If realpath fails, for example on a missing file, the input comes back as given.
  if (!r) return path;
  std::string s(r);
  std::free(r);
  return s;
}

std::string SanitizeStoredName(const std::string& name) {
  std::string s = name;
  for (char& c : s)
    if (c == '\\') c = '/';
  // A drive prefix such as "C:" is dropped.
  if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) s.erase(0, 2);
  std::string out;
  size_t i = 0;
  // The loop runs to i == size so the last component is included. Empty, "." and ".." components
  // are dropped rather than resolved, so "C:\x\..\y" becomes "x/y" and a leading slash disappears.
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string comp = s.substr(i, j - i);
    if (!comp.empty() && comp != "." && comp != "..") {
      if (!out.empty()) out += '/';
      out += comp;
    }
    i = j + 1;
  }
  return out;
}

// ---- directories -----------------------------------------------------------

std::string ModuleDirOf(const void* address) {
  Dl_info info{};
  // If dladdr fails or gives no name, the result falls back to the program's directory.
  if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return ProgramDir();
  std::string path = info.dli_fname;
  // A program's own address reports the program's name as given; /proc is exact.
  if (path.find('/') == std::string::npos) return ProgramDir();
  return WithTrailingSlash(DirPart(RealPath(path)));
}

std::string ProgramDir() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink does not add a terminator, so one byte is kept free for the 0 written below. On
  // failure the result is "./".
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  buf[static_cast<size_t>(n)] = 0;
  return DirPart(std::string(buf.data()));
}

std::string SystemTempDir() {
  const char* t = std::getenv("TMPDIR");
  // TMPDIR is used only if it names an existing directory.
  if (t && *t && IsDirectory(t)) return WithTrailingSlash(t);
  return "/tmp/";
}

int64_t FreeBytes(const std::string& dir) {
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return -1;
  // Free blocks times fragment size can overflow 64 bits, so the product is formed in 128 bits and
  // clamped to INT64_MAX. The result is -1 if statvfs fails.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
  return bytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(bytes);
}

TempDirectory::TempDirectory(const std::string& parent) {
  // mkdtemp replaces the six X characters with a unique suffix and creates the directory for the
  // owner only.
  std::string tmpl = WithTrailingSlash(parent) + kPrivateDirectoryPrefix + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!::mkdtemp(buf.data())) Fail(IoFailure::kCreate, "cannot create a directory in", parent, errno);
  path_ = WithTrailingSlash(buf.data());
}

// With FTW_DEPTH a directory's contents are visited before the directory itself, so remove finds
// it empty. With FTW_PHYS links are removed but not followed. Errors are ignored, and nftw keeps
// at most 16 descriptors open.
TempDirectory::~TempDirectory() {
  if (path_.empty()) return;
  ::nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) -> int {
        ::remove(p);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

namespace {

// Removes what dir_fd holds, directories first emptied, and closes dir_fd.
void RemoveContentsAt(int dir_fd) {
  // On success the DIR takes over dir_fd, and closedir closes it later; on failure it is closed
  // here.
  DIR* d = ::fdopendir(dir_fd);
  if (!d) {
    ::close(dir_fd);
    return;
  }
  // All names are read before anything is deleted, so readdir does not run over a directory that
  // is changing under it.
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  for (const std::string& n : names) {
    // unlinkat with flags 0 removes anything but a directory. EISDIR marks an entry to empty and
    // remove, and any other error just skips the entry.
    if (::unlinkat(::dirfd(d), n.c_str(), 0) == 0 || errno != EISDIR) continue;
    // O_NOFOLLOW stops the walk from entering a linked directory, and each level of the tree adds
    // one level of recursion.
    const int sub = ::openat(::dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) RemoveContentsAt(sub);
    ::unlinkat(::dirfd(d), n.c_str(), AT_REMOVEDIR);
  }
  ::closedir(d);
}

}  // namespace

bool RemoveDirectoryAt(int parent_fd, const std::string& name) {
  const int dir = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) RemoveContentsAt(dir);
  // A directory that is already gone counts as removed.
  return ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

PrivateDirectoryAt::PrivateDirectoryAt(const std::string& parent) : parent_(WithTrailingSlash(parent)) {
  // Later operations are relative to this O_PATH descriptor, so they stay in the same directory
  // even if the parent's path is changed afterwards.
  parent_fd_ = ::open(parent_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd_ < 0) Fail(IoFailure::kCreate, "cannot create a directory in", parent, errno);
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  int err = EEXIST;
  // Up to 100 names are tried, but only while each attempt fails because the name exists; any
  // other error stops the loop.
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      err = errno;
      break;
    }
    std::string name = kPrivateDirectoryPrefix;
    // Each random byte picks one of the 62 characters of kLetters.
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    if (::mkdirat(parent_fd_, name.c_str(), 0700) == 0) {
      name_ = std::move(name);
      return;
    }
    err = errno;
  }
  ::close(parent_fd_);
  parent_fd_ = -1;
  // err holds the last getrandom or mkdirat error, or EEXIST if every attempt found its name
  // taken.
  Fail(IoFailure::kCreate, "cannot create a directory in", parent, err);
}

PrivateDirectoryAt::~PrivateDirectoryAt() {
  if (parent_fd_ < 0) return;
  RemoveDirectoryAt(parent_fd_, name_);
  ::close(parent_fd_);
}

std::string PrivateDirectoryAt::PathOf(const std::string& leaf) const {
  std::string plain = parent_ + name_ + "/" + leaf;
  // An over-long path is rebuilt from the parent's descriptor under /proc, which stays short
  // however deep the parent is.
  if (plain.size() < PATH_MAX) return plain;
  return "/proc/self/fd/" + std::to_string(parent_fd_) + "/" + name_ + "/" + leaf;
}

bool PrivateDirectoryAt::MoveOut(const std::string& leaf, const std::string& target_leaf) const {
  const std::string from = name_ + "/" + leaf;
  // Both names are relative to the parent descriptor, so the file moves from the private directory
  // into its parent; rename replaces an existing target.
  return ::renameat(parent_fd_, from.c_str(), parent_fd_, target_leaf.c_str()) == 0;
}

bool PrivateDirectoryAt::SetModifiedTime(const std::string& leaf, time_t mtime) const {
  const std::string path = name_ + "/" + leaf;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is. AT_SYMLINK_NOFOLLOW sets the time on a link itself
  // rather than on its target.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = mtime;
  times[1].tv_nsec = 0;
  return ::utimensat(parent_fd_, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// ---- DOS time --------------------------------------------------------------

uint32_t DosTimeFromUnix(time_t t) {
  struct tm tm {};
  // A time that cannot be converted gives the smallest DOS value, with year field 0, month 1 and
  // day 1.
  if (!::localtime_r(&t, &tm)) return (0u << 25) | (1u << 21) | (1u << 16);
  int year = tm.tm_year + 1900;
  if (year < 1980) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  // Later years are clamped to the largest value: year field 127, twelfth month, day 31, time
  // 23:59:58.
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  // The date holds year-1980 in bits 9 to 15, the month in bits 5 to 8 and the day in bits 0 to 4.
  // The time holds seconds halved, so 10 hours, 20 minutes and 31 seconds packs as 10<<11 | 20<<5
  // | 15 = 21135.
  uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(tm.tm_mon + 1) << 5) |
                  static_cast<uint32_t>(tm.tm_mday);
  uint32_t tim = (static_cast<uint32_t>(tm.tm_hour) << 11) | (static_cast<uint32_t>(tm.tm_min) << 5) |
                 static_cast<uint32_t>(tm.tm_sec / 2);
  return (date << 16) | tim;
}

time_t UnixFromDosTime(uint32_t dos) {
  struct tm tm {};
  uint32_t date = dos >> 16, tim = dos & 0xFFFFu;
  // tm_year counts from 1900, and the DOS year counts from 1980.
  tm.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  int mon = static_cast<int>((date >> 5) & 0x0F);
  int day = static_cast<int>(date & 0x1F);
  // Out-of-range fields are clamped, so month 0 becomes the first month, and tm_isdst -1 lets
  // mktime decide daylight saving. If mktime fails, the result is 0.
  tm.tm_mon = (mon < 1 ? 1 : mon > 12 ? 12 : mon) - 1;
  tm.tm_mday = day < 1 ? 1 : day;
  int hour = static_cast<int>((tim >> 11) & 0x1F), min = static_cast<int>((tim >> 5) & 0x3F);
  int sec = static_cast<int>(tim & 0x1F) * 2;
  tm.tm_hour = hour > 23 ? 23 : hour;
  tm.tm_min = min > 59 ? 59 : min;
  tm.tm_sec = sec > 59 ? 59 : sec;
  tm.tm_isdst = -1;
  time_t r = ::mktime(&tm);
  return r == static_cast<time_t>(-1) ? 0 : r;
}

// ---- messages --------------------------------------------------------------

namespace {

// Function-local so that the plug-in's start-up, which runs from a static
// object of another unit, finds them constructed.
struct SinkState {
  std::mutex mutex;
  MessageSink sink;
  std::string program;  // the settings program, which shows a window
};
SinkState& Sink() {
  static SinkState state;
  return state;
}

// The program path is copied under the lock and run outside it, so a window that stays open does
// not hold up other threads' messages. Standard error is used when there is no display, no
// program, an unexecutable program or a failed run.
void DefaultSink(const std::string& text) {
  std::string prog;
  {
    std::lock_guard<std::mutex> lock(Sink().mutex);
    prog = Sink().program;
  }
  if (HaveDisplay() && !prog.empty() && ::access(prog.c_str(), X_OK) == 0 &&
      RunAndWait(prog, {"--message", text}) == RunOutcome::kDone)
    return;
  std::fprintf(stderr, "zerbant: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

bool HaveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

RunOutcome RunAndWait(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The program path is used exactly as given, with no PATH search.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return RunOutcome::kNotStarted;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return RunOutcome::kDone;
  // A non-zero exit status or a death by signal counts as kFailed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RunOutcome::kDone : RunOutcome::kFailed;
}

void ShowMessage(const std::string& text) {
  // The sink is copied under the lock and called outside it, so a sink can call ShowMessage or
  // SetMessageSink without deadlocking.
  MessageSink sink;
  {
    std::lock_guard<std::mutex> lock(Sink().mutex);
    sink = Sink().sink;
  }
  if (sink)
    sink(text);
  else
    DefaultSink(text);
}

void SetMessageSink(MessageSink sink) {
  std::lock_guard<std::mutex> lock(Sink().mutex);
  Sink().sink = std::move(sink);
}

void SetMessageProgram(const std::string& path) {
  std::lock_guard<std::mutex> lock(Sink().mutex);
  Sink().program = path;
}

}  // namespace zplat
