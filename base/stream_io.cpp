/*
 * ByteSource reads a file from an offset and tracks its own position. ByteSink either writes a
 * file or, when Tally() gives a counting output, only adds up the bytes and their CRC-32. Each
 * write is first charged against OutputLimits. Discard either resets the tally or closes and
 * removes the file.
 */
#include "stream_io.h"

#include "crc32.h"

namespace zplat {

void OutputLimits::Charge(size_t n, const std::string& what) {
  if (stop != nullptr && *stop) throw WriteStopped("cancelled while writing '" + what + "'");
  // The check comes before room shrinks, so a refused write leaves room unchanged: room 10 and n
  // 12 throws with room still 10.
  if (static_cast<uint64_t>(n) > static_cast<uint64_t>(room))
    throw OutputOverrun("'" + what + "' would grow past the size the archive records");
  room -= static_cast<int64_t>(n);
}

ByteSource::ByteSource(const std::string& path, int64_t offset) : file_(File::OpenRead(path)) {
  size_ = file_.Size();
  file_.Seek(offset);
  position_ = offset;
}

void ByteSource::Seek(int64_t offset) {
  file_.Seek(offset);
  position_ = offset;
}

size_t ByteSource::Read(void* buffer, size_t n) {
  const size_t got = file_.Read(buffer, n);
  position_ += static_cast<int64_t>(got);
  return got;
}

size_t ByteSource::ReadFull(void* buffer, size_t n) {
  const size_t got = file_.ReadFull(buffer, n);
  position_ += static_cast<int64_t>(got);
  return got;
}

ByteSink::ByteSink(const std::string& path, int64_t offset, CountCallback progress, OutputLimits* limits)
    : path_(path), progress_(progress), limits_(limits) {
  if (CountingOutput* tally = Tally()) {
    tally->Reset(true);
    return;
  }
  // With limits the name must be new (CreateNew); without them an existing file is replaced.
  file_ = limits_ != nullptr ? File::CreateNew(path) : File::Create(path);
  file_.Seek(offset);
}

void ByteSink::Write(const void* data, size_t n) {
  // Charging first means a cancelled or overrunning write throws before any byte reaches the file
  // or the tally.
  if (limits_ != nullptr) limits_->Charge(n, path_);
  CountingOutput* tally = Tally();
  if (tally == nullptr) {
    file_.WriteAll(data, n);
    return;
  }
  tally->bytes_ += static_cast<int64_t>(n);
  tally->crc_ = UpdateCrc32(tally->crc_, data, n);
}

void ByteSink::Count(int64_t count) const {
  if (progress_ != nullptr) progress_(static_cast<int32_t>(count));
}

void ByteSink::Discard() noexcept {
  if (CountingOutput* tally = Tally()) {
    tally->Reset(false);
    return;
  }
  const std::string path = file_.Path();
  try {
    file_.Close();
  } catch (...) {
    // The file goes anyway.
  }
  RemoveFile(path);
}

}  // namespace zplat
