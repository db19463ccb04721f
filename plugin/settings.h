// TEMPORARY: the least of the settings reader that the pack driver needs,
// until the settings module lands (it replaces both files).
#pragma once

#include <cstdint>
#include <string>

struct PackSettings {
  int32_t hookmem = 256;
  int32_t hooklimit = 2;
  int32_t hookstep = 255;
  int32_t block = 128;
  int32_t memory = 128;
  int32_t order = 10;
  int32_t packer = 11;
  int32_t lmem = 4;
  int32_t lzmafb = 64;
  int32_t lzmabs = 1024;
  std::string url;
  std::string comment;
};

// Section [main] of the file; a missing file or key keeps the default.
PackSettings ReadPackSettings(const std::string& iniPath);
