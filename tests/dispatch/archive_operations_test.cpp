// The archive operations linked directly, for what the exports cannot reach.
#include <gtest/gtest.h>

#include "core_state.h"
#include "archive_operations.h"
#include "standin_fixture.h"
#include "stream_io.h"
#include "wcxhead.h"

namespace {

// The sink of a test writes no file, yet keeps the write budget and the
// cancel of a file, and its CRC-32 is the standard one.
TEST(CountingOutput, CountsAgainstTheBudgetAndMakesNoFile) {
  zplat::TempDirectory dir(zplat::SystemTempDir());
  const std::string name = dir.Path() + "out.bin";
  bool stop = false;
  {
    zplat::CountingOutput tally;
    zplat::OutputLimits limits;
    limits.room = 12;
    limits.stop = &stop;
    limits.tally = &tally;
    EXPECT_FALSE(tally.Made());
    zplat::ByteSink sink(name, 0, nullptr, &limits);
    sink.Write("1234", 4);
    sink.Write("56789", 5);
    sink.Close();
    EXPECT_TRUE(tally.Made());
    EXPECT_EQ(tally.Bytes(), 9);
    EXPECT_EQ(tally.Crc32(), 0xCBF43926u);
    EXPECT_THROW(sink.Write("abcd", 4), zplat::OutputOverrun);
    stop = true;
    EXPECT_THROW(sink.Write("a", 1), zplat::WriteStopped);
    sink.Discard();
    EXPECT_FALSE(tally.Made());
  }
  EXPECT_FALSE(zplat::Exists(name));
  // Without a tally the same sink is a file again.
  zplat::ByteSink file(name, 0);
  file.Write("x", 1);
  file.Close();
  EXPECT_EQ(zplat::FileSize(name), 1);
}

// The limits belong to the operation that hands them to its sinks: two
// operations' limits keep their own room, a sink given none is charged
// nowhere while others are live, and only a sink with limits insists on a
// new name.
TEST(OutputLimits, EachOperationKeepsItsOwnRoom) {
  zplat::TempDirectory dir(zplat::SystemTempDir());
  bool stop = false;
  zplat::OutputLimits first, second;
  first.room = 4;
  first.stop = &stop;
  second.room = 6;
  zplat::ByteSink a(dir.Path() + "a", 0, nullptr, &first);
  zplat::ByteSink b(dir.Path() + "b", 0, nullptr, &second);
  zplat::ByteSink plain(dir.Path() + "c", 0);
  a.Write("1234", 4);
  b.Write("123456", 6);
  plain.Write("12345678", 8);
  EXPECT_EQ(first.room, 0);
  EXPECT_EQ(second.room, 0);
  EXPECT_THROW(a.Write("x", 1), zplat::OutputOverrun);
  stop = true;
  b.Write("", 0);
  plain.Write("9", 1);
  plain.Close();
  EXPECT_EQ(zplat::FileSize(dir.Path() + "c"), 9);
  EXPECT_THROW(zplat::ByteSink(dir.Path() + "c", 0, nullptr, &second), zplat::IoError);
  EXPECT_NO_THROW(zplat::ByteSink(dir.Path() + "c", 0));
}

// A header text beyond the 16-bit length (a stored name this long only
// comes from a caller of the driver) refuses the pack before anything goes.
TEST(PackArchive, HeaderTextTooLongIsRefused) {
  standin::PluginDirectory dir;
  standin::MessageRecorder messages;
  dir.InstallAll();
  g_plugin_dir = dir.Path();
  g_settings_dir = dir.Path();
  standin::WriteFile(dir.Path() + "zerbant.ini", "[main]\npacker=5\n");
  const std::string src = dir.Path() + "src", archive = dir.Path() + "a.zer";
  standin::WriteFile(src, "data");
  standin::WriteFile(archive, "old archive");

  EXPECT_EQ(PackArchive(src, archive, std::string(40000, 'n'), ""), kErrWriteFailed);
  auto shown = messages.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("32767"), std::string::npos) << shown[0];
  EXPECT_EQ(standin::ReadFile(archive), "old archive");
  EXPECT_TRUE(dir.Log().empty());

  // A long name that fits still packs.
  EXPECT_EQ(PackArchive(src, archive, std::string(100, 'n'), ""), 0);
  EXPECT_EQ(standin::ReadFile(archive).substr(0, 7), "ZERBANT");
  g_plugin_dir.clear();
  g_settings_dir.clear();
}

}  // namespace
