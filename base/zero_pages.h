// A work buffer whose pages read as zero until they are written: memory is
// taken only where bytes are written, so a buffer that must be large for
// what a length field promises costs what the data really fill.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zplat {

class ZeroPages {
 public:
  ZeroPages() = default;
  ~ZeroPages();
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  // Replaces the buffer by one of `bytes` bytes, all zero. Throws
  // std::bad_alloc when the address space cannot be had; the old buffer
  // is gone either way.
  void Reset(size_t bytes);
  // Every byte zero again; the memory written so far is given back.
  void Clear();

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  void Release();
  uint8_t* base_ = nullptr;  // the mapping, page aligned
  size_t mapped_ = 0;        // without the guard page
  uint8_t* data_ = nullptr;  // ends just before the guard page
  size_t size_ = 0;
};

}  // namespace zplat
