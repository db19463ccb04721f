// The ordered pool and the chunk pipeline: order, the bound on jobs in
// flight, errors surfacing in source order, and no thread left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "work_pool.h"
#include "worker_threads.h"

namespace {

using test_support::ThreadCount;

// The threads there are without a pool, once a first thread has been
// started (a sanitizer may add one of its own then).
int Baseline() {
  std::thread([] {}).join();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ThreadCount();
}

// A joined thread leaves /proc a moment after the join returns: the count,
// once it is down to n or after a second.
int ThreadsAfterJoin(int n) {
  for (int i = 0; i < 1000 && ThreadCount() > n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ThreadCount();
}

TEST(OrderedPool, CollectsInSubmissionOrderWithinTheBound) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    const int before = Baseline();
    std::atomic<int> running{0}, most{0};
    std::vector<int> results(200, -1);
    std::set<std::thread::id> ids;
    std::mutex ids_mutex;
    {
      zplat::OrderedPool pool(threads);
      ASSERT_EQ(pool.Capacity(), static_cast<size_t>(threads));
      std::mt19937 rng(threads);
      size_t submitted = 0, collected = 0;
      while (collected < results.size()) {
        while (submitted < results.size() && pool.Pending() < pool.Capacity()) {
          const int i = static_cast<int>(submitted++);
          const unsigned nap = rng() % 300;
          pool.Submit([&, i, nap] {
            const int now = ++running;
            for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(nap));
            results[i] = i;
            {
              std::lock_guard<std::mutex> lock(ids_mutex);
              ids.insert(std::this_thread::get_id());
            }
            --running;
          });
        }
        pool.CollectFront();
        // Everything up to the collected job is done, whatever ran later.
        EXPECT_EQ(results[collected], static_cast<int>(collected));
        ++collected;
      }
      EXPECT_LE(ThreadCount(), before + threads);
    }
    EXPECT_LE(most.load(), threads);
    EXPECT_LE(ids.size(), static_cast<size_t>(threads));
    if (threads == 1) {
      EXPECT_EQ(*ids.begin(), std::this_thread::get_id());  // inline
    }
    EXPECT_EQ(ThreadsAfterJoin(before), before);
  }
}

TEST(OrderedPool, ErrorRethrownWhenItsJobIsCollected) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    const int before = Baseline();
    std::atomic<int> finished{0};
    {
      zplat::OrderedPool pool(threads);
      // Job 1 fails at once, job 0 after it: job 0 is still collected first.
      for (int i = 0; i < threads; ++i) {
        pool.Submit([&, i] {
          if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          ++finished;
          if (i == 1 || threads == 1) throw std::runtime_error("job " + std::to_string(i));
        });
      }
      if (threads > 1) {
        pool.CollectFront();
        try {
          pool.CollectFront();
          ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "job 1");
        }
      } else {
        EXPECT_THROW(pool.CollectFront(), std::runtime_error);
      }
      // The rest stay pending: the pool goes with them uncollected.
    }
    EXPECT_EQ(ThreadsAfterJoin(before), before);
    EXPECT_LE(finished.load(), threads);
  }
}

TEST(OrderedPool, DestroyedWhileJobsRun) {
  const int before = Baseline();
  std::atomic<int> started{0}, finished{0};
  {
    zplat::OrderedPool pool(4);
    for (int i = 0; i < 4; ++i)
      pool.Submit([&] {
        ++started;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++finished;
      });
    EXPECT_THROW(pool.Submit([] {}), std::logic_error);  // past the bound
  }
  // Every job that started has finished before the pool went.
  EXPECT_EQ(started.load(), finished.load());
  EXPECT_EQ(ThreadsAfterJoin(before), before);
}

TEST(OrderedPool, WorkerThreadsForTests) {
  const int machine = zplat::WorkerThreads();
  EXPECT_GE(machine, 1);
  EXPECT_LE(machine, 4);
  zplat::SetWorkerThreadsForTests(3);
  EXPECT_EQ(zplat::WorkerThreads(), 3);
  zplat::SetWorkerThreadsForTests(0);
  EXPECT_EQ(zplat::WorkerThreads(), machine);
}

struct Slot {
  int chunk = -1;
  int coded = -1;
};

// A chain of chunks in which chunk `bad_code` fails when coded and the read
// of chunk `bad_read` fails; returns the chunks written and the error seen.
// With `slots` beyond one per thread, the read of chunk `shrink_at` gives
// the spare ones up.
std::pair<std::vector<int>, std::string> RunChain(int threads, int chunks, int bad_code, int bad_read, int slots = 0,
                                                  int shrink_at = -1) {
  std::vector<int> written;
  std::string error;
  int next = 0;
  std::mt19937 rng(static_cast<unsigned>(threads * 100 + bad_code));
  try {
    zplat::ChunkPipeline<Slot> pipeline(threads, slots);
    EXPECT_EQ(pipeline.Slots(), static_cast<size_t>(threads == 1 ? 1 : std::max(threads, slots)));
    pipeline.Run(
        [&](Slot& s) {
          if (next == shrink_at) {
            pipeline.KeepOneSlotPerThread(s);
            EXPECT_EQ(pipeline.Slots(), static_cast<size_t>(threads));
            EXPECT_EQ(written.size(), static_cast<size_t>(next));  // everything before it is written
          }
          if (next == bad_read) throw std::runtime_error("read " + std::to_string(next));
          if (next == chunks) return false;
          s.chunk = next++;
          return true;
        },
        [&, nap = rng() % 200](Slot& s) {
          std::this_thread::sleep_for(std::chrono::microseconds(nap * (s.chunk % 3)));
          if (s.chunk == bad_code) throw std::runtime_error("code " + std::to_string(s.chunk));
          s.coded = s.chunk * 10;
        },
        [&](Slot& s) {
          EXPECT_EQ(s.coded, s.chunk * 10);
          written.push_back(s.chunk);
        });
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  return {written, error};
}

TEST(ChunkPipeline, SameOutcomeOnAnyThreadCount) {
  struct Case {
    int chunks, bad_code, bad_read;
    int written;
    const char* error;
  } cases[] = {
      {0, -1, -1, 0, ""},          {1, -1, -1, 1, ""},
      {50, -1, -1, 50, ""},        {50, 20, -1, 20, "code 20"},
      {50, -1, 21, 21, "read 21"}, {50, 20, 21, 20, "code 20"},  // the earlier chunk's error wins
      {50, 20, 22, 20, "code 20"}, {50, 0, 1, 0, "code 0"},
      {50, 49, -1, 49, "code 49"},
  };
  const int before = Baseline();
  for (const Case& c : cases) {
    for (int threads : {1, 2, 4}) {
      // One slot per thread, twice as many, and twice as many given up at
      // chunk 13.
      for (auto [slots, shrink_at] : {std::pair{0, -1}, std::pair{2 * threads, -1}, std::pair{2 * threads, 13}}) {
        SCOPED_TRACE(std::to_string(c.chunks) + " chunks, " + std::to_string(threads) + " threads, " +
                     std::to_string(slots) + " slots, " + c.error);
        auto [written, error] = RunChain(threads, c.chunks, c.bad_code, c.bad_read, slots, shrink_at);
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(written.size(), static_cast<size_t>(c.written));
        for (int i = 0; i < c.written; ++i) EXPECT_EQ(written[i], i);
        EXPECT_EQ(ThreadsAfterJoin(before), before);
      }
    }
  }
}

}  // namespace

namespace {

struct Reports {
  int calls = 0;
  bool answer = true;
  std::thread::id thread;
};
bool CountReport(void* context) {
  auto* r = static_cast<Reports*>(context);
  ++r->calls;
  r->thread = std::this_thread::get_id();
  return r->answer;
}

}  // namespace

// While the caller waits for a long job it reports on its own thread once a
// period; an answer to stop reaches the job through the stop point, which
// a failing pipeline also sets for the jobs still in flight.
TEST(OrderedPool, WaitReportsAndStopReachesTheJob) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    Reports reports;
    reports.answer = answer;
    zplat::StopPoint stop(CountReport, &reports);
    bool stopped_early = false;
    {
      zplat::OrderedPool pool(2);
      pool.Submit([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(450);
        while (std::chrono::steady_clock::now() < end) {
          if (stop.Check()) {
            stopped_early = true;
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      pool.CollectFront(&stop);
    }
    EXPECT_EQ(reports.thread, std::this_thread::get_id());
    if (answer) {
      EXPECT_GE(reports.calls, 3);
      EXPECT_FALSE(stopped_early);
    } else {
      EXPECT_EQ(reports.calls, 1);
      EXPECT_TRUE(stopped_early);
    }
  }
  zplat::StopPoint stop;
  zplat::ChunkPipeline<int> pipeline(2, 0, &stop);
  EXPECT_THROW(pipeline.Run([](int&) -> bool { throw std::runtime_error("damaged"); }, [](int&) {}, [](int&) {}),
               std::runtime_error);
  EXPECT_TRUE(stop.Stopped());
}
