// ZZIP and SynLZ archives through the exports of the built zerbanttc.wcx,
// each extraction in a child with a bounded address space: blocks whose
// headers name more storage than any block needs, valid blocks that no
// encoder of ours writes, and genuine archives under a memory shortage.
#include <sched.h>

#include <chrono>
#include <cstdio>

#include "../dispatch/wcx_fixture.h"
#include "../memory_bound.h"
#include "byte_order.h"
#include "crc32.h"
#include "zzip.h"
#include "zzip_test_util.h"

namespace {

std::string Hex(uint32_t v) {
  char hex[10];
  std::snprintf(hex, sizeof hex, "$%08X", v);
  return hex;
}

// A method 21 or 20 archive of the given payload that records size bytes
// with the CRC-32 of data.
std::string Archive(int method, const std::string& payload, uint32_t size, const Bytes& data = {}) {
  const uint32_t crc = ~UpdateCrc32(~0u, data.data(), data.size());
  return archive_maker::New("HA=" + std::to_string(method) + ",NAME=x.bin,CRC=" + Hex(crc) + ",SIZE=" + Hex(size),
                            payload);
}

std::string Record(const Bytes& block) {
  std::string r;
  PutFixed32(&r, static_cast<uint32_t>(block.size()));
  return r + std::string(block.begin(), block.end());
}

// A coded block of 31 bytes with two 2-byte streams, whose header claims
// the size hint and sorted length given.
Bytes ClaimingBlock(uint32_t hint, uint32_t m) {
  Bytes b(35, 0);
  EncodeFixed32(&b[0], hint);
  EncodeFixed32(&b[10], m);
  b[22] = 1;  // MaxValue
  EncodeFixed32(&b[23], 2);
  EncodeFixed32(&b[29], 2);
  return b;
}

constexpr size_t kMiB = size_t{1} << 20;

// Every pack and unpack runs in a child: the worker threads of this
// process would keep heaps whose free room no address-space limit of a
// later child could take away.
template <class Fn>
int Unlimited(Fn fn) {
  return RunWithinBudget(size_t{1} << 40, fn);
}

class ZZipExportsTest : public WcxTest {};

TEST_F(ZZipExportsTest, MemoryBoundedByTheFormatAndShortageReported) {
  const Bytes one{'x'}, runs(20000, 'A'), random = RandomBytes(300, 3);
  Bytes cut_runs = B("AAAAAAAAC");  // runs cut at eight bytes and terminated
  while (cut_runs.size() < 9 + 2856 * 8) {
    const Bytes group = B("AAAAAAAC");
    cut_runs.insert(cut_runs.end(), group.begin(), group.end());
  }
  const std::string bomb = Record(ClaimingBlock(0x8000001Fu, 0x7FFFFF00u));
  const std::string quarter = Record(ClaimingBlock(0x2000001Fu, 0x1FFFFF00u));
  std::string genuine_zzip, genuine_synlz;
  const std::string text = Source(400000);
  const Bytes text_bytes(text.begin(), text.end());
  standin::WriteFile(work_ + "src.bin", text);
  for (auto [method, archive] : {std::pair{21, &genuine_zzip}, std::pair{20, &genuine_synlz}}) {
    Settings(method, "block=128\n");
    ASSERT_EQ(Unlimited([&] { return Pack(work_ + "g.zer"); }), 0);
    *archive = standin::ReadFile(work_ + "g.zer");
    fs::remove(work_ + "g.zer");
  }
  fs::remove(work_ + "src.bin");

  struct Case {
    std::string what;
    std::string archive;
    size_t budget;  // address space the extraction may add
    int32_t result;
    const Bytes* expect;  // the output of a success
  };
  const std::vector<Case> cases = {
      {"one block claiming 2 GiB", Archive(21, bomb, 0x7FFFFFFF), 64 * kMiB, kErrNoMemory, nullptr},
      {"four blocks claiming 512 MiB", Archive(21, quarter + quarter + quarter + quarter, 0x7FFFFFFF), 64 * kMiB,
       kErrNoMemory, nullptr},
      {"claim past the recorded size", Archive(21, bomb, 1000), 64 * kMiB, kErrBadArchive, nullptr},
      {"coded block for one byte", Archive(21, Record(MakeCoded(one, 0, one, 1)), 1, one), 64 * kMiB, 0, &one},
      {"coded block that does not shrink", Archive(21, Record(MakeCoded(random, 0, random, 300)), 300, random),
       64 * kMiB, 0, &random},
      {"runs cut at eight bytes", Archive(21, Record(MakeCoded(cut_runs, zzip::kFlagRle, runs, 20000)), 20000, runs),
       64 * kMiB, 0, &runs},
      {"genuine ZZIP", genuine_zzip, 64 * kMiB, 0, &text_bytes},
      {"genuine SynLZ", genuine_synlz, 64 * kMiB, 0, &text_bytes},
      {"genuine ZZIP, memory short", genuine_zzip, 256 * 1024, kErrNoMemory, nullptr},
      {"genuine SynLZ, memory short", genuine_synlz, 64 * 1024, kErrNoMemory, nullptr},
  };
  const std::string archive = work_ + "a.zer", dest = work_ + "dest/";
  fs::create_directory(dest);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sanitizer's reservations defeat an address-space limit.
    if (!MemoryBoundEnforced() && c.result == kErrNoMemory && c.budget < kMiB) continue;
    standin::WriteFile(archive, c.archive);
    ASSERT_EQ(Open(archive), 0);
    const auto start = std::chrono::steady_clock::now();
    const int rc = RunWithinBudget(c.budget, [&] { return Extract(dest.c_str(), "x.bin"); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(rc, c.result);
    if (c.expect != nullptr) {
      const std::string out = standin::ReadFile(dest + "x.bin");
      EXPECT_TRUE(Bytes(out.begin(), out.end()) == *c.expect);
      fs::remove(dest + "x.bin");
    }
    EXPECT_TRUE(fs::is_empty(dest)) << "output left behind";
    EXPECT_EQ(TmpLeftovers(), Strings{});
  }
}

// A pack that cannot have its work area reports the shortage, and leaves
// no archive.
TEST_F(ZZipExportsTest, PackShortOfMemory) {
  if (!MemoryBoundEnforced()) GTEST_SKIP() << "no address-space limit under the sanitizer";
  standin::WriteFile(work_ + "src.bin", Source(300000));
  for (int method : {20, 21}) {
    SCOPED_TRACE(method);
    Settings(method, "block=1024\n");
    EXPECT_EQ(RunWithinBudget(256 * 1024, [&] { return Pack(work_ + "a.zer"); }), kErrNoMemory);
    EXPECT_EQ(WorkFiles(), Strings{"src.bin"});
    EXPECT_EQ(TmpLeftovers(), Strings{});
  }
}

// The largest block a header may name decodes for seconds before its
// checksum fails; a host that answers stop on its first report (100 ms in)
// gets 21 at once and no output, on one CPU (the block is decoded on the
// host's thread, which reports from the coder) and on the machine's own.
TEST_F(ZZipExportsTest, CancelReachesTheLargestBlock) {
  const std::string archive = work_ + "a.zer", dest = work_ + "dest/";
  standin::WriteFile(archive, Archive(21, Record(ClaimingBlock(zzip::kMaxSorted + 32, zzip::kMaxSorted)), 0x7FFFFFFF));
  fs::create_directory(dest);
  for (bool one_cpu : {true, false}) {
    SCOPED_TRACE(one_cpu ? "one CPU" : "all CPUs");
    ASSERT_EQ(Open(archive), 0);
    g_progress_answer = 0;
    const auto start = std::chrono::steady_clock::now();
    const int rc = RunWithinBudget(size_t{1} << 40, [&] {
      if (one_cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(sched_getcpu(), &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return 99;
      }
      return Extract(dest.c_str(), "x.bin");
    });
    g_progress_answer = 1;
    EXPECT_EQ(rc, kErrAborted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    EXPECT_TRUE(fs::is_empty(dest)) << "output left behind";
    EXPECT_EQ(TmpLeftovers(), Strings{});
  }
}

}  // namespace
