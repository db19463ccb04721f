// How a long piece of work hears that it should end early, and how the
// host keeps hearing from it meanwhile. The thread that makes the point
// (the host's) reports once a period has passed, either while it waits for
// a worker or, when it codes a block itself, from the coder's own checks;
// an answer to stop sets a flag that every thread's coder reads. Coders
// call Check() every few hundred KB of work: a relaxed load, and on the
// owner's thread a clock read.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace zplat {

class StopPoint {
 public:
  // Told that a period passed; false asks to stop.
  using Report = bool (*)(void* context);
  static constexpr std::chrono::milliseconds kPeriod{100};

  // Without a report the point only stops when told to.
  StopPoint() = default;
  StopPoint(Report report, void* context) : report_(report), context_(context) {}
  StopPoint(const StopPoint&) = delete;
  StopPoint& operator=(const StopPoint&) = delete;

  // True: end now. On the owner's thread it reports when a period is due.
  bool Check() {
    if (report_ != nullptr && std::this_thread::get_id() == owner_) Tick();
    return Stopped();
  }
  // On the owner's thread only: reports when a period has passed since the
  // last report (or since the point was made).
  void Tick() {
    if (report_ == nullptr || Stopped()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kPeriod) return;
    last_ = now;
    if (!report_(context_)) Stop();
  }
  void Stop() { stop_.store(true, std::memory_order_relaxed); }
  bool Stopped() const { return stop_.load(std::memory_order_relaxed); }

 private:
  Report report_ = nullptr;
  void* context_ = nullptr;
  std::atomic<bool> stop_{false};
  const std::thread::id owner_ = std::this_thread::get_id();
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();  // the owner's alone
};

}  // namespace zplat
