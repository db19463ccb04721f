// The methods the system codes itself, through the exports of the built
// zerbanttc.wcx with the real tarvex.so beside it: pack, test, extract,
// and damage that must end as a bad archive with no output left.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_data.h"
#include "test_io.h"
#include "wcx_host.h"

namespace {

namespace fs = std::filesystem;

using test_io::ReadAll;
using test_io::WriteAll;

class OwnMethods : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::vector<std::string> extra;
    if (GetParam() == 12) extra.push_back(std::string(ZERB_OUT_DIR) + "/tarvex.so");
    host_ = std::make_unique<WcxHost>(extra);
    work_ = host_->PluginDir() + "work/";
    fs::create_directory(work_);
    WriteAll(host_->PluginDir() + "zerbant.ini", "[main]\npacker=" + std::to_string(GetParam()) + "\nblock=64\n");
  }

  int32_t Pack(const std::string& name, const std::string& archive) {
    std::vector<char> a(archive.begin(), archive.end()), dir(work_.begin(), work_.end()),
        list(name.begin(), name.end());
    a.push_back(0);
    dir.push_back(0);
    list.insert(list.end(), {0, 0});
    return host_->PackFiles(a.data(), nullptr, dir.data(), list.data(), 0);
  }

  // Opens, reads the header and runs one operation; -1 when the archive
  // is not even opened.
  int32_t Process(const std::string& archive, int32_t op, const std::string& out_name) {
    std::vector<char> a(archive.begin(), archive.end());
    a.push_back(0);
    TOpenArchiveRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.ArchiveName = a.data();
    void* h = host_->OpenArchive(&rec);
    if (!h) return -1;
    THeaderRecord header;
    std::memset(&header, 0, sizeof header);
    int32_t r = host_->ReadHeader(h, &header);
    if (r == 0) {
      std::vector<char> path(work_.begin(), work_.end()), name(out_name.begin(), out_name.end());
      path.push_back(0);
      name.push_back(0);
      r = host_->ProcessFile(h, op, op == kOpExtract ? path.data() : nullptr, op == kOpExtract ? name.data() : nullptr);
    }
    host_->CloseArchive(h);
    return r;
  }

  std::unique_ptr<WcxHost> host_;
  std::string work_;
};

TEST_P(OwnMethods, PackTestExtractAndDamage) {
  // The text spans several 64 KiB chunks.
  const std::pair<std::string, std::string> files[] = {{"text", test_data::AsString(test_data::Text(300000))},
                                                       {"empty", ""},
                                                       {"one", "x"},
                                                       {"random", test_data::AsString(test_data::Random(70000, 3))}};
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    WriteAll(work_ + name, data);
    const std::string archive = work_ + name + ".zrbt";
    ASSERT_EQ(Pack(name, archive), 0);
    EXPECT_EQ(Process(archive, kOpTest, ""), 0);
    ASSERT_EQ(Process(archive, kOpExtract, "out"), 0);
    EXPECT_EQ(ReadAll(work_ + "out"), data);
    fs::remove(work_ + "out");
    if (data.size() < 1000) continue;

    // Flip bytes in the middle and near the end of the payload.
    std::string a = ReadAll(archive);
    for (size_t at : {a.size() / 2, a.size() - 5}) a[at] = static_cast<char>(a[at] ^ 0x5A);
    WriteAll(archive, a);
    EXPECT_EQ(Process(archive, kOpTest, ""), kErrBadArchive);
    EXPECT_EQ(Process(archive, kOpExtract, "out"), kErrBadArchive);
    EXPECT_FALSE(fs::exists(work_ + "out"));

    // Cut short.
    WriteAll(archive, a.substr(0, a.size() * 2 / 3));
    EXPECT_EQ(Process(archive, kOpExtract, "out"), kErrBadArchive);
    EXPECT_FALSE(fs::exists(work_ + "out"));
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, OwnMethods, ::testing::Values(10, 11, 12, 13, 20, 21),
                         [](const auto& info) { return "method" + std::to_string(info.param); });

}  // namespace
