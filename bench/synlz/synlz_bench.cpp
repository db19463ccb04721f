// Codes each file in memory block by block (128 KiB by default) with SynLZ
// and with LZ4 (LZ4_compress_default / LZ4_decompress_safe) on the same
// blocks, and prints MB/s (of input bytes) and the ratio.
//   synlz_bench [-b block_bytes] [-r rounds] FILE...
#include <lz4.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SynLZ.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double comp_mbs = 0, decomp_mbs = 0;
  size_t packed = 0;
};

template <typename F>
double BestSeconds(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

bool RunSynLZ(const std::vector<uint8_t>& data, size_t bb, int rounds, Figures* f) {
  const size_t blocks = (data.size() + bb - 1) / bb;
  std::vector<std::vector<uint8_t>> packed(blocks, std::vector<uint8_t>(SynLZWorstSize(static_cast<uint32_t>(bb))));
  std::vector<uint32_t> len(blocks);
  std::vector<uint8_t> out(bb);
  double tc = BestSeconds(rounds, [&] {
    for (size_t i = 0; i < blocks; ++i) {
      size_t n = std::min(bb, data.size() - i * bb);
      len[i] = SynLZCompressBlock(data.data() + i * bb, static_cast<uint32_t>(n), packed[i].data());
    }
  });
  bool ok = true;
  double td = BestSeconds(rounds, [&] {
    for (size_t i = 0; i < blocks; ++i) {
      size_t n = std::min(bb, data.size() - i * bb);
      if (SynLZDecompressBlock(packed[i].data(), len[i], out.data(), static_cast<uint32_t>(bb)) != static_cast<int32_t>(n)) ok = false;
    }
  });
  for (size_t i = 0; i < blocks && ok; ++i) {
    size_t n = std::min(bb, data.size() - i * bb);
    SynLZDecompressBlock(packed[i].data(), len[i], out.data(), static_cast<uint32_t>(bb));
    ok = std::memcmp(out.data(), data.data() + i * bb, n) == 0;
  }
  f->packed = 0;
  for (auto l : len) f->packed += l + 4;  // with the framing's length field
  f->comp_mbs = static_cast<double>(data.size()) / tc / 1e6;
  f->decomp_mbs = static_cast<double>(data.size()) / td / 1e6;
  return ok;
}

bool RunLz4(const std::vector<uint8_t>& data, size_t bb, int rounds, Figures* f) {
  const size_t blocks = (data.size() + bb - 1) / bb;
  const int bound = LZ4_compressBound(static_cast<int>(bb));
  std::vector<std::vector<char>> packed(blocks, std::vector<char>(static_cast<size_t>(bound)));
  std::vector<int> len(blocks);
  std::vector<char> out(bb);
  double tc = BestSeconds(rounds, [&] {
    for (size_t i = 0; i < blocks; ++i) {
      size_t n = std::min(bb, data.size() - i * bb);
      len[i] = LZ4_compress_default(reinterpret_cast<const char*>(data.data() + i * bb), packed[i].data(), static_cast<int>(n), bound);
    }
  });
  bool ok = true;
  double td = BestSeconds(rounds, [&] {
    for (size_t i = 0; i < blocks; ++i) {
      size_t n = std::min(bb, data.size() - i * bb);
      if (LZ4_decompress_safe(packed[i].data(), out.data(), len[i], static_cast<int>(bb)) != static_cast<int>(n)) ok = false;
    }
  });
  f->packed = 0;
  for (auto l : len) f->packed += static_cast<size_t>(l) + 4;
  f->comp_mbs = static_cast<double>(data.size()) / tc / 1e6;
  f->decomp_mbs = static_cast<double>(data.size()) / td / 1e6;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  size_t bb = 131072;
  int rounds = 5;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-b" && i + 1 < argc) {
      bb = std::strtoul(argv[++i], nullptr, 0);
    } else if (a == "-r" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || bb < 1024 || rounds < 1) {
    std::fprintf(stderr, "usage: synlz_bench [-b block_bytes] [-r rounds] FILE...\n");
    return 2;
  }
  std::printf("block %zu bytes, best of %d rounds; MB/s of input bytes; ratio = packed/original\n", bb, rounds);
  std::printf("%-20s %10s | %8s %8s %7s | %8s %8s %7s | %6s %6s\n", "file", "bytes", "SynLZ c", "SynLZ d", "ratio", "LZ4 c", "LZ4 d",
              "ratio", "c x", "d x");
  int bad = 0;
  for (const auto& name : files) {
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) {
      std::fprintf(stderr, "%s: empty or unreadable\n", name.c_str());
      ++bad;
      continue;
    }
    Figures s, l;
    bool ok = RunSynLZ(data, bb, rounds, &s) && RunLz4(data, bb, rounds, &l);
    if (!ok) ++bad;
    std::string shown = name.size() > 20 ? name.substr(name.size() - 20) : name;
    std::printf("%-20s %10zu | %8.0f %8.0f %7.4f | %8.0f %8.0f %7.4f | %6.2f %6.2f%s\n", shown.c_str(), data.size(), s.comp_mbs,
                s.decomp_mbs, double(s.packed) / double(data.size()), l.comp_mbs, l.decomp_mbs, double(l.packed) / double(data.size()),
                s.comp_mbs / l.comp_mbs, s.decomp_mbs / l.decomp_mbs, ok ? "" : "  ROUND TRIP FAILED");
  }
  return bad ? 1 : 0;
}
