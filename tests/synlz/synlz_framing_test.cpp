// SynLZ chunk framing: real files through pack and unpack in a temp
// directory, the record layout, progress, and damaged payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SynLZ.h"
#include "coder_error.h"
#include "coders.h"
#include "platform.h"
#include "synlz_ref.h"

using synlz_ref::Bytes;

namespace {

std::vector<int32_t> g_reports;
int32_t Record(int32_t count) {
  g_reports.push_back(count);
  return 0;  // a request to stop, which the framing ignores
}

void WriteFile(const std::string& path, const Bytes& data) {
  zplat::File f = zplat::File::Create(path);
  f.WriteAll(data.data(), data.size());
  f.Close();
}

Bytes ReadFile(const std::string& path) {
  zplat::File f = zplat::File::OpenRead(path);
  Bytes b(static_cast<size_t>(f.Size()));
  EXPECT_EQ(f.ReadFull(b.data(), b.size()), b.size());
  return b;
}

struct Record_ {
  uint32_t length;
  int32_t decoded;
};

// The records of a payload: each one's length field and declared size.
std::vector<Record_> Records(const Bytes& arc, size_t offset) {
  std::vector<Record_> r;
  if (arc.size() <= offset) return r;  // no record: the header alone makes the file
  size_t at = offset;
  while (at + 4 <= arc.size()) {
    uint32_t len = arc[at] | (arc[at + 1] << 8) | (arc[at + 2] << 16) | (uint32_t{arc[at + 3]} << 24);
    r.push_back({len, SynLZBlockLength(arc.data() + at + 4, len)});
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
    SynLZPackFile(Path("src").c_str(), Path("arc").c_str(), offset, bb, Record);
    Bytes arc = ReadFile(Path("arc"));
    size_t chunks = (data.size() + bb - 1) / bb;
    EXPECT_EQ(g_reports.size(), chunks);
    for (size_t i = 0; i < g_reports.size(); ++i)
      EXPECT_EQ(g_reports[i], i + 1 < chunks ? bb : static_cast<int32_t>(data.size() - (chunks - 1) * bb));
    auto records = Records(arc, static_cast<size_t>(offset));
    EXPECT_EQ(records.size(), chunks);
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].decoded, g_reports[i]);

    g_reports.clear();
    SynLZUnpackFile(Path("arc").c_str(), Path("out").c_str(), offset, bb, Record);
    EXPECT_EQ(g_reports.size(), chunks);
    EXPECT_TRUE(ReadFile(Path("out")) == data);
    return arc;
  }
};

}  // namespace

TEST_F(SynLZFraming, RoundTripsRealFiles) {
  Bytes text = synlz_ref::Gather("/usr/share/perl", {".pm", ".pod"}, 3 << 20);
  Bytes source = synlz_ref::Gather("/usr/include", {".h"}, 1 << 20);
  Bytes binary = ReadFile("/bin/ls");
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

TEST_F(SynLZFraming, BlockBytesOutOfRange) {
  WriteFile(Path("src"), Bytes(100, 'a'));
  SynLZPackFile(Path("src").c_str(), Path("good").c_str(), 0, 4096, nullptr);
  for (int32_t bb : {0, -1, 1023, (128 << 20) + 1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(bb);
    EXPECT_THROW(SynLZPackFile(Path("src").c_str(), Path("arc").c_str(), 0, bb, nullptr), CoderError);
    EXPECT_FALSE(zplat::Exists(Path("arc")));
    EXPECT_THROW(SynLZUnpackFile(Path("good").c_str(), Path("out").c_str(), 0, bb, nullptr), CoderError);
  }
}

TEST_F(SynLZFraming, MissingFiles) {
  EXPECT_THROW(SynLZPackFile(Path("none").c_str(), Path("arc").c_str(), 0, 4096, nullptr), zplat::IoError);
  EXPECT_THROW(SynLZUnpackFile(Path("none").c_str(), Path("out").c_str(), 0, 4096, nullptr), zplat::IoError);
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
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    int32_t unpack_bb;
    size_t good_records;  // records written before the failure
  } cases[] = {
      {"length field cut to 1 byte", [&](Bytes& b) { b.resize(start(3) + 1); }, bb, 3},
      {"length field cut to 3 bytes", [&](Bytes& b) { b.resize(start(3) + 3); }, bb, 3},
      {"record cut short", [&](Bytes& b) { b.resize(b.size() - 1); }, bb, 3},
      {"record length 0", [&](Bytes& b) { put32(b, start(1), 0); }, bb, 1},
      {"record length 1", [&](Bytes& b) { put32(b, start(1), 1); }, bb, 1},
      {"record length beyond the worst size", [&](Bytes& b) { put32(b, start(0), SynLZWorstSize(bb) + 1); }, bb, 0},
      {"record length beyond the file", [&](Bytes& b) { put32(b, start(3), 1000); }, bb, 3},
      {"record length 2^32 - 1", [&](Bytes& b) { put32(b, start(2), 0xFFFFFFFF); }, bb, 2},
      {"block declares more than it holds", [&](Bytes& b) { b[start(1) + 4] ^= 0x01; }, bb, 1},
      {"block declares more than 10 chunks", [&](Bytes& b) {
         b[start(0) + 4] = 0x01; b[start(0) + 5] = 0x80; b[start(0) + 6] = 0x02; b[start(0) + 7] = 0x00;
       }, bb, 0},
      {"block body damaged", [&](Bytes& b) { for (size_t i = start(2) + 10; i < start(2) + 40; ++i) b[i] = 0xFF; }, bb, 2},
      {"smaller BS than packed with", [](Bytes&) {}, 1024, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.damage(bad);
    WriteFile(Path("bad"), bad);
    g_reports.clear();
    EXPECT_THROW(SynLZUnpackFile(Path("bad").c_str(), Path("out").c_str(), off, c.unpack_bb, Record), CoderError);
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
  SynLZUnpackFile(Path("arc").c_str(), Path("out").c_str(), 50, 4096, nullptr);
  EXPECT_EQ(ReadFile(Path("out")).size(), 0u);
}
