/*
 * Picks the TypeCode for a source from its zero-padded first 64 bytes. DetectType switches on the
 * first byte, checks the fixed bytes after it with At, and returns 0 when nothing matches. One
 * family goes on to RiffType, whose code sets the lane count through ParamsFor.
 */
#include "s3a_probe.h"

#include <cstring>

#include "byte_order.h"

namespace tarvex {

namespace {

// Every caller keeps pos + n within the first ten bytes, well inside the 64-byte probe.
bool At(const uint8_t* probe, size_t pos, const char* bytes, size_t n) {
  return std::memcmp(probe + pos, bytes, n) == 0;
}

// Sound files get one lane per byte of a sample frame.
uint8_t RiffType(const uint8_t* probe) {
  const uint16_t channels = DecodeFixed16(probe + 22);
  const uint16_t bits = DecodeFixed16(probe + 34);
  // Zero channels, like any unlisted sample width, falls back to 18; every count above one counts
  // as not mono.
  if (channels == 0) return 18;
  const bool mono = channels == 1;
  // Through ParamsFor, 16-bit stereo gives 18 (four lanes) and 16-bit mono 19 (two); 8-bit mono's
  // 21 has no entry, so one lane.
  switch (bits) {
    case 8:
      return mono ? 21 : 20;
    case 16:
      return mono ? 19 : 18;
    case 24:
      return mono ? 23 : 22;
    case 32:
      return mono ? 25 : 24;
    default:
      return 18;
  }
}

}  // namespace

uint8_t DetectType(const uint8_t* probe) {
  switch (probe[0]) {
    case 0x42:
      if (At(probe, 1, "\x4D", 1)) return 2;
      if (At(probe, 1, "\x5A\x68", 2) && At(probe, 4, "\x31\x41\x59\x26\x53\x59", 6)) return 17;
      return 0;
    case 0x4D:
      return At(probe, 1, "\x5A\x90\x00\x03\x00\x00\x00", 7) ? 4 : 0;
    case 0x3F:
      return At(probe, 1, "\x5F\x03\x00", 3) ? 5 : 0;
    case 0x50:
      if (At(probe, 1, "\x4B\x03\x04\x14\x00\x02\x00\x08\x00", 9)) return 6;
      if (At(probe, 1, "\x35\x0A\x37", 3)) return 11;
      return 0;
    case 0x25:
      return At(probe, 1, "\x50\x44\x46", 3) ? 7 : 0;
    case 0xFF:
      return At(probe, 1, "\xD8\xFF\xE0", 3) && At(probe, 6, "\x4A\x46\x49\x46", 4) ? 8 : 0;
    case 0x06:
      return At(probe, 4, "\x44\x4F\x4F\x4D\x20", 5) ? 12 : 0;
    case 0x49:
      return At(probe, 1, "\x44\x33\x03", 3) ? 13 : 0;
    case 0xD0:
      return At(probe, 1, "\xCF\x11\xE0\xA1\xB1\x1A\xE1", 7) ? 14 : 0;
    case 0x89:
      return At(probe, 1, "\x50\x4E\x47\x0D\x0A\x1A\x0A", 7) ? 15 : 0;
    case 0x1F:
      return At(probe, 1, "\x8B\x08\x00", 3) ? 16 : 0;
    case 0x52:
      return At(probe, 1, "\x49\x46\x46", 3) ? RiffType(probe) : 0;
    default:
      return 0;
  }
}

}  // namespace tarvex
