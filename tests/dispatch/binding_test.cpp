// The codec-library binding, through dlopen on the stand-in libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "binding.h"
#include "method_table.h"
#include "standin_fixture.h"

namespace {

using standin::MessageRecorder;
using standin::PluginDirectory;
using Strings = std::vector<std::string>;

// The sixteen libraries, by file name.
const std::vector<std::string> kFiles = {"orvanel", "quessor", "tindrel",  "mavrose", "kestrune", "dovelin",
                                         "farunex", "golvira", "hentrask", "ibrenta", "jostrel",  "kalvuna",
                                         "lumbrix", "nerolth", "pelvasko", "tarvex"};

// Library of each method that has one, and its message when it is missing.
const std::map<int, std::pair<std::string, std::string>> kMethodLibrary = {
    {0, {"orvanel", "Orvanel not loaded!"}},   {1, {"mavrose", "Mavrose not loaded!"}},
    {2, {"mavrose", "Mavrose not loaded!"}},   {3, {"quessor", "Quessor not loaded!"}},
    {4, {"kestrune", "PPMZ not loaded!"}},     {5, {"dovelin", "Dovelin not loaded!"}},
    {6, {"farunex", "Farunex not loaded!"}},   {7, {"lumbrix", "Lumbrix not loaded!"}},
    {8, {"nerolth", "Nerolth not loaded!"}},   {9, {"pelvasko", "Pelvasko not loaded!"}},
    {12, {"tarvex", "Tarvex not loaded!"}},    {14, {"ibrenta", "Ibrenta not loaded!"}},
    {15, {"kalvuna", "Kalvuna not loaded!"}},  {16, {"jostrel", "Jostrel not loaded!"}},
    {17, {"tindrel", "Tindrel not loaded!"}},  {18, {"golvira", "Golvira not loaded!"}},
    {19, {"hentrask", "Hentrask not loaded!"}}};

// Number of entry slots each library fills: three for orvanel and quessor, two for every other
// name. The tests expect slots below this count to be bound and the rest, up to slot 2, to stay
// null.
int EntryCount(const std::string& lib) {
  if (lib == "orvanel" || lib == "quessor") return 3;
  return 2;
}

// True while the library is mapped into this process: the binding holds it.
bool Mapped(const PluginDirectory& dir, const std::string& lib) {
  // RTLD_NOLOAD returns a handle only for a library that is already mapped, and never loads one.
  // The dlclose gives back the reference this probe took, so the check itself keeps nothing
  // mapped.
  void* handle = dlopen(dir.LibraryPath(lib).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Names from kFiles that are mapped right now. It is compared with Expected after each binding.
std::set<std::string> Loaded(const PluginDirectory& dir) {
  std::set<std::string> out;
  for (const std::string& lib : kFiles)
    if (Mapped(dir, lib)) out.insert(lib);
  return out;
}

// The method's own library, plus orvanel in the classic layout. Method 3 classic gives {quessor,
// orvanel}; method 0 classic gives {orvanel}, since the set holds it once; method 10 gives an
// empty set unless classic.
std::set<std::string> Expected(int method, bool classic) {
  std::set<std::string> out;
  auto it = kMethodLibrary.find(method);
  if (it != kMethodLibrary.end()) out.insert(it->second.first);
  if (classic) out.insert("orvanel");
  return out;
}

class BindingTest : public ::testing::Test {
 protected:
  // Freeing here keeps one test's libraries from still being mapped when the next test runs its
  // Mapped checks.
  void TearDown() override { FreeMethodLibraries(); }
  PluginDirectory dir;
  MessageRecorder messages;
};

TEST_F(BindingTest, BindsOnlyWhatMethodAndLayoutNeed) {
  dir.InstallAll();
  for (bool classic : {false, true}) {
    // The range runs past both ends of kMethodLibrary, so methods with no library must bind
    // nothing.
    for (int method = -2; method <= 23; ++method) {
      SCOPED_TRACE("method " + std::to_string(method) + (classic ? " classic" : ""));
      LoadMethodLibraryFor(method, classic, dir.Path());
      EXPECT_EQ(Loaded(dir), Expected(method, classic));
      for (const std::string& lib : Loaded(dir)) {
        for (int e = 0; e < EntryCount(lib); ++e) EXPECT_NE(BoundEntry(lib, e), nullptr) << lib << " " << e;
        // No slot beyond the library's own entries.
        for (int e = EntryCount(lib); e < 3; ++e) EXPECT_EQ(BoundEntry(lib, e), nullptr) << lib << " " << e;
      }
      // With every library installed, binding reports nothing.
      EXPECT_EQ(messages.Take(), Strings{});
      FreeMethodLibraries();
      // After the free, no library may stay mapped.
      EXPECT_TRUE(Loaded(dir).empty());
    }
  }
  EXPECT_TRUE(dir.Log().empty());
}

TEST_F(BindingTest, MissingLibraryShowsItsMessageInTableOrder) {
  // No library at all in the plug-in's directory.
  for (bool classic : {false, true}) {
    // Nothing was installed, so each library the method needs is reported missing.
    for (int method = -1; method <= 22; ++method) {
      SCOPED_TRACE("method " + std::to_string(method) + (classic ? " classic" : ""));
      LoadMethodLibraryFor(method, classic, dir.Path());
      Strings want;
      auto it = kMethodLibrary.find(method);
      // orvanel comes first, and is loaded (and reported) once.
      if (classic || method == 0) want.push_back("Orvanel not loaded!");
      if (it != kMethodLibrary.end() && method != 0) want.push_back(it->second.second);
      EXPECT_EQ(messages.Take(), want);
      // A failed load leaves nothing mapped and every slot null.
      EXPECT_TRUE(Loaded(dir).empty());
      for (const std::string& lib : kFiles)
        for (int e = 0; e < 3; ++e) EXPECT_EQ(BoundEntry(lib, e), nullptr);
    }
  }
}

TEST_F(BindingTest, FileThatIsNoLibraryCountsAsMissing) {
  // A file under dovelin's name that dlopen cannot load gets the same message as a missing file.
  dir.InstallVariant("notalib", "dovelin");
  LoadMethodLibraryFor(5, false, dir.Path());
  EXPECT_EQ(messages.Take(), Strings{"Dovelin not loaded!"});
  EXPECT_FALSE(Mapped(dir, "dovelin"));
  EXPECT_EQ(BoundEntry("dovelin", 0), nullptr);
  EXPECT_EQ(BoundEntry("dovelin", 1), nullptr);
}

TEST_F(BindingTest, MissingEntryLeavesTheOthersBound) {
  // This variant lacks the decode entry. The message differs from a missing library, and the
  // library stays mapped for its encode entry.
  dir.InstallVariant("kestrune-nodecode", "kestrune");
  LoadMethodLibraryFor(4, false, dir.Path());
  EXPECT_EQ(messages.Take(), Strings{"Functions not found!"});
  EXPECT_TRUE(Mapped(dir, "kestrune"));
  ASSERT_NE(BoundPpmzEncode(), nullptr);
  EXPECT_EQ(BoundPpmzDecode(), nullptr);

  // The bound entry is the library's own and works.
  std::vector<uint8_t> in(2048 + 16, 0), out(4096, 0);
  for (int i = 0; i < 16; ++i) in[1024 + i] = static_cast<uint8_t>(i);
  EXPECT_EQ(BoundPpmzEncode()(in.data(), out.data(), 16), 20);
  auto calls = dir.Log();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (Strings{"kestrune", "ppmzencode", "16"}));
}

TEST_F(BindingTest, EntryOfADependencyIsNotTaken) {
  dir.InstallVariant("orvanel-depclassic", "orvanel");
  // The dependency does export the name: a plain dlsym on the handle finds it.
  void* raw = ::dlopen(dir.LibraryPath("orvanel").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(raw, nullptr) << ::dlerror();
  EXPECT_NE(::dlsym(raw, "UnPackPPMDClassic"), nullptr);

  for (bool classic : {false, true}) {
    // In both layouts, the binding leaves slot 2 null rather than take the dependency's symbol,
    // and it reports the gap.
    LoadMethodLibraryFor(0, classic, dir.Path());
    EXPECT_EQ(messages.Take(), Strings{"Functions not found!"});
    EXPECT_NE(BoundEntry("orvanel", 0), nullptr);
    EXPECT_NE(BoundEntry("orvanel", 1), nullptr);
    EXPECT_EQ(BoundEntry("orvanel", 2), nullptr);
    FreeMethodLibraries();
  }
  ::dlclose(raw);
}

TEST_F(BindingTest, ClassicLayoutAlsoBindsTheMethodsLibrary) {
  // Only orvanel is present. Classic method 3 still maps orvanel and reports just the missing
  // quessor.
  dir.Install("orvanel");
  LoadMethodLibraryFor(3, true, dir.Path());
  EXPECT_EQ(messages.Take(), Strings{"Quessor not loaded!"});
  EXPECT_EQ(Loaded(dir), std::set<std::string>{"orvanel"});
}

// Nothing is cached: every binding loads the file as it is now.
TEST_F(BindingTest, LibraryReplacedOrRemovedBetweenOperations) {
  dir.Install("dovelin");
  std::string src = dir.Path() + "src", arc = dir.Path() + "arc";
  standin::WriteFile(src, "hello");

  LoadMethodLibraryFor(5, false, dir.Path());
  auto compress = BoundAs<TCompress>("dovelin", 0);
  ASSERT_NE(compress, nullptr);
  EXPECT_EQ(compress(src.data(), arc.data(), 4, 0, nullptr), 0);
  FreeMethodLibraries();
  EXPECT_EQ(BoundEntry("dovelin", 0), nullptr);

  // Another library's file under the same name: its code runs now.
  standin::CopyFile(std::string(ZERB_STANDIN_DIR) + "/farunex.so", dir.LibraryPath("dovelin"));
  LoadMethodLibraryFor(5, false, dir.Path());
  EXPECT_EQ(messages.Take(), Strings{});
  compress = BoundAs<TCompress>("dovelin", 0);
  ASSERT_NE(compress, nullptr);
  EXPECT_EQ(compress(src.data(), arc.data(), 4, 0, nullptr), 0);
  FreeMethodLibraries();
  auto calls = dir.Log();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], "dovelin");
  EXPECT_EQ(calls[1][0], "farunex");

  // Removed: the slots of the earlier binding stay empty.
  dir.Remove("dovelin");
  LoadMethodLibraryFor(5, false, dir.Path());
  EXPECT_EQ(messages.Take(), Strings{"Dovelin not loaded!"});
  EXPECT_EQ(BoundEntry("dovelin", 0), nullptr);
  EXPECT_EQ(BoundEntry("dovelin", 1), nullptr);
}

TEST_F(BindingTest, LoadFreesTheEarlierBindingFirst) {
  dir.InstallAll();
  LoadMethodLibraryFor(5, false, dir.Path());
  ASSERT_TRUE(Mapped(dir, "dovelin"));
  // Binding method 6 unmaps dovelin, so only farunex remains mapped.
  LoadMethodLibraryFor(6, false, dir.Path());
  EXPECT_EQ(Loaded(dir), std::set<std::string>{"farunex"});
  EXPECT_EQ(BoundEntry("dovelin", 0), nullptr);
}

// The names extraction and the console keep their hands off.
TEST(LibraryFileTest, ExactlyTheLibrariesFilesCount) {
  // Each name of kFiles plus ".so" counts. The loop below rejects a missing suffix, a versioned
  // suffix, an extra prefix, uppercase, an empty stem, two names joined together and a capitalised
  // name.
  for (const std::string& lib : kFiles) EXPECT_TRUE(methods::IsCodecLibraryFile(lib + ".so")) << lib;
  for (const char* name : {"orvanel", "orvanel.so.1", "xorvanel.so", "orvanel.SO", ".so", "", "zerbanttc.wcx",
                           "kestrune.sotarvex.so", "Tarvex.so"})
    EXPECT_FALSE(methods::IsCodecLibraryFile(name)) << name;
}

}  // namespace
