// Test helpers around the stand-in codec libraries: copying them into a
// plug-in directory, and the call log they write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform.h"
#include "test_io.h"

namespace standin {

// The fifteen outside libraries and tarvex, by file name.
extern const std::vector<std::string> kAllLibraries;

void CopyFile(const std::string& from, const std::string& to);
// The shared whole-file helpers, under the names these tests use.
inline std::string ReadFile(const std::string& path) { return test_io::ReadAll(path); }
inline void WriteFile(const std::string& path, const std::string& data) { test_io::WriteAll(path, data); }

using Calls = std::vector<std::vector<std::string>>;

// The stand-ins of one plug-in directory, and their call log: while the
// object lives, ZERB_STANDIN_LOG names log_path and ZERB_STANDIN_MODE is
// cleared.
class Libraries {
 public:
  Libraries(std::string plugin_dir, std::string log_path);
  ~Libraries();
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;

  std::string LibraryPath(const std::string& name) const { return dir_ + name + ".so"; }
  // Copies the stand-in of that name in as <name>.so.
  void Install(const std::string& name) const;
  void InstallAll() const;
  // Copies a broken variant (file name without .so) in as <name>.so.
  void InstallVariant(const std::string& variant, const std::string& name) const;
  void Remove(const std::string& name) const;
  // ZERB_STANDIN_MODE, e.g. "tarvex:partial"; "" clears it.
  void SetMode(const std::string& mode) const;
  // The calls logged since the last ClearLog, one row of fields per call.
  Calls Log() const;
  void ClearLog() const;

 private:
  std::string dir_;
  std::string log_;
};

// A private directory that plays g_plugin_dir, with the call log inside it.
class PluginDirectory : public Libraries {
 public:
  PluginDirectory() : PluginDirectory(std::make_unique<zplat::TempDirectory>(zplat::SystemTempDir())) {}
  const std::string& Path() const { return dir_->Path(); }

 private:
  explicit PluginDirectory(std::unique_ptr<zplat::TempDirectory> dir)
      : Libraries(dir->Path(), dir->Path() + "calls.log"), dir_(std::move(dir)) {}
  std::unique_ptr<zplat::TempDirectory> dir_;
};

// Records what the plug-in linked into this test shows through the sink.
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  std::vector<std::string> Take();

 private:
  std::vector<std::string> messages_;
};

}  // namespace standin
