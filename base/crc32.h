// CRC-32 (reflected, polynomial 0xEDB88320) of buffers and whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The register after the bytes; no initial value or final complement inside.
uint32_t UpdateCrc32(uint32_t crc, const void* buffer, size_t length);
// The standard CRC-32 of a standard CRC-32 `a` of some bytes followed by
// the standard CRC-32 `b` of b_length more: chunks checked on several
// threads are joined in order without reading them again.
uint32_t CombineCrc32(uint32_t a, uint32_t b, uint64_t b_length);
// The standard CRC-32 of a whole file; 0 for a missing file or a directory.
// A file that cannot be read is reported through the message sink and gives
// the CRC of the bytes read before the error.
uint32_t FileCrc32(const std::string& name);
// The CRC-32 of a file that is to be packed: one that cannot be read whole
// throws zplat::IoError, since a header with the CRC of part of the source
// would give an archive that fails its own test.
uint32_t SourceFileCrc32(const std::string& name);
