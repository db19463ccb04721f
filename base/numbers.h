// The integer reading shared by the header text and the settings file:
// leading blanks, an optional sign, then decimal digits, or hexadecimal
// digits after "$", "0x", "0X", "x" or "X"; nothing may follow.
#pragma once

#include <cstdint>
#include <string_view>

// Decimal must fit a signed 32-bit value; hex may be any 32-bit pattern.
bool ReadInt32(std::string_view text, int32_t* out);
// The 64-bit form: decimal fits a signed 64-bit value, hex any 64-bit pattern.
bool ReadInt64(std::string_view text, int64_t* out);
// ReadInt32 with a default for anything malformed.
int32_t ReadInt32Or(std::string_view text, int32_t fallback);
