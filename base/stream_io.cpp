#include "stream_io.h"

#include "crc32.h"

namespace zplat {

namespace {
// The tally of the CountingOutput alive, if any.
CountingOutput* g_tally = nullptr;
}  // namespace

CountingOutput::CountingOutput() { g_tally = this; }
CountingOutput::~CountingOutput() { g_tally = nullptr; }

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

ByteSink::ByteSink(const std::string& path, int64_t offset, CountCallback progress)
    : path_(path), progress_(progress), tally_(g_tally) {
  if (tally_ != nullptr) {
    tally_->Reset(true);
    return;
  }
  file_ = File::Create(path);
  file_.Seek(offset);
}

void ByteSink::Write(const void* data, size_t n) {
  if (tally_ == nullptr) {
    file_.WriteAll(data, n);
    return;
  }
  WriteLimits::Charge(n, path_);
  tally_->bytes_ += static_cast<int64_t>(n);
  tally_->crc_ = UpdateCrc32(tally_->crc_, data, n);
}

void ByteSink::Count(int64_t count) const {
  if (progress_ != nullptr) progress_(static_cast<int32_t>(count));
}

void ByteSink::Discard() noexcept {
  if (tally_ != nullptr) {
    tally_->Reset(false);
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
