// Adaptive models, range coder and block entropy coder.
#include "abc_test_util.h"
#include "byte_order.h"

namespace {

std::vector<int32_t> Freqs(const AbcModel& m) { return {m.frequencies + 1, m.frequencies + m.symbol_count + 1}; }

TEST(AbcModel, ResetUpdateAndHalving) {
  AbcModel head(4, 450);
  head.Reset();
  EXPECT_EQ(Freqs(head), (std::vector<int32_t>{1800, 1350, 900, 450}));
  EXPECT_EQ(head.cumulative[0], 4500);
  EXPECT_EQ(head.cumulative[4], 0);

  // Coding the last rank of a run of equal frequencies moves its symbol to
  // the run's first rank.
  AbcModel m(3, 10);
  m.Reset();
  m.Update(3);  // 30 20 20
  m.Update(3);
  EXPECT_EQ(Freqs(m), (std::vector<int32_t>{30, 30, 20}));
  EXPECT_EQ(m.symbol_at[2], 2);
  EXPECT_EQ(m.rank_of[1], 3);
  EXPECT_EQ(m.cumulative[0], 80);

  AbcModel h(2, 10000);
  h.Reset();
  h.Update(2);  // total 40000: every f becomes (f + 1) >> 1
  EXPECT_EQ(Freqs(h), (std::vector<int32_t>{10000, 10000}));
  EXPECT_EQ(h.cumulative[0], 20000);
}

TEST(AbcModel, ContextModels) {
  SharedCodec().buffers.fast_flag = SharedCodec().buffers.sif_flag = 0;
  AbcContextModel c(2, 1, 20000, 1, 1, 1);
  c.Reset();
  c.Update(1);  // row 0 of table 1 reaches 40001: halved
  EXPECT_EQ(c.frequencies_1[1], 20000);
  EXPECT_EQ(c.frequencies_1[2], 10000);
  EXPECT_EQ(c.frequencies_1[0], 30000);  // the row total
  EXPECT_EQ(c.context_1, 0);
  c.Update(2);
  EXPECT_EQ(c.context_1, 1);

  AbcContextLevel0Model a(4, 900, 400, 500, 2, 5), b(4, 900, 400, 500, 2, 5);
  a.Reset();
  b.Reset();
  a.SetContext(2);  // symbol 1
  a.SetContext(1);  // symbol 0
  b.SetContext(1);
  b.SetContext(1);
  EXPECT_EQ(a.history, b.history);
  EXPECT_EQ(a.context_2, b.context_2);
}

// The mixed cumulative table against the weights written out one rank at
// a time, for every size the coder uses (and one it does not), on both
// SIF path weightings, with rows halved along the way.
TEST(AbcModel, MixMatchesTheWeightsRankByRank) {
  std::mt19937 rnd(11);
  for (int32_t n : {2, 3, 4, 5, 8, 20}) {
    for (uint8_t sif : {0, 1}) {
      AbcPath path{0, sif};
      AbcContextModel m(n, 1300, 3000, 900, 2, 2, &path);
      m.Reset();
      for (int step = 0; step < 3000; ++step) {
        const int32_t r = 1 + int32_t(rnd() % uint32_t(std::min(n, 1 + step % 7)));
        m.Update(r);
        const uint16_t* f1 = m.frequencies_1 + size_t(m.context_1) * size_t(n + 1);
        const uint16_t* f2 = m.frequencies_2 + size_t(m.context_2) * size_t(n + 1);
        uint32_t sum = 0;
        for (int32_t i = n; i >= 1; --i) {
          ASSERT_EQ(uint32_t(m.cumulative[i]), sum) << n << " " << int(sif) << " " << step << " " << i;
          sum += sif ? (((uint32_t(f1[i]) >> 1) + m.frequencies_0[i] + f2[i]) >> 2) + 1
                     : ((uint32_t(f1[i]) + m.frequencies_0[i] + 2 * uint32_t(f2[i])) >> 2) + 1;
        }
        ASSERT_EQ(uint32_t(m.cumulative[0]), sum) << n << " " << int(sif) << " " << step;
      }
    }
  }
}

// A symbol of 3 or more is coded as the escape 3, its group and, when the
// group holds more than one symbol, its index there; an exponent as its
// group and, past group 3, its index.
TEST(AbcModel, SplitSymbolsAndExponents) {
  AbcSymbolModel sm(257);
  EXPECT_EQ(sm.group_count, 8);
  EXPECT_EQ(sm.group_models[7]->symbol_count, 107);
  EXPECT_EQ(AbcSymbolModel(256).group_models[7]->symbol_count, 106);
  const struct {
    int32_t symbol, group, index;
    bool coded_index;
  } symbols[] = {{256, 7, 106, true}, {3, 0, 0, false}, {5, 1, 1, true}};
  for (const auto& c : symbols) {
    EXPECT_EQ(sm.group_of[c.symbol], c.group) << c.symbol;
    EXPECT_EQ(c.symbol - kSymbolGroupBounds[c.group], c.index) << c.symbol;
    EXPECT_EQ(sm.group_models[c.group]->symbol_count > 1, c.coded_index) << c.symbol;
    EXPECT_EQ(AbcSymbolModel::JoinSymbol(c.group, c.index), c.symbol);
  }

  AbcExponentModel em;
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(em.group_of[e], e);
    EXPECT_EQ(em.group_models[e]->symbol_count, 1);
  }
  EXPECT_EQ(em.group_of[23], 4);
  EXPECT_EQ(23 - kExponentGroupBounds[4], 19);
  EXPECT_GT(em.group_models[4]->symbol_count, 1);
  EXPECT_EQ(AbcExponentModel::JoinExponent(4, 19), 23);
}

// Codes symbols with a model into a fresh stream at pos; returns its end.
template <class M>
int32_t Code(AbcRangeCoder& rc, uint8_t* buf, int32_t pos, M& model, const std::vector<int32_t>& syms) {
  model.Reset();
  rc.StartEncoding(buf, pos);
  for (int32_t s : syms) rc.EncodeSymbol(model, s);
  return rc.FinishEncoding();
}

template <class M>
std::vector<int32_t> Decode(AbcRangeCoder& rc, const uint8_t* buf, int32_t pos, M& model, size_t n, int32_t* end) {
  model.Reset();
  rc.StartDecoding(buf, pos);
  std::vector<int32_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(rc.DecodeSymbol(model));
  *end = rc.FinishDecoding();
  return v;
}

// The two-symbol decoder must read what the general encoder wrote and
// leave the model as the general update does: skewed and even bits, equal
// frequencies (the swap), and halving (increment 1 reaches the limit).
TEST(AbcRangeCoder, TwoSymbolPathMatchesTheGeneralOne) {
  std::mt19937 r(5);
  for (int32_t inc : {1, 100, 7000}) {
    for (int skew : {2, 10}) {
      std::vector<int32_t> bits(40000);
      for (auto& b : bits) b = r() % skew == 0 ? 1 : 0;
      AbcRangeCoder rc;
      Bytes buf(1 << 16, 0);
      AbcPlainModel coded(2, inc), general(2, inc);
      const int32_t end = Code(rc, buf.data(), 0, coded, bits);
      // The branch-free encoder writes the same bytes.
      Bytes two(buf.size(), 0);
      coded.Reset();
      rc.StartEncoding(two.data(), 0);
      for (int32_t b : bits) rc.EncodeTwo(coded, b);
      ASSERT_EQ(rc.FinishEncoding(), end);
      ASSERT_EQ(two, buf) << inc << " " << skew;
      rc.input_limit = end;
      coded.Reset();
      general.Reset();
      rc.StartDecoding(buf.data(), 0);
      for (size_t i = 0; i < bits.size(); ++i) {
        const int32_t s = rc.DecodeTwo(coded);
        ASSERT_EQ(s, bits[i]) << inc << " " << i;
        general.Update(general.rank_of[s]);
        ASSERT_EQ(Freqs(coded), Freqs(general)) << inc << " " << i;
        ASSERT_EQ(coded.cumulative[1], general.cumulative[1]);
        ASSERT_EQ(coded.symbol_at[1], general.symbol_at[1]);
      }
      EXPECT_EQ(rc.FinishDecoding(), end);
    }
  }
}

TEST(AbcRangeCoder, EmptyStreamAndStreamsBackToBack) {
  AbcRangeCoder rc;
  Bytes buf(1 << 16, 0xAA);
  AbcModel m(20, 8);
  EXPECT_EQ(Code(rc, buf.data(), 5, m, {}), 7);
  EXPECT_EQ(buf[5], 0x00);
  EXPECT_EQ(buf[6], 0x01);
  std::mt19937 r(3);
  std::vector<std::vector<int32_t>> streams;
  std::vector<int32_t> ends;
  int32_t pos = 7;
  for (int k = 0; k < 6; ++k) {
    std::vector<int32_t> s(size_t(r() % 3000));
    for (auto& x : s) x = int32_t((r() % 20) * (r() % 20) / 20);
    streams.push_back(s);
    const int32_t start = pos;
    pos = Code(rc, buf.data(), pos, m, s);
    EXPECT_EQ(buf[start], 0) << k;  // every stream starts with 0
    ends.push_back(pos);
  }
  std::fill(buf.begin() + pos, buf.end(), 0);
  rc.input_limit = pos;
  int32_t at = 7, end = 0;
  Decode(rc, buf.data(), 5, m, 0, &end);
  EXPECT_EQ(end, 7);
  for (size_t k = 0; k < streams.size(); ++k) {
    EXPECT_EQ(Decode(rc, buf.data(), at, m, streams[k].size(), &end), streams[k]) << k;
    EXPECT_EQ(end, ends[k]);
    at = end;
  }
}

TEST(AbcRangeCoder, CarryIntoHeldBackBytes) {
  // A symbol at the bottom of a tiny-range model drives low towards the
  // top: the held-back 0xFF bytes and the final carry are exercised.
  AbcRangeCoder rc;
  Bytes buf(1 << 16, 0);
  AbcModel m(2, 1);
  std::vector<int32_t> syms;
  for (int i = 0; i < 4000; ++i) syms.push_back(i % 97 == 0 ? 1 : 0);
  const int32_t end = Code(rc, buf.data(), 0, m, syms);
  bool pending_seen = false;
  for (int32_t i = 0; i < end; ++i) pending_seen |= buf[i] == 0xFF || buf[i] == 0x00;
  EXPECT_TRUE(pending_seen);
  int32_t got = 0;
  rc.input_limit = end;
  EXPECT_EQ(Decode(rc, buf.data(), 0, m, syms.size(), &got), syms);
  EXPECT_EQ(got, end);
}

// Rewrites a finished stream's last bytes for the final value t: the held
// back byte (plus a carry), the pending bytes, then t.
void RewriteFinal(Bytes& buf, const AbcRangeCoder::StreamEnd& e, uint32_t t) {
  const bool carry = t > 0xFF;
  size_t at = size_t(e.cache_position);
  buf[at++] = uint8_t(carry ? e.cache + 1 : e.cache);
  for (int32_t i = 0; i < e.pending; ++i) buf[at++] = carry ? 0x00 : 0xFF;
  buf[at] = uint8_t(t);
}

// The final byte (low >> 23) + 1 is not always enough when large bytes
// follow the stream; low >> 23 then is. These three symbols (found by a
// search) leave a stream whose room for the bytes behind it is small.
TEST(AbcRangeCoder, FinalByteGuard) {
  AbcRangeCoder rc;
  AbcModel m(259, 1);
  const std::vector<int32_t> syms = {252, 195, 240};
  Bytes buf(64, 0);
  const int32_t end = Code(rc, buf.data(), 0, m, syms);
  const auto e = rc.last_end;
  const int64_t room = int64_t(e.low) + e.range - (int64_t(e.low >> 23) + 1) * 0x800000;
  ASSERT_LT(room, 32767);
  // Behind it: 0, 255, 255, as the next stream may start.
  buf[size_t(end) + 1] = 255;
  buf[size_t(end) + 2] = 255;
  rc.input_limit = end + 3;
  int32_t got = 0;
  const auto plain = Decode(rc, buf.data(), 0, m, syms.size(), &got);
  EXPECT_TRUE(plain != syms || got != end);
  RewriteFinal(buf, e, e.low >> 23);
  EXPECT_EQ(Decode(rc, buf.data(), 0, m, syms.size(), &got), syms);
  EXPECT_EQ(got, end);
  // With zeros behind it the usual final byte holds.
  Code(rc, buf.data(), 0, m, syms);
  buf[size_t(end) + 1] = buf[size_t(end) + 2] = 0;
  EXPECT_EQ(Decode(rc, buf.data(), 0, m, syms.size(), &got), syms);
  EXPECT_EQ(got, end);
}

// A block writer holds a stored block's tail back until the next block's
// first bytes are known, then settles it for them: the same stream as
// above, as the last stream of a block.
TEST(AbcRangeCoder, TailSettledForTheNextBlock) {
  AbcRangeCoder rc;
  AbcModel m(259, 1);
  const std::vector<int32_t> syms = {252, 195, 240};
  Bytes buf(64, 0);
  AbcStoredTail tail;
  tail.ends.size = Code(rc, buf.data(), 0, m, syms);
  tail.ends.ends[tail.ends.count++] = rc.last_end;
  const int32_t end = tail.ends.size, start = tail.ends.TailStart();
  ASSERT_EQ(start, rc.last_end.cache_position);
  const Bytes coded(buf.begin(), buf.begin() + end);
  auto settled = [&](const Bytes& next) {
    tail.bytes.assign(coded.begin() + start, coded.end());
    tail.SettleFor(next);
    Bytes v = coded;
    std::copy(tail.bytes.begin(), tail.bytes.end(), v.begin() + start);
    return v;
  };
  EXPECT_EQ(settled({}), coded);  // at the payload's end: as coded
  EXPECT_EQ(settled({13, 0, 0}), coded);
  const Bytes large = settled({12, 255, 255});
  EXPECT_NE(large, coded);
  std::copy(large.begin(), large.end(), buf.begin());
  buf[size_t(end)] = 0;
  buf[size_t(end) + 1] = buf[size_t(end) + 2] = 255;
  rc.input_limit = end + 3;
  int32_t got = 0;
  EXPECT_EQ(Decode(rc, buf.data(), 0, m, syms.size(), &got), syms);
  EXPECT_EQ(got, end);

  // An empty stream behind it leaves the first stream's final bytes in
  // reach of the next block's: the tail starts in the first stream.
  AbcModel none(4, 8);
  tail.ends.size = Code(rc, buf.data(), end, none, {});
  tail.ends.ends[tail.ends.count++] = rc.last_end;
  EXPECT_EQ(tail.ends.TailStart(), start);
}

// A block through the entropy coder and back, for any path.
void EntropyRoundTrip(AbcBuffers* b, std::vector<int32_t>* coded_size = nullptr) {
  AbcCodec& m = SharedCodec();
  ASSERT_TRUE(m.coder.EntropyEncode(b));
  SwapBuffers(b);
  const int32_t c = b->input->size;
  const uint8_t* h = b->header->data + b->header->size - 3;
  EXPECT_EQ(int32_t(DecodeFixed24(h)), c);  // last header bytes, low first
  if (coded_size) coded_size->push_back(c);
  b->input->data[c + 1] = b->input->data[c + 2] = 0;  // as at the payload's end
  m.coder.EntropyDecode(b);
  EXPECT_EQ(b->input->size, c);
  EXPECT_EQ(b->input->data[c], 0);
}

TEST(AbcEntropyCoder, SymbolPaths) {
  for (uint8_t fast : {0, 1}) {
    const Bytes data = RunnyBytes(70000, 21);
    AbcBuffers* b = Load(data, fast);
    EntropyRoundTrip(b);
    EXPECT_EQ(Out(b), data) << int(fast);
  }
  // The MTF path without run values: count stream of T = 0 and one count
  // of 0, then the empty mantissa stream 00 01.
  AbcBuffers* b = Load({1, 2, 3}, 1);
  AbcCodec& m = SharedCodec();
  ASSERT_TRUE(m.coder.EntropyEncode(b));
  const Bytes coded = Out(b);
  AbcCoder other;
  Bytes count(64, 0);
  other.count_model->Reset();
  other.range_coder.StartEncoding(count.data(), 0);
  for (int i = 0; i < 4; ++i) other.EncodeCountByte(0);
  const int32_t k = other.range_coder.FinishEncoding();
  EXPECT_TRUE(std::equal(count.begin(), count.begin() + k, coded.begin()));
  EXPECT_EQ(coded[size_t(k)], 0x00);
  EXPECT_EQ(coded[size_t(k) + 1], 0x01);
}

TEST(AbcEntropyCoder, NumbersAndRunValues) {
  AbcCodec& m = SharedCodec();
  AbcBuffers* b = Load({}, 0, 1);
  std::vector<int32_t> numbers = {0, 1, 2, 3, 7, 8, 15, 100, (1 << 23) - 1, (1 << 24) - 2, 0, 0};
  for (int i = 0; i < 5000; ++i) numbers.push_back(i * 7 % 1000);
  for (int32_t v : numbers) PutNumber(m.buffers.side_info, v);
  PushSegment(m.buffers.side_info);
  AbcSideInfo* si = b->side_info;
  const std::vector<int32_t> runs = {1, 2, 3, 6, 8, (1 << 24) - 2, 40000};
  for (int32_t v : runs) si->run_values[si->run_value_count++] = v;
  EntropyRoundTrip(b);
  EXPECT_EQ(si->segment_count, 1);
  PopSegment(m.buffers.side_info);
  for (int32_t v : numbers) ASSERT_EQ(GetNumber(m.buffers.side_info), v);
  // Run values come back as mantissas grouped by exponent.
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const int32_t v = *it;
    const int e = BitLength(v);
    EXPECT_EQ(si->run_values[--si->run_value_index[e]] + (1 << e) - 1, v) << v;
  }
}

// The value a block's last stream ends in is completed by the bytes behind
// it: the zero the decoder puts there, then the next block's flags and
// first CRC byte. A final byte chosen for large bytes there (low >> 23,
// which holds for any bytes behind above what the shift left in low)
// decodes only when they are read. The SIF path's mantissa stream ends
// with plain models, whose totals leave low bits in low.
TEST(AbcEntropyCoder, LastStreamReadsTheBytesBehindTheBlock) {
  AbcCodec& m = SharedCodec();
  std::vector<int32_t> numbers;
  Bytes coded;
  for (uint32_t seed = 1; seed < 3000 && coded.empty(); ++seed) {
    AbcBuffers* b = Load({}, 0, 1);
    std::mt19937 r(seed);
    numbers.assign(20 + r() % 40, 0);
    for (auto& v : numbers) PutNumber(m.buffers.side_info, v = int32_t(r() % 5000));
    PushSegment(m.buffers.side_info);
    ASSERT_TRUE(m.coder.EntropyEncode(b));
    const AbcStreamEnds& se = m.coder.StreamEnds();
    const AbcRangeCoder::StreamEnd e = se.ends[se.count - 1];
    const uint32_t left = e.low & 0x7FFFFF;  // what the bytes behind must reach
    if (left == 0 || left > 32767) continue;
    coded = Out(b);
    uint8_t* f = coded.data() + e.cache_position;
    *f++ = e.cache;
    for (int32_t k = 0; k < e.pending; ++k) *f++ = 0xFF;
    *f = uint8_t(e.low >> 23);
  }
  ASSERT_FALSE(coded.empty());
  auto decode = [&](uint8_t b1, uint8_t b2) {
    AbcBuffers* b = Load({}, 0, 1);
    std::memcpy(b->input->data, coded.data(), coded.size());
    b->input->data[coded.size()] = 0xAA;  // the next block's size byte: read as 0
    b->input->data[coded.size() + 1] = b1;
    b->input->data[coded.size() + 2] = b2;
    PushHeader(b->header, uint32_t(coded.size()), 3);
    std::vector<int32_t> got;
    try {
      m.coder.EntropyDecode(b);
      PopSegment(m.buffers.side_info);
      for (size_t i = 0; i < numbers.size(); ++i) got.push_back(GetNumber(m.buffers.side_info));
    } catch (const AbcDamagedError&) {
    }
    return got;
  };
  EXPECT_EQ(decode(255, 255), numbers);
  EXPECT_NE(decode(0, 0), numbers);  // zeros, as at the payload's end
}

TEST(AbcModel, FlagsChangeTheContextStreams) {
  const Bytes data = RandomBytes(5000, 4, 8);
  auto stream = [&](uint8_t fast, uint8_t sif) {
    const AbcPath path{fast, sif};
    AbcContextModel cm(8, 40, 20, 10, 3, 3, &path);
    cm.Reset();
    const uint32_t first = cm.frequencies_0[1];
    Bytes buf(20000);
    AbcRangeCoder rc;
    rc.StartEncoding(buf.data(), 0);
    for (uint8_t c : data) rc.EncodeSymbol(cm, c);
    buf.resize(size_t(rc.FinishEncoding()));
    return std::make_pair(first, buf);
  };
  const auto plain = stream(0, 0), fast = stream(1, 0), sif = stream(0, 1);
  EXPECT_EQ(plain.first, 40u);  // flat start
  EXPECT_EQ(fast.first, 320u);  // ramp start
  EXPECT_NE(plain.second, fast.second);
  EXPECT_NE(plain.second, sif.second);
}

TEST(AbcEntropyCoder, DamagedCodedData) {
  AbcCodec& m = SharedCodec();
  for (uint8_t path = 0; path < 3; ++path) {
    const Bytes data = RunnyBytes(20000, 30 + path);
    AbcBuffers* b = Load(data, path == 1, path == 2);
    if (path == 2) {
      for (uint8_t c : data) PutNumber(m.buffers.side_info, c);
      PushSegment(m.buffers.side_info);
    }
    ASSERT_TRUE(m.coder.EntropyEncode(b));
    SwapBuffers(b);
    const Bytes coded = In(b);
    const Bytes header(b->header->data, b->header->data + b->header->size);
    auto decode = [&](const Bytes& c, int32_t size) {
      std::memcpy(b->input->data, c.data(), c.size());
      std::memset(b->input->data + c.size(), 0, 3);
      b->input->size = int32_t(c.size());
      b->header->size = 2;
      PushHeader(b->header, uint32_t(size), 3);
      m.coder.EntropyDecode(b);
    };
    EXPECT_NO_THROW(decode(coded, int32_t(coded.size())));
    // A coded size that does not match what the streams take.
    EXPECT_THROW(decode(coded, int32_t(coded.size()) + 1), AbcDamagedError) << int(path);
    EXPECT_THROW(decode(coded, int32_t(coded.size()) - 1), AbcDamagedError) << int(path);
    EXPECT_THROW(decode(coded, 0), AbcDamagedError);
    // Flipped bytes: an error or wrong data, never a fault.
    std::mt19937 r(path);
    for (int k = 0; k < 40; ++k) {
      Bytes bad = coded;
      bad[r() % bad.size()] ^= uint8_t(1 + r() % 255);
      try {
        decode(bad, int32_t(bad.size()));
      } catch (const AbcDamagedError&) {
      }
    }
  }
}

}  // namespace
