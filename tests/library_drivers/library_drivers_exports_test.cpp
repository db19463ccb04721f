// The PPMZ, LZMA and BZIP2 methods through the exports of the built
// zerbanttc.wcx, as a host drives them: crafted hostile payloads end at
// once with little memory and nothing left behind, a genuine archive that
// meets a shortage of memory says so, and a source that shrinks while it
// is packed is named as such.
#include <bzlib.h>
#include <malloc.h>
#include <lzma.h>

#include <chrono>

#include "../memory_bound.h"
#include "../peak_rss.h"
#include "wcx_fixture.h"

namespace {

constexpr int64_t kMiB = 1 << 20;

std::string Le32(uint32_t v) {
  std::string s;
  PutFixed32(&s, v);
  return s;
}

// A PPMZ record head: coded length, raw length.
std::string PpmzHead(uint32_t c, uint32_t n) { return Le32(c) + Le32(n); }

// A new-layout archive of the method with the given recorded size.
std::string Crafted(int method, uint32_t size, const std::string& payload) {
  char text[96];
  std::snprintf(text, sizeof text, "HA=%d,NAME=bomb,CRC=$00000000,SIZE=$%08X", method, size);
  return archive_maker::New(text, payload);
}

// The .lzma form liblzma writes without a size (all-0xFF size field and
// an end marker): `bytes` zeros in a few hundred bytes.
std::string LzmaOfZeros(size_t bytes) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 1);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &opt) != LZMA_OK) throw std::runtime_error("lzma_alone_encoder");
  const std::string zeros(bytes, '\0');
  std::string out(bytes / 100 + 4096, '\0');
  s.next_in = reinterpret_cast<const uint8_t*>(zeros.data());
  s.avail_in = zeros.size();
  s.next_out = reinterpret_cast<uint8_t*>(out.data());
  s.avail_out = out.size();
  const lzma_ret ret = lzma_code(&s, LZMA_FINISH);
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
  return out;
}

std::string Bzip2OfZeros(size_t bytes) {
  const std::string zeros(bytes, '\0');
  std::string out(bytes / 100 + 4096, '\0');
  unsigned int length = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(zeros.data()), static_cast<unsigned>(bytes), 9, 0,
                               0) != BZ_OK)
    throw std::runtime_error("BZ2_bzBuffToBuffCompress");
  out.resize(length);
  return out;
}

class LibraryDriverExportsTest : public HookedWcxTest {
 protected:
  void SetUp() override {
    HookedWcxTest::SetUp();
    dest_ = work_ + "dest/";
    fs::create_directory(dest_);
  }

  // Opens the archive and extracts it to dest_ in a child limited to
  // budget bytes of address space; answers the result.
  int ExtractInChild(const std::string& archive, size_t budget) {
    // Free heap this process keeps would count as the child's own.
    malloc_trim(0);
    return RunWithinBudget(budget, [&] {
      const int32_t open = Open(archive);
      return open != 0 ? 100 + open : Extract(dest_.c_str(), "bomb");
    });
  }

  // Whatever the extraction left: in the destination or the temporary directory.
  Strings Left() const {
    Strings out = TmpLeftovers();
    for (const auto& e : fs::directory_iterator(dest_)) out.push_back(e.path().filename().string());
    return out;
  }

  std::string dest_;
};

// Hostile payloads of the three methods: each ends with its result at
// once, takes little memory, and leaves no file. A PPMZ record may claim
// any length: its buffers take address space for it but memory only for
// what the decoder writes, and a record the library refuses writes nothing.
TEST_F(LibraryDriverExportsTest, HostilePayloadsEndAtOnceAndLeaveNothing) {
  std::string flood;  // 128 records that claim 8 MiB each from no coded byte
  for (int i = 0; i < 128; ++i) flood += PpmzHead(0, 8 * kMiB);
  struct Case {
    const char* what;
    std::string archive;
    size_t budget;  // address space of the child beyond its start; 0: unlimited
    int32_t result;
  };
  const Case cases[] = {
      {"PPMZ, one record claims 2 GiB - 1", Crafted(4, 0x7FFFFFFF, PpmzHead(4, 0x7FFFFFFF) + Le32(0x7FFFFFFF)), 0,
       kErrBadArchive},
      {"PPMZ, one record claims 512 MiB", Crafted(4, 0x7FFFFFFF, PpmzHead(4, 512 * kMiB) + Le32(512 * kMiB)), 0,
       kErrBadArchive},
      {"PPMZ, 128 records claim 8 MiB each", Crafted(4, 0x7FFFFFFF, flood), 0, kErrBadArchive},
      // The library's contract asks for twice the raw length of room.
      {"PPMZ, 2 GiB - 1 claimed within 64 MiB", Crafted(4, 0x7FFFFFFF, PpmzHead(4, 0x7FFFFFFF) + Le32(0x7FFFFFFF)),
       64 * kMiB, kErrNoMemory},
      {"PPMZ, 512 MiB claimed within 1.5 GiB", Crafted(4, 0x7FFFFFFF, PpmzHead(4, 512 * kMiB) + Le32(512 * kMiB)),
       1536 * kMiB, kErrBadArchive},
      {"LZMA, 16 MiB of zeros, size 64 KiB", Crafted(11, 65536, LzmaOfZeros(16 * kMiB)), 64 * kMiB, kErrBadArchive},
      {"LZMA, stored size 2 GiB - 1 past the recorded size",
       Crafted(11, 4096, std::string("\x5D\x00\x00\x10\x00", 5) + Le32(0x7FFFFFFF) + Le32(0) + std::string(64, '\0')),
       64 * kMiB, kErrBadArchive},
      {"BZIP2, 16 MiB of zeros, size 64 KiB", Crafted(13, 65536, Bzip2OfZeros(16 * kMiB)), 64 * kMiB, kErrBadArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.budget != 0 && !MemoryBoundEnforced()) {
      // A row that would pass without running tests nothing: say so.
      std::printf("%s: skipped, the address-space limit cannot work under the sanitizer\n", c.what);
      continue;
    }
    const std::string archive = work_ + "bomb.zer";
    standin::WriteFile(archive, c.archive);
    int32_t result = -1;
    const auto start = std::chrono::steady_clock::now();
    const int64_t growth = peak_rss::Growth([&] {
      if (c.budget == 0) {
        ASSERT_EQ(Open(archive), 0);
        result = Extract(dest_.c_str(), "bomb");
      } else {
        result = ExtractInChild(archive, c.budget);
      }
    });
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Left(), Strings{});
    EXPECT_LT(took, std::chrono::seconds(3));
    if (c.budget == 0 && growth >= 0) {
      EXPECT_LE(growth, 16 * kMiB);
    }
    std::printf("%s: %d in %lld ms, %zu bytes of archive, peak growth %lld KiB\n", c.what, result,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                c.archive.size(), static_cast<long long>(growth / 1024));
  }
}

// Genuine archives extract within a modest budget of address space and
// give "not enough memory" below what their coder needs, never "damaged".
// All coding runs in children, so the heap of this process never holds
// freed memory a child could reuse beyond its budget.
TEST_F(LibraryDriverExportsTest, MemoryShortageIsNotDamage) {
  if (!MemoryBoundEnforced()) GTEST_SKIP() << "the address-space limit cannot work under the sanitizer";
  struct Case {
    const char* what;
    int method;
    const char* settings;
    size_t source_bytes;
    size_t short_budget;  // below what the coder needs
  };
  const Case cases[] = {
      {"PPMZ: the framing's two buffers of 321 KiB", 4, "", 300000, 256 << 10},
      {"LZMA: a dictionary of the entry's 1 MB", 11, "lzmabs=8192\n", 1000000, 512 << 10},
      {"BZIP2: 900 KB blocks, 3.6 MB of tables", 13, "lmem=9\n", 300000, 2 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::WriteFile(work_ + "src.bin", Source(c.source_bytes));
    Settings(c.method, c.settings);
    const std::string archive = work_ + "a.zer";
    ASSERT_EQ(RunWithinBudget(1024 * kMiB, [&] { return Pack(archive); }), 0);
    EXPECT_EQ(ExtractInChild(archive, c.short_budget), kErrNoMemory);
    EXPECT_EQ(Left(), Strings{});
    EXPECT_EQ(ExtractInChild(archive, 64 * kMiB), 0);
    EXPECT_EQ(standin::ReadFile(dest_ + "bomb"), standin::ReadFile(work_ + "src.bin"));
    fs::remove(dest_ + "bomb");
  }
}

// A genuine pack that meets a shortage of memory says so too.
TEST_F(LibraryDriverExportsTest, MemoryShortageWhilePacking) {
  if (!MemoryBoundEnforced()) GTEST_SKIP() << "the address-space limit cannot work under the sanitizer";
  standin::WriteFile(work_ + "src.bin", Source(300000));
  for (const auto& [method, settings] : {std::pair{11, "lzmabs=65536\n"}, std::pair{13, "lmem=9\n"}}) {
    SCOPED_TRACE(method);
    Settings(method, settings);
    malloc_trim(0);
    EXPECT_EQ(RunWithinBudget(4 * kMiB, [&] { return Pack(work_ + "a.zer"); }), kErrNoMemory);
    EXPECT_EQ(WorkFiles(), (Strings{"dest", "src.bin"}));
    EXPECT_EQ(TmpLeftovers(), Strings{});
  }
}

// A source cut short at the first progress report: every one of the
// three methods gives kErrReadFailed with the message that names the
// change, and the old archive stays.
TEST_F(LibraryDriverExportsTest, SourceThatShrinksWhilePackedIsNamed) {
  for (int method : {4, 11, 13}) {
    for (uint64_t cut_to : {uint64_t{0}, uint64_t{1000}, uint64_t{70000}}) {
      SCOPED_TRACE("method " + std::to_string(method) + ", cut to " + std::to_string(cut_to));
      const ChangedPack pack = PackWhileChanging(method, [&](const std::string& src) { fs::resize_file(src, cut_to); });
      EXPECT_EQ(pack.result, kErrReadFailed);
      EXPECT_NE(pack.said.find("changed while it was packed"), std::string::npos) << pack.said;
      EXPECT_EQ(standin::ReadFile(work_ + "a.zer"), "old archive");
      EXPECT_EQ(WorkFiles(), (Strings{"a.zer", "dest", "src.bin"}));
      EXPECT_EQ(TmpLeftovers(), Strings{});
    }
  }
}

}  // namespace
