#include "crc32.h"

#include <zlib.h>

#include "platform.h"

namespace {
// The one read buffer of FileCrc32.
alignas(64) unsigned char CrcBuffer[32768];
}  // namespace

uint32_t UpdateCrc32(uint32_t crc, const void* buffer, size_t length) {
  if (!buffer || length == 0) return crc;
  // zlib applies the initial and final complement itself.
  return ~static_cast<uint32_t>(crc32_z(~crc, static_cast<const Bytef*>(buffer), length));
}

namespace {

// Runs the file through *crc; throws on a failed open or read.
void CrcOfFile(const std::string& name, uint32_t* crc) {
  zplat::File f = zplat::File::OpenRead(name);
  for (;;) {
    size_t got = f.Read(CrcBuffer, sizeof CrcBuffer);
    if (got == 0) break;
    *crc = UpdateCrc32(*crc, CrcBuffer, got);
  }
  f.Close();
}

}  // namespace

uint32_t SourceFileCrc32(const std::string& name) {
  uint32_t crc = 0xFFFFFFFFu;
  CrcOfFile(name, &crc);
  return ~crc;
}

uint32_t FileCrc32(const std::string& name) {
  if (!zplat::Exists(name) || zplat::IsDirectory(name)) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  try {
    CrcOfFile(name, &crc);
  } catch (const std::exception& e) {
    zplat::ShowMessage("Ошибка '" + std::string(e.what()) + "' при обработке файла '" + name + "'");
  }
  return ~crc;
}

int64_t FileSizeOf(const std::string& name) {
  zplat::File f = zplat::File::OpenRead(name);
  int64_t size = f.Size();
  f.Close();
  return size;
}
