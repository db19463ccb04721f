#include "settings.h"

#include <cstring>
#include <stdexcept>

#include "ini_file.h"

namespace {

const char* const kVerse[8] = {
    "One file goes in and a smaller one comes out,",
    "the bytes fold up like letters in a drawer;",
    "what comes again is counted, not repeated,",
    "what comes but once is written as before.",
    "Unpack it later, on another shore:",
    "each bit returns exactly as it went,",
    "the checksum nods, the date is kept in store,",
    "and only the waiting and the space are spent.",
};

}  // namespace

const char kDefaultUrl[] = "https://zerbant.example/";

std::string DefaultPackComment() {
  std::string comment = "\r\n";
  for (int i = 0; i < 8; ++i) {
    if (i) comment += "\r\n";
    comment += kVerse[i];
  }
  return comment + "\r\n";
}

std::string DefaultDialogComment() {
  std::string comment;
  for (int i = 0; i < 8; ++i) {
    if (i) comment += ' ';
    comment += kVerse[i];
  }
  return comment;
}

const IntSetting& IntSettingOf(const char* key) {
  for (const IntSetting& setting : kIntSettings)
    if (std::strcmp(setting.key, key) == 0) return setting;
  throw std::logic_error(std::string("no setting ") + key);
}

std::string TrimControls(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

PackSettings ReadPackSettings(const std::string& ini_path) {
  const IniFile ini(ini_path);
  PackSettings settings;
  auto integer = [&](const char* key, int32_t fallback) { return ini.ReadInteger(kSettingsSection, key, fallback); };
  // The pack driver's order of reading.
  settings.hook_memory = integer("hookmem", settings.hook_memory);
  settings.hook_limit = integer("hooklimit", settings.hook_limit);
  settings.hook_step = integer("hookstep", settings.hook_step);
  settings.block_kb = integer("block", settings.block_kb);
  settings.memory_mb = integer("memory", settings.memory_mb);
  settings.order = integer("order", settings.order);
  settings.method = integer("packer", settings.method);
  settings.library_memory = integer("lmem", settings.library_memory);
  settings.lzma_fast_bytes = integer("lzmafb", settings.lzma_fast_bytes);
  settings.lzma_dictionary_kb = integer("lzmabs", settings.lzma_dictionary_kb);
  settings.url = TrimControls(ini.ReadString(kSettingsSection, "url", kDefaultUrl));
  settings.comment = TrimControls(ini.ReadString(kSettingsSection, "comment", DefaultPackComment()));
  return settings;
}
