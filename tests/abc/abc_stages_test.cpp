// Shared number lists, run-length and list-update stages, escape mapping.
#include <algorithm>

#include "abc_test_util.h"

namespace {

// Turns what the encoder stored (numbers in storing order, run values in
// run order) into what the entropy decoder leaves for the inverse stages.
void ToDecodingContract(AbcSideInfo* si) {
  std::vector<int32_t> mant(si->mantissas, si->mantissas + si->mantissa_count);
  int32_t start[24] = {};
  for (int e = 1; e < 24; ++e) start[e] = start[e - 1] + si->exponent_counts[e - 1];
  std::copy(start, start + 24, si->mantissa_index);
  for (int32_t i = 0, k = 0; i < si->exponent_index; ++i) {
    const int e = si->exponents[i];
    if (e > 0) si->mantissas[si->mantissa_index[e]++] = mant[k++];
  }
  si->segment_lengths[si->segment_count] = 0;
  si->number_count = si->exponent_index;

  std::vector<int32_t> runs(si->run_values, si->run_values + si->run_value_count);
  for (int32_t& c : si->run_exponent_counts) c = 0;
  for (int32_t v : runs) ++si->run_exponent_counts[BitLength(v)];
  si->run_value_index[0] = 0;
  for (int e = 1; e < 24; ++e) si->run_value_index[e] = si->run_value_index[e - 1] + si->run_exponent_counts[e - 1];
  for (int32_t v : runs) {
    const int e = BitLength(v);
    if (e > 0) si->run_values[si->run_value_index[e]++] = v + 1 - (1 << e);
  }
}

template <class Stage>
Bytes RunStage(Stage& s, bool encode) {
  AbcBuffers* b = &SharedCodec().buffers;
  encode ? s.Encode(b) : s.Decode(b);
  SwapBuffers(b);
  return In(b);
}

TEST(AbcNumbers, BitLength) {
  const int32_t cases[][2] = {
      {0, 0}, {1, 1}, {2, 1}, {3, 2}, {6, 2}, {7, 3}, {(1 << 23) - 2, 22}, {(1 << 23) - 1, 23}, {(1 << 24) - 2, 23}};
  for (auto& c : cases) EXPECT_EQ(BitLength(c[0]), c[1]) << c[0];
}

TEST(AbcNumbers, PutThenGetInTwoSegments) {
  AbcCodec& m = SharedCodec();
  Load({});
  std::vector<int32_t> first, second;
  for (int32_t v = 0; v < 5000; ++v) first.push_back(v);
  for (int32_t v = (1 << 24) - 2; v > 0; v = v * 3 / 4) second.push_back(v);
  second.push_back(0);
  for (int32_t v : first) PutNumber(m.buffers.side_info, v);
  PushSegment(m.buffers.side_info);
  for (int32_t v : second) PutNumber(m.buffers.side_info, v);
  PushSegment(m.buffers.side_info);
  EXPECT_EQ(m.buffers.side_info->exponents[0], 0);  // 0 stores no mantissa
  ToDecodingContract(m.buffers.side_info);
  // Stacked stages read the last stored segment first.
  PopSegment(m.buffers.side_info);
  for (int32_t v : second) ASSERT_EQ(GetNumber(m.buffers.side_info), v);
  PopSegment(m.buffers.side_info);
  for (int32_t v : first) ASSERT_EQ(GetNumber(m.buffers.side_info), v);
  // The bulk read gives the same numbers and leaves the same state.
  Load({});
  for (int32_t v : first) PutNumber(m.buffers.side_info, v);
  PushSegment(m.buffers.side_info);
  for (int32_t v : second) PutNumber(m.buffers.side_info, v);
  PushSegment(m.buffers.side_info);
  ToDecodingContract(m.buffers.side_info);
  PopSegment(m.buffers.side_info);
  std::vector<int32_t> got(second.size());
  GetNumbers(m.buffers.side_info, got.data(), int32_t(got.size()));
  EXPECT_EQ(got, second);
  PopSegment(m.buffers.side_info);
  got.assign(first.size(), -1);
  GetNumbers(m.buffers.side_info, got.data(), int32_t(got.size()));
  EXPECT_EQ(got, first);
}

TEST(AbcNumbers, DamagedListsAreRefused) {
  AbcCodec& m = SharedCodec();
  AbcSideInfo* si = m.buffers.side_info;
  Load({});
  PutNumber(m.buffers.side_info, 5);
  PushSegment(m.buffers.side_info);
  ToDecodingContract(si);
  PopSegment(m.buffers.side_info);
  EXPECT_EQ(GetNumber(m.buffers.side_info), 5);
  EXPECT_THROW(GetNumber(m.buffers.side_info), AbcDamagedError);   // more numbers than held
  EXPECT_THROW(PopSegment(m.buffers.side_info), AbcDamagedError);  // no segment left
  Load({});
  PutNumber(m.buffers.side_info, 1);
  PushSegment(m.buffers.side_info);
  ToDecodingContract(si);
  si->segment_lengths[0] = 7;  // longer than the numbers held
  EXPECT_THROW(PopSegment(m.buffers.side_info), AbcDamagedError);
  Load({});
  PutNumber(m.buffers.side_info, 5);
  PushSegment(m.buffers.side_info);
  ToDecodingContract(si);
  PopSegment(m.buffers.side_info);
  int32_t two[2];
  EXPECT_THROW(GetNumbers(si, two, 2), AbcDamagedError);  // refused before reading any
  EXPECT_EQ(GetNumber(m.buffers.side_info), 5);
}

TEST(AbcRleBit, Vectors) {
  struct Case {
    Bytes in, out;
    std::vector<int32_t> runs;
  } cases[] = {
      {{9}, {9}, {0}}, {{1, 1, 1, 2}, {1, 2}, {2, 0}}, {{3, 4, 4}, {3, 4}, {0, 1}},  // a run at the end
  };
  AbcRleBit rle;
  for (auto& c : cases) {
    Load(c.in);
    const Bytes out = RunStage(rle, true);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(std::vector<int32_t>(SharedCodec().buffers.run_array, SharedCodec().buffers.run_array + out.size()),
              c.runs);
    EXPECT_EQ(RunStage(rle, false), c.in);
  }
}

TEST(AbcRleBit, RoundTripAndLimit) {
  AbcRleBit rle;
  const Bytes data = RunnyBytes(200000, 3);
  Load(data);
  RunStage(rle, true);
  EXPECT_EQ(RunStage(rle, false), data);
  Load({1, 2});
  SharedCodec().buffers.run_array[0] = kAbcBufferSize;  // more than a buffer holds
  EXPECT_THROW(rle.Decode(&SharedCodec().buffers), AbcDamagedError);
}

TEST(AbcRleExp, Vectors) {
  struct Case {
    Bytes in, out;
    std::vector<int32_t> values;
  } cases[] = {
      {Bytes(10, 7), Bytes(5, 7), {8}},
      {{1, 1, 2, 2, 2, 3}, {1, 1, 2, 2, 2, 3}, {1}},
      {{4, 4}, {4, 4}, {}},
      {{5, 6, 6, 6, 6}, {5, 6, 6, 6}, {2}},  // a run at the end
      {{8}, {8}, {}},
  };
  AbcRleExp rle;
  for (auto& c : cases) {
    AbcBuffers* b = Load(c.in);
    EXPECT_EQ(RunStage(rle, true), c.out);
    EXPECT_EQ(std::vector<int32_t>(b->side_info->run_values, b->side_info->run_values + b->side_info->run_value_count),
              c.values);
    ToDecodingContract(b->side_info);
    EXPECT_EQ(RunStage(rle, false), c.in);
  }
}

TEST(AbcRleExp, RoundTripAndDamage) {
  AbcRleExp rle;
  const Bytes data = RunnyBytes(300000, 5);
  AbcBuffers* b = Load(data);
  RunStage(rle, true);
  ToDecodingContract(b->side_info);
  EXPECT_EQ(RunStage(rle, false), data);

  // A group of T + 24 bytes: its exponent would pass 23.
  b = Load(Bytes(26, 1));
  ToDecodingContract(b->side_info);
  EXPECT_THROW(rle.Decode(b), AbcDamagedError);
  // A group of exponent 3 with no run value of that exponent.
  b = Load(Bytes(5, 1));
  ToDecodingContract(b->side_info);
  EXPECT_THROW(rle.Decode(b), AbcDamagedError);
}

TEST(AbcMtf, VectorAndRoundTrip) {
  AbcMtf mtf;
  Load({5, 5, 0});
  EXPECT_EQ(RunStage(mtf, true), (Bytes{5, 0, 1}));
  EXPECT_EQ(RunStage(mtf, false), (Bytes{5, 5, 0}));
  const Bytes data = RandomBytes(10000, 9, 40);
  Load(data);
  RunStage(mtf, true);
  EXPECT_EQ(RunStage(mtf, false), data);
}

TEST(AbcAwfc, StatisticAndWeights) {
  AbcAwfc awfc;
  struct Case {
    Bytes in;
    int32_t stat, used, alphabet;
  } cases[] = {
      {{1, 2, 3, 1, 2, 3}, 0, 3, 4},  // equal counts
      {Bytes(50, 0), 0, 1, 1},        // one value only
      {{0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 25, 4, 4},
  };
  for (auto& c : cases) {
    awfc.ComputeStatistic(Load(c.in));
    EXPECT_EQ(awfc.statistic, c.stat);
    EXPECT_EQ(awfc.used_symbols, c.used);
    EXPECT_EQ(awfc.alphabet_size, c.alphabet);
  }
  const std::vector<int32_t> w0 = {131072, 16384, 10178, 6323, 3928, 2440, 1515, 941, 584, 362, 224, 139};
  const std::vector<int32_t> w50 = {131072, 16384, 4637, 1031, 188, 29, 3, 0, 0, 0, 0, 0};
  awfc.statistic = 0;
  awfc.ComputeWeights();
  EXPECT_EQ(std::vector<int32_t>(awfc.weights, awfc.weights + 12), w0);
  awfc.statistic = 50;
  awfc.ComputeWeights();
  EXPECT_EQ(std::vector<int32_t>(awfc.weights, awfc.weights + 12), w50);
}

TEST(AbcAwfc, RoundTripsAndPushesStatistic) {
  AbcAwfc awfc;
  for (const Bytes& data : {RandomBytes(3000, 1), RunnyBytes(60000, 2), Bytes{42}}) {
    AbcBuffers* b = Load(data);
    const Bytes ranks = RunStage(awfc, true);
    ASSERT_EQ(ranks.size(), data.size());
    ASSERT_EQ(b->header->size, 3);
    EXPECT_EQ(b->header->data[2], uint8_t(awfc.statistic));
    EXPECT_EQ(RunStage(awfc, false), data);
    EXPECT_EQ(b->header->size, 2);
  }
  // The first byte codes with the reset list, the repeat at rank 0.
  Load({7, 7});
  EXPECT_EQ(RunStage(awfc, true), (Bytes{7, 0}));
}

// The numbers SIF stores for a block, in storing order.
std::vector<int32_t> SifNumbers(const Bytes& data) {
  AbcSif sif;
  AbcBuffers* b = Load(data);
  sif.Encode(b);
  EXPECT_EQ(b->output->size, 0);
  ToDecodingContract(b->side_info);
  AbcCodec& m = SharedCodec();
  PopSegment(m.buffers.side_info);
  std::vector<int32_t> v;
  while (b->side_info->exponent_index < b->side_info->number_count) v.push_back(GetNumber(m.buffers.side_info));
  return v;
}

TEST(AbcSif, Vectors) {
  EXPECT_EQ(SifNumbers({1, 0, 1, 0}), (std::vector<int32_t>{2, 2, 2, 0, 1}));
  // One used value: its counts only, no distance.
  EXPECT_EQ(SifNumbers(Bytes(6, 2)), (std::vector<int32_t>{3, 0, 0, 6}));
}

TEST(AbcSif, SlotOrder) {
  AbcSif sif;
  auto order = [&](const std::vector<std::pair<int, int>>& counts) {
    Bytes data;
    for (auto [v, c] : counts) data.insert(data.end(), size_t(c), uint8_t(v));
    sif.Encode(Load(data));
    return std::make_pair(sif.descending, Bytes(sif.symbol_at, sif.symbol_at + sif.used_symbols));
  };
  // Equal counts: the larger value first in either direction.
  EXPECT_EQ(order({{3, 4}, {7, 4}}), std::make_pair(1, Bytes{7, 3}));
  EXPECT_EQ(order({{3, 4}, {7, 4}, {1, 1}, {2, 1}, {4, 1}, {5, 1}, {6, 1}, {8, 1}, {9, 1}, {10, 1}}),
            std::make_pair(0, Bytes{10, 9, 8, 6, 5, 4, 2, 1, 7, 3}));
  // Statistic 10 (1 of 10 values above twice the average): rising counts.
  std::vector<std::pair<int, int>> ten;
  for (int v = 0; v < 9; ++v) ten.push_back({v, 2 + v % 2});
  ten.push_back({9, 100});
  EXPECT_EQ(order(ten).first, 0);
  EXPECT_EQ(order(ten).second.back(), 9);
  // Statistic 9 (1 of 11): falling counts.
  ten.push_back({10, 2});
  EXPECT_EQ(order(ten).first, 1);
  EXPECT_EQ(order(ten).second.front(), 9);
}

TEST(AbcSif, RoundTrips) {
  AbcSif sif;
  for (const Bytes& data :
       {RandomBytes(50000, 4), RunnyBytes(200000, 6), RandomBytes(30000, 8, 3), Bytes(100, 9), Bytes{200}}) {
    AbcBuffers* b = Load(data);
    sif.Encode(b);
    ToDecodingContract(b->side_info);
    sif.Decode(b);
    ASSERT_EQ(Out(b), data);
  }
}

// The AVX2 loop and the portable one must store the same numbers, and
// the decoder read them back: every slot count up to 256 (the last vector
// groups), both slot orders, and the full alphabet.
TEST(AbcSif, VectorAndPortablePathsAgree) {
  auto numbers = [](const Bytes& data, bool avx2) {
    AbcSif sif;
    sif.allow_avx2 = avx2;
    AbcBuffers* b = Load(data);
    sif.Encode(b);
    const AbcSideInfo* si = b->side_info;
    std::vector<int32_t> v(si->mantissas, si->mantissas + si->mantissa_count);
    v.insert(v.end(), si->exponents, si->exponents + si->exponent_index);
    return v;
  };
  std::vector<Bytes> inputs = {RandomBytes(40000, 11), RunnyBytes(120000, 12), RandomBytes(5000, 13, 2)};
  for (int alphabet : {3, 17, 33, 64, 200, 255}) {
    // One value far more frequent than the rest sorts the slots upward.
    Bytes skewed = RandomBytes(30000, uint32_t(alphabet), alphabet);
    for (size_t i = 0; i < skewed.size(); i += 2) skewed[i] = uint8_t(alphabet / 2);
    inputs.push_back(skewed);
    inputs.push_back(RandomBytes(30000, uint32_t(alphabet) + 100, alphabet));
  }
  for (const Bytes& data : inputs) {
    const std::vector<int32_t> expected = numbers(data, false);
    ASSERT_EQ(numbers(data, true), expected);
    for (bool avx2 : {false, true}) {
      AbcSif sif;
      sif.allow_avx2 = avx2;
      AbcBuffers* b = Load(data);
      sif.Encode(b);
      ToDecodingContract(b->side_info);
      sif.Decode(b);
      ASSERT_EQ(Out(b), data) << "avx2 " << avx2 << " size " << data.size();
    }
  }
}

// Distances past the symbols they count (damage) still give a block of
// the declared size and counts; the block check rejects it.
TEST(AbcSif, DistancesPastTheEndKeepTheCounts) {
  AbcCodec& m = SharedCodec();
  AbcSif sif;
  for (int32_t far : {3, 1000, (1 << 24) - 2}) {
    AbcBuffers* b = Load({});
    for (int32_t v : {3, 2, 3, 4}) PutNumber(m.buffers.side_info, v);
    for (int i = 0; i < 7; ++i) PutNumber(m.buffers.side_info, far);
    PushSegment(m.buffers.side_info);
    ToDecodingContract(b->side_info);
    sif.Decode(b);
    Bytes got = Out(b);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Bytes{0, 0, 1, 1, 1, 2, 2, 2, 2})) << far;
  }
}

TEST(AbcSif, DamagedNumbersAreRefused) {
  AbcCodec& m = SharedCodec();
  AbcSif sif;
  auto decode = [&](const std::vector<int32_t>& numbers) {
    AbcBuffers* b = Load({});
    for (int32_t v : numbers) PutNumber(m.buffers.side_info, v);
    PushSegment(m.buffers.side_info);
    ToDecodingContract(b->side_info);
    sif.Decode(b);
  };
  EXPECT_THROW(decode({0}), AbcDamagedError);        // alphabet 0
  EXPECT_THROW(decode({257}), AbcDamagedError);      // alphabet above 256
  EXPECT_THROW(decode({2, 0, 0}), AbcDamagedError);  // count sum 0
  EXPECT_THROW(decode({2, 3, 2}), AbcDamagedError);  // distances missing
  std::vector<int32_t> huge = {256};
  for (int i = 0; i < 256; ++i) huge.push_back((1 << 24) - 2);  // sum past 2^31
  EXPECT_THROW(decode(huge), AbcDamagedError);
  EXPECT_NO_THROW(decode({2, 1, 1, 0}));
}

TEST(AbcEscape, MapsRanksAndRunBits) {
  AbcCodec& m = SharedCodec();
  // ranks 0, 1, 253, 254, 255 with runs 0, 1, 5, 0, 2.
  AbcBuffers* b = Load({0, 1, 253, 254, 255});
  const int32_t runs[] = {0, 1, 5, 0, 2};
  std::copy(runs, runs + 5, b->run_array);
  m.EscapeMap();
  // run 1: R+1 = 2 -> one bit 0; run 5: 6 = 110b -> 0, 1; run 2: 3 -> 1.
  EXPECT_EQ(Out(b), (Bytes{255, 2, 2, 0, 254, 0, 1, 255, 0, 255, 1, 1}));
  SwapBuffers(b);
  std::fill(b->run_array, b->run_array + 5, -1);
  m.UnescapeMap();
  EXPECT_EQ(Out(b), (Bytes{0, 1, 253, 254, 255}));
  EXPECT_EQ(std::vector<int32_t>(b->run_array, b->run_array + 5), std::vector<int32_t>(runs, runs + 5));
}

TEST(AbcEscape, DamagedStreamsAreRefused) {
  AbcCodec& m = SharedCodec();
  const Bytes bad[] = {
      {5, 255},     // escape at the end
      {5, 255, 3},  // escape completed by a byte above 2
      {0, 5},       // run bits before the first symbol
      Bytes(1, 9),  // (fine, for contrast below)
  };
  for (int i = 0; i < 3; ++i) {
    Load(bad[i]);
    EXPECT_THROW(m.UnescapeMap(), AbcDamagedError) << i;
  }
  Bytes long_bits = {9};
  long_bits.insert(long_bits.end(), 24, 1);  // a run longer than any block
  Load(long_bits);
  EXPECT_THROW(m.UnescapeMap(), AbcDamagedError);
  Load(bad[3]);
  EXPECT_NO_THROW(m.UnescapeMap());
}

}  // namespace
