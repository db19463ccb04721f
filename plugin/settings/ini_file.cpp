#include "ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "numbers.h"
#include "platform.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsComment(std::string_view trimmed) { return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#'); }

std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  zplat::File f = zplat::File::TryOpenRead(path_);
  if (!f.IsOpen()) {
    // Missing reads as empty; anything else that is there but unreadable
    // (no permission, a directory) must not be overwritten blindly.
    struct stat st;
    read_failed_ = ::stat(path_.c_str(), &st) == 0;
    return;
  }
  std::string text;
  try {
    // One byte past the limit tells a file of exactly kMaxFile bytes from
    // a longer one.
    char buf[16384];
    size_t n;
    while (text.size() <= kMaxFile && (n = f.Read(buf, std::min(sizeof buf, kMaxFile + 1 - text.size()))) > 0)
      text.append(buf, n);
    f.Close();
  } catch (const zplat::IoError&) {
    read_failed_ = true;
    return;
  }
  if (text.size() > kMaxFile) {
    // Whole lines only: a value cut in the middle would read as another
    // value. The keys of the lines kept read as they would from the whole
    // file, since the first of a key wins.
    too_large_ = true;
    const size_t nl = text.rfind('\n', kMaxFile - 1);
    text.resize(nl == std::string::npos ? 0 : nl + 1);
  }
  Parse(text);
}

IniFile IniFile::FromText(std::string text) {
  IniFile ini;
  ini.Parse(text);
  return ini;
}

void IniFile::Parse(const std::string& text) {
  lines_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.body = text.substr(pos);
      pos = text.size();
    } else {
      size_t end = nl;
      if (end > pos && text[end - 1] == '\r') --end;
      line.body = text.substr(pos, end - pos);
      line.eol = text.substr(end, nl + 1 - end);
      pos = nl + 1;
    }
    lines_.push_back(std::move(line));
  }
}

bool IniFile::SectionOf(const std::string& body, std::string_view* name) {
  const std::string_view trimmed = Trim(body);
  if (trimmed.empty() || trimmed[0] != '[') return false;
  const size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(trimmed.substr(1, close - 1));
  return true;
}

bool IniFile::EntryOf(const std::string& body, std::string_view* key, std::string_view* value) {
  const std::string_view line(body);
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || IsComment(trimmed) || trimmed[0] == '[') return false;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(line.substr(0, eq));
  if (key->empty()) return false;
  *value = line.substr(eq + 1);
  return true;
}

size_t IniFile::FindKey(std::string_view section, std::string_view key) const {
  bool inside = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name, k, v;
    if (SectionOf(lines_[i].body, &name)) {
      inside = SameName(name, section);
    } else if (inside && EntryOf(lines_[i].body, &k, &v) && SameName(k, key)) {
      return i;
    }
  }
  return std::string::npos;
}

bool IniFile::ReadString(std::string_view section, std::string_view key, std::string* value) const {
  size_t i = FindKey(section, key);
  if (i == std::string::npos) return false;
  std::string_view k, v;
  EntryOf(lines_[i].body, &k, &v);
  // The value is a C string to everything downstream: a NUL ends it.
  size_t nul = v.find('\0');
  if (nul != std::string_view::npos) v = v.substr(0, nul);
  v = Trim(v);
  // As with the platform's profile routines, quotes around the whole value
  // only guard its blanks.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.size() > kMaxValue) v = v.substr(0, kMaxValue);
  value->assign(v);
  return true;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const {
  std::string v;
  return ReadString(section, key, &v) ? v : fallback;
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const {
  std::string v;
  if (!ReadString(section, key, &v)) return fallback;
  return ReadInt32Or(v, fallback);
}

std::string IniFile::Eol() const {
  // New lines follow the file's own line breaks.
  for (const Line& l : lines_)
    if (!l.eol.empty()) return l.eol;
  return "\n";
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string body;
  body.reserve(key.size() + 1 + value.size());
  body.append(key);
  body += '=';
  for (char c : value) body += (c == '\r' || c == '\n') ? ' ' : c;

  size_t at = FindKey(section, key);
  if (at != std::string::npos) {
    lines_[at].body = std::move(body);
    return;
  }
  const std::string eol = Eol();
  // After the last entry of the first matching section, else right after
  // its header; a comment or blank line before the next section stays there.
  size_t insert = std::string::npos;
  bool inside = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name, k, v;
    if (SectionOf(lines_[i].body, &name)) {
      if (inside) break;
      if (SameName(name, section)) {
        inside = true;
        insert = i + 1;
      }
    } else if (inside && EntryOf(lines_[i].body, &k, &v)) {
      insert = i + 1;
    }
  }
  if (insert == std::string::npos) {
    if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
    lines_.push_back({"[" + std::string(section) + "]", eol});
    insert = lines_.size();
  }
  if (insert > 0 && lines_[insert - 1].eol.empty()) lines_[insert - 1].eol = eol;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), Line{std::move(body), eol});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

std::string IniFile::Text() const {
  std::string text;
  for (const Line& l : lines_) {
    text += l.body;
    text += l.eol;
  }
  return text;
}

bool IniFile::Save(std::string* error) const {
  if (path_.empty()) {
    *error = "no file name to save settings to";
    return false;
  }
  if (read_failed_) {
    *error = "cannot read " + path_ + "; settings not saved";
    return false;
  }
  if (too_large_) {
    *error = path_ + " is larger than " + std::to_string(kMaxFile >> 20) +
             " MiB, too large for a settings file; it is left as it is and the settings are not saved";
    return false;
  }
  // Through a link, the file it points to is the one to replace.
  std::string target = zplat::Exists(path_) ? zplat::RealPath(path_) : path_;
  std::string dir = zplat::DirPart(target);
  std::string tmpl = dir + "." + zplat::NamePart(target) + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("cannot save settings to", target, errno);
    return false;
  }
  const std::string tmp(name.data());
  struct stat st;
  const bool existed = ::stat(target.c_str(), &st) == 0;
  const std::string text = Text();
  int err = 0;
  // The new file takes the old one's mode (and owner, where allowed).
  if (::fchmod(fd, existed ? (st.st_mode & 07777) : 0644) != 0) err = errno;
  if (existed && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) (void)!::fchown(fd, st.st_uid, st.st_gid);
  size_t done = 0;
  while (!err && done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno != EINTR) err = errno;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    *error = Reason("cannot save settings to", target, err);
    return false;
  }
  return true;
}
