// What the fuzz targets share: fields taken from the front of the input,
// as an archive header would give them to a coder, scratch files that live
// for the whole run, and the check that ends a run as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "byte_order.h"
#include "platform.h"

namespace fuzz_input {

// A failed check names itself, its file and line on standard error, then
// aborts, which libFuzzer keeps as a crash and the replay test reports.
[[noreturn]] inline void CheckFailed(const char* file, int line, const char* condition, const char* message) {
  std::fprintf(stderr, "%s:%d: check failed: %s%s%s\n", file, line, condition, *message != '\0' ? ": " : "", message);
  std::fflush(stderr);
  std::abort();
}

// The little-endian u32 at `at`; bytes past the input count as zero.
inline uint32_t Field(const uint8_t* data, size_t size, size_t at) {
  if (at + 4 <= size) return DecodeFixed32(data + at);
  uint8_t padded[4] = {};
  if (at < size) std::memcpy(padded, data + at, size - at);
  return DecodeFixed32(padded);
}

// The recorded sizes the unpack targets use: a few MiB keep runs quick.
constexpr uint32_t kMaxRecordedSize = 4 << 20;

// An unpack target's input: the entry's recorded size in the first four
// bytes (folded to 0..kMaxRecordedSize), the payload behind them. The size
// is what bounds the coder's output and memory.
struct SizedPayload {
  int64_t max_output;
  const uint8_t* data;
  size_t size;
};

inline SizedPayload SplitSize(const uint8_t* data, size_t size) {
  const size_t head = size < 4 ? size : 4;
  return {Field(data, size, 0) % (kMaxRecordedSize + 1), data + head, size - head};
}

// A file name in a private directory that lives for the whole run: the
// coders work on files, so each input is written there.
inline std::string ScratchPath(std::string_view name) {
  static const zplat::TempDirectory dir(zplat::SystemTempDir());
  return dir.Path() + std::string(name);
}

// Creates the file with `head` and then the input's bytes.
inline void WriteFile(const std::string& path, const uint8_t* data, size_t size, std::string_view head = {}) {
  zplat::File f = zplat::File::Create(path);
  if (!head.empty()) f.WriteAll(head.data(), head.size());
  if (size > 0) f.WriteAll(data, size);
  f.Close();
}

// Whether the file holds exactly these bytes.
inline bool FileHolds(const std::string& path, const uint8_t* data, size_t size) {
  zplat::File f = zplat::File::OpenRead(path);
  std::vector<uint8_t> back(size + 1);
  return f.ReadFull(back.data(), back.size()) == size && (size == 0 || std::memcmp(back.data(), data, size) == 0);
}

}  // namespace fuzz_input

// Ends the run as a crash unless condition holds; the _MSG form adds a
// message (a C string) to the report.
#define ZERB_FUZZ_CHECK_MSG(condition, message) \
  ((condition) ? static_cast<void>(0) : ::fuzz_input::CheckFailed(__FILE__, __LINE__, #condition, (message)))
#define ZERB_FUZZ_CHECK(condition) ZERB_FUZZ_CHECK_MSG(condition, "")
