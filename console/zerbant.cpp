// zerbant: packs one file into an archive or unpacks one archive, through
// the plug-in's exports.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "explain.h"
#include "interrupt.h"
#include "platform.h"
#include "plugin_calls.h"
#include "private_temp.h"
#include "wcxhead.h"

namespace {

// An empty reason: the plug-in's message has said it.
int Failed(const std::string& why) {
  std::fflush(stdout);
  if (!why.empty()) std::fprintf(stderr, "zerbant: %s\n", why.c_str());
  return 1;
}

// A signal stopped the operation; what it had made is gone.
int Interrupted(const std::string& what) {
  const int signal = interrupt::Received();
  std::fflush(stdout);
  std::fprintf(stderr, "zerbant: stopped by %s; %s\n", interrupt::SignalName(signal), what.c_str());
  return interrupt::ExitStatus(signal);
}

void Usage() {
  const std::string rule(32, '_');
  std::cout << rule << "\n\n"
            << "Usage: ZERBANT <p/u> FileName [d]\n"
            << rule << "\n\n"
            << "Written by the Zerbant developers\n";
  std::cout.flush();
  // Waiting for Enter only makes sense when someone is at the keyboard.
  if (::isatty(STDIN_FILENO)) {
    std::string line;
    std::getline(std::cin, line);
  }
}

// F with its last extension replaced by ".zrbt".
std::string ArchiveNameFor(const std::string& f) {
  std::string ext = zplat::ExtPart(f);
  return f.substr(0, f.size() - ext.size()) + ".zrbt";
}

// The line that says why PackFiles answered r, or "" when the plug-in's
// own message has said it.
std::string PackFailure(const std::string& arg, const std::string& source, const std::string& archive, int32_t r,
                        bool plugin_spoke) {
  const std::string shown = ArchiveNameFor(arg);
  if (r == kErrCreateFailed) {
    const std::string why = explain::CreateProblem(archive);
    if (!why.empty()) return "cannot create '" + shown + "': " + why;
  }
  if (r == kErrWriteFailed) {
    // Packed data can be a little larger than the source.
    int64_t needed = 0;
    try {
      needed = zplat::FileSize(source) + 65536;
    } catch (const zplat::IoError&) {
    }
    const std::string why = explain::WriteProblem(zplat::DirPart(archive), needed);
    if (!why.empty()) return "cannot write '" + shown + "': " + why;
  }
  if (r == kErrOpenFailed || r == kErrReadFailed) {
    const std::string why = explain::SourceProblem(source, false);
    if (!why.empty()) return "cannot read '" + arg + "': " + why;
  }
  if (plugin_spoke && (r == kErrWriteFailed || r == kErrReadFailed)) return "";
  return "cannot pack '" + arg + "': " + ResultText(r);
}

int Pack(const std::string& arg, bool delete_source) {
  // A bare name means a file in the current directory.
  const std::string f = zplat::MakeAbsolute(arg);
  // What the plug-in would refuse is told here, once.
  const std::string problem = explain::SourceProblem(f, true);
  if (!problem.empty()) return Failed("cannot pack '" + arg + "': " + problem);
  const std::string archive = ArchiveNameFor(f);
  if (zplat::SameFile(archive, f)) return Failed("cannot pack '" + arg + "' into itself");
  std::string dir = zplat::DirPart(f), name = zplat::NamePart(f);
  std::vector<char> archive_c(archive.begin(), archive.end()), dir_c(dir.begin(), dir.end()),
      list(name.begin(), name.end());
  archive_c.push_back(0);
  dir_c.push_back(0);
  list.push_back(0);
  list.push_back(0);
  // The plug-in packs beside the archive and checks in the temporary directory.
  interrupt::Guard guard(zplat::DirPart(archive), private_temp::Path());
  int32_t r;
  bool spoke;
  {
    explain::StderrWatch watch;
    r = PackFiles(archive_c.data(), nullptr, dir_c.data(), list.data(), 0);
    spoke = watch.Spoke();
  }
  const std::string written = "'" + ArchiveNameFor(arg) + "' was written";
  if (interrupt::Received()) return Interrupted(r == 0 ? written : "nothing was written");
  if (r != 0) return Failed(PackFailure(arg, f, archive, r, spoke));
  if (delete_source) {
    // The source goes only once the archive has proved that it restores it.
    ConsoleResult t = TestArchive(archive);
    if (interrupt::Received()) return Interrupted(written + ", '" + arg + "' was kept");
    if (!t.ok) return Failed(t.error + "; '" + arg + "' was kept");
    if (!zplat::RemoveFile(f)) return Failed("packed, but cannot delete '" + arg + "'");
  }
  return 0;
}

int Unpack(const std::string& arg) {
  const std::string archive = zplat::MakeAbsolute(arg);
  const std::string problem = explain::SourceProblem(archive, false);
  if (!problem.empty()) return Failed("cannot unpack '" + arg + "': " + problem);
  const std::string dest = zplat::MakeAbsolute(".");
  interrupt::Guard guard(dest, private_temp::Path());
  ConsoleResult r = UnpackArchive(archive, dest);
  if (interrupt::Received()) return Interrupted(r.ok ? "the file was unpacked" : "nothing was written");
  if (!r.ok) return Failed(r.error);
  return 0;
}

int Run(int argc, char** argv) {
  // The plug-in's messages are lines on standard error here, not windows
  // that a script or a terminal session would have to wait for.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // A file-size limit makes a write fail with a reason instead of ending
  // the program half-way.
  ::signal(SIGXFSZ, SIG_IGN);
  std::cout << "Zerbant\nSimply Non-Standart Compressor\n";
  std::cout.flush();
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd.empty()) {
    Usage();
    return 0;
  }
  const std::string file = argc > 2 ? argv[2] : "";
  if (cmd[0] == 'p') {
    std::cout << "Packing...\n";
    std::cout.flush();
    if (file.empty()) return Failed("no file named to pack");
    return Pack(file, argc > 3 && std::strcmp(argv[3], "d") == 0);
  }
  if (cmd[0] == 'u') {
    std::cout << "Unpacking...\n";
    std::cout.flush();
    if (file.empty()) return Failed("no archive named to unpack");
    return Unpack(file);
  }
  return Failed("unknown command '" + cmd + "' (use p or u)");
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  private_temp::Remove();
  return status;
}
