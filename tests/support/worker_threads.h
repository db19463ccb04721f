// Pins the worker pool's thread count for one scope, so that a test can
// compare a chunked coder's results across thread counts. The test links
// zerb_base, which the pool lives in.
#pragma once

#include "work_pool.h"

namespace test_support {

class PinnedWorkerThreads {
 public:
  explicit PinnedWorkerThreads(int n) { zplat::SetWorkerThreadsForTests(n); }
  ~PinnedWorkerThreads() { zplat::SetWorkerThreadsForTests(0); }
  PinnedWorkerThreads(const PinnedWorkerThreads&) = delete;
  PinnedWorkerThreads& operator=(const PinnedWorkerThreads&) = delete;
};

}  // namespace test_support
