// The method dispatch: the one place where a method number becomes a coder.
// Each call binds the codec libraries the method needs, looks the method up
// in the method table, runs its coder through the adapter of its call shape
// (or runs none when the entry it needs is not bound) and frees the
// libraries again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings.h"  // PackSettings

namespace zplat {
struct OutputLimits;
}

// Everything one coder call takes; the archive operations fill it from the
// core state (what the header says) and, when packing, the settings read.
struct MethodCall {
  int32_t method = 0;  // MethodNumber
  bool classic = false;
  std::string plugin_dir;  // where the libraries are, with its trailing '/'
  int32_t memory = 0;      // PPMd family: memory (MB) and order
  int32_t order = 0;
  int32_t offset = 0;  // PayloadOffset
  int32_t lmem = 0;    // the level: setting lmem when packing, header key LM when unpacking
  int32_t source_size = 0;
  int32_t block_bytes = 0;  // header key BS
  // Packing: the settings file as read; the coders take the ones no header
  // records (hook_*, lzma_*) from here. Unpacking: the defaults, unused.
  PackSettings settings;
  // Unpacking: where a coder that checks its output as it writes it leaves
  // the output's CRC-32, so that it need not be read back; null: not asked.
  std::optional<uint32_t>* output_crc = nullptr;
  // The write budget, cancel and tally of this entry, for every file the
  // plug-in's own drivers make; the codec libraries write their files
  // themselves and take none of it.
  zplat::OutputLimits* limits = nullptr;
};

// What the binding of a pack found.
struct PackBinding {
  bool coder_bound = false;  // the pack entry was there; else nothing was written
  bool check_bound = false;  // the entry that decodes the result again was there too
};

// Codes source into archive from call.offset on. A coder's failure raises
// CoderError (also for a library that reports its failures, tarvex) or
// zplat::IoError; a skipped coder writes nothing.
PackBinding PackByMethod(const std::string& source, const std::string& archive, const MethodCall& call);
// Decodes the payload at call.offset of archive into output; failures raise
// as for PackByMethod. A known method whose library or unpack entry is
// missing raises CoderError of kind kNotSupported: the archive is not to
// blame. An unknown method number runs no coder and writes nothing.
void UnpackByMethod(const std::string& archive, const std::string& output, const MethodCall& call);
// True when the unpack of the method hands the output's name to a codec
// library, which writes that file itself; every other unpack writes
// through a zplat::ByteSink and may be tested into the tally of its
// zplat::OutputLimits.
bool UnpackWritesNamedFile(int32_t method, bool classic);
