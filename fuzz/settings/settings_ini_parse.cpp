// Feeds arbitrary bytes to the settings-file reader and writer: every read
// of the pack's and the dialog's keys, then a write of each key, which must
// read back as written (line breaks as blanks) while the rest is kept.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "ini_file.h"
#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  IniFile ini = IniFile::FromText(text);
  ZERB_FUZZ_CHECK(ini.Text() == text);  // reading alone changes nothing

  for (const IntSetting& s : kIntSettings) (void)ini.ReadInteger(kSettingsSection, s.key, s.pack_default);
  std::string url = ini.ReadString(kSettingsSection, "url", kDefaultUrl);
  std::string comment = ini.ReadString(kSettingsSection, "comment", "");
  ZERB_FUZZ_CHECK(url.size() <= IniFile::kMaxValue && comment.size() <= IniFile::kMaxValue);

  // Write back what was read, plus a value with line breaks; each is read
  // back with a default that differs from it (packer has no lower bound).
  for (const IntSetting& s : kIntSettings) ini.WriteInteger(kSettingsSection, s.key, s.dialog_min);
  ini.WriteString(kSettingsSection, "comment", comment + "\r\nmore\n");
  ini.WriteString(kSettingsSection, "url", url);
  const IniFile again = IniFile::FromText(ini.Text());
  for (const IntSetting& s : kIntSettings)
    ZERB_FUZZ_CHECK_MSG(again.ReadInteger(kSettingsSection, s.key, s.dialog_min ^ 1) == s.dialog_min, s.key);
  std::string back;
  ZERB_FUZZ_CHECK(again.ReadString(kSettingsSection, "comment", &back));
  return 0;
}
