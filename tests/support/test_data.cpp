/*
 * Builds deterministic test inputs. Each public function seeds its own Generator, then appends
 * whole units until the buffer holds at least the requested size: words, instruction byte groups,
 * record lines, byte runs or 8-byte draws. Every draw depends only on the seed and the number of
 * earlier draws, and every appended byte depends only on earlier ones. Put and PutLe do all of the
 * appending. Because the last unit can run past the requested size, each buffer reserves headroom
 * and is cut back to the exact size at the end.
 */
#include "test_data.h"

#include <array>
#include <cstring>

namespace test_data {

namespace {

// splitmix64: fixed output for a seed, unlike the standard distributions.
class Generator {
 public:
  // The seed is scaled and offset before it is used, so every seed, 0 included, begins from its
  // own state.
  explicit Generator(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  // Each call advances the state by a fixed step and then mixes it. The result therefore depends
  // only on the seed and how many calls came before.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Takes the high 32 bits modulo n, giving a value in [0, n). n must not be 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) % n); }
  // Small values far more often than large ones, as word ranks in text.
  uint32_t Skewed(uint32_t n) {
    // a and b are 24-bit values, so a*b is below 2^48, and the shift maps the product times n into
    // [0, n). For example, with a and b both at 2^23 and n = 96, the result is (2^46*96)>>48 = 24.
    // The midpoint of both draws lands at a quarter of the range, which makes low ranks likelier.
    const uint64_t a = Next() >> 40, b = Next() >> 40;
    return static_cast<uint32_t>((a * b * n) >> 48);
  }

 private:
  uint64_t state_;
};

// Appends the string's bytes without its terminator.
void Put(Bytes* out, const char* s) { out->insert(out->end(), s, s + std::strlen(s)); }

// Writes the low `bytes` bytes of v, lowest first, and drops any higher bits. For example, v =
// 0x1234 with bytes = 2 appends 0x34 and then 0x12.
void PutLe(Bytes* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr std::array<const char*, 96> kWords = {
    "the",        "of",      "and",     "to",     "a",        "in",       "is",      "that",     "for",    "it",
    "as",         "with",    "be",      "on",     "not",      "this",     "by",      "or",       "file",   "data",
    "block",      "size",    "read",    "write",  "each",     "when",     "from",    "which",    "are",    "an",
    "can",        "any",     "all",     "if",     "value",    "return",   "program", "license",  "code",   "source",
    "copy",       "work",    "terms",   "under",  "may",      "you",      "other",   "such",     "only",   "must",
    "these",      "without", "used",    "part",   "version",  "public",   "general", "software", "free",   "modify",
    "distribute", "object",  "form",    "output", "input",    "buffer",   "length",  "offset",   "header", "archive",
    "method",     "entry",   "table",   "number", "first",    "last",     "next",    "before",   "after",  "while",
    "until",      "error",   "result",  "called", "function", "argument", "pointer", "memory",   "stream", "chunk",
    "order",      "model",   "context", "symbol", "count",    "state"};

}  // namespace

Bytes Text(size_t size, uint32_t seed) {
  Generator g(seed);
  Bytes out;
  out.reserve(size + 128);
  size_t column = 0;
  bool sentence_start = true;
  while (out.size() < size) {
    std::string word = kWords[g.Skewed(static_cast<uint32_t>(kWords.size()))];
    if (g.Below(40) == 0) word = std::to_string(g.Below(10000));
    // Only the letters a to z are raised to upper case. Numbers pass through unchanged.
    if (sentence_start) word[0] = static_cast<char>(word[0] >= 'a' && word[0] <= 'z' ? word[0] - 32 : word[0]);
    sentence_start = false;
    if (column > 0) {
      // column counts the bytes since the last newline. With column at 70, the word "file" would
      // reach 74, which is past 72, so a newline goes before it instead of a space.
      if (column + word.size() > 72) {
        out.push_back('\n');
        column = 0;
      } else {
        out.push_back(' ');
        ++column;
      }
    }
    Put(&out, word.c_str());
    column += word.size();
    // The split is 8% commas and 7% full stops. One in six full stops also begins a new paragraph,
    // which resets the column.
    const uint32_t r = g.Below(100);
    if (r < 8) {
      out.push_back(',');
      ++column;
    } else if (r < 15) {
      out.push_back('.');
      ++column;
      sentence_start = true;
      if (g.Below(6) == 0) {
        Put(&out, "\n\n");
        column = 0;
      }
    }
  }
  // The last word or break can overshoot the requested size, so the buffer is cut back to exactly
  // size.
  out.resize(size);
  return out;
}

Bytes MachineCode(size_t size, uint32_t seed) {
  Generator g(seed);
  Bytes out;
  out.reserve(size + 256);
  // Call targets: a few functions that many calls go to, as in real code.
  std::array<uint64_t, 24> targets;
  // Targets are offsets below 1 << 20. Calls reach them by relative displacement, and pointer
  // tables add them to base.
  for (auto& t : targets) t = g.Below(1 << 20);
  const uint64_t base = 0x400000 + 0x1000 * g.Below(64);
  while (out.size() < size) {
    // About 3% of units are pointer tables, 2% are string tables, and the rest are functions.
    const uint32_t kind = g.Below(100);
    if (kind < 3) {
      // A table of addresses: 64-bit little-endian, high bytes zero.
      for (uint32_t i = 0, n = 2 + g.Below(12); i < n; ++i) PutLe(&out, base + targets[g.Below(24)], 8);
    } else if (kind < 5) {
      // A string table.
      for (uint32_t i = 0, n = 1 + g.Below(6); i < n; ++i) {
        Put(&out, kWords[g.Skewed(static_cast<uint32_t>(kWords.size()))]);
        out.push_back('_');
        Put(&out, kWords[g.Below(static_cast<uint32_t>(kWords.size()))]);
        out.push_back(0);
      }
    } else {
      // One function: prologue, a body of common instructions, epilogue, padding.
      Put(&out, "\x55\x48\x89\xe5");
      for (uint32_t i = 0, n = 3 + g.Below(30); i < n; ++i) {
        const uint32_t op = g.Below(10);
        if (op < 3) {  // call rel32 to one of the targets
          out.push_back(0xE8);
          // The displacement is measured from the end of its own four bytes, that is, the current
          // size plus 4. The same target therefore gives different bytes at each position.
          // Negative values keep their low four two's-complement bytes.
          const int64_t rel = static_cast<int64_t>(targets[g.Skewed(24)]) - static_cast<int64_t>(out.size() + 4);
          PutLe(&out, static_cast<uint64_t>(rel), 4);
        } else if (op < 5) {  // mov reg, [rbp - disp8]
          const uint8_t ops[] = {0x48, 0x8b, static_cast<uint8_t>(0x45 + 8 * g.Below(8)),
                                 static_cast<uint8_t>(0x100 - 8 * (1 + g.Below(16)))};
          out.insert(out.end(), ops, ops + 4);
        } else if (op < 6) {  // mov eax, imm32 (small)
          out.push_back(static_cast<uint8_t>(0xB8 + g.Below(8)));
          PutLe(&out, g.Skewed(4096), 4);
        } else if (op < 7) {  // cmp, then a short conditional jump
          const uint8_t ops[] = {0x48, 0x39, static_cast<uint8_t>(0xC0 + g.Below(64)),
                                 static_cast<uint8_t>(0x70 + g.Below(16)), static_cast<uint8_t>(g.Below(64))};
          out.insert(out.end(), ops, ops + 5);
        } else if (op < 8) {  // jmp rel32
          out.push_back(0xE9);
          // The displacement falls in [-4096, 4095].
          PutLe(&out, static_cast<uint64_t>(static_cast<int64_t>(g.Below(8192)) - 4096), 4);
        } else if (op < 9) {  // lea rdi, [rip + disp32]
          Put(&out, "\x48\x8d\x3d");
          PutLe(&out, g.Below(1 << 20), 4);
        } else {  // add/sub reg, reg
          const uint8_t ops[] = {0x48, static_cast<uint8_t>(g.Below(2) ? 0x01 : 0x29),
                                 static_cast<uint8_t>(0xC0 + g.Below(64))};
          out.insert(out.end(), ops, ops + 3);
        }
      }
      Put(&out, "\x5d\xc3");
      // After each function, one of two filler bytes pads the buffer out to the next multiple of
      // 16.
      const uint8_t pad = g.Below(2) ? 0xCC : 0x90;
      while (out.size() % 16 != 0) out.push_back(pad);
    }
  }
  out.resize(size);
  return out;
}

Bytes Repetitive(size_t size, uint32_t seed) {
  Generator g(seed);
  Bytes out;
  out.reserve(size + 128);
  uint32_t counter = g.Below(1000);
  while (out.size() < size) {
    if (g.Below(20) == 0) {
      // About 1 in 20 steps writes a run of 100 to 4099 identical bytes. Two times in three the
      // byte is 0, and otherwise it is a lowercase letter.
      out.insert(out.end(), 100 + g.Below(4000), static_cast<uint8_t>(g.Below(3) ? 0 : 'a' + g.Below(26)));
      continue;
    }
    std::string line = "record " + std::to_string(counter++) + ": status=ok level=" + std::to_string(g.Below(4)) +
                       " path=/data/archive/" + kWords[g.Below(8)] + ".bin\n";
    Put(&out, line.c_str());
  }
  out.resize(size);
  return out;
}

Bytes Random(size_t size, uint32_t seed) {
  Generator g(seed);
  Bytes out(size);
  // One draw fills eight bytes, lowest byte first. A final partial group takes the low bytes of
  // its draw, and a size of 0 gives an empty buffer.
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t v = g.Next();
    for (size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  return out;
}

}  // namespace test_data
