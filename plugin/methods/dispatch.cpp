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

// The context of a call to one of the plug-in's own drivers.
DriverContext ContextOf(const MethodCall& c, const std::string& from, const std::string& to) {
  DriverContext d;
  d.from = from;
  d.to = to;
  d.offset = c.offset;
  d.max_output = c.source_size;
  d.level = c.lmem;
  d.block_bytes = c.block_bytes;
  d.lzma_dict_kb = c.settings.lzma_dictionary_kb;
  d.lzma_fast_bytes = c.settings.lzma_fast_bytes;
  d.progress = CountProgress;
  d.limits = c.limits;
  return d;
}

// An unpack whose driver leaves the output's CRC-32 answers it only once
// it has finished.
void UnpackWith(const OwnDriver& driver, const MethodCall& c, const std::string& a, const std::string& o) {
  DriverContext d = ContextOf(c, a, o);
  uint32_t crc = 0;
  const bool leaves_crc = c.output_crc != nullptr && driver.leaves_output_crc;
  if (leaves_crc) d.output_crc = &crc;
  driver.unpack(d);
  if (leaves_crc) *c.output_crc = crc;
}

void PackPpmz(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (Entry<TPpmzEncode>(m, kPackEntry)) kPpmzDriver.pack(ContextOf(c, s, a));
}

void UnpackPpmz(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (Entry<TPpmzDecode>(m, kUnpackEntry)) UnpackWith(kPpmzDriver, c, a, o);
}

// The plug-in's own drivers, in methods::OwnCoder order.
constexpr const OwnDriver* kOwnDrivers[] = {
    nullptr, &kAbcDriver, &kLzmaDriver, &kBzip2Driver, &kSynLzDriver, &kZzipDriver,
};
static_assert(std::size(kOwnDrivers) == methods::kOwnCoderCount);

const OwnDriver* OwnDriverOf(const Method& m) { return kOwnDrivers[static_cast<int>(m.own_coder)]; }

void PackOwn(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (const OwnDriver* driver = OwnDriverOf(m)) driver->pack(ContextOf(c, s, a));
}

void UnpackOwn(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (const OwnDriver* driver = OwnDriverOf(m)) UnpackWith(*driver, c, a, o);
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
