/*
 * Sends every coder's progress report to the host's registered routine through CallProcessData. It
 * swaps a private file name for the host's name through the chain of live ShownName objects, sends
 * a size of 0 while muted, and records a cancel when the host answers 0. Position reports become
 * differences from the last position seen.
 */
#include "progress.h"

#include <cstring>

int32_t g_last_progress_pos = 0;
bool g_cancel_requested = false;
bool g_progress_muted = false;

namespace {
char g_empty_name[1] = {0};
// The host's routine, as SetProcessDataProc registered it.
TProcessDataProc g_host_progress = nullptr;
// The innermost ShownName alive.
ShownName* g_shown = nullptr;

// Differences of 32-bit positions wrap as the host's 32-bit arithmetic
// does, without signed overflow.
int32_t Delta(int32_t position) {
  // Example: last 0x7FFFFFF0, new 0x80000010 gives 32, not a huge negative step.
  return static_cast<int32_t>(static_cast<uint32_t>(position) - static_cast<uint32_t>(g_last_progress_pos));
}
}  // namespace

void SetHostProgress(TProcessDataProc proc) { g_host_progress = proc; }

ShownName::ShownName(std::string inner, const std::string& shown)
    : outer_(g_shown), inner_(std::move(inner)), shown_(shown.begin(), shown.end()) {
  shown_.push_back(0);
  // Each object links itself as the innermost and the destructor restores its outer one, so these
  // objects must end in reverse order of creation.
  g_shown = this;
}

ShownName::~ShownName() { g_shown = outer_; }

char* ShownName::ShownFor(char* name) {
  if (name == nullptr || *name == 0) return name;
  // Searched innermost first, so an inner object shadows an outer one with the same inner name.
  for (ShownName* n = g_shown; n != nullptr; n = n->outer_)
    if (std::strcmp(name, n->inner_.c_str()) == 0) return n->shown_.data();
  return name;
}

extern "C" int32_t CallProcessData(char* name, int32_t size) {
  TProcessDataProc proc = g_host_progress;
  // With no routine registered, a report never cancels.
  if (!proc) return 1;
  const int32_t answer = proc(ShownName::ShownFor(name), g_progress_muted ? 0 : size);
  // The flag stays set until the archive operations clear it.
  if (answer == 0) g_cancel_requested = true;
  return answer;
}

extern "C" int32_t CountProgress(int32_t count) { return CallProcessData(g_empty_name, count); }

extern "C" int32_t PositionProgress(int32_t position) {
  int32_t answer = CallProcessData(g_empty_name, Delta(position));
  g_last_progress_pos = position;
  return answer;
}

void LzmaProgress(int32_t position, int32_t /*total*/) {
  CallProcessData(g_empty_name, Delta(position));
  g_last_progress_pos = position;
}
