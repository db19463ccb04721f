// SIGINT, SIGTERM and SIGHUP during an operation: the console answers the
// plug-in's next progress report with "stop", so the plug-in unwinds and
// removes its private directories itself; the program then ends with
// 128 + the signal. A coder that reports no progress for a while is not
// waited for: a few seconds after the signal a watchdog removes what the
// operation made and ends the process.
#pragma once

#include <signal.h>

#include <string>
#include <thread>

namespace interrupt {

// The signal that asked the console to stop, or 0.
int Received();

// The scope of one operation, with the signal handlers installed. When the
// watchdog ends the process it removes own_temp (the console's private
// temporary directory; "" for none) and, in destination, the private
// directories (zerbant-XXXXXX) made while the scope lives that hold a file
// this process has open: another program's directory of that name is left
// alone and named in the message.
class Guard {
 public:
  Guard(const std::string& destination, const std::string& own_temp);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  std::thread watchdog_;
  struct sigaction previous_[3]{};
};

// The exit status of a program ended by the signal: 128 + its number.
inline int ExitStatus(int signal) { return 128 + signal; }
// "SIGINT", "SIGTERM" or "SIGHUP".
const char* SignalName(int signal);

}  // namespace interrupt
