// The coding engine against known streams, against the plain model on real
// files, and on damaged input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "mem_io.h"
#include "ref_model.h"
#include "s3a_codec.h"
#include "test_files.h"

using namespace tarvex_test;
using tarvex::Status;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

Status Decode(const Bytes& coded, uint8_t type, Bytes* out, uint32_t* fills = nullptr,
              TCountProgress progress = nullptr, size_t max_read = size_t(-1),
              uint64_t limit = tarvex::kNoOutputLimit) {
  MemSource src(coded, max_read);
  MemSink sink;
  Status st = tarvex::DecodeStream(src, sink, type, progress, limit, fills);
  *out = sink.out;
  return st;
}

// b0 = 'X', b1 = b2 = 0 in the context of "AAAAA", then the byte 0 there:
// a rank-1 hit, which a coder that tries rank 2 first would code otherwise.
Bytes RankOrderFixture() { return Str(std::string("AAAAAXAAAAA") + '\0'); }

struct Vector {
  const char* name;
  Bytes input;
  uint8_t type;
  Bytes coded;
};

std::vector<Vector> Vectors() {
  Bytes eights;
  for (int i = 0; i < 64; ++i) eights.push_back(uint8_t(i % 8));
  return {
      {"empty", {}, 0, {0x7F, 0xBF}},
      {"abc", Str("abc"), 0, {0x67, 0x99, 0xC0, 0x02, 0xB3}},
      {"zeros16", Bytes(16, 0), 0, {0xFF, 0xF8, 0xC6}},
      {"abracadabra", Str("abracadabra"), 0, {0x67, 0x99, 0xBF, 0xC6, 0x51, 0x22, 0xB1, 0xD4, 0x45, 0x48, 0xD1, 0xCF}},
      {"abracadabra_bmp", Str("abracadabra"), 2, {0x67, 0x99, 0xBF, 0xC6, 0x51, 0x22, 0xB1, 0xD4, 0x45, 0x48, 0xC8}},
      {"zeros1000_bmp",
       Bytes(1000, 0),
       2,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF9, 0xA7, 0xAC, 0x8E, 0xFF, 0x7F}},
      {"eights",
       eights,
       0,
       {0x9F, 0xE7, 0xEC, 0x7A, 0x33, 0xFE, 0x0D, 0xBF, 0xE9, 0x0C, 0x4A, 0x41, 0x8E, 0x0E, 0xFF, 0xFF, 0xFF, 0x77,
        0x91}},
      {"eights_8lanes", eights, 24, {0xBF, 0xCF, 0xE0, 0xF6, 0x72, 0x6C, 0xB9, 0x8A, 0xE3, 0xAF, 0x5B, 0x98, 0xAB,
                                     0x74, 0x0D, 0x5E, 0x67, 0x7F, 0x60, 0xA4, 0x23, 0x59, 0x1F, 0x02, 0xFF, 0x71}},
      {"rank1_equals_rank2", RankOrderFixture(), 0, {0x6F, 0x9B, 0xD3, 0x62, 0xB1, 0x97, 0xAC, 0x13, 0x2E}},
  };
}

std::string Hex(const Bytes& d) {
  std::string s;
  char buf[4];
  for (uint8_t b : d) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

}  // namespace

TEST(S3aCodec, KnownStreamsEncodeAndDecodeExactly) {
  for (const Vector& v : Vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(Hex(Encode(v.input, v.type)), Hex(v.coded));
    Bytes out;
    uint32_t fills = 0;
    MemSource src(v.coded);
    MemSink sink;
    // The exact size is room enough.
    ASSERT_EQ(tarvex::DecodeStream(src, sink, v.type, nullptr, v.input.size(), &fills), Status::kOk);
    EXPECT_EQ(sink.out, v.input);
    // Exactly three bytes past the end, and the source is not asked again
    // once it has said it is done.
    EXPECT_EQ(fills, 3u);
    EXPECT_LE(src.reads_at_end(), 1);
  }
}

TEST(S3aCodec, RankOrderFixtureIsSensitiveToTheOrder) {
  const Bytes in = RankOrderFixture();
  const tarvex::ModelParams mp = tarvex::ParamsFor(0);
  EXPECT_EQ(RefEncode(in, mp.multiplier, mp.lanes), Encode(in, 0));
  EXPECT_NE(RefEncode(in, mp.multiplier, mp.lanes, /*ranks_reversed=*/true), Encode(in, 0));
}

TEST(S3aCodec, ParamsFollowTheTypeCode) {
  struct Row {
    uint8_t type;
    uint32_t m, lanes;
  };
  const Row rows[] = {{0, 160, 1},  {2, 320, 1},  {17, 160, 1}, {18, 160, 4}, {19, 160, 2}, {20, 160, 2}, {21, 160, 1},
                      {22, 160, 6}, {23, 160, 3}, {24, 160, 8}, {25, 160, 4}, {26, 160, 1}, {255, 160, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.type));
    EXPECT_EQ(tarvex::ParamsFor(r.type).multiplier, r.m);
    EXPECT_EQ(tarvex::ParamsFor(r.type).lanes, r.lanes);
  }
}

// Real files are long enough to cross the coder's 64 KiB chunks (with lane
// counts that do not divide them), saturate run counts and update counts.
TEST(S3aCodec, MatchesThePlainModelOnRealFiles) {
  struct Case {
    const char* name;
    Bytes data;
    uint8_t type;
  };
  Bytes runs(300, 'a');
  runs.insert(runs.end(), 5000, 0);
  const Case cases[] = {
      {"text", TextFile(), 0},
      {"binary_bmp", BinaryFile(150000), 2},
      {"binary_6lanes", BinaryFile(200000), 22},
      {"header_3lanes", HeaderFile(), 23},
      {"random_8lanes", RandomBytes(70000, 7), 24},
      {"runs", runs, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.data.empty());
    const tarvex::ModelParams mp = tarvex::ParamsFor(c.type);
    const Bytes coded = Encode(c.data, c.type);
    EXPECT_EQ(coded, RefEncode(c.data, mp.multiplier, mp.lanes));
    Bytes out;
    ASSERT_EQ(Decode(coded, c.type, &out), Status::kOk);
    EXPECT_EQ(out, c.data);
  }
}

// Sources that hand out a few bytes at a time must not change the result.
TEST(S3aCodec, ShortReadsGiveTheSameStream) {
  const Bytes data = HeaderFile(20000);
  const Bytes coded = Encode(data, 0);
  MemSource src(data, 13);
  MemSink sink;
  ASSERT_EQ(tarvex::EncodeStream(src, sink, 0, nullptr), Status::kOk);
  EXPECT_EQ(sink.out, coded);
  Bytes out;
  ASSERT_EQ(Decode(coded, 0, &out, nullptr, nullptr, 5), Status::kOk);
  EXPECT_EQ(out, data);
}

TEST(S3aCodec, EveryTruncationEndsWithFailureOrDifferentOutput) {
  const Bytes data = TextFile(700);
  const Bytes coded = Encode(data, 0);
  for (size_t cut = 0; cut < coded.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes part(coded.begin(), coded.begin() + cut), out;
    uint32_t fills = 0;
    const Status st = Decode(part, 0, &out, &fills);
    if (st == Status::kOk) {
      EXPECT_NE(out, data);
      EXPECT_LE(fills, 3u);
    } else {
      EXPECT_EQ(st, Status::kTruncated);
    }
  }
}

// The limit falls anywhere: inside the first output chunk, on a chunk
// boundary, just before the last byte. Output stops right at it.
TEST(S3aCodec, OutputLimitStopsAtTheFirstByteBeyond) {
  const Bytes data = BinaryFile(200000);
  ASSERT_EQ(data.size(), 200000u);
  const Bytes coded = Encode(data, 0);
  for (const uint64_t limit :
       {uint64_t(0), uint64_t(1), uint64_t(1000), uint64_t(65535), uint64_t(65536), uint64_t(65537), uint64_t(131072),
        uint64_t(199999), uint64_t(200000), uint64_t(200001), tarvex::kNoOutputLimit}) {
    SCOPED_TRACE(limit);
    Bytes out;
    const Status st = Decode(coded, 0, &out, nullptr, nullptr, size_t(-1), limit);
    if (limit >= data.size()) {
      EXPECT_EQ(st, Status::kOk);
      EXPECT_EQ(out, data);
    } else {
      EXPECT_EQ(st, Status::kOverrun);
      EXPECT_EQ(out, Bytes(data.begin(), data.begin() + std::ptrdiff_t(limit)));
    }
  }
  // Nothing to write, nothing allowed: still a complete stream.
  Bytes out;
  EXPECT_EQ(Decode(Encode({}, 0), 0, &out, nullptr, nullptr, size_t(-1), 0), Status::kOk);
  EXPECT_TRUE(out.empty());
}

namespace {
std::vector<int32_t> g_reports;
int32_t g_stop_after = -1;  // answer 0 from this report on (-1: never)
int32_t Record(int32_t count) {
  g_reports.push_back(count);
  return g_stop_after >= 0 && int32_t(g_reports.size()) > g_stop_after ? 0 : 1;
}
}  // namespace

TEST(S3aCodec, ProgressComesInSteps) {
  const Bytes data = RandomBytes(100000, 3);
  const std::vector<int32_t> expected = {32768, 32768, 32768, 1696};
  g_reports.clear();
  g_stop_after = 0;  // the encoder ignores the answers
  MemSource src(data);
  MemSink sink;
  ASSERT_EQ(tarvex::EncodeStream(src, sink, 0, Record), Status::kOk);
  EXPECT_EQ(g_reports, expected);

  g_reports.clear();
  g_stop_after = -1;
  Bytes out;
  ASSERT_EQ(Decode(sink.out, 0, &out, nullptr, Record), Status::kOk);
  EXPECT_EQ(out, data);
  EXPECT_EQ(g_reports, expected);

  // No report for an empty stream, and none needed.
  g_reports.clear();
  ASSERT_EQ(Decode(Encode({}, 0), 0, &out, nullptr, Record), Status::kOk);
  EXPECT_TRUE(g_reports.empty());
}

// Damaged payloads can decode to far more than they hold (a skewed model
// codes a byte in a tiny fraction of a bit): each one ends by itself or when
// the host says stop.
TEST(S3aCodec, GarbageEndsOrIsCancelled) {
  const Bytes inputs[] = {Bytes(100, 0xFF), Bytes(100, 0x00), RandomBytes(3000, 1), RandomBytes(3000, 2)};
  for (const Bytes& in : inputs) {
    for (uint8_t type : {0, 2, 24}) {
      g_reports.clear();
      g_stop_after = 31;  // 1 MiB
      Bytes out;
      const Status st = Decode(in, type, &out, nullptr, Record);
      EXPECT_TRUE(st == Status::kOk || st == Status::kTruncated || st == Status::kCancelled);
      EXPECT_LE(out.size(), size_t(32) * 32768);
    }
  }
  g_stop_after = -1;
}

TEST(S3aCodec, ZeroAnswerCancelsADecode) {
  const Bytes data = RandomBytes(100000, 4);
  const Bytes coded = Encode(data, 0);
  g_reports.clear();
  g_stop_after = 1;  // the second report says stop
  Bytes out;
  EXPECT_EQ(Decode(coded, 0, &out, nullptr, Record), Status::kCancelled);
  EXPECT_EQ(g_reports.size(), 2u);
  EXPECT_EQ(out, Bytes(data.begin(), data.begin() + 2 * 32768));
  g_stop_after = -1;
}

namespace {
class FailingSink : public tarvex::StreamWriter {
 public:
  bool Write(const uint8_t*, size_t) override { return false; }
};
class FailingSource : public tarvex::StreamReader {
 public:
  size_t Read(uint8_t* buf, size_t n) override {
    if (given_) return 0;
    given_ = true;
    for (size_t i = 0; i < n; ++i) buf[i] = uint8_t(i);
    return n;
  }
  bool Failed() const override { return given_; }

 private:
  bool given_ = false;
};
}  // namespace

TEST(S3aCodec, SinkAndSourceErrorsAreReported) {
  const Bytes data = RandomBytes(200000, 5);
  {
    MemSource src(data);
    FailingSink sink;
    EXPECT_EQ(tarvex::EncodeStream(src, sink, 0, nullptr), Status::kWriteError);
  }
  {
    const Bytes coded = Encode(data, 0);
    MemSource src(coded);
    FailingSink sink;
    EXPECT_EQ(tarvex::DecodeStream(src, sink, 0, nullptr), Status::kWriteError);
  }
  {
    FailingSource src;
    MemSink sink;
    EXPECT_EQ(tarvex::EncodeStream(src, sink, 0, nullptr), Status::kReadError);
  }
}

namespace {

// Counts what it is given and checks it against the pattern 0, 1, ...,
// period - 1 repeated, keeping nothing.
class PatternSink : public tarvex::StreamWriter {
 public:
  explicit PatternSink(uint32_t period) : period_(period), ref_(kBlock + period) {
    for (size_t i = 0; i < ref_.size(); ++i) ref_[i] = uint8_t(i % period);
  }
  bool Write(const uint8_t* d, size_t n) override {
    while (n > 0) {
      const size_t len = n < kBlock ? n : kBlock;
      if (std::memcmp(d, ref_.data() + count_ % period_, len) != 0) ++wrong_;
      d += len, n -= len, count_ += len;
    }
    return true;
  }
  uint64_t count() const { return count_; }
  uint64_t wrong() const { return wrong_; }  // blocks that differ

 private:
  static constexpr size_t kBlock = 65536;
  uint32_t period_;
  std::vector<uint8_t> ref_;
  uint64_t count_ = 0, wrong_ = 0;
};

Bytes Periodic(size_t n, uint32_t period) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i % period);
  return b;
}

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

constexpr uint64_t kLargestSize = 0x7FFFFFFF;

}  // namespace

// The most compressible data code to a handful of bytes, whatever their
// length: these streams decode exactly, with the output limit and progress
// kept to the byte, also inside runs that decode many bytes at a time.
TEST(S3aCodec, LongRunsDecodeExactlyToTheirLimit) {
  struct Case {
    const char* name;
    uint8_t type;
    size_t size;
    uint32_t period;
    size_t max_coded;
  };
  const Case cases[] = {
      {"zeros", 0, 1u << 20, 1, 16},          {"zeros_bmp", 2, 1u << 20, 1, 16}, {"zeros_8_lanes", 24, 1u << 20, 1, 32},
      {"zeros_3_lanes", 23, 1u << 20, 1, 32}, {"period_2", 0, 1u << 20, 2, 32},  {"period_7", 0, 1u << 20, 7, 48},
      {"period_251", 0, 1u << 20, 251, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = Periodic(c.size, c.period);
    const Bytes coded = Encode(data, c.type);
    EXPECT_LE(coded.size(), c.max_coded);
    Bytes out;
    g_reports.clear();
    g_stop_after = -1;
    EXPECT_EQ(Decode(coded, c.type, &out, nullptr, Record, size_t(-1), c.size), Status::kOk);
    EXPECT_TRUE(out == data);
    ASSERT_EQ(g_reports.size(), (c.size + 32767) / 32768);
    for (size_t i = 0; i + 1 < g_reports.size(); ++i) ASSERT_EQ(g_reports[i], 32768);
    for (const uint64_t limit : {uint64_t(c.size - 1), uint64_t(100001), uint64_t(65536)}) {
      EXPECT_EQ(Decode(coded, c.type, &out, nullptr, nullptr, size_t(-1), limit), Status::kOverrun);
      EXPECT_TRUE(out == Bytes(data.begin(), data.begin() + std::ptrdiff_t(limit)));
    }
    g_reports.clear();
    g_stop_after = 2;
    EXPECT_EQ(Decode(coded, c.type, &out, nullptr, Record), Status::kCancelled);
    EXPECT_EQ(out.size(), 3u * 32768);
    EXPECT_EQ(g_reports, (std::vector<int32_t>{32768, 32768, 32768}));
  }
}

TEST(S3aCodec, TheLargestSizeOfZerosCodesToFifteenBytes) {
  const Bytes coded = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7B, 0x2F, 0x2F, 0x4A, 0xFF, 0x7F};
  const auto t0 = std::chrono::steady_clock::now();
  MemSource src(coded);
  PatternSink sink(1);
  uint32_t fills = 0;
  EXPECT_EQ(tarvex::DecodeStream(src, sink, 0, nullptr, kLargestSize, &fills), Status::kOk);
  EXPECT_EQ(sink.count(), kLargestSize);
  EXPECT_EQ(sink.wrong(), 0u);
  EXPECT_EQ(fills, 3u);
  EXPECT_LT(SecondsSince(t0), 10.0);
}

// Damaged streams that decode endlessly from a few bytes: with nothing but
// FF bytes ahead none can reach an end marker and the decode stops before
// writing anything; otherwise the recorded size is the bound (a genuine
// stream this short may decode to it, see above), reached at once.
TEST(S3aCodec, RunawaysStopAtOnceOrAtTheRecordedSize) {
  const Bytes ff(12, 0xFF);
  Bytes ff_then_00(11, 0xFF);
  ff_then_00.push_back(0x00);
  // The stream of 0 1 0 1 ... with its tail replaced.
  Bytes period_2 = {0x9F, 0xEB, 0xC4, 0x1B, 0x42, 0x50};
  period_2.resize(17, 0xFF);
  period_2.push_back(0x00);
  struct Case {
    const char* name;
    uint8_t type;
    Bytes coded;
    Status status;
    uint32_t period;
  };
  const Case cases[] = {
      {"ff", 0, ff, Status::kTruncated, 1},
      {"ff_8_lanes", 24, ff, Status::kTruncated, 1},
      {"ff_then_00", 0, ff_then_00, Status::kOverrun, 1},
      {"ff_then_00_8_lanes", 24, ff_then_00, Status::kOverrun, 1},
      {"period_2_then_00", 0, period_2, Status::kOverrun, 2},
      // The fifteen bytes above with one bit changed.
      {"zeros_changed",
       0,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7B, 0x2F, 0x2F, 0x4B, 0xFF, 0x7F},
       Status::kOverrun,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t0 = std::chrono::steady_clock::now();
    MemSource src(c.coded);
    PatternSink sink(c.period);
    EXPECT_EQ(tarvex::DecodeStream(src, sink, c.type, nullptr, kLargestSize), c.status);
    EXPECT_EQ(sink.count(), c.status == Status::kOverrun ? kLargestSize : 0u);
    EXPECT_LT(SecondsSince(t0), 5.0);
  }
}
