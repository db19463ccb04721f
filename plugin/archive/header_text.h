// The two archive layouts: recognition by magic, the layout choice by
// extension, and the new layout's header text (Name=Value items as comma text).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Classic layout: "PPMD_A", order, memory-1, SIZE, DATE, name length, name.
inline constexpr char kClassicMagic[] = "PPMD_A";
inline constexpr int32_t kClassicFixedSize = 20;
// A reader takes at most this many bytes of the classic name.
inline constexpr uint32_t kClassicNameReadMax = 1025;
// The writer keeps the classic name at or below this length.
inline constexpr uint32_t kClassicNameWriteMax = 255;
// New layout: "ZERBANT", 0, 16-bit header-text length, header text.
inline constexpr char kNewMagic[] = "ZERBANT";
inline constexpr int32_t kNewFixedSize = 10;
// The header-text length is read back as a signed 16-bit value.
inline constexpr int32_t kHeaderTextMax = 32767;

enum class ArchiveKind { kNone, kClassic, kNew };

// The magic test: only regular files are looked at (a FIFO or device is
// refused without blocking); anything unreadable is no archive.
ArchiveKind ArchiveKindOf(const std::string& path);
bool IsArchiveFile(const std::string& path);

// The layout a pack writes: classic when the name's extension is ".ppmd"
// in any letter case.
bool IsClassicLayoutName(const std::string& name);

// The values of the header text's keys. Format writes the keys in the
// order of the members; a text is left out when empty, HA when not above 0,
// LM and BS when they hold no value. Parse answers the defaults below for
// keys that are missing or whose number is malformed; a header text has no
// other way to fail.
struct HeaderText {
  std::string comment;                 // CMT
  std::string url;                     // URL
  int32_t method = 0;                  // HA, decimal
  std::optional<int32_t> level;        // LM, decimal
  std::optional<int32_t> block_bytes;  // BS, and every number below: HexField
  std::string source_path;             // ORIG
  std::string stored_name;             // NAME
  uint32_t crc = 0;                    // CRC, read as 64 bits with the low half kept
  int32_t date = 0;                    // DATE
  int32_t size = 0;                    // SIZE
  int32_t payload_size = 0;            // CSIZE
  int32_t ppmd_memory = 128;           // UMEM
  int32_t ppmd_order = 10;             // UORDER

  bool operator==(const HeaderText&) const = default;
};

// What a reader takes for a missing or malformed LM, and for a missing BS
// of a method that writes one.
inline constexpr int32_t kDefaultHeaderLevel = 4;
inline constexpr int32_t kDefaultHeaderBlockBytes = 131072;

HeaderText ParseHeaderText(std::string_view text);
std::string FormatHeaderText(const HeaderText& header);

// The pieces of the header text, exposed for tests and fuzzing.
std::vector<std::string> SplitHeaderItems(std::string_view text);
std::string QuoteHeaderItem(const std::string& item);
// The value of the first item whose name matches key in any letter case; "" when missing.
std::string HeaderValue(const std::vector<std::string>& items, std::string_view key);
// "$" and exactly eight upper-case hexadecimal digits of the 32-bit pattern.
std::string HexField(uint32_t value);
