// The one error a coder of the plug-in raises when it cannot finish (besides
// zplat::IoError for a file that fails); the pack and unpack drivers turn it
// into a result code in one place.
#pragma once

#include <stdexcept>
#include <string>

// What the result code needs to know beyond "this coder failed".
enum class CoderFailure {
  kFailed,   // the data or the settings do not code: a bad archive when unpacking
  kAborted,       // the host asked to stop
  kNoMemory,      // a work area could not be had: never blamed on the data
  kNotSupported,  // the method cannot run here (its codec library is missing): never blamed on the data
};

class CoderError : public std::runtime_error {
 public:
  explicit CoderError(const std::string& message, CoderFailure failure = CoderFailure::kFailed)
      : std::runtime_error(message), failure_(failure) {}
  CoderFailure Failure() const { return failure_; }

 private:
  CoderFailure failure_;
};
