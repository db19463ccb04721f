// S3A beside bzip2 -9 on the same files in one run.
// Usage: tarvex_bench FILE... (e.g. the text, source and binary files that
// /work/shared/tools/make-corpus.sh builds). Best of three runs each.
#include <bzlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tarvex_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::vector<char> ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Result {
  double ratio = 0, comp = 1e30, decomp = 1e30;  // ratio in bits per byte, times in s
  bool ok = true;
};

// S3A works file to file, so its times include reading and writing files.
Result RunS3a(const std::string& file, const std::string& dir, size_t size) {
  Result r;
  const std::string arc = dir + "/arc", out = dir + "/out";
  for (int rep = 0; rep < 3; ++rep) {
    auto t0 = Clock::now();
    if (tarvex::CompressFile(file.c_str(), arc.c_str(), 0, nullptr) != 0) r.ok = false;
    auto t1 = Clock::now();
    if (tarvex::DecompressFile(arc.c_str(), out.c_str(), 0, nullptr) != 0) r.ok = false;
    auto t2 = Clock::now();
    r.comp = std::min(r.comp, Seconds(t0, t1));
    r.decomp = std::min(r.decomp, Seconds(t1, t2));
  }
  struct stat st;
  ::stat(arc.c_str(), &st);
  r.ratio = 8.0 * double(st.st_size) / double(size ? size : 1);
  if (ReadAll(out) != ReadAll(file)) r.ok = false;
  return r;
}

// bzip2 -9 in memory (the file is read once up front, outside the timing).
Result RunBzip2(const std::vector<char>& data) {
  Result r;
  std::vector<char> packed(data.size() + data.size() / 100 + 600), back(data.size() + 1);
  unsigned packed_len = 0;
  for (int rep = 0; rep < 3; ++rep) {
    packed_len = unsigned(packed.size());
    auto t0 = Clock::now();
    if (BZ2_bzBuffToBuffCompress(packed.data(), &packed_len, const_cast<char*>(data.data()),
                                 unsigned(data.size()), 9, 0, 0) != BZ_OK)
      r.ok = false;
    auto t1 = Clock::now();
    unsigned back_len = unsigned(back.size());
    if (BZ2_bzBuffToBuffDecompress(back.data(), &back_len, packed.data(), packed_len, 0, 0) != BZ_OK ||
        back_len != data.size())
      r.ok = false;
    auto t2 = Clock::now();
    r.comp = std::min(r.comp, Seconds(t0, t1));
    r.decomp = std::min(r.decomp, Seconds(t1, t2));
  }
  r.ratio = 8.0 * packed_len / double(data.empty() ? 1 : data.size());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  char tmpl[] = "/tmp/tarvex_bench.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  std::printf("%-10s %9s | %-26s | %-26s\n", "file", "MiB", "S3A  bpc  comp  decomp MB/s",
              "bzip2 -9  bpc  comp  decomp");
  for (int i = 1; i < argc; ++i) {
    const std::vector<char> data = ReadAll(argv[i]);
    const double mb = double(data.size()) / 1e6;
    const Result s = RunS3a(argv[i], dir, data.size());
    const Result b = RunBzip2(data);
    std::string name = argv[i];
    name = name.substr(name.rfind('/') + 1);
    std::printf("%-10s %9.2f | %5.3f %7.1f %7.1f %s | %5.3f %7.1f %7.1f %s\n", name.c_str(),
                double(data.size()) / 1048576.0, s.ratio, mb / s.comp, mb / s.decomp,
                s.ok ? "  " : "!!", b.ratio, mb / b.comp, mb / b.decomp, b.ok ? "  " : "!!");
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
