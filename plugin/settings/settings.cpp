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
  std::string s = "\r\n";
  for (int i = 0; i < 8; ++i) {
    if (i) s += "\r\n";
    s += kVerse[i];
  }
  return s + "\r\n";
}

std::string DefaultDialogComment() {
  std::string s;
  for (int i = 0; i < 8; ++i) {
    if (i) s += ' ';
    s += kVerse[i];
  }
  return s;
}

const IntSetting& IntSettingOf(const char* key) {
  for (const IntSetting& s : kIntSettings)
    if (std::strcmp(s.key, key) == 0) return s;
  throw std::logic_error(std::string("no setting ") + key);
}

std::string TrimControls(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

PackSettings ReadPackSettings(const std::string& iniPath) {
  const IniFile ini(iniPath);
  PackSettings p;
  auto integer = [&](const char* key, int32_t fallback) { return ini.ReadInteger(kSettingsSection, key, fallback); };
  // The pack driver's order of reading.
  p.hookmem = integer("hookmem", p.hookmem);
  p.hooklimit = integer("hooklimit", p.hooklimit);
  p.hookstep = integer("hookstep", p.hookstep);
  p.block = integer("block", p.block);
  p.memory = integer("memory", p.memory);
  p.order = integer("order", p.order);
  p.packer = integer("packer", p.packer);
  p.lmem = integer("lmem", p.lmem);
  p.lzmafb = integer("lzmafb", p.lzmafb);
  p.lzmabs = integer("lzmabs", p.lzmabs);
  p.url = TrimControls(ini.ReadString(kSettingsSection, "url", kDefaultUrl));
  p.comment = TrimControls(ini.ReadString(kSettingsSection, "comment", DefaultPackComment()));
  return p;
}
