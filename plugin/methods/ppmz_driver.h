// PPMZ block framing around the outside block coder: records of
// (coded length, raw length, coded data) from the payload offset to the
// end of the archive. The coder's entry points come in as arguments, so
// the framing does not care where they were bound.
#pragma once

#include <cstdint>

#include "binding.h"  // TPpmzEncode, TPpmzDecode
#include "stream_io.h"

// kestrune block coder: encode codes in+1024 into out+1024 and answers the
// coded size; decode reads in+0 and leaves count bytes at out+1024.

// Size of every source block but the last.
constexpr int32_t kPpmzBlockSize = 131072;

// The output is charged to limits (null for none).
void PpmzPackFileWith(TPpmzEncode encode, const char* source, const char* archive, int32_t offset,
                      zplat::OutputLimits* limits = nullptr);
// Writes at most max_output bytes (the entry's recorded size): a record
// that would take the output past it is damaged.
void PpmzUnpackFileWith(TPpmzDecode decode, const char* archive, const char* output, int32_t offset, int64_t max_output,
                        zplat::OutputLimits* limits = nullptr);
