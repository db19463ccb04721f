// SynLZ chunk framing: real files through pack and unpack in a temp
// directory, the record layout, progress, and damaged payloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "synlz.h"
#include "byte_order.h"
#include "coder_error.h"
#include "crc32.h"
#include "driver_calls.h"
#include "platform.h"
#include "synlz_ref.h"
#include "test_data.h"
#include "test_io.h"
#include "worker_threads.h"
#include "../memory_bound.h"

using synlz_ref::Bytes;

namespace {

std::vector<int32_t> g_reports;
// Keeps the reports of finished chunks; a slow block also brings reports of
// no new bytes while it is coded, which depend on timing and are not kept.
int32_t Record(int32_t count) {
  if (count != 0) g_reports.push_back(count);
  return 1;
}

void WriteFile(const std::string& path, const Bytes& data) { test_io::WriteAll(path, data); }
Bytes ReadFile(const std::string& path) { return test_io::ReadBytes(path); }

struct StoredRecord {
  uint32_t length;
  int32_t decoded;
};

// The records of a payload: each one's length field and declared size.
std::vector<StoredRecord> Records(const Bytes& arc, size_t offset) {
  std::vector<StoredRecord> r;
  if (arc.size() <= offset) return r;  // no record: the header alone makes the file
  size_t at = offset;
  while (at + 4 <= arc.size()) {
    uint32_t len = DecodeFixed32(&arc[at]);
    r.push_back({len, synlz::BlockLength(arc.data() + at + 4, len)});
    at += 4 + len;
  }
  EXPECT_EQ(at, arc.size());
  return r;
}

class SynLZFraming : public ::testing::Test {
 protected:
  zplat::TempDirectory dir_{zplat::SystemTempDir()};
  std::string Path(const std::string& name) const { return dir_.Path() + name; }

  // Packs `data` at `offset`, checks the records, unpacks and compares.
  Bytes RoundTrip(const Bytes& data, int32_t offset, int32_t bb) {
    WriteFile(Path("src"), data);
    g_reports.clear();
    SynLzPackFile(Path("src").c_str(), Path("arc").c_str(), offset, bb, Record);
    Bytes arc = ReadFile(Path("arc"));
    size_t chunks = (data.size() + bb - 1) / bb;
    EXPECT_EQ(g_reports.size(), chunks);
    for (size_t i = 0; i < g_reports.size(); ++i)
      EXPECT_EQ(g_reports[i], i + 1 < chunks ? bb : static_cast<int32_t>(data.size() - (chunks - 1) * bb));
    auto records = Records(arc, static_cast<size_t>(offset));
    EXPECT_EQ(records.size(), chunks);
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].decoded, g_reports[i]);

    g_reports.clear();
    uint32_t crc = 0x5A5A5A5A;
    SynLzUnpackFile(Path("arc").c_str(), Path("out").c_str(), offset, static_cast<int64_t>(data.size()), Record, &crc);
    EXPECT_EQ(g_reports.size(), chunks);
    EXPECT_TRUE(ReadFile(Path("out")) == data);
    EXPECT_EQ(crc, ~UpdateCrc32(~0u, data.data(), data.size()));
    return arc;
  }
};

}  // namespace

TEST_F(SynLZFraming, RoundTripsRealFiles) {
  Bytes text = synlz_ref::Gather("/usr/share/perl", {".pm", ".pod"}, 3 << 20);
  Bytes source = synlz_ref::Gather("/usr/include", {".h"}, 1 << 20);
  Bytes binary = test_data::MachineCode(150000);
  ASSERT_GT(text.size(), 1u << 20);
  RoundTrip(text, 61, 131072);
  RoundTrip(source, 10, 65536);
  RoundTrip(binary, 0, 131072);
  RoundTrip(binary, 0, 1024);
}

TEST_F(SynLZFraming, ChunkBoundaries) {
  const int32_t bb = 4096;
  Bytes text = synlz_ref::Gather("/usr/share/perl", {".pm"}, 3 * bb + 1);
  struct Case {
    size_t size;
    size_t records;
  } cases[] = {{0, 0}, {1, 1}, {11, 1}, {12, 1}, {bb - 1, 1}, {bb, 1}, {bb + 1, 2}, {3 * bb, 3}, {3 * bb + 1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes arc = RoundTrip(Bytes(text.begin(), text.begin() + c.size), 20, bb);
    EXPECT_EQ(Records(arc, 20).size(), c.records);
    if (c.size == 0) {
      EXPECT_EQ(arc.size(), 0u);  // nothing behind the offset; the header comes later
    }
  }
  // Block setting 2: chunks of 2048 bytes.
  Bytes arc = RoundTrip(Bytes(text.begin(), text.begin() + 5000), 0, 2 * 1024);
  auto records = Records(arc, 0);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].decoded, 2048);
  EXPECT_EQ(records[2].decoded, 5000 - 4096);
}

TEST_F(SynLZFraming, LargestAndSmallestBlockBytes) {
  Bytes text = synlz_ref::Gather("/usr/share/perl", {".pm"}, 200000);
  RoundTrip(text, 7, 1024);
  RoundTrip(text, 7, 128 << 20);
}

// Packing refuses a block size outside 1 KiB..128 MiB; unpacking needs none,
// since the block size only cut the chunks.
TEST_F(SynLZFraming, BlockBytesOutOfRange) {
  WriteFile(Path("src"), Bytes(100, 'a'));
  SynLzPackFile(Path("src").c_str(), Path("good").c_str(), 0, 4096, nullptr);
  for (int32_t bb : {0, -1, 1023, (128 << 20) + 1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(bb);
    EXPECT_THROW(SynLzPackFile(Path("src").c_str(), Path("arc").c_str(), 0, bb, nullptr), CoderError);
    EXPECT_FALSE(zplat::Exists(Path("arc")));
    SynLzUnpackFile(Path("good").c_str(), Path("out").c_str(), 0, 100, nullptr);
    EXPECT_TRUE(ReadFile(Path("out")) == Bytes(100, 'a'));
  }
}

TEST_F(SynLZFraming, MissingFiles) {
  EXPECT_THROW(SynLzPackFile(Path("none").c_str(), Path("arc").c_str(), 0, 4096, nullptr), zplat::IoError);
  EXPECT_THROW(SynLzUnpackFile(Path("none").c_str(), Path("out").c_str(), 0, 0, nullptr), zplat::IoError);
}

TEST_F(SynLZFraming, DamagedPayloads) {
  // Three records of 4096-byte chunks of text, then one of 100 bytes;
  // each case damages the payload and says how many records still decode.
  const int32_t bb = 4096;
  const size_t off = 16;
  Bytes text = synlz_ref::Gather("/usr/share/perl", {".pm"}, 3 * bb + 100);
  Bytes good = RoundTrip(text, off, bb);
  auto recs = Records(good, off);
  ASSERT_EQ(recs.size(), 4u);
  auto start = [&](size_t i) {
    size_t at = off;
    for (size_t k = 0; k < i; ++k) at += 4 + recs[k].length;
    return at;
  };
  auto put32 = [](Bytes& b, size_t at, uint32_t v) { EncodeFixed32(&b[at], v); };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    size_t good_records;  // records written before the failure
  } cases[] = {
      {"length field cut to 1 byte", [&](Bytes& b) { b.resize(start(3) + 1); }, 3},
      {"length field cut to 3 bytes", [&](Bytes& b) { b.resize(start(3) + 3); }, 3},
      {"record cut short", [&](Bytes& b) { b.pop_back(); }, 3},
      {"record length 0", [&](Bytes& b) { put32(b, start(1), 0); }, 1},
      {"record length 1", [&](Bytes& b) { put32(b, start(1), 1); }, 1},
      {"record length beyond the worst size", [&](Bytes& b) { put32(b, start(0), synlz::WorstSize(bb) + 1); }, 0},
      {"record length beyond the file", [&](Bytes& b) { put32(b, start(3), 1000); }, 3},
      {"record length 2^32 - 1", [&](Bytes& b) { put32(b, start(2), 0xFFFFFFFF); }, 2},
      {"block declares more than it holds", [&](Bytes& b) { b[start(1) + 4] ^= 0x01; }, 1},
      {"block declares more than the recorded size",
       [&](Bytes& b) {
         b[start(0) + 4] = 0x01;
         b[start(0) + 5] = 0x80;
         b[start(0) + 6] = 0x02;
         b[start(0) + 7] = 0x00;
       },
       0},
      {"block body damaged",
       [&](Bytes& b) {
         for (size_t i = start(2) + 10; i < start(2) + 40; ++i) b[i] = 0xFF;
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.damage(bad);
    WriteFile(Path("bad"), bad);
    g_reports.clear();
    EXPECT_THROW(
        SynLzUnpackFile(Path("bad").c_str(), Path("out").c_str(), off, static_cast<int64_t>(text.size()), Record),
        CoderError);
    // What was decoded before the damaged record is on disk (the driver
    // deletes it); nothing of the damaged record is.
    EXPECT_EQ(g_reports.size(), c.good_records);
    Bytes out = ReadFile(Path("out"));
    EXPECT_EQ(out.size(), c.good_records * bb);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), text.begin()));
  }
}

TEST_F(SynLZFraming, PayloadOffsetBeyondTheEnd) {
  // Nothing to read behind the offset: an empty output, as for an empty source.
  WriteFile(Path("arc"), Bytes(10, 0));
  SynLzUnpackFile(Path("arc").c_str(), Path("out").c_str(), 50, 0, nullptr);
  EXPECT_EQ(ReadFile(Path("out")).size(), 0u);
}

namespace {

void Append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  EncodeFixed32(&b[b.size() - 4], v);
}

// The payload the packer would write with chunks of `chunk` bytes (it only
// takes 1 KiB and more).
Bytes PackChunks(const Bytes& data, size_t chunk) {
  Bytes payload;
  for (size_t at = 0; at < data.size(); at += chunk) {
    const uint32_t n = static_cast<uint32_t>(std::min(chunk, data.size() - at));
    Bytes block(synlz::WorstSize(n));
    const uint32_t len = synlz::CompressBlock(data.data() + at, n, block.data());
    Append32(payload, len);
    payload.insert(payload.end(), block.begin(), block.begin() + len);
  }
  return payload;
}

// One record whose 4-byte block header declares `declared` (above 0x7FFF)
// bytes, padded with zeros to len bytes.
Bytes Declaring(uint32_t declared, uint32_t len) {
  Bytes b;
  Append32(b, len);
  b.push_back(static_cast<uint8_t>(declared));
  b.push_back(static_cast<uint8_t>(((declared >> 8) & 0x7F) | 0x80));
  b.push_back(static_cast<uint8_t>(declared >> 15));
  b.push_back(static_cast<uint8_t>(declared >> 23));
  b.resize(4 + len, 0);
  return b;
}

Bytes RandomData(size_t n, uint32_t seed, unsigned alphabet) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

// Every unpack below runs with 32 MiB of address space to spare: far more
// than the data needs, far less than sizing by the block size or by a
// hostile length field would take.
constexpr size_t kBudget = size_t{32} << 20;

}  // namespace

TEST_F(SynLZFraming, MemoryAndOutputBoundedByTheData) {
  const Bytes empty, one{'z'}, random = RandomData(3000, 7, 256), text = RandomData(20000, 8, 4);
  const Bytes text_payload = PackChunks(text, 4096);
  Bytes long_record = PackChunks(one, 1);
  long_record[0] = 28;  // the block of 1 byte, padded past its worst size of 17
  long_record.resize(4 + 28, 0);
  struct Case {
    std::string what;
    Bytes payload;
    int32_t bb;
    int64_t size;
    const Bytes* expect;  // the whole output, or (nullptr) a failure
  };
  std::vector<Case> cases = {
      {"block declares 2^31 - 1 in 4 bytes", Declaring(0x7FFFFFFF, 4), 128 << 20, INT32_MAX, nullptr},
      {"block declares 64 MiB, size 1000", Declaring(64 << 20, (64 << 20) / 91 + 1), 128 << 20, 1000, nullptr},
      {"record past the size", text_payload, 4096, 19999, nullptr},
      {"record longer than its block", long_record, 4096, 1000, nullptr},
      {"record length past the end", {0xF0, 0xFF, 0xFF, 0xFF, 0, 0}, INT32_MAX, INT32_MAX, nullptr},
      {"BS 0, chunks of 4096", text_payload, 0, 20000, &text},
      {"BS 1024, chunks of 4096", text_payload, 1024, 20000, &text},
      {"size larger than the output", text_payload, 4096, 1 << 30, &text},
  };
  for (int32_t bb : {1, 512, 1024, 200 << 20, INT32_MAX})
    for (const Bytes* data : {&empty, &one, &random, &text})
      cases.push_back({"BS " + std::to_string(bb) + ", " + std::to_string(data->size()) + " bytes",
                       PackChunks(*data, static_cast<size_t>(bb)), bb, static_cast<int64_t>(data->size()), data});

  const size_t off = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes archive = c.payload;
    archive.insert(archive.begin(), off, 'h');
    WriteFile(Path("arc"), archive);
    const int rc = RunWithinBudget(kBudget, [&] {
      try {
        SynLzUnpackFile(Path("arc").c_str(), Path("out").c_str(), off, c.size, nullptr);
        return 0;
      } catch (const CoderError& e) {
        return std::strstr(e.what(), "memory") != nullptr ? 2 : 1;
      } catch (...) {
        return 3;
      }
    });
    const Bytes out = ReadFile(Path("out"));
    if (c.expect != nullptr) {
      EXPECT_EQ(rc, 0);
      EXPECT_TRUE(out == *c.expect);
    } else {
      // What was decoded before the failing record stays; the driver
      // deletes it. It never passes the recorded size.
      EXPECT_EQ(rc, 1);
      EXPECT_LE(static_cast<int64_t>(out.size()), c.size);
    }
  }
}

// Chunks coded on 1, 2 or 4 threads: the same archive, output, progress
// and, for a damaged record in the middle, the same error and output.
TEST_F(SynLZFraming, SameResultsOnAnyThreadCount) {
  const int32_t bb = 8192;
  Bytes data = synlz_ref::Gather("/usr/share/perl", {".pm"}, 1 << 20);
  const Bytes noise = RandomData(100000, 3, 256);
  data.insert(data.begin() + 300000, noise.begin(), noise.end());
  data.resize(data.size() - 777);
  WriteFile(Path("src"), data);
  const size_t off = 9;

  Bytes first_archive;
  std::vector<int32_t> first_reports;
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    test_support::PinnedWorkerThreads pin(threads);
    g_reports.clear();
    SynLzPackFile(Path("src").c_str(), Path("arc").c_str(), off, bb, Record);
    const Bytes arc = ReadFile(Path("arc"));
    if (threads == 1) {
      first_archive = arc, first_reports = g_reports;
      ASSERT_GT(g_reports.size(), 100u);
    }
    EXPECT_TRUE(arc == first_archive);
    EXPECT_EQ(g_reports, first_reports);
    g_reports.clear();
    uint32_t crc = 0;
    SynLzUnpackFile(Path("arc").c_str(), Path("out").c_str(), off, static_cast<int64_t>(data.size()), Record, &crc);
    EXPECT_TRUE(ReadFile(Path("out")) == data);
    EXPECT_EQ(crc, ~UpdateCrc32(~0u, data.data(), data.size()));
    EXPECT_EQ(g_reports, first_reports);
  }

  // Damage a record in the middle, and cut the recorded size short.
  const auto records = Records(first_archive, off);
  size_t at = off;
  for (size_t k = 0; k < records.size() / 2; ++k) at += 4 + records[k].length;
  Bytes bad = first_archive;
  for (size_t i = at + 12; i < at + 60; ++i) bad[i] = 0xFF;
  WriteFile(Path("bad"), bad);
  WriteFile(Path("good"), first_archive);
  struct Case {
    const char* archive;
    int64_t size;
  } cases[] = {{"bad", static_cast<int64_t>(data.size())}, {"good", static_cast<int64_t>(data.size()) - 1000}};
  for (const Case& c : cases) {
    std::string first_error;
    Bytes first_out;
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE(std::string(c.archive) + ", " + std::to_string(threads) + " threads");
      test_support::PinnedWorkerThreads pin(threads);
      g_reports.clear();
      std::string error;
      try {
        SynLzUnpackFile(Path(c.archive).c_str(), Path("out").c_str(), off, c.size, Record);
      } catch (const CoderError& e) {
        error = e.what();
      }
      const Bytes out = ReadFile(Path("out"));
      if (threads == 1) {
        first_error = error, first_out = out;
        EXPECT_FALSE(error.empty());
        EXPECT_LT(out.size(), data.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
      }
      EXPECT_EQ(error, first_error);
      EXPECT_TRUE(out == first_out);
      EXPECT_EQ(g_reports.size(), out.size() / bb);
    }
  }
}

// Small records followed by ones too large to be held twice per thread:
// the pool gives up its spare slots in mid-run, with small chunks still in
// flight, and the output is the same on every thread count.
TEST_F(SynLZFraming, SmallRecordsThenLargeOnes) {
  const Bytes small = synlz_ref::Gather("/usr/share/perl", {".pm"}, 600000);
  const Bytes large = RandomData(3 << 20, 5, 256);
  WriteFile(Path("small"), small);
  WriteFile(Path("large"), large);
  SynLzPackFile(Path("small").c_str(), Path("a1").c_str(), 0, 16384, nullptr);
  SynLzPackFile(Path("large").c_str(), Path("a2").c_str(), 0, 1536 << 10, nullptr);
  Bytes arc = ReadFile(Path("a1"));
  const Bytes tail = ReadFile(Path("a2"));
  arc.insert(arc.end(), tail.begin(), tail.end());
  WriteFile(Path("arc"), arc);
  Bytes data = small;
  data.insert(data.end(), large.begin(), large.end());
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    test_support::PinnedWorkerThreads pin(threads);
    g_reports.clear();
    uint32_t crc = 0;
    SynLzUnpackFile(Path("arc").c_str(), Path("out").c_str(), 0, static_cast<int64_t>(data.size()), Record, &crc);
    EXPECT_TRUE(ReadFile(Path("out")) == data);
    EXPECT_EQ(crc, ~UpdateCrc32(~0u, data.data(), data.size()));
    EXPECT_EQ(g_reports.size(), (small.size() + 16383) / 16384 + 2);
  }
}

// The host's cancel is seen by the next write, on the caller's thread, while
// other chunks are still being coded: the unpack stops within one block.
TEST_F(SynLZFraming, CancelStopsWithinOneBlock) {
  const int32_t bb = 4096;
  const Bytes data = synlz_ref::Gather("/usr/share/perl", {".pm"}, 40 * bb);
  WriteFile(Path("src"), data);
  SynLzPackFile(Path("src").c_str(), Path("arc").c_str(), 0, bb, nullptr);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    test_support::PinnedWorkerThreads pin(threads);
    static bool stop;
    stop = false;
    const std::string out = Path("out" + std::to_string(threads));
    zplat::OutputLimits limits;
    limits.stop = &stop;
    g_reports.clear();
    EXPECT_THROW(SynLzUnpackFile(
                     Path("arc").c_str(), out.c_str(), 0, static_cast<int64_t>(data.size()),
                     [](int32_t n) {
                       if (g_reports.size() == 2) stop = true;
                       return Record(n);
                     },
                     nullptr, &limits),
                 zplat::WriteStopped);
    EXPECT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(ReadFile(out).size(), size_t{3} * bb);
  }
}
