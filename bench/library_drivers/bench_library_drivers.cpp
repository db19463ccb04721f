// LZMA and BZIP2 against their command-line peers on the same files, in
// one run: xz --format=lzma with the same coder settings, bzip2 with the
// same block size. "export" is the whole pack or unpack through the
// plug-in's exports (settings read, CRC pass, header), "coder" the coder
// alone. Usage: bench_library_drivers FILE|DIR... (BENCH_REPEAT=n runs each job n
// times and keeps the best; default 3).
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver_calls.h"
#include "platform.h"
#include "wcxhead.h"

namespace {

// CPU seconds (user + system) of this process, or of the commands it ran
// (RUSAGE_CHILDREN): on a busy machine they vary far less than wall time.
double Cpu(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The number of runs each timed job gets. main sets it from BENCH_REPEAT, and a value that is not
// a number still gives 1 because of the max.
int g_repeat = 3;

// Times each run as a difference of two Cpu readings and keeps the smallest. RUSAGE_CHILDREN only
// counts children that have ended and been waited for, which std::system does before it returns,
// so the time the shell and the tool spend is included.
double Seconds(const std::function<void()>& job, int who = RUSAGE_SELF) {
  double best = 1e30;
  for (int i = 0; i < g_repeat; ++i) {
    double c0 = Cpu(who);
    job();
    best = std::min(best, Cpu(who) - c0);
  }
  return best;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_library_drivers: %s\n", what.c_str());
  std::exit(1);
}

// Any non-zero status from std::system stops the whole bench, whether the tool failed or the shell
// did.
void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) Die("failed: " + cmd);
}

// Wraps a path in single quotes for the shell command lines built below.
std::string Q(const std::string& s) { return "'" + s + "'"; }

// cmp -s exits with 0 only when both files exist and are identical. Every other outcome counts as
// a difference.
bool Same(const std::string& a, const std::string& b) {
  return std::system(("cmp -s " + Q(a) + " " + Q(b)).c_str()) == 0;
}

// The plug-in loaded from a private directory, with its settings file there.
class Plugin {
 public:
  // dir_ must end in '/', because file names are appended to it directly. RTLD_NOW resolves every
  // symbol at load, so unresolved symbols fail here rather than later in a timed call. Each of the
  // five exports must be found, or the program exits.
  explicit Plugin(const std::string& dir) : dir_(dir) {
    std::filesystem::copy_file(std::string(ZERB_OUT_DIR) + "/zerbanttc.wcx", dir_ + "zerbanttc.wcx");
    handle_ = dlopen((dir_ + "zerbanttc.wcx").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) Die(dlerror());
    Bind(PackFiles, "PackFiles");
    Bind(OpenArchive, "OpenArchive");
    Bind(ReadHeader, "ReadHeader");
    Bind(ProcessFile, "ProcessFile");
    Bind(CloseArchive, "CloseArchive");
  }
  ~Plugin() { dlclose(handle_); }
  // Replaces the whole settings file with a [main] section. The temporary stream is closed at the
  // end of the statement, so the next Pack reads the new text.
  void Settings(const std::string& text) { std::ofstream(dir_ + "zerbant.ini") << "[main]\n" << text; }
  // The file list holds one name ended by two NULs. The names are copied into mutable strings
  // because the export takes non-const char*.
  void Pack(const std::string& source, const std::string& archive) {
    std::string dir = zplat::DirPart(source);
    std::string list = zplat::NamePart(source);
    list.push_back('\0');
    list.push_back('\0');
    std::string arc = archive;
    if (PackFiles(arc.data(), nullptr, dir.data(), list.data(), 0) != 0) Die("PackFiles failed on " + source);
  }
  // Reads only the first header and extracts it to output, which is enough for the one-file
  // archives that Pack writes.
  void Unpack(const std::string& archive, const std::string& output) {
    std::string arc = archive, out = output;
    TOpenArchiveRecord open{};
    open.ArchiveName = arc.data();
    void* h = OpenArchive(&open);
    if (!h) Die("OpenArchive failed on " + archive);
    THeaderRecord hdr{};
    if (ReadHeader(h, &hdr) != 0) Die("ReadHeader failed on " + archive);
    if (ProcessFile(h, kOpExtract, nullptr, out.data()) != 0) Die("ProcessFile failed on " + archive);
    CloseArchive(h);
  }

 private:
  template <typename Fn>
  void Bind(Fn& fn, const char* name) {
    // dlsym returns void*, which is cast to the exact function-pointer type of the field.
    fn = reinterpret_cast<Fn>(dlsym(handle_, name));
    if (!fn) Die(std::string("missing export ") + name);
  }
  std::string dir_;
  void* handle_ = nullptr;
  PackFilesFn PackFiles = nullptr;
  OpenArchiveFn OpenArchive = nullptr;
  ReadHeaderFn ReadHeader = nullptr;
  ProcessFileFn ProcessFile = nullptr;
  CloseArchiveFn CloseArchive = nullptr;
};

void Head() {
  std::printf("%-10s %-6s %-6s %9s %9s %9s %8s %8s %11s %11s\n", "file", "method", "op", "export", "coder", "tool",
              "exp/tool", "cod/tool", "export B", "tool B");
}

// The two percentage columns are each time relative to the tool's. For example, export 1.2 s
// against tool 1.0 s prints +20.0%.
void Line(const std::string& file, const char* method, const char* op, double exp, double cod, double tool,
          int64_t exp_size, int64_t tool_size) {
  std::printf("%-10s %-6s %-6s %9.3f %9.3f %9.3f %+7.1f%% %+7.1f%% %11lld %11lld\n", file.c_str(), method, op, exp, cod,
              tool, (exp / tool - 1) * 100, (cod / tool - 1) * 100, static_cast<long long>(exp_size),
              static_cast<long long>(tool_size));
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* r = std::getenv("BENCH_REPEAT")) g_repeat = std::max(1, std::atoi(r));
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    // From a directory, only regular files larger than 64 KiB are taken, not recursively, and
    // sorted so the order is stable. Files named directly are taken at any size.
    if (std::filesystem::is_directory(p)) {
      std::vector<std::string> in_dir;
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file() && e.file_size() > 65536)
          in_dir.push_back(std::filesystem::absolute(e.path()).string());
      std::sort(in_dir.begin(), in_dir.end());
      files.insert(files.end(), in_dir.begin(), in_dir.end());
    } else {
      files.push_back(std::filesystem::absolute(p).string());
    }
  }
  if (files.empty()) Die("usage: bench_library_drivers FILE|DIR...");

  zplat::TempDirectory tmp(zplat::SystemTempDir());
  const std::string t = tmp.Path();
  std::filesystem::create_directory(t + "plugin");
  Plugin plugin(t + "plugin/");
  const std::string arc = t + "a.zerbant", payload = t + "payload", tool = t + "tool", back = t + "back";
  // The settings' defaults: lzmabs 1024, lzmafb 64; bzip2 block size 9.
  const std::string xz_opts = "--format=lzma --lzma1=dict=1MiB,lc=3,lp=0,pb=2,mf=bt4,nice=64,mode=normal";

  Head();
  // Row m*2+op matches what[]: LZMA pack, LZMA unpack, BZIP2 pack, BZIP2 unpack. Columns are
  // export, coder, tool.
  double sum[4][3] = {};
  const char* what[4][2] = {{"LZMA", "pack"}, {"LZMA", "unpack"}, {"BZIP2", "pack"}, {"BZIP2", "unpack"}};
  for (const std::string& f : files) {
    const std::string name = zplat::NamePart(f);
    const int64_t size = zplat::FileSize(f);
    for (int m = 0; m < 2; ++m) {
      const bool lzma = m == 0;
      // Rewritten before each method, so the export runs use that method's settings. The coder
      // calls below pass the same values directly.
      plugin.Settings(lzma ? "packer=11\nlzmabs=1024\nlzmafb=64\n" : "packer=13\nlmem=9\n");
      double r[2][3];
      // r[op][k]: op 0 is pack and 1 is unpack; k 0 is export, 1 coder, 2 tool.
      r[0][0] = Seconds([&] { plugin.Pack(f, arc); });
      // The coder writes a bare payload (offset 0), which the tool decodes too.
      r[0][1] = Seconds([&] {
        if (lzma)
          LzmaPackFile(f.c_str(), payload.c_str(), 0, 1024, 64);
        else
          Bzip2PackFile(f.c_str(), payload.c_str(), 0, 9);
      });
      r[0][2] =
          Seconds([&] { Run(std::string(lzma ? "xz " + xz_opts : "bzip2 -9") + " -c " + Q(f) + " > " + Q(tool)); },
                  RUSAGE_CHILDREN);
      // Sizes are read after the last repeat of each pack.
      const int64_t arc_size = zplat::FileSize(arc), tool_size = zplat::FileSize(tool);

      // back is overwritten by every unpack. It is checked after the export and coder runs; the
      // tool's output is not checked.
      r[1][0] = Seconds([&] { plugin.Unpack(arc, back); });
      if (!Same(back, f)) Die("round trip through the exports differs: " + f);
      // The LZMA coder is given the original size; the BZIP2 coder takes no size.
      r[1][1] = Seconds([&] {
        if (lzma)
          LzmaUnpackFile(payload.c_str(), back.c_str(), 0, zplat::FileSize(f));
        else
          Bzip2UnpackFile(payload.c_str(), back.c_str(), 0);
      });
      if (!Same(back, f)) Die("round trip through the coder differs: " + f);
      // The tool decodes the coder's bare payload, not the archive and not its own output.
      r[1][2] = Seconds(
          [&] { Run(std::string(lzma ? "xz --format=lzma" : "bzip2") + " -d -c " + Q(payload) + " > " + Q(back)); },
          RUSAGE_CHILDREN);
      for (int op = 0; op < 2; ++op) {
        // Pack rows show archive size against tool size. Unpack rows show the original size in
        // both columns.
        Line(name, what[m * 2 + op][0], what[m * 2 + op][1], r[op][0], r[op][1], r[op][2], op == 0 ? arc_size : size,
             op == 0 ? tool_size : size);
        for (int k = 0; k < 3; ++k) sum[m * 2 + op][k] += r[op][k];
      }
    }
  }
  // Totals are sums of times, so larger files weigh more in the percentages. Their size columns
  // print 0.
  for (int i = 0; i < 4; ++i) Line("TOTAL", what[i][0], what[i][1], sum[i][0], sum[i][1], sum[i][2], 0, 0);
  return 0;
}
