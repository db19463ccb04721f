// The archive operations linked directly, for what the exports cannot reach.
#include <gtest/gtest.h>

#include "core_state.h"
#include "archive_operations.h"
#include "standin_fixture.h"
#include "wcxhead.h"

namespace {

// A header text beyond the 16-bit length (a stored name this long only
// comes from a caller of the driver) refuses the pack before anything goes.
TEST(PackArchive, HeaderTextTooLongIsRefused) {
  standin::PluginDirectory dir;
  standin::MessageRecorder messages;
  dir.InstallAll();
  PluginDir = dir.Path();
  SettingsDir = dir.Path();
  standin::WriteFile(dir.Path() + "zerbant.ini", "[main]\npacker=5\n");
  const std::string src = dir.Path() + "src", archive = dir.Path() + "a.zer";
  standin::WriteFile(src, "data");
  standin::WriteFile(archive, "old archive");

  EXPECT_EQ(PackArchive(src, archive, std::string(40000, 'n'), ""), ErrWriteFailed);
  auto shown = messages.Take();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("32767"), std::string::npos) << shown[0];
  EXPECT_EQ(standin::ReadFile(archive), "old archive");
  EXPECT_TRUE(dir.Log().empty());

  // A long name that fits still packs.
  EXPECT_EQ(PackArchive(src, archive, std::string(100, 'n'), ""), 0);
  EXPECT_EQ(standin::ReadFile(archive).substr(0, 7), "ZERBANT");
  PluginDir.clear();
  SettingsDir.clear();
}

}  // namespace
