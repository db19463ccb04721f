/*
 * Turns the exception being handled into a WCX result code. A Refusal shows its message and
 * answers its own code. Otherwise the step decides: pack and unpack go through PackOrUnpackCode, a
 * header read splits I/O failures from the rest, and each export catch-all answers one fixed code.
 * Both functions rethrow with a bare throw, so they work only inside a catch block.
 */
#include "failure.h"

#include <new>

#include "coder_error.h"
#include "platform.h"
#include "progress.h"
#include "stream_io.h"
#include "wcxhead.h"

namespace {

int32_t PackOrUnpackCode(bool unpacking) {
  // Checked before rethrowing, so a cancel wins over whatever exception it caused. An IoError
  // thrown while cancelling still gives kErrAborted.
  if (g_cancel_requested) return kErrAborted;
  try {
    throw;
  } catch (const zplat::WriteStopped&) {
    return kErrAborted;
  } catch (const zplat::OutputOverrun&) {
    return kErrBadArchive;  // the data decode to more than the archive records
  } catch (const zplat::IoError& e) {
    switch (e.Failure()) {
      case zplat::IoFailure::kOpen:
        return kErrOpenFailed;
      case zplat::IoFailure::kCreate:
        return kErrCreateFailed;
      case zplat::IoFailure::kRead:
        return kErrReadFailed;
      // A payload that ends early is damage; a source that shrank is not.
      case zplat::IoFailure::kTruncated:
        // The flag chooses between a damaged archive and a failed write or read. A plain
        // CoderError gives kErrBadArchive when unpacking and kErrWriteFailed when packing.
        return unpacking ? kErrBadArchive : kErrReadFailed;
      case zplat::IoFailure::kWrite:
        return kErrWriteFailed;
    }
    // Reached only for a failure value outside the listed cases.
    return kErrWriteFailed;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  } catch (const CoderError& e) {
    if (e.Failure() == CoderFailure::kAborted) return kErrAborted;
    if (e.Failure() == CoderFailure::kNoMemory) return kErrNoMemory;
    if (e.Failure() == CoderFailure::kNotSupported) return kErrNotSupported;
    return unpacking ? kErrBadArchive : kErrWriteFailed;
  } catch (...) {
    // Anything unforeseen counts as a coder's failure.
    return unpacking ? kErrBadArchive : kErrWriteFailed;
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
        return kErrOpenFailed;
      } catch (...) {
        return kErrBadArchive;
      }
    case Direction::kOpenExport:
      return kErrNotRecognised;
    case Direction::kProcessExport:
      return kErrBadArchive;
    case Direction::kPackExport:
      return kErrWriteFailed;
  }
  return kErrWriteFailed;
}
