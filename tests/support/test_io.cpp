/*
 * Provides file helpers for tests that report failure by throwing std::runtime_error rather than
 * by returning a code. They read a whole file or a prefix of it in binary, replace a file with new
 * contents, and manage a uniquely named temporary directory that is removed together with its
 * contents when it is destroyed.
 */
#include "test_io.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_io {

namespace {

std::ifstream OpenIn(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return in;
}

void Write(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  // The stream's failure state persists, so this single check after flush covers a failed open, a
  // failed write and a failed flush.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string ReadAll(const std::string& path) {
  std::ifstream in = OpenIn(path);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() counts as an error here, because reaching the end of the file is the normal way the
  // read stops.
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return s;
}

Bytes ReadBytes(const std::string& path, size_t limit) {
  const std::string s = ReadAll(path);
  // The whole file is read first. A limit larger than the file gives the entire file.
  return Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() < limit ? s.size() : limit));
}

void WriteAll(const std::string& path, std::string_view data) { Write(path, data.data(), data.size()); }

void WriteAll(const std::string& path, const Bytes& data) {
  Write(path, reinterpret_cast<const char*>(data.data()), data.size());
}

TempDir::TempDir(std::string_view prefix) {
  std::string name = (std::filesystem::temp_directory_path() / std::string(prefix)).string() + "-XXXXXX";
  // mkdtemp replaces the trailing six X's in place, so it needs the writable buffer of name.
  if (!::mkdtemp(name.data())) throw std::runtime_error("cannot create a directory like " + name);
  // The trailing slash lets callers append file names directly to the path.
  path_ = name + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // This uses the error_code overload, so a failed removal is ignored instead of throwing from the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace test_io
