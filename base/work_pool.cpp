#include "work_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace zplat {

namespace {

constexpr int kMaxThreads = 4;
std::atomic<int> g_threads_for_tests{0};

}  // namespace

int UsableCpus() {
  // The calling thread's affinity mask, which taskset and a container's
  // CPU set narrow; threads it starts inherit it. A kernel with more CPUs
  // than a cpu_set_t holds wants a larger mask.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int got = sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const bool too_small = got != 0 && errno == EINVAL;
    CPU_FREE(set);
    if (count > 0) return count;
    if (!too_small) break;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1 : static_cast<int>(std::min<unsigned>(machine, 1u << 16));
}

int WorkerThreads() {
  const int fixed = g_threads_for_tests.load(std::memory_order_relaxed);
  if (fixed > 0) return fixed;
  return std::min(UsableCpus(), kMaxThreads);
}

void SetWorkerThreadsForTests(int n) { g_threads_for_tests.store(n > 0 ? n : 0, std::memory_order_relaxed); }

OrderedPool::OrderedPool(int threads, size_t capacity)
    : threads_max_(static_cast<size_t>(threads < 1 ? 1 : threads)),
      capacity_(std::max(threads_max_, capacity)),
      jobs_(capacity_) {
  no_threads_ = threads_max_ == 1;
  if (!no_threads_) threads_.reserve(threads_max_);
}

OrderedPool::~OrderedPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void OrderedPool::Run(Job& job) {
  try {
    job.run();
  } catch (...) {
    job.error = std::current_exception();
  }
}

void OrderedPool::Submit(std::function<void()> job) {
  if (pending_ >= capacity_) throw std::logic_error("OrderedPool: too many jobs in flight");
  if (no_threads_) {
    Job& entry = At(pending_);
    entry.run = std::move(job);
    entry.error = nullptr;
    Run(entry);
    entry.done = true;
    ++pending_;
    ++started_;
    return;
  }
  bool short_of_threads;
  Job* entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry = &At(pending_);
    entry->run = std::move(job);
    entry->error = nullptr;
    entry->done = false;
    ++pending_;
    short_of_threads = pending_ - started_ > idle_;
  }
  // A thread starts only when a job would otherwise wait, so a file of one
  // chunk costs one thread.
  if (short_of_threads && threads_.size() < threads_max_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Out of threads (or of address space for a stack): the ones there
      // are take the jobs; with none, this job and the rest run here.
      if (threads_.empty()) {
        no_threads_ = true;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++started_;
        }
        Run(*entry);
        entry->done = true;
        return;
      }
    }
  }
  wake_.notify_one();
}

void OrderedPool::CollectFront(StopPoint* stop) {
  if (pending_ == 0) throw std::logic_error("OrderedPool: nothing to collect");
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto done = [this] { return jobs_[front_].done; };
    if (stop == nullptr) {
      finished_.wait(lock, done);
    } else {
      // The host's routine runs without the lock: it may take its time.
      while (!finished_.wait_for(lock, StopPoint::kPeriod, done)) {
        lock.unlock();
        stop->Tick();
        lock.lock();
      }
    }
    Job& front = jobs_[front_];
    error = std::move(front.error);
    front.error = nullptr;
    front.run = nullptr;  // what the job held goes now, not when its record is reused
    front_ = (front_ + 1) % capacity_;
    --pending_;
    --started_;
  }
  if (error) std::rethrow_exception(error);
}

void OrderedPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || started_ < pending_; });
    --idle_;
    if (stopping_) return;
    Job& job = At(started_++);
    lock.unlock();
    Run(job);
    lock.lock();
    job.done = true;
    finished_.notify_all();
  }
}

}  // namespace zplat
