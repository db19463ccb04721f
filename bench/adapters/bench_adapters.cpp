// LZMA and BZIP2 against their command-line peers on the same files, in
// one run: xz --format=lzma with the same coder settings, bzip2 with the
// same block size. Usage: bench_adapters FILE|DIR... (BENCH_REPEAT=n runs
// each job n times and keeps the best; default 3).
#include <algorithm>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coders.h"
#include "platform.h"

namespace {

// CPU seconds (user + system) of a job run in this process, or of the
// commands it runs (who = RUSAGE_CHILDREN): on a busy machine they vary
// far less than wall time.
double Cpu(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int g_repeat = 3;

// The best of g_repeat runs.
double Seconds(const std::function<void()>& job, int who = RUSAGE_SELF) {
  double best = 1e30;
  for (int i = 0; i < g_repeat; ++i) {
    double c0 = Cpu(who);
    job();
    best = std::min(best, Cpu(who) - c0);
  }
  return best;
}

void Run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

std::string Q(const std::string& s) { return "'" + s + "'"; }

bool Same(const std::string& a, const std::string& b) { return std::system(("cmp -s " + Q(a) + " " + Q(b)).c_str()) == 0; }

void Line(const std::string& file, const char* method, const char* op, double ours, double tool, int64_t ours_size,
          int64_t tool_size) {
  std::printf("%-14s %-6s %-6s %9.3f %9.3f %+7.1f%% %12lld %12lld\n", file.c_str(), method, op, ours, tool,
              (ours / tool - 1) * 100, static_cast<long long>(ours_size), static_cast<long long>(tool_size));
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* r = std::getenv("BENCH_REPEAT")) g_repeat = std::max(1, std::atoi(r));
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::string> in_dir;
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file() && e.file_size() > 65536) in_dir.push_back(e.path().string());
      std::sort(in_dir.begin(), in_dir.end());
      files.insert(files.end(), in_dir.begin(), in_dir.end());
    } else {
      files.push_back(p.string());
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: bench_adapters FILE|DIR...\n");
    return 2;
  }
  zplat::TempDirectory tmp(zplat::SystemTempDir());
  const std::string ours = tmp.Path() + "ours", tool = tmp.Path() + "tool", back = tmp.Path() + "back";
  const int32_t dict_kb = 1024, fb = 64, level = 9;  // the default settings
  std::printf("%-14s %-6s %-6s %9s %9s %8s %12s %12s\n", "file", "method", "op", "plugin cpu", "tool cpu", "diff",
              "plugin B", "tool B");
  double sum_ours[4] = {}, sum_tool[4] = {};
  for (const std::string& f : files) {
    const std::string name = zplat::NamePart(f);
    const int64_t size = zplat::FileSize(f);
    // LZMA: the payload at offset 0 is a stand-alone .lzma file, so both
    // decoders read the same bytes.
    double o = Seconds([&] { LzmaPackFile(f.c_str(), ours.c_str(), 0, dict_kb, fb); });
    double t = Seconds(
        [&] {
          Run("xz --format=lzma --lzma1=dict=1MiB,lc=3,lp=0,pb=2,mf=bt4,nice=64,mode=normal -c " + Q(f) + " > " +
              Q(tool));
        },
        RUSAGE_CHILDREN);
    Line(name, "LZMA", "pack", o, t, zplat::FileSize(ours), zplat::FileSize(tool));
    sum_ours[0] += o, sum_tool[0] += t;
    o = Seconds([&] { LzmaUnpackFile(ours.c_str(), back.c_str(), 0); });
    if (!Same(back, f)) return std::fprintf(stderr, "LZMA round trip differs: %s\n", f.c_str()), 1;
    t = Seconds([&] { Run("xz --format=lzma -d -c " + Q(ours) + " > " + Q(back)); }, RUSAGE_CHILDREN);
    Line(name, "LZMA", "unpack", o, t, size, size);
    sum_ours[1] += o, sum_tool[1] += t;

    o = Seconds([&] { BZip2PackFile(f.c_str(), ours.c_str(), 0, level); });
    t = Seconds([&] { Run("bzip2 -9 -c " + Q(f) + " > " + Q(tool)); }, RUSAGE_CHILDREN);
    Line(name, "BZIP2", "pack", o, t, zplat::FileSize(ours), zplat::FileSize(tool));
    sum_ours[2] += o, sum_tool[2] += t;
    o = Seconds([&] { BZip2UnpackFile(ours.c_str(), back.c_str(), 0); });
    if (!Same(back, f)) return std::fprintf(stderr, "BZIP2 round trip differs: %s\n", f.c_str()), 1;
    t = Seconds([&] { Run("bzip2 -d -c " + Q(ours) + " > " + Q(back)); }, RUSAGE_CHILDREN);
    Line(name, "BZIP2", "unpack", o, t, size, size);
    sum_ours[3] += o, sum_tool[3] += t;
  }
  const char* what[4][2] = {{"LZMA", "pack"}, {"LZMA", "unpack"}, {"BZIP2", "pack"}, {"BZIP2", "unpack"}};
  for (int i = 0; i < 4; ++i) Line("TOTAL", what[i][0], what[i][1], sum_ours[i], sum_tool[i], 0, 0);
  return 0;
}
