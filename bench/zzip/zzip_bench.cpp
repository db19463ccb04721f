// zzip_bench FILE...: ZZIP at 128 KiB and 900 KiB blocks beside bzip2 -9
// on the same files, in one run. Prints sizes and speeds (MB/s of source).
#include <bzlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LiteZZip.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Result {
  size_t packed = 0;
  double pack_s = 0, unpack_s = 0;
  bool ok = true;
};

// Best of a few runs, so that a short file still gives a steady figure.
int Runs(size_t n) { return n < (1u << 20) ? 5 : 3; }

Result Zzip(const std::vector<uint8_t>& src, size_t block) {
  Result r;
  r.pack_s = r.unpack_s = 1e9;
  for (int run = 0; run < Runs(src.size()); ++run) {
    std::vector<std::vector<uint8_t>> blocks;
    auto t0 = Clock::now();
    for (size_t pos = 0; pos < src.size(); pos += block) {
      const size_t n = std::min(block, src.size() - pos);
      std::vector<uint8_t> buf(n + ZZipMaxGrowth);
      std::memcpy(buf.data(), src.data() + pos, n);
      const int32_t len = ZZipCompressBlock(buf.data(), static_cast<uint32_t>(n));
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
    std::vector<uint8_t> buf(block * 2 + 64);
    for (const auto& b : blocks) {
      std::memcpy(buf.data(), b.data(), b.size());
      const int32_t d = ZZipDecompressBlock(buf.data(), static_cast<uint32_t>(b.size()), static_cast<uint32_t>(buf.size()));
      if (d < 0) {
        r.ok = false;
        return r;
      }
      out.insert(out.end(), buf.begin(), buf.begin() + d);
    }
    auto t2 = Clock::now();
    r.ok = r.ok && out == src;
    r.packed = 0;
    for (const auto& b : blocks) r.packed += b.size() + 4;
    r.pack_s = std::min(r.pack_s, Seconds(t0, t1));
    r.unpack_s = std::min(r.unpack_s, Seconds(t1, t2));
  }
  return r;
}

Result Bzip2(const std::vector<uint8_t>& src) {
  Result r;
  r.pack_s = r.unpack_s = 1e9;
  for (int run = 0; run < Runs(src.size()); ++run) {
    std::vector<char> packed(src.size() + src.size() / 100 + 600);
    unsigned plen = static_cast<unsigned>(packed.size());
    auto t0 = Clock::now();
    int rc = BZ2_bzBuffToBuffCompress(packed.data(), &plen, reinterpret_cast<char*>(const_cast<uint8_t*>(src.data())),
                                      static_cast<unsigned>(src.size()), 9, 0, 0);
    auto t1 = Clock::now();
    std::vector<char> out(src.size() + 1);
    unsigned olen = static_cast<unsigned>(out.size());
    rc |= BZ2_bzBuffToBuffDecompress(out.data(), &olen, packed.data(), plen, 0, 0);
    auto t2 = Clock::now();
    r.ok = rc == BZ_OK && olen == src.size() && std::memcmp(out.data(), src.data(), olen) == 0;
    r.packed = plen;
    r.pack_s = std::min(r.pack_s, Seconds(t0, t1));
    r.unpack_s = std::min(r.unpack_s, Seconds(t1, t2));
  }
  return r;
}

void Print(const char* name, const char* coder, size_t n, const Result& r) {
  const double mb = n / 1e6;
  std::printf("%-14s %-12s %10zu %10zu %6.3f %8.1f %8.1f %s\n", name, coder, n, r.packed,
              n ? double(r.packed) / n : 0.0, r.pack_s > 0 ? mb / r.pack_s : 0.0, r.unpack_s > 0 ? mb / r.unpack_s : 0.0,
              r.ok ? "" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zzip_bench FILE...\n");
    return 2;
  }
  std::printf("%-14s %-12s %10s %10s %6s %8s %8s\n", "file", "coder", "size", "packed", "ratio", "pack", "unpack");
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    Print(name.c_str(), "zzip-128k", src.size(), Zzip(src, 128 << 10));
    Print(name.c_str(), "zzip-900k", src.size(), Zzip(src, 900 << 10));
    Print(name.c_str(), "bzip2-9", src.size(), Bzip2(src));
  }
  return 0;
}
