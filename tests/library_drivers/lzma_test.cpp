// LZMA file driver: round trips, the stand-alone format as xz reads and
// writes it, refused settings, damaged payloads, progress cadence.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "../peak_rss.h"
#include "library_driver_util.h"
#include "byte_order.h"
#include "coder_error.h"
#include "driver_calls.h"

using namespace library_drivers_test;

namespace {

constexpr int32_t kOffset = 37;  // as if a header of 37 bytes stood in front

Bytes Payload(const std::string& archive) {
  Bytes a = ReadBytes(archive);
  return Bytes(a.begin() + kOffset, a.end());
}

// An archive-like file: kOffset bytes of header space, then the payload.
void WriteArchive(const std::string& path, const Bytes& payload) {
  Bytes a(kOffset, 0xAB);
  AppendBytes(&a, payload);
  WriteBytes(path, a);
}

// Runs an unpack with the given recorded size and answers the error text
// ("" on success).
std::string UnpackError(const std::string& archive, const std::string& output, int64_t max_output = INT32_MAX) {
  try {
    LzmaUnpackFile(archive.c_str(), output.c_str(), kOffset, max_output);
  } catch (const CoderError& e) {
    return e.what();
  } catch (const zplat::IoError& e) {
    return std::string("io: ") + e.what();
  }
  return "";
}

class LzmaTest : public ::testing::Test {
 protected:
  Scratch dir;
  std::string src = dir.Path("source");
  std::string arc = dir.Path("archive");
  std::string out = dir.Path("output");
};

// Every sample packs, decodes with xz and with the driver to the same bytes,
// under the default settings and a few others, with the header the format
// gives.
TEST_F(LzmaTest, RoundTripsAndXzReadsThePayload) {
  struct Setting {
    int32_t dict_kb, fb;
  };
  const Setting settings[] = {{1024, 64}, {64, 5}, {4096, 273}};
  for (const Sample& s : Samples(1 << 18)) {
    for (const Setting& st : settings) {
      SCOPED_TRACE(s.name + " dict " + std::to_string(st.dict_kb) + " fb " + std::to_string(st.fb));
      WriteBytes(src, s.data);
      LzmaPackFile(src.c_str(), arc.c_str(), kOffset, st.dict_kb, st.fb);
      Bytes a = ReadBytes(arc);
      ASSERT_GE(a.size(), kOffset + 13u);
      for (int i = 0; i < kOffset; ++i) ASSERT_EQ(a[i], 0) << "header space is left zero";
      Bytes p = Payload(arc);
      EXPECT_EQ(p[0], 0x5D);
      EXPECT_EQ(DecodeFixed32(&p[1]), static_cast<uint64_t>(st.dict_kb) * 1024);
      EXPECT_EQ(DecodeFixed64(&p[5]), s.data.size());

      std::string cut = dir.Path("cut.lzma");
      WriteBytes(cut, p);
      ASSERT_EQ(Shell("xz --format=lzma -d -c '" + cut + "' > '" + out + "'"), 0);
      EXPECT_TRUE(ReadBytes(out) == s.data) << "xz decodes a different file";

      ASSERT_EQ(UnpackError(arc, out), "");
      EXPECT_TRUE(ReadBytes(out) == s.data);
    }
  }
}

TEST_F(LzmaTest, DefaultHeaderBytes) {
  WriteBytes(src, Bytes(1000, 'z'));
  LzmaPackFile(src.c_str(), arc.c_str(), kOffset, 1024, 64);
  Bytes p = Payload(arc);
  const Bytes want = {0x5D, 0x00, 0x00, 0x10, 0x00, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(Bytes(p.begin(), p.begin() + 13) == want);
}

// Dictionaries below 4 KiB are coded and recorded as 4 KiB.
TEST_F(LzmaTest, SmallDictionaryIsRecordedAsFourKiB) {
  Bytes data = Samples(1 << 16)[0].data;
  WriteBytes(src, data);
  for (int32_t kb : {1, 3}) {
    LzmaPackFile(src.c_str(), arc.c_str(), kOffset, kb, 32);
    EXPECT_EQ(DecodeFixed32(&Payload(arc)[1]), 4096u);
    ASSERT_EQ(UnpackError(arc, out), "");
    EXPECT_TRUE(ReadBytes(out) == data);
  }
}

TEST_F(LzmaTest, RefusedSettings) {
  struct Case {
    int32_t dict_kb, fb;
    const char* message;
  };
  const Case cases[] = {
      {0, 64, "incorrect dictionary size"},         {-1, 64, "incorrect dictionary size"},
      {524289, 64, "incorrect dictionary size"},    {INT32_MAX, 64, "incorrect dictionary size"},
      {INT32_MIN, 64, "incorrect dictionary size"}, {1024, 4, "incorrect -fb value"},
      {1024, 274, "incorrect -fb value"},           {1024, -5, "incorrect -fb value"},
      {0, 4, "incorrect dictionary size"},  // the dictionary is checked first
  };
  WriteBytes(src, Bytes(100, 'q'));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dict_kb) + "/" + std::to_string(c.fb));
    try {
      LzmaPackFile(src.c_str(), arc.c_str(), kOffset, c.dict_kb, c.fb);
      ADD_FAILURE() << "accepted";
    } catch (const CoderError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(LzmaTest, MissingSourceIsAnIoError) {
  EXPECT_THROW(LzmaPackFile(dir.Path("nothing").c_str(), arc.c_str(), kOffset, 1024, 64), zplat::IoError);
  EXPECT_THROW(LzmaUnpackFile(dir.Path("nothing").c_str(), out.c_str(), kOffset, 100), zplat::IoError);
}

// Damaged payloads end with an error (never a hang); property errors
// write nothing.
TEST_F(LzmaTest, DamagedPayloads) {
  Bytes data = Samples(1 << 16)[1].data;
  data.resize(200000);
  WriteBytes(src, data);
  LzmaPackFile(src.c_str(), arc.c_str(), kOffset, 1024, 64);
  const Bytes good = Payload(arc);

  struct Case {
    const char* what;
    Bytes payload;
    const char* error;  // "io" for a read error
  };
  auto with = [&](auto edit) {
    Bytes p = good;
    edit(p);
    return p;
  };
  const Case cases[] = {
      {"props 225", with([](Bytes& p) { p[0] = 225; }), "incorrect stream properties"},
      {"props 255", with([](Bytes& p) { p[0] = 255; }), "incorrect stream properties"},
      {"negative dictionary", with([](Bytes& p) { p[4] = 0x80; }), "incorrect stream properties"},
      {"lc 8", with([](Bytes& p) { p[0] = 8; }), "incorrect stream properties"},
      {"empty payload", Bytes(), "io"},
      {"header cut", Bytes(good.begin(), good.begin() + 12), "io"},
      {"data cut", Bytes(good.begin(), good.begin() + good.size() / 2), "io"},
      {"last byte cut", Bytes(good.begin(), good.end() - 1), "io"},
      {"size larger than the data", with([](Bytes& p) { p[8] ^= 0x10; }), "any"},
      {"flipped bits", with([](Bytes& p) {
         for (size_t i = 40; i < p.size(); i += 97) p[i] ^= 0x5A;
       }),
       "error in data stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(arc, c.payload);
    std::string err = UnpackError(arc, out);
    ASSERT_NE(err, "");
    const std::string want = c.error;
    if (want == "io") {
      EXPECT_EQ(err.rfind("io: ", 0), 0u) << err;
    } else if (want != "any") {
      EXPECT_EQ(err, want);
    }
    if (want == "incorrect stream properties") {
      EXPECT_EQ(ReadBytes(out).size(), 0u);
    }
    EXPECT_LE(ReadBytes(out).size(), data.size() + 0x100000u);
  }
}

// xz's own .lzma files (size not stored, end marker) decode too, and so
// does a stored size followed by an end marker.
TEST_F(LzmaTest, ReadsStreamsWrittenByXz) {
  Bytes data = Samples(1 << 16)[0].data;
  WriteBytes(src, data);
  std::string x = dir.Path("x.lzma");
  ASSERT_EQ(Shell("xz --format=lzma -6 -c '" + src + "' > '" + x + "'"), 0);
  Bytes p = ReadBytes(x);
  ASSERT_EQ(DecodeFixed64(&p[5]), UINT64_MAX);
  WriteArchive(arc, p);
  ASSERT_EQ(UnpackError(arc, out), "");
  EXPECT_TRUE(ReadBytes(out) == data);

  EncodeFixed64(&p[5], data.size());
  WriteArchive(arc, p);
  ASSERT_EQ(UnpackError(arc, out), "");
  EXPECT_TRUE(ReadBytes(out) == data);
}

// A hostile dictionary field cannot make the decoder reserve memory: with
// the address space capped well below 2 GiB the stream still decodes.
TEST_F(LzmaTest, HostileDictionaryDoesNotCostMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space cap does not work under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address-space cap does not work under AddressSanitizer";
#endif
#endif
  Bytes data = RandomBytes(5000);
  WriteBytes(src, data);
  LzmaPackFile(src.c_str(), arc.c_str(), kOffset, 1024, 64);
  Bytes known = Payload(arc);
  for (int i = 1; i < 5; ++i) known[i] = i == 4 ? 0x7F : 0xFF;
  std::string xf = dir.Path("x.lzma");
  ASSERT_EQ(Shell("xz --format=lzma -c '" + src + "' > '" + xf + "'"), 0);
  Bytes unknown = ReadBytes(xf);
  for (int i = 1; i < 5; ++i) unknown[i] = i == 4 ? 0x7F : 0xFF;

  for (const Bytes* p : {&known, &unknown}) {
    WriteArchive(arc, *p);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit lim{};
      getrlimit(RLIMIT_AS, &lim);
      rlimit cap{static_cast<rlim_t>(1) << 30, static_cast<rlim_t>(1) << 30};  // 1 GiB in all
      setrlimit(RLIMIT_AS, &cap);
      _exit(UnpackError(arc, out).empty() && ReadBytes(out) == data ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

void SetStoredSize(Bytes* payload, uint64_t size) { EncodeFixed64(&(*payload)[5], size); }

// The recorded size bounds the output: a stream that promises more is
// refused before decoding, one without a stored size stops at the bound.
// A size field below the coded data decodes exactly that many bytes.
TEST_F(LzmaTest, RecordedSizeBoundsTheOutput) {
  const Bytes data = Samples(1 << 16)[0].data;  // text, 300,000 bytes
  const int64_t n = static_cast<int64_t>(data.size());
  WriteBytes(src, data);
  LzmaPackFile(src.c_str(), arc.c_str(), kOffset, 1024, 64);
  const Bytes known = Payload(arc);
  ASSERT_EQ(Shell("xz --format=lzma -c '" + src + "' > '" + dir.Path("x.lzma") + "'"), 0);
  const Bytes unknown = ReadBytes(dir.Path("x.lzma"));
  // 1 MiB of zeros in a few hundred bytes: the far end of expansion.
  WriteBytes(src, Bytes(1 << 20, 0));
  LzmaPackFile(src.c_str(), arc.c_str(), kOffset, 1024, 64);
  const Bytes zeros = Payload(arc);
  ASSERT_EQ(Shell("xz --format=lzma -c '" + src + "' > '" + dir.Path("x.lzma") + "'"), 0);
  const Bytes zeros_unknown = ReadBytes(dir.Path("x.lzma"));
  auto sized = [](Bytes p, uint64_t size) {
    SetStoredSize(&p, size);
    return p;
  };
  auto hostile_dictionary = [](Bytes p) {
    for (int i = 1; i < 5; ++i) p[i] = i == 4 ? 0x7F : 0xFF;
    return p;
  };
  const Bytes zero_source(1 << 20, 0);
  const std::string kTooLong = "LZMA data is longer than the entry";
  struct Case {
    const char* what;
    Bytes payload;
    int64_t size;                   // recorded
    std::string error;              // "" for success
    int64_t output;                 // bytes written (-1: any up to the size), a prefix of the source
    const Bytes* source = nullptr;  // nullptr: the text
  };
  const Case cases[] = {
      {"stored size equal to the recorded", known, n, "", n},
      {"stored size above the recorded", known, n - 1, kTooLong, 0},
      {"1 MiB of zeros, recorded size 16", zeros, 16, kTooLong, 0, &zero_source},
      {"stored size 2^40", sized(known, uint64_t{1} << 40), INT32_MAX, kTooLong, 0},
      {"size field below the coded data", sized(known, 1000), n, "", 1000},
      {"size field 0 before coded data", sized(known, 0), n, "", 0},
      {"size field 0, no coded data", sized(Bytes(known.begin(), known.begin() + 13), 0), 0, "", 0},
      {"no stored size, within the recorded", unknown, n, "", n},
      {"no stored size, past the recorded", unknown, n - 1, kTooLong, -1},
      {"no stored size, 1 MiB of zeros, recorded 16", zeros_unknown, 16, kTooLong, -1, &zero_source},
      {"no stored size, hostile dictionary", hostile_dictionary(unknown), n, "", n},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(arc, c.payload);
    std::string err;
    const int64_t growth = peak_rss::Growth([&] { err = UnpackError(arc, out, c.size); });
    EXPECT_EQ(err, c.error);
    const Bytes got = ReadBytes(out);
    EXPECT_LE(static_cast<int64_t>(got.size()), c.size);
    if (c.output >= 0) {
      EXPECT_EQ(static_cast<int64_t>(got.size()), c.output);
    }
    const Bytes& source = c.source ? *c.source : data;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), source.begin())) << "a prefix of the source";
    // Buffers and a dictionary no larger than the output may grow to.
    if (growth >= 0) {
      EXPECT_LE(growth, 4 << 20);
    }
    std::printf("%s: %s, %zu bytes written, peak growth %lld KiB\n", c.what, err.empty() ? "ok" : err.c_str(),
                got.size(), static_cast<long long>(growth / 1024));
  }
}

// The host sees 0 first, about 200 increments, and a sum equal to the size.
TEST_F(LzmaTest, ProgressCadence) {
  Bytes data = Samples(1 << 16)[1].data;
  data.resize(1000000);
  WriteBytes(src, data);
  for (bool pack : {true, false}) {
    SCOPED_TRACE(pack ? "pack" : "unpack");
    ProgressLog log;
    if (pack)
      LzmaPackFile(src.c_str(), arc.c_str(), kOffset, 1024, 64);
    else
      ASSERT_EQ(UnpackError(arc, out), "");
    const auto& r = ProgressLog::Reports();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r.front().size, 0);
    EXPECT_EQ(log.Sum(), 1000000);
    EXPECT_GE(r.size(), 195u);
    EXPECT_LE(r.size(), 205u);
    for (size_t i = 1; i + 1 < r.size(); ++i) {
      EXPECT_GE(r[i].size, 4900);
      EXPECT_LE(r[i].size, 5100);
    }
  }
  // Below 200 bytes every check reports; the sum still is the size.
  WriteBytes(src, Bytes(150, 'k'));
  ProgressLog log;
  LzmaPackFile(src.c_str(), arc.c_str(), kOffset, 1024, 64);
  EXPECT_EQ(log.Sum(), 150);
  ProgressLog log2;
  ASSERT_EQ(UnpackError(arc, out), "");
  EXPECT_EQ(log2.Sum(), 150);
}

}  // namespace
