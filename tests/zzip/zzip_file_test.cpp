// The method 21 file routines: records of u32 length and block, chunked by
// BlockBytes, over real files and the edge sizes, and damaged payloads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "zzip.h"
#include "byte_order.h"
#include "coder_error.h"
#include "crc32.h"
#include "driver_calls.h"
#include "platform.h"
#include "test_io.h"
#include "worker_threads.h"
#include "zzip_test_util.h"
#include "../memory_bound.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kBlock = 128 * 1024;
constexpr int32_t kOffset = 37;

int64_t g_progress_sum = 0;
int g_progress_calls = 0;
// Reports of 0 bytes come while a long block is coded, as time passes: only
// the others count as calls.
int32_t Progress(int32_t count) {
  g_progress_sum += count;
  if (count != 0) ++g_progress_calls;
  return 1;
}

Bytes ReadAll(const std::string& path) { return test_io::ReadBytes(path); }
using test_io::WriteAll;

// Concatenated files from the machine, up to max bytes.
Bytes Gather(const std::string& dir, const std::string& ext, size_t max) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ext) names.push_back(it->path().string());
  }
  std::sort(names.begin(), names.end());
  Bytes all;
  for (const auto& n : names) {
    Bytes b = ReadAll(n);
    all.insert(all.end(), b.begin(), b.end());
    if (all.size() >= max) break;
  }
  if (all.size() > max) all.resize(max);
  return all;
}

class ZZipFile : public ::testing::Test {
 protected:
  zplat::TempDirectory dir_{zplat::SystemTempDir()};
  std::string src_ = dir_.Path() + "src";
  std::string arc_ = dir_.Path() + "arc";
  std::string out_ = dir_.Path() + "out";

  // Packs data at kOffset and unpacks it again; returns the payload.
  Bytes RoundTrip(const Bytes& data, int32_t block = kBlock) {
    WriteAll(src_, data);
    g_progress_sum = 0, g_progress_calls = 0;
    ZzipPackFile(src_.c_str(), arc_.c_str(), kOffset, block, Progress);
    EXPECT_EQ(g_progress_sum, static_cast<int64_t>(data.size()));
    EXPECT_EQ(g_progress_calls, static_cast<int>((data.size() + block - 1) / block));
    const Bytes archive = ReadAll(arc_);
    g_progress_sum = 0, g_progress_calls = 0;
    ZzipUnpackFile(arc_.c_str(), out_.c_str(), kOffset, static_cast<int64_t>(data.size()), Progress);
    EXPECT_EQ(g_progress_sum, static_cast<int64_t>(data.size()));
    EXPECT_TRUE(ReadAll(out_) == data);
    // Nothing is written past the offset for an empty source; the header
    // written later fills the file up to it.
    if (archive.size() <= static_cast<size_t>(kOffset)) return {};
    return Bytes(archive.begin() + kOffset, archive.end());
  }
};

TEST_F(ZZipFile, RealFiles) {
  const Bytes text = Gather("/usr/share/perl", ".pm", 700000);
  const Bytes headers = Gather("/usr/include", ".h", 700000);
  ASSERT_GT(text.size(), 100000u);
  ASSERT_GT(headers.size(), 100000u);
  Bytes binary;
  for (const char* lib : {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6"}) {
    binary = ReadAll(lib);
    if (!binary.empty()) break;
  }
  ASSERT_GT(binary.size(), 100000u);
  if (binary.size() > 900000) binary.resize(900000);
  for (const Bytes* data : {&text, &headers, static_cast<const Bytes*>(&binary)}) {
    const Bytes payload = RoundTrip(*data);
    EXPECT_LT(payload.size(), data->size() / 2);
  }
}

TEST_F(ZZipFile, EdgeSizes) {
  // Empty source: empty payload, empty output, no progress.
  EXPECT_TRUE(RoundTrip({}).empty());
  EXPECT_EQ(g_progress_calls, 0);
  EXPECT_EQ(fs::file_size(out_), 0u);

  EXPECT_EQ(RoundTrip({'x'}).size(), 4u + 15u);

  const Bytes full = RandomBytes(kBlock, 1, 4);
  const Bytes one = RoundTrip(full);
  EXPECT_EQ(DecodeFixed32(&one[0]) + 4, one.size());  // one record

  Bytes more = full;
  more.push_back('y');
  const Bytes two = RoundTrip(more);
  // The second record codes 1 byte: a 15-byte stored block behind its length.
  ASSERT_GE(two.size(), 19u);
  EXPECT_EQ(Bytes(two.end() - 19, two.end() - 15), (Bytes{15, 0, 0, 0}));

  RoundTrip(Repeat("zerbant", 100000), 1024);
  RoundTrip(RandomBytes(300000, 2));
}

// Packing refuses a block size outside 1 KiB..128 MiB; unpacking needs none,
// since the block size only cut the chunks.
TEST_F(ZZipFile, BlockSizeChecked) {
  WriteAll(src_, {'a', 'b'});
  ZzipPackFile(src_.c_str(), arc_.c_str(), 0, 4096, nullptr);
  for (int32_t bad : {0, -1, 1023, (128 << 20) + 1, INT32_MIN}) {
    EXPECT_THROW(ZzipPackFile(src_.c_str(), (arc_ + "2").c_str(), 0, bad, nullptr), CoderError) << bad;
    ZzipUnpackFile(arc_.c_str(), out_.c_str(), 0, 2, nullptr);
    EXPECT_TRUE(ReadAll(out_) == (Bytes{'a', 'b'})) << bad;
  }
  EXPECT_NO_THROW(ZzipPackFile(src_.c_str(), arc_.c_str(), 0, 1024, nullptr));
  EXPECT_NO_THROW(ZzipPackFile(src_.c_str(), arc_.c_str(), 0, 128 << 20, nullptr));
  EXPECT_THROW(ZzipPackFile((dir_.Path() + "missing").c_str(), arc_.c_str(), 0, kBlock, nullptr), zplat::IoError);
}

// A chunk larger than the engine takes fails on its first chunk.
TEST_F(ZZipFile, ChunkAboveEngineLimit) {
  WriteAll(src_, Bytes(zzip::kMaxInput + 1, 'q'));
  EXPECT_THROW(ZzipPackFile(src_.c_str(), arc_.c_str(), 0, 20481 * 1024, nullptr), CoderError);
}

TEST_F(ZZipFile, DamagedPayloads) {
  const Bytes data = Gather("/usr/include", ".h", 300000);
  WriteAll(src_, data);
  ZzipPackFile(src_.c_str(), arc_.c_str(), kOffset, kBlock, nullptr);
  const Bytes archive = ReadAll(arc_);
  const uint32_t first = DecodeFixed32(&archive[kOffset]);

  using Edit = void (*)(Bytes&, uint32_t);
  struct Case {
    const char* what;
    Edit edit;
  } cases[] = {
      {"ends inside a length",
       [](Bytes& a, uint32_t) {
         a.push_back(5);
         a.push_back(0);
       }},
      {"ends inside a block", [](Bytes& a, uint32_t) { a.pop_back(); }},
      {"length below 14", [](Bytes& a, uint32_t) { a[kOffset] = 13, a[kOffset + 1] = 0, a[kOffset + 2] = 0; }},
      {"length past the end", [](Bytes& a, uint32_t) { a[kOffset + 3] = 0x7F; }},
      {"damaged block", [](Bytes& a, uint32_t f) { a[kOffset + 4 + f / 2] ^= 0x40; }},
      {"damaged second block", [](Bytes& a, uint32_t f) { a[kOffset + 4 + f + 4 + 40] ^= 0x01; }},
  };
  for (const Case& c : cases) {
    Bytes a = archive;
    c.edit(a, first);
    WriteAll(arc_, a);
    EXPECT_THROW(ZzipUnpackFile(arc_.c_str(), out_.c_str(), kOffset, static_cast<int64_t>(data.size()), nullptr),
                 CoderError)
        << c.what;
    EXPECT_FALSE(fs::exists(out_)) << c.what << ": output left behind";
  }
}

void Append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  EncodeFixed32(&b[b.size() - 4], v);
}

// The payload the packer would write with chunks of `chunk` bytes (it only
// takes 1 KiB and more).
Bytes PackChunks(const Bytes& data, size_t chunk) {
  Bytes payload;
  for (size_t at = 0; at < data.size(); at += chunk) {
    const size_t n = std::min(chunk, data.size() - at);
    Bytes buf(data.begin() + at, data.begin() + at + n);
    buf.resize(n + zzip::kMaxGrowth);
    const int32_t s = zzip::CompressBlock(buf.data(), static_cast<uint32_t>(n));
    EXPECT_GE(s, 0);
    Append32(payload, static_cast<uint32_t>(s));
    payload.insert(payload.end(), buf.begin(), buf.begin() + s);
  }
  return payload;
}

// One record of 39 bytes: a coded block with the given size hint and sorted
// length, and two streams of 2 bytes.
Bytes CodedRecord(uint32_t hint, uint32_t m) {
  Bytes b;
  Append32(b, 35);
  Append32(b, hint);
  Append32(b, 0);             // checksum
  b.insert(b.end(), {0, 0});  // flags
  Append32(b, m);
  Append32(b, 0);  // count
  Append32(b, 0);  // primary index
  b.push_back(1);  // MaxValue
  Append32(b, 2);
  b.insert(b.end(), {0, 0});
  Append32(b, 2);
  b.insert(b.end(), {0, 0});
  return b;
}

// Every unpack below runs with 32 MiB of address space to spare: far more
// than the data needs, far less than sizing by the block size or by a
// hostile size field would take.
constexpr size_t kBudget = size_t{32} << 20;

TEST_F(ZZipFile, MemoryAndOutputBoundedByTheData) {
  const Bytes empty, one{'z'}, random = RandomBytes(3000, 7), text = RandomBytes(20000, 8, 4);
  const Bytes text_payload = PackChunks(text, 4096);
  Bytes stored_junk = PackChunks(random, 4096);  // first block stored, 4096 + 14 bytes
  Append32(stored_junk, 14 + 3 + 18);
  stored_junk.insert(stored_junk.end(), {35, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 3, 0, 0, 0, 1, 2, 3});
  stored_junk.resize(stored_junk.size() + 18, 0);
  struct Case {
    std::string what;
    Bytes payload;
    int32_t bs;
    int64_t size;
    const Bytes* expect;  // nullptr: the unpack fails
  };
  std::vector<Case> cases = {
      {"size hint 2.8e9, BS 128 MiB", CodedRecord(2800000032u, 1000), 128 << 20, 1000, nullptr},
      {"size hint 2.8e9, sorted length 2.6e9", CodedRecord(2800000032u, 2600000000u), 128 << 20, INT32_MAX, nullptr},
      {"size hint 2^31, largest size", CodedRecord(0x80000020u, 1000), INT32_MAX, INT32_MAX, nullptr},
      {"coded record past the size", text_payload, 4096, 19999, nullptr},
      {"stored record past the size", PackChunks(random, 1024), 1024, 2999, nullptr},
      {"record longer than its block", stored_junk, 4096, 10000, nullptr},
      {"record length past the end", {0xF0, 0xFF, 0xFF, 0xFF, 0, 0}, INT32_MAX, INT32_MAX, nullptr},
      {"BS 0, empty payload", {}, 0, 0, &empty},
      {"BS 0, chunks of 4096", text_payload, 0, 20000, &text},
      {"size larger than the output", text_payload, 4096, 1 << 30, &text},
  };
  for (int32_t bs : {1, 512, 1024, 200 << 20, INT32_MAX})
    for (const Bytes* data : {&empty, &one, &random, &text})
      cases.push_back({"BS " + std::to_string(bs) + ", " + std::to_string(data->size()) + " bytes",
                       PackChunks(*data, static_cast<size_t>(bs)), bs, static_cast<int64_t>(data->size()), data});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = c.payload;
    archive.insert(archive.begin(), kOffset, 'h');
    WriteAll(arc_, archive);
    const int rc = RunWithinBudget(kBudget, [&] {
      try {
        ZzipUnpackFile(arc_.c_str(), out_.c_str(), kOffset, c.size, nullptr);
        return 0;
      } catch (const CoderError& e) {
        return std::strstr(e.what(), "memory") != nullptr ? 2 : 1;
      } catch (...) {
        return 3;
      }
    });
    if (c.expect != nullptr) {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(ReadAll(out_) == *c.expect);
    } else {
      EXPECT_EQ(rc, 1);
      EXPECT_FALSE(fs::exists(out_)) << "output left behind";
    }
    zplat::RemoveFile(out_);
  }
}

// Chunks coded on 1, 2 or 4 threads: the same archive and output, and for a
// damaged block in the middle or a recorded size cut short the same error
// and no output.
TEST_F(ZZipFile, SameResultsOnAnyThreadCount) {
  constexpr int32_t kChunk = 16 * 1024;
  Bytes data = Gather("/usr/include", ".h", 500000);
  const Bytes noise = RandomBytes(60000, 5);
  data.insert(data.begin() + 200000, noise.begin(), noise.end());
  data.resize(data.size() - 333);
  WriteAll(src_, data);

  Bytes first_archive;
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    test_support::PinnedWorkerThreads pin(threads);
    g_progress_sum = 0, g_progress_calls = 0;
    ZzipPackFile(src_.c_str(), arc_.c_str(), kOffset, kChunk, Progress);
    EXPECT_EQ(g_progress_sum, static_cast<int64_t>(data.size()));
    EXPECT_EQ(g_progress_calls, static_cast<int>((data.size() + kChunk - 1) / kChunk));
    const Bytes archive = ReadAll(arc_);
    if (threads == 1) first_archive = archive;
    EXPECT_TRUE(archive == first_archive);
    g_progress_sum = 0;
    uint32_t crc = 0;
    ZzipUnpackFile(arc_.c_str(), out_.c_str(), kOffset, static_cast<int64_t>(data.size()), Progress, &crc);
    EXPECT_EQ(g_progress_sum, static_cast<int64_t>(data.size()));
    EXPECT_TRUE(ReadAll(out_) == data);
    EXPECT_EQ(crc, ~UpdateCrc32(~0u, data.data(), data.size()));
  }

  // The record in the middle.
  size_t at = kOffset;
  const size_t chunks = (data.size() + kChunk - 1) / kChunk;
  for (size_t k = 0; k < chunks / 2; ++k) at += 4 + DecodeFixed32(&first_archive[at]);
  Bytes bad = first_archive;
  bad[at + 4 + 40] ^= 0x10;
  const std::string bad_path = dir_.Path() + "bad";
  WriteAll(bad_path, bad);
  struct Case {
    const std::string* archive;
    int64_t size;
    const char* error;
  } cases[] = {
      {&bad_path, static_cast<int64_t>(data.size()), "ZZIP: cannot expand: damaged block"},
      {&arc_, static_cast<int64_t>(data.size()) - 1000,
       "ZZIP: damaged archive: a block decodes past the recorded size"},
  };
  for (const Case& c : cases) {
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(std::string(c.error) + ", " + std::to_string(threads) + " threads");
      test_support::PinnedWorkerThreads pin(threads);
      std::string error;
      try {
        ZzipUnpackFile(c.archive->c_str(), out_.c_str(), kOffset, c.size, nullptr);
      } catch (const CoderError& e) {
        error = e.what();
      }
      EXPECT_EQ(error, c.error);
      EXPECT_FALSE(fs::exists(out_)) << "output left behind";
    }
  }
}

}  // namespace

namespace {

int g_cancel_calls = 0;
int32_t CancelAtOnce(int32_t /*count*/) {
  ++g_cancel_calls;
  return 0;
}

// A coded block as large as any block may be, with streams of two bytes:
// it decodes through every symbol of the arithmetic decoder and the whole
// inverse sort before its checksum fails, seconds of work.
Bytes LargestBlockRecord() {
  const uint32_t m = zzip::kMaxSorted;
  Bytes rec(4 + 35, 0);
  EncodeFixed32(&rec[0], 35);
  uint8_t* b = &rec[4];
  EncodeFixed32(&b[0], m + 32);
  EncodeFixed32(&b[10], m);
  b[22] = 1;  // MaxValue
  EncodeFixed32(&b[23], 2);
  EncodeFixed32(&b[29], 2);
  return rec;
}

}  // namespace

// A host that answers "stop" on its first report stops the decode of the
// largest block within a few reports, on one thread (the coder reports
// itself) and on four (the waiting thread reports), with nothing left.
TEST_F(ZZipFile, CancelReachesALongBlock) {
  Bytes archive(kOffset, 0);
  const Bytes rec = LargestBlockRecord();
  archive.insert(archive.end(), rec.begin(), rec.end());
  WriteAll(arc_, archive);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    test_support::PinnedWorkerThreads pin(threads);
    g_cancel_calls = 0;
    const auto start = std::chrono::steady_clock::now();
    CoderFailure failure = CoderFailure::kFailed;
    try {
      ZzipUnpackFile(arc_.c_str(), out_.c_str(), kOffset, 0x7FFFFFFF, CancelAtOnce);
    } catch (const CoderError& e) {
      failure = e.Failure();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(failure, CoderFailure::kAborted);
    EXPECT_EQ(g_cancel_calls, 1);
    // The first report comes after 100 ms; the whole decode takes 2 to 3 s.
    EXPECT_LT(took, std::chrono::milliseconds(800));
    EXPECT_FALSE(fs::exists(out_)) << "output left behind";
  }
}
