// Codec libraries (named in the method table) bound by file name from the
// plug-in's directory for the length of one pack or unpack. Every handle
// and entry slot is a process-wide global, empty unless an operation is
// running.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "progress.h"

// Call shapes of the codec libraries' entry points. Only the result of
// ppmzencode is read; tarvex answers 0 or -1 from compress/decompress.
extern "C" {
// orvanel, quessor: source, archive, memory (MB), order, progress, offset.
typedef int32_t (*TPackToPPMDSkip)(char* source, char* archive, int32_t memory, int32_t order,
                                   TPositionProgress progress, int32_t offset);
// tindrel: the same plus the source size.
typedef int32_t (*TPackToPPMDSkipSized)(char* source, char* archive, int32_t memory, int32_t order,
                                        TPositionProgress progress, int32_t offset, int32_t size);
typedef int32_t (*TUnPackPPMDSeek)(char* archive, char* output, int32_t memory, int32_t order,
                                   TPositionProgress progress, int32_t offset);
typedef int32_t (*TUnPackPPMDSeekSized)(char* archive, char* output, int32_t memory, int32_t order,
                                        TPositionProgress progress, int32_t offset, int32_t size);
// The classic layout: the library finds the payload behind the header itself.
typedef int32_t (*TUnPackPPMDClassic)(char* archive, char* output, int32_t memory, int32_t order,
                                      TPositionProgress progress);
// mavrose: archive first in both directions; offset is PayloadOffset + 8,
// variant 1 (HSC) or 2 (ASC).
typedef int32_t (*THaPackFile)(char* archive, char* source, int32_t offset, TProcessDataProc progress, int32_t variant);
typedef int32_t (*THaUnpackFile)(char* archive, char* output, int32_t offset, TProcessDataProc progress,
                                 int32_t variant);
// The generic shape (dovelin ... pelvasko, tarvex).
typedef int32_t (*TCompress)(char* source, char* archive, int32_t level, int32_t offset, TCountProgress progress);
typedef int32_t (*TDecompress)(char* archive, char* output, int32_t level, int32_t offset, int32_t size,
                               TCountProgress progress);
// kalvuna.
typedef int32_t (*THookCompress)(char* source, char* archive, int32_t offset, int32_t hookmem, int32_t hooklimit,
                                 int32_t hookstep, TCountProgress progress);
typedef int32_t (*THookDecompress)(char* archive, char* output, int32_t offset, TCountProgress progress);
// kestrune block coder: encode codes in+1024 into out+1024 and answers the
// coded size; decode reads in+0 and leaves count bytes at out+1024.
typedef int32_t (*TPpmzEncode)(void* in, void* out, int32_t count);
typedef int32_t (*TPpmzDecode)(void* in, void* out, int32_t count);
}

// Frees every library, then binds those that the method and layout need
// from plugin_dir (with its trailing '/'): the classic method's library
// when classic, and the library of the method's own row, once each and in
// that order. Problems go to the message sink; nothing is thrown.
void LoadMethodLibraryFor(int32_t method, bool classic, const std::string& plugin_dir);
// Frees every bound library and empties its handle and entry slots.
void FreeMethodLibraries();

// While an object of this class lives, each message of the binding is
// shown once: one operation that binds more than once (a pack and the
// check of what it wrote) tells the user of a missing library or entry
// once, as one binding would. Scopes do not nest.
class BindingMessagesOnce {
 public:
  BindingMessagesOnce();
  ~BindingMessagesOnce();
  BindingMessagesOnce(const BindingMessagesOnce&) = delete;
  BindingMessagesOnce& operator=(const BindingMessagesOnce&) = delete;
};

// The entry slot `index` of the library (methods::kPackEntry ...), or
// nullptr when it is empty or the library is not bound.
void* BoundEntry(std::string_view file, int index);

template <typename F>
F BoundAs(std::string_view file, int index) {
  return reinterpret_cast<F>(BoundEntry(file, index));
}

// The block coder's entries of the PPMZ method's library.
TPpmzEncode BoundPpmzEncode();
TPpmzDecode BoundPpmzDecode();
