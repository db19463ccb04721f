// zerbant: packs one file into an archive or unpacks one archive, through
// the plug-in's exports.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform.h"
#include "wcxhead.h"
#include "plugin_calls.h"

namespace {

int Failed(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "zerbant: %s\n", why.c_str());
  return 1;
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

int Pack(const std::string& arg, bool delete_source) {
  // A bare name means a file in the current directory.
  const std::string f = zplat::MakeAbsolute(arg);
  if (!zplat::IsRegularFile(f)) return Failed("cannot pack '" + arg + "': no such file");
  const std::string archive = ArchiveNameFor(f);
  if (zplat::SameFile(archive, f)) return Failed("cannot pack '" + arg + "' into itself");
  std::string dir = zplat::DirPart(f), name = zplat::NamePart(f);
  std::vector<char> archive_c(archive.begin(), archive.end()), dir_c(dir.begin(), dir.end()),
      list(name.begin(), name.end());
  archive_c.push_back(0);
  dir_c.push_back(0);
  list.push_back(0);
  list.push_back(0);
  int32_t r = PackFiles(archive_c.data(), nullptr, dir_c.data(), list.data(), 0);
  if (r != 0) return Failed("cannot pack '" + arg + "': " + ResultText(r));
  if (delete_source) {
    // The source goes only once the archive has proved that it restores it.
    ConsoleResult t = TestArchive(archive);
    if (!t.ok) return Failed(t.error + "; '" + arg + "' was kept");
    if (!zplat::RemoveFile(f)) return Failed("packed, but cannot delete '" + arg + "'");
  }
  return 0;
}

int Unpack(const std::string& arg) {
  const std::string archive = zplat::MakeAbsolute(arg);
  if (!zplat::IsRegularFile(archive)) return Failed("cannot unpack '" + arg + "': no such file");
  ConsoleResult r = UnpackArchive(archive, zplat::MakeAbsolute("."));
  if (!r.ok) return Failed(r.error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(::getpid()));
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
