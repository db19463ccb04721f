// Whole-file reads and writes and a private scratch directory for tests.
// Failures throw std::runtime_error, so a test never mistakes a missing
// file for an empty one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_io {

using Bytes = std::vector<uint8_t>;

// The whole file.
std::string ReadAll(const std::string& path);
// The file's first `limit` bytes (all of it by default).
Bytes ReadBytes(const std::string& path, size_t limit = SIZE_MAX);
// Creates or truncates the file and writes `data`.
void WriteAll(const std::string& path, std::string_view data);
void WriteAll(const std::string& path, const Bytes& data);

// A fresh directory "<prefix>-XXXXXX" under the temporary directory (TMPDIR
// or /tmp), removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zerb-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }  // with a trailing '/'
  std::string File(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

}  // namespace test_io
