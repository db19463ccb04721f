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
using Adapter = int32_t (*)(const Method& method, const MethodCall& call, std::string& from, std::string& to);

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

int32_t PackPpmd(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<TPackToPPMDSkip>(m, kPackEntry))
    pack(s.data(), a.data(), c.memory, c.order, PositionProgress, c.offset);
  return 0;
}

int32_t UnpackPpmd(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<TUnPackPPMDSeek>(m, kUnpackEntry))
    unpack(a.data(), o.data(), c.memory, c.order, PositionProgress, c.offset);
  return 0;
}

// The classic layout: the library finds the payload behind the classic header itself.
int32_t UnpackPpmdClassic(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<TUnPackPPMDClassic>(m, kClassicEntry))
    unpack(a.data(), o.data(), c.memory, c.order, PositionProgress);
  return 0;
}

int32_t PackPpmdSized(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<TPackToPPMDSkipSized>(m, kPackEntry))
    pack(s.data(), a.data(), c.memory, c.order, PositionProgress, c.offset, c.source_size);
  return 0;
}

int32_t UnpackPpmdSized(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<TUnPackPPMDSeekSized>(m, kUnpackEntry))
    unpack(a.data(), o.data(), c.memory, c.order, PositionProgress, c.offset, c.source_size);
  return 0;
}

// HA takes the archive first in both directions.
int32_t PackHa(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<THaPackFile>(m, kPackEntry))
    pack(a.data(), s.data(), HaOffset(c.offset), CallProcessData, m.ha_variant);
  return 0;
}

int32_t UnpackHa(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<THaUnpackFile>(m, kUnpackEntry))
    unpack(a.data(), o.data(), HaOffset(c.offset), CallProcessData, m.ha_variant);
  return 0;
}

// Only a library that reports its failures has its answer read.
int32_t PackGeneric(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<TCompress>(m, kPackEntry))
    if (pack(s.data(), a.data(), methods::PackLevel(m, c.lmem), c.offset, CountProgress) != 0 &&
        m.reports_write_failures)
      throw CoderError(std::string(m.name) + " pack failed");
  return 0;
}

// The level is the header's, unchanged.
int32_t UnpackGeneric(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<TDecompress>(m, kUnpackEntry))
    if (unpack(a.data(), o.data(), c.lmem, c.offset, c.source_size, CountProgress) != 0 && m.reports_write_failures)
      throw CoderError(std::string(m.name) + " data are damaged");
  return 0;
}

int32_t PackHook(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (auto pack = Entry<THookCompress>(m, kPackEntry))
    pack(s.data(), a.data(), c.offset, c.hook_mem, c.hook_limit, c.hook_step, CountProgress);
  return 0;
}

int32_t UnpackHook(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (auto unpack = Entry<THookDecompress>(m, kUnpackEntry)) unpack(a.data(), o.data(), c.offset, CountProgress);
  return 0;
}

int32_t PackPpmz(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  if (Entry<TPpmzEncode>(m, kPackEntry)) PpmzPackFile(s.c_str(), a.c_str(), c.offset);
  return 0;
}

int32_t UnpackPpmz(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  if (Entry<TPpmzDecode>(m, kUnpackEntry)) PpmzUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size);
  return 0;
}

// The plug-in's own coders, by methods::OwnCoder.
int32_t PackAbc(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  AbcPackFile(s.c_str(), a.c_str(), c.offset);
  return 0;
}

int32_t UnpackAbc(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  AbcUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size);
  return 0;
}

int32_t PackLzma(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  LzmaPackFile(s.c_str(), a.c_str(), c.offset, c.lzma_dict_kb, c.lzma_fast_bytes);
  return 0;
}

int32_t UnpackLzma(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  LzmaUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size);
  return 0;
}

// The bzip2 adapter takes the level unclamped.
int32_t PackBzip2(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  BZip2PackFile(s.c_str(), a.c_str(), c.offset, c.lmem);
  return 0;
}

int32_t UnpackBzip2(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  BZip2UnpackFile(a.c_str(), o.c_str(), c.offset);
  return 0;
}

int32_t PackSynLz(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  SynLZPackFile(s.c_str(), a.c_str(), c.offset, c.block_bytes, CountProgress);
  return 0;
}

int32_t UnpackSynLz(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  SynLZUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size, CountProgress);
  return 0;
}

int32_t PackZzip(const Method&, const MethodCall& c, std::string& s, std::string& a) {
  ZZipPackFile(s.c_str(), a.c_str(), c.offset, c.block_bytes, CountProgress);
  return 0;
}

int32_t UnpackZzip(const Method&, const MethodCall& c, std::string& a, std::string& o) {
  ZZipUnpackFile(a.c_str(), o.c_str(), c.offset, c.source_size, CountProgress);
  return 0;
}

int32_t NoCoder(const Method&, const MethodCall&, std::string&, std::string&) { return 0; }

// In methods::OwnCoder order.
constexpr Adapters kOwnAdapters[] = {
    {NoCoder, NoCoder},       {PackAbc, UnpackAbc},     {PackLzma, UnpackLzma},
    {PackBzip2, UnpackBzip2}, {PackSynLz, UnpackSynLz}, {PackZzip, UnpackZzip},
};
static_assert(std::size(kOwnAdapters) == methods::kOwnCoderCount);

const Adapters& OwnAdaptersOf(const Method& m) { return kOwnAdapters[static_cast<int>(m.own_coder)]; }

int32_t PackOwn(const Method& m, const MethodCall& c, std::string& s, std::string& a) {
  return OwnAdaptersOf(m).pack(m, c, s, a);
}

int32_t UnpackOwn(const Method& m, const MethodCall& c, std::string& a, std::string& o) {
  return OwnAdaptersOf(m).unpack(m, c, a, o);
}

// In methods::CallShape order.
constexpr Adapters kShapeAdapters[] = {
    {PackPpmd, UnpackPpmd}, {PackPpmdSized, UnpackPpmdSized}, {PackHa, UnpackHa}, {PackGeneric, UnpackGeneric},
    {PackHook, UnpackHook}, {PackPpmz, UnpackPpmz},           {PackOwn, UnpackOwn},
};
static_assert(std::size(kShapeAdapters) == methods::kCallShapeCount);

const Adapters& ShapeAdaptersOf(const Method& m) { return kShapeAdapters[static_cast<int>(m.shape)]; }

}  // namespace

int32_t PackByMethod(const std::string& source, const std::string& archive, const MethodCall& call) {
  LibraryScope libraries(call);
  std::string s = source, a = archive;
  const Method& method = methods::CodingMethod(call.method, call.classic);
  return ShapeAdaptersOf(method).pack(method, call, s, a);
}

int32_t UnpackByMethod(const std::string& archive, const std::string& output, const MethodCall& call) {
  LibraryScope libraries(call);
  std::string a = archive, o = output;
  const Method& method = methods::CodingMethod(call.method, call.classic);
  if (call.classic) return UnpackPpmdClassic(method, call, a, o);
  return ShapeAdaptersOf(method).unpack(method, call, a, o);
}
