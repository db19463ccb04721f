// Arbitrary payload bytes through Expand_File: it answers or reports a
// payload longer than its bound, never faults, and never writes past it.
// The bound on the output comes in the first four bytes.
#include "ABC_MCP_Unit.h"
#include "fuzz_input.h"

namespace {

// One driver for the whole run: its work area is allocated once, not per input.
T_ABC_MCP& Driver() {
  static T_ABC_MCP* mcp = new T_ABC_MCP;
  ABC_MCP = mcp;
  return *mcp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz_input::SizedPayload in = fuzz_input::SplitSize(data, size);
  const std::string arc = fuzz_input::ScratchPath("payload"), out = fuzz_input::ScratchPath("output");
  fuzz_input::WriteFile(arc, in.data, in.size);
  try {
    Driver().Expand_File(arc, out, 0, in.max_output);
  } catch (const T_ABC_Too_Long&) {
  }
  fuzz_input::Check(zplat::FileSize(out) <= in.max_output);
  return 0;
}
