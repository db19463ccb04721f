// The 22 compression methods, one row each: the name the dialog lists, the
// codec library that codes the method and its entry names, the shape of the
// call, the cap on the level a pack hands over, the header keys the method
// writes and the settings it uses. The dispatch, the binding, the header
// text, the pack driver, the settings dialog and the console all read this
// one table, so a new method is a new row. It depends on nothing but the
// standard library: the console and the settings program include it
// without linking the plug-in.
#pragma once

#include <cstdint>
#include <string_view>

namespace methods {

// How the dispatch calls a method's coder; the dispatch has one adapter per shape.
enum class CallShape : uint8_t {
  kPpmd,       // PackToPPMDSkip / UnPackPPMDSeek: memory, order, position progress, offset
  kPpmdSized,  // the same plus the source size
  kHa,         // hapackfile / haunpackfile: archive first, offset + 8, the host's routine, the variant
  kGeneric,    // compress / decompress: level, offset (and the size), count progress
  kHook,       // compress with the three hook settings / decompress with the offset only
  kPpmz,       // the plug-in's PPMZ framing around the library's block coder
  kOwn,        // a coder of the plug-in itself, no library
};
inline constexpr int kCallShapeCount = 7;

// The plug-in's own coders (shape kOwn).
enum class OwnCoder : uint8_t { kNone, kAbc, kLzma, kBzip2, kSynLz, kZzip };
inline constexpr int kOwnCoderCount = 6;

// Header keys a method writes beside the ones every archive has.
enum HeaderKey : uint8_t {
  kHeaderLevel = 1,      // LM: the level the pack handed over
  kHeaderBlockSize = 2,  // BS: BlockBytes, the size of the chunks the method codes
};

// Settings a method uses; each row of kIntSettings (settings.h) names the
// bit that enables its edit in the settings dialog.
enum MethodSetting : uint8_t {
  kSettingMemoryOrder = 1,  // memory, order
  kSettingBlock = 2,        // block
  kSettingLevel = 4,        // lmem
  kSettingLzma = 8,         // lzmafb, lzmabs
  kSettingHook = 16,        // hookmem, hooklimit, hookstep
};

// Entry slots of a library: the pack entry first, the unpack entry second,
// the classic-layout unpack entry (PPMd family only) third.
inline constexpr int kPackEntry = 0;
inline constexpr int kUnpackEntry = 1;
inline constexpr int kClassicEntry = 2;
inline constexpr int kMaxEntries = 3;

// A library file is its name plus this, in the plug-in's directory.
inline constexpr std::string_view kLibrarySuffix = ".so";

// A codec library bound by file name for one operation. Every entry named
// is required: a missing one is reported, though the others stay usable.
struct CodecLibrary {
  std::string_view file;                  // without kLibrarySuffix; empty: the method needs no library
  std::string_view entries[kMaxEntries];  // by slot; empty when the library has no such entry
  std::string_view not_loaded;            // the message when the file does not load
};

// No cap on the pack level.
inline constexpr int32_t kNoLevelCap = INT32_MAX;

struct Method {
  int32_t number = 0;  // MethodNumber: the dialog's item index, setting packer, header key HA
  std::string_view name = {};
  CodecLibrary library = {};
  CallShape shape = CallShape::kOwn;
  OwnCoder own_coder = OwnCoder::kNone;
  int32_t level_cap = kNoLevelCap;  // compared as signed numbers, no lower bound
  int32_t ha_variant = 0;           // the HA library's variant: 1 HSC, 2 ASC
  uint8_t header_keys = 0;          // HeaderKey bits
  uint8_t settings = 0;             // MethodSetting bits
  // The coder's outcome tells a failed write, so a pack needs no decoding
  // check; a library of the generic shape then answers 0 or -1.
  bool reports_write_failures = false;
};

namespace internal {

constexpr CodecLibrary Ppmd(std::string_view file, std::string_view not_loaded, bool classic_entry) {
  return {file, {"PackToPPMDSkip", "UnPackPPMDSeek", classic_entry ? "UnPackPPMDClassic" : ""}, not_loaded};
}
constexpr CodecLibrary Generic(std::string_view file, std::string_view not_loaded) {
  return {file, {"compress", "decompress", ""}, not_loaded};
}
inline constexpr CodecLibrary kMavrose = {"mavrose", {"hapackfile", "haunpackfile", ""}, "Mavrose not loaded!"};
inline constexpr CodecLibrary kKestrune = {"kestrune", {"ppmzencode", "ppmzdecode", ""}, "PPMZ not loaded!"};

}  // namespace internal

// One row per method, two lines to a row, so the table reads as a table.
// clang-format off
inline constexpr Method kMethods[] = {
    {.number = 0, .name = "PPMd", .library = internal::Ppmd("orvanel", "Orvanel not loaded!", true),
     .shape = CallShape::kPpmd, .settings = kSettingMemoryOrder},
    {.number = 1, .name = "HA HSC", .library = internal::kMavrose, .shape = CallShape::kHa, .ha_variant = 1},
    {.number = 2, .name = "HA ASC", .library = internal::kMavrose, .shape = CallShape::kHa, .ha_variant = 2},
    {.number = 3, .name = "PPMd-J", .library = internal::Ppmd("quessor", "Quessor not loaded!", true),
     .shape = CallShape::kPpmd, .settings = kSettingMemoryOrder},
    // PPMZ's framing cuts blocks of kPpmzBlockSize whatever the setting; the
    // dialog keeps the block edit open for it as it always has.
    {.number = 4, .name = "PPMZ", .library = internal::kKestrune, .shape = CallShape::kPpmz,
     .settings = kSettingBlock, .reports_write_failures = true},
    {.number = 5, .name = "LPAQ8", .library = internal::Generic("dovelin", "Dovelin not loaded!"),
     .shape = CallShape::kGeneric, .header_keys = kHeaderLevel, .settings = kSettingLevel},
    {.number = 6, .name = "PAQ8P", .library = internal::Generic("farunex", "Farunex not loaded!"),
     .shape = CallShape::kGeneric, .header_keys = kHeaderLevel, .settings = kSettingLevel},
    {.number = 7, .name = "QUAD", .library = internal::Generic("lumbrix", "Lumbrix not loaded!"),
     .shape = CallShape::kGeneric, .settings = kSettingLevel},
    {.number = 8, .name = "BALZ", .library = internal::Generic("nerolth", "Nerolth not loaded!"),
     .shape = CallShape::kGeneric, .settings = kSettingLevel},
    {.number = 9, .name = "BBB", .library = internal::Generic("pelvasko", "Pelvasko not loaded!"),
     .shape = CallShape::kGeneric, .settings = kSettingLevel},
    {.number = 10, .name = "ABC", .own_coder = OwnCoder::kAbc, .reports_write_failures = true},
    {.number = 11, .name = "LZMA", .own_coder = OwnCoder::kLzma, .settings = kSettingLzma,
     .reports_write_failures = true},
    {.number = 12, .name = "S3A", .library = internal::Generic("tarvex", "Tarvex not loaded!"),
     .shape = CallShape::kGeneric, .reports_write_failures = true},
    {.number = 13, .name = "BZIP2", .own_coder = OwnCoder::kBzip2, .settings = kSettingLevel,
     .reports_write_failures = true},
    {.number = 14, .name = "PAQ9A", .library = internal::Generic("ibrenta", "Ibrenta not loaded!"),
     .shape = CallShape::kGeneric, .header_keys = kHeaderLevel, .settings = kSettingLevel},
    {.number = 15, .name = "HOOK", .library = internal::Generic("kalvuna", "Kalvuna not loaded!"),
     .shape = CallShape::kHook, .settings = kSettingHook},
    {.number = 16, .name = "BZIP", .library = internal::Generic("jostrel", "Jostrel not loaded!"),
     .shape = CallShape::kGeneric, .level_cap = 9, .settings = kSettingLevel},
    {.number = 17, .name = "PPMVC", .library = internal::Ppmd("tindrel", "Tindrel not loaded!", false),
     .shape = CallShape::kPpmdSized, .settings = kSettingMemoryOrder},
    {.number = 18, .name = "LZPX", .library = internal::Generic("golvira", "Golvira not loaded!"),
     .shape = CallShape::kGeneric, .level_cap = 8, .header_keys = kHeaderLevel, .settings = kSettingLevel},
    {.number = 19, .name = "OCAMYD", .library = internal::Generic("hentrask", "Hentrask not loaded!"),
     .shape = CallShape::kGeneric, .level_cap = 9, .settings = kSettingLevel},
    {.number = 20, .name = "SynLZ", .own_coder = OwnCoder::kSynLz, .header_keys = kHeaderBlockSize,
     .settings = kSettingBlock, .reports_write_failures = true},
    {.number = 21, .name = "ZZIP", .own_coder = OwnCoder::kZzip, .header_keys = kHeaderBlockSize,
     .settings = kSettingBlock, .reports_write_failures = true},
};
// clang-format on
inline constexpr int32_t kMethodCount = static_cast<int32_t>(sizeof kMethods / sizeof kMethods[0]);

// The classic layout is always coded by this method's library.
inline constexpr int32_t kClassicMethod = 0;

// The method of a number; nullptr outside 0..kMethodCount - 1.
constexpr const Method* FindMethod(int32_t number) {
  return number >= 0 && number < kMethodCount ? &kMethods[number] : nullptr;
}

// The method whose coder runs: the classic layout and every unknown number
// take the classic method.
constexpr const Method& CodingMethod(int32_t number, bool classic) {
  const Method* method = classic ? nullptr : FindMethod(number);
  return method ? *method : kMethods[kClassicMethod];
}

constexpr bool WritesHeaderKey(const Method& method, HeaderKey key) { return (method.header_keys & key) != 0; }
constexpr bool UsesSetting(const Method& method, MethodSetting setting) { return (method.settings & setting) != 0; }

// The level a pack hands over for the setting lmem; unpacking passes the
// header's level unchanged.
constexpr int32_t PackLevel(const Method& method, int32_t lmem) {
  return lmem < method.level_cap ? lmem : method.level_cap;
}

// Whether name is the file of a codec library (a plain file name, no directory).
constexpr bool IsCodecLibraryFile(std::string_view name) {
  for (const Method& method : kMethods) {
    const std::string_view file = method.library.file;
    if (!file.empty() && name.size() == file.size() + kLibrarySuffix.size() && name.substr(0, file.size()) == file &&
        name.substr(file.size()) == kLibrarySuffix)
      return true;
  }
  return false;
}

namespace internal {

constexpr bool RowsAreConsistent() {
  for (int32_t i = 0; i < kMethodCount; ++i) {
    const Method& m = kMethods[i];
    if (m.number != i || m.name.empty()) return false;
    // A library coder has a library; the plug-in's own coders have none.
    const bool own = m.shape == CallShape::kOwn;
    if (own != m.library.file.empty() || own != (m.own_coder != OwnCoder::kNone)) return false;
    if ((m.shape == CallShape::kHa) != (m.ha_variant != 0)) return false;
  }
  return kMethods[kClassicMethod].library.entries[kClassicEntry] == "UnPackPPMDClassic";
}
static_assert(kMethodCount == 22);
static_assert(RowsAreConsistent());

}  // namespace internal

}  // namespace methods
