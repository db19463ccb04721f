// Packs and unpacks each file through the SynLZ and ZZIP file routines with
// 1, 2 and 4 worker threads and prints MB/s (of source bytes), best of N,
// checking that every thread count writes the same archive.
//   framing_bench [-b block_kib] [-r rounds] [-m synlz|zzip] [-t 1|2|4] FILE...
// -t: only that thread count (the other columns print 0), e.g. to read the
// peak memory of one count with /usr/bin/time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_calls.h"
#include "platform.h"
#include "work_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the whole file into a string sized from File::Size, so archives and round-tripped outputs
// can be compared byte for byte with ==.
std::string Slurp(const std::string& path) {
  zplat::File f = zplat::File::OpenRead(path);
  std::string s(static_cast<size_t>(f.Size()), '\0');
  f.ReadFull(s.data(), s.size());
  return s;
}

// Returns the fastest of the rounds in seconds. With rounds 0 or less the loop never runs and 1e30
// comes back, so mb / Best prints close to 0.
template <class Fn>
double Best(int rounds, Fn fn) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // Any argument that is not one of the four flags followed by a value is taken as a file name, so
  // a trailing "-b" with nothing after it becomes a file.
  int block_kib = 900, rounds = 3, only_threads = 0;
  std::string only;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-b") && i + 1 < argc) {
      block_kib = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-r") && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-t") && i + 1 < argc) {
      only_threads = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-m") && i + 1 < argc) {
      only = argv[++i];
    } else {
      files.push_back(argv[i]);
    }
  }
  zplat::TempDirectory dir(zplat::SystemTempDir());
  const std::string arc = dir.Path() + "arc", out = dir.Path() + "out";
  // The block size goes to the pack calls in bytes: the default 900 KiB gives 921600.
  const int32_t bb = block_kib * 1024;
  std::printf("%-8s %-24s %8s %8s %8s | %8s %8s %8s  (MB/s at 1/2/4 threads)\n", "method", "file", "pack1", "pack2",
              "pack4", "unpack1", "unpack2", "unpack4");
  for (const char* method : {"synlz", "zzip"}) {
    if (!only.empty() && only != method) continue;
    const bool zzip = !std::strcmp(method, "zzip");
    for (const std::string& file : files) {
      // Decimal megabytes. A 50,000,000-byte file packed in a best time of 0.25 s prints 200.0.
      const double mb = static_cast<double>(zplat::FileSize(file)) / 1e6;
      double pack[3] = {0, 0, 0}, unpack[3] = {0, 0, 0};
      std::string first;
      bool same = true;
      // Column t runs 1 << t workers: t = 0, 1, 2 give 1, 2 and 4 threads.
      for (int t = 0; t < 3; ++t) {
        // With -t 2 only t = 1 runs. A count other than 1, 2 or 4 matches no column, so every
        // figure is 0 and first stays empty.
        if (only_threads != 0 && only_threads != 1 << t) continue;
        zplat::SetWorkerThreadsForTests(1 << t);
        // Every round rewrites arc, and the archive compared below is the one from the last round.
        pack[t] = mb / Best(rounds, [&] {
                    if (zzip) {
                      ZzipPackFile(file.c_str(), arc.c_str(), 0, bb, nullptr);
                    } else {
                      SynLzPackFile(file.c_str(), arc.c_str(), 0, bb, nullptr);
                    }
                  });
        const std::string a = Slurp(arc);
        // The first thread count that runs supplies the reference archive. Each later count must
        // write the same bytes, or the row ends in MISMATCH.
        if (first.empty()) first = a;
        same = same && a == first;
        unpack[t] = mb / Best(rounds, [&] {
                      if (zzip) {
                        // The expected output size is rebuilt from mb, not taken from FileSize
                        // again.
                        ZzipUnpackFile(arc.c_str(), out.c_str(), 0, static_cast<int64_t>(mb * 1e6), nullptr);
                      } else {
                        SynLzUnpackFile(arc.c_str(), out.c_str(), 0, static_cast<int64_t>(mb * 1e6), nullptr);
                      }
                    });
        // The round trip is checked once, after the timed rounds, on the last output they wrote.
        same = same && Slurp(out) == Slurp(file);
      }
      // When the name has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole name
      // prints. The ratio is archive bytes per source byte.
      std::printf("%-8s %-24s %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f  ratio %.3f%s\n", method,
                  file.substr(file.rfind('/') + 1).c_str(), pack[0], pack[1], pack[2], unpack[0], unpack[1], unpack[2],
                  static_cast<double>(first.size()) / (mb * 1e6), same ? "" : "  MISMATCH");
    }
  }
  zplat::SetWorkerThreadsForTests(0);
  return 0;
}
