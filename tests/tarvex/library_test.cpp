// tarvex.so as the plug-in binds it: by path, RTLD_LOCAL, in a process
// that already has zlib's compress.
#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

typedef int32_t (*TCountProgress)(int32_t);
typedef int32_t (*CompressFn)(char*, char*, int32_t, int32_t, TCountProgress);
typedef int32_t (*DecompressFn)(char*, char*, int32_t, int32_t, int32_t, TCountProgress);

const std::string kLibrary = std::string(ZERB_OUT_DIR) + "/tarvex.so";

std::vector<uint8_t> ReadAll(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(TarvexLibrary, ExportsOnlyItsTwoEntries) {
  FILE* p = ::popen(("nm -D --defined-only '" + kLibrary + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    names.push_back(s.substr(s.rfind(' ') + 1));
  }
  if (::pclose(p) != 0 && names.empty()) GTEST_SKIP() << "nm not available";
  EXPECT_EQ(names, (std::vector<std::string>{"compress", "decompress"}));
}

TEST(TarvexLibrary, ItsOwnCompressIsCalledBesideZlib) {
  // zlib is linked into this process, so a global lookup of "compress"
  // would find zlib's.
  ASSERT_NE(zlibVersion(), nullptr);
  void* h = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << ::dlerror();
  auto comp = reinterpret_cast<CompressFn>(::dlsym(h, "compress"));
  auto decomp = reinterpret_cast<DecompressFn>(::dlsym(h, "decompress"));
  ASSERT_NE(comp, nullptr);
  ASSERT_NE(decomp, nullptr);
  EXPECT_NE(reinterpret_cast<void*>(comp), reinterpret_cast<void*>(&::compress));
  Dl_info info;
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(comp), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("tarvex.so"), std::string::npos);

  char tmpl[] = "/tmp/tarvex_lib.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::string src = dir + "/src", arc = dir + "/arc", out = dir + "/out";
  {
    std::ofstream f(src, std::ios::binary);
    for (int i = 0; i < 20000; ++i) f << "line " << i % 97 << " of the test text\n";
  }
  EXPECT_EQ(comp(src.data(), arc.data(), 12, 25, nullptr), 0);
  const std::vector<uint8_t> a = ReadAll(arc);
  ASSERT_GT(a.size(), 26u);
  EXPECT_EQ(a[25], 0);  // TypeCode of plain text, right at the offset
  EXPECT_EQ(decomp(arc.data(), out.data(), 12, 25, int32_t(ReadAll(src).size()), nullptr), 0);
  EXPECT_EQ(ReadAll(out), ReadAll(src));
  ::dlclose(h);
  std::system(("rm -rf '" + dir + "'").c_str());
}
