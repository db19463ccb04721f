// The result codes of the packer interface, one row each: value, name and
// the text the console shows. The rows are the only place a code or its text
// is spelled; Refusal carries a code from where a step refuses to the one
// mapper (failure.cpp).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// kErrBadArchive means the archive itself is bad (undecodable data, a CRC or
// size mismatch); the others name the step that failed. kErrNotSupported also
// answers an export called from inside another one on the same thread (from
// the host's progress routine, say).
#define ZERB_RESULT_CODES(ROW)                                      \
  ROW(kErrEndOfArchive, 10, "no entry")                             \
  ROW(kErrNoMemory, 11, "not enough memory")                        \
  ROW(kErrBadArchive, 13, "damaged archive or CRC mismatch")        \
  ROW(kErrNotRecognised, 14, "not an archive")                      \
  ROW(kErrOpenFailed, 15, "a file could not be opened")             \
  ROW(kErrCreateFailed, 16, "the output file could not be created") \
  ROW(kErrReadFailed, 18, "a file could not be read")               \
  ROW(kErrWriteFailed, 19, "a file could not be written")           \
  ROW(kErrAborted, 21, "cancelled")                                 \
  ROW(kErrNoFiles, 22, "no such file")                              \
  ROW(kErrNotSupported, 24, "the codec library of the archive's method is not installed")

#define ZERB_RESULT_CODE_CONSTANT(name, value, text) inline constexpr int32_t name = value;
ZERB_RESULT_CODES(ZERB_RESULT_CODE_CONSTANT)
#undef ZERB_RESULT_CODE_CONSTANT

struct ResultCodeRow {
  int32_t value;
  const char* name;
  const char* text;
};

#define ZERB_RESULT_CODE_ROW(name, value, text) {value, #name, text},
inline constexpr ResultCodeRow kResultCodes[] = {ZERB_RESULT_CODES(ZERB_RESULT_CODE_ROW)};
#undef ZERB_RESULT_CODE_ROW

// The row of a code; null for 0 and for a value no row has.
constexpr const ResultCodeRow* FindResultCode(int32_t value) {
  for (const ResultCodeRow& row : kResultCodes)
    if (row.value == value) return &row;
  return nullptr;
}

// A step that refuses to go on: the code the export answers and, when not
// empty, the message the user is shown (the mapper shows it).
class Refusal : public std::runtime_error {
 public:
  explicit Refusal(int32_t code, std::string message = {})
      : std::runtime_error(message), code_(code), message_(std::move(message)) {}
  int32_t Code() const { return code_; }
  const std::string& Message() const { return message_; }

 private:
  int32_t code_;
  std::string message_;
};
