/*
 * Reads what a pack needs from the settings file and builds the default archive comment from eight
 * fixed lines of verse. ReadPackSettings walks the integer rows in the pack driver's order, then
 * reads the two text keys and trims them with TrimControls.
 */
#include "settings.h"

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

// Puts the separator only between lines, so " " gives one line with seven single spaces.
std::string JoinedVerse(const char* separator) {
  std::string verse = kVerse[0];
  for (int i = 1; i < 8; ++i) verse += separator + std::string(kVerse[i]);
  return verse;
}

}  // namespace

const char kDefaultUrl[] = "https://zerbant.example/";

std::string DefaultPackComment() { return "\r\n" + JoinedVerse("\r\n") + "\r\n"; }

std::string DefaultDialogComment() { return JoinedVerse(" "); }

// Bytes are compared as unsigned, so bytes from 0x80 up stay; text made only of blanks and control
// bytes gives "".
std::string TrimControls(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

PackSettings ReadPackSettings(const std::string& ini_path) {
  const IniFile ini(ini_path);
  PackSettings settings;
  // The pack driver's order of reading.
  for (const IntSetting* s : kPackReadOrder)
    settings.*s->field = ini.ReadInteger(kSettingsSection, s->key, settings.*s->field);
  settings.url = TrimControls(ini.ReadString(kSettingsSection, kUrlKey, kDefaultUrl));
  // The fallback is trimmed too, so the default comment's outer CR LF pairs are removed here.
  settings.comment = TrimControls(ini.ReadString(kSettingsSection, kCommentKey, DefaultPackComment()));
  return settings;
}
