// ABC beside bzip2 -9 (and lbzip2 -9 -n T when threaded) on the same files
// in one run, through the plug-in's file routines on the worker threads.
// abc_bench [-r N] [-t T] [-only c|d] [-s] FILE...
//   -t T: worker threads (default 1); times are wall-clock
//   default files: a text, source and machine-code sample gathered from
//   the machine, and four repetitive inputs
//   -only c|d: times only ABC's compression or expansion (for profilers)
//   -s: time per MiB at 1, 8 and 64 MiB, built by repeating the first file
#include <bzlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "abc_driver.h"
#include "work_pool.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Reads a whole file as bytes; a file that cannot be opened yields no bytes rather than an error.
static Bytes ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
static void WriteAll(const std::string& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Concatenates the regular files under dir whose extension is ext (an empty ext takes every
// regular file), in sorted path order so each run gathers the same sample, and cuts the result to
// at most limit bytes.
static Bytes Gather(const std::string& dir, const std::string& ext, size_t limit) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // An error from the walk ends it, keeping the files found so far.
    if (ec) break;
    if (it->is_regular_file(ec) && (ext.empty() || it->path().extension() == ext)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  Bytes all;
  for (auto& p : files) {
    Bytes b = ReadAll(p.string());
    all.insert(all.end(), b.begin(), b.end());
    // Stops at the first file that reaches the limit; the resize below trims that file's excess.
    if (all.size() >= limit) break;
  }
  all.resize(std::min(all.size(), limit));
  return all;
}

// Processor time of this thread: on a shared machine it swings far less
// than the wall clock, and both codecs run here single-threaded.
// With worker threads the wall clock is the measure.
static int g_threads = 1;
// g_threads must already hold the -t value: with one thread this is the calling thread's CPU time,
// otherwise the monotonic wall clock, since work on pool threads is not charged to this thread.
static double ThreadSeconds() {
  timespec ts;
  clock_gettime(g_threads > 1 ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Keeps the fastest of runs calls; with runs of 0 or below (say -r 0) nothing runs and 1e9 seconds
// comes back.
template <class F>
static double Best(int runs, F f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double t0 = ThreadSeconds();
    f();
    best = std::min(best, ThreadSeconds() - t0);
  }
  return best;
}

// The lbz fields stay zero unless more than one thread is used; ok records whether every round
// trip and peer command succeeded.
struct Timing {
  double abc_c, abc_d, bz_c, bz_d, lbz_c = 0, lbz_d = 0;
  size_t abc_size, bz_size, lbz_size = 0;
  bool ok;
};

// ABC packs path into arc and unpacks it into out, lbzip2 (when threaded) runs next, and the
// comparison with data reads out as last written; bzip2 runs in memory on data.
static Timing Measure(const std::string& path, const Bytes& data, const std::string& arc, const std::string& out,
                      int runs) {
  Timing t{};
  t.abc_c = Best(runs, [&] { AbcPackPayload(path, arc, 0); });
  t.abc_size = size_t(fs::file_size(arc));
  t.ok = true;
  // Each run's unpack result is ANDed in, so one failed run clears ok.
  t.abc_d = Best(runs, [&] { t.ok &= AbcUnpackPayload(arc, out, 0, INT64_MAX); });
  if (g_threads > 1) {
    // The threaded peer, as a program: wall clock around it.
    const std::string n = std::to_string(g_threads), lbz = arc + ".lbz2";
    t.lbz_c = Best(runs, [&] {
      // Paths are wrapped in single quotes for the shell; a nonzero exit status clears ok.
      if (std::system(("lbzip2 -9 -n " + n + " -c '" + path + "' > '" + lbz + "'").c_str()) != 0) t.ok = false;
    });
    t.lbz_size = size_t(fs::file_size(lbz));
    t.lbz_d = Best(runs, [&] {
      if (std::system(("lbzip2 -d -n " + n + " -c '" + lbz + "' > '" + out + "'").c_str()) != 0) t.ok = false;
    });
    fs::remove(lbz);
  }
  t.ok &= ReadAll(out) == data;
  // The output buffer takes the input plus 1% plus 1000 bytes: 5 MiB gives 5242880 + 52428 + 1000
  // = 5296308. back has one byte more than the input.
  std::vector<char> bz(data.size() + data.size() / 100 + 1000), back(data.size() + 1);
  unsigned bsz = 0;
  t.bz_c = Best(runs, [&] {
    // Reset on each run, because the call replaces it with the compressed length that the
    // decompression below reads.
    bsz = unsigned(bz.size());
    BZ2_bzBuffToBuffCompress(bz.data(), &bsz, reinterpret_cast<char*>(const_cast<uint8_t*>(data.data())),
                             unsigned(data.size()), 9, 0, 0);
  });
  t.bz_size = bsz;
  t.bz_d = Best(runs, [&] {
    unsigned n = unsigned(back.size());
    BZ2_bzBuffToBuffDecompress(back.data(), &n, bz.data(), bsz, 0, 0);
  });
  return t;
}

// Parses the options, fills inputs with the default samples when no file is named, then either
// times one ABC direction (-only) or prints the comparison table and, with -s, the scaling rows.
int main(int argc, char** argv) {
  int runs = 3;
  char only = 0;
  bool scaling = false;
  std::vector<std::pair<std::string, std::string>> inputs;  // name, path
  // Named with the process id so that concurrent runs use separate directories; the directory is
  // removed on both normal exits.
  fs::path tmp = fs::temp_directory_path() / ("abc_bench_" + std::to_string(getpid()));
  fs::create_directories(tmp);
  for (int i = 1; i < argc; ++i) {
    // A flag that needs a value is taken only when a value follows; a trailing "-r" falls through
    // and is treated as a file name.
    if (!std::strcmp(argv[i], "-r") && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      continue;
    }
    if (!std::strcmp(argv[i], "-only") && i + 1 < argc) {
      // Only the first letter counts, so "-only compress" acts as c; a letter other than c or d
      // leads to the full table.
      only = argv[++i][0];
      continue;
    }
    if (!std::strcmp(argv[i], "-t") && i + 1 < argc) {
      // A count below 1, or a value that does not parse, becomes 1.
      g_threads = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    if (!std::strcmp(argv[i], "-s")) {
      scaling = true;
      continue;
    }
    inputs.push_back({fs::path(argv[i]).filename().string(), argv[i]});
  }
  if (inputs.empty()) {
    auto add = [&](const std::string& name, const Bytes& b) {
      WriteAll((tmp / name).string(), b);
      inputs.push_back({name, (tmp / name).string()});
    };
    add("text", Gather("/usr/share/perl", ".pm", 10 << 20));
    add("source", Gather("/usr/include", ".h", 10 << 20));
    Bytes code;
    for (const char* p :
         {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/bin/cmake", "/usr/lib/x86_64-linux-gnu/libc.so.6"}) {
      Bytes b = ReadAll(p);
      code.insert(code.end(), b.begin(), b.end());
    }
    code.resize(std::min<size_t>(code.size(), 10 << 20));
    add("machine-code", code);
    // 5 MiB, the size of each repetitive input.
    const size_t n = 5242880;
    Bytes z(n, 0), p2(n), p1000(n), rt(n);
    const Bytes t = Gather("/usr/share/common-licenses", "", 60000);
    for (size_t i = 0; i < n; ++i) {
      p2[i] = uint8_t(i & 1 ? 'b' : 'a');
      // Depends only on i % 1000, so the data repeat every 1000 bytes. For i = 1 the product
      // 2654435761 shifted right by 24 gives byte 158, and i = 1001 gives the same byte.
      p1000[i] = uint8_t((i % 1000) * 2654435761u >> 24);
      rt[i] = t[i % t.size()];
    }
    add("zeros-5MiB", z);
    add("period2-5MiB", p2);
    add("period1000-5MiB", p1000);
    add("repeated-text-5MiB", rt);
  }
  // The plug-in's coders size their pools from this fixed count instead of the machine's CPUs.
  zplat::SetWorkerThreadsForTests(g_threads);
  const std::string arc = (tmp / "payload").string(), out = (tmp / "out").string();
  if (only == 'c' || only == 'd') {
    for (auto& [name, path] : inputs) {
      // Decimal megabytes (1e6 bytes), as in the table.
      const double mb = double(fs::file_size(path)) / 1e6;
      // For expansion the archive is packed once, outside the timing; this mode checks no round
      // trip.
      if (only == 'd') AbcPackPayload(path, arc, 0);
      const double t = Best(runs, [&] {
        if (only == 'c')
          AbcPackPayload(path, arc, 0);
        else
          AbcUnpackPayload(arc, out, 0, INT64_MAX);
      });
      std::printf("%-20s %s %7.2f MB/s\n", name.c_str(), only == 'c' ? "compress" : "expand", mb / t);
    }
    fs::remove_all(tmp);
    return 0;
  }
  // The c x and d x columns divide bzip2's time by ABC's, so values above 1 mean ABC is faster.
  std::printf("%-20s %10s | %10s %7s %7s | %10s %7s %7s | %6s %6s\n", "file", "bytes", "abc", "c MB/s", "d MB/s",
              "bzip2 -9", "c MB/s", "d MB/s", "c x", "d x");
  for (auto& [name, path] : inputs) {
    const Bytes data = ReadAll(path);
    const double mb = double(data.size()) / 1e6;
    const Timing t = Measure(path, data, arc, out, runs);
    std::printf("%-20s %10zu | %10zu %7.2f %7.2f | %10zu %7.2f %7.2f | %6.2f %6.2f%s\n", name.c_str(), data.size(),
                t.abc_size, mb / t.abc_c, mb / t.abc_d, t.bz_size, mb / t.bz_c, mb / t.bz_d, t.bz_c / t.abc_c,
                t.bz_d / t.abc_d, t.ok ? "" : "  ROUND TRIP FAILED");
    if (g_threads > 1)
      std::printf("%-20s %10s | ratio abc %.4f bzip2 %.4f | lbzip2 -9 -n %d %10zu %7.2f %7.2f | %6.2f %6.2f\n", "", "",
                  double(t.abc_size) / double(data.size()), double(t.bz_size) / double(data.size()), g_threads,
                  t.lbz_size, mb / t.lbz_c, mb / t.lbz_d, t.lbz_c / t.abc_c, t.lbz_d / t.abc_d);
    std::fflush(stdout);
  }
  std::printf(
      "c x, d x: ABC speed relative to bzip2 -9 (above 1: ABC faster); best of %d runs; ABC on %d thread(s)%s\n", runs,
      g_threads, g_threads > 1 ? ", wall clock; second row: ratios and lbzip2" : ", thread time");
  if (scaling && !inputs.empty()) {
    // Time per MiB should stay flat: blocks are independent and of fixed size.
    const Bytes seed = ReadAll(inputs[0].second);
    std::printf("\nscaling (%s repeated), ms per MiB\n%-8s | %8s %8s | %8s %8s\n", inputs[0].first.c_str(), "size",
                "abc c", "abc d", "bz2 c", "bz2 d");
    // A 64 MiB input is measured once whatever -r says.
    for (const size_t mib : {size_t(1), size_t(8), size_t(64)}) {
      // An empty first file would give nothing to repeat, so no scaling rows are printed.
      if (seed.empty()) break;
      Bytes data(mib << 20);
      // Fills the buffer by repeating the first input cyclically, e.g. a 3-byte seed fills 1 MiB
      // with 349525 copies and one more byte.
      for (size_t i = 0; i < data.size(); ++i) data[i] = seed[i % seed.size()];
      const std::string path = (tmp / "scaling").string();
      WriteAll(path, data);
      const Timing t = Measure(path, data, arc, out, mib >= 64 ? 1 : runs);
      const double m = double(mib);
      std::printf("%4zu MiB | %8.1f %8.1f | %8.1f %8.1f%s\n", mib, 1e3 * t.abc_c / m, 1e3 * t.abc_d / m,
                  1e3 * t.bz_c / m, 1e3 * t.bz_d / m, t.ok ? "" : "  ROUND TRIP FAILED");
      std::fflush(stdout);
    }
  }
  fs::remove_all(tmp);
  return 0;
}
