// The one place where a failure raised inside the plug-in becomes a WCX
// result code, so every export tells the user which step failed.
#pragma once

#include <cstdint>

// The step a failure happened in: the same failure may mean a different
// code in another step.
enum class Direction {
  kPack,    // a pack and its check
  kUnpack,  // a test or an extraction
  kHeader,  // ReadHeader: the archive's header could not be read
  // The catch-alls of the exports, for what escaped every step above: each
  // export answers its own one code.
  kOpenExport,     // OpenArchive: kErrNotRecognised
  kProcessExport,  // ProcessFile: kErrBadArchive
  kPackExport,     // PackFiles, PackToMem and a memory-pack step: kErrWriteFailed
};

// The result code of the exception being handled: call it only inside a
// catch block. A Refusal answers its own code, and its message is shown
// here. Otherwise a cancel the host asked for wins over whatever it caused
// (in a pack or unpack); undecodable data is kErrBadArchive only when
// unpacking.
int32_t CurrentFailureCode(Direction direction);
