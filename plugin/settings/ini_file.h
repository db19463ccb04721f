// A small INI file of our own: "[section]" headers and "key=value" lines.
// Sections and keys match without regard to ASCII case, values are read
// trimmed of blanks and of one pair of enclosing double quotes, and writing
// a key rewrites only that key's line, so every other line of the file
// keeps its bytes. Only the first kMaxFile bytes of a file are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IniFile {
 public:
  // The longest value a read hands back; longer values are cut.
  static constexpr size_t kMaxValue = 2047;
  // The most of a file that is read: a settings file is a few hundred
  // bytes, and every pack reads it afresh.
  static constexpr size_t kMaxFile = size_t{1} << 20;

  // Reads the file at path. A missing file reads as an empty one; a file
  // longer than kMaxFile reads as its lines that end within the first
  // kMaxFile bytes (see TooLarge).
  explicit IniFile(std::string path);
  // An unnamed file with the given contents (Save then fails).
  static IniFile FromText(std::string text);

  // The value of the first matching key, cut at a NUL byte, trimmed, without
  // the double quotes when it both starts and ends with one, and cut at
  // kMaxValue bytes. False when the key (or the section) is absent.
  bool ReadString(std::string_view section, std::string_view key, std::string* value) const;
  std::string ReadString(std::string_view section, std::string_view key, const std::string& fallback) const;
  // Decimal, or hexadecimal after "$" or "0x"; anything else (and a value
  // outside 32 bits) gives the fallback.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;

  // Sets a key in memory: replaces the first matching line, or adds the
  // line at the end of the section, or adds the section at the end of the
  // file. Line breaks in the value become blanks, so the value stays on its
  // one line.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int32_t value);

  // Writes the text to a new file in the same directory and renames it over
  // the old one, so a failure leaves the old file (or no file) untouched.
  // Returns false with a reason in *error.
  bool Save(std::string* error) const;

  const std::string& Path() const { return path_; }
  // The whole text as it would be saved.
  std::string Text() const;
  // True when a file was there but could not be read; Save refuses then,
  // because it would replace lines it never saw.
  bool ReadFailed() const { return read_failed_; }
  // True when the file is longer than kMaxFile and only its start was
  // read; Save refuses then too, rather than cut the file.
  bool TooLarge() const { return too_large_; }

 private:
  struct Line {
    std::string body;  // without the line break
    std::string eol;   // "\n", "\r\n" or "" for a last line without one
  };
  IniFile() = default;
  void Parse(const std::string& text);
  // Section name of a header line, or false.
  static bool SectionOf(const std::string& body, std::string_view* name);
  // Key and raw value of an entry line, or false.
  static bool EntryOf(const std::string& body, std::string_view* key, std::string_view* value);
  // Index of the line holding the first matching key, or npos.
  size_t FindKey(std::string_view section, std::string_view key) const;
  std::string Eol() const;

  std::string path_;
  std::vector<Line> lines_;
  bool read_failed_ = false;
  bool too_large_ = false;
};
