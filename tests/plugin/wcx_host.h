// A test host for zerbanttc.wcx: copies the built plug-in (and any extra
// files, such as codec libraries or a zerbant.ini) into a fresh private
// plug-in directory, loads it there with dlopen as a file manager would,
// and binds all 14 exports by name. Each instance is a separate load with
// its own state; destruction unloads it and removes the directory.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_io.h"
#include "wcxhead.h"

#ifndef ZERB_OUT_DIR
#error "ZERB_OUT_DIR must name the directory of the built deliverables"
#endif

class WcxHost {
 public:
  // extra_files: paths copied beside the plug-in under their own names.
  explicit WcxHost(const std::vector<std::string>& extra_files = {}) {
    namespace fs = std::filesystem;
    fs::copy_file(std::string(ZERB_OUT_DIR) + "/zerbanttc.wcx", dir_ + "zerbanttc.wcx");
    for (const std::string& f : extra_files) fs::copy_file(f, dir_ + fs::path(f).filename().string());
    handle_ = dlopen((dir_ + "zerbanttc.wcx").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      std::string err = dlerror();
      throw std::runtime_error("dlopen: " + err);
    }
    Bind(GetPackerCaps, "GetPackerCaps");
    Bind(OpenArchive, "OpenArchive");
    Bind(ReadHeader, "ReadHeader");
    Bind(ProcessFile, "ProcessFile");
    Bind(CloseArchive, "CloseArchive");
    Bind(SetProcessDataProc, "SetProcessDataProc");
    Bind(SetChangeVolProc, "SetChangeVolProc");
    Bind(PackFiles, "PackFiles");
    Bind(ConfigurePacker, "ConfigurePacker");
    Bind(PackSetDefaultParams, "PackSetDefaultParams");
    Bind(CanYouHandleThisFile, "CanYouHandleThisFile");
    Bind(StartMemPack, "StartMemPack");
    Bind(PackToMem, "PackToMem");
    Bind(DoneMemPack, "DoneMemPack");
  }
  ~WcxHost() {
    if (handle_) dlclose(handle_);
  }
  WcxHost(const WcxHost&) = delete;
  WcxHost& operator=(const WcxHost&) = delete;

  // The plug-in's directory, with a trailing '/'.
  const std::string& PluginDir() const { return dir_; }
  void* Handle() const { return handle_; }

  GetPackerCapsFn GetPackerCaps = nullptr;
  OpenArchiveFn OpenArchive = nullptr;
  ReadHeaderFn ReadHeader = nullptr;
  ProcessFileFn ProcessFile = nullptr;
  CloseArchiveFn CloseArchive = nullptr;
  SetProcessDataProcFn SetProcessDataProc = nullptr;
  SetChangeVolProcFn SetChangeVolProc = nullptr;
  PackFilesFn PackFiles = nullptr;
  ConfigurePackerFn ConfigurePacker = nullptr;
  PackSetDefaultParamsFn PackSetDefaultParams = nullptr;
  CanYouHandleThisFileFn CanYouHandleThisFile = nullptr;
  StartMemPackFn StartMemPack = nullptr;
  PackToMemFn PackToMem = nullptr;
  DoneMemPackFn DoneMemPack = nullptr;

 private:
  template <typename Fn>
  void Bind(Fn& fn, const char* name) {
    void* sym = dlsym(handle_, name);
    if (!sym) throw std::runtime_error(std::string("missing export ") + name);
    fn = reinterpret_cast<Fn>(sym);
  }
  const test_io::TempDir tmp_{"wcxhost"};  // removed after the unload
  const std::string dir_ = tmp_.Path();
  void* handle_ = nullptr;
};
