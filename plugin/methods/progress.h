// Progress reporting: every report of every coder reaches the host's
// routine through CallProcessData.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "progress_callback.h"

// Registered by SetProcessDataProc; null removes it.
void SetHostProgress(TProcessDataProc proc);
// Last absolute position seen by PositionProgress/LzmaProgress; the
// archive operations reset it to 0 before each pack and unpack.
extern int32_t g_last_progress_pos;
// Set when the host's routine answered 0 (asked to cancel); the archive
// operations clear it before each pack and unpack and point the stop of
// their zplat::OutputLimits at it, so the drivers' files refuse every write
// once it is set.
extern bool g_cancel_requested;
// While set, every report reaches the host with a size of 0: the host can
// still cancel, but a second pass over the same data (the check of a new
// archive) does not count its bytes twice.
extern bool g_progress_muted;

// While an object of this class lives, a report that names `inner` (a file
// the plug-in made for itself, in a private directory) reaches the host
// under `shown`, the name the host gave: temporary names never leak.
class ShownName {
 public:
  ShownName(std::string inner, const std::string& shown);
  ~ShownName();
  ShownName(const ShownName&) = delete;
  ShownName& operator=(const ShownName&) = delete;
  // The name a report of `name` reaches the host under.
  static char* ShownFor(char* name);

 private:
  ShownName* outer_;
  std::string inner_;
  std::vector<char> shown_;  // the host's routine takes a mutable name
};

extern "C" {
int32_t CallProcessData(char* name, int32_t size);
int32_t CountProgress(int32_t count);
int32_t PositionProgress(int32_t position);
}
// The LZMA coders' progress event; the answer is dropped.
void LzmaProgress(int32_t position, int32_t total);
