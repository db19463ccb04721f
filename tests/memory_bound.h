// Runs a piece of a test in a forked child whose address space may grow by
// a fixed budget only, so that an allocation beyond what the input can
// need fails instead of passing unnoticed.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define ZERB_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZERB_TEST_ASAN 1
#endif
#endif

// True when the limit is in force (the sanitizer's own address space
// reservations defeat it).
inline bool MemoryBoundEnforced() {
#ifdef ZERB_TEST_ASAN
  return false;
#else
  return true;
#endif
}

// Runs fn() in a child limited to budget bytes of address space beyond
// what it has at the start; returns fn's result, or 128 + the signal that
// ended the child.
template <class Fn>
int RunWithinBudget(size_t budget, Fn fn) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (MemoryBoundEnforced()) {
      long pages = 0;
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + budget;
      const rlimit lim = {limit, limit};
      ::setrlimit(RLIMIT_AS, &lim);
    }
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
