// The fuzz input compressed and expanded again must come back unchanged.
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
  if (size > (1u << 20)) return 0;
  const std::string src = fuzz_input::ScratchPath("source"), arc = fuzz_input::ScratchPath("payload"),
                    out = fuzz_input::ScratchPath("output");
  fuzz_input::WriteFile(src, data, size);
  Driver().Compress_File(src, arc, 5);
  fuzz_input::Check(Driver().Expand_File(arc, out, 5, int64_t(size)));
  fuzz_input::Check(fuzz_input::FileHolds(out, data, size));
  return 0;
}
