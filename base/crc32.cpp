#include "crc32.h"

#include <array>

#include "byte_order.h"
#include "platform.h"

namespace {
// The one read buffer of FileCrc32.
alignas(64) unsigned char g_crc_buffer[32768];
}  // namespace

namespace {

// Sixteen tables: table k advances the register over a byte followed by k
// zero bytes, so sixteen input bytes cost sixteen independent lookups.
constexpr int kSlices = 16;
using CrcTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (int k = 1; k < kSlices; ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr CrcTables kCrcTables = MakeCrcTables();

}  // namespace

uint32_t UpdateCrc32(uint32_t crc, const void* buffer, size_t length) {
  if (!buffer || length == 0) return crc;
  const auto& t = kCrcTables;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t c = crc;
  for (; length >= 16; length -= 16, p += 16) {
    const uint32_t a = DecodeFixed32(p) ^ c, b = DecodeFixed32(p + 4), d = DecodeFixed32(p + 8),
                   e = DecodeFixed32(p + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^  //
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^    //
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^      //
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
  }
  for (; length > 0; --length, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

namespace {

// Joining CRCs works on polynomials over GF(2) modulo the CRC's, held
// reflected like the register: bit 31 is x^0. Appending n zero bytes to
// `a` multiplies it by x^(8n).
constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr uint32_t kOne = 1u << 31;

constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = kOne; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// kPowers[k] = x^(2^k) mod P.
constexpr std::array<uint32_t, 64> MakePowers() {
  std::array<uint32_t, 64> p{};
  p[0] = kOne >> 1;  // x^1
  for (size_t k = 1; k < p.size(); ++k) p[k] = MultiplyModP(p[k - 1], p[k - 1]);
  return p;
}
constexpr std::array<uint32_t, 64> kPowers = MakePowers();

// x^(8n) mod P, by the binary digits of n.
uint32_t ShiftByBytes(uint64_t n) {
  uint32_t p = kOne;
  for (size_t k = 3; n != 0 && k < kPowers.size(); n >>= 1, ++k)
    if (n & 1) p = MultiplyModP(kPowers[k], p);
  return p;
}

}  // namespace

uint32_t CombineCrc32(uint32_t a, uint32_t b, uint64_t b_length) { return MultiplyModP(ShiftByBytes(b_length), a) ^ b; }

namespace {

// Runs the file through *crc; throws on a failed open or read.
void CrcOfFile(const std::string& name, uint32_t* crc) {
  zplat::File f = zplat::File::OpenRead(name);
  for (;;) {
    size_t got = f.Read(g_crc_buffer, sizeof g_crc_buffer);
    if (got == 0) break;
    *crc = UpdateCrc32(*crc, g_crc_buffer, got);
  }
  f.Close();
}

}  // namespace

uint32_t SourceFileCrc32(const std::string& name) {
  uint32_t crc = 0xFFFFFFFFu;
  CrcOfFile(name, &crc);
  return ~crc;
}

uint32_t FileCrc32(const std::string& name) {
  if (!zplat::Exists(name) || zplat::IsDirectory(name)) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  try {
    CrcOfFile(name, &crc);
  } catch (const std::exception& e) {
    zplat::ShowMessage("Ошибка '" + std::string(e.what()) + "' при обработке файла '" + name + "'");
  }
  return ~crc;
}
