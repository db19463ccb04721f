// The payload format end to end through the driver, damaged payloads, threads.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "../peak_rss.h"
#include "abc_driver.h"
#include "byte_order.h"
#include "crc32.h"
#include "abc_test_util.h"
#include "coder_error.h"
#include "driver_calls.h"
#include "platform.h"
#include "worker_threads.h"
#include "test_io.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlow = 8;  // sanitizers slow the codec down
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kSlow = 8;
#else
constexpr double kSlow = 1;
#endif
#else
constexpr double kSlow = 1;
#endif

namespace fs = std::filesystem;

Bytes Read(const std::string& path) { return test_io::ReadBytes(path); }
void Write(const std::string& path, const Bytes& b) { test_io::WriteAll(path, b); }

// Files of the machine's own, concatenated up to limit bytes.
Bytes Gather(const std::string& dir, const std::string& ext, size_t limit) {
  Bytes all;
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && (ext.empty() || it->path().extension() == ext)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& p : files) {
    const Bytes b = Read(p.string());
    all.insert(all.end(), b.begin(), b.end());
    if (all.size() >= limit) break;
  }
  if (all.size() > limit) all.resize(limit);
  return all;
}

const Bytes& Text() {
  static const Bytes t = [] {
    Bytes b = Gather("/usr/share/common-licenses", "", 1 << 20);
    const Bytes p = Gather("/usr/share/perl", ".pm", 6 << 20);
    b.insert(b.end(), p.begin(), p.end());
    return b;
  }();
  return t;
}
const Bytes& SourceCode() {
  static const Bytes s = Gather("/usr/include", ".h", 3 << 20);
  return s;
}
const Bytes& SystemLibraries() {
  static const Bytes m = [] {
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6"})
      if (fs::exists(p)) return Read(p);
    return Bytes();
  }();
  return m;
}

// A mix of the machine's texts and code repeated up to n bytes.
Bytes Mixed(size_t n) {
  Bytes v;
  const Bytes* parts[] = {&Text(), &SourceCode(), &SystemLibraries()};
  for (int k = 0; v.size() < n; ++k) {
    const Bytes& p = *parts[k % 3];
    const size_t take = std::min(n - v.size(), std::min<size_t>(p.size(), 700000));
    v.insert(v.end(), p.begin(), p.begin() + ptrdiff_t(take));
  }
  return v;
}

struct BlockInfo {
  int n, flags;
  int64_t offset, coded;
};

// The blocks of a payload as their headers describe them.
std::vector<BlockInfo> Blocks(const Bytes& archive, int64_t at) {
  std::vector<BlockInfo> v;
  while (at < int64_t(archive.size())) {
    const uint8_t* h = archive.data() + at;
    const int n = h[0];
    const int64_t c = DecodeFixed24(h + n - 3);
    v.push_back({n, h[1], at, c});
    at += n + c;
  }
  return v;
}

class AbcFile : public ::testing::Test {
 protected:
  zplat::TempDirectory dir_{zplat::SystemTempDir()};
  std::string src_ = dir_.Path() + "src", arc_ = dir_.Path() + "arc", out_ = dir_.Path() + "out";

  Bytes Pack(const Bytes& data, int32_t offset = 10, const AbcPayloadOptions& options = {}) {
    Write(src_, data);
    AbcPackPayload(src_, arc_, offset, options);
    return Read(arc_);
  }
  // Also checks the CRC handed back: that of what was written, whole or not.
  bool Unpack(const Bytes& archive, int32_t offset = 10, AbcPayloadOptions options = {}) {
    Write(arc_, archive);
    uint32_t crc = 0x5A5A5A5A;
    options.output_crc = &crc;
    const bool ok = AbcUnpackPayload(arc_, out_, offset, INT64_MAX, options);
    const Bytes out = Read(out_);
    EXPECT_EQ(crc, ~UpdateCrc32(~0u, out.data(), out.size()));
    return ok;
  }
};

TEST_F(AbcFile, SizesTakeTheirPaths) {
  struct Case {
    size_t size;
    std::vector<std::pair<int, int>> blocks;  // header size and flags
  } cases[] = {
      {0, {}},
      {1, {{13, 0}}},
      {262142, {{13, 0}}},
      {262143, {{12, 2}}},
      {5242880, {{12, 2}}},
      {5242881, {{12, 2}, {13, 0}}},
  };
  for (auto& c : cases) {
    const Bytes data = Mixed(c.size);
    const Bytes archive = Pack(data);
    ASSERT_GE(archive.size(), c.size ? 10u : 0u);
    EXPECT_TRUE(std::all_of(archive.begin(), archive.begin() + std::min<ptrdiff_t>(10, ptrdiff_t(archive.size())),
                            [](uint8_t b) { return b == 0; }));
    std::vector<std::pair<int, int>> got;
    for (auto& b : Blocks(archive, 10)) got.push_back({b.n, b.flags});
    EXPECT_EQ(got, c.blocks) << c.size;
    ASSERT_TRUE(Unpack(archive)) << c.size;
    ASSERT_EQ(Read(out_), data) << c.size;
  }
}

TEST_F(AbcFile, RealFilesRoundTrip) {
  struct Case {
    const char* name;
    const Bytes* data;
    double ratio;
  } cases[] = {{"text", &Text(), 0.30}, {"source", &SourceCode(), 0.30}, {"machine code", &SystemLibraries(), 0.60}};
  for (auto& c : cases) {
    if (c.data->empty()) continue;
    const Bytes archive = Pack(*c.data, 0);
    EXPECT_LT(double(archive.size()), c.ratio * double(c.data->size())) << c.name;
    ASSERT_TRUE(Unpack(archive, 0)) << c.name;
    EXPECT_EQ(Read(out_), *c.data) << c.name;
  }
}

TEST_F(AbcFile, CrafedInputsRoundTrip) {
  const size_t big = kSlow > 1 ? 600000 : 3000000;
  std::vector<Bytes> inputs = {Bytes(big, 0), RandomBytes(big, 1), RandomBytes(big, 2, 2),
                               Bytes{0},      Bytes{255},          RandomBytes(100, 3)};
  Bytes pairs;
  for (int i = 0; i < 300000; ++i) pairs.push_back(uint8_t(i * 7 % 256 == 0 ? 255 : i % 3));
  inputs.push_back(pairs);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Bytes archive = Pack(inputs[i], 3);
    ASSERT_TRUE(Unpack(archive, 3)) << i;
    ASSERT_EQ(Read(out_), inputs[i]) << i;
  }
}

TEST_F(AbcFile, RepetitiveInputsAreFast) {
  const Bytes& t = Text();
  Bytes zeros(kAbcBlockSize, 0), period2(kAbcBlockSize), period1000(kAbcBlockSize), text(kAbcBlockSize);
  const Bytes pattern = RandomBytes(1000, 5);
  for (int32_t i = 0; i < kAbcBlockSize; ++i) {
    period2[size_t(i)] = uint8_t(i & 1 ? 'b' : 'a');
    period1000[size_t(i)] = pattern[size_t(i % 1000)];
    text[size_t(i)] = t[size_t(i) % std::min<size_t>(t.size(), 50000)];
  }
  // Processor time, so that a busy machine does not fail the test.
  auto cpu = [] {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  };
  const char* names[] = {"zeros", "period 2", "period 1000", "text"};
  int k = 0;
  for (const Bytes* data : {&zeros, &period2, &period1000, &text}) {
    const double t0 = cpu();
    const Bytes archive = Pack(*data);
    const double t1 = cpu();
    ASSERT_TRUE(Unpack(archive));
    const double t2 = cpu();
    EXPECT_EQ(Read(out_), *data);
    EXPECT_LT(t1 - t0, 2 * kSlow) << names[k];
    EXPECT_LT(t2 - t1, 2 * kSlow) << names[k];
    EXPECT_LT(archive.size(), 40000u) << names[k];
    std::printf("%s: pack %.3f s, unpack %.3f s\n", names[k++], t1 - t0, t2 - t1);
  }
}

TEST_F(AbcFile, CrcDamagedInSecondBlock) {
  const Bytes data = Mixed(kAbcBlockSize + 70000);
  Bytes archive = Pack(data);
  const auto blocks = Blocks(archive, 10);
  ASSERT_EQ(blocks.size(), 2u);
  archive[size_t(blocks[1].offset) + 3] ^= 0x10;  // inside the stored CRC
  EXPECT_FALSE(Unpack(archive));
  EXPECT_EQ(Read(out_), Bytes(data.begin(), data.begin() + kAbcBlockSize));
}

TEST_F(AbcFile, TruncatedPayloads) {
  const Bytes data = Mixed(300000 + 1000);
  Write(src_, Bytes(data.begin(), data.begin() + 300000));
  AbcPackPayload(src_, arc_, 0);
  Bytes first = Read(arc_);
  Write(src_, Bytes(data.begin() + 300000, data.end()));
  AbcPackPayload(src_, arc_, 0);
  const Bytes second = Read(arc_);
  Bytes archive = first;
  archive.insert(archive.end(), second.begin(), second.end());
  ASSERT_TRUE(Unpack(archive, 0));
  ASSERT_EQ(Read(out_), data);
  const int64_t b1 = int64_t(first.size());
  struct Cut {
    int64_t at;
    bool ok;
    size_t out;
  } cuts[] = {
      {0, true, 0},             // nothing left: an empty file
      {1, false, 0},            // a size byte only
      {6, false, 0},            // inside the header
      {12, true, 0},            // a whole header, no data: the end
      {100, false, 0},          // inside the coded data
      {b1 - 1, false, 0},       // one byte short
      {b1, true, 300000},       // at a block boundary: a shorter payload
      {b1 + 5, false, 300000},  // inside the second header
      {b1 + 13, true, 300000},  // behind the second header: the end
      {int64_t(archive.size()) - 1, false, 300000},
  };
  for (auto& c : cuts) {
    EXPECT_EQ(Unpack(Bytes(archive.begin(), archive.begin() + c.at), 0), c.ok) << c.at;
    EXPECT_EQ(Read(out_).size(), c.out) << c.at;
  }
}

TEST_F(AbcFile, DamagedHeaders) {
  const Bytes data = Mixed(5000);
  const Bytes archive = Pack(data, 0);
  ASSERT_EQ(archive[0], 13);
  const uint32_t c = DecodeFixed24(&archive[10]);
  auto with = [&](std::initializer_list<std::pair<size_t, uint8_t>> edits) {
    Bytes a = archive;
    for (auto [at, v] : edits) a[at] = v;
    return a;
  };
  auto coded = [&](uint32_t size) {
    return with({{10, uint8_t(size)}, {11, uint8_t(size >> 8)}, {12, uint8_t(size >> 16)}});
  };
  const Bytes bad[] = {
      with({{0, 12}}),  // header size of the other paths
      with({{0, 14}}),
      with({{0, 0}}),
      with({{0, 255}}),
      with({{1, 2}}),  // flags of the SIF path on a 13-byte header
      coded(0),
      coded(c + 1),
      coded(c - 1),
      coded(0xFFFFFF),
      with({{6, 0xFF}, {7, 0xFF}, {8, 0xFF}}),  // primary index out of range
      with({{9, 99}}),                          // another statistic: wrong data
  };
  for (size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_FALSE(Unpack(bad[i], 0)) << i;
    EXPECT_TRUE(Read(out_).empty()) << i;
  }
  // Flipped bytes anywhere: an error, never a fault.
  std::mt19937 r(77);
  for (int k = 0; k < 60; ++k) {
    Bytes a = archive;
    a[r() % a.size()] ^= uint8_t(1 + r() % 255);
    EXPECT_FALSE(Unpack(a, 0)) << k;
  }
}

TEST_F(AbcFile, MtfPathBlocksDecode) {
  // No encoder of ours writes the MTF path; build its blocks by hand.
  AbcCodec& m = SharedCodec();
  auto mtf_payload = [&](const Bytes& data) {
    Bytes archive;
    for (size_t at = 0; at < data.size(); at += 150000) {
      const Bytes part(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(std::min(data.size(), at + 150000)));
      Load(part, 1);
      EXPECT_TRUE(m.EncodeBlock());
      const std::span<const uint8_t> stored = m.StoredBlock();
      const Bytes block(stored.begin(), stored.end());
      EXPECT_EQ(block[0], 12);
      EXPECT_EQ(block[1], 1);
      archive.insert(archive.end(), block.begin(), block.end());
    }
    return archive;
  };
  const Bytes data = Mixed(400000);
  Bytes archive = mtf_payload(data);
  ASSERT_TRUE(Unpack(archive, 0));
  EXPECT_EQ(Read(out_), data);
  // Bit 0 picks the MTF path whatever bit 1 says (bit 1 still selects the
  // context mixing, which a block without long runs never uses).
  const Bytes plain = RandomBytes(200000, 13);
  archive = mtf_payload(plain);
  for (auto& b : Blocks(archive, 0)) archive[size_t(b.offset) + 1] = 3;
  ASSERT_TRUE(Unpack(archive, 0));
  EXPECT_EQ(Read(out_), plain);
}

TEST_F(AbcFile, BlockThatWouldNotFitIsRecoded) {
  const Bytes data = RandomBytes(1 << 20, 9);
  AbcPayloadOptions options;
  options.output_room = 200000;  // far below what a 1 MiB random block takes
  const Bytes archive = Pack(data, 0, options);
  const auto blocks = Blocks(archive, 0);
  EXPECT_GE(blocks.size(), 8u);
  for (auto& b : blocks) EXPECT_LE(b.coded, 200000);
  ASSERT_TRUE(Unpack(archive, 0));
  EXPECT_EQ(Read(out_), data);
}

std::vector<int32_t> g_progress;
int32_t Record(int32_t n) {
  g_progress.push_back(n);
  return 1;
}

TEST_F(AbcFile, ProgressOncePerBlock) {
  const Bytes data = Mixed(kAbcBlockSize + 1);
  AbcPayloadOptions options;
  options.progress = Record;
  g_progress.clear();
  const Bytes archive = Pack(data, 10, options);
  EXPECT_EQ(g_progress, (std::vector<int32_t>{kAbcBlockSize, 1}));
  g_progress.clear();
  EXPECT_TRUE(Unpack(archive, 10, options));
  EXPECT_EQ(g_progress, (std::vector<int32_t>{kAbcBlockSize, 1}));
}

// A damaged block ends the unpack quietly with the blocks before it: the
// entry's checksum, not the driver, reports it.
TEST_F(AbcFile, DriverPacksUnpacksAndLeavesDamageToTheChecksum) {
  const Bytes data = Mixed(kAbcBlockSize + 9000);
  Write(src_, data);
  AbcPackFile(src_.c_str(), arc_.c_str(), 40);
  Bytes archive = Read(arc_);
  AbcUnpackFile(arc_.c_str(), out_.c_str(), 40, int64_t(data.size()));
  EXPECT_EQ(Read(out_), data);

  const auto blocks = Blocks(archive, 40);
  ASSERT_EQ(blocks.size(), 2u);
  archive[size_t(blocks[1].offset + blocks[1].n + blocks[1].coded / 2)] ^= 0x5A;
  Write(arc_, archive);
  EXPECT_NO_THROW(AbcUnpackFile(arc_.c_str(), out_.c_str(), 40, int64_t(data.size())));
  EXPECT_EQ(Read(out_), Bytes(data.begin(), data.begin() + kAbcBlockSize));

  // An empty source: no block at all, and an empty file back.
  Write(src_, {});
  AbcPackFile(src_.c_str(), arc_.c_str(), 40);
  EXPECT_EQ(zplat::FileSize(arc_), 0);
  Write(arc_, Bytes(40, 0));
  AbcUnpackFile(arc_.c_str(), out_.c_str(), 40, 0);
  EXPECT_TRUE(zplat::Exists(out_));
  EXPECT_TRUE(Read(out_).empty());
  // A source that is not there is an error, not an empty archive.
  EXPECT_THROW(AbcPackFile((dir_.Path() + "missing").c_str(), arc_.c_str(), 40), zplat::IoError);
}

// Bytes behind a complete payload leave the output whole, for its checksum
// to judge; the recorded size bounds what is written, and a small unpack
// touches only a small part of the fixed work area.
TEST_F(AbcFile, DriverTrailingBytesAndRecordedSize) {
  const Bytes first = Mixed(5000), second = RandomBytes(3000, 21);
  const Bytes p1 = Pack(first, 0), p2 = Pack(second, 0);
  ASSERT_EQ(p1[0], 13);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes v(40, 0);  // the archive header's room
    for (const Bytes& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const Bytes header_only(p1.begin(), p1.begin() + 13);
  struct Case {
    const char* what;
    Bytes archive;
    int64_t size;  // recorded
    bool error;
    Bytes output;
  };
  const Case cases[] = {
      {"exact size", cat({p1}), 5000, false, first},
      {"a stray byte behind", cat({p1, {0x00}}), 5000, false, first},
      {"a stray header-size byte behind", cat({p1, {13}}), 5000, false, first},
      {"an empty block header behind", cat({p1, header_only}), 5000, false, first},
      {"a cut block behind", cat({p1, Bytes(p2.begin(), p2.end() - 1)}), 8000, false, first},
      {"two blocks", cat({p1, p2}), 8000, false, both},
      {"size a byte short", cat({p1}), 4999, true, {}},
      {"size 0", cat({p1}), 0, true, {}},
      {"the second block past the size", cat({p1, p2}), 7999, true, first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(arc_, c.archive);
    bool error = false;
    const int64_t growth = peak_rss::Growth([&] {
      try {
        AbcUnpackFile(arc_.c_str(), out_.c_str(), 40, c.size);
      } catch (const CoderError& e) {
        EXPECT_STREQ(e.what(), "ABC data is longer than the entry");
        error = true;
      }
    });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Read(out_), c.output);
    if (growth >= 0) {
      EXPECT_LT(growth, int64_t{48} << 20);  // pages touched, far below the work area
    }
    std::printf("%s: %s, %zu bytes written, peak growth %lld KiB\n", c.what, error ? "too long" : "ok",
                Read(out_).size(), static_cast<long long>(growth / 1024));
  }
}

// ---- blocks on the worker threads ----

// Periodic text with a few changed bytes: blocks that differ from one
// another yet code fast.
Bytes CheapBlocks(size_t n) {
  const Bytes& t = Text();
  Bytes v(n);
  std::mt19937 r(31);
  for (size_t i = 0; i < n; ++i) v[i] = t[i % std::min<size_t>(t.size(), 70000)];
  for (size_t i = 0; i < n; i += 1 + r() % 4096) v[i] = uint8_t(r());
  return v;
}

// Many small blocks, with a block that does not fit recoded in halves.
AbcPayloadOptions SmallBlocks() {
  AbcPayloadOptions o;
  o.output_room = 40000;
  return o;
}

TEST_F(AbcFile, ThreadsWriteTheSameBytes) {
  struct Case {
    const char* what;
    Bytes data;
    AbcPayloadOptions options;
    size_t min_blocks;
  } cases[] = {
      {"two whole blocks and a tail", CheapBlocks(2 * size_t(kAbcBlockSize) + 4321), {}, 3},
      {"blocks that do not fit", Mixed(800000), SmallBlocks(), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes one;
    for (int threads : {1, 4}) {
      test_support::PinnedWorkerThreads pin(threads);
      g_progress.clear();
      AbcPayloadOptions o = c.options;
      o.progress = Record;
      const Bytes archive = Pack(c.data, 7, o);
      const auto blocks = Blocks(archive, 7);
      EXPECT_GE(blocks.size(), c.min_blocks);
      // Progress in source order, one report per stored block.
      int64_t sum = 0;
      for (int32_t n : g_progress) sum += n;
      EXPECT_EQ(g_progress.size(), blocks.size());
      EXPECT_EQ(sum, int64_t(c.data.size()));
      if (threads == 1) {
        one = archive;
      } else {
        EXPECT_TRUE(archive == one);
      }
      g_progress.clear();
      ASSERT_TRUE(Unpack(archive, 7, o));
      EXPECT_TRUE(Read(out_) == c.data);
      EXPECT_EQ(g_progress.size(), blocks.size());
    }
  }
}

// A damaged block among many: every thread count writes exactly the blocks
// before it and answers false.
TEST_F(AbcFile, ThreadsStopAtADamagedBlock) {
  const Bytes data = Mixed(800000);
  AbcPayloadOptions o = SmallBlocks();
  o.progress = Record;
  g_progress.clear();
  const Bytes archive = Pack(data, 0, o);
  const auto blocks = Blocks(archive, 0);
  ASSERT_GE(blocks.size(), 5u);
  const size_t k = blocks.size() / 2;
  size_t before = 0;
  for (size_t i = 0; i < k; ++i) before += size_t(g_progress[i]);
  ASSERT_EQ(blocks[0].coded + blocks[0].n, int64_t(blocks[1].offset));
  struct Damage {
    const char* what;
    int64_t at;
    uint8_t x;
  } damages[] = {
      {"coded data", blocks[k].offset + blocks[k].n + blocks[k].coded / 2, 0x5A},
      {"stored CRC", blocks[k].offset + 3, 0x10},
      {"header size", blocks[k].offset, 0x77},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes bad = archive;
    bad[size_t(d.at)] ^= d.x;
    for (int threads : {1, 4}) {
      test_support::PinnedWorkerThreads pin(threads);
      EXPECT_FALSE(Unpack(bad, 0));
      EXPECT_TRUE(Read(out_) == Bytes(data.begin(), data.begin() + ptrdiff_t(before))) << threads;
    }
    // Cut inside the block: the same.
    test_support::PinnedWorkerThreads pin(4);
    EXPECT_FALSE(Unpack(Bytes(archive.begin(), archive.begin() + blocks[k].offset + 5), 0));
    EXPECT_EQ(Read(out_).size(), before);
  }
}

// The host's cancel (its progress answer) stops the writes through the
// write limits: the block reported when it came is not written, and no
// later block is reported.
TEST_F(AbcFile, ThreadsHonourACancelWithinOneBlock) {
  const Bytes data = Mixed(800000);
  AbcPayloadOptions small = SmallBlocks();
  small.progress = Record;
  g_progress.clear();
  const Bytes archive = Pack(data, 0, small);
  const size_t two_blocks = size_t(g_progress[0] + g_progress[1]);
  Write(arc_, archive);
  Write(src_, data);
  static bool stop;
  AbcPayloadOptions o;
  o.progress = [](int32_t n) {
    if (g_progress.size() == 2) stop = true;
    return Record(n);
  };
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    test_support::PinnedWorkerThreads pin(threads);
    const std::string unpacked = out_ + std::to_string(threads), packed = arc_ + std::to_string(threads);
    stop = false;
    g_progress.clear();
    zplat::OutputLimits limits;
    limits.stop = &stop;
    o.limits = &limits;
    EXPECT_THROW(AbcUnpackPayload(arc_, unpacked, 0, INT64_MAX, o), zplat::WriteStopped);
    EXPECT_EQ(g_progress.size(), 3u);
    EXPECT_EQ(Read(unpacked).size(), two_blocks);
    stop = false;
    g_progress.clear();
    o.output_room = 40000;
    EXPECT_THROW(AbcPackPayload(src_, packed, 0, o), zplat::WriteStopped);
    o.output_room = kAbcBufferSize;
    o.limits = nullptr;
    EXPECT_EQ(g_progress.size(), 3u);
    EXPECT_EQ(Read(packed), Bytes(archive.begin(), archive.begin() + Blocks(archive, 0)[2].offset));
  }
}

}  // namespace
