// The one mapper from a failure to a result code, and the archive header's
// bytes written and read back.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "archive_header.h"
#include "coder_error.h"
#include "failure.h"
#include "header_text.h"
#include "platform.h"
#include "progress.h"
#include "test_io.h"
#include "wcxhead.h"

namespace {

// Runs raise and maps whatever escaped while still inside the catch, where the current exception
// is active; if nothing is thrown, the test fails and 0 comes back.
int32_t CodeOf(Direction direction, const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return CurrentFailureCode(direction);
  }
  ADD_FAILURE() << "nothing was raised";
  return 0;
}

// Collects the messages the plug-in shows while it lives.
class ShownMessages {
 public:
  // Installs the message sink for as long as the object lives; the destructor removes it, so a
  // later message cannot reach a destroyed vector.
  ShownMessages() {
    zplat::SetMessageSink([this](const std::string& text) { texts.push_back(text); });
  }
  ~ShownMessages() { zplat::SetMessageSink(nullptr); }
  std::vector<std::string> texts;
};

TEST(FailureCode, EachStepAnswersItsOwnCode) {
  const auto io = [](zplat::IoFailure f) { return [f] { throw zplat::IoError(f, "x"); }; };
  const std::function<void()> no_memory = [] { throw std::bad_alloc(); };
  const std::function<void()> coder = [] { throw CoderError("x"); };
  // An int is no exception class, so only a catch-all can map it.
  const std::function<void()> other = [] { throw 7; };
  struct Case {
    Direction direction;
    std::function<void()> raise;
    int32_t code;
  } const cases[] = {
      {Direction::kPack, io(zplat::IoFailure::kRead), kErrReadFailed},
      {Direction::kPack, io(zplat::IoFailure::kTruncated), kErrReadFailed},
      {Direction::kUnpack, io(zplat::IoFailure::kTruncated), kErrBadArchive},
      {Direction::kUnpack, io(zplat::IoFailure::kCreate), kErrCreateFailed},
      {Direction::kPack, no_memory, kErrNoMemory},
      {Direction::kPack, coder, kErrWriteFailed},
      {Direction::kUnpack, coder, kErrBadArchive},
      {Direction::kUnpack, [] { throw CoderError("x", CoderFailure::kNotSupported); }, kErrNotSupported},
      // ReadHeader: an archive that cannot be read is one that cannot be opened.
      {Direction::kHeader, io(zplat::IoFailure::kRead), kErrOpenFailed},
      {Direction::kHeader, no_memory, kErrBadArchive},
      // The exports' catch-alls answer one code whatever escaped.
      {Direction::kOpenExport, no_memory, kErrNotRecognised},
      {Direction::kProcessExport, io(zplat::IoFailure::kWrite), kErrBadArchive},
      {Direction::kPackExport, io(zplat::IoFailure::kRead), kErrWriteFailed},
      {Direction::kPackExport, other, kErrWriteFailed},
  };
  // Cleared so a pending cancel cannot replace any code in the table.
  g_cancel_requested = false;
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(CodeOf(cases[i].direction, cases[i].raise), cases[i].code) << "case " << i;
}

TEST(FailureCode, RefusalAnswersItsCodeAndShowsItsMessageOnce) {
  ShownMessages shown;
  g_cancel_requested = true;  // a refusal is no consequence of the cancel
  // Two refusals in each of four directions give eight throws; only the refusal carrying the text
  // "changed" shows it, once per throw, giving four messages, while the one without text shows
  // nothing.
  for (Direction d : {Direction::kPack, Direction::kUnpack, Direction::kHeader, Direction::kPackExport}) {
    EXPECT_EQ(CodeOf(d, [] { throw Refusal(kErrNoFiles); }), kErrNoFiles);
    EXPECT_EQ(CodeOf(d, [] { throw Refusal(kErrReadFailed, "changed"); }), kErrReadFailed);
  }
  EXPECT_EQ(shown.texts, std::vector<std::string>(4, "changed"));
  // Outside a refusal the cancel wins in a pack or an unpack.
  EXPECT_EQ(CodeOf(Direction::kUnpack, [] { throw CoderError("x"); }), kErrAborted);
  EXPECT_EQ(CodeOf(Direction::kHeader, [] { throw CoderError("x"); }), kErrBadArchive);
  g_cancel_requested = false;
}

TEST(ResultCodes, EveryRowHasItsOwnValueAndText) {
  for (const ResultCodeRow& a : kResultCodes) {
    // The lookup must return the row itself, which holds only if no earlier row has the same
    // value.
    EXPECT_EQ(FindResultCode(a.value), &a);
    EXPECT_NE(std::string(a.text), "");
  }
  // 0 and 12 have no rows, so the lookup answers null.
  EXPECT_EQ(FindResultCode(0), nullptr);
  EXPECT_EQ(FindResultCode(12), nullptr);
  EXPECT_STREQ(FindResultCode(kErrBadArchive)->name, "kErrBadArchive");
}

class HeaderBytesTest : public ::testing::Test {
 protected:
  // The header followed by a payload, written and read back.
  StoredHeader RoundTrip(const StoredHeader& in, bool classic, EntryReport* entry) {
    // A payload follows the header, so the reader must stop where the header ends instead of
    // reading to the end of the file.
    const std::string path = dir_.File("a");
    test_io::WriteAll(path, EncodeArchiveHeader(in, classic) + "payload");
    StoredHeader out;
    ReadArchiveHeader(path, classic, &out, entry);
    return out;
  }

  test_io::TempDir dir_{"header-bytes"};
};

TEST_F(HeaderBytesTest, ClassicFieldsSurviveAndSitWhereTheyBelong) {
  for (const std::string& name : {std::string("a"), std::string(kClassicNameWriteMax, 'n')}) {
    StoredHeader in;
    in.ppmd_order = 255;
    // Memory is stored as memory minus one, so 256 becomes 255 at byte 7; the size is
    // little-endian at bytes 8 to 11, so 0x12345678 is stored as 78 56 34 12.
    in.ppmd_memory = 256;
    in.source_size = 0x12345678;
    in.source_date = 0x5A210000;
    in.stored_name = name;
    const std::string bytes = EncodeArchiveHeader(in, true);
    // The header is the fixed part plus the name, with no terminator.
    ASSERT_EQ(bytes.size(), kClassicFixedSize + name.size());
    EXPECT_EQ(bytes.substr(0, ArchiveMagicSize(true)), kClassicMagic);
    EXPECT_EQ(static_cast<uint8_t>(bytes[7]), 255);  // memory - 1
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x78\x56\x34\x12", 4));
    EntryReport entry;
    const StoredHeader out = RoundTrip(in, true, &entry);
    EXPECT_EQ(out.ppmd_order, in.ppmd_order);
    EXPECT_EQ(out.ppmd_memory, in.ppmd_memory);
    EXPECT_EQ(out.source_size, in.source_size);
    EXPECT_EQ(out.source_date, in.source_date);
    EXPECT_EQ(out.stored_name, name);
    EXPECT_EQ(entry.name, name);
  }
}

TEST_F(HeaderBytesTest, NewLayoutTextSurvives) {
  for (size_t length : {size_t{0}, size_t{1}, size_t{300}}) {
    StoredHeader in;
    in.header_text = length == 0 ? std::string() : "NAME=\"f\"" + std::string(length, ' ');
    const std::string bytes = EncodeArchiveHeader(in, false);
    ASSERT_EQ(bytes.size(), kNewFixedSize + in.header_text.size());
    // The magic plus the byte after it equals the whole kNewMagic array.
    EXPECT_EQ(bytes.substr(0, ArchiveMagicSize(false) + 1), std::string(kNewMagic, sizeof kNewMagic));
    const std::string path = dir_.File("n");
    test_io::WriteAll(path, bytes);
    StoredHeader out;
    EntryReport entry;
    if (length == 0) {
      // A text without a name leaves nothing to report.
      EXPECT_THROW(ReadArchiveHeader(path, false, &out, &entry), Refusal);
      continue;
    }
    ReadArchiveHeader(path, false, &out, &entry);
    EXPECT_EQ(out.header_length, static_cast<int32_t>(in.header_text.size()));
    // header_length is the stored length, while the text read back carries one extra trailing
    // blank.
    EXPECT_EQ(out.header_text, in.header_text + " ");
  }
}

TEST_F(HeaderBytesTest, UnreadableHeadersAreRefusedWithTheirCodes) {
  const auto code_of = [](const std::string& path, bool classic) {
    StoredHeader h;
    EntryReport e;
    try {
      ReadArchiveHeader(path, classic, &h, &e);
    } catch (const Refusal& r) {
      return r.Code();
    }
    return 0;
  };
  EXPECT_EQ(code_of(dir_.File("missing"), false), kErrOpenFailed);
  // The length bytes 00 80 read little-endian as 0x8000, negative as a signed 16-bit value, so the
  // header is refused as a bad archive.
  test_io::WriteAll(dir_.File("negative"), std::string("ZERBANT\0\x00\x80", 10));
  EXPECT_EQ(code_of(dir_.File("negative"), false), kErrBadArchive);
  StoredHeader slash;
  slash.stored_name = "/";
  // A classic name of "/" reduces to nothing, so it is refused as a bad archive.
  test_io::WriteAll(dir_.File("slash"), EncodeArchiveHeader(slash, true));
  EXPECT_EQ(code_of(dir_.File("slash"), true), kErrBadArchive);
}

}  // namespace
