/*
 * Sends one pack or unpack to the coder of the current method. DispatchRow turns the method number
 * and layout held in CoreState into a row. Each public call holds a LibraryScope for its whole
 * run, switches on the row and calls either a plug-in function or an entry that BoundAs found in a
 * codec library. When BoundAs finds no entry, the call is skipped and the function still answers
 * 0, so the caller must look at the output to tell. Values beyond the arguments, such as Lmem,
 * SourceSize and the hook and LZMA settings, come from CoreState.
 */
#include "dispatch.h"

#include <algorithm>

#include "binding.h"
#include "coder_error.h"
#include "coders.h"
#include "core_state.h"
#include "progress.h"

namespace {

// Binds for one call and frees on every way out, also when a coder raises,
// so no library outlives the operation that needed it.
class LibraryScope {
 public:
  // Construction loads the libraries and destruction frees them. Copying is deleted, so one scope
  // frees exactly once.
  LibraryScope() { LoadMethodLibrary(); }
  ~LibraryScope() { FreeMethodLibraries(); }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;
};

// The library of a row with the generic compress/decompress shape.
CodecLib GenericLibrary(int32_t row) {
  // Only rows of the default branch reach here. Any row not listed, 19 among them, maps to
  // Hentrask.
  switch (row) {
    case 5: return CodecLib::Dovelin;
    case 6: return CodecLib::Farunex;
    case 7: return CodecLib::Lumbrix;
    case 8: return CodecLib::Nerolth;
    case 9: return CodecLib::Pelvasko;
    case 12: return CodecLib::Tarvex;
    case 14: return CodecLib::Ibrenta;
    case 16: return CodecLib::Jostrel;
    case 18: return CodecLib::Golvira;
    default: return CodecLib::Hentrask;  // 19
  }
}

// The level a pack hands over: BZIP and OCAMYD take at most 9, LZPX at
// most 8 (signed, no lower bound); unpacking passes Lmem unchanged.
int32_t PackLevel(int32_t row, int32_t lmem) {
  // For example, Lmem 12 gives 9 on rows 16 and 19 and 8 on row 18, while Lmem -3 passes through
  // unchanged. Every other row takes Lmem as it is.
  if (row == 16 || row == 19) return std::min(lmem, int32_t{9});
  if (row == 18) return std::min(lmem, int32_t{8});
  return lmem;
}

// HA takes the offset plus 8, in 32-bit arithmetic.
int32_t HaOffset(int32_t offset) { return static_cast<int32_t>(static_cast<uint32_t>(offset) + 8u); }

}  // namespace

// The classic layout always uses row 0. A number outside 1..21 also falls back to row 0, so method
// 25 packs like row 0 while method 7 keeps row 7.
int32_t DispatchRow(int32_t method, bool classic) {
  if (classic) return 0;
  return method >= 1 && method <= 21 ? method : 0;
}

int32_t PackByMethod(const std::string& source, const std::string& archive, int32_t memory, int32_t order,
                     int32_t offset) {
  // Declared first, so the libraries stay loaded until every coder call below has returned or
  // thrown.
  LibraryScope libraries;
  const CoreStateRecord& st = CoreState;
  // The libraries take mutable names; they own nothing of ours.
  std::string s = source, a = archive;
  const int32_t row = DispatchRow(st.MethodNumber, st.ClassicMode != 0);
  switch (row) {
    case 0:
    case 3:
      // Rows 0 and 3 share one entry shape and differ only in the library: row 0 uses Orvanel and
      // row 3 uses Quessor.
      if (auto pack = BoundAs<TPackToPPMDSkip>(row == 0 ? CodecLib::Orvanel : CodecLib::Quessor, kPackEntry))
        pack(s.data(), a.data(), memory, order, PositionProgress, offset);
      return 0;
    case 1:
    case 2:
      // HA takes the archive before the source, the offset plus 8, and the row itself as its last
      // argument.
      if (auto pack = BoundAs<THaPackFile>(CodecLib::Mavrose, kPackEntry))
        pack(a.data(), s.data(), HaOffset(offset), CallProcessData, row);
      return 0;
    case 4:
      // Row 4 runs the plug-in's PPMZ coder only after its encode entry is bound.
      if (BoundPpmzEncode()) PpmzPackFile(s.c_str(), a.c_str(), offset);
      return 0;
    case 10:
      // Rows 10, 11, 13, 20 and 21 call plug-in functions with no binding check, and their errors
      // reach the caller as raised.
      AbcPackFile(s.c_str(), a.c_str(), offset);
      return 0;
    case 11:
      LzmaPackFile(s.c_str(), a.c_str(), offset, st.LzmaDictKB, st.LzmaFastBytes);
      return 0;
    case 12:
      if (auto pack = BoundAs<TCompress>(CodecLib::Tarvex, kPackEntry))
        if (pack(s.data(), a.data(), st.Lmem, offset, CountProgress) != 0) throw CoderError("S3A pack failed");
      return 0;
    case 13:
      BZip2PackFile(s.c_str(), a.c_str(), offset, st.Lmem);
      return 0;
    case 15:
      if (auto pack = BoundAs<THookCompress>(CodecLib::Kalvuna, kPackEntry))
        pack(s.data(), a.data(), offset, st.HookMem, st.HookLimit, st.HookStep, CountProgress);
      return 0;
    case 17:
      if (auto pack = BoundAs<TPackToPPMDSkipSized>(CodecLib::Tindrel, kPackEntry))
        pack(s.data(), a.data(), memory, order, PositionProgress, offset, st.SourceSize);
      return 0;
    case 20:
      SynLZPackFile(s.c_str(), a.c_str(), offset, st.BlockBytes, CountProgress);
      return 0;
    case 21:
      ZZipPackFile(s.c_str(), a.c_str(), offset, st.BlockBytes, CountProgress);
      return 0;
    default:  // 5..9, 14, 16, 18, 19
      if (auto pack = BoundAs<TCompress>(GenericLibrary(row), kPackEntry))
        pack(s.data(), a.data(), PackLevel(row, st.Lmem), offset, CountProgress);
      return 0;
  }
}

int32_t UnpackByMethod(const std::string& archive, const std::string& output, int32_t memory, int32_t order,
                       int32_t offset) {
  // The same scope keeps the libraries loaded for the whole unpack.
  LibraryScope libraries;
  const CoreStateRecord& st = CoreState;
  std::string a = archive, o = output;
  // The classic path ignores MethodNumber and the offset; its entry gets only the memory and
  // order.
  if (st.ClassicMode) {
    // The classic entry finds the payload behind the classic header itself.
    if (auto unpack = BoundAs<TUnPackPPMDClassic>(CodecLib::Orvanel, kClassicEntry))
      unpack(a.data(), o.data(), memory, order, PositionProgress);
    return 0;
  }
  // Classic archives have returned above, so the row comes from the method number alone.
  const int32_t row = DispatchRow(st.MethodNumber, false);
  switch (row) {
    case 0:
    case 3:
      if (auto unpack = BoundAs<TUnPackPPMDSeek>(row == 0 ? CodecLib::Orvanel : CodecLib::Quessor, kUnpackEntry))
        unpack(a.data(), o.data(), memory, order, PositionProgress, offset);
      return 0;
    case 1:
    case 2:
      if (auto unpack = BoundAs<THaUnpackFile>(CodecLib::Mavrose, kUnpackEntry))
        unpack(a.data(), o.data(), HaOffset(offset), CallProcessData, row);
      return 0;
    case 4:
      // Rows 4, 10, 11, 12, 17, 20, 21 and the generic rows pass the SourceSize read from the
      // header; rows 0 to 3, 13 and 15 do not.
      if (BoundPpmzDecode()) PpmzUnpackFile(a.c_str(), o.c_str(), offset, st.SourceSize);
      return 0;
    case 10:
      AbcUnpackFile(a.c_str(), o.c_str(), offset, st.SourceSize);
      return 0;
    case 11:
      LzmaUnpackFile(a.c_str(), o.c_str(), offset, st.SourceSize);
      return 0;
    case 12:
      if (auto unpack = BoundAs<TDecompress>(CodecLib::Tarvex, kUnpackEntry))
        if (unpack(a.data(), o.data(), st.Lmem, offset, st.SourceSize, CountProgress) != 0)
          throw CoderError("S3A data are damaged");
      return 0;
    case 13:
      BZip2UnpackFile(a.c_str(), o.c_str(), offset);
      return 0;
    case 15:
      if (auto unpack = BoundAs<THookDecompress>(CodecLib::Kalvuna, kUnpackEntry))
        unpack(a.data(), o.data(), offset, CountProgress);
      return 0;
    case 17:
      if (auto unpack = BoundAs<TUnPackPPMDSeekSized>(CodecLib::Tindrel, kUnpackEntry))
        unpack(a.data(), o.data(), memory, order, PositionProgress, offset, st.SourceSize);
      return 0;
    case 20:
      SynLZUnpackFile(a.c_str(), o.c_str(), offset, st.SourceSize, CountProgress);
      return 0;
    case 21:
      ZZipUnpackFile(a.c_str(), o.c_str(), offset, st.SourceSize, CountProgress);
      return 0;
    default:  // 5..9, 14, 16, 18, 19: the level is Lmem as read from the header
      if (auto unpack = BoundAs<TDecompress>(GenericLibrary(row), kUnpackEntry))
        unpack(a.data(), o.data(), st.Lmem, offset, st.SourceSize, CountProgress);
      return 0;
  }
}
