/*
 * Finds why a failed plug-in step failed by repeating its system calls here (stat and open of a
 * source, mkdtemp beside a target, the file-size limit, free space and inodes), giving strerror
 * text or "" when nothing fails. StderrWatch swaps glibc's stderr for an unbuffered cookie stream
 * whose writer notes any output and passes it on to descriptor 2, until the destructor puts the
 * saved stream back.
 */
#include "explain.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive_header.h"
#include "platform.h"

namespace explain {

std::string SourceProblem(const std::string& path, bool refuse_2gib) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (refuse_2gib && st.st_size > kMaxSourceSize) return "2 GiB or larger; an archive holds files below 2 GiB";
  // stat succeeds without read permission, so only an actual open reports EACCES.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

std::string CreateProblem(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  // The plug-in's first step: a private directory beside the target.
  std::string dir = zplat::DirPart(path);
  std::string probe = (dir.empty() ? "./" : dir) + zplat::kPrivateDirectoryPrefix + "XXXXXX";
  std::vector<char> name(probe.begin(), probe.end());
  name.push_back(0);
  if (!::mkdtemp(name.data())) return std::strerror(errno);
  ::rmdir(name.data());
  return "";
}

std::string WriteProblem(const std::string& dir, int64_t needed) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<int64_t>(limit.rlim_cur) < needed)
    return std::strerror(EFBIG);
  const int64_t free = zplat::FreeBytes(dir);
  // A negative FreeBytes skips this check.
  if (free >= 0 && free < needed) return std::strerror(ENOSPC);
  // btrfs, and tmpfs without an inode limit, report no inode counts at all:
  // only a file system that counts inodes can run out of them.
  struct statvfs fs;
  if (::statvfs(dir.c_str(), &fs) == 0 && fs.f_files > 0 && fs.f_favail == 0) return std::strerror(ENOSPC);
  return "";
}

StderrWatch::StderrWatch() {
  cookie_io_functions_t io{};
  io.write = &StderrWatch::Write;
  FILE* watch = ::fopencookie(this, "w", io);
  if (!watch) return;
  // Unbuffered, so each message reaches Write at once, in order with output written straight to
  // descriptor 2.
  std::setvbuf(watch, nullptr, _IONBF, 0);
  // Output still pending in the old stream goes out before the swap.
  std::fflush(stderr);
  // glibc's stderr is a plain variable, shared with the plug-in.
  saved_ = stderr;
  stderr = watch;
}

StderrWatch::~StderrWatch() {
  // saved_ stays null when fopencookie failed, and stderr was then never replaced.
  if (!saved_) return;
  FILE* watch = stderr;
  stderr = saved_;
  std::fclose(watch);
}

ssize_t StderrWatch::Write(void* self, const char* buf, size_t n) {
  if (n > 0) static_cast<StderrWatch*>(self)->spoke_ = true;
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(STDERR_FILENO, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin; bytes already written are
    // still reported.
    if (w <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(n);
}

}  // namespace explain
