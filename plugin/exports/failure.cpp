#include "failure.h"

#include <new>

#include "coder_error.h"
#include "platform.h"
#include "progress.h"
#include "stream_io.h"
#include "wcxhead.h"

namespace {

int32_t PackOrUnpackCode(bool unpacking) {
  if (g_cancel_requested) return ErrAborted;
  try {
    throw;
  } catch (const zplat::WriteStopped&) {
    return ErrAborted;
  } catch (const zplat::OutputOverrun&) {
    return ErrBadArchive;  // the data decode to more than the archive records
  } catch (const zplat::IoError& e) {
    switch (e.Failure()) {
      case zplat::IoFailure::kOpen:
        return ErrOpenFailed;
      case zplat::IoFailure::kCreate:
        return ErrCreateFailed;
      case zplat::IoFailure::kRead:
        return ErrReadFailed;
      // A payload that ends early is damage; a source that shrank is not.
      case zplat::IoFailure::kTruncated:
        return unpacking ? ErrBadArchive : ErrReadFailed;
      case zplat::IoFailure::kWrite:
        return ErrWriteFailed;
    }
    return ErrWriteFailed;
  } catch (const std::bad_alloc&) {
    return ErrNoMemory;
  } catch (const CoderError& e) {
    if (e.Failure() == CoderFailure::kAborted) return ErrAborted;
    if (e.Failure() == CoderFailure::kNoMemory) return ErrNoMemory;
    if (e.Failure() == CoderFailure::kNotSupported) return ErrNotSupported;
    return unpacking ? ErrBadArchive : ErrWriteFailed;
  } catch (...) {
    // Anything unforeseen counts as a coder's failure.
    return unpacking ? ErrBadArchive : ErrWriteFailed;
  }
}

}  // namespace

int32_t CurrentFailureCode(Direction direction) {
  try {
    throw;
  } catch (const Refusal& refusal) {
    if (!refusal.Message().empty()) zplat::ShowMessage(refusal.Message());
    return refusal.Code();
  } catch (...) {
  }
  switch (direction) {
    case Direction::kPack:
      return PackOrUnpackCode(false);
    case Direction::kUnpack:
      return PackOrUnpackCode(true);
    case Direction::kHeader:
      // An archive that cannot be read could as well not be there.
      try {
        throw;
      } catch (const zplat::IoError&) {
        return ErrOpenFailed;
      } catch (...) {
        return ErrBadArchive;
      }
    case Direction::kOpenExport:
      return ErrNotRecognised;
    case Direction::kProcessExport:
      return ErrBadArchive;
    case Direction::kPackExport:
      return ErrWriteFailed;
  }
  return ErrWriteFailed;
}
