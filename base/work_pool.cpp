#include "work_pool.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>

namespace zplat {

namespace {

constexpr int kMaxThreads = 4;
std::atomic<int> g_threads_for_tests{0};

}  // namespace

int WorkerThreads() {
  const int fixed = g_threads_for_tests.load(std::memory_order_relaxed);
  if (fixed > 0) return fixed;
  const unsigned machine = std::thread::hardware_concurrency();
  if (machine == 0) return 1;
  return machine < kMaxThreads ? static_cast<int>(machine) : kMaxThreads;
}

void SetWorkerThreadsForTests(int n) { g_threads_for_tests.store(n > 0 ? n : 0, std::memory_order_relaxed); }

OrderedPool::OrderedPool(int threads, size_t capacity)
    : threads_max_(static_cast<size_t>(threads < 1 ? 1 : threads)), capacity_(std::max(threads_max_, capacity)) {
  no_threads_ = threads_max_ == 1;
}

OrderedPool::~OrderedPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void OrderedPool::Submit(std::function<void()> job) {
  if (jobs_.size() >= capacity_) throw std::logic_error("OrderedPool: too many jobs in flight");
  auto entry = std::make_unique<Job>();
  entry->run = std::move(job);
  if (no_threads_) {
    try {
      entry->run();
    } catch (...) {
      entry->error = std::current_exception();
    }
    entry->done = true;
    jobs_.push_back(std::move(entry));
    ++started_;
    return;
  }
  bool short_of_threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(entry));
    short_of_threads = jobs_.size() - started_ > idle_;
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
        Job* own;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          own = jobs_.back().get();
          ++started_;
        }
        try {
          own->run();
        } catch (...) {
          own->error = std::current_exception();
        }
        own->done = true;
        return;
      }
    }
  }
  wake_.notify_one();
}

void OrderedPool::CollectFront() {
  if (jobs_.empty()) throw std::logic_error("OrderedPool: nothing to collect");
  std::unique_ptr<Job> front;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return jobs_.front()->done; });
    front = std::move(jobs_.front());
    jobs_.pop_front();
    --started_;
  }
  if (front->error) std::rethrow_exception(front->error);
}

void OrderedPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || started_ < jobs_.size(); });
    --idle_;
    if (stopping_) return;
    Job* job = jobs_[started_++].get();
    lock.unlock();
    try {
      job->run();
    } catch (...) {
      job->error = std::current_exception();
    }
    lock.lock();
    job->done = true;
    finished_.notify_all();
  }
}

}  // namespace zplat
