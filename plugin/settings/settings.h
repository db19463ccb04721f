// The settings file zerbant.ini: one row per integer key (its default, its
// range, the dialog's edit that shows it, the method setting that enables
// that edit and the PackSettings field it fills), and the read the pack
// driver makes at the start of every pack. The pack read, the dialog's
// load, enabling and save are all generated from kIntSettings, so a new
// integer setting is one field of PackSettings, one row here and one edit
// placed in config.cpp. Plain data besides the declarations: the method
// layer includes it for PackSettings without linking the settings.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

#include "method_table.h"
#include "product_files.h"  // kSettingsFileName

inline constexpr char kSettingsSection[] = "main";

// Without a valid `packer` key both packing and the dialog take LZMA: it is
// always there (liblzma), unlike the outside codec libraries.
inline constexpr int32_t kDefaultPacker = 11;

// What a pack takes from the settings file, one field per key. A fresh
// record holds the pack defaults of kIntSettings.
struct PackSettings {
  PackSettings();
  int32_t hook_memory;         // hookmem
  int32_t hook_limit;          // hooklimit
  int32_t hook_step;           // hookstep
  int32_t block_kb;            // block
  int32_t memory_mb;           // memory
  int32_t order;               // order
  int32_t method;              // packer
  int32_t library_memory;      // lmem
  int32_t lzma_fast_bytes;     // lzmafb
  int32_t lzma_dictionary_kb;  // lzmabs
  std::string url;
  std::string comment;
};

// How the dialog shows a key.
enum class Shown : uint8_t {
  kAsStored,  // its edit shows the stored text as it is
  kAsNumber,  // its edit shows the stored value read as an integer, in decimal
  kAsMethod,  // no edit: the method list selects it
};

inline constexpr int32_t kNoMin = INT32_MIN;
inline constexpr int32_t kNoMax = INT32_MAX;

// One integer key.
struct IntSetting {
  const char* key;
  int32_t PackSettings::*field;
  int32_t pack_default;
  int32_t dialog_default;
  int32_t dialog_min, dialog_max;  // the dialog's save keeps it in here
  const char* control;             // the dialog's edit; null for kAsMethod
  Shown shown;
  methods::MethodSetting enabled_by;  // a method using this setting enables the edit
  int read_rank;                      // place in the pack driver's order of reading
  int parse_rank;                     // place in the order the dialog's save takes the edits
  // A pack whose method uses the setting refuses values outside; packing
  // applies no other range.
  int32_t pack_min = kNoMin, pack_max = kNoMax;
};

// In the order the dialog loads and writes them; packer, written after the
// numbers, comes from the method list. Each row: key, field, pack default,
// dialog default, dialog range; edit, how it shows, enabling bit, read
// rank, parse rank[, pack range].
// clang-format off
inline constexpr IntSetting kIntSettings[] = {
    {"hookmem", &PackSettings::hook_memory, 256, 256, 2, 65535,
     "hook_memory_edit", Shown::kAsStored, methods::kSettingHook, 0, 6},
    {"hooklimit", &PackSettings::hook_limit, 2, 2, 1, 255,
     "hook_limit_edit", Shown::kAsStored, methods::kSettingHook, 1, 7},
    {"hookstep", &PackSettings::hook_step, 255, 255, 1, 255,
     "hook_step_edit", Shown::kAsStored, methods::kSettingHook, 2, 8},
    {"lzmafb", &PackSettings::lzma_fast_bytes, 64, 64, 5, 273,
     "lzma_fast_bytes_edit", Shown::kAsStored, methods::kSettingLzma, 8, 4},
    {"lzmabs", &PackSettings::lzma_dictionary_kb, 1024, 1024, 128, 65536,
     "lzma_dictionary_edit", Shown::kAsStored, methods::kSettingLzma, 9, 5},
    {"memory", &PackSettings::memory_mb, 128, 256, 1, 512,
     "memory_edit", Shown::kAsNumber, methods::kSettingMemoryOrder, 4, 0},
    {"order", &PackSettings::order, 10, 16, 2, 16,
     "order_edit", Shown::kAsNumber, methods::kSettingMemoryOrder, 5, 1},
    {"block", &PackSettings::block_kb, 128, 128, 2, 131072,
     "block_size_edit", Shown::kAsNumber, methods::kSettingBlock, 3, 2, 1, 131072},
    {"lmem", &PackSettings::library_memory, 4, 4, 1, 9,
     "library_memory_edit", Shown::kAsNumber, methods::kSettingLevel, 7, 3},
    {"packer", &PackSettings::method, kDefaultPacker, kDefaultPacker, kNoMin, kNoMax,
     nullptr, Shown::kAsMethod, methods::MethodSetting{}, 6, 9},
};
// clang-format on
inline constexpr size_t kIntSettingCount = std::size(kIntSettings);

inline PackSettings::PackSettings() {
  for (const IntSetting& s : kIntSettings) this->*s.field = s.pack_default;
}

consteval const IntSetting& IntSettingOf(std::string_view key) {
  for (const IntSetting& s : kIntSettings)
    if (key == s.key) return s;
  throw "no such setting";  // a compile-time error in a constant expression
}

// The rows ordered by one of their ranks (read_rank or parse_rank).
consteval std::array<const IntSetting*, kIntSettingCount> IntSettingsBy(int IntSetting::*rank) {
  std::array<const IntSetting*, kIntSettingCount> order{};
  for (const IntSetting& s : kIntSettings) {
    if (s.*rank < 0 || s.*rank >= static_cast<int>(kIntSettingCount) || order[s.*rank] != nullptr)
      throw "the ranks are not a permutation";
    order[s.*rank] = &s;
  }
  return order;
}
// Every edit row names its edit and the bit that enables it; the method
// list's row has neither.
consteval bool RowsAreWhole() {
  for (const IntSetting& s : kIntSettings)
    if ((s.shown == Shown::kAsMethod) != (s.control == nullptr) || (s.control != nullptr) != (s.enabled_by != 0))
      return false;
  return true;
}
static_assert(RowsAreWhole());

inline constexpr auto kPackReadOrder = IntSettingsBy(&IntSetting::read_rank);
inline constexpr auto kDialogParseOrder = IntSettingsBy(&IntSetting::parse_rank);

// Block sizes a pack takes, in KB: the block row's pack range.
inline constexpr int32_t kMinBlockKb = IntSettingOf("block").pack_min;
inline constexpr int32_t kMaxBlockKb = IntSettingOf("block").pack_max;

// The default archive comment: eight lines of verse. Packing joins them by
// CR LF with one more CR LF in front and at the end; the dialog shows them
// on one line.
std::string DefaultPackComment();
std::string DefaultDialogComment();
extern const char kDefaultUrl[];

// The two text keys, which the pack reads and the dialog loads and saves.
inline constexpr char kCommentKey[] = "comment";
inline constexpr char kUrlKey[] = "url";

// Reads the settings file (a missing file or key gives the pack defaults).
// url and comment come back trimmed of leading and trailing blanks and
// control characters. No range is applied.
PackSettings ReadPackSettings(const std::string& ini_path);

// Leading and trailing bytes up to the blank (control characters and
// blanks) removed.
std::string TrimControls(const std::string& text);
