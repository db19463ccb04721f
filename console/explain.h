// The system's reason for a failed step, found by the console itself: the
// plug-in answers only with a result code, as it does to every host.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace explain {

// Why a regular file of that name cannot be read ("No such file or
// directory", "not a regular file", ...), or "" when it can. A file of
// 2 GiB or more is refused too when refuse_2gib is set: an archive stores
// 32-bit sizes.
std::string SourceProblem(const std::string& path, bool refuse_2gib);
// Why a new file of that name cannot be made (strerror text), or "".
std::string CreateProblem(const std::string& path);
// Why writing `needed` bytes into the directory fails (no room, the
// file-size limit), or "".
std::string WriteProblem(const std::string& dir, int64_t needed);

// While it lives, tells whether anything was written to stderr through
// stdio: the plug-in's messages come that way when there is no display
// (the console takes none), so the console need not repeat a failure the
// plug-in has already explained.
class StderrWatch {
 public:
  StderrWatch();
  ~StderrWatch();
  StderrWatch(const StderrWatch&) = delete;
  StderrWatch& operator=(const StderrWatch&) = delete;
  bool Spoke() const { return spoke_; }

 private:
  static ssize_t Write(void* self, const char* buf, size_t n);
  FILE* saved_ = nullptr;
  std::atomic<bool> spoke_{false};  // a message may come from a worker thread
};

}  // namespace explain
