// A few worker threads for coders whose chunks are coded independently:
// the caller reads chunks and writes results in source order, the pool
// codes them in between. No thread outlives its pool, and nothing here is
// thread_local (hosts load and unload the plug-in at will).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "stop_point.h"

namespace zplat {

// CPUs the calling thread may run on (its affinity mask), at least 1.
int UsableCpus();
// Threads a chunked coder uses: one per usable CPU, at most 4; 1 runs
// every job on the caller's thread and starts none.
int WorkerThreads();
// Fixes the count for tests; 0 goes back to the machine's.
void SetWorkerThreadsForTests(int n);

// Jobs run on up to `threads` threads and are collected in the order they
// were submitted; at most Capacity() (`capacity`, at least `threads`) are in
// flight at a time, which bounds the memory of their buffers. Their records
// are made once, so a job costs no allocation. The destructor lets running
// jobs finish, drops the rest and joins every thread, so a job may use
// what outlives the pool.
class OrderedPool {
 public:
  explicit OrderedPool(int threads, size_t capacity = 0);
  ~OrderedPool();
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  size_t Capacity() const { return capacity_; }
  // Submitted and not collected yet.
  size_t Pending() const { return pending_; }
  // Needs Pending() < Capacity(). Without threads the job runs here, now.
  void Submit(std::function<void()> job);
  // Waits for the oldest pending job and forgets it; rethrows what it threw.
  // With a stop point, the wait ticks it once a period, so the host hears
  // from this thread and can stop the jobs while a long one runs.
  void CollectFront(StopPoint* stop = nullptr);

 private:
  struct Job {
    std::function<void()> run;
    std::exception_ptr error;
    bool done = false;
  };
  // The i-th pending job, oldest first.
  Job& At(size_t i) { return jobs_[(front_ + i) % capacity_]; }
  static void Run(Job& job);
  void Work();

  const size_t threads_max_;
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;      // a job to start, or the end
  std::condition_variable finished_;  // a job done
  std::vector<Job> jobs_;             // a ring of capacity_ records
  size_t front_ = 0;                  // the oldest pending job
  size_t pending_ = 0;                // changed by the caller, under the lock
  size_t started_ = 0;                // the first pending jobs taken by a thread
  size_t idle_ = 0;                   // threads waiting for a job
  bool stopping_ = false;
  std::vector<std::thread> threads_;  // started as jobs come, up to threads_max_
  bool no_threads_ = false;           // one thread, or starting one failed: run jobs inline
};

// Reads, codes and writes a chain of chunks: read(Slot&) fills a slot on
// the caller's thread (false: no more chunks), code(Slot&) runs on the
// pool, write(Slot&) runs on the caller's thread in source order. A slot is
// reused once its chunk is written. With one slot per thread a thread whose
// chunk waits for an older one to be written sits idle, so coders with small
// chunks may ask for up to twice as many slots as threads (`slots`).
// Errors surface in source order, as they would on one thread: a read that
// throws first writes the chunks before it. With a stop point (which code
// hands to its coder), the caller ticks it while it waits, and a failure
// that ends the run stops the chunks still in flight.
template <class Slot>
class ChunkPipeline {
 public:
  explicit ChunkPipeline(int threads, int slots = 0, StopPoint* stop = nullptr)
      : threads_(static_cast<size_t>(threads < 1 ? 1 : threads)),
        slots_(threads_ == 1 ? 1 : std::clamp(static_cast<size_t>(slots < 0 ? 0 : slots), threads_, 2 * threads_)),
        stop_(stop),
        pool_(threads, slots_.size()) {
    for (auto& s : slots_) s = std::make_unique<Slot>();
  }

  template <class Read, class Code, class Write>
  void Run(Read read, Code code, Write write) {
    try {
      RunChain(read, code, write);
    } catch (...) {
      // Nothing more is written: the jobs running need not finish.
      if (stop_ != nullptr) stop_->Stop();
      throw;
    }
  }

  // Writes every chunk in flight; read may call it to see the state that
  // one thread would see.
  void Flush() {
    while (pool_.Pending() > 0) WriteFront();
  }

  // Called by read with the slot it fills: writes what is in flight and
  // drops the slots beyond one per thread, keeping `current`, so a chunk
  // too large to be held twice per thread bounds memory as before.
  void KeepOneSlotPerThread(Slot& current) {
    if (slots_.size() == threads_) return;
    Flush();
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& s) { return s.get() == &current; });
    if (it == slots_.end()) throw std::logic_error("ChunkPipeline: not one of its slots");
    std::swap(*it, slots_[next_ % threads_]);
    slots_.resize(threads_);
  }

  size_t Slots() const { return slots_.size(); }

 private:
  template <class Read, class Code, class Write>
  void RunChain(Read& read, Code& code, Write& write) {
    code_ = code;
    write_ = write;
    bool more = true;
    for (;;) {
      while (more && pool_.Pending() < slots_.size()) {
        Slot& slot = *slots_[next_ % slots_.size()];
        try {
          more = read(slot);
        } catch (...) {
          if (!failed_) Flush();
          throw;
        }
        if (!more) break;
        ++next_;
        pool_.Submit([this, &slot] { code_(slot); });
      }
      if (pool_.Pending() == 0) break;
      WriteFront();
    }
  }

  void WriteFront() {
    Slot& slot = *slots_[(next_ - pool_.Pending()) % slots_.size()];
    try {
      pool_.CollectFront(stop_);
      write_(slot);
    } catch (...) {
      failed_ = true;  // nothing after the failing chunk is written
      throw;
    }
  }

  const size_t threads_;
  // Declared before the pool: the threads are joined before the slots go.
  std::vector<std::unique_ptr<Slot>> slots_;
  size_t next_ = 0;  // chunks submitted
  bool failed_ = false;
  StopPoint* stop_;
  std::function<void(Slot&)> code_;  // outlives every job, as the slots do
  std::function<void(Slot&)> write_;
  OrderedPool pool_;
};

}  // namespace zplat
