// zzip_bench [--block KIB]... [--scaling] [FILE...]: ZZIP beside bzip2 -9 on
// the same files, in one run. Prints sizes and speeds (MB/s of source) at
// 128 KiB and 900 KiB blocks, or at the block sizes given. --scaling adds
// the time per MiB of 900 KiB blocks at 1, 8 and 64 MiB of input, built by
// repeating the first file (or a generated text-like pattern).
#include <bzlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zzip.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// packed counts 4 extra bytes per block for a length field. pack_s and unpack_s are best times in
// seconds.
struct Result {
  size_t packed = 0;
  double pack_s = 0, unpack_s = 0;
  bool ok = true;
};

// Best of a few runs, so that a short file still gives a steady figure.
int Runs(size_t n) { return n < (1u << 20) ? 5 : n <= (8u << 20) ? 3 : 1; }

// Each block is copied into a buffer with kMaxGrowth bytes of spare room and compressed in place;
// the returned length trims the buffer. A 1,000,000-byte source in 900 KiB blocks gives blocks of
// 921600 and 78400 bytes. On any failure it returns at once with ok false and times of 1e9.
Result Zzip(const std::vector<uint8_t>& src, size_t block, int runs) {
  Result r;
  r.pack_s = r.unpack_s = 1e9;
  for (int run = 0; run < runs; ++run) {
    std::vector<std::vector<uint8_t>> blocks;
    auto t0 = Clock::now();
    for (size_t pos = 0; pos < src.size(); pos += block) {
      const size_t n = std::min(block, src.size() - pos);
      std::vector<uint8_t> buf(n + zzip::kMaxGrowth);
      std::memcpy(buf.data(), src.data() + pos, n);
      const int32_t len = zzip::CompressBlock(buf.data(), static_cast<uint32_t>(n));
      if (len < 0) {
        r.ok = false;
        return r;
      }
      buf.resize(len);
      blocks.push_back(std::move(buf));
    }
    auto t1 = Clock::now();
    std::vector<uint8_t> out;
    out.reserve(src.size());
    // One buffer of 2 * block + 64 bytes is reused for every block. Its full size is passed as
    // capacity, and the returned d is the decoded length.
    std::vector<uint8_t> buf(block * 2 + 64);
    for (const auto& b : blocks) {
      std::memcpy(buf.data(), b.data(), b.size());
      const int32_t d =
          zzip::DecompressBlock(buf.data(), static_cast<uint32_t>(b.size()), static_cast<uint32_t>(buf.size()));
      if (d < 0) {
        r.ok = false;
        return r;
      }
      out.insert(out.end(), buf.begin(), buf.begin() + d);
    }
    auto t2 = Clock::now();
    // The whole output is compared against the source, which also catches missing or extra bytes.
    r.ok = r.ok && out == src;
    r.packed = 0;
    for (const auto& b : blocks) r.packed += b.size() + 4;
    r.pack_s = std::min(r.pack_s, Seconds(t0, t1));
    r.unpack_s = std::min(r.unpack_s, Seconds(t1, t2));
  }
  return r;
}

// packed leaves room above the input size for data that grows, and out has one byte more than the
// source so that the size check below can tell lengths apart.
Result Bzip2(const std::vector<uint8_t>& src, int runs) {
  Result r;
  r.pack_s = r.unpack_s = 1e9;
  for (int run = 0; run < runs; ++run) {
    std::vector<char> packed(src.size() + src.size() / 100 + 600);
    unsigned plen = static_cast<unsigned>(packed.size());
    auto t0 = Clock::now();
    int rc = BZ2_bzBuffToBuffCompress(packed.data(), &plen, reinterpret_cast<char*>(const_cast<uint8_t*>(src.data())),
                                      static_cast<unsigned>(src.size()), 9, 0, 0);
    auto t1 = Clock::now();
    std::vector<char> out(src.size() + 1);
    unsigned olen = static_cast<unsigned>(out.size());
    // BZ_OK is 0, so rc stays BZ_OK only when both calls succeed.
    rc |= BZ2_bzBuffToBuffDecompress(out.data(), &olen, packed.data(), plen, 0, 0);
    auto t2 = Clock::now();
    // ok and packed are overwritten each run, so they come from the last run. Only the times are
    // best-of.
    r.ok = rc == BZ_OK && olen == src.size() && std::memcmp(out.data(), src.data(), olen) == 0;
    r.packed = plen;
    r.pack_s = std::min(r.pack_s, Seconds(t0, t1));
    r.unpack_s = std::min(r.unpack_s, Seconds(t1, t2));
  }
  return r;
}

// Run 0 copies the whole result, packed included. Later runs keep only the lower times and AND in
// ok.
void Keep(Result& best, const Result& r, int run) {
  if (run == 0) {
    best = r;
    return;
  }
  best.ok = best.ok && r.ok;
  best.pack_s = std::min(best.pack_s, r.pack_s);
  best.unpack_s = std::min(best.unpack_s, r.unpack_s);
}

// An empty file prints ratio 0, and a zero time prints speed 0 instead of dividing.
void Print(const char* name, const char* coder, size_t n, const Result& r) {
  const double mb = n / 1e6;
  std::printf("%-14s %-12s %10zu %10zu %6.3f %8.1f %8.1f %s\n", name, coder, n, r.packed,
              n ? double(r.packed) / n : 0.0, r.pack_s > 0 ? mb / r.pack_s : 0.0,
              r.unpack_s > 0 ? mb / r.unpack_s : 0.0, r.ok ? "" : "FAILED");
}

// Words drawn by a fixed generator: text-like and reproducible.
std::vector<uint8_t> Pattern(size_t n) {
  // A linear congruential state picks one of the 14 words from its upper bits. The seed is fixed,
  // so every call yields the same text. The reserve covers the longest word overshooting n, and
  // the overshoot is then cut by resize.
  static const char* const kWords[] = {"the ", "block ", "sort ",  "of ",    "a ",    "value ", "stream ",
                                       "and ", "to ",    "coded ", "model ", "rank ", "in ",    "list\n"};
  std::vector<uint8_t> out;
  out.reserve(n + 16);
  uint32_t x = 12345;
  while (out.size() < n) {
    x = x * 1103515245u + 12345u;
    const char* w = kWords[(x >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

// The seed is repeated to 1, 8 and 64 MiB, with the last copy cut short. An empty seed uses
// Pattern instead. Figures are ms per MiB: pack_s of 0.5 s at 8 MiB prints 62.50.
void Scaling(const std::vector<uint8_t>& seed, const std::string& seed_name) {
  std::printf("\nscaling, 900 KiB blocks, built from %s (ms per MiB)\n", seed_name.c_str());
  std::printf("%-8s %-12s %10s %10s\n", "size", "coder", "pack", "unpack");
  for (size_t mib : {1, 8, 64}) {
    const size_t n = mib << 20;
    std::vector<uint8_t> src;
    if (seed.empty()) {
      src = Pattern(n);
    } else {
      src.reserve(n);
      while (src.size() < n) src.insert(src.end(), seed.begin(), seed.begin() + std::min(seed.size(), n - src.size()));
    }
    // 900 << 10 is 921600 bytes. Runs gives 3 runs for 1 and 8 MiB, and 1 for 64 MiB.
    const Result z = Zzip(src, 900 << 10, Runs(n));
    const Result b = Bzip2(src, Runs(n));
    for (const auto& [coder, r] : {std::pair{"zzip-900k", z}, std::pair{"bzip2-9", b}})
      std::printf("%4zu MiB %-12s %10.2f %10.2f %s\n", mib, coder, 1e3 * r.pack_s / mib, 1e3 * r.unpack_s / mib,
                  r.ok ? "" : "FAILED");
  }
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> block_kib;
  std::vector<const char*> files;
  bool scaling = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scaling") == 0) {
      scaling = true;
    } else if (std::strcmp(argv[i], "--block") == 0 && i + 1 < argc) {
      // Block sizes are parsed in base 10 as KiB and may be repeated, one zzip row per value. Any
      // other argument is a file.
      block_kib.push_back(std::strtoul(argv[++i], nullptr, 10));
    } else {
      files.push_back(argv[i]);
    }
  }
  // Running without files is allowed only together with --scaling.
  if (files.empty() && !scaling) {
    std::fprintf(stderr, "usage: zzip_bench [--block KIB]... [--scaling] [FILE...]\n");
    return 2;
  }
  if (block_kib.empty()) block_kib = {128, 900};
  if (!files.empty())
    std::printf("%-14s %-12s %10s %10s %6s %8s %8s\n", "file", "coder", "size", "packed", "ratio", "pack", "unpack");
  for (const char* path : files) {
    const std::vector<uint8_t> src = ReadFile(path);
    std::string name = path;
    // When there is no '/', find_last_of gives npos and npos + 1 is 0, so the whole path is kept.
    name = name.substr(name.find_last_of('/') + 1);
    // The coders take turns, so that a busy machine slows them alike; each
    // keeps its best run.
    std::vector<Result> zzip(block_kib.size());
    Result bzip2;
    // Each run does every block size once, then bzip2 once. Keep folds them into best-of results,
    // and the run count depends on the file's size.
    for (int run = 0; run < Runs(src.size()); ++run) {
      for (size_t b = 0; b < block_kib.size(); ++b) Keep(zzip[b], Zzip(src, block_kib[b] << 10, 1), run);
      Keep(bzip2, Bzip2(src, 1), run);
    }
    for (size_t b = 0; b < block_kib.size(); ++b) {
      const std::string coder = "zzip-" + std::to_string(block_kib[b]) + "k";
      Print(name.c_str(), coder.c_str(), src.size(), zzip[b]);
    }
    Print(name.c_str(), "bzip2-9", src.size(), bzip2);
  }
  if (scaling) {
    // An empty or unreadable first file gives an empty seed, which Scaling replaces with the
    // generated pattern.
    if (files.empty())
      Scaling({}, "a generated pattern");
    else
      Scaling(ReadFile(files[0]), files[0]);
  }
  return 0;
}
