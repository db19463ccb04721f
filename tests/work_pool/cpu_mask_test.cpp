// The worker count follows the CPUs the caller may run on, and on one CPU
// the chunked coders run on the calling thread: no thread is started, and
// the payload is the one that several threads write.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "abc_driver.h"
#include "driver_calls.h"
#include "test_data.h"
#include "test_io.h"
#include "work_pool.h"
#include "worker_threads.h"

namespace {

using test_io::Bytes;

// CPUs the calling thread may use, in order.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Runs fn on a new thread whose affinity mask is the first n allowed CPUs,
// as taskset or a container's CPU set would leave it.
template <class Fn>
void OnCpus(int n, Fn fn) {
  const std::vector<int> cpus = AllowedCpus();
  ASSERT_GE(static_cast<int>(cpus.size()), n);
  std::thread t([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = 0; i < n; ++i) CPU_SET(cpus[static_cast<size_t>(i)], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    fn();
  });
  t.join();
}

using test_support::ThreadCount;

// Waits (up to a second) until no more than base threads are listed.
void WaitForThreadsToLeave(int base) {
  for (int i = 0; i < 1000 && ThreadCount() > base; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// What the progress routine saw: the threads of the process at each report.
std::vector<int> g_threads_seen;
int32_t Seen(int32_t) {
  g_threads_seen.push_back(ThreadCount());
  return 1;
}

TEST(WorkerThreads, FollowTheAffinityMask) {
  const int allowed = static_cast<int>(AllowedCpus().size());
  ASSERT_GE(allowed, 1);
  EXPECT_EQ(zplat::UsableCpus(), allowed);
  for (int n : {1, 2, 3, 4, 6}) {
    if (n > allowed) continue;
    SCOPED_TRACE(n);
    OnCpus(n, [n] {
      EXPECT_EQ(zplat::UsableCpus(), n);
      EXPECT_EQ(zplat::WorkerThreads(), std::min(n, 4));
    });
  }
}

struct Method {
  const char* name;
  void (*pack)(const std::string& src, const std::string& arc);
  void (*unpack)(const std::string& arc, const std::string& out, int64_t size);
};

constexpr int32_t kBlock = 16384;

const Method kMethods[] = {
    {"SynLZ", [](const std::string& s, const std::string& a) { SynLzPackFile(s.c_str(), a.c_str(), 7, kBlock, Seen); },
     [](const std::string& a, const std::string& o, int64_t n) { SynLzUnpackFile(a.c_str(), o.c_str(), 7, n, Seen); }},
    {"ZZIP", [](const std::string& s, const std::string& a) { ZzipPackFile(s.c_str(), a.c_str(), 7, kBlock, Seen); },
     [](const std::string& a, const std::string& o, int64_t n) { ZzipUnpackFile(a.c_str(), o.c_str(), 7, n, Seen); }},
    {"ABC",
     [](const std::string& s, const std::string& a) {
       AbcPayloadOptions options;
       options.progress = Seen;
       AbcPackPayload(s, a, 7, options);
     },
     [](const std::string& a, const std::string& o, int64_t n) {
       AbcPayloadOptions options;
       options.progress = Seen;
       EXPECT_TRUE(AbcUnpackPayload(a, o, 7, n, options));
     }},
};

// Packs and unpacks on one CPU, then with four threads pinned: the same
// archive and output, and on one CPU the process never grew a thread.
TEST(WorkerThreads, OneCpuCodesOnTheCallingThread) {
  const int base = ThreadCount();
  test_io::TempDir dir;
  const Bytes data = test_data::Text(5 * kBlock + 123, 22);
  test_io::WriteAll(dir.File("src"), data);
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    // A joined thread (the last method's pinned thread or workers) can
    // linger in the task list for a moment; counting before it is gone
    // would hide a thread or show one that goes away.
    WaitForThreadsToLeave(base);
    Bytes one_cpu;
    OnCpus(1, [&] {
      ASSERT_EQ(zplat::WorkerThreads(), 1);
      const int before = ThreadCount();
      g_threads_seen.clear();
      m.pack(dir.File("src"), dir.File("arc1"));
      m.unpack(dir.File("arc1"), dir.File("out1"), static_cast<int64_t>(data.size()));
      ASSERT_FALSE(g_threads_seen.empty());
      EXPECT_LE(*std::max_element(g_threads_seen.begin(), g_threads_seen.end()), before);
      one_cpu = test_io::ReadBytes(dir.File("arc1"));
      EXPECT_TRUE(test_io::ReadBytes(dir.File("out1")) == data);
    });
    // Four threads whatever the machine has: the pool does start them. The
    // pinned thread above is joined, but may not have left the list yet.
    WaitForThreadsToLeave(base);
    zplat::SetWorkerThreadsForTests(4);
    const int before = ThreadCount();
    g_threads_seen.clear();
    m.pack(dir.File("src"), dir.File("arc4"));
    m.unpack(dir.File("arc4"), dir.File("out4"), static_cast<int64_t>(data.size()));
    zplat::SetWorkerThreadsForTests(0);
    EXPECT_GT(*std::max_element(g_threads_seen.begin(), g_threads_seen.end()), before);
    EXPECT_TRUE(test_io::ReadBytes(dir.File("arc4")) == one_cpu);
    EXPECT_TRUE(test_io::ReadBytes(dir.File("out4")) == data);
  }
}

}  // namespace
