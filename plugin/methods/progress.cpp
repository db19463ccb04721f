#include "progress.h"

int32_t LastProgressPos = 0;
bool CancelRequested = false;
bool ProgressMuted = false;

namespace {
char g_empty_name[1] = {0};
// The host's routine, as SetProcessDataProc registered it.
TProcessDataProc g_host_progress = nullptr;

// Differences of 32-bit positions wrap as the host's 32-bit arithmetic
// does, without signed overflow.
int32_t Delta(int32_t position) {
  return static_cast<int32_t>(static_cast<uint32_t>(position) - static_cast<uint32_t>(LastProgressPos));
}
}  // namespace

void SetHostProgress(TProcessDataProc proc) { g_host_progress = proc; }

extern "C" int32_t CallProcessData(char* name, int32_t size) {
  TProcessDataProc proc = g_host_progress;
  if (!proc) return 1;
  const int32_t answer = proc(name, ProgressMuted ? 0 : size);
  if (answer == 0) CancelRequested = true;
  return answer;
}

extern "C" int32_t CountProgress(int32_t count) { return CallProcessData(g_empty_name, count); }

extern "C" int32_t PositionProgress(int32_t position) {
  int32_t answer = CallProcessData(g_empty_name, Delta(position));
  LastProgressPos = position;
  return answer;
}

void LzmaProgress(int32_t position, int32_t /*total*/) {
  CallProcessData(g_empty_name, Delta(position));
  LastProgressPos = position;
}
