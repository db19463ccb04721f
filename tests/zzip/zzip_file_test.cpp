// The method 21 file routines: records of u32 length and block, chunked by
// BlockBytes, over real files and the edge sizes, and damaged payloads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "LiteZZip.h"
#include "coder_error.h"
#include "coders.h"
#include "platform.h"
#include "zzip_test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kBlock = 128 * 1024;
constexpr int32_t kOffset = 37;

int64_t g_progress_sum = 0;
int g_progress_calls = 0;
int32_t Progress(int32_t count) {
  g_progress_sum += count;
  ++g_progress_calls;
  return 1;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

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
    ZZipPackFile(src_.c_str(), arc_.c_str(), kOffset, block, Progress);
    EXPECT_EQ(g_progress_sum, static_cast<int64_t>(data.size()));
    EXPECT_EQ(g_progress_calls, static_cast<int>((data.size() + block - 1) / block));
    const Bytes archive = ReadAll(arc_);
    g_progress_sum = 0, g_progress_calls = 0;
    ZZipUnpackFile(arc_.c_str(), out_.c_str(), kOffset, block, Progress);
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
  EXPECT_EQ(uint32_t(one[0] | one[1] << 8 | one[2] << 16 | one[3] << 24) + 4, one.size());  // one record

  Bytes more = full;
  more.push_back('y');
  const Bytes two = RoundTrip(more);
  // The second record codes 1 byte: a 15-byte stored block behind its length.
  ASSERT_GE(two.size(), 19u);
  EXPECT_EQ(Bytes(two.end() - 19, two.end() - 15), (Bytes{15, 0, 0, 0}));

  RoundTrip(Repeat("zerbant", 100000), 1024);
  RoundTrip(RandomBytes(300000, 2));
}

TEST_F(ZZipFile, BlockSizeChecked) {
  WriteAll(src_, {'a', 'b'});
  for (int32_t bad : {0, -1, 1023, (128 << 20) + 1}) {
    EXPECT_THROW(ZZipPackFile(src_.c_str(), arc_.c_str(), 0, bad, nullptr), CoderError) << bad;
    EXPECT_THROW(ZZipUnpackFile(src_.c_str(), out_.c_str(), 0, bad, nullptr), CoderError) << bad;
  }
  EXPECT_NO_THROW(ZZipPackFile(src_.c_str(), arc_.c_str(), 0, 1024, nullptr));
  EXPECT_NO_THROW(ZZipPackFile(src_.c_str(), arc_.c_str(), 0, 128 << 20, nullptr));
  EXPECT_THROW(ZZipPackFile((dir_.Path() + "missing").c_str(), arc_.c_str(), 0, kBlock, nullptr), zplat::IoError);
}

// A chunk larger than the engine takes fails on its first chunk.
TEST_F(ZZipFile, ChunkAboveEngineLimit) {
  WriteAll(src_, Bytes(ZZipMaxInput + 1, 'q'));
  EXPECT_THROW(ZZipPackFile(src_.c_str(), arc_.c_str(), 0, 20481 * 1024, nullptr), CoderError);
}

TEST_F(ZZipFile, DamagedPayloads) {
  const Bytes data = Gather("/usr/include", ".h", 300000);
  WriteAll(src_, data);
  ZZipPackFile(src_.c_str(), arc_.c_str(), kOffset, kBlock, nullptr);
  const Bytes archive = ReadAll(arc_);
  const uint32_t first = archive[kOffset] | archive[kOffset + 1] << 8 | archive[kOffset + 2] << 16;

  using Edit = void (*)(Bytes&, uint32_t);
  struct Case {
    const char* what;
    Edit edit;
  } cases[] = {
      {"ends inside a length", [](Bytes& a, uint32_t) { a.push_back(5); a.push_back(0); }},
      {"ends inside a block", [](Bytes& a, uint32_t) { a.pop_back(); }},
      {"length below 14", [](Bytes& a, uint32_t) { a[kOffset] = 13, a[kOffset + 1] = 0, a[kOffset + 2] = 0; }},
      {"length above 10 blocks", [](Bytes& a, uint32_t) { a[kOffset + 3] = 0x7F; }},
      {"damaged block", [](Bytes& a, uint32_t f) { a[kOffset + 4 + f / 2] ^= 0x40; }},
      {"damaged second block", [](Bytes& a, uint32_t f) { a[kOffset + 4 + f + 4 + 40] ^= 0x01; }},
  };
  for (const Case& c : cases) {
    Bytes a = archive;
    c.edit(a, first);
    WriteAll(arc_, a);
    EXPECT_THROW(ZZipUnpackFile(arc_.c_str(), out_.c_str(), kOffset, kBlock, nullptr), CoderError) << c.what;
    EXPECT_FALSE(fs::exists(out_)) << c.what << ": output left behind";
  }
}

}  // namespace
