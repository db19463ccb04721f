// Opening an existing regular file without blocking. Header-only, so that
// tarvex.so, which links nothing of base/, opens its source the way the
// plug-in opens every file it reads.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zplat {

// Takes fd, opened with O_NONBLOCK so that a FIFO could not block the open,
// when it is a regular file: returns it with O_NONBLOCK cleared. Else closes
// it and returns -1 with *err set (EISDIR for a directory, EINVAL for any
// other kind of file).
inline int KeepRegularFile(int fd, int* err) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *err = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// Opens path (links followed) with flags and O_CLOEXEC when it names a
// regular file; returns the descriptor, or -1 with *err set. A device is
// not even opened, since opening one can have effects of its own; the name
// may be replaced in between, so what was opened is checked again.
inline int OpenRegularFile(const char* path, int flags, int* err) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    *err = errno;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  return KeepRegularFile(fd, err);
}

}  // namespace zplat
