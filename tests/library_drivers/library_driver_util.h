// Shared helpers of the LZMA, BZIP2 and PPMZ driver tests: files of the machine and crafted
// inputs, a scratch directory, a progress recorder and shell commands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "progress.h"
#include "test_data.h"

namespace library_drivers_test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline void AppendBytes(Bytes* to, const Bytes& more) { to->insert(to->end(), more.begin(), more.end()); }

// The files of one directory (sorted), concatenated up to a limit.
inline Bytes ConcatDir(const std::string& dir, const std::string& ext, size_t limit) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file() && (ext.empty() || e.path().extension() == ext)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  Bytes out;
  for (const auto& f : files) {
    if (out.size() >= limit) break;
    AppendBytes(&out, ReadBytes(f.string()));
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

// A deterministic pseudo-random fill (xorshift), so failures reproduce.
inline Bytes RandomBytes(size_t n, uint32_t seed = 12345) {
  Bytes out(n);
  uint32_t x = seed;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

struct Sample {
  std::string name;
  Bytes data;
};

// Real files of the machine and crafted edge inputs. `block` is the size
// that "larger than one block" has to exceed.
inline std::vector<Sample> Samples(size_t block) {
  std::vector<Sample> s;
  s.push_back({"text", test_data::Text(300000)});
  s.push_back({"headers", ConcatDir("/usr/include/c++/12/bits", ".h", 600000)});
  s.push_back({"binary", test_data::MachineCode(1000000)});
  s.push_back({"empty", {}});
  s.push_back({"one", {'x'}});
  s.push_back({"4096", RandomBytes(4096)});
  s.push_back({"all-equal", Bytes(block * 2 + 17, 'a')});
  Bytes mixed = RandomBytes(block / 2, 7);
  AppendBytes(&mixed, Bytes(block / 2, 0));
  AppendBytes(&mixed, s[0].data);
  mixed.resize(std::min(mixed.size(), block + block / 2 + 3));
  s.push_back({"over-one-block", mixed});
  return s;
}

// A private scratch directory per test.
class Scratch {
 public:
  Scratch() : dir_(zplat::SystemTempDir()) {}
  std::string Path(const std::string& name) const { return dir_.Path() + name; }

 private:
  zplat::TempDirectory dir_;
};

// Records every report that reaches the host's routine.
struct ProgressLog {
  struct Report {
    std::string name;
    bool nil_name;
    int32_t size;
  };
  static std::vector<Report>& Reports() {
    static std::vector<Report> r;
    return r;
  }
  static int32_t& Answer() {
    static int32_t a = 1;
    return a;
  }
  // The answer turns to 0 (stop) at this report (1-based); 0: never.
  static int& StopAt() {
    static int n = 0;
    return n;
  }
  static int32_t Proc(char* name, int32_t size) {
    Reports().push_back({name ? name : "", name == nullptr, size});
    if (StopAt() > 0 && static_cast<int>(Reports().size()) >= StopAt()) return 0;
    return Answer();
  }
  ProgressLog() {
    Reports().clear();
    Answer() = 1;
    StopAt() = 0;
    g_last_progress_pos = 0;
    SetHostProgress(&Proc);
  }
  ~ProgressLog() { SetHostProgress(nullptr); }
  int64_t Sum() const {
    int64_t t = 0;
    for (const auto& r : Reports()) t += r.size;
    return t;
  }
};

inline int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

}  // namespace library_drivers_test
