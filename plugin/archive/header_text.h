// The two archive layouts: recognition by magic, the layout choice by
// extension, and the new layout's header text (Name=Value items as comma text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Classic layout: "PPMD_A", order, memory-1, SIZE, DATE, name length, name.
inline constexpr char ClassicMagic[] = "PPMD_A";
inline constexpr int32_t ClassicFixedSize = 20;
// A reader takes at most this many bytes of the classic name.
inline constexpr uint32_t ClassicNameReadMax = 1025;
// The writer keeps the classic name at or below this length.
inline constexpr uint32_t ClassicNameWriteMax = 255;
// New layout: "ZERBANT", 0, 16-bit header-text length, header text.
inline constexpr char NewMagic[] = "ZERBANT";
inline constexpr int32_t NewFixedSize = 10;
// The header-text length is read back as a signed 16-bit value.
inline constexpr int32_t HeaderTextMax = 32767;

enum class ArchiveKind { None, Classic, New };

// The magic test: only regular files are looked at (a FIFO or device is
// refused without blocking); anything unreadable is no archive.
ArchiveKind ArchiveKindOf(const std::string& path);
bool IsArchiveFile(const std::string& path);

// The layout a pack writes: classic when the name's extension is ".ppmd"
// in any letter case.
bool IsClassicLayoutName(const std::string& name);

// Sets CoreState.HeaderText from CoreState; stored_name, when not empty,
// replaces StoredName and SourcePath.
void BuildHeaderText(const std::string& stored_name);
// Sets CoreState's header fields from CoreState.HeaderText.
void ParseHeaderText();

// The pieces of the header text, exposed for tests and fuzzing.
std::vector<std::string> SplitHeaderItems(std::string_view text);
std::string QuoteHeaderItem(const std::string& item);
// The value of the first item whose name matches key in any letter case; "" when missing.
std::string HeaderValue(const std::vector<std::string>& items, std::string_view key);
// "$" and exactly eight upper-case hexadecimal digits of the 32-bit pattern.
std::string HexField(uint32_t value);
