// A plain, byte-at-a-time model of the SynLZ block format, written
// straight from the format's rules (eager table entries, no fast paths),
// and machine files to feed the coder with. The fast engine must agree
// with the model byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "byte_order.h"

namespace synlz_ref {

using Bytes = std::vector<uint8_t>;

// Folds the three bytes at p into a 12-bit slot (0..4095), so p must have three readable bytes;
// Compress and Decompress share it, and their tables stay in step only while both hash the same
// positions.
inline uint32_t Hash(const uint8_t* p) {
  uint32_t v = DecodeFixed24(p);
  return (v ^ (v >> 12)) & 0xFFF;
}

// The header comes first: 2 bytes for n up to 32767, otherwise 4 bytes, with the top bit of the
// first pair set and bits 15..30 in the second pair; e.g. n = 40000 gives a = 0x9C40, b = 1.
inline Bytes Compress(const uint8_t* s, uint32_t n) {
  Bytes out;
  if (n <= 32767) {
    out = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
  } else {
    uint32_t a = (n & 0x7FFF) | 0x8000, b = (n >> 15) & 0xFFFF;
    out = {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b),
           static_cast<uint8_t>(b >> 8)};
  }
  if (n == 0) return out;
  // word is the offset of the reserved 32-bit control word; each item adds one bit, set for a
  // token (literal run or match) and clear for a single literal, and a fresh word is reserved
  // after every 32 items.
  size_t word = out.size();
  out.resize(word + 4);
  uint32_t bits = 0, used = 0;
  auto item = [&](bool token) {
    if (token) bits |= 1u << used;
    if (++used == 32) {
      EncodeFixed32(&out[word], bits);
      word = out.size();
      out.resize(word + 4);
      bits = used = 0;
    }
  };
  int64_t pos[4096];
  uint8_t three[4096][3];
  std::fill(std::begin(pos), std::end(pos), -1);
  int64_t p = 0, pending = 0;
  // The scan stops 11 bytes before the end, and every byte from p - pending on goes out as
  // literals after the loop, so inputs under 11 bytes are all literals.
  while (p + 11 <= int64_t{n}) {
    uint32_t h = Hash(s + p);
    int64_t c = pos[h];
    // three keeps each slot's bytes so a hash collision with different bytes is not taken as a
    // match.
    bool same = c >= 0 && std::memcmp(three[h], s + p, 3) == 0;
    // The slot is refreshed at every scanned position, matched or not.
    pos[h] = p;
    std::memcpy(three[h], s + p, 3);
    // A distance of at least 3 means the slot was not last written by p - 1 or p - 2, so
    // Decompress, whose table trails two positions behind its output, finds the same candidate c.
    if (!(same && p - c >= 3)) {
      ++pending;
      ++p;
      continue;
    }
    int64_t q = p - pending;
    while (pending > 0) {
      // Up to 8 pending bytes go out as single literals; longer backlogs go in runs of 9..24
      // behind a header byte with low nibble 15 and high nibble run - 9, e.g. 30 pending gives a
      // 24-byte run (header 0xFF) then six literals.
      if (pending <= 8) {
        for (; pending > 0; --pending) {
          out.push_back(s[q++]);
          item(false);
        }
      } else {
        int64_t run = std::min<int64_t>(pending, 24);
        out.push_back(static_cast<uint8_t>(((run - 9) << 4) | 0x0F));
        out.insert(out.end(), s + q, s + q + run);
        q += run;
        pending -= run;
        item(true);
      }
    }
    // The length is at least 3 since three bytes matched; it may run past p into bytes it repeats
    // itself, and is capped at 272 so the long form fits.
    int64_t len = 0;
    while (len < 272 && p + len < int64_t{n} && s[c + len] == s[p + len]) ++len;
    // Short form: slot in the upper 12 bits, len - 2 (1..14) in the low nibble; long form: nibble
    // 0 and len - 17 (0..255) in a third byte. Nibble 15 stays for literal runs.
    if (len <= 16) {
      uint32_t v = (h << 4) | static_cast<uint32_t>(len - 2);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    } else {
      uint32_t v = h << 4;
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
      out.push_back(static_cast<uint8_t>(len - 17));
    }
    item(true);
    // Positions inside the match are not hashed; Decompress skips them the same way.
    p += len;
  }
  for (int64_t q = p - pending; q < int64_t{n}; ++q) {
    out.push_back(s[q]);
    item(false);
  }
  // The last, partly filled control word is stored here with its unused high bits 0.
  EncodeFixed32(&out[word], bits);
  return out;
}

inline Bytes Compress(const Bytes& s) { return Compress(s.data(), static_cast<uint32_t>(s.size())); }

// nullopt for a block the format rejects.
inline std::optional<Bytes> Decompress(const uint8_t* b, size_t size, size_t capacity) {
  if (size < 2) return std::nullopt;
  size_t i = 2;
  uint64_t n = DecodeFixed16(b);
  if (n & 0x8000) {
    if (size < 4) return std::nullopt;
    n = (n & 0x7FFF) | (uint64_t{DecodeFixed16(b + 2)} << 15);
    i = 4;
  }
  if (n > capacity) return std::nullopt;
  Bytes out;
  if (n == 0) return out;
  int64_t pos[4096];
  std::fill(std::begin(pos), std::end(pos), -1);
  // q is the last position entered into pos; enter hashes the next one, which needs its three
  // bytes already output, hence the q + 3 < out.size() guards.
  int64_t q = -1;
  auto enter = [&] {
    ++q;
    pos[Hash(out.data() + q)] = q;
  };
  for (;;) {
    // Each group of up to 32 items starts with a 4-byte control word; the stream ends when the
    // input runs out right after an item or a control word, and the size check at stop decides.
    if (size - i < 4) return std::nullopt;
    uint32_t ctl = DecodeFixed32(b + i);
    i += 4;
    if (i == size) goto stop;
    for (int k = 0; k < 32; ++k) {
      if (!((ctl >> k) & 1)) {
        // Each write is checked against n first, so output never exceeds the recorded size.
        if (out.size() >= n) return std::nullopt;
        out.push_back(b[i++]);
        if (i == size) goto stop;
        if (q + 3 < int64_t(out.size())) enter();
        continue;
      }
      uint32_t t = b[i] & 15;
      if (t == 15) {
        size_t c = (b[i] >> 4) + 9;
        if (size - i < 1 + c) return std::nullopt;
        if (out.size() + c > n) return std::nullopt;
        out.insert(out.end(), b + i + 1, b + i + 1 + c);
        i += 1 + c;
        if (i == size) goto stop;
        while (q + 3 < int64_t(out.size())) enter();
      } else {
        size_t need = t ? 2 : 3;
        if (size - i < need) return std::nullopt;
        uint32_t slot = DecodeFixed16(b + i) >> 4;
        size_t len = t ? t + 2 : b[i + 2] + 17;
        if (out.size() + len > n) return std::nullopt;
        int64_t s = pos[slot];
        if (s < 0) return std::nullopt;
        int64_t start = int64_t(out.size());
        // Copying byte by byte lets a source overlapping the destination repeat itself, e.g. s =
        // start - 1 with len 5 writes one byte five times.
        for (size_t j = 0; j < len; ++j) out.push_back(out[s + j]);
        // Positions up to the match start are entered only after the lookup, as Compress read the
        // slot before refreshing it.
        i += need;
        while (q < start) enter();
        if (i == size) goto stop;
        q = int64_t(out.size()) - 1;
      }
    }
  }
stop:
  if (out.size() != n) return std::nullopt;
  return out;
}

// The first `limit` bytes of the regular files under `root` whose names end
// in one of `exts` (all files when empty), concatenated in name order.
inline Bytes Gather(const std::string& root, const std::vector<std::string>& exts, size_t limit) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_regular_file follows links, so the symlink test also drops links to files; a failing
    // entry is skipped, and an iteration error ends the walk with what was found.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::string name = it->path().string();
    bool want = exts.empty();
    // Extensions match as suffixes of the whole path string.
    for (const auto& e : exts)
      if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) want = true;
    if (want) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  Bytes all;
  for (const auto& f : files) {
    // Whole files are read, so the total can overshoot; the resize below trims it.
    if (all.size() >= limit) break;
    std::ifstream in(f, std::ios::binary);
    Bytes part((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    all.insert(all.end(), part.begin(), part.end());
  }
  if (all.size() > limit) all.resize(limit);
  return all;
}

// `limit` bytes of a file from `offset` (fewer when it is shorter).
inline Bytes Slice(const std::string& path, size_t offset, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes b(limit);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(limit));
  // gcount gives the bytes actually read, none for a file that cannot be opened.
  b.resize(static_cast<size_t>(in.gcount()));
  return b;
}

// A large shared library of the machine (machine code), or "" when none.
inline std::string LargeLibrary() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                        "/usr/lib/x86_64-linux-gnu/libc.so.6"})
    if (std::filesystem::exists(p)) return p;
  return "";
}

}  // namespace synlz_ref
