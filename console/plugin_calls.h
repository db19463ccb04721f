// The console's operations through the plug-in's exports.
#pragma once

#include <cstdint>
#include <string>

extern "C" int32_t AlwaysContinue(char* file_name, int32_t size);

// Outcome of a console operation: ok, or a one-line reason (empty when the
// plug-in's own message has said it).
struct ConsoleResult {
  bool ok = true;
  std::string error;
  static ConsoleResult Fail(std::string why) { return {false, std::move(why)}; }
};

// Extracts the one file of the archive into dest_dir under the file-name
// part of its stored name. An existing file is replaced only after its
// replacement was extracted and checked.
ConsoleResult UnpackArchive(const std::string& archive, const std::string& dest_dir);
// Tests the archive's one entry (decodes it and checks its CRC).
ConsoleResult TestArchive(const std::string& archive);
// The text of a plug-in result code.
std::string ResultText(int32_t code);
