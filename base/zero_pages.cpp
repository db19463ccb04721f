#include "zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace zplat {

namespace {

size_t PageSize() {
  static const size_t kPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return kPage;
}

}  // namespace

ZeroPages::~ZeroPages() { Release(); }

void ZeroPages::Release() {
  if (base_) ::munmap(base_, mapped_ + PageSize());
  base_ = data_ = nullptr;
  mapped_ = size_ = 0;
}

void ZeroPages::Reset(size_t bytes) {
  Release();
  const size_t page = PageSize();
  // The data end 64-byte aligned right before a page that faults on any
  // access, so an overrun stops at once instead of reaching other memory.
  const size_t aligned = (bytes + 63) & ~size_t{63};
  if (aligned < bytes || aligned > SIZE_MAX - 2 * page) throw std::bad_alloc();
  const size_t mapped = (aligned + page - 1) / page * page;
  // Not reserved against the swap either: only pages written are taken.
  void* p = ::mmap(nullptr, mapped + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<uint8_t*>(p);
  mapped_ = mapped;
  if (::mprotect(base_ + mapped, page, PROT_NONE) != 0) {
    Release();
    throw std::bad_alloc();
  }
  data_ = base_ + mapped - aligned;
  size_ = bytes;
}

void ZeroPages::Clear() {
  if (!base_) return;
  // Private anonymous pages dropped read as zero again.
  if (::madvise(base_, mapped_, MADV_DONTNEED) != 0) std::memset(data_, 0, size_);
}

}  // namespace zplat
