// The ZZIP block engine: block layout, the whole pipeline, blocks whose
// flags name the foreign filters, and damaged blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "zzip.h"
#include "zzip_test_util.h"

namespace {

// Flags sit as a little-endian 16-bit word at offset 8 of every block, after the 32-bit size hint
// at offset 0 and the 32-bit checksum at offset 4. The empty-block vector shows bytes 0x00, 0x80
// there reading as 0x8000.
uint16_t Flags(const Bytes& block) { return DecodeFixed16(&block[8]); }

// CompressBlock rewrites the input in place, so the input is copied into a buffer grown by
// kMaxGrowth, letting the block outgrow its input. On a negative length the EXPECT records the
// error and an empty block is returned.
Bytes Compress(const Bytes& in) {
  Bytes buf(in);
  buf.resize(in.size() + zzip::kMaxGrowth);
  int32_t error = 0;
  const int32_t len = zzip::CompressBlock(buf.data(), static_cast<uint32_t>(in.size()), &error);
  EXPECT_GE(len, 0) << "error " << error;
  buf.resize(len < 0 ? 0 : len);
  return buf;
}

// Decodes into a buffer of exactly max(block, capacity) bytes; returns the
// result code and leaves the decoded bytes in *out.
int32_t Decompress(const Bytes& block, uint32_t capacity, Bytes* out, int32_t* error = nullptr) {
  // Decoding also works in place, so one buffer must hold both the block and capacity output
  // bytes. Only on a non-negative result are the first r bytes copied out, so *out keeps its old
  // contents on failure.
  Bytes buf(block);
  buf.resize(std::max<size_t>(block.size(), capacity));
  const int32_t r = zzip::DecompressBlock(buf.data(), static_cast<uint32_t>(block.size()), capacity, error);
  if (r >= 0) out->assign(buf.begin(), buf.begin() + r);
  return r;
}

void ExpectRoundTrip(const Bytes& in) {
  const Bytes block = Compress(in);
  // Checks the growth bound, then decodes with capacity equal to the input size, so an exact fit
  // must be enough.
  ASSERT_LE(block.size(), in.size() + zzip::kMaxGrowth);
  Bytes out;
  int32_t error = 0;
  ASSERT_EQ(Decompress(block, static_cast<uint32_t>(in.size()), &out, &error), static_cast<int32_t>(in.size()))
      << "error " << error;
  ASSERT_TRUE(out == in);
}

Bytes TextSample(size_t n) {
  // The fixed seed makes the sample the same on every run, which the expected flag words below
  // rely on. Words are appended whole and the last one is cut at n.
  static const char* words[] = {"the ", "block ", "sort ", "engine ", "of ", "zerbant ", "packs\n", "data, ", "and "};
  Bytes b;
  std::mt19937 rng(11);
  while (b.size() < n) {
    const char* w = words[rng() % 9];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

TEST(ZZipEngine, Checksum) {
  // The step on the reference line gives these values. For "a" from 0xFFFFFFFF, the low byte 0xFF
  // ^ 0x61 = 0x9E goes to the top bits and is XORed with 0x00FFFFFF, giving 0x9EFFFFFF.
  EXPECT_EQ(zzip::Checksum(B("abc").data(), 3, 0xFFFFFFFF), 0x9C9D9EFFu);
  EXPECT_EQ(zzip::Checksum(B("a").data(), 1, 0xFFFFFFFF), 0x9EFFFFFFu);
  // The word-at-a-time path agrees with the byte steps at every length.
  const Bytes r = RandomBytes(50, 1);
  for (size_t n = 0; n <= r.size(); ++n) {
    uint32_t h = 0x12345678;
    // Reference byte step: shift h right by eight, then put the low byte of h XOR the input byte
    // into the top eight bits.
    for (size_t i = 0; i < n; ++i) h = (h >> 8) ^ (((h ^ r[i]) & 0xFF) << 24);
    EXPECT_EQ(zzip::Checksum(r.data(), n, 0x12345678), h) << n;
  }
}

TEST(ZZipEngine, EmptyBlock) {
  // An empty input becomes a 14-byte stored block: hint 32, the checksum left at its 0xFFFFFFFF
  // seed, flags 0x8000 and a zero stored length.
  EXPECT_EQ(Compress({}), (Bytes{0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0, 0, 0, 0}));
  Bytes out = {1};
  // out starts non-empty so the test can see it replaced by the empty result.
  EXPECT_EQ(Decompress(Compress({}), 0, &out), 0);
  EXPECT_TRUE(out.empty());
}

// abc x 30 passes through every stage of the pipeline.
TEST(ZZipEngine, WholeBlockVector) {
  const Bytes in = Repeat("abc", 30);
  // The hint at offset 0 is 0x7A = 122, which is 32 plus the 90 bytes the block decodes to. The
  // stored case below follows the same 32 + size rule.
  const Bytes expected = {0x7A, 0x00, 0x00, 0x00, 0xFC, 0xFE, 0x9C, 0x9E, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00,
                          0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x63, 0x04, 0x00, 0x00, 0x00, 0x00,
                          0x80, 0xE0, 0xD6, 0x05, 0x00, 0x00, 0x00, 0x1C, 0xFC, 0x67, 0x5B, 0x0F};
  EXPECT_EQ(Compress(in), expected);
  Bytes out;
  EXPECT_EQ(Decompress(expected, 90, &out), 90);
  EXPECT_EQ(out, in);
}

TEST(ZZipEngine, StoredUpTo64Bytes) {
  const Bytes a64(64, 'a'), a65(65, 'a');
  const Bytes b64 = Compress(a64);
  // 64 bytes of one letter would compress well yet are stored. The 78 bytes are the 64 data bytes
  // after a 14-byte header, and the hint is 32 + 64 = 96. One byte more takes the coded path.
  EXPECT_EQ(b64.size(), 78u);
  EXPECT_EQ(Flags(b64), 0x8000);
  EXPECT_EQ(DecodeFixed32(&b64[0]), 96u);
  EXPECT_EQ(Flags(Compress(a65)) & 0x8000, 0);
  ExpectRoundTrip(a64);
  ExpectRoundTrip(a65);
}

TEST(ZZipEngine, IncompressibleIsStoredWithItsFlags) {
  Bytes in = RandomBytes(5000, 9);
  // The last byte is forced to 0xFF so the stored block's flags carry kFlagFix alongside 0x8000.
  // The data must then appear unchanged from offset 14.
  in.back() = 0xFF;
  const Bytes block = Compress(in);
  EXPECT_EQ(block.size(), in.size() + zzip::kStoredHeader);
  EXPECT_EQ(Flags(block), 0x8000 | zzip::kFlagFix);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), block.begin() + 14));
  ExpectRoundTrip(in);
}

TEST(ZZipEngine, FlagsOfCodedBlocks) {
  // A zero block with two 32-bit words planted at offsets 40 and 80 gives flags 0x0061. The _ff
  // variants end in 0xFF, and across these cases a trailing 0xFF adds 0x0100 to whatever else is
  // set.
  Bytes layout(100, 0);
  EncodeFixed32(&layout[40], 0x09A00000);
  EncodeFixed32(&layout[80], 0x03A00505);
  Bytes layout_ff = layout;
  layout_ff.back() = 0xFF;
  Bytes text_ff = TextSample(300), text_00ff = text_ff, text_ffff = text_ff;
  text_ff.back() = 0xFF;
  // Comma expressions set the last two bytes to 00 FF and FF FF; both still give just 0x0100.
  text_00ff[298] = 0x00, text_00ff[299] = 0xFF;
  text_ffff[298] = 0xFF, text_ffff[299] = 0xFF;
  Bytes runs = TextSample(2000);
  // A 600-byte run of 'x' inside text turns the flags from 0x0000 to 0x0001.
  std::fill(runs.begin() + 500, runs.begin() + 1100, 'x');
  struct Case {
    Bytes in;
    uint16_t flags;
  } cases[] = {
      {TextSample(300), 0x0000}, {text_ff, 0x0100},   {text_00ff, 0x0100}, {text_ffff, 0x0100}, {runs, 0x0001},
      {layout, 0x0061},          {layout_ff, 0x0161},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Flags(Compress(c.in)), c.flags);
    ExpectRoundTrip(c.in);
  }
}

// The layout delta only touches blocks beyond 2320 bytes.
TEST(ZZipEngine, LayoutBlockRoundTrip) {
  Bytes in(6000);
  // Byte i is (i % 13) * 7 + i / 13, cut to 8 bits, so i = 14 gives 7 + 1 = 8. With the same words
  // planted at 40 and 80, the flags match the small layout case.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>((i % 13) * 7 + i / 13);
  EncodeFixed32(&in[40], 0x09A00000);
  EncodeFixed32(&in[80], 0x03A00505);
  EXPECT_EQ(Flags(Compress(in)), 0x0061);
  ExpectRoundTrip(in);
}

TEST(ZZipEngine, RoundTrips) {
  std::vector<Bytes> cases = {
      Bytes(1, 7),           Bytes(100000, 0),         Bytes(100000, 0xFF), Repeat("abcd", 50000),
      RandomBytes(70000, 2), RandomBytes(70000, 3, 2), TextSample(200000),
  };
  Bytes ff_runs;
  std::mt19937 rng(3);
  while (ff_runs.size() < 50000) ff_runs.insert(ff_runs.end(), 1 + rng() % 2000, rng() % 3 ? 0xFF : rng() % 256);
  cases.push_back(ff_runs);
  for (const Bytes& in : cases) ExpectRoundTrip(in);
}

TEST(ZZipEngine, InputLimit) {
  // 20 MiB in which one byte occurs more than 2^24 times and no run is
  // long enough for the run-length filter: the inverse sort keeps full ranks.
  Bytes in = Repeat("aaaaaaab", zzip::kMaxInput / 8);
  // Exactly kMaxInput bytes are accepted and must round-trip.
  ExpectRoundTrip(in);
  in.push_back('c');
  Bytes before = in;
  in.resize(in.size() + zzip::kMaxGrowth);
  int32_t error = 0;
  // One byte over the limit fails with kErrArgument, and the following check requires the input
  // bytes in the buffer to be left as they were.
  EXPECT_EQ(zzip::CompressBlock(in.data(), zzip::kMaxInput + 1, &error), -1);
  EXPECT_EQ(error, zzip::kErrArgument);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), in.begin()));
  error = 0;
  // A null buffer is an argument error in both directions, whatever length is passed.
  EXPECT_EQ(zzip::CompressBlock(nullptr, 5, &error), -1);
  EXPECT_EQ(error, zzip::kErrArgument);
  error = 0;
  EXPECT_EQ(zzip::DecompressBlock(nullptr, 14, 5, &error), -1);
  EXPECT_EQ(error, zzip::kErrArgument);
  EXPECT_EQ(zzip::DecompressBlock(nullptr, 14, 5), -1);  // the error field is optional
}

// Blocks whose flags name filters this compressor never applies.
TEST(ZZipEngine, ForeignFilters) {
  // Each case gives MakeCoded bytes already in filtered form plus the flags that name the filter.
  // Decoding must undo the filter, return the original bytes and report kOk.
  const Bytes hello_text = {0x60, 0x6B, 0x62, 0x6D, 0x6D, 0x64, 0x1F, 0x0A, 0x76, 0x64, 0x6C, 0x6D, 0x68};
  const Bytes hello = B("Hello\nworld");

  Bytes tri_out = {'x', 0x6B, 0x61, 0x77, 'y', 0x76, 0x61};

  const Bytes orig = TextSample(3000);
  Bytes reversed(orig.rbegin(), orig.rend());

  // x86 calls then reversal.
  Bytes calls = TextSample(3000);
  // Every 97th byte becomes 0xE8, so the call filter finds many opcodes in plain text.
  for (size_t i = 0; i < calls.size(); i += 97) calls[i] = 0xE8;
  Bytes calls_f = calls;
  // Builds the forward call form. After each 0xE8 at p, the next four bytes, read as a
  // little-endian word, gain p + 1 and are skipped. An opcode with p + 6 at or past the end is
  // left alone. The result is reversed next, since the flags name calls and then reversal.
  for (size_t p = 0; p + 6 < calls_f.size();) {
    if (calls_f[p] == 0xE8) {
      EncodeFixed32(&calls_f[p + 1], DecodeFixed32(&calls_f[p + 1]) + static_cast<uint32_t>(p + 1));
      p += 5;
    } else {
      ++p;
    }
  }
  std::reverse(calls_f.begin(), calls_f.end());

  // A 16-bit ramp behind a run of zeros.
  Bytes media(4000);
  for (size_t i = 0; i < media.size(); i += 2) {
    // i is even, so i % 4 is 0 or 2, and each word is i * 300 plus 0 or 22, cut to 16 bits. The
    // first 1000 bytes are then zeroed to make the run.
    const uint16_t w = static_cast<uint16_t>(i * 300 + (i % 4) * 11);
    EncodeFixed16(&media[i], w);
  }
  std::fill(media.begin(), media.begin() + 1000, 0);
  // Forward order: run-length first, then the word delta over its output.
  Bytes media_rle(media.size() * 2);
  // RunEncode is given room of twice the input, then the vector is trimmed to the length it
  // returns.
  media_rle.resize(zzip::RunEncode(media.data(), media.size(), media_rle.data()));
  Bytes media_f = media_rle;
  // Walking down from the last full word, each 16-bit word from offset 4 on becomes its difference
  // from the word four bytes earlier. Reading from the unchanged media_rle keeps every difference
  // against original words whatever the order. The first four bytes stay as they are.
  for (size_t i = (media_f.size() - 2) & ~size_t{1}; i >= 4; i -= 2) {
    EncodeFixed16(&media_f[i], static_cast<uint16_t>(DecodeFixed16(&media_rle[i]) - DecodeFixed16(&media_rle[i - 4])));
  }
  // With an odd length, the trailing byte gets the same delta against the byte four places before
  // it.
  if (media_f.size() % 2 == 1 && media_f.size() > 4)  // a lone low byte at the end
    media_f.back() = static_cast<uint8_t>(media_rle.back() - media_rle[media_rle.size() - 5]);

  struct Case {
    Bytes filtered;
    uint16_t flags;
    Bytes original;
    uint32_t ref;
  } cases[] = {
      {hello_text, 1 << 1, hello, 13},
      {{'x', 125, 'y', 123}, zzip::kFlagTrigram, tri_out, 7},
      {reversed, 3 << 1, orig, 3000},
      {calls_f, 4 << 1, calls, 3000},
      {media_f, zzip::kFlagRle | 5 << 4, media, 4000},
      {orig, 2 << 1 | 7 << 4, orig, 3000},  // kinds that ask for nothing
  };
  for (const Case& c : cases) {
    Bytes out;
    int32_t error = 0;
    // The error is checked even on success, so a decoder that returns the right length but sets an
    // error code still fails.
    const Bytes block = MakeCoded(c.filtered, c.flags, c.original, c.ref);
    EXPECT_EQ(Decompress(block, static_cast<uint32_t>(c.original.size()), &out, &error),
              static_cast<int32_t>(c.original.size()))
        << "flags " << c.flags << " error " << error;
    EXPECT_EQ(error, zzip::kOk);
    EXPECT_EQ(out, c.original) << "flags " << c.flags;
  }
}

// Each field of a coded or stored block, set to a hostile value, ends in
// -1 with the error named, never in a read or write outside the buffers.
TEST(ZZipEngine, HostileBlocks) {
  const Bytes text = TextSample(3000);
  const Bytes coded = Compress(text);
  ASSERT_EQ(Flags(coded) & 0x8000, 0);
  // The value-stream length L2 at offset 23 locates the L1 field at 27 + L2, which the L1 cases
  // edit through their second argument.
  const uint32_t l2 = DecodeFixed32(&coded[23]);
  const Bytes stored = Compress(RandomBytes(200, 4));
  ASSERT_EQ(Flags(stored), 0x8000);
  // A fix-flagged coded block for one byte; the last case expects it to be refused as damaged.
  const Bytes fix_block = MakeCoded({0x41}, zzip::kFlagFix, {0x41}, 1);

  using Edit = void (*)(Bytes&, uint32_t);
  struct Case {
    const char* what;
    const Bytes* base;
    Edit edit;
    uint32_t capacity;
    // Expected code. Size limits and sanity checks differ: for this 3000-byte text the hint is
    // 3032, so "six times the hint" sets m to 6 * 3000 + 65 = 18065 and expects kErrDamaged, while
    // m above kMaxSorted expects kErrMemory.
    int32_t error;
  } cases[] = {
      {"shorter than 14", &stored, [](Bytes& b, uint32_t) { b.resize(13); }, 1000, zzip::kErrDamaged},
      {"stored length past block", &stored, [](Bytes& b, uint32_t) { EncodeFixed32(&b[10], 201); }, 1000,
       zzip::kErrDamaged},
      {"stored length huge", &stored, [](Bytes& b, uint32_t) { EncodeFixed32(&b[10], 0xFFFFFFF8); }, 1000,
       zzip::kErrDamaged},
      {"stored checksum", &stored, [](Bytes& b, uint32_t) { b[20] ^= 1; }, 1000, zzip::kErrDamaged},
      {"stored over capacity", &stored, [](Bytes&, uint32_t) {}, 199, zzip::kErrArgument},
      {"coded shorter than 31", &coded, [](Bytes& b, uint32_t) { b.resize(30); }, 3000, zzip::kErrDamaged},
      {"MaxValue 0", &coded, [](Bytes& b, uint32_t) { b[22] = 0; }, 3000, zzip::kErrDamaged},
      {"L2 past block", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[23], static_cast<uint32_t>(b.size())); },
       3000, zzip::kErrDamaged},
      {"L2 wraps", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[23], 0xFFFFFFF0); }, 3000, zzip::kErrDamaged},
      {"L1 past block", &coded,
       [](Bytes& b, uint32_t l2) { EncodeFixed32(&b[27 + l2], DecodeFixed32(&b[27 + l2]) + 1); }, 3000,
       zzip::kErrDamaged},
      {"L1 wraps", &coded, [](Bytes& b, uint32_t l2) { EncodeFixed32(&b[27 + l2], 0xFFFFFFFF); }, 3000,
       zzip::kErrDamaged},
      {"truncated", &coded, [](Bytes& b, uint32_t) { b.pop_back(); }, 3000, zzip::kErrDamaged},
      {"count above m", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[14], DecodeFixed32(&b[10]) + 1); }, 3000,
       zzip::kErrDamaged},
      {"values run out", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[14], DecodeFixed32(&b[14]) - 1); }, 3000,
       zzip::kErrDamaged},
      {"primary index = m", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[18], DecodeFixed32(&b[10])); }, 3000,
       zzip::kErrDamaged},
      {"primary index huge", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[18], 0xFFFFFFFF); }, 3000,
       zzip::kErrDamaged},
      {"m huge", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[10], 0xFFFFFFF0); }, 3000, zzip::kErrMemory},
      {"m past the limit", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[10], zzip::kMaxSorted + 1); }, 3000,
       zzip::kErrMemory},
      {"m past six times the hint", &coded,
       [](Bytes& b, uint32_t) { EncodeFixed32(&b[10], 6 * (DecodeFixed32(&b[0]) - 32) + 65); }, 3000,
       zzip::kErrDamaged},
      {"m 0", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[10], 0); }, 3000, zzip::kErrDamaged},
      {"hint below 32", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[0], 31); }, 3000, zzip::kErrDamaged},
      {"hint over capacity", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[0], 0xFFFFFFFF); }, 3000,
       zzip::kErrArgument},
      {"hint below output", &coded, [](Bytes& b, uint32_t) { EncodeFixed32(&b[0], 32 + 2999); }, 3000,
       zzip::kErrDamaged},
      {"over capacity", &coded, [](Bytes&, uint32_t) {}, 2999, zzip::kErrArgument},
      {"symbol stream", &coded, [](Bytes& b, uint32_t) { b[b.size() - 3] ^= 0x10; }, 3000, zzip::kErrDamaged},
      {"checksum", &coded, [](Bytes& b, uint32_t) { b[5] ^= 0x01; }, 3000, zzip::kErrDamaged},
      {"text flag", &coded, [](Bytes& b, uint32_t) { b[8] |= 1 << 1; }, 3000, zzip::kErrDamaged},
      {"reversal flag", &coded, [](Bytes& b, uint32_t) { b[8] |= 3 << 1; }, 3000, zzip::kErrDamaged},
      {"media flag", &coded, [](Bytes& b, uint32_t) { b[8] |= 1 << 4; }, 3000, zzip::kErrDamaged},
      {"fix with m = 1", &fix_block, [](Bytes&, uint32_t) {}, 100, zzip::kErrDamaged},
  };
  for (const Case& c : cases) {
    Bytes b = *c.base;
    c.edit(b, l2);
    // The buffer is sized max(block, capacity) as in Decompress. A copy is kept so the last check
    // can require that a refused block leaves every byte unchanged.
    Bytes buf = b;
    buf.resize(std::max<size_t>(b.size(), c.capacity));
    const Bytes before = buf;
    int32_t error = 0;
    EXPECT_EQ(zzip::DecompressBlock(buf.data(), static_cast<uint32_t>(b.size()), c.capacity, &error), -1) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_TRUE(buf == before) << c.what << ": buffer changed";
  }
}

// Every byte of a small coded block, damaged in turn: an error or the
// right bytes, nothing else.
TEST(ZZipEngine, EveryByteDamaged) {
  // Both inputs fit well under the capacity of 1000, so a damaged block that still decodes must
  // give exactly the input.
  for (const Bytes& in : {Repeat("abc", 30), TextSample(400)}) {
    const Bytes block = Compress(in);
    for (size_t i = 0; i < block.size(); ++i) {
      // Each byte is flipped in its lowest bit, then its highest bit, then all eight bits.
      for (uint8_t mask : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
        Bytes b = block;
        b[i] ^= mask;
        Bytes out;
        int32_t error = 0;
        // Any non-negative result must be the true input. Failures may only carry the listed
        // codes, and kErrMemory is allowed only when OverLimit says the damaged header asks for
        // too much.
        const int32_t r = Decompress(b, 1000, &out, &error);
        if (r >= 0) {
          EXPECT_EQ(out, in) << "byte " << i;
        } else {
          // A damaged length may also name more storage than any block takes.
          EXPECT_TRUE(error == zzip::kErrDamaged || error == zzip::kErrArgument ||
                      (error == zzip::kErrMemory && zzip::OverLimit(b.data())))
              << error;
        }
      }
    }
  }
}

// Blocks that no encoder of this engine writes but the layout allows: a
// coded form longer than what it codes, and run-length streams that cut
// their runs short or pad their digits. Each decodes to its bytes, and
// the storage it takes stays within the limit.
TEST(ZZipEngine, ValidBlocksOfOtherEncodersDecode) {
  const Bytes one{'x'}, random = RandomBytes(300, 9), runs(20000, 'A');
  Bytes cut_runs = B("AAAAAAAAC");  // eight bytes, c = 0, terminator
  // The first nine bytes give eight A's and each later eight-byte group gives seven. The loop
  // stops at 9 + 2856 * 8 = 22857 bytes, which decode to 8 + 2856 * 7 = 20000 A's.
  while (cut_runs.size() < 9 + 2856 * 8) {
    const Bytes group = B("AAAAAAAC");  // the count restarts: seven more fire
    cut_runs.insert(cut_runs.end(), group.begin(), group.end());
  }
  Bytes padded(40, 'A');  // eight bytes, then 32 zero digits
  padded.push_back('C');
  padded.push_back('B');
  const Bytes padded_out = B("AAAAAAAAB");
  // Longer than the filter would make them, by more than an eighth.
  EXPECT_GT(cut_runs.size(), runs.size() + runs.size() / 8 + 64);
  struct Case {
    const char* what;
    Bytes block;
    const Bytes* expect;
  } cases[] = {
      // Longer than 31 bytes beyond what they code.
      {"coded block for one byte", MakeCoded(one, 0, one, 1), &one},
      {"coded block that does not shrink", MakeCoded(random, 0, random, 300), &random},
      {"runs cut at eight bytes", MakeCoded(cut_runs, zzip::kFlagRle, runs, 20000), &runs},
      {"32 zero digits", MakeCoded(padded, zzip::kFlagRle, padded_out, 9), &padded_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // BlockBuffer must ask for the larger of the block and its output. WorkBytes must stay within
    // MaxWorkBytes even for these oversized forms.
    EXPECT_EQ(zzip::BlockBuffer(c.block.data(), static_cast<uint32_t>(c.block.size()), c.expect->size()),
              std::max(c.block.size(), c.expect->size()));
    EXPECT_LE(zzip::WorkBytes(c.block.data()), zzip::MaxWorkBytes());
    Bytes out;
    int32_t error = 0;
    EXPECT_EQ(Decompress(c.block, static_cast<uint32_t>(c.expect->size()), &out, &error),
              static_cast<int32_t>(c.expect->size()))
        << "error " << error;
    EXPECT_TRUE(out == *c.expect);
  }
}

}  // namespace
