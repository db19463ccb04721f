// SIGINT, SIGTERM and SIGHUP during an operation: the console answers the
// plug-in's next progress report with "stop", so the plug-in unwinds and
// removes its private directories itself; the program then ends with
// 128 + the signal. A coder that reports no progress for a while is not
// waited for: a few seconds after the signal a watchdog removes the private
// directories the operation made and ends the process.
#pragma once

#include <string>
#include <thread>
#include <vector>

namespace interrupt {

// The signal that asked the console to stop, or 0.
int Received();

// The scope of one operation. The plug-in makes its private directories
// (zerbant-XXXXXX) in the given directories; the ones made while the scope
// lives are what the watchdog removes.
class Guard {
 public:
  explicit Guard(std::vector<std::string> dirs);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::thread watchdog_;
};

// The exit status of a program ended by the signal: 128 + its number.
inline int ExitStatus(int signal) { return 128 + signal; }
// "SIGINT", "SIGTERM" or "SIGHUP".
const char* SignalName(int signal);

}  // namespace interrupt
