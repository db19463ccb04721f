// Method 4: the PPMZ framing over the kestrune entry points bound for this
// operation. The dispatch has checked that the entry it needs is bound.
#include "binding.h"
#include "coder_error.h"
#include "coders.h"
#include "ppmz_framing.h"

void PpmzPackFile(const char* source, const char* archive, int32_t offset) {
  TPpmzEncode encode = BoundPpmzEncode();
  if (!encode) throw CoderError("PPMZ not loaded!");
  PpmzPackFileWith(encode, source, archive, offset);
}

void PpmzUnpackFile(const char* archive, const char* output, int32_t offset, int64_t max_output) {
  TPpmzDecode decode = BoundPpmzDecode();
  if (!decode) throw CoderError("PPMZ not loaded!");
  PpmzUnpackFileWith(decode, archive, output, offset, max_output);
}
