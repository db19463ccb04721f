// Rank split and merge, and the symbol and value arithmetic coders.
#include <gtest/gtest.h>

#include "zzip.h"
#include "zzip_test_util.h"

namespace {

Bytes EncodeSymbols(const Bytes& s) {
  Bytes out(s.size() + 16);
  const size_t len = zzip::EncodeSymbols(s.size(), s.data(), out.data(), out.size());
  out.resize(len);
  return out;
}

Bytes EncodeValues(const Bytes& v, uint8_t max_value) {
  Bytes out(3 * v.size() + 16);
  const size_t len = zzip::EncodeValues(v.size(), v.data(), max_value, out.data(), out.size());
  out.resize(len);
  return out;
}

// The decoders get a stream of its exact size, so a read past it trips ASan.
Bytes DecodeSymbols(const Bytes& stream, size_t n) {
  Bytes exact(stream), out(n);
  zzip::DecodeSymbols(n, out.data(), exact.data(), exact.size());
  return out;
}

Bytes DecodeValues(const Bytes& stream, size_t count, uint8_t max_value) {
  Bytes exact(stream), out(count);
  zzip::DecodeValues(count, out.data(), max_value, exact.data(), exact.size());
  return out;
}

TEST(ZZipRanks, SplitAndMerge) {
  Bytes r = {0, 5, 1, 2, 7};
  Bytes values(5);
  uint8_t mx = 0;
  EXPECT_EQ(zzip::SplitRanks(r.data(), r.size(), values.data(), &mx), 3u);
  EXPECT_EQ(r, (Bytes{0, 2, 1, 2, 2}));
  EXPECT_EQ(Bytes(values.begin(), values.begin() + 3), (Bytes{5, 2, 7}));
  EXPECT_EQ(mx, 7);
  EXPECT_TRUE(zzip::MergeRanks(r.data(), r.size(), values.data(), 3));
  EXPECT_EQ(r, (Bytes{0, 5, 1, 2, 7}));

  Bytes low = {0, 1, 1, 0};
  EXPECT_EQ(zzip::SplitRanks(low.data(), low.size(), values.data(), &mx), 0u);
  EXPECT_EQ(mx, 1);

  // The values running out is an error, not a read past the list.
  Bytes s = {2, 0, 2};
  EXPECT_FALSE(zzip::MergeRanks(s.data(), s.size(), values.data(), 1));
}

TEST(ZZipSymbols, Vectors) {
  struct Case {
    Bytes symbols, stream;
  } cases[] = {
      {{0, 1, 2}, {0x3D}}, {Bytes(65, 0), {0x7F, 0x01}}, {Bytes(65, 1), {0x21, 0x09}}, {Bytes(65, 2), {0xC0, 0x18}},
      {{}, {0x02}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeSymbols(c.symbols), c.stream);
    EXPECT_EQ(DecodeSymbols(c.stream, c.symbols.size()), c.symbols);
  }
}

TEST(ZZipValues, Vectors) {
  struct Case {
    Bytes values;
    uint8_t max_value;
    Bytes stream;
  } cases[] = {
      {{}, 1, {0x02}},
      {{2, 2, 2, 2}, 2, {0x02}},
      {{3, 2, 3}, 3, {0x32}},
      {{255}, 255, {0x00, 0x0A}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeValues(c.values, c.max_value), c.stream);
    EXPECT_EQ(DecodeValues(c.stream, c.values.size(), c.max_value), c.values);
  }
}

// Every value of every bucket shape, including the largest of a last
// bucket (MaxValue 8: bucket 2 codes 5..8), and long skewed runs that make
// the models halve and reorder.
TEST(ZZipValues, RoundTripAllShapes) {
  for (unsigned mx = 2; mx <= 255; ++mx) {
    Bytes v;
    for (unsigned x = 2; x <= mx; ++x) v.push_back(static_cast<uint8_t>(x));
    std::mt19937 rng(mx);
    for (int i = 0; i < 3000; ++i) {
      unsigned x = 2 + (rng() % 7 == 0 ? rng() % (mx - 1) : rng() % 3);
      v.push_back(static_cast<uint8_t>(x > mx ? mx : x));
    }
    const Bytes stream = EncodeValues(v, static_cast<uint8_t>(mx));
    ASSERT_EQ(DecodeValues(stream, v.size(), static_cast<uint8_t>(mx)), v) << "MaxValue " << mx;
  }
}

TEST(ZZipSymbols, RoundTripSkewedAndRuns) {
  std::mt19937 rng(7);
  Bytes s;
  for (int block = 0; block < 200; ++block) {
    const unsigned kind = rng() % 4;
    const size_t len = 1 + rng() % 3000;
    for (size_t i = 0; i < len; ++i)
      s.push_back(static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? rng() % 3 : (rng() % 10 == 0 ? 1 + rng() % 2 : 0)));
  }
  const Bytes stream = EncodeSymbols(s);
  EXPECT_LT(stream.size(), s.size() / 3);
  EXPECT_EQ(DecodeSymbols(stream, s.size()), s);
}

// An encoder that would outgrow its area says so and writes nothing past it.
TEST(ZZipSymbols, EncoderStaysInsideItsArea) {
  const Bytes s = RandomBytes(1000, 3, 3);
  Bytes area(50 + 8, 0xAA);
  EXPECT_EQ(zzip::EncodeSymbols(s.size(), s.data(), area.data(), 50), 51u);
  for (size_t i = 50; i < area.size(); ++i) EXPECT_EQ(area[i], 0xAA);
}

// Decoding garbage yields some symbols and values but stays in its stream.
TEST(ZZipCoders, GarbageStreamsStayInside) {
  for (uint32_t seed = 0; seed < 20; ++seed) {
    const Bytes junk = RandomBytes(seed, seed);
    DecodeSymbols(junk, 2000);
    for (uint8_t mx : {uint8_t{1}, uint8_t{2}, uint8_t{9}, uint8_t{255}}) DecodeValues(junk, 2000, mx);
  }
}

// The block decoder's one pass (both streams, then the list update) gives
// what the separate stages give, on columns that reach every path: zero
// runs, ranks 0 and 1 only, ranks from the deep list, the widest models.
struct Column {
  Bytes symbol_stream, value_stream;
  size_t count;
  uint8_t max_value;
};

Column EncodeColumn(const Bytes& column) {
  Bytes ranks(column);
  zzip::ListEncode(ranks.data(), ranks.size());
  Bytes values(ranks.size() + 1);
  Column c;
  c.count = zzip::SplitRanks(ranks.data(), ranks.size(), values.data(), &c.max_value);
  c.symbol_stream = EncodeSymbols(ranks);
  c.value_stream.resize(3 * c.count + 16);
  c.value_stream.resize(
      zzip::EncodeBlockValues(c.count, values.data(), c.max_value, c.value_stream.data(), c.value_stream.size()));
  return c;
}

// The stages one after the other; false when the values run out.
bool StagedColumn(const Column& c, size_t n, Bytes* out) {
  out->assign(n, 0);
  Bytes values(c.count + 1);
  zzip::DecodeSymbols(n, out->data(), c.symbol_stream.data(), c.symbol_stream.size());
  zzip::DecodeBlockValues(c.count, values.data(), c.max_value, c.value_stream.data(), c.value_stream.size());
  if (!zzip::MergeRanks(out->data(), n, values.data(), c.count)) return false;
  zzip::ListDecode(out->data(), n);
  return true;
}

bool FusedColumn(const Column& c, size_t n, Bytes* out) {
  // Exact-size copies, so that a read past a stream trips ASan.
  const Bytes symbols(c.symbol_stream), values(c.value_stream);
  out->assign(n, 0);
  return zzip::DecodeColumn(n, out->data(), symbols.data(), symbols.size(), c.count, c.max_value, values.data(),
                            values.size());
}

TEST(ZZipColumn, OnePassMatchesTheStages) {
  Bytes mixed = Repeat("the quick brown fox jumps over the lazy dog ", 300);
  const Bytes noise = RandomBytes(20000, 5);
  mixed.insert(mixed.end(), noise.begin(), noise.end());
  mixed.insert(mixed.end(), 5000, 'z');
  const Bytes cases[] = {
      {},
      {42},
      Bytes(70000, 7),             // one zero run
      RandomBytes(50000, 1, 2),    // ranks 0 and 1 only
      RandomBytes(50000, 2),       // deep ranks, MaxValue 255
      RandomBytes(50000, 3, 200),  // a last bucket wider than its power of two
      RandomBytes(300000, 4, 24),  // longer than the models' halving spans
      mixed,
  };
  for (const Bytes& column : cases) {
    const Column c = EncodeColumn(column);
    Bytes fused;
    ASSERT_TRUE(FusedColumn(c, column.size(), &fused)) << column.size();
    EXPECT_EQ(fused, column) << column.size();
  }
}

// Damaged streams: the one pass ends as the stages do, with the same bytes
// or the same refusal when a 2 finds no value, and never reads outside.
TEST(ZZipColumn, DamagedStreamsEndAsTheStagesDo) {
  const Bytes column = RandomBytes(6000, 9, 40);
  const Column intact = EncodeColumn(column);
  int refused = 0;
  for (uint32_t seed = 0; seed < 60; ++seed) {
    Column c = intact;
    std::mt19937 rng(seed);
    // Flipped bits, a cut stream, too few values, or plain junk.
    switch (seed % 4) {
      case 0:
        for (int k = 0; k < 3; ++k) c.symbol_stream[rng() % c.symbol_stream.size()] ^= 1u << (rng() % 8);
        c.value_stream[1 + rng() % (c.value_stream.size() - 1)] ^= 0x10;
        break;
      case 1:
        c.symbol_stream.resize(rng() % c.symbol_stream.size());
        c.value_stream.resize(rng() % c.value_stream.size());
        break;
      case 2:
        c.count = rng() % c.count;
        break;
      default:
        c.symbol_stream = RandomBytes(1 + rng() % 3000, seed);
        c.value_stream = RandomBytes(rng() % 3000, seed + 1);
        c.max_value = static_cast<uint8_t>(1 + rng() % 255);
        break;
    }
    Bytes staged, fused;
    const bool staged_ok = StagedColumn(c, column.size(), &staged);
    ASSERT_EQ(FusedColumn(c, column.size(), &fused), staged_ok) << seed;
    if (staged_ok) {
      EXPECT_EQ(fused, staged) << seed;
    }
    refused += !staged_ok;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
