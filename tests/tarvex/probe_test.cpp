// The file-type probe over every signature, with near misses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byte_order.h"
#include "s3a_probe.h"

namespace {

// Every byte that a row does not put stays zero, so a row spells only the bytes it tests; the
// buffer is kProbeSize bytes, the size DetectType is handed.
struct Probe {
  uint8_t b[tarvex::kProbeSize] = {};
  Probe(std::initializer_list<int> bytes, size_t at = 0) { Put(at, bytes); }
  // Each value is cut to a byte and written from at onward, with no bound check, so at plus the
  // list's length must stay within kProbeSize; returning *this lets calls chain.
  Probe& Put(size_t at, std::initializer_list<int> bytes) {
    for (int v : bytes) b[at++] = uint8_t(v);
    return *this;
  }
  Probe& Le16(size_t at, uint16_t v) {
    EncodeFixed16(b + at, v);
    return *this;
  }
};

// A WAVE probe with "RIFF" at 0, "WAVE" at 8, the channel count at 22 and the bits per sample at
// 34, the offsets of a WAV header; every other byte, the size field included, stays zero.
Probe Riff(uint16_t channels, uint16_t bits) {
  return Probe({'R', 'I', 'F', 'F'}).Put(8, {'W', 'A', 'V', 'E'}).Le16(22, channels).Le16(34, bits);
}

}  // namespace

// Each hit sits beside near misses that differ from it in one byte and must give type 0, so every
// compared byte is shown to count: zip_other_flags differs from zip only at byte 6.
TEST(S3aProbe, EverySignatureAndItsNearMisses) {
  struct Row {
    const char* name;
    Probe probe;
    uint8_t type;
  };
  const Row rows[] = {
      {"bmp", Probe({'B', 'M'}), 2},
      {"bmp_miss", Probe({'B', 'N'}), 0},
      {"bzip2", Probe({'B', 'Z', 'h', '9', '1', 'A', 'Y', '&', 'S', 'Y'}), 17},
      {"bzip2_any_level", Probe({'B', 'Z', 'h', 0, '1', 'A', 'Y', '&', 'S', 'Y'}), 17},
      {"bzip2_miss", Probe({'B', 'Z', 'h', '9', '1', 'A', 'Y', '&', 'S', 'X'}), 0},
      {"bzip2_no_magic", Probe({'B', 'Z', 'h', '9'}), 0},
      {"mz", Probe({0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x00}), 4},
      {"mz_miss", Probe({0x4D, 0x5A, 0x90, 0x00, 0x03, 0x00, 0x00, 0x01}), 0},
      {"help", Probe({0x3F, 0x5F, 0x03, 0x00}), 5},
      {"help_miss", Probe({0x3F, 0x5F, 0x03, 0x01}), 0},
      {"zip", Probe({0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x02, 0x00, 0x08, 0x00}), 6},
      {"zip_other_flags", Probe({0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08, 0x00}), 0},
      {"pgm", Probe({'P', '5', 0x0A, '7'}), 11},
      {"pgm_miss", Probe({'P', '5', 0x0A, '8'}), 0},
      {"pdf", Probe({'%', 'P', 'D', 'F'}), 7},
      {"pdf_miss", Probe({'%', 'P', 'D', 'G'}), 0},
      {"jfif", Probe({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'}), 8},
      {"jpeg_exif", Probe({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'J', 'F', 'I', 'F'}), 0},
      {"jfif_miss", Probe({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'G'}), 0},
      {"doom", Probe({0x06, 1, 2, 3, 'D', 'O', 'O', 'M', ' '}), 12},
      {"doom_no_blank", Probe({0x06, 1, 2, 3, 'D', 'O', 'O', 'M', 0}), 0},
      {"id3v23", Probe({'I', 'D', '3', 0x03}), 13},
      {"id3v24", Probe({'I', 'D', '3', 0x04}), 0},
      {"ole2", Probe({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), 14},
      {"ole2_miss", Probe({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE0}), 0},
      {"png", Probe({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), 15},
      {"png_miss", Probe({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B}), 0},
      {"gzip", Probe({0x1F, 0x8B, 0x08, 0x00}), 16},
      {"gzip_with_flags", Probe({0x1F, 0x8B, 0x08, 0x08}), 0},
      {"riff_miss", Probe({'R', 'I', 'F', 'X'}), 0},
      {"text", Probe({'h', 'e', 'l', 'l', 'o'}), 0},
      {"zeros", Probe({}), 0},
      // Signatures that only occur elsewhere than at the start.
      {"bm_at_1", Probe({' ', 'B', 'M'}), 0},
  };
  // The casts make a failed expectation print numbers rather than raw bytes.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(int(tarvex::DetectType(r.probe.b)), int(r.type));
  }
}

// Per these rows any nonzero channel count other than 1 is read as 2 (six channels with 24 bits
// give 22, as two do), and a pair without a type of its own, such as 12 bits or zero channels,
// gives 18.
TEST(S3aProbe, RiffByChannelsAndBits) {
  struct Row {
    uint16_t channels, bits;
    uint8_t type;
  };
  const Row rows[] = {
      {1, 8, 21},
      {1, 16, 19},
      {1, 24, 23},
      {1, 32, 25},
      {1, 12, 18},
      {2, 8, 20},
      {2, 16, 18},
      {2, 24, 22},
      {2, 32, 24},
      {2, 0, 18},
      {6, 16, 18},
      {6, 24, 22},
      // The channel count is 16 bits wide.
      {0x100, 8, 20},
      {0, 8, 18},
      {0, 16, 18},
      {0, 24, 18},
      {0, 32, 18},
      // The bit count is 16 bits wide too.
      {1, 0x108, 18},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.channels) + " channels, " + std::to_string(r.bits) + " bits");
    EXPECT_EQ(int(tarvex::DetectType(Riff(r.channels, r.bits).b)), int(r.type));
  }
}
