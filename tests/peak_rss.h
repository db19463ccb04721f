// Peak resident memory of the test process around one call, so a test
// can bound what a decoder takes, not only what it writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace peak_rss {

// A size from /proc/self/status ("VmRSS:", "VmHWM:") in bytes; -1 if absent.
inline int64_t StatusBytes(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stoll(line.substr(std::strlen(key))) * 1024;
  return -1;
}

// How far the peak resident size rose above the resident size at the
// start while fn ran; -1 where the kernel cannot reset the peak.
template <class Fn>
int64_t Growth(Fn&& fn) {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  const bool reset = static_cast<bool>(clear);
  const int64_t base = StatusBytes("VmRSS:");
  fn();
  const int64_t peak = StatusBytes("VmHWM:");
  return reset && base >= 0 && peak >= 0 ? peak - base : -1;
}

}  // namespace peak_rss
