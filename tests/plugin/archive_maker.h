// Hand-made archives of both layouts for tests, seeds and the demo.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include "byte_order.h"
#include "test_io.h"

namespace archive_maker {

// Classic layout; name_length overrides the stored length field when given.
inline std::string Classic(const std::string& name, uint32_t size, uint32_t dos_date, const std::string& payload,
                           uint8_t order = 6, uint8_t memory_minus_one = 9, int64_t name_length = -1) {
  std::string s = "PPMD_A";
  s += static_cast<char>(order);
  s += static_cast<char>(memory_minus_one);
  PutFixed32(&s, size);
  PutFixed32(&s, dos_date);
  PutFixed32(&s, name_length < 0 ? static_cast<uint32_t>(name.size()) : static_cast<uint32_t>(name_length));
  return s + name + payload;
}

// New layout; length overrides the 16-bit header-text length when given.
inline std::string New(const std::string& header_text, const std::string& payload, int32_t length = -1) {
  std::string s = "ZERBANT";
  s += '\0';
  uint32_t l = length < 0 ? static_cast<uint32_t>(header_text.size()) : static_cast<uint32_t>(length);
  PutFixed16(&s, static_cast<uint16_t>(l));
  return s + header_text + payload;
}

inline void WriteFile(const std::string& path, const std::string& bytes) { test_io::WriteAll(path, bytes); }

}  // namespace archive_maker
