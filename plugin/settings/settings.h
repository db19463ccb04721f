// The settings file zerbant.ini: its keys, their defaults and ranges, and
// the read the pack driver makes at the start of every pack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "product_files.h"  // kSettingsFileName

inline constexpr char kSettingsSection[] = "main";

// One integer key: its default when packing, its default in the dialog and
// the range the dialog keeps it in (packing applies no range).
struct IntSetting {
  const char* key;
  int32_t pack_default;
  int32_t dialog_default;
  int32_t dialog_min, dialog_max;
};

// The integer keys in the order the dialog writes them.
inline constexpr IntSetting kIntSettings[] = {
    {"hookmem", 256, 256, 2, 65535}, {"hooklimit", 2, 2, 1, 255},        {"hookstep", 255, 255, 1, 255},
    {"lzmafb", 64, 64, 5, 273},      {"lzmabs", 1024, 1024, 128, 65536}, {"memory", 128, 256, 1, 512},
    {"order", 10, 16, 2, 16},        {"block", 128, 128, 2, 131072},     {"lmem", 4, 4, 1, 9},
};
const IntSetting& IntSettingOf(const char* key);  // key must be one of the above

consteval int32_t PackDefault(std::string_view key) {
  for (const IntSetting& s : kIntSettings)
    if (key == s.key) return s.pack_default;
  throw "no such setting";  // a compile-time error in a constant expression
}

// Without a valid `packer` key both packing and the dialog take LZMA: it is
// always there (liblzma), unlike the outside codec libraries.
inline constexpr int32_t kDefaultPacker = 11;

// The default archive comment: eight lines of verse. Packing joins them by
// CR LF with one more CR LF in front and at the end; the dialog shows them
// on one line.
std::string DefaultPackComment();
std::string DefaultDialogComment();
extern const char kDefaultUrl[];

// What a pack takes from the settings file, one field per key.
struct PackSettings {
  int32_t hook_memory = PackDefault("hookmem");
  int32_t hook_limit = PackDefault("hooklimit");
  int32_t hook_step = PackDefault("hookstep");
  int32_t block_kb = PackDefault("block");
  int32_t memory_mb = PackDefault("memory");
  int32_t order = PackDefault("order");
  int32_t method = kDefaultPacker;  // key packer
  int32_t library_memory = PackDefault("lmem");
  int32_t lzma_fast_bytes = PackDefault("lzmafb");
  int32_t lzma_dictionary_kb = PackDefault("lzmabs");
  std::string url;
  std::string comment;
};

// Reads the settings file (a missing file or key gives the pack defaults).
// url and comment come back trimmed of leading and trailing blanks and
// control characters. No range is applied.
PackSettings ReadPackSettings(const std::string& ini_path);

// Leading and trailing bytes up to the blank (control characters and
// blanks) removed.
std::string TrimControls(const std::string& text);
