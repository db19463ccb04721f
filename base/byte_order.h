// Little-endian fixed-width fields, the byte order of every on-disk format of
// the system: encode into and decode from a byte buffer, or append to a
// string. Any alignment is fine and no buffer is cast to a wider type. On a
// little-endian machine each is one memcpy, which every compiler turns into a
// single load or store at any optimisation level (the byte-by-byte form is
// merged only from -O2 on, and the codecs' inner loops use these); elsewhere
// the bytes are put together one by one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

inline void EncodeFixed16(uint8_t* dst, uint16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, &value, sizeof value);
  } else {
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
  }
}

// The low three bytes of value.
inline void EncodeFixed24(uint8_t* dst, uint32_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
  dst[2] = static_cast<uint8_t>(value >> 16);
}

inline void EncodeFixed32(uint8_t* dst, uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, &value, sizeof value);
  } else {
    dst[0] = static_cast<uint8_t>(value);
    dst[1] = static_cast<uint8_t>(value >> 8);
    dst[2] = static_cast<uint8_t>(value >> 16);
    dst[3] = static_cast<uint8_t>(value >> 24);
  }
}

inline void EncodeFixed64(uint8_t* dst, uint64_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(dst, &value, sizeof value);
  } else {
    EncodeFixed32(dst, static_cast<uint32_t>(value));
    EncodeFixed32(dst + 4, static_cast<uint32_t>(value >> 32));
  }
}

// Byte by byte on every machine: GCC merges it into one load all the same,
// and SynLZ's decoder runs about 7% faster with this form than with the
// memcpy, which changes how its match loop is register-allocated.
inline uint16_t DecodeFixed16(const uint8_t* src) {
  return static_cast<uint16_t>(static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8);
}

inline uint32_t DecodeFixed24(const uint8_t* src) {
  return static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 | static_cast<uint32_t>(src[2]) << 16;
}

inline uint32_t DecodeFixed32(const uint8_t* src) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t value;
    std::memcpy(&value, src, sizeof value);
    return value;
  }
  return static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 | static_cast<uint32_t>(src[2]) << 16 |
         static_cast<uint32_t>(src[3]) << 24;
}

inline uint64_t DecodeFixed64(const uint8_t* src) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t value;
    std::memcpy(&value, src, sizeof value);
    return value;
  }
  return static_cast<uint64_t>(DecodeFixed32(src)) | static_cast<uint64_t>(DecodeFixed32(src + 4)) << 32;
}

// The same over char buffers (strings, file headers read as text).
inline uint16_t DecodeFixed16(const char* src) { return DecodeFixed16(reinterpret_cast<const uint8_t*>(src)); }
inline uint32_t DecodeFixed24(const char* src) { return DecodeFixed24(reinterpret_cast<const uint8_t*>(src)); }
inline uint32_t DecodeFixed32(const char* src) { return DecodeFixed32(reinterpret_cast<const uint8_t*>(src)); }
inline uint64_t DecodeFixed64(const char* src) { return DecodeFixed64(reinterpret_cast<const uint8_t*>(src)); }

// Big-endian, for the few outside formats that store their numbers so.
inline uint32_t DecodeBigEndian32(const uint8_t* src) {
  return static_cast<uint32_t>(src[0]) << 24 | static_cast<uint32_t>(src[1]) << 16 |
         static_cast<uint32_t>(src[2]) << 8 | static_cast<uint32_t>(src[3]);
}
inline uint32_t DecodeBigEndian32(const char* src) { return DecodeBigEndian32(reinterpret_cast<const uint8_t*>(src)); }

inline void PutFixed16(std::string* dst, uint16_t value) {
  uint8_t buf[2];
  EncodeFixed16(buf, value);
  dst->append(reinterpret_cast<const char*>(buf), sizeof buf);
}

inline void PutFixed32(std::string* dst, uint32_t value) {
  uint8_t buf[4];
  EncodeFixed32(buf, value);
  dst->append(reinterpret_cast<const char*>(buf), sizeof buf);
}

inline void PutFixed64(std::string* dst, uint64_t value) {
  uint8_t buf[8];
  EncodeFixed64(buf, value);
  dst->append(reinterpret_cast<const char*>(buf), sizeof buf);
}
