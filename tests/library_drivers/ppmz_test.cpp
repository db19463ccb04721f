// PPMZ block framing around a stand-in block coder: the record layout,
// progress texts, damaged records, bounded allocation and no stale bytes.
#include <chrono>
#include <cstdio>

#include "../memory_bound.h"
#include "../peak_rss.h"
#include "library_driver_util.h"
#include "byte_order.h"
#include "coder_error.h"
#include "ppmz_driver.h"

using namespace library_drivers_test;

namespace {

constexpr int32_t kOffset = 53;

// Stand-in block coder with the library's placement: a length byte, then
// the block XORed, so coded and raw lengths differ and a wrong placement
// or length shows.
struct StandIn {
  static int& DecodeCalls() {
    static int n = 0;
    return n;
  }
  // Blocks past this many decode calls are left alone (a lazy decoder).
  static int& WriteLimit() {
    static int n = 1 << 30;
    return n;
  }
  static int32_t& ForcedCoded() {  // when >= -1000000: answer this coded size
    static int32_t c = INT32_MIN;
    return c;
  }
  static int32_t Encode(void* in, void* out, int32_t n) {
    auto* src = static_cast<uint8_t*>(in) + 1024;
    auto* dst = static_cast<uint8_t*>(out) + 1024;
    if (ForcedCoded() != INT32_MIN) return ForcedCoded();
    dst[0] = static_cast<uint8_t>(n % 251);
    for (int32_t i = 0; i < n; ++i) dst[1 + i] = src[i] ^ 0x5A;
    return n + 1;
  }
  // A block of any length from one coded byte k: k ^ i at position i.
  // It reads nothing past in + 0, so huge raw lengths stay safe.
  static int32_t FillDecode(void* in, void* out, int32_t n) {
    const uint8_t k = *static_cast<uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out) + 1024;
    ++DecodeCalls();
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(k ^ i);
    return 0;
  }
  // The library's refusal: it writes nothing and answers -1.
  static int32_t Refuse(void*, void*, int32_t) {
    ++DecodeCalls();
    return -1;
  }
  static int32_t Decode(void* in, void* out, int32_t n) {
    auto* src = static_cast<uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out) + 1024;
    if (++DecodeCalls() > WriteLimit()) return 0;
    for (int32_t i = 0; i < n; ++i) dst[i] = src[1 + i] ^ 0x5A;
    return 0;
  }
  StandIn() {
    DecodeCalls() = 0;
    WriteLimit() = 1 << 30;
    ForcedCoded() = INT32_MIN;
  }
};

struct Record {
  uint32_t c, n;
};

std::vector<Record> Records(const Bytes& archive) {
  std::vector<Record> r;
  size_t at = kOffset;
  auto le = [&](size_t p) { return DecodeFixed32(&archive[p]); };
  while (at + 8 <= archive.size()) {
    Record x{le(at), le(at + 4)};
    r.push_back(x);
    at += 8 + x.c;
  }
  EXPECT_EQ(at, archive.size()) << "records do not end with the file";
  return r;
}

Bytes MakeRecord(const Bytes& raw) {
  Bytes rec(8);
  uint32_t c = static_cast<uint32_t>(raw.size() + 1), n = static_cast<uint32_t>(raw.size());
  EncodeFixed32(&rec[0], c);
  EncodeFixed32(&rec[4], n);
  rec.push_back(static_cast<uint8_t>(n % 251));
  for (uint8_t b : raw) rec.push_back(b ^ 0x5A);
  return rec;
}

Bytes Head(uint32_t c, uint32_t n) {
  Bytes h(8);
  EncodeFixed32(&h[0], c);
  EncodeFixed32(&h[4], n);
  return h;
}

class PpmzTest : public ::testing::Test {
 protected:
  StandIn coder;
  Scratch dir;
  std::string src = dir.Path("source.txt");
  std::string arc = dir.Path("archive");
  std::string out = dir.Path("output");

  void Pack() { PpmzPackFileWith(&StandIn::Encode, src.c_str(), arc.c_str(), kOffset); }
  void Unpack(int64_t max_output = INT32_MAX) {
    PpmzUnpackFileWith(&StandIn::Decode, arc.c_str(), out.c_str(), kOffset, max_output);
  }
  void WriteArchive(const Bytes& payload) {
    Bytes a(kOffset, 0);
    AppendBytes(&a, payload);
    WriteBytes(arc, a);
  }
};

TEST_F(PpmzTest, RoundTripsWithOneRecordPerBlock) {
  std::vector<Sample> samples = Samples(kPpmzBlockSize);
  samples.push_back({"one block", RandomBytes(kPpmzBlockSize)});
  samples.push_back({"block and one", RandomBytes(kPpmzBlockSize + 1)});
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.name);
    WriteBytes(src, s.data);
    Pack();
    Bytes a = ReadBytes(arc);
    for (int i = 0; i < kOffset; ++i) ASSERT_EQ(a[i], 0);
    std::vector<Record> recs = Records(a);
    const size_t want = s.data.empty() ? 1 : (s.data.size() + kPpmzBlockSize - 1) / kPpmzBlockSize;
    ASSERT_EQ(recs.size(), want);
    size_t left = s.data.size();
    for (const auto& r : recs) {
      EXPECT_EQ(r.n, std::min<size_t>(left, kPpmzBlockSize));
      EXPECT_EQ(r.c, r.n + 1);
      left -= r.n;
    }
    StandIn::DecodeCalls() = 0;
    Unpack();
    EXPECT_TRUE(ReadBytes(out) == s.data);
    EXPECT_EQ(StandIn::DecodeCalls(), static_cast<int>(want));
  }
}

TEST_F(PpmzTest, ProgressTextsAndSizes) {
  WriteBytes(src, RandomBytes(kPpmzBlockSize + 1));
  {
    ProgressLog log;
    Pack();
    const auto& r = ProgressLog::Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "source.txt - 100%");
    EXPECT_EQ(r[0].size, kPpmzBlockSize);
    EXPECT_EQ(r[1].name, "source.txt - 200%");
    EXPECT_EQ(r[1].size, 1);
  }
  {
    ProgressLog log;
    Unpack();
    const auto& r = ProgressLog::Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, out);
    EXPECT_EQ(r[0].size, kPpmzBlockSize);
    EXPECT_EQ(r[1].size, 1);
  }
  // A ratio below 10 is padded to two characters; an empty block does not fault.
  StandIn::ForcedCoded() = kPpmzBlockSize / 20;
  WriteBytes(src, Bytes(kPpmzBlockSize, 'a'));
  {
    ProgressLog log;
    Pack();
    EXPECT_EQ(ProgressLog::Reports().at(0).name, "source.txt -  5%");
  }
  WriteBytes(src, {});
  {
    ProgressLog log;
    Pack();
    ASSERT_EQ(ProgressLog::Reports().size(), 1u);
    EXPECT_EQ(ProgressLog::Reports()[0].size, 0);
  }
}

// Records written with larger blocks decode, the out buffer growing.
TEST_F(PpmzTest, LargerRawLengthDecodes) {
  Bytes raw = RandomBytes(200000);
  WriteArchive(MakeRecord(raw));
  Unpack();
  EXPECT_TRUE(ReadBytes(out) == raw);
}

TEST_F(PpmzTest, EmptyPayloadAndEmptyRecord) {
  WriteArchive({});
  Unpack();
  EXPECT_EQ(zplat::FileSize(out), 0);
  EXPECT_EQ(StandIn::DecodeCalls(), 0);
  WriteArchive(MakeRecord({}));
  Unpack();
  EXPECT_EQ(zplat::FileSize(out), 0);
  EXPECT_EQ(StandIn::DecodeCalls(), 1);
}

// Damaged records end with an error after the good blocks before them
// were written; hostile lengths allocate nothing big.
TEST_F(PpmzTest, DamagedRecords) {
  constexpr int64_t kSize = 1 << 20;  // the recorded size
  const Bytes first = RandomBytes(1000, 3);
  const Bytes good = MakeRecord(first);
  struct Case {
    const char* what;
    Bytes tail;
  };
  const Case cases[] = {
      {"five stray bytes", Bytes(5, 1)},
      {"coded length 2^31", Head(0x80000000u, 10)},
      {"raw length 2^31", Head(10, 0x80000000u)},
      {"coded length past the file", Head(1 << 20, 10)},
      {"record cut short", Bytes(good.begin(), good.end() - 1)},
      {"raw length of 2 GiB - 1", Head(1, 0x7FFFFFFFu)},
      {"raw length past the recorded size", Head(10, kSize - 1000 + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes p = good;
    AppendBytes(&p, c.tail);
    if (c.tail.size() == 8) AppendBytes(&p, Bytes(10, 7));  // the coded bytes a head promises
    WriteArchive(p);
    try {
      Unpack(kSize);
      ADD_FAILURE() << "accepted";
    } catch (const CoderError& e) {
      EXPECT_STREQ(e.what(), "PPMZ data is damaged");
    }
    EXPECT_TRUE(ReadBytes(out) == first) << "the block before the damage is kept";
  }
}

Bytes FillRecord(uint32_t n, uint8_t k) {
  Bytes r = Head(1, n);
  r.push_back(k);
  return r;
}

Bytes FillBlock(uint32_t n, uint8_t k) {
  Bytes b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(k ^ i);
  return b;
}

// The recorded size, not a record's raw length, bounds what an unpack
// writes and allocates: a record that would pass it is damaged before
// its buffer is taken, and a raw length of any size within it decodes.
TEST_F(PpmzTest, RecordedSizeBoundsOutputAndMemory) {
  constexpr uint32_t kMiB = 1 << 20;
  Bytes flood;  // 1,024 payload bytes that once wrote 1 GiB
  for (int i = 0; i < 128; ++i) AppendBytes(&flood, Head(0, 8 * kMiB));
  Bytes two = FillRecord(1000, 1);
  AppendBytes(&two, FillRecord(1000, 2));
  Bytes two_out = FillBlock(1000, 1);
  AppendBytes(&two_out, FillBlock(1000, 2));
  struct Case {
    const char* what;
    Bytes payload;
    int64_t size;  // recorded
    bool ok;
    Bytes output;
    int decodes;
    int64_t max_growth;  // peak resident bytes above the start
  };
  const Case cases[] = {
      {"128 records of 8 MiB, size 16", flood, 16, false, {}, 0, 2 * kMiB},
      {"one record of 9 MiB, size 9 MiB", FillRecord(9 * kMiB, 0x33), 9 * kMiB, true, FillBlock(9 * kMiB, 0x33), 1,
       2 * 9 * kMiB + 4 * kMiB},
      {"one record of 9 MiB, size a byte less", FillRecord(9 * kMiB, 0x33), 9 * kMiB - 1, false, {}, 0, 2 * kMiB},
      {"two records exactly filling the size", two, 2000, true, two_out, 2, 2 * kMiB},
      {"the second record past the size", two, 1999, false, FillBlock(1000, 1), 1, 2 * kMiB},
      {"size 0, one empty record", Head(0, 0), 0, true, {}, 1, 2 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(c.payload);
    StandIn::DecodeCalls() = 0;
    bool ok = true;
    const int64_t growth = peak_rss::Growth([&] {
      try {
        PpmzUnpackFileWith(&StandIn::FillDecode, arc.c_str(), out.c_str(), kOffset, c.size);
      } catch (const CoderError& e) {
        EXPECT_STREQ(e.what(), "PPMZ data is damaged");
        ok = false;
      }
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_LE(zplat::FileSize(out), c.size);
    EXPECT_TRUE(ReadBytes(out) == c.output);
    EXPECT_EQ(StandIn::DecodeCalls(), c.decodes);
    if (growth >= 0) {
      EXPECT_LE(growth, c.max_growth);
    }
    std::printf("%s: %s, %lld bytes written, peak growth %lld KiB\n", c.what, ok ? "ok" : "damaged",
                static_cast<long long>(zplat::FileSize(out)), static_cast<long long>(growth / 1024));
  }
}

// What a record claims costs address space, not memory: the buffers are
// filled by what the decoder writes, a refused record writes nothing, and
// a large buffer is not zeroed again byte by byte for every record.
TEST_F(PpmzTest, ClaimedLengthCostsNoMemory) {
  constexpr int64_t kMiB = 1 << 20;
  Bytes big_then_empty = Head(300000, 0);
  big_then_empty.resize(8 + 300000, 1);
  for (int i = 0; i < 20000; ++i) AppendBytes(&big_then_empty, Head(0, 0));
  Bytes fill_then_claim = FillRecord(1000, 9);
  AppendBytes(&fill_then_claim, FillRecord(0x7FFFFFFFu, 1));
  struct Case {
    const char* what;
    Bytes payload;
    TPpmzDecode decode;
    bool ok;
    Bytes output;
  };
  const Case cases[] = {
      {"2 GiB - 1 claimed, refused", FillRecord(0x7FFFFFFFu, 1), &StandIn::Refuse, false, {}},
      {"512 MiB claimed, refused", FillRecord(512 * kMiB, 1), &StandIn::Refuse, false, {}},
      {"a good block, then 2 GiB - 1 claimed and refused", fill_then_claim, nullptr, false, FillBlock(1000, 9)},
      {"a 300,000-byte coded block, then 20,000 empty records", big_then_empty, &StandIn::FillDecode, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(c.payload);
    // The second record of the mixed case is refused, the first decodes.
    int calls = 0;
    static int* counted;
    counted = &calls;
    TPpmzDecode decode = c.decode ? c.decode : [](void* in, void* out, int32_t n) -> int32_t {
      return ++*counted == 1 ? StandIn::FillDecode(in, out, n) : -1;
    };
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    const int64_t growth = peak_rss::Growth([&] {
      try {
        PpmzUnpackFileWith(decode, arc.c_str(), out.c_str(), kOffset, INT32_MAX);
      } catch (const CoderError& e) {
        EXPECT_STREQ(e.what(), "PPMZ data is damaged");
        ok = false;
      }
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ok, c.ok);
    EXPECT_TRUE(ReadBytes(out) == c.output) << zplat::FileSize(out) << " bytes written";
    EXPECT_LT(took, std::chrono::seconds(2));
    if (growth >= 0) {
      EXPECT_LE(growth, 4 * kMiB);
    }
    std::printf("%s: %lld ms, peak growth %lld KiB\n", c.what,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                static_cast<long long>(growth / 1024));
  }
}

// A buffer that cannot be had is a shortage of memory, never damage: the
// claim of 2 GiB needs 4 GiB of address space by the library's contract.
TEST_F(PpmzTest, BufferThatCannotBeHadIsNoMemory) {
  if (!MemoryBoundEnforced()) GTEST_SKIP() << "the address-space limit cannot work under the sanitizer";
  const Bytes raw = RandomBytes(100000);
  struct Case {
    const char* what;
    Bytes payload;
    int want;  // 0 decoded, 1 no memory, 2 damaged
  };
  const Case cases[] = {
      {"a genuine record", MakeRecord(raw), 0},
      {"2 GiB - 1 claimed", FillRecord(0x7FFFFFFFu, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(c.payload);
    const int got = RunWithinBudget(64 << 20, [&] {
      try {
        PpmzUnpackFileWith(&StandIn::Decode, arc.c_str(), out.c_str(), kOffset, INT32_MAX);
        return ReadBytes(out) == raw ? 0 : 3;
      } catch (const CoderError& e) {
        return e.Failure() == CoderFailure::kNoMemory ? 1 : 2;
      } catch (...) {
        return 4;
      }
    });
    EXPECT_EQ(got, c.want);
  }
}

// The coder must answer a coded size within the room behind out + 1024;
// otherwise nothing of that block is written.
TEST_F(PpmzTest, CodedSizeOutOfRangeWritesNothing) {
  for (int32_t c : {-1, 2 * kPpmzBlockSize + 65537, INT32_MAX}) {
    SCOPED_TRACE(c);
    StandIn::ForcedCoded() = c;
    WriteBytes(src, Bytes(100, 'x'));
    EXPECT_THROW(Pack(), CoderError);
    EXPECT_LE(zplat::FileSize(arc), kOffset) << "no record header";
  }
  StandIn::ForcedCoded() = 2 * kPpmzBlockSize + 65536;  // the largest allowed
  Pack();
  EXPECT_EQ(zplat::FileSize(arc), kOffset + 8 + 2 * kPpmzBlockSize + 65536);
}

// A decoder that leaves a block alone yields zeros, not the block before.
TEST_F(PpmzTest, NoStaleBytes) {
  Bytes data = RandomBytes(2 * kPpmzBlockSize);
  WriteBytes(src, data);
  Pack();
  StandIn::WriteLimit() = 1;
  Unpack();
  Bytes got = ReadBytes(out);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + kPpmzBlockSize, got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + kPpmzBlockSize, got.end(), [](uint8_t b) { return b == 0; }));
  // Likewise when packing: coded bytes the coder did not write are zeros.
  StandIn::ForcedCoded() = 500;
  Pack();
  Bytes a = ReadBytes(arc);
  EXPECT_TRUE(std::all_of(a.begin() + kOffset + 8, a.begin() + kOffset + 508, [](uint8_t b) { return b == 0; }));
}

TEST_F(PpmzTest, MissingFilesAreIoErrors) {
  EXPECT_THROW(PpmzPackFileWith(&StandIn::Encode, dir.Path("none").c_str(), arc.c_str(), kOffset), zplat::IoError);
  EXPECT_THROW(PpmzUnpackFileWith(&StandIn::Decode, dir.Path("none").c_str(), out.c_str(), kOffset, 100),
               zplat::IoError);
}

}  // namespace
