// SynLZ block engine: exact blocks, agreement with the plain model, round
// trips with exact-size buffers, and damaged blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "synlz.h"
#include "synlz_ref.h"

using synlz_ref::Bytes;

namespace {

// Appends `s` whole `times` times, so `times` of zero or less gives an empty vector.
Bytes Repeat(const std::string& s, int times) {
  Bytes b;
  for (int i = 0; i < times; ++i) b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Takes `a` by value and appends to that copy, which lets calls nest as in Concat(Concat(x, y), z)
// without touching the arguments.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Fill(size_t n, uint8_t v) { return Bytes(n, v); }

// Random bytes over an alphabet of `alphabet` values.
Bytes RandomBytes(size_t n, unsigned alphabet, uint32_t seed) {
  // A fixed seed gives the same bytes on every run, so a failing size or alphabet can be
  // reproduced; the values run from 0 to alphabet - 1, so alphabet 1 gives all zeros.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

// Random data with copies planted at one distance: repeats at 1 and 2
// must never match, repeats at 3 and more must, and the decoder's table
// has to stay in step with the encoder's through all of them.
Bytes PlantedRepeats(size_t n, uint32_t distance, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  size_t i = 0;
  while (i < n) {
    // A copy is only chosen once i has reached `distance`, so b[i - distance] is always inside the
    // data already written; otherwise about one step in three copies.
    if (i >= distance && rng() % 3 == 0) {
      // Copies run 3 to 302 bytes, cut short at n.
      size_t len = 3 + rng() % 300;
      // Copying byte by byte from i - distance lets a copy overlap itself when distance < len, so
      // distance 1 turns the last byte into a run.
      for (size_t k = 0; k < len && i < n; ++k, ++i) b[i] = b[i - distance];
    } else {
      size_t len = 1 + rng() % 12;
      // Literal stretches of 1 to 12 bytes from only seven values, so short chance repeats at
      // other distances also occur.
      for (size_t k = 0; k < len && i < n; ++k, ++i) b[i] = static_cast<uint8_t>(rng() % 7);
    }
  }
  return b;
}

// Compresses into a buffer of exactly synlz::WorstSize bytes.
Bytes Compress(const Bytes& in) {
  // The buffer is exactly WorstSize bytes, so an encoder writing past its own bound overruns the
  // heap block rather than spare room.
  Bytes out(synlz::WorstSize(static_cast<uint32_t>(in.size())));
  uint32_t len = synlz::CompressBlock(in.data(), static_cast<uint32_t>(in.size()), out.data());
  // Even an empty input yields a block of at least the 2-byte header, as the "empty" known block
  // shows.
  EXPECT_GE(len, 2u);
  EXPECT_LE(len, out.size());
  out.resize(len);
  return out;
}

// Decodes from an exact-size copy of the block into an exact-size output,
// so any overrun on either side trips AddressSanitizer.
int32_t Decompress(const Bytes& block, size_t capacity, Bytes* out) {
  // The copy holds exactly block.size() bytes; an empty block or zero capacity passes nullptr
  // instead of data() of an empty vector.
  Bytes src(block);
  out->assign(capacity, 0);
  int32_t r = synlz::DecompressBlock(src.empty() ? nullptr : src.data(), static_cast<uint32_t>(src.size()),
                                     out->empty() ? nullptr : out->data(), static_cast<uint32_t>(capacity));
  // Only a non-negative result is a decoded length; on failure `out` keeps `capacity` zeros and
  // the caller looks only at the result.
  if (r >= 0) out->resize(static_cast<size_t>(r));
  return r;
}

// The full check for one input: same block as the model, decodes back into
// an exact buffer, and writes nothing past n into a larger one.
void CheckRoundTrip(const Bytes& in, const std::string& what) {
  SCOPED_TRACE(what + " (" + std::to_string(in.size()) + " bytes)");
  Bytes block = Compress(in);
  // The engine must produce byte for byte the block the model produces, not just any block that
  // decodes back.
  ASSERT_EQ(block, synlz_ref::Compress(in));
  Bytes out;
  ASSERT_EQ(Decompress(block, in.size(), &out), static_cast<int32_t>(in.size()));
  ASSERT_TRUE(out == in);
  // Sixty-four guard bytes of 0xA5 past n check that the decoder returns n rather than the
  // capacity and leaves the spare room untouched.
  Bytes roomy(in.size() + 64, 0xA5);
  ASSERT_EQ(synlz::DecompressBlock(block.data(), static_cast<uint32_t>(block.size()), roomy.data(),
                                   static_cast<uint32_t>(roomy.size())),
            static_cast<int32_t>(in.size()));
  ASSERT_TRUE(std::equal(in.begin(), in.end(), roomy.begin()));
  for (size_t i = in.size(); i < roomy.size(); ++i) ASSERT_EQ(roomy[i], 0xA5) << "written past n at " << i;
}

// Narrows each int to a byte, so character literals like 'a' and hex values can be mixed in one
// list.
Bytes Hex(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

}  // namespace

TEST(SynLZBlock, WorstSize) {
  // The expected sizes fit n + n/8 + 16: for 131072 that is 131072 + 16384 + 16 = 147472, and for
  // the largest length 0x7FFFFFFF / 8 = 0x0FFFFFFF.
  EXPECT_EQ(synlz::WorstSize(0), 16u);
  EXPECT_EQ(synlz::WorstSize(131072), 147472u);
  EXPECT_EQ(synlz::WorstSize(synlz::kMaxLength), 0x7FFFFFFFu + 0x0FFFFFFFu + 16u);
}

TEST(SynLZBlock, KnownBlocks) {
  Bytes distinct32;
  for (int i = 0; i < 32; ++i) distinct32.push_back(static_cast<uint8_t>(i));
  Bytes distinct32_block = Concat(Concat(Hex({0x20, 0x00, 0, 0, 0, 0}), distinct32), Hex({0, 0, 0, 0}));
  Bytes abc_block = Hex({0x1b, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x70, 0x45, 0x04, 'x', 'y', 'z'});
  Bytes ah_block =
      Hex({0x40, 0x01, 0x00, 0x03, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x70, 0x45, 0xff, 0x70, 0x45, 0x17});
  // A case with an empty `block` is checked only by its leading bytes and, if `size` is nonzero,
  // by its total size; every case must still decode back to its input.
  struct Case {
    const char* name;
    Bytes input;
    Bytes block;   // exact block, or empty to check only size/prefix
    size_t size;   // block size when `block` is empty
    Bytes prefix;  // leading bytes when `block` is empty
  } cases[] = {
      {"empty", {}, Hex({0x00, 0x00}), 0, {}},
      {"one byte", Hex({0x61}), Hex({0x01, 0x00, 0, 0, 0, 0, 0x61}), 0, {}},
      {"11 zeros, only position 0 tested", Fill(11, 0), Concat(Hex({0x0b, 0x00, 0, 0, 0, 0}), Fill(11, 0)), 0, {}},
      {"10 bytes are never tested",
       Concat(Repeat("abc", 3), Hex({'a'})),
       Concat(Hex({0x0a, 0x00, 0, 0, 0, 0}), Concat(Repeat("abc", 3), Hex({'a'}))),
       0,
       {}},
      {"32 distinct bytes end with an empty control word", distinct32, distinct32_block, 0, {}},
      {"abc x8 + xyz: a long match from slot 0x457", Concat(Repeat("abc", 8), Repeat("xyz", 1)), abc_block, 0, {}},
      {"a..h x40: matches of 272 and 40", Repeat("abcdefgh", 40), ah_block, 0, {}},
      {"runs of one byte never match",
       Concat(Fill(300, 0x61), Fill(40, 0x62)),
       {},
       386,
       {0x54, 0x01, 0, 0, 0, 0, 0x61}},
      {"n = 32767, short header", RandomBytes(32767, 256, 1), {}, 0, {0xff, 0x7f}},
      {"n = 32768, long header", RandomBytes(32768, 256, 2), {}, 0, {0x00, 0x80, 0x01, 0x00}},
  };
  // The first two header bytes give the length low byte first, e.g. 300 + 40 = 340 = 0x0154 gives
  // 0x54 0x01; 32768 no longer fits and takes four bytes, 0x00 0x80 0x01 0x00.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block = Compress(c.input);
    if (!c.block.empty()) {
      EXPECT_EQ(block, c.block);
    }
    if (c.size) {
      EXPECT_EQ(block.size(), c.size);
    }
    // Asserted first so std::equal never reads past the end of a block shorter than the prefix.
    ASSERT_GE(block.size(), c.prefix.size());
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), block.begin()));
    Bytes out;
    EXPECT_EQ(Decompress(block, c.input.size(), &out), static_cast<int32_t>(c.input.size()));
    EXPECT_TRUE(out == c.input);
  }
}

TEST(SynLZBlock, LiteralStretchesAndRuns) {
  // Pending literal counts around the item/run limits (8, 9, 24, 25, 33)
  // before a match, and matches whose token takes bit 31.
  for (int pending : {1, 2, 7, 8, 9, 10, 23, 24, 25, 32, 33, 48, 49, 60}) {
    // Shifting the first copy of the pattern by 0 to 33 random bytes moves the match and the
    // pending literals across item and control-word boundaries; seeds tie each combination to
    // fixed bytes.
    for (int lead = 0; lead < 34; ++lead) {
      Bytes in = RandomBytes(static_cast<size_t>(lead), 256, 100 + lead);
      Bytes pat = {'Q', 'R', 'S', 'T'};
      in.insert(in.end(), pat.begin(), pat.end());
      Bytes mid = RandomBytes(static_cast<size_t>(pending), 256, 200 + pending);
      in.insert(in.end(), mid.begin(), mid.end());
      in.insert(in.end(), pat.begin(), pat.end());
      // A fixed 16-byte tail follows the second pattern so the match is never the block's last
      // item.
      Bytes tail = RandomBytes(16, 256, 300);
      in.insert(in.end(), tail.begin(), tail.end());
      CheckRoundTrip(in, "pending " + std::to_string(pending) + " lead " + std::to_string(lead));
    }
  }
}

TEST(SynLZBlock, RoundTripSizes) {
  // Sizes straddle 10/11/12/13 bytes, 32/33, the 32767/32768 header switch and the 131072-byte
  // chunk used by the machine-file test.
  for (size_t n : {0, 1, 2, 3, 10, 11, 12, 13, 31, 32, 33, 32767, 32768, 131072, 131073}) {
    CheckRoundTrip(RandomBytes(n, 256, static_cast<uint32_t>(n)), "random");
    CheckRoundTrip(RandomBytes(n, 3, static_cast<uint32_t>(n) + 7), "alphabet 3");
    CheckRoundTrip(Fill(n, 0), "zeros");
  }
}

// Blocks up to 512 KiB keep slot positions in 19 bits, larger ones in 32:
// both sides of the switch, with matches reaching back across most of the
// block, so every position bit is used.
TEST(SynLZBlock, RoundTripAroundSlotLayouts) {
  // Doubled, these halves give 524286, 524288 and 524290 bytes, on both sides of 512 KiB = 524288.
  for (size_t half : {262143u, 262144u, 262145u}) {
    const Bytes r = RandomBytes(half, 256, static_cast<uint32_t>(half));
    // The second copy of `r` repeats the first at a distance of `half`, so matches reach back
    // about half the block.
    CheckRoundTrip(Concat(r, r), "random twice");
    CheckRoundTrip(Concat(RandomBytes(half, 16, 5), PlantedRepeats(half, 9, 3)), "alphabet 16, repeats");
  }
}

TEST(SynLZBlock, RoundTripSmallAlphabets) {
  // Alphabet 1 is all zeros; larger alphabets make matches rarer, up to 256 where they are mostly
  // chance.
  for (unsigned alphabet : {1u, 2u, 3u, 4u, 5u, 16u, 64u, 256u})
    for (size_t n : {100u, 5000u, 70000u})
      CheckRoundTrip(RandomBytes(n, alphabet, alphabet * 31 + static_cast<uint32_t>(n)),
                     "alphabet " + std::to_string(alphabet));
}

TEST(SynLZBlock, RoundTripPlantedRepeats) {
  // Each distance uses its own seed; per PlantedRepeats, distances 1 and 2 give copies that must
  // never match.
  for (uint32_t d = 1; d <= 20; ++d) CheckRoundTrip(PlantedRepeats(60000, d, d), "distance " + std::to_string(d));
}

TEST(SynLZBlock, RoundTripMachineFiles) {
  struct Source {
    const char* name;
    Bytes data;
  } sources[] = {
      {"perl text", synlz_ref::Gather("/usr/share/perl", {".pm", ".pod"}, 2 << 20)},
      {"C headers", synlz_ref::Gather("/usr/include", {".h"}, 2 << 20)},
      {"machine code",
       synlz_ref::LargeLibrary().empty() ? Bytes() : synlz_ref::Slice(synlz_ref::LargeLibrary(), 1 << 20, 2 << 20)},
  };
  for (const auto& s : sources) {
    // A machine lacking enough sample data fails with a note rather than passing on too little
    // input, and the source is skipped.
    if (s.data.size() < 131072) {
      ADD_FAILURE() << "too little of " << s.name << " on this machine";
      continue;
    }
    // Block by block at 128 KiB, as the framing cuts a file, plus the whole.
    for (size_t at = 0; at < s.data.size(); at += 131072) {
      // The last chunk takes whatever is left, so a source not a multiple of 131072 ends with a
      // shorter block.
      size_t n = std::min<size_t>(131072, s.data.size() - at);
      CheckRoundTrip(Bytes(s.data.begin() + at, s.data.begin() + at + n), s.name);
    }
    CheckRoundTrip(s.data, std::string(s.name) + " in one block");
  }
}

TEST(SynLZBlock, CraftedBlocks) {
  // The output the "match" case decodes to: three literals, then a match copying them once more.
  Bytes abcabc = {'a', 'b', 'c', 'a', 'b', 'c'};
  struct Case {
    const char* name;
    Bytes block;
    size_t capacity;
    int32_t result;
    Bytes output;
  } cases[] = {
      {"no bytes", {}, 16, -1, {}},
      {"header cut", Hex({0x05}), 16, -1, {}},
      {"long header cut", Hex({0x00, 0x80, 0x01}), 1 << 20, -1, {}},
      {"long form of 0", Hex({0x00, 0x80, 0x00, 0x00}), 0, 0, {}},
      {"length beyond capacity", Hex({0x03, 0x00, 0, 0, 0, 0, 'a', 'b', 'c'}), 2, -1, {}},
      {"length 2^31 - 1 beyond capacity", Hex({0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 'a'}), 1 << 20, -1, {}},
      {"header only", Hex({0x01, 0x00}), 16, -1, {}},
      {"control word cut", Hex({0x01, 0x00, 0, 0, 0}), 16, -1, {}},
      {"control word, no items", Hex({0x01, 0x00, 0, 0, 0, 0}), 16, -1, {}},
      {"more literals than the header", Hex({0x01, 0x00, 0, 0, 0, 0, 'a', 'b'}), 16, -1, {}},
      {"block ends short of the header's length",
       Hex({0x0a, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x71, 0x45}),
       16,
       -1,
       {}},
      {"match", Hex({0x06, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x71, 0x45}), 6, 6, abcabc},
      {"match from an empty slot", Hex({0x06, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x71, 0x00}), 6, -1, {}},
      {"match before its source is entered", Hex({0x05, 0x00, 0x04, 0, 0, 0, 'a', 'b', 0x71, 0x45}), 16, -1, {}},
      {"short match cut", Hex({0x06, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x71}), 6, -1, {}},
      {"long match cut", Hex({0x20, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x70, 0x45}), 64, -1, {}},
      {"match longer than the rest", Hex({0x05, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x71, 0x45}), 5, -1, {}},
      {"long match longer than the rest",
       Hex({0x13, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x70, 0x45, 0x00}),
       64,
       -1,
       {}},
      {"item after the last byte", Hex({0x06, 0x00, 0x08, 0, 0, 0, 'a', 'b', 'c', 0x71, 0x45, 'd'}), 16, -1, {}},
      {"run", Concat(Hex({0x09, 0x00, 0x01, 0, 0, 0, 0x0f}), Repeat("abc", 3)), 9, 9, Repeat("abc", 3)},
      {"run cut", Concat(Hex({0x09, 0x00, 0x01, 0, 0, 0, 0x0f}), Repeat("abc", 2)), 9, -1, {}},
      {"run longer than the rest", Concat(Hex({0x08, 0x00, 0x01, 0, 0, 0, 0x0f}), Repeat("abc", 3)), 64, -1, {}},
      {"ends with an empty control word",
       Concat(Concat(Hex({0x20, 0x00, 0, 0, 0, 0}), Repeat("abcdefgh", 4)), Hex({0, 0, 0, 0})), 32, 32,
       Repeat("abcdefgh", 4)},
      {"ends inside the last control word",
       Concat(Concat(Hex({0x20, 0x00, 0, 0, 0, 0}), Repeat("abcdefgh", 4)), Hex({0, 0})),
       32,
       -1,
       {}},
      {"ends with the 32nd item", Concat(Hex({0x20, 0x00, 0, 0, 0, 0}), Repeat("abcdefgh", 4)), 32, 32,
       Repeat("abcdefgh", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(Decompress(c.block, c.capacity, &out), c.result);
    if (c.result >= 0) {
      EXPECT_TRUE(out == c.output);
    }
    // The model agrees on every case.
    auto ref = synlz_ref::Decompress(c.block.data(), c.block.size(), c.capacity);
    // Only acceptance is compared with the model here; the bytes of accepted cases are checked
    // against `output` above.
    EXPECT_EQ(ref.has_value(), c.result >= 0);
  }
}

TEST(SynLZBlock, DamagedBlocksAgreeWithModel) {
  // Valid blocks with bytes changed, cut or added: the engine rejects the
  // same blocks as the model and decodes the others to the same bytes.
  std::mt19937 rng(77);
  Bytes text = synlz_ref::Gather("/usr/share/perl", {".pm"}, 1 << 20);
  int accepted = 0;
  // Every tenth block is long enough for the decoder's unchecked word loop.
  for (int round = 0; round < 6000; ++round) {
    Bytes in;
    // On rounds where round % 10 == 9 the input grows by 30000 bytes.
    const size_t longer = round % 10 == 9 ? 30000 : 0;
    // round % 3 picks planted repeats at distance 3 to 12, random bytes over 2 to 5 values, or a
    // slice of text.
    switch (round % 3) {
      case 0:
        in = PlantedRepeats(50 + longer + rng() % 2000, 3 + rng() % 10, rng());
        break;
      case 1:
        in = RandomBytes(20 + longer + rng() % 500, 2 + rng() % 4, rng());
        break;
      default: {
        // The longest slice is 100 + 30000 + 3999 = 34099 bytes, below 40000, so it fits behind
        // `at`; with 40000 bytes of text or fewer, `at` is 0 and std::min cuts the slice.
        size_t at = text.size() > 40000 ? rng() % (text.size() - 40000) : 0;
        in.assign(text.begin() + at, text.begin() + std::min(text.size(), at + 100 + longer + rng() % 4000));
      }
    }
    Bytes block = Compress(in);
    int edits = 1 + rng() % 3;
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0:
          // XOR with 1 to 255 is never zero, so the chosen byte always changes.
          block[rng() % block.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
          break;
        case 1:
          // Removing rng() % min(size, 8) bytes removes at most size - 1, so at least one byte
          // remains and the modulo by block.size() above never divides by zero.
          block.resize(block.size() - rng() % std::min<size_t>(block.size(), 8));
          break;
        case 2:
          block.push_back(static_cast<uint8_t>(rng()));
          break;
        default:
          // Flips one bit in bytes 2 to 5, the first control word when the header is short; blocks
          // of six bytes or fewer are left alone.
          if (block.size() > 6) block[2 + rng() % 4] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
    }
    // Half the rounds decode into exactly the input size, the others into up to 63 spare bytes.
    size_t capacity = in.size() + (rng() % 2 ? 0 : rng() % 64);
    Bytes out;
    int32_t r = Decompress(block, capacity, &out);
    auto ref = synlz_ref::Decompress(block.data(), block.size(), capacity);
    // Engine and model must accept or reject the same damaged block; when both accept, the decoded
    // bytes must match too.
    ASSERT_EQ(r >= 0, ref.has_value()) << "round " << round;
    if (ref) {
      ASSERT_TRUE(out == *ref) << "round " << round;
      ++accepted;
    }
  }
  // At least one damaged block must still decode, so the rounds compare output and not only
  // rejections.
  EXPECT_GT(accepted, 0);
}
