// Lists archives through the built zerbanttc.wcx, loaded as a host loads
// it; also writes hand-made sample archives for the demo and the seed corpora.
//   wcx_list ARCHIVE...          list each archive's entry
//   wcx_list --sample FILE       write a small sample archive
//   wcx_list --seeds DIR         write the fuzz seed corpora into DIR/<target>/
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "archive_maker.h"
#include "wcx_host.h"

namespace am = archive_maker;

namespace {

// 2024-03-01 10:20:30 as a DOS date and time.
constexpr uint32_t kDos = (44u << 25) | (3u << 21) | (1u << 16) | (10u << 11) | (20u << 5) | 15u;

// Builds a new-format archive: a comma-separated key list with the DOS time spliced in as hex,
// then the four-byte payload "data". Both --sample and the "new" seed use it.
std::string SampleArchive() {
  return am::New(
      "\"CMT=A sample, made by hand\",HA=21,BS=$00020000,ORIG=/home/user/notes.txt,NAME=notes.txt,"
      "CRC=$CBF43926,DATE=$" +
          [] {
            // %08X always yields eight zero-padded digits for the 32-bit kDos, and the ninth byte
            // holds the NUL that snprintf writes.
            char b[9];
            std::snprintf(b, sizeof b, "%08X", kDos);
            return std::string(b);
          }() +
          ",SIZE=$00000009,CSIZE=$00000004,UMEM=$00000080,UORDER=$0000000A",
      "data");
}

// One host serves every path. Each archive is screened, opened, and only its first header is
// printed. The return is 1 if any path failed, else 0.
int List(int argc, char** argv) {
  WcxHost host;
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    if (host.CanYouHandleThisFile(path.data()) == 0) {
      std::printf("%s: not an archive\n", argv[i]);
      ++failures;
      continue;
    }
    TOpenArchiveRecord open{};
    open.ArchiveName = path.data();
    void* h = host.OpenArchive(&open);
    THeaderRecord r{};
    // If OpenArchive returns null, there is no handle to read from, so the open record's
    // ResultCode is reported instead.
    int32_t rc = h ? host.ReadHeader(h, &r) : open.ResultCode;
    if (rc != 0) {
      std::printf("%s: damaged archive (result %d)\n", argv[i], rc);
      ++failures;
    } else {
      // EntryTime is taken as a Unix time and shown in local time, so the printed date follows the
      // machine's time zone.
      time_t t = r.EntryTime;
      struct tm tm {};
      localtime_r(&t, &tm);
      char when[32];
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      // The sizes are cast to unsigned to match %u, and the attributes are printed in octal as a
      // file mode.
      std::printf("%s:\n  %-30s %10u bytes, %10u packed, %s, mode %o\n", argv[i], r.EntryName,
                  static_cast<unsigned>(r.UnpackedSize), static_cast<unsigned>(r.PackedSize), when,
                  static_cast<unsigned>(r.EntryAttributes));
      // Only the first entry is listed, and the result of this second read is not checked.
      host.ReadHeader(h, &r);  // the end of the archive
    }
    // A non-null handle is closed even after a failed read, so no archive stays open while the
    // loop goes on.
    if (h) host.CloseArchive(h);
  }
  return failures ? 1 : 0;
}

// Writes two corpora: raw header text for header_text_parse and whole archives for
// open_read_header. create_directories does not fail when a directory already exists.
void Seeds(const std::string& dir) {
  namespace fs = std::filesystem;
  const std::string parse = dir + "/header_text_parse/", open = dir + "/open_read_header/";
  fs::create_directories(parse);
  fs::create_directories(open);
  am::WriteFile(parse + "example",
                "\"CMT=my files\",HA=11,ORIG=C:\\data\\a.txt,NAME=a.txt,CRC=$3A1F2B4C,"
                "DATE=$5A8E6B21,SIZE=$00000400,CSIZE=$000001F3,UMEM=$00000080,UORDER=$0000000A ");
  // Covers doubled quotes inside a quoted value, a CRLF inside a comment, a space used as a
  // separator, lower-case keys, a negative number, an empty field and an unterminated quote.
  am::WriteFile(parse + "quoting", "\"CMT=a \"\"b\"\", c\r\nd\",url=x HA=20 bs=$00010000,LM=-3,,NAME=\"unterminated ");
  // Mixes the 0x and $ hex forms with a negative value, the largest int32 and an all-ones word.
  am::WriteFile(parse + "methods", "HA=18,LM=12,NAME=n,CRC=0x10,DATE=-1,SIZE=2147483647,CSIZE=$FFFFFFFF ");
  am::WriteFile(open + "new", SampleArchive());
  am::WriteFile(open + "new_hostile_name", am::New("NAME=..\\..\\C:\\x/./y,SIZE=$00000001", "p"));
  am::WriteFile(open + "new_negative_length", am::New("NAME=a", "", 0x8001));
  am::WriteFile(open + "classic", am::Classic("dir\\a.txt", 9, kDos, "payload"));
  am::WriteFile(open + "classic_long_name", am::Classic(std::string(300, 'n'), 9, kDos, "", 6, 9, 0xFFFFFFF0u));
}

}  // namespace

// Each mode needs exactly three arguments; "--sample" with more arguments falls through to List as
// if it named archives. An exception, such as a failed dlopen or a missing export, exits with 2,
// the same code as a usage error.
int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "--sample") == 0) {
      am::WriteFile(argv[2], SampleArchive());
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--seeds") == 0) {
      Seeds(argv[2]);
      return 0;
    }
    if (argc < 2) {
      std::fprintf(stderr, "usage: wcx_list ARCHIVE... | --sample FILE | --seeds DIR\n");
      return 2;
    }
    return List(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wcx_list: %s\n", e.what());
    return 2;
  }
}
