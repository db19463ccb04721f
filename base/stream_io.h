// The one way a coder reads its input and writes its output: a source that
// reads a file from an offset on, and a sink that creates a file, writes
// it from an offset on and tells a callback how much work is done. A sink
// made with an operation's OutputLimits charges its writes to them (or,
// with a tally there, writes no file and only counts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform.h"

namespace zplat {

// Told how many units of work (bytes, as the caller counts them) a step
// covered; the answer is not read.
using CountCallback = int32_t (*)(int32_t count);

// An existing file read from `offset` on. Throws IoError.
class ByteSource {
 public:
  ByteSource(const std::string& path, int64_t offset);
  ByteSource(ByteSource&&) = default;
  ByteSource& operator=(ByteSource&&) = default;

  // Up to n bytes; 0 at the end.
  size_t Read(void* buffer, size_t n);
  // Until n bytes or the end; returns the count.
  size_t ReadFull(void* buffer, size_t n);
  // Until n bytes or the end, from the absolute offset pos; the read
  // position stays. Safe on several threads at once.
  size_t ReadFullAt(void* buffer, size_t n, int64_t pos) const { return file_.ReadFullAt(buffer, n, pos); }
  // The whole file's size when it was opened.
  int64_t Size() const { return size_; }
  // Moves the read position to an absolute offset (a driver that must read
  // a part again).
  void Seek(int64_t offset);
  // Bytes behind the read position, 0 past the end.
  int64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }
  const std::string& Path() const { return file_.Path(); }
  void Close() { file_.Close(); }

 private:
  File file_;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// Raised by a write that would take the outputs of one OutputLimits past
// their room.
class OutputOverrun : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by a write after the stop flag of its OutputLimits was set.
class WriteStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of the sinks that write to it instead of a file, and their
// CRC-32: an entry is tested without any room on disk.
class CountingOutput {
 public:
  // A sink was made (and not discarded): the coder produced an output.
  bool Made() const { return made_; }
  int64_t Bytes() const { return bytes_; }
  // The standard CRC-32 of the bytes.
  uint32_t Crc32() const { return ~crc_; }

 private:
  friend class ByteSink;
  void Reset(bool made) {
    made_ = made;
    bytes_ = 0;
    crc_ = ~0u;
  }
  bool made_ = false;
  int64_t bytes_ = 0;
  uint32_t crc_ = ~0u;  // the register
};

// What the outputs of one operation may do, owned by the operation for one
// entry and handed to every sink its coder makes. An unpack gives the size
// the archive records as the room, so a decoder fed hostile data stops
// there instead of filling the disk; stop is the host's cancel.
struct OutputLimits {
  int64_t room = INT64_MAX;         // bytes all its sinks together may still write
  const bool* stop = nullptr;       // once *stop is true every write is refused; null: never
  CountingOutput* tally = nullptr;  // when given, its sinks make no file and count here

  // Counts n bytes written to `what` (a file name, for the message): throws
  // WriteStopped after the stop, OutputOverrun past the room.
  void Charge(size_t n, const std::string& what);
};

// A file written from `offset` on (the bytes before it are left to the
// caller). Made with limits, it creates a new name (an existing file is an
// error), charges every write to them and, with a tally there, makes no
// file at all; made without, it replaces a regular file of that name.
// Throws IoError.
class ByteSink {
 public:
  ByteSink(const std::string& path, int64_t offset, CountCallback progress = nullptr, OutputLimits* limits = nullptr);
  ByteSink(ByteSink&&) = default;
  ByteSink& operator=(ByteSink&&) = default;

  void Write(const void* data, size_t n);
  // Reports count to the progress callback, when there is one.
  void Count(int64_t count) const;
  const std::string& Path() const { return path_; }
  // Flushes and closes; a failure throws.
  void Close() { file_.Close(); }
  // Closes and removes the file, for a result that must not stay behind.
  void Discard() noexcept;

 private:
  CountingOutput* Tally() const { return limits_ != nullptr ? limits_->tally : nullptr; }

  File file_;
  std::string path_;
  CountCallback progress_;
  OutputLimits* limits_;
};

}  // namespace zplat
