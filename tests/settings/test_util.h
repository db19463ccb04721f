// Small helpers shared by the settings tests.
#pragma once

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_io.h"

inline std::string Slurp(const std::string& path) { return test_io::ReadAll(path); }
inline void Spit(const std::string& path, const std::string& text) { test_io::WriteAll(path, text); }

// The names in a directory, without "." and "..".
inline std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}
