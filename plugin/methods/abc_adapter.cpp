// Method ABC: one job on a fresh ABC driver, freed on every way out.
#include <memory>

#include "ABC_MCP_Unit.h"
#include "coder_error.h"
#include "coders.h"
#include "progress.h"

namespace {
// Holds the job's driver and points ABC_MCP at it for the job's length.
class AbcJob {
 public:
  AbcJob() : mcp_(std::make_unique<T_ABC_MCP>()) {
    ABC_MCP = mcp_.get();
    mcp_->Progress_Callback = CountProgress;
  }
  ~AbcJob() { ABC_MCP = nullptr; }
  T_ABC_MCP& operator*() { return *mcp_; }

 private:
  std::unique_ptr<T_ABC_MCP> mcp_;
};
}  // namespace

void AbcPackFile(const char* source, const char* archive, int32_t offset) {
  AbcJob job;
  (*job).Compress_File(source, archive, offset);
}

// A damaged block ends the expansion quietly: the output keeps what came
// before it and the entry's checksum judges. Only output past the
// recorded size is an error here.
void AbcUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output) {
  AbcJob job;
  try {
    (*job).Expand_File(archive, output, offset, max_output);
  } catch (const T_ABC_Too_Long&) {
    throw CoderError("ABC data is longer than the entry");
  }
}
