#include "standin_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace standin {

const std::vector<std::string> kAllLibraries = {"orvanel", "quessor", "tindrel",  "mavrose", "kestrune", "dovelin",
                                                "farunex", "golvira", "hentrask", "ibrenta", "jostrel",  "kalvuna",
                                                "lumbrix", "nerolth", "pelvasko", "tarvex"};

void CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw std::runtime_error("missing " + from);
  // A fresh file (new inode), as an installer replacing a library would make.
  zplat::RemoveFile(to);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  if (!out.flush()) throw std::runtime_error("cannot write " + to);
}

Libraries::Libraries(std::string plugin_dir, std::string log_path)
    : dir_(std::move(plugin_dir)), log_(std::move(log_path)) {
  ::setenv("ZERB_STANDIN_LOG", log_.c_str(), 1);
  ::unsetenv("ZERB_STANDIN_MODE");
}

Libraries::~Libraries() {
  ::unsetenv("ZERB_STANDIN_LOG");
  ::unsetenv("ZERB_STANDIN_MODE");
}

void Libraries::Install(const std::string& name) const {
  CopyFile(std::string(ZERB_STANDIN_DIR) + "/" + name + ".so", LibraryPath(name));
}

void Libraries::InstallAll() const {
  for (const auto& name : kAllLibraries) Install(name);
}

void Libraries::InstallVariant(const std::string& variant, const std::string& name) const {
  // A variant from its own directory takes a regular library's file name, so the plug-in loads it
  // in that library's place.
  CopyFile(std::string(ZERB_STANDIN_VARIANT_DIR) + "/" + variant + ".so", LibraryPath(name));
}

void Libraries::Remove(const std::string& name) const { zplat::RemoveFile(LibraryPath(name)); }

void Libraries::SetMode(const std::string& mode) const {
  // An empty mode unsets the variable rather than setting it to the empty string.
  if (mode.empty())
    ::unsetenv("ZERB_STANDIN_MODE");
  else
    ::setenv("ZERB_STANDIN_MODE", mode.c_str(), 1);
}

Calls Libraries::Log() const {
  Calls rows;
  // No log yet: no library was called.
  std::istringstream in(zplat::Exists(log_) ? ReadFile(log_) : "");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream f(line);
    while (std::getline(f, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

void Libraries::ClearLog() const { zplat::RemoveFile(log_); }

MessageRecorder::MessageRecorder() {
  // The sink captures this; the destructor hands zplat nullptr so the lambda is not called after
  // the recorder is gone.
  zplat::SetMessageSink([this](const std::string& text) { messages_.push_back(text); });
}

MessageRecorder::~MessageRecorder() { zplat::SetMessageSink(nullptr); }

std::vector<std::string> MessageRecorder::Take() {
  std::vector<std::string> out;
  // The swap empties messages_, so a later Take returns only messages that arrive after this one.
  out.swap(messages_);
  return out;
}

}  // namespace standin
