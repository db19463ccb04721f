// The host fixture of the export tests: the built zerbanttc.wcx loaded from a
// private plug-in directory with stand-in codec libraries that log every
// call, a private TMPDIR, and helpers to pack, open, extract and test;
// HookedWcxTest runs a hook from the host's progress routine.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "archive_maker.h"
#include "standin_fixture.h"
#include "wcx_host.h"

namespace {

namespace fs = std::filesystem;
using standin::Calls;
using Strings = std::vector<std::string>;

// What the host's progress routine received.
std::vector<std::pair<std::string, int32_t>> g_progress;
int32_t g_progress_answer = 1;

extern "C" int32_t RecordProgress(char* name, int32_t size) {
  g_progress.emplace_back(name ? name : "(null)", size);
  return g_progress_answer;
}

[[maybe_unused]] int64_t ProgressSum() {
  int64_t sum = 0;
  for (const auto& p : g_progress) sum += p.second;
  return sum;
}

const std::map<int, std::string> kOwnCoder = {{4, "ppmz"},   {10, "abc"},   {11, "lzma"},
                                              {13, "bzip2"}, {20, "synlz"}, {21, "zzip"}};

const std::map<int, std::string> kLibraryOf = {
    {0, "orvanel"},  {1, "mavrose"},  {2, "mavrose"},  {3, "quessor"},  {4, "kestrune"}, {5, "dovelin"},
    {6, "farunex"},  {7, "lumbrix"},  {8, "nerolth"},  {9, "pelvasko"}, {12, "tarvex"},  {14, "ibrenta"},
    {15, "kalvuna"}, {16, "jostrel"}, {17, "tindrel"}, {18, "golvira"}, {19, "hentrask"}};

// Settings of every pack in the table: distinct values, so each argument
// shows where it came from.
constexpr int kMemory = 300, kOrder = 7, kLmem = 12, kHookMem = 100, kHookLimit = 3, kHookStep = 50;

// Runs one operation with writes limited to bytes per file: any file the
// operation writes past that fails as on a full disk.
[[maybe_unused]] int32_t WithFileSizeLimit(rlim_t bytes, const std::function<int32_t()>& run) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
  const int32_t r = run();
  setrlimit(RLIMIT_FSIZE, &old);
  return r;
}

// The header text with the eight hex digits after field (",SIZE=$",
// "DATE=$") set to value; the length stays the same.
[[maybe_unused]] std::string WithHexField(std::string archive, const std::string& field, uint32_t value) {
  const size_t at = archive.find(field);
  if (at == std::string::npos) throw std::runtime_error("no " + field + " field");
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", value);
  archive.replace(at + field.size(), 8, hex);
  return archive;
}

std::string Source(size_t n) {
  std::string s;
  std::mt19937 gen(7);
  while (s.size() < n) {
    s += "line " + std::to_string(s.size()) + " of the test source\n";
    for (int i = 0; i < 64; ++i) s += static_cast<char>(gen() & 0xFF);
  }
  s.resize(n);
  return s;
}

class WcxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A private TMPDIR: the plug-in records it at load, so nothing it
    // leaves there can hide among other files.
    tmp_ = std::make_unique<zplat::TempDirectory>(zplat::SystemTempDir());
    const char* old = std::getenv("TMPDIR");
    old_tmpdir_ = old ? old : "";
    had_tmpdir_ = old != nullptr;
    tmpdir_ = tmp_->Path() + "tmp/";
    work_ = tmp_->Path() + "work/";
    fs::create_directory(tmpdir_);
    fs::create_directory(work_);
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
    host_ = std::make_unique<WcxHost>();
    libs_ = std::make_unique<standin::Libraries>(host_->PluginDir(), tmp_->Path() + "calls.log");
    libs_->InstallAll();
    g_progress.clear();
    g_progress_answer = 1;
    host_->SetProcessDataProc(nullptr, RecordProgress);
  }

  void TearDown() override {
    libs_.reset();
    host_.reset();
    if (had_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    tmp_.reset();
  }

  // zerbant.ini with the table's values; extra holds "key=value\n" lines
  // that replace them.
  void Settings(int method, const std::string& extra = "") {
    std::map<std::string, std::string> keys = {{"packer", std::to_string(method)},
                                               {"memory", std::to_string(kMemory)},
                                               {"order", std::to_string(kOrder)},
                                               {"lmem", std::to_string(kLmem)},
                                               {"hookmem", std::to_string(kHookMem)},
                                               {"hooklimit", std::to_string(kHookLimit)},
                                               {"hookstep", std::to_string(kHookStep)},
                                               {"block", "64"},
                                               {"comment", "test"},
                                               {"url", ""}};
    size_t pos = 0;
    while (pos < extra.size()) {
      size_t eol = extra.find('\n', pos);
      std::string line = extra.substr(pos, eol - pos);
      keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
      pos = eol == std::string::npos ? extra.size() : eol + 1;
    }
    std::string ini = "[main]\n";
    for (const auto& [k, v] : keys) ini += k + "=" + v + "\n";
    standin::WriteFile(host_->PluginDir() + "zerbant.ini", ini);
  }

  // PackFiles of one file of work_ into archive.
  int32_t Pack(const std::string& archive, const std::string& file = "src.bin") {
    std::string list = file + '\0' + '\0';
    return host_->PackFiles(const_cast<char*>(archive.c_str()), nullptr, const_cast<char*>(work_.c_str()), list.data(),
                            0);
  }

  // OpenArchive and ReadHeader; answers ReadHeader's result. The handle
  // stays in handle_ for the calls that follow.
  int32_t Open(const std::string& archive, THeaderRecord* header = nullptr) {
    TOpenArchiveRecord rec{};
    rec.ArchiveName = const_cast<char*>(archive.c_str());
    handle_ = host_->OpenArchive(&rec);
    if (!handle_) return rec.ResultCode ? rec.ResultCode : -1;
    THeaderRecord h{};
    int32_t r = host_->ReadHeader(handle_, &h);
    if (header) *header = h;
    return r;
  }

  int32_t Extract(const char* dest_path, const std::string& dest_name) {
    return host_->ProcessFile(handle_, kOpExtract, const_cast<char*>(dest_path), const_cast<char*>(dest_name.c_str()));
  }
  int32_t Test() { return host_->ProcessFile(handle_, kOpTest, nullptr, nullptr); }

  // Whatever the plug-in left in its temporary directory.
  Strings TmpLeftovers() const {
    Strings out;
    for (const auto& e : fs::directory_iterator(tmpdir_))
      if (e.path().filename().string().rfind("wcxhost-", 0) != 0) out.push_back(e.path().filename().string());
    return out;
  }
  Strings WorkFiles() const {
    Strings out;
    for (const auto& e : fs::directory_iterator(work_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<zplat::TempDirectory> tmp_;
  std::string tmpdir_, work_, old_tmpdir_;
  bool had_tmpdir_ = false;
  std::unique_ptr<WcxHost> host_;
  std::unique_ptr<standin::Libraries> libs_;
  void* handle_ = nullptr;  // of the archive Open opened last
};

// A progress routine that runs g_hook on every report and answers
// g_hook_answer: a test looks at the files while a coder writes them,
// changes them under its feet or calls another export from there. It
// keeps no record, so host threads may share it.
std::function<void()> g_hook;
int32_t g_hook_answer = 1;
extern "C" int32_t HookProgress(char* /*name*/, int32_t /*size*/) {
  if (g_hook) g_hook();
  return g_hook_answer;
}

// WcxTest with HookProgress as the host's progress routine.
class HookedWcxTest : public WcxTest {
 protected:
  void SetUp() override {
    WcxTest::SetUp();
    g_hook = nullptr;
    g_hook_answer = 1;
    host_->SetProcessDataProc(nullptr, HookProgress);
  }
  void TearDown() override {
    g_hook = nullptr;
    g_hook_answer = 1;
    WcxTest::TearDown();
  }

  // Packs a fresh work_/src.bin with method into work_/a.zer, which holds
  // "old archive", and applies change to the source at the first progress
  // report. Answers the result and what the plug-in wrote to standard error.
  struct ChangedPack {
    int32_t result;
    std::string said;
  };
  ChangedPack PackWhileChanging(int method, const std::function<void(const std::string&)>& change) {
    const std::string src = work_ + "src.bin";
    standin::WriteFile(src, Source(300000));
    Settings(method);
    const std::string archive = work_ + "a.zer";
    standin::WriteFile(archive, "old archive");
    bool done = false;
    g_hook = [&] {
      if (done) return;
      done = true;
      change(src);
    };
    testing::internal::CaptureStderr();
    ChangedPack pack{Pack(archive), ""};
    pack.said = testing::internal::GetCapturedStderr();
    g_hook = nullptr;
    EXPECT_TRUE(done) << "no progress report while packing";
    return pack;
  }
};
}  // namespace
