/*
 * Implements the readers declared in numbers.h. ReadNumber does the shared work, skipping blanks,
 * taking the sign and the notation prefix, and building an unsigned magnitude under a bound set by
 * the width. The signed readers then turn that magnitude into a two's complement value of their
 * width. Every reader writes *out only when the whole text parses, so on failure the caller's
 * variable keeps its old value.
 */
#include "numbers.h"

namespace {

// Reads the sign into *negative and the digits into *magnitude; bits (32 or
// 64) bounds the magnitude. *hex tells which notation the digits were in.
bool ReadNumber(std::string_view text, unsigned bits, bool* negative, uint64_t* magnitude, bool* hex) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    *negative = text[i] == '-';
    ++i;
  }
  bool is_hex = false;
  if (i < text.size() && text[i] == '$') {
    is_hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    is_hex = true;
    i += 2;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    is_hex = true;
    ++i;
  }
  // Nothing left after the sign and prefix fails, so an empty text, "-" and "0x" are all rejected.
  if (i >= text.size()) return false;
  // The 64-bit case is separate because shifting a 64-bit one left by 64 is undefined; for 32 bits
  // the bound is 0xFFFFFFFF.
  const uint64_t hex_limit = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  // Decimal: the magnitude may reach 2^(bits-1) for a negative number.
  const uint64_t dec_limit = uint64_t{1} << (bits - 1);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (is_hex && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (is_hex && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (is_hex) {
      // The test runs before the shift so nothing is lost off the top: for 32 bits a value above
      // 0x0FFFFFFF cannot take another digit.
      if (value > (hex_limit >> 4)) return false;
      value = (value << 4) | digit;
    } else {
      // With bits 32 the bound is 2147483648. From 214748364, digit 8 passes because
      // (2147483648-8)/10 = 214748364, but digit 9 fails because 2147483639/10 = 214748363.
      if (value > (dec_limit - digit) / 10) return false;
      value = value * 10 + digit;
    }
  }
  // A positive decimal stops at 2^(bits-1)-1, so "2147483648" fails while "-2147483648" passes.
  // Hex is not checked here, so "-$1" reads as -1.
  if (!is_hex && !*negative && value > dec_limit - 1) return false;
  *magnitude = value;
  *hex = is_hex;
  return true;
}

}  // namespace

bool ReadInt32(std::string_view text, int32_t* out) {
  bool negative, hex;
  uint64_t magnitude;
  if (!ReadNumber(text, 32, &negative, &magnitude, &hex)) return false;
  // Two's complement by unsigned arithmetic: no signed overflow at INT32_MIN.
  uint32_t bits32 = static_cast<uint32_t>(magnitude);
  if (negative) bits32 = 0u - bits32;
  *out = static_cast<int32_t>(bits32);
  return true;
}

bool ReadInt64(std::string_view text, int64_t* out) {
  bool negative, hex;
  uint64_t magnitude;
  if (!ReadNumber(text, 64, &negative, &magnitude, &hex)) return false;
  // The negation wraps in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN without
  // signed overflow.
  if (negative) magnitude = 0u - magnitude;
  *out = static_cast<int64_t>(magnitude);
  return true;
}

int32_t ReadInt32Or(std::string_view text, int32_t fallback) {
  int32_t value;
  return ReadInt32(text, &value) ? value : fallback;
}
