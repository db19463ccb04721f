#include "numbers.h"

namespace {

// Reads magnitude digits into *mag; limit is the largest magnitude allowed.
bool ReadNumber(std::string_view text, unsigned bits, bool* negative, uint64_t* mag, bool* hex_out) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    *negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  }
  if (i >= text.size()) return false;
  const uint64_t hex_limit = bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  // Decimal: the magnitude may reach 2^(bits-1) for a negative number.
  const uint64_t dec_limit = uint64_t{1} << (bits - 1);
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (hex) {
      if (v > (hex_limit >> 4)) return false;
      v = (v << 4) | d;
    } else {
      if (v > (dec_limit - d) / 10) return false;
      v = v * 10 + d;
    }
  }
  if (!hex && !*negative && v > dec_limit - 1) return false;
  *mag = v;
  *hex_out = hex;
  return true;
}

}  // namespace

bool ReadInt32(std::string_view text, int32_t* out) {
  bool neg, hex;
  uint64_t mag;
  if (!ReadNumber(text, 32, &neg, &mag, &hex)) return false;
  uint32_t bits32 = static_cast<uint32_t>(mag);
  if (neg) bits32 = 0u - bits32;
  *out = static_cast<int32_t>(bits32);
  return true;
}

bool ReadInt64(std::string_view text, int64_t* out) {
  bool neg, hex;
  uint64_t mag;
  if (!ReadNumber(text, 64, &neg, &mag, &hex)) return false;
  if (neg) mag = 0u - mag;
  *out = static_cast<int64_t>(mag);
  return true;
}

int32_t ReadInt32Or(std::string_view text, int32_t fallback) {
  int32_t v;
  return ReadInt32(text, &v) ? v : fallback;
}
