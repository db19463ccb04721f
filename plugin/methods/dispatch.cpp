#include "dispatch.h"

#include <iterator>

#include "binding.h"
#include "coder_error.h"
#include "method_drivers.h"
#include "method_table.h"
#include "progress.h"

namespace {

using methods::kClassicEntry;
using methods::kPackEntry;
using methods::kUnpackEntry;
using methods::Method;

// Binds for one call and frees on every way out, also when a coder raises,
// so no library outlives the operation that needed it.
class LibraryScope {
 public:
  explicit LibraryScope(const MethodCall& call) { LoadMethodLibraryFor(call.method, call.classic, call.plugin_dir); }
  ~LibraryScope() { FreeMethodLibraries(); }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;
};

// One direction of a shape: the method, the call, and the two file names
// (source and archive when packing, archive and output when unpacking). The
// libraries take mutable names; they own nothing of ours.
using Adapter = void (*)(const Method& method, const MethodCall& call, std::string& from, std::string& to);

struct Adapters {
  Adapter pack;
  Adapter unpack;
};

// HA takes the offset plus 8, in 32-bit arithmetic.
int32_t HaOffset(int32_t offset) { return static_cast<int32_t>(static_cast<uint32_t>(offset) + 8u); }

template <typename F>
F Entry(const Method& method, int slot) {
  return BoundAs<F>(method.library.file, slot);
}

void PackPpmd(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<TPackToPPMDSkip>(m, kPackEntry))
    pack(s.data(), a.data(), c.memory, c.order, PositionProgress, c.offset);
}

void UnpackPpmd(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<TUnPackPPMDSeek>(m, kUnpackEntry))
    unpack(a.data(), o.data(), c.memory, c.order, PositionProgress, c.offset);
}

// The classic layout: the library finds the payload behind the classic header itself.
void UnpackPpmdClassic(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<TUnPackPPMDClassic>(m, kClassicEntry))
    unpack(a.data(), o.data(), c.memory, c.order, PositionProgress);
}

void PackPpmdSized(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<TPackToPPMDSkipSized>(m, kPackEntry))
    pack(s.data(), a.data(), c.memory, c.order, PositionProgress, c.offset, c.source_size);
}

void UnpackPpmdSized(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<TUnPackPPMDSeekSized>(m, kUnpackEntry))
    unpack(a.data(), o.data(), c.memory, c.order, PositionProgress, c.offset, c.source_size);
}

// HA takes the archive first in both directions.
void PackHa(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<THaPackFile>(m, kPackEntry))
    pack(a.data(), s.data(), HaOffset(c.offset), CallProcessData, m.ha_variant);
}

void UnpackHa(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<THaUnpackFile>(m, kUnpackEntry))
    unpack(a.data(), o.data(), HaOffset(c.offset), CallProcessData, m.ha_variant);
}

// Only a library that reports its failures has its answer read. Of these,
// tarvex answers -2 (kTarvexNoMemory in its tarvex_results.h) when its
// tables cannot be had: a shortage, not damage and not a failed write.
constexpr int32_t kGenericNoMemory = -2;

void PackGeneric(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<TCompress>(m, kPackEntry)) {
    const int32_t rc = pack(s.data(), a.data(), methods::PackLevel(m, c.lmem), c.offset, CountProgress);
    if (rc != 0 && m.reports_write_failures) {
      if (rc == kGenericNoMemory) throw CoderError(std::string(m.name) + " is out of memory", CoderFailure::kNoMemory);
      throw CoderError(std::string(m.name) + " pack failed");
    }
  }
}

// The level is the header's, unchanged.
void UnpackGeneric(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<TDecompress>(m, kUnpackEntry)) {
    const int32_t rc = unpack(a.data(), o.data(), c.lmem, c.offset, c.source_size, CountProgress);
    if (rc != 0 && m.reports_write_failures) {
      if (rc == kGenericNoMemory) throw CoderError(std::string(m.name) + " is out of memory", CoderFailure::kNoMemory);
      throw CoderError(std::string(m.name) + " data are damaged");
    }
  }
}

void PackHook(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<THookCompress>(m, kPackEntry))
    pack(s.data(), a.data(), c.offset, c.settings.hook_memory, c.settings.hook_limit, c.settings.hook_step,
         CountProgress);
}

void UnpackHook(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<THookDecompress>(m, kUnpackEntry)) unpack(a.data(), o.data(), c.offset, CountProgress);
}

void PackPpmz(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (Entry<TPpmzEncode>(m, kPackEntry)) PpmzPackFile(s.c_str(), a.c_str(), c.offset);
}

void UnpackPpmz(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (Entry<TPpmzDecode>(m, kUnpackEntry)) PpmzUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size);
}

// The plug-in's own coders, by methods::OwnCoder.
void PackAbc(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  AbcPackFile(s.c_str(), a.c_str(), c.offset);
}

void UnpackAbc(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  uint32_t crc = 0;
  AbcUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size, c.output_crc ? &crc : nullptr);
  if (c.output_crc != nullptr) *c.output_crc = crc;
}

void PackLzma(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  LzmaPackFile(s.c_str(), a.c_str(), c.offset, c.settings.lzma_dictionary_kb, c.settings.lzma_fast_bytes);
}

void UnpackLzma(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  LzmaUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size);
}

// bzip2 takes the level unclamped.
void PackBzip2(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  BZip2PackFile(s.c_str(), a.c_str(), c.offset, c.lmem);
}

void UnpackBzip2(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  BZip2UnpackFile(a.c_str(), o.c_str(), c.offset);
}

void PackSynLz(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  SynLZPackFile(s.c_str(), a.c_str(), c.offset, c.block_bytes, CountProgress);
}

void UnpackSynLz(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  uint32_t crc = 0;
  SynLZUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size, CountProgress, c.output_crc ? &crc : nullptr);
  if (c.output_crc != nullptr) *c.output_crc = crc;
}

void PackZzip(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  ZZipPackFile(s.c_str(), a.c_str(), c.offset, c.block_bytes, CountProgress);
}

void UnpackZzip(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  uint32_t crc = 0;
  ZZipUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size, CountProgress, c.output_crc ? &crc : nullptr);
  if (c.output_crc != nullptr) *c.output_crc = crc;
}

void NoCoder(const Method&, const MethodCall&, std::string&, std::string&) {}

// In methods::OwnCoder order.
constexpr Adapters kOwnAdapters[] = {
    {NoCoder, NoCoder},       {PackAbc, UnpackAbc},     {PackLzma, UnpackLzma},
    {PackBzip2, UnpackBzip2}, {PackSynLz, UnpackSynLz}, {PackZzip, UnpackZzip},
};
static_assert(std::size(kOwnAdapters) == methods::kOwnCoderCount);

const Adapters& OwnAdaptersOf(const Method& m) { return kOwnAdapters[static_cast<int>(m.own_coder)]; }

void PackOwn(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  OwnAdaptersOf(m).pack(m, c, s, a);
}

void UnpackOwn(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  OwnAdaptersOf(m).unpack(m, c, a, o);
}

// In methods::CallShape order.
constexpr Adapters kShapeAdapters[] = {
    {PackPpmd, UnpackPpmd}, {PackPpmdSized, UnpackPpmdSized}, {PackHa, UnpackHa},   {PackGeneric, UnpackGeneric},
    {PackHook, UnpackHook}, {PackPpmz, UnpackPpmz},           {PackOwn, UnpackOwn},
};
static_assert(std::size(kShapeAdapters) == methods::kCallShapeCount);

const Adapters& ShapeAdaptersOf(const Method& m) { return kShapeAdapters[static_cast<int>(m.shape)]; }

// The entry slot of the method's library that a call needs is bound; the
// plug-in's own coders need none.
bool EntryBound(const Method& m, int slot) {
  return m.library.file.empty() || BoundEntry(m.library.file, slot) != nullptr;
}

// The slot the unpack of this layout calls.
int UnpackSlot(bool classic) { return classic ? kClassicEntry : kUnpackEntry; }

}  // namespace

PackBinding PackByMethod(const std::string& source, const std::string& archive, const MethodCall& call) {
  LibraryScope libraries(call);
  std::string s = source, a = archive;
  const Method& method = methods::CodingMethod(call.method, call.classic);
  PackBinding found;
  found.coder_bound = EntryBound(method, kPackEntry);
  found.check_bound = EntryBound(method, UnpackSlot(call.classic));
  ShapeAdaptersOf(method).pack(method, call, s, a);
  return found;
}

void UnpackByMethod(const std::string& archive, const std::string& output, const MethodCall& call) {
  LibraryScope libraries(call);
  std::string a = archive, o = output;
  const Method& method = methods::CodingMethod(call.method, call.classic);
  // A number the table does not know binds nothing: its row 0 stays
  // unbound and the missing output judges the archive.
  const bool known = call.classic || methods::FindMethod(call.method) != nullptr;
  if (known && !EntryBound(method, UnpackSlot(call.classic)))
    throw CoderError(std::string(method.name) + ": the codec library " + std::string(method.library.file) +
                         std::string(methods::kLibrarySuffix) + " or its unpack entry is missing",
                     CoderFailure::kNotSupported);
  if (call.classic)
    UnpackPpmdClassic(method, call, a, o);
  else
    ShapeAdaptersOf(method).unpack(method, call, a, o);
}

bool UnpackWritesNamedFile(int32_t method, bool classic) {
  const Method& m = methods::CodingMethod(method, classic);
  return m.shape != methods::CallShape::kOwn && m.shape != methods::CallShape::kPpmz;
}
