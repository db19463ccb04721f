#include "s3a_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarvex {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

uint32_t* AllocateWords(size_t count) {
  const size_t bytes = (count * sizeof(uint32_t) + 4095) & ~size_t(4095);
  // Anonymous pages come zero-filled and untouched ones cost nothing. Large
  // tables are aligned to 2 MiB and asked for huge pages: the rank table is
  // read at scattered places once per byte, and TLB misses would dominate.
  const bool huge = bytes >= kHugePage;
  const size_t span = huge ? bytes + kHugePage : bytes;
  void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // A shortage is the caller's to report: nothing is printed.
  if (p == MAP_FAILED) return nullptr;
  auto* base = static_cast<uint8_t*>(p);
  if (huge) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(base);
    const uintptr_t aligned = (addr + kHugePage - 1) & ~(kHugePage - 1);
    const size_t head = aligned - addr;
    if (head) ::munmap(base, head);
    const size_t tail = span - head - bytes;
    if (tail) ::munmap(reinterpret_cast<uint8_t*>(aligned) + bytes, tail);
    base = reinterpret_cast<uint8_t*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(base, bytes, MADV_HUGEPAGE);
#endif
  }
  return reinterpret_cast<uint32_t*>(base);
}

void FreeWords(uint32_t* words, size_t count) {
  if (words) ::munmap(words, count * sizeof(uint32_t));
}

}  // namespace tarvex
