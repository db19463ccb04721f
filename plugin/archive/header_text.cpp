/*
 * Detects an archive's layout from its first bytes, and formats and parses the new layout's header
 * text: comma-separated KEY=value items, each item quoted when it holds a blank, a quote or a
 * comma. FormatHeaderText writes the keys in a fixed order, skips empty values and writes numbers
 * with HexField. ParseHeaderText splits the text with SplitHeaderItems and looks each key up with
 * HeaderValue. A missing or unreadable number falls back to a per-key default.
 */
#include "header_text.h"

#include <cstring>

#include "numbers.h"
#include "platform.h"

namespace {

// Every control character from 1 to 32 counts as blank, tab and newline included; zero does not,
// because a zero byte ends the text.
bool IsBlank(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

ArchiveKind ArchiveKindOf(const std::string& path) {
  try {
    zplat::File f = zplat::File::TryOpenRead(path);
    if (!f.IsOpen()) return ArchiveKind::kNone;
    char head[8] = {};
    // Seven bytes go into an eight-byte zeroed buffer, so the last byte stays zero and the strlen
    // below stays inside it.
    f.ReadFull(head, 7);
    // The text up to the first zero byte, at most seven characters.
    std::string_view t(head, std::strlen(head));
    // The classic magic matches on the first six characters whatever follows them, while the new
    // magic must equal the whole text up to the zero.
    if (t.substr(0, 6) == kClassicMagic) return ArchiveKind::kClassic;
    if (t == kNewMagic) return ArchiveKind::kNew;
  } catch (...) {
  }
  // Any exception from opening or reading lands here, so an unreadable file counts as no archive.
  return ArchiveKind::kNone;
}

bool IsArchiveFile(const std::string& path) { return ArchiveKindOf(path) != ArchiveKind::kNone; }

// The extension compares without case, so "x.PPMD" also selects the classic layout.
bool IsClassicLayoutName(const std::string& name) {
  std::string ext = zplat::ExtPart(name);
  return EqualNoCase(ext, ".ppmd");
}

// This fills positions 8 down to 1 from the low nibble up, so 255 gives "$000000FF"; a negative
// int32 passed in as uint32 gives its two's-complement digits.
std::string HexField(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s = "$00000000";
  for (int i = 8; i >= 1; --i) {
    s[static_cast<size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return s;
}

// A quoted item has every inner quote doubled, so a"b c becomes "a""b c", which SplitHeaderItems
// turns back into a"b c.
std::string QuoteHeaderItem(const std::string& item) {
  bool quote = false;
  for (char c : item)
    if (IsBlank(c) || c == '"' || c == ',') {
      quote = true;
      break;
    }
  if (!quote) return item;
  std::string out;
  out.reserve(item.size() + 2);
  out += '"';
  for (char c : item) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatHeaderText(const HeaderText& h) {
  std::string text;
  // An empty value writes nothing, and commas go only between written items, so the text never
  // starts or ends with a comma.
  auto add = [&text](const char* key, const std::string& value) {
    if (value.empty()) return;
    if (!text.empty()) text += ',';
    text += QuoteHeaderItem(std::string(key) + "=" + value);
  };
  auto hex = [](int32_t value) { return HexField(static_cast<uint32_t>(value)); };
  add("CMT", h.comment);
  add("URL", h.url);
  // The method is written only when positive, and the level and block size only when set. CRC and
  // the numbers after it always appear, since HexField never returns "".
  if (h.method > 0) add("HA", std::to_string(h.method));
  if (h.level) add("LM", std::to_string(*h.level));
  if (h.block_bytes) add("BS", hex(*h.block_bytes));
  add("ORIG", h.source_path);
  add("NAME", h.stored_name);
  add("CRC", HexField(h.crc));
  add("DATE", hex(h.date));
  add("SIZE", hex(h.size));
  add("CSIZE", hex(h.payload_size));
  add("UMEM", hex(h.ppmd_memory));
  add("UORDER", hex(h.ppmd_order));
  return text;
}

std::vector<std::string> SplitHeaderItems(std::string_view text) {
  // A zero character ends the text.
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::vector<std::string> items;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && IsBlank(text[i])) ++i;
  while (i < n) {
    std::string item;
    if (text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '"') {
          // Inside quotes, a doubled quote gives one literal quote, and a single quote closes the
          // item.
          if (i + 1 < n && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        item += text[i++];
      }
      // An unterminated item runs to the end of the text, without its last character.
      if (!closed && !item.empty()) item.pop_back();
    } else {
      size_t start = i;
      while (i<n&& static_cast<unsigned char>(text[i])> 32 && text[i] != ',') ++i;
      item.assign(text.substr(start, i - start));
    }
    items.push_back(std::move(item));
    while (i < n && IsBlank(text[i])) ++i;
    if (i < n && text[i] == ',') {
      // Only a comma that is the text's very last character adds an empty item: "a," gives "a" and
      // "", while "a, " gives just "a".
      if (i == n - 1) items.emplace_back();
      ++i;
      while (i < n && IsBlank(text[i])) ++i;
    }
  }
  return items;
}

// The first item whose part before its first '=' equals the key without case wins; items without
// '=' are ignored, and a missing key gives "".
std::string HeaderValue(const std::vector<std::string>& items, std::string_view key) {
  for (const std::string& item : items) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    if (EqualNoCase(std::string_view(item).substr(0, eq), key)) return item.substr(eq + 1);
  }
  return std::string();
}

HeaderText ParseHeaderText(std::string_view text) {
  const std::vector<std::string> items = SplitHeaderItems(text);
  auto num = [&items](const char* key, int32_t fallback) { return ReadInt32Or(HeaderValue(items, key), fallback); };
  auto optional_num = [&items](const char* key) {
    int32_t value;
    return ReadInt32(HeaderValue(items, key), &value) ? std::optional<int32_t>(value) : std::nullopt;
  };
  HeaderText h;
  h.comment = HeaderValue(items, "CMT");
  h.url = HeaderValue(items, "URL");
  h.method = num("HA", 0);
  // Level and block size stay unset when absent or unreadable, so FormatHeaderText leaves them out
  // again.
  h.level = optional_num("LM");
  h.block_bytes = optional_num("BS");
  h.source_path = HeaderValue(items, "ORIG");
  h.stored_name = HeaderValue(items, "NAME");
  int64_t crc;
  // The CRC is read as 64 bits and keeps its low 32, so a value above INT32_MAX survives; an
  // absent or unreadable CRC gives 0.
  h.crc = ReadInt64(HeaderValue(items, "CRC"), &crc) ? static_cast<uint32_t>(static_cast<uint64_t>(crc)) : 0u;
  h.date = num("DATE", 0);
  h.size = num("SIZE", 0);
  h.payload_size = num("CSIZE", 0);
  // Only these two numbers have defaults other than 0: memory 128 and order 10.
  h.ppmd_memory = num("UMEM", 128);
  h.ppmd_order = num("UORDER", 10);
  return h;
}
