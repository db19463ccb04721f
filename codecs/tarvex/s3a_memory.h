// Zero-filled word tables for one coding call. Nothing here prints or ends
// the process: the library runs inside the host's, so a shortage goes back
// to the caller as a null table and from there into the result.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvex {

// count zero-filled 32-bit words, or null when the memory cannot be had.
uint32_t* AllocateWords(size_t count);
void FreeWords(uint32_t* words, size_t count);

// Owns one table from AllocateWords.
class WordTable {
 public:
  WordTable() = default;
  WordTable(const WordTable&) = delete;
  WordTable& operator=(const WordTable&) = delete;
  ~WordTable() { FreeWords(words_, count_); }
  bool Allocate(size_t count) {
    words_ = AllocateWords(count);
    count_ = words_ ? count : 0;
    return words_ != nullptr;
  }
  uint32_t* get() const { return words_; }

 private:
  uint32_t* words_ = nullptr;
  size_t count_ = 0;
};

}  // namespace tarvex
