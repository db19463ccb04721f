// Pack, extract and test through the exports of the built zerbanttc.wcx,
// with stand-in codec libraries in its directory that log every call.
#include "wcx_fixture.h"

#include <stdexcept>

#include "byte_order.h"

namespace {

// The payload offset of an archive, as its header says.
int32_t PayloadOffsetOf(const std::string& bytes, bool classic) {
  if (bytes.size() < (classic ? 20u : 10u)) throw std::out_of_range("archive shorter than its header");
  if (classic) return 20 + static_cast<int32_t>(DecodeFixed32(bytes.data() + 16));
  return 10 + DecodeFixed16(bytes.data() + 8);
}

// The level the library of each generic-shape method received with the
// setting lmem at kLmem (12): packing caps BZIP and OCAMYD at 9 and LZPX at
// 8; unpacking gets LM from the header, which only LPAQ8, PAQ8P, PAQ9A and
// LZPX write, and 4 otherwise.
struct Levels {
  int pack;
  int unpack;
};
const std::map<int, Levels> kLevelsAtLmem12 = {
    {5, {12, 12}}, {6, {12, 12}},  {7, {12, 4}}, {8, {12, 4}}, {9, {12, 4}},
    {12, {12, 4}}, {14, {12, 12}}, {16, {9, 4}}, {18, {8, 8}}, {19, {9, 4}},
};

// The call a row makes, as the stand-in logs it.
Strings ExpectedPack(int method, bool classic, const std::string& s, const std::string& a, int32_t p, int32_t size) {
  const std::string P = std::to_string(p), N = std::to_string(size);
  if (classic) return {"orvanel", "PackToPPMDSkip", s, a, "256", std::to_string(kOrder), "P", P};
  const std::string lib = kLibraryOf.at(method);
  switch (method) {
    case 0:
    case 3:
      return {lib, "PackToPPMDSkip", s, a, std::to_string(kMemory), std::to_string(kOrder), "P", P};
    case 17:
      return {lib, "PackToPPMDSkip", s, a, std::to_string(kMemory), std::to_string(kOrder), "P", P, N};
    case 1:
    case 2:
      return {lib, "hapackfile", a, s, std::to_string(p + 8), "P", std::to_string(method)};
    case 15:
      return {lib, "compress", s, a, P, std::to_string(kHookMem), std::to_string(kHookLimit), std::to_string(kHookStep),
              "P"};
    default:
      return {lib, "compress", s, a, std::to_string(kLevelsAtLmem12.at(method).pack), P, "P"};
  }
}

Strings ExpectedUnpack(int method, bool classic, const std::string& a, const std::string& o, int32_t p, int32_t size) {
  const std::string P = std::to_string(p), N = std::to_string(size);
  if (classic) return {"orvanel", "UnPackPPMDClassic", a, o, "256", std::to_string(kOrder), "P"};
  const std::string lib = kLibraryOf.at(method);
  switch (method) {
    case 0:
    case 3:
      return {lib, "UnPackPPMDSeek", a, o, std::to_string(kMemory), std::to_string(kOrder), "P", P};
    case 17:
      return {lib, "UnPackPPMDSeek", a, o, std::to_string(kMemory), std::to_string(kOrder), "P", P, N};
    case 1:
    case 2:
      return {lib, "haunpackfile", a, o, std::to_string(p + 8), "P", std::to_string(method)};
    case 15:
      return {lib, "decompress", a, o, P, "P"};
    default:
      return {lib, "decompress", a, o, std::to_string(kLevelsAtLmem12.at(method).unpack), P, N, "P"};
  }
}

struct Row {
  int method;
  bool classic;
};

std::string Describe(const Row& r) { return "method " + std::to_string(r.method) + (r.classic ? " classic" : ""); }

TEST_F(WcxTest, EveryRowPacksExtractsAndTestsWithItsArguments) {
  std::vector<Row> rows;
  for (int m = 0; m <= 21; ++m) rows.push_back({m, false});
  // The classic layout is always coded by orvanel, whatever the method.
  for (int m : {0, 3, 12, 21}) rows.push_back({m, true});

  const std::string data = Source(40000);
  const std::string src = work_ + "src.bin";
  standin::WriteFile(src, data);
  const std::string out_dir = work_ + "out/";
  fs::create_directory(out_dir);

  for (const Row& r : rows) {
    SCOPED_TRACE(Describe(r));
    Settings(r.method);
    const std::string archive = work_ + (r.classic ? "a.ppmd" : "a.zer");
    const std::string out = out_dir + "src.bin";
    fs::remove(work_ + "a.ppmd");
    fs::remove(work_ + "a.zer");
    fs::remove(out);
    libs_->ClearLog();
    g_progress.clear();
    testing::internal::CaptureStderr();
    const int32_t packed = Pack(archive);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages.find("not loaded!"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("Functions not found!"), std::string::npos) << messages;

    const bool own = !r.classic && kOwnCoder.count(r.method);
    ASSERT_EQ(packed, 0);
    const std::string bytes = standin::ReadFile(archive);
    ASSERT_GE(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, r.classic ? 6 : 7), r.classic ? "PPMD_A" : "ZERBANT");
    const int32_t p = PayloadOffsetOf(bytes, r.classic);
    const int32_t size = static_cast<int32_t>(data.size());

    Calls calls = libs_->Log();
    if (!own) {
      // The pack, then the decode that checks what the library wrote
      // (tarvex is ours and answers for its writes).
      const bool checked = r.classic || r.method != 12;
      ASSERT_EQ(calls.size(), checked ? 2u : 1u);
      // The coder writes a fresh file beside the archive, which then takes its place.
      const int archive_field = (!r.classic && (r.method == 1 || r.method == 2)) ? 2 : 3;
      const std::string temp = calls[0].at(static_cast<size_t>(archive_field));
      EXPECT_EQ(zplat::NamePart(temp), zplat::NamePart(archive));
      EXPECT_EQ(zplat::DirPart(zplat::DirPart(temp).substr(0, zplat::DirPart(temp).size() - 1)), work_);
      EXPECT_EQ(calls[0], ExpectedPack(r.method, r.classic, src, temp, p, size));
      if (checked) {
        const std::string check = calls[1].at(3);
        EXPECT_EQ(zplat::NamePart(check), "sssr.$$$");
        EXPECT_EQ(calls[1], ExpectedUnpack(r.method, r.classic, temp, check, p, size));
      }
      // The check reports no bytes of its own, so the host sees the source once.
      EXPECT_EQ(ProgressSum(), size);
      if (!r.classic && (r.method == 1 || r.method == 2)) {
        for (const auto& pr : g_progress) EXPECT_EQ(pr.first, "mavrose");
      }
    } else if (r.method == 4) {
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls[0], (Strings{"kestrune", "ppmzencode", "40000"}));
    } else {
      EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(WorkFiles(), (Strings{zplat::NamePart(archive), "out", "src.bin"}));

    THeaderRecord h{};
    ASSERT_EQ(Open(archive, &h), 0);
    EXPECT_STREQ(h.EntryName, "src.bin");
    EXPECT_EQ(h.UnpackedSize, size);
    EXPECT_EQ(h.PackedSize, r.classic ? static_cast<int32_t>(bytes.size()) : static_cast<int32_t>(bytes.size()) - p);
    libs_->ClearLog();
    g_progress.clear();
    ASSERT_EQ(Extract(nullptr, out), 0);
    EXPECT_EQ(standin::ReadFile(out), data);
    calls = libs_->Log();
    if (!own) {
      ASSERT_EQ(calls.size(), 1u);
      // The coder writes a fresh name beside the output, which then takes its place.
      const std::string fresh = calls[0].at(3);
      EXPECT_EQ(zplat::NamePart(fresh), "src.bin");
      EXPECT_EQ(zplat::DirPart(zplat::DirPart(fresh).substr(0, zplat::DirPart(fresh).size() - 1)), out_dir);
      EXPECT_EQ(calls[0], ExpectedUnpack(r.method, r.classic, archive, fresh, p, size));
      EXPECT_EQ(ProgressSum(), size);
    }

    libs_->ClearLog();
    EXPECT_EQ(Test(), 0);
    calls = libs_->Log();
    if (!own) {
      ASSERT_EQ(calls.size(), 1u);
      const std::string o = calls[0].at(3);
      EXPECT_EQ(zplat::NamePart(o), "sssr.$$$");
      EXPECT_EQ(zplat::DirPart(o).rfind(tmpdir_, 0), 0u) << o;
      EXPECT_NE(zplat::DirPart(o), tmpdir_) << "the test output needs a private directory";
    }
    EXPECT_EQ(TmpLeftovers(), Strings{});
    EXPECT_EQ(host_->ReadHeader(handle_, &h), kErrEndOfArchive);
    host_->CloseArchive(handle_);
  }
}

// The level a library receives at the edges of the caps: the pack's, and
// the check's decode with the level from the header.
TEST_F(WcxTest, LevelsAtTheCaps) {
  struct {
    int method;
    int lmem;
    const char* pack;
    const char* unpack;
  } cases[] = {
      {18, 8, "8", "8"}, {18, 9, "8", "8"},          {18, -5, "-5", "-5"},   {16, 9, "9", "4"},    {16, 10, "9", "4"},
      {19, 0, "0", "4"}, {19, 2147483647, "9", "4"}, {5, 100, "100", "100"}, {14, -1, "-1", "-1"}, {7, 1, "1", "4"},
  };
  standin::WriteFile(work_ + "src.bin", Source(3000));
  for (const auto& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + " lmem " + std::to_string(c.lmem));
    Settings(c.method, "lmem=" + std::to_string(c.lmem) + "\n");
    fs::remove(work_ + "a.zer");
    libs_->ClearLog();
    ASSERT_EQ(Pack(work_ + "a.zer"), 0);
    const Calls calls = libs_->Log();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].at(1), "compress");
    EXPECT_EQ(calls[0].at(4), c.pack);
    EXPECT_EQ(calls[1].at(1), "decompress");
    EXPECT_EQ(calls[1].at(4), c.unpack);
  }
}

// A library that does not load or lacks an entry: its message, the coder
// is skipped, and a skipped coder is a failure that leaves nothing behind.
TEST_F(WcxTest, BindingFailuresSkipTheCoderAndFail) {
  struct Case {
    const char* what;
    int method;
    bool classic;
    std::function<void(standin::Libraries&)> setup;
    const char* message;  // "" when none
    bool packs;
  };
  const std::vector<Case> cases = {
      {"mavrose missing", 1, false, [](auto& l) { l.Remove("mavrose"); }, "Mavrose not loaded!", false},
      {"dovelin no library", 5, false, [](auto& l) { l.InstallVariant("notalib", "dovelin"); }, "Dovelin not loaded!",
       false},
      {"tarvex missing", 12, false, [](auto& l) { l.Remove("tarvex"); }, "Tarvex not loaded!", false},
      {"kestrune missing", 4, false, [](auto& l) { l.Remove("kestrune"); }, "PPMZ not loaded!", false},
      {"orvanel missing, classic", 12, true, [](auto& l) { l.Remove("orvanel"); }, "Orvanel not loaded!", false},
      {"quessor missing, classic", 3, true, [](auto& l) { l.Remove("quessor"); }, "Quessor not loaded!", true},
      {"no method 22", 22, false, [](auto&) {}, "", false},
      {"no method -1", -1, false, [](auto&) {}, "", false},
  };
  standin::WriteFile(work_ + "src.bin", Source(5000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    libs_->InstallAll();
    c.setup(*libs_);
    Settings(c.method);
    fs::remove(work_ + "a.ppmd");
    fs::remove(work_ + "a.zer");
    const std::string archive = work_ + (c.classic ? "a.ppmd" : "a.zer");
    standin::WriteFile(archive, "old archive");
    libs_->ClearLog();
    testing::internal::CaptureStderr();
    const int32_t r = Pack(archive);
    const std::string err = testing::internal::GetCapturedStderr();
    if (*c.message) {
      EXPECT_NE(err.find(std::string("zerbant: ") + c.message), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("not loaded!"), std::string::npos) << err;
    }
    if (c.packs) {
      EXPECT_EQ(r, 0);
      EXPECT_NE(standin::ReadFile(archive), "old archive");
    } else {
      EXPECT_EQ(r, kErrWriteFailed);
      EXPECT_TRUE(libs_->Log().empty());
      // A failed pack never touches the archive that was there.
      EXPECT_EQ(standin::ReadFile(archive), "old archive");
      EXPECT_EQ(WorkFiles(), (Strings{zplat::NamePart(archive), "src.bin"}));
    }
  }
}

// The plug-in's own coders need no library: none is loaded, no message.
TEST_F(WcxTest, OwnCodersNeedNoLibrary) {
  for (const auto& name : standin::kAllLibraries) libs_->Remove(name);
  standin::WriteFile(work_ + "src.bin", Source(3000));
  for (const auto& [method, coder] : kOwnCoder) {
    if (method == 4) continue;  // PPMZ frames kestrune's block coder
    SCOPED_TRACE(method);
    Settings(method);
    testing::internal::CaptureStderr();
    const int32_t r = Pack(work_ + "own.zer");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("not loaded!"), std::string::npos) << err;
    EXPECT_EQ(r, 0);
    fs::remove(work_ + "own.zer");
  }
}

// Unpacking: a missing entry makes the coder skip; no output, no success,
// also in the classic layout, and no older file of the name is touched.
// The archive is not to blame: kErrNotSupported, never kErrBadArchive.
TEST_F(WcxTest, SkippedUnpackIsBadArchiveAndLeavesNoFile) {
  struct Case {
    const char* what;
    bool classic;
    const char* variant;  // installed as orvanel before extracting
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"new layout, orvanel without classic entry", false, "orvanel-noclassic", 0},
      {"classic, orvanel without classic entry", true, "orvanel-noclassic", kErrNotSupported},
      {"classic, classic entry only in a dependency", true, "orvanel-depclassic", kErrNotSupported},
      {"classic, orvanel no library", true, "notalib", kErrNotSupported},
  };
  const std::string data = Source(7000);
  standin::WriteFile(work_ + "src.bin", data);
  fs::create_directory(work_ + "out");
  const std::string out = work_ + "out/src.bin";
  Settings(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    libs_->InstallAll();
    const std::string archive = work_ + (c.classic ? "a.ppmd" : "a.zer");
    ASSERT_EQ(Pack(archive), 0);
    libs_->InstallVariant(c.variant, "orvanel");
    libs_->ClearLog();
    standin::WriteFile(out, "older file");
    ASSERT_EQ(Open(archive), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Extract(nullptr, out), c.result);
    EXPECT_EQ(Test(), c.result);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(c.variant) == "notalib" ? "Orvanel not loaded!" : "Functions not found!"),
              std::string::npos)
        << err;
    if (c.result == 0) {
      EXPECT_EQ(standin::ReadFile(out), data);
    } else {
      EXPECT_EQ(standin::ReadFile(out), "older file");
      // The dependency's entry of the same name is never called.
      EXPECT_TRUE(libs_->Log().empty());
    }
    EXPECT_EQ(TmpLeftovers(), Strings{});
  }
}

// Nothing is cached between operations.
TEST_F(WcxTest, LibraryReplacedBetweenOperations) {
  const std::string data = Source(9000);
  standin::WriteFile(work_ + "src.bin", data);
  Settings(5);
  const std::string archive = work_ + "a.zer", out = work_ + "x.bin";
  ASSERT_EQ(Pack(archive), 0);
  ASSERT_EQ(Open(archive), 0);

  standin::CopyFile(std::string(ZERB_STANDIN_DIR) + "/farunex.so", libs_->LibraryPath("dovelin"));
  libs_->ClearLog();
  EXPECT_EQ(Extract(nullptr, out), kErrBadArchive);  // farunex refuses dovelin's data
  Calls calls = libs_->Log();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], "farunex");
  EXPECT_FALSE(fs::exists(out));

  libs_->Install("dovelin");
  EXPECT_EQ(Extract(nullptr, out), 0);
  EXPECT_EQ(standin::ReadFile(out), data);

  libs_->Remove("dovelin");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Extract(nullptr, out), kErrNotSupported);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Dovelin not loaded!"), std::string::npos);
  EXPECT_EQ(standin::ReadFile(out), data);  // the failed extraction left the earlier one
}

// Coders that fail, write half, or write nothing, and a damaged payload:
// the operation reports the failure and leaves the files as they were.
TEST_F(WcxTest, CoderFailuresNeverPassForSuccess) {
  enum class Op { kPack, kExtract, kTest };
  struct Case {
    const char* what;
    int method;
    const char* source;  // the file of work_ that is packed
    const char* mode;    // what the stand-in does during the operation
    bool damaged;        // a payload byte is flipped before the operation
    Op op;
    int32_t result;
  };
  const Case cases[] = {
      {"tarvex writes half and answers -1", 12, "src.bin", "tarvex:partial", false, Op::kPack, kErrWriteFailed},
      // An outside coder's answer is not read, but no archive file is a failure.
      {"dovelin writes nothing", 5, "src.bin", "dovelin:fail", false, Op::kPack, kErrWriteFailed},
      // An archive without its payload, or with half of it, and success: the check decodes it.
      {"dovelin writes no payload", 5, "src.bin", "dovelin:empty", false, Op::kPack, kErrWriteFailed},
      {"dovelin writes half the payload", 5, "src.bin", "dovelin:partial", false, Op::kPack, kErrWriteFailed},
      {"tarvex fails to decompress", 12, "src.bin", "tarvex:fail", false, Op::kExtract, kErrBadArchive},
      {"tarvex fails to decompress", 12, "src.bin", "tarvex:fail", false, Op::kTest, kErrBadArchive},
      // An empty source has CRC 0, the CRC of a missing file: the missing output must still fail.
      {"dovelin writes nothing for an empty file", 5, "empty.bin", "dovelin:fail", false, Op::kExtract, kErrBadArchive},
      {"dovelin writes nothing for an empty file", 5, "empty.bin", "dovelin:fail", false, Op::kTest, kErrBadArchive},
      // The CRC does not match.
      {"damaged payload", 5, "src.bin", "", true, Op::kExtract, kErrBadArchive},
      {"damaged payload", 5, "src.bin", "", true, Op::kTest, kErrBadArchive},
  };
  const std::string data = Source(20000);
  standin::WriteFile(work_ + "src.bin", data);
  standin::WriteFile(work_ + "empty.bin", "");
  const std::string archive = work_ + "a.zer", out = work_ + "o.bin";
  const Strings work_files = {"a.zer", "empty.bin", "src.bin"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.op == Op::kPack ? ", pack" : c.op == Op::kExtract ? ", extract" : ", test"));
    libs_->SetMode("");
    Settings(c.method);
    fs::remove(out);
    ASSERT_EQ(Pack(archive, c.source), 0);
    if (c.op == Op::kPack) {
      // A failed pack keeps what was there: a file that is no archive, or a good archive.
      for (const std::string& before : {std::string("old archive"), standin::ReadFile(archive)}) {
        standin::WriteFile(archive, before);
        libs_->SetMode(c.mode);
        EXPECT_EQ(Pack(archive, c.source), c.result);
        libs_->SetMode("");
        EXPECT_EQ(standin::ReadFile(archive), before);
        EXPECT_EQ(WorkFiles(), work_files);
      }
    } else {
      // Without the failure the same archive passes.
      const std::string source = standin::ReadFile(work_ + c.source);
      ASSERT_EQ(Open(archive), 0);
      if (c.op == Op::kExtract) {
        ASSERT_EQ(Extract(nullptr, out), 0);
        EXPECT_EQ(standin::ReadFile(out), source);
        fs::remove(out);
      } else {
        ASSERT_EQ(Test(), 0);
      }
      if (c.damaged) {
        std::string bytes = standin::ReadFile(archive);
        bytes[bytes.size() - 100] ^= 0x20;
        standin::WriteFile(archive, bytes);
      }
      // With it: no output, and an older file of the name stays as it was.
      for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older output" : "no older output");
        if (older) standin::WriteFile(out, "older file");
        ASSERT_EQ(Open(archive), 0);
        libs_->SetMode(c.mode);
        if (c.op == Op::kExtract) {
          EXPECT_EQ(Extract(nullptr, out), c.result);
        } else {
          EXPECT_EQ(Test(), c.result);
        }
        libs_->SetMode("");
        if (older) {
          EXPECT_EQ(standin::ReadFile(out), "older file");
          EXPECT_EQ(WorkFiles(), (Strings{"a.zer", "empty.bin", "o.bin", "src.bin"}));
        } else {
          EXPECT_FALSE(fs::exists(out));
          EXPECT_EQ(WorkFiles(), work_files);
        }
      }
    }
    EXPECT_EQ(TmpLeftovers(), Strings{});
  }
}

// Refusals come before anything is deleted: the old archive stays.
TEST_F(WcxTest, PackRefusalsTouchNothing) {
  const std::string data = Source(3000);
  const std::string src = work_ + "src.bin";
  standin::WriteFile(src, data);
  struct Case {
    const char* what;
    int method;
    std::string extra_settings;
    std::function<std::string()> archive;  // prepares and names the archive
    const char* message;
  };
  const std::string old = work_ + "old.zer";
  auto keep_old = [&] {
    standin::WriteFile(old, "old archive");
    return old;
  };
  const std::vector<Case> cases = {
      {"archive is the source", 5, "", [&] { return src; }, "into itself"},
      {"archive is a hard link to the source", 5, "",
       [&] {
         fs::remove(work_ + "link.zer");
         fs::create_hard_link(src, work_ + "link.zer");
         return work_ + "link.zer";
       },
       "into itself"},
      {"block 0 for SynLZ", 20, "block=0\n", keep_old, "out of range"},
      {"block above 128 MiB for ZZIP", 21, "block=131073\n", keep_old, "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings(c.method, c.extra_settings);
    const std::string archive = c.archive();
    const std::string before = standin::ReadFile(archive);
    libs_->ClearLog();
    testing::internal::CaptureStderr();
    EXPECT_NE(Pack(archive), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(standin::ReadFile(archive), before);
    EXPECT_EQ(standin::ReadFile(src), data);
    EXPECT_TRUE(libs_->Log().empty());
  }
  // The block size matters only to the chunked methods.
  Settings(5, "block=0\n");
  EXPECT_EQ(Pack(old), 0);

  // 2 GiB or more: refused before the CRC is even read (a sparse file).
  const std::string big = work_ + "big.bin";
  zplat::File::Create(big).Close();
  ASSERT_EQ(::truncate(big.c_str(), int64_t{1} << 31), 0);
  keep_old();
  testing::internal::CaptureStderr();
  EXPECT_NE(Pack(old, "big.bin"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("2 GiB"), std::string::npos);
  EXPECT_EQ(standin::ReadFile(old), "old archive");
  fs::remove(big);

  // A pack that succeeds replaces an existing read-only archive.
  ::chmod(old.c_str(), 0444);
  EXPECT_EQ(Pack(old), 0);
  EXPECT_EQ(standin::ReadFile(old).substr(0, 7), "ZERBANT");
}

// Classic memory and order: the coder gets what the header can store.
TEST_F(WcxTest, ClassicMemoryAndOrderAgreeWithTheHeader) {
  struct Case {
    int memory, order;
    int coder_memory, coder_order;
  };
  const std::vector<Case> cases = {
      {512, 7, 256, 7}, {256, 16, 256, 16}, {1, 2, 1, 2}, {0, 300, 1, 255}, {-5, -1, 1, 0}};
  standin::WriteFile(work_ + "src.bin", Source(1000));
  const std::string archive = work_ + "c.ppmd";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.memory) + "/" + std::to_string(c.order));
    Settings(0, "memory=" + std::to_string(c.memory) + "\norder=" + std::to_string(c.order) + "\n");
    libs_->ClearLog();
    ASSERT_EQ(Pack(archive), 0);
    Calls calls = libs_->Log();
    ASSERT_EQ(calls.size(), 2u);  // the pack and its check
    EXPECT_EQ(calls[0][4], std::to_string(c.coder_memory));
    EXPECT_EQ(calls[0][5], std::to_string(c.coder_order));
    const std::string bytes = standin::ReadFile(archive);
    EXPECT_EQ(static_cast<uint8_t>(bytes[6]), c.coder_order);
    EXPECT_EQ(static_cast<uint8_t>(bytes[7]), c.coder_memory - 1);
    ASSERT_EQ(Open(archive), 0);
    libs_->ClearLog();
    EXPECT_EQ(Test(), 0);
    calls = libs_->Log();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][4], std::to_string(c.coder_memory));
    EXPECT_EQ(calls[0][5], std::to_string(c.coder_order));
  }
}

// Where an extraction writes, and what it never replaces.
TEST_F(WcxTest, ExtractWritesOnlyInsideTheDestination) {
  const std::string data = Source(2000);
  standin::WriteFile(work_ + "src.bin", data);
  Settings(5);
  const std::string archive = work_ + "a.zer";
  ASSERT_EQ(Pack(archive), 0);
  const std::string d = work_ + "dest/";
  fs::create_directory(d);
  const std::string plugin = host_->PluginDir();
  struct Case {
    const char* dest_path;  // nullptr: no name
    std::string dest_name;
    std::string written;  // "" when refused
  };
  const std::vector<Case> cases = {
      {nullptr, d + "x.txt", d + "x.txt"},
      {d.c_str(), "/elsewhere/y.txt", d + "y.txt"},
      {"", d + "z.txt", d + "z.txt"},  // empty is no name
      {d.c_str(), "../evil", d + "evil"},
      // The host's name is the host's: '\\' is an ordinary character.
      {d.c_str(), "a\\..\\..\\b", d + "a\\..\\..\\b"},
      {d.c_str(), "report\\b.txt", d + "report\\b.txt"},
      {d.c_str(), "..", ""},
      {d.c_str(), "", ""},
      {plugin.c_str(), "orvanel.so", ""},
      {nullptr, plugin + "zerbanttc.wcx", ""},
      {nullptr, plugin + "./tarvex.so", ""},
      {plugin.c_str(), "zerbant.ini", ""},
      {nullptr, plugin + "zerbant.ini", ""},
      {d.c_str(), "zerbant.ini", d + "zerbant.ini"},
      {nullptr, archive, ""},
  };
  const std::string settings = standin::ReadFile(plugin + "zerbant.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest_path ? c.dest_path : "(null)") + " + " + c.dest_name);
    ASSERT_EQ(Open(archive), 0);
    const std::string orvanel = standin::ReadFile(plugin + "orvanel.so");
    const int32_t r = Extract(c.dest_path, c.dest_name);
    EXPECT_EQ(standin::ReadFile(plugin + "zerbant.ini"), settings);
    if (c.written.empty()) {
      EXPECT_NE(r, 0);
      if (std::string(c.dest_name).find("zerbant.ini") != std::string::npos) {
        EXPECT_EQ(r, kErrCreateFailed);
      }
      EXPECT_EQ(standin::ReadFile(plugin + "orvanel.so"), orvanel);
      EXPECT_EQ(standin::ReadFile(archive).substr(0, 7), "ZERBANT");
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(standin::ReadFile(c.written), data);
    }
  }
  Strings written;
  for (const auto& e : fs::directory_iterator(d)) written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  // Nothing else was written: no stray "b", no leftover temporary directory.
  EXPECT_EQ(written, (Strings{"a\\..\\..\\b", "evil", "report\\b.txt", "x.txt", "y.txt", "z.txt", "zerbant.ini"}));
  // The plug-in could still load its libraries afterwards.
  ASSERT_EQ(Open(archive), 0);
  EXPECT_EQ(Test(), 0);

  // An existing read-only file is replaced.
  ::chmod((d + "x.txt").c_str(), 0444);
  standin::WriteFile(work_ + "src.bin", "new content");
  ASSERT_EQ(Pack(archive), 0);
  ASSERT_EQ(Open(archive), 0);
  EXPECT_EQ(Extract(nullptr, d + "x.txt"), 0);
  EXPECT_EQ(standin::ReadFile(d + "x.txt"), "new content");
}

TEST_F(WcxTest, ProcessFileOtherOperationsAndPackFilesLists) {
  standin::WriteFile(work_ + "src.bin", Source(500));
  standin::WriteFile(work_ + "other.bin", "other");
  Settings(5);
  const std::string archive = work_ + "a.zer";
  ASSERT_EQ(Pack(archive), 0);
  ASSERT_EQ(Open(archive), 0);
  libs_->ClearLog();
  for (int op : {0, 3, -1}) EXPECT_EQ(host_->ProcessFile(handle_, op, nullptr, nullptr), 0);
  EXPECT_TRUE(libs_->Log().empty());

  // Only the first file of the list is packed.
  std::string two = std::string("other.bin") + '\0' + "src.bin" + '\0' + '\0';
  ASSERT_EQ(
      host_->PackFiles(const_cast<char*>(archive.c_str()), nullptr, const_cast<char*>(work_.c_str()), two.data(), 0),
      0);
  THeaderRecord h{};
  ASSERT_EQ(Open(archive, &h), 0);
  EXPECT_STREQ(h.EntryName, "other.bin");

  char end_only[2] = {0, 0};
  EXPECT_EQ(
      host_->PackFiles(const_cast<char*>(archive.c_str()), nullptr, const_cast<char*>(work_.c_str()), end_only, 0),
      kErrNoFiles);
  EXPECT_EQ(Pack(archive, "missing.bin"), kErrNoFiles);
  fs::create_directory(work_ + "dir");
  EXPECT_EQ(Pack(archive, "dir"), kErrNoFiles);
  ::mkfifo((work_ + "fifo").c_str(), 0644);
  EXPECT_EQ(Pack(archive, "fifo"), kErrNoFiles);

  // A relative archive name is taken against the current directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(work_ + "dir");
  std::string rel = "rel.zer";
  std::string list = std::string("src.bin") + '\0' + '\0';
  EXPECT_EQ(host_->PackFiles(rel.data(), nullptr, const_cast<char*>(work_.c_str()), list.data(), 0), 0);
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(work_ + "dir/rel.zer"));
}

// A header naming no method (22) takes the PPMd row, which binds nothing:
// the payload is never decoded, even though orvanel could read it.
TEST_F(WcxTest, UnknownMethodInHeaderIsBadArchive) {
  const std::string data = Source(1000);
  standin::WriteFile(work_ + "src.bin", data);
  Settings(0);
  const std::string good = work_ + "a.zer";
  ASSERT_EQ(Pack(good), 0);
  const std::string bytes = standin::ReadFile(good);
  const int32_t p = PayloadOffsetOf(bytes, false);
  const std::string text = "HA=22," + bytes.substr(10, static_cast<size_t>(p - 10));
  const std::string bad = work_ + "b.zer";
  archive_maker::WriteFile(bad, archive_maker::New(text, bytes.substr(static_cast<size_t>(p))));
  ASSERT_EQ(Open(bad), 0);
  libs_->ClearLog();
  EXPECT_EQ(Extract(nullptr, work_ + "o.bin"), kErrBadArchive);
  EXPECT_FALSE(fs::exists(work_ + "o.bin"));
  EXPECT_TRUE(libs_->Log().empty());
}

// kestrune without ppmzdecode: packing still works, unpacking skips the
// framing and fails without output, as a method that cannot run here.
TEST_F(WcxTest, PpmzWithoutDecoderPacksButCannotUnpack) {
  const std::string data = Source(150000);
  standin::WriteFile(work_ + "src.bin", data);
  libs_->InstallVariant("kestrune-nodecode", "kestrune");
  Settings(4);
  const std::string archive = work_ + "a.zer", out = work_ + "o.bin";
  testing::internal::CaptureStderr();
  EXPECT_EQ(Pack(archive), 0);
  ASSERT_EQ(Open(archive), 0);
  standin::WriteFile(out, "older file");
  EXPECT_EQ(Extract(nullptr, out), kErrNotSupported);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Functions not found!"), std::string::npos) << err;
  EXPECT_EQ(standin::ReadFile(out), "older file");
  libs_->Install("kestrune");
  EXPECT_EQ(Extract(nullptr, out), 0);
  EXPECT_EQ(standin::ReadFile(out), data);
}

}  // namespace
