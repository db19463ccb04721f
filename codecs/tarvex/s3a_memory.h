// Zero-filled word tables for one coding call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvex {

// count zero-filled 32-bit words, or nullptr when the memory cannot be had.
uint32_t* AllocOrDie(size_t count);
void FreeWords(uint32_t* words, size_t count);

// Owns one table from AllocOrDie.
class WordTable {
 public:
  WordTable() = default;
  WordTable(const WordTable&) = delete;
  WordTable& operator=(const WordTable&) = delete;
  ~WordTable() { FreeWords(words_, count_); }
  bool Allocate(size_t count) {
    words_ = AllocOrDie(count);
    count_ = words_ ? count : 0;
    return words_ != nullptr;
  }
  uint32_t* get() const { return words_; }

 private:
  uint32_t* words_ = nullptr;
  size_t count_ = 0;
};

}  // namespace tarvex
