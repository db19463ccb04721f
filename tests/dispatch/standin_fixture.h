// Test helpers around the stand-in codec libraries: a private plug-in
// directory to copy them into, and the call log they write.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace standin {

// The fifteen outside libraries and tarvex, by file name.
extern const std::vector<std::string> kAllLibraries;

void CopyFile(const std::string& from, const std::string& to);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

// A private directory that plays PluginDir, with the call log inside it
// (ZERB_STANDIN_LOG points at it while the object lives).
class PluginDirectory {
 public:
  PluginDirectory();
  ~PluginDirectory();
  const std::string& Path() const { return dir_.Path(); }
  std::string LibraryPath(const std::string& name) const { return Path() + name + ".so"; }
  // Copies the stand-in of that name in as <name>.so.
  void Install(const std::string& name) const;
  void InstallAll() const;
  // Copies a broken variant (file name without .so) in as <name>.so.
  void InstallVariant(const std::string& variant, const std::string& name) const;
  void Remove(const std::string& name) const;
  // The calls logged since the last ClearLog, one row of fields per call.
  std::vector<std::vector<std::string>> Calls() const;
  void ClearLog() const;

 private:
  zplat::TempDirectory dir_;
  std::string log_;
};

// Records what the plug-in shows through the message sink.
class MessageRecorder {
 public:
  MessageRecorder();
  ~MessageRecorder();
  std::vector<std::string> Take();

 private:
  std::vector<std::string> messages_;
};

}  // namespace standin
