// Pins the worker pool's thread count for one scope, so that a test can
// compare a chunked coder's results across thread counts, and counts the
// threads the process has. The test links zerb_base, which the pool lives in.
#pragma once

#include <dirent.h>

#include "work_pool.h"

namespace test_support {

// Threads of this process, from /proc.
inline int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

class PinnedWorkerThreads {
 public:
  explicit PinnedWorkerThreads(int n) { zplat::SetWorkerThreadsForTests(n); }
  ~PinnedWorkerThreads() { zplat::SetWorkerThreadsForTests(0); }
  PinnedWorkerThreads(const PinnedWorkerThreads&) = delete;
  PinnedWorkerThreads& operator=(const PinnedWorkerThreads&) = delete;
};

}  // namespace test_support
