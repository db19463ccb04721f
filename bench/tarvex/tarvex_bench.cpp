// S3A beside bzip2 -9 on the same files in one run, after S3A decoding of
// random data beside a dependent-read chase over a table the size of the
// rank table: the decoder's floor is one scattered read per byte.
// Usage: tarvex_bench [FILE...] (e.g. the text, source and binary files that
// /work/shared/tools/make-corpus.sh builds). Best of three runs each.
#include <bzlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "s3a_codec.h"
#include "s3a_memory.h"
#include "tarvex_files.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// CPU time of this thread: the floor figures below compare two timings on
// a machine that other jobs share, and time spent descheduled is neither.
double ThreadSeconds() {
  timespec ts;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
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
    ::unlink(out.c_str());  // the output is always created new
    auto t1 = Clock::now();
    if (tarvex::DecompressFile(arc.c_str(), out.c_str(), 0, int32_t(size), nullptr) != 0) r.ok = false;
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
    if (BZ2_bzBuffToBuffCompress(packed.data(), &packed_len, const_cast<char*>(data.data()), unsigned(data.size()), 9,
                                 0, 0) != BZ_OK)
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

// A dependent-read chase through 64 MiB of 32-bit words (the rank table's
// size), allocated as the codec allocates its tables (2 MiB aligned, huge
// pages asked for). The words form one random cycle (Sattolo), so every
// read depends on the one before and lands anywhere. CPU ns per read over
// 2^24 reads.
class Chase {
 public:
  static constexpr size_t kWords = size_t(1) << 24;
  Chase() : cycle_(kWords) {
    for (size_t i = 0; i < kWords; ++i) cycle_[i] = uint32_t(i);
    std::mt19937_64 rng(42);
    for (size_t i = kWords - 1; i > 0; --i) {
      const size_t j = size_t(rng() % i);  // j < i: one cycle through all
      std::swap(cycle_[i], cycle_[j]);
    }
  }
  // One pass on a table allocated now: right after a decode it takes over
  // the pages the rank table just gave back. Two 64 MiB tables on this
  // machine can differ by 20% in read latency, so the floor is read on the
  // decoder's own memory.
  double Pass() {
    tarvex::WordTable table;
    if (!table.Allocate(kWords)) return 0;
    uint32_t* next = table.get();
    std::memcpy(next, cycle_.data(), kWords * sizeof(uint32_t));
    const double t0 = ThreadSeconds();
    for (size_t i = 0; i < kWords; ++i) x_ = next[x_];
    const double t = ThreadSeconds() - t0;
    if (x_ == 0xFFFFFFFFu) std::puts("");  // keeps the chase from being optimised away
    return t * 1e9 / double(kWords);
  }

 private:
  std::vector<uint32_t> cycle_;
  uint32_t x_ = 0;
};

class MemSource : public tarvex::StreamReader {
 public:
  explicit MemSource(const std::vector<uint8_t>& d) : d_(d) {}
  size_t Read(uint8_t* buf, size_t n) override {
    n = std::min(n, d_.size() - pos_);
    if (n) std::memcpy(buf, d_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::vector<uint8_t>& d_;
  size_t pos_ = 0;
};

class MemSink : public tarvex::StreamWriter {
 public:
  explicit MemSink(size_t reserve) { out.reserve(reserve); }
  bool Write(const uint8_t* data, size_t n) override {
    out.insert(out.end(), data, data + n);
    return true;
  }
  std::vector<uint8_t> out;
};

// S3A decode of 16 MiB of random bytes in memory (no files): nearly every
// byte is a literal, ten bit decodings and one scattered rank-table read.
// Each decode pass is followed by a chase pass, so a burst of traffic from
// other jobs on the machine falls on both alike. CPU ns per output byte and
// per chase read, best of three each; decode 0 when the data did not come
// back.
struct FloorFigures {
  double chase = 1e30, decode = 1e30;
};

FloorFigures DecodeRandomBesideChase() {
  FloorFigures f;
  Chase chase;
  constexpr size_t kBytes = size_t(16) << 20;
  std::vector<uint8_t> data(kBytes);
  std::mt19937 rng(7);
  for (auto& b : data) b = uint8_t(rng());
  MemSource src(data);
  MemSink coded(kBytes + kBytes / 8);
  if (tarvex::EncodeStream(src, coded, 0, nullptr) != tarvex::Status::kOk) f.decode = 0;
  for (int rep = 0; rep < 3; ++rep) {
    if (f.decode > 0) {
      MemSource in(coded.out);
      MemSink back(kBytes);
      const double t0 = ThreadSeconds();
      const tarvex::Status st = tarvex::DecodeStream(in, back, 0, nullptr, kBytes);
      const double t1 = ThreadSeconds();
      f.decode =
          st != tarvex::Status::kOk || back.out != data ? 0 : std::min(f.decode, (t1 - t0) * 1e9 / double(kBytes));
    }
    f.chase = std::min(f.chase, chase.Pass());
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const FloorFigures floor = DecodeRandomBesideChase();
  const double chase = floor.chase, decode = floor.decode;
  std::printf("dependent-read chase, 64 MiB:   %6.2f ns/read (CPU time)\n", chase);
  std::printf("S3A decode, 16 MiB random data: %6.2f ns/byte (CPU time, %.2fx the chase)%s\n", decode,
              chase > 0 ? decode / chase : 0.0, decode > 0 ? "" : "  !! failed");
  if (argc < 2) return 0;
  std::printf("\n");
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
                double(data.size()) / 1048576.0, s.ratio, mb / s.comp, mb / s.decomp, s.ok ? "  " : "!!", b.ratio,
                mb / b.comp, mb / b.decomp, b.ok ? "  " : "!!");
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
