// TEMPORARY: see settings.h.
#include "settings.h"

#include <map>

#include "numbers.h"
#include "platform.h"

namespace {

// Lowering is ASCII-only: bytes outside A–Z, non-ASCII included, pass through unchanged, so
// section and key matching ignores case only for plain letters.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Every byte up to 32 counts as blank, so tabs and the carriage return of a CRLF line are stripped
// too.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

PackSettings ReadPackSettings(const std::string& iniPath) {
  PackSettings p;
  std::string text;
  try {
    zplat::File f = zplat::File::TryOpenRead(iniPath);
    if (!f.IsOpen()) return p;
    int64_t size = f.Size();
    // Only the first MiB is read; a larger file is parsed as if it ended there, possibly in
    // mid-line.
    if (size > (1 << 20)) size = 1 << 20;
    text.resize(static_cast<size_t>(size));
    text.resize(f.ReadFull(text.data(), text.size()));
  } catch (...) {
    // A failure while opening or reading returns all defaults, never a partial result.
    return p;
  }
  std::map<std::string, std::string> keys;  // first occurrence wins
  bool in_main = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = Trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Any line starting with a bracket switches section; "[MAIN]" matches, but a header with
      // trailing text leaves [main].
      in_main = Lower(line) == "[main]";
      continue;
    }
    size_t eq = line.find('=');
    if (!in_main || eq == std::string::npos) continue;
    // emplace keeps the first value seen for a key; keys are lowercased, values keep their case.
    keys.emplace(Lower(Trim(line.substr(0, eq))), Trim(line.substr(eq + 1)));
  }
  auto integer = [&](const char* key, int32_t* field) {
    auto it = keys.find(key);
    // The current default is passed as the fallback, so an unparsable value keeps it.
    if (it != keys.end()) *field = ReadInt32Or(it->second, *field);
  };
  integer("hookmem", &p.hookmem);
  integer("hooklimit", &p.hooklimit);
  integer("hookstep", &p.hookstep);
  integer("block", &p.block);
  integer("memory", &p.memory);
  integer("order", &p.order);
  integer("packer", &p.packer);
  integer("lmem", &p.lmem);
  integer("lzmafb", &p.lzmafb);
  integer("lzmabs", &p.lzmabs);
  if (keys.count("url")) p.url = keys["url"];
  if (keys.count("comment")) p.comment = keys["comment"];
  return p;
}
