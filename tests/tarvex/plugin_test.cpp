// tarvex.so behind the plug-in: a memory shortage in the library reaches the
// host as one, not as a damaged archive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../memory_bound.h"
#include "../plugin/archive_maker.h"
#include "../plugin/wcx_host.h"
#include "test_io.h"

namespace {

// "abc" packed by S3A: TypeCode 0 and its five coded bytes.
const std::string kArchive =
    archive_maker::New("HA=12,NAME=abc,CRC=$352441C2,SIZE=$00000003", std::string("\x00\x67\x99\xC0\x02\xB3", 6));

int32_t Extract(WcxHost& host, const std::string& archive, const std::string& out) {
  TOpenArchiveRecord rec;
  std::memset(&rec, 0, sizeof rec);
  std::string name = archive;
  rec.ArchiveName = name.data();
  rec.OpenKind = kOpExtract;
  void* h = host.OpenArchive(&rec);
  if (!h) return 1000 + rec.ResultCode;
  THeaderRecord header;
  std::memset(&header, 0, sizeof header);
  int32_t rc = host.ReadHeader(h, &header);
  if (rc == 0) {
    std::string dest = out;
    rc = host.ProcessFile(h, kOpExtract, nullptr, dest.data());
  }
  host.CloseArchive(h);
  return rc;
}

}  // namespace

TEST(TarvexBehindThePlugin, AMemoryShortageIsNotCalledDamage) {
  if (!MemoryBoundEnforced()) GTEST_SKIP() << "the sanitizer's own address space reservations defeat the limit";
  WcxHost host({std::string(ZERB_OUT_DIR) + "/tarvex.so"});
  const test_io::TempDir tmp("tarvex_plugin");
  const std::string archive = tmp.File("abc.zrbt");
  archive_maker::WriteFile(archive, kArchive);
  // Room for the plug-in's own work, not for the library's 66 MiB of tables.
  const int rc = RunWithinBudget(size_t(24) << 20, [&] { return Extract(host, archive, tmp.File("low")); });
  EXPECT_EQ(rc, kErrNoMemory);
  EXPECT_FALSE(std::filesystem::exists(tmp.File("low")));
  EXPECT_EQ(Extract(host, archive, tmp.File("abc")), 0);
  EXPECT_EQ(test_io::ReadBytes(tmp.File("abc")), (std::vector<uint8_t>{'a', 'b', 'c'}));
}
