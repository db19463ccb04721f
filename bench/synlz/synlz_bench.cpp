// Codes each file in memory block by block (128 KiB by default, -b 0 for
// the whole file as one block) with SynLZ and with LZ4
// (LZ4_compress_default / LZ4_decompress_safe) on the same blocks, and
// prints MB/s (of input bytes), the ratio and a checksum of SynLZ's blocks
// (equal checksums mean identical output).
//   synlz_bench [-b block_bytes] [-r rounds] [-p c|d] [-s] FILE...
// -p c / -p d: only SynLZ compression / decompression, for profiling.
// -s: time per MiB at 1, 8 and 64 MiB built by repeating the first file.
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

#include "synlz.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double comp_mbs = 0, decomp_mbs = 0;
  size_t packed = 0;
  uint64_t checksum = 0;  // FNV-1a over the SynLZ blocks
};

// What the rounds run: everything, or one SynLZ direction alone.
enum class Only { kAll, kCompress, kDecompress };

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Both coders on the same blocks. The rounds alternate between them, so a
// busy machine slows both alike; each figure is the best round.
bool Run(const std::vector<uint8_t>& data, size_t bb, int rounds, Only only, Figures* syn, Figures* lz4) {
  if (bb == 0 || bb > data.size()) bb = data.size();
  const size_t blocks = (data.size() + bb - 1) / bb;
  auto size_of = [&](size_t i) { return std::min(bb, data.size() - i * bb); };
  std::vector<std::vector<uint8_t>> sp(blocks, std::vector<uint8_t>(synlz::WorstSize(static_cast<uint32_t>(bb))));
  const int bound = LZ4_compressBound(static_cast<int>(bb));
  std::vector<std::vector<char>> lp(blocks, std::vector<char>(static_cast<size_t>(bound)));
  std::vector<uint32_t> slen(blocks);
  std::vector<int> llen(blocks);
  std::vector<uint8_t> out(bb);
  double sc = 1e30, sd = 1e30, lc = 1e30, ld = 1e30;
  bool ok = true;
  for (size_t i = 0; i < blocks; ++i)
    slen[i] = synlz::CompressBlock(data.data() + i * bb, static_cast<uint32_t>(size_of(i)), sp[i].data());
  for (size_t i = 0; i < blocks; ++i)
    llen[i] = LZ4_compress_default(reinterpret_cast<const char*>(data.data() + i * bb), lp[i].data(),
                                   static_cast<int>(size_of(i)), bound);
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    if (only != Only::kDecompress) {
      for (size_t i = 0; i < blocks; ++i)
        slen[i] = synlz::CompressBlock(data.data() + i * bb, static_cast<uint32_t>(size_of(i)), sp[i].data());
      sc = std::min(sc, Seconds(t0));
    }
    if (only == Only::kCompress) continue;
    t0 = Clock::now();
    for (size_t i = 0; i < blocks; ++i)
      if (synlz::DecompressBlock(sp[i].data(), slen[i], out.data(), static_cast<uint32_t>(bb)) !=
          static_cast<int32_t>(size_of(i)))
        ok = false;
    sd = std::min(sd, Seconds(t0));
    if (only == Only::kDecompress) continue;
    t0 = Clock::now();
    for (size_t i = 0; i < blocks; ++i)
      llen[i] = LZ4_compress_default(reinterpret_cast<const char*>(data.data() + i * bb), lp[i].data(),
                                     static_cast<int>(size_of(i)), bound);
    lc = std::min(lc, Seconds(t0));
    t0 = Clock::now();
    for (size_t i = 0; i < blocks; ++i)
      if (LZ4_decompress_safe(lp[i].data(), reinterpret_cast<char*>(out.data()), llen[i], static_cast<int>(bb)) !=
          static_cast<int>(size_of(i)))
        ok = false;
    ld = std::min(ld, Seconds(t0));
  }
  for (size_t i = 0; i < blocks && ok; ++i) {
    synlz::DecompressBlock(sp[i].data(), slen[i], out.data(), static_cast<uint32_t>(bb));
    ok = std::memcmp(out.data(), data.data() + i * bb, size_of(i)) == 0;
  }
  syn->packed = lz4->packed = 0;
  syn->checksum = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < blocks; ++i) {
    syn->packed += slen[i] + 4;  // with the framing's length field
    lz4->packed += static_cast<size_t>(llen[i]) + 4;
    for (uint32_t j = 0; j < slen[i]; ++j) syn->checksum = (syn->checksum ^ sp[i][j]) * 0x100000001b3ull;
  }
  const double mb = static_cast<double>(data.size()) / 1e6;
  syn->comp_mbs = mb / sc;
  syn->decomp_mbs = mb / sd;
  lz4->comp_mbs = mb / lc;
  lz4->decomp_mbs = mb / ld;
  return ok;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Print(const std::string& name, size_t bytes, const Figures& s, const Figures& l, bool ok) {
  const std::string shown = name.size() > 20 ? name.substr(name.size() - 20) : name;
  std::printf("%-20s %10zu | %8.0f %8.0f %7.4f | %8.0f %8.0f %7.4f | %6.2f %6.2f | %016llx%s\n", shown.c_str(), bytes,
              s.comp_mbs, s.decomp_mbs, double(s.packed) / double(bytes), l.comp_mbs, l.decomp_mbs,
              double(l.packed) / double(bytes), s.comp_mbs / l.comp_mbs, s.decomp_mbs / l.decomp_mbs,
              static_cast<unsigned long long>(s.checksum), ok ? "" : "  ROUND TRIP FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  size_t bb = 131072;
  int rounds = 5;
  Only only = Only::kAll;
  bool scaling = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-b" && i + 1 < argc) {
      bb = std::strtoul(argv[++i], nullptr, 0);
    } else if (a == "-r" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (a == "-p" && i + 1 < argc) {
      const std::string m = argv[++i];
      only = m == "c" ? Only::kCompress : m == "d" ? Only::kDecompress : Only::kAll;
    } else if (a == "-s") {
      scaling = true;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() || (bb != 0 && bb < 1024) || rounds < 1) {
    std::fprintf(stderr, "usage: synlz_bench [-b block_bytes] [-r rounds] [-p c|d] [-s] FILE...\n");
    return 2;
  }
  if (bb == 0)
    std::printf("whole file as one block, best of %d rounds; MB/s of input bytes; ratio = packed/original\n", rounds);
  else
    std::printf("block %zu bytes, best of %d rounds; MB/s of input bytes; ratio = packed/original\n", bb, rounds);
  std::printf("%-20s %10s | %8s %8s %7s | %8s %8s %7s | %6s %6s | %16s\n", "file", "bytes", "SynLZ c", "SynLZ d",
              "ratio", "LZ4 c", "LZ4 d", "ratio", "c x", "d x", "SynLZ checksum");
  int bad = 0;
  for (const auto& name : files) {
    const std::vector<uint8_t> data = ReadFile(name);
    if (data.empty()) {
      std::fprintf(stderr, "%s: empty or unreadable\n", name.c_str());
      ++bad;
      continue;
    }
    Figures s, l;
    bool ok = Run(data, bb, rounds, only, &s, &l);
    if (!ok) ++bad;
    Print(name, data.size(), s, l, ok);
  }
  if (scaling && !files.empty()) {
    // Per-MiB cost should not grow with the size; a whole-file block (-b 0)
    // also shows whether one long block costs more than many short ones.
    const std::vector<uint8_t> seed = ReadFile(files.front());
    if (!seed.empty()) {
      std::printf("scaling: %s repeated; ms per MiB (SynLZ c / d, LZ4 c / d)\n", files.front().c_str());
      for (size_t mib : {1, 8, 64}) {
        std::vector<uint8_t> data(mib << 20);
        for (size_t i = 0; i < data.size(); i += seed.size())
          std::memcpy(data.data() + i, seed.data(), std::min(seed.size(), data.size() - i));
        Figures s, l;
        if (!Run(data, bb, rounds, Only::kAll, &s, &l)) ++bad;
        const double mb_per_mib = 1.048576;  // figures are MB/s
        std::printf("%5zu MiB  %8.3f %8.3f | %8.3f %8.3f\n", mib, 1e3 * mb_per_mib / s.comp_mbs,
                    1e3 * mb_per_mib / s.decomp_mbs, 1e3 * mb_per_mib / l.comp_mbs, 1e3 * mb_per_mib / l.decomp_mbs);
      }
    }
  }
  return bad ? 1 : 0;
}
