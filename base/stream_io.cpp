#include "stream_io.h"

namespace zplat {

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
    : file_(File::Create(path)), progress_(progress) {
  file_.Seek(offset);
}

void ByteSink::Count(int64_t count) const {
  if (progress_ != nullptr) progress_(static_cast<int32_t>(count));
}

void ByteSink::Discard() noexcept {
  const std::string path = file_.Path();
  try {
    file_.Close();
  } catch (...) {
    // The file goes anyway.
  }
  RemoveFile(path);
}

}  // namespace zplat
