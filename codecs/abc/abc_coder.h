// The range coder and the block entropy coder of the ABC codec.
#pragma once

#include <cstdint>
#include <memory>

#include "abc_buffers.h"
#include "abc_model.h"

// 32-bit range coder over the cumulative tables of the adaptive models.
class AbcRangeCoder {
 public:
  const uint8_t* input_data = nullptr;
  uint8_t* output_data = nullptr;
  int32_t input_position = 0;
  int32_t output_position = 0;
  uint32_t low = 0;
  uint32_t range = 0;
  uint8_t cache = 0;
  int32_t pending = 0;
  // Encoding: bytes at or past the limit are counted, not stored.
  int32_t output_limit = INT32_MAX;
  // Decoding: bytes at or past the limit read as 0.
  int32_t input_limit = INT32_MAX;

  // How a stream ended, so the block coder can settle its final byte once
  // the bytes that follow it are known.
  struct StreamEnd {
    int32_t cache_position;  // where cache went at the end
    int32_t end;             // index behind the stream
    uint8_t cache;
    int32_t pending;
    uint32_t low;
    uint32_t range;
  };
  StreamEnd last_end{};

  void StartEncoding(uint8_t* data, int32_t position);
  template <class M>
  void EncodeSymbol(M& model, int32_t symbol);
  // EncodeSymbol for a plain model of two symbols, without branches on the
  // symbol.
  void EncodeTwo(AbcPlainModel& model, int32_t symbol);
  int32_t FinishEncoding();

  void StartDecoding(const uint8_t* data, int32_t position);
  template <class M>
  int32_t DecodeSymbol(M& model);
  // DecodeSymbol for a plain model of two symbols, without branches on the
  // symbol.
  int32_t DecodeTwo(AbcPlainModel& model);
  int32_t FinishDecoding();

  void EncoderNormalize() {
    while (range <= 0x800000u) {
      if (low < 0x7F800000u) {
        Put(cache);
        for (; pending > 0; --pending) Put(0xFF);
        cache = uint8_t(low >> 23);
      } else if (low & 0x80000000u) {
        Put(uint8_t(cache + 1));
        for (; pending > 0; --pending) Put(0x00);
        cache = uint8_t(low >> 23);
      } else {
        ++pending;
      }
      range <<= 8;
      low = (low << 8) & 0x7FFFFFFFu;
    }
  }
  void DecoderNormalize() {
    while (range <= 0x800000u) {
      low = (low << 8) | ((uint32_t(cache) << 7) & 0xFF);
      cache = input_position < input_limit ? input_data[input_position] : 0;
      ++input_position;
      low |= cache >> 1;
      range <<= 8;
    }
  }

 private:
  void Put(uint8_t b) {
    if (output_position < output_limit) output_data[output_position] = b;
    ++output_position;
  }
};

template <class M>
inline void AbcRangeCoder::EncodeSymbol(M& model, int32_t symbol) {
  const int32_t r = model.rank_of[symbol];
  if (range <= 0x800000u) EncoderNormalize();
  const uint32_t total = uint32_t(model.cumulative[0]);
  const uint32_t q = range / total;
  const uint32_t cr = uint32_t(model.cumulative[r]);
  low += q * cr;
  if (uint32_t(model.cumulative[r - 1]) < total)
    range = q * (uint32_t(model.cumulative[r - 1]) - cr);
  else
    range -= q * cr;
  model.Update(r);
}

// Rank 1 spans [c1, total), rank 2 [0, c1): the same masks as DecodeTwo,
// since mantissa bits are close to random and a branch on them
// mispredicts half the time.
inline void AbcRangeCoder::EncodeTwo(AbcPlainModel& model, int32_t symbol) {
  const int32_t r = model.rank_of[symbol];
  if (range <= 0x800000u) EncoderNormalize();
  const uint32_t q = range / uint32_t(model.cumulative[0]);
  const uint32_t t = q * uint32_t(model.cumulative[1]);
  const uint32_t first = 0u - uint32_t(r == 1);
  low += t & first;
  range = ((range - t) & first) | (t & ~first);
  model.UpdateTwo(r);
}

// min(low / q, total - 1) >= c, for c <= total, without dividing.
inline bool RankReached(uint32_t low, uint32_t q, uint32_t total, uint32_t c) { return c < total && low >= q * c; }

template <class M>
inline int32_t AbcRangeCoder::DecodeSymbol(M& model) {
  if (range <= 0x800000u) DecoderNormalize();
  const uint32_t total = uint32_t(model.cumulative[0]);
  const uint32_t q = range / total;
  // The rank is the first r with min(low / q, total - 1) >= cumulative[r].
  // Compared as low >= q * cumulative[r] (no overflow: q * total <= range)
  // it needs no second division, whose latency every symbol waited on.
  int32_t r = 1;
  while (!RankReached(low, q, total, uint32_t(model.cumulative[r]))) ++r;
  const int32_t s = model.symbol_at[r];
  const uint32_t cr = uint32_t(model.cumulative[r]);
  low -= q * cr;
  if (uint32_t(model.cumulative[r - 1]) < total)
    range = q * (uint32_t(model.cumulative[r - 1]) - cr);
  else
    range -= q * cr;
  model.Update(r);
  return s;
}

inline int32_t AbcRangeCoder::DecodeTwo(AbcPlainModel& model) {
  if (range <= 0x800000u) DecoderNormalize();
  const uint32_t total = uint32_t(model.cumulative[0]);
  const uint32_t q = range / total;
  // Rank 2's cumulative entry is 0, reached always; rank 1's is below the
  // total (both frequencies stay at least 1), so rank 1 is reached when
  // low >= q * c1. All in masks: the compiler turned selects on the bit
  // back into branches.
  const uint32_t t = q * uint32_t(model.cumulative[1]);
  const uint32_t first = 0u - uint32_t(low >= t);
  const int32_t r = 2 - int32_t(first & 1);
  low -= t & first;
  range = ((range - t) & first) | (t & ~first);
  const int32_t s = model.symbol_at[r];
  model.UpdateTwo(r);
  return s;
}

// The final bytes of a block's streams. A stream's last byte settles it
// only when the bytes the decoder reads behind it are small enough: those
// are the next stream's first bytes, or, behind the last stream, the zero
// the decoder puts there and the two bytes after it, which are the first
// bytes of the next block. Those are known only once the next block is, so
// the final bytes can be settled again.
struct AbcStreamEnds {
  AbcRangeCoder::StreamEnd ends[8];
  int count = 0;
  int32_t size = 0;  // of the coded data

  // The first index of the coded data that Settle may change.
  int32_t TailStart() const;
  // Writes the final bytes into tail, which holds the coded data from
  // index from (at most TailStart()) to its end, for the bytes b1 and b2
  // behind the zero that follows it.
  void Settle(uint8_t* tail, int32_t from, uint8_t b1, uint8_t b2) const;
};

// The block entropy coder: a block's symbols, numbers and run values as
// range-coder streams back to back.
class AbcCoder {
 public:
  AbcCoder();
  ~AbcCoder();

  // Leaves the coded data in output and pushes its size. Answers false
  // when the coded data would not fit in output (nothing is written past
  // it); the block must then be coded another way.
  bool EntropyEncode(AbcBuffers* buffers);
  // Raises AbcDamagedError when the coded data breaks a limit. Reads the
  // coded data, the zero it puts behind it and the two bytes after that,
  // as the input buffer holds them.
  void EntropyDecode(AbcBuffers* buffers);
  // After EntropyEncode: where its streams end, settled for zeros behind
  // the coded data.
  const AbcStreamEnds& StreamEnds() const { return stream_ends_; }

  // Bytes the coded data may take in output.
  int32_t output_room = kAbcBufferSize;
  // The path of the block being coded, for the context models; declared
  // before them, which keep its address.
  AbcPath block_path;

  AbcRangeCoder range_coder;
  // The symbol stream's model: one of the two below, made on first use
  // and reset for every stream.
  AbcSymbolModel* stream_model = nullptr;
  std::unique_ptr<AbcSymbolModel> count_model;
  std::unique_ptr<AbcExponentModel> exponent_model;
  std::unique_ptr<AbcMantissaModel> mantissa_model;
  std::unique_ptr<AbcMantissaModel1> mantissa_model_1;
  std::unique_ptr<AbcMantissaModel2> mantissa_model_2;
  std::unique_ptr<AbcMantissaModel3> mantissa_model_3;

  void EncodeCountByte(int32_t b);
  int32_t DecodeCountByte();
  void EncodeStreamSymbol(int32_t s);
  int32_t DecodeStreamSymbol();
  void EncodeExponent(int32_t e);
  int32_t DecodeExponent();
  void EncodeMantissa(int32_t m, int32_t e);
  int32_t DecodeMantissa(int32_t e);

 private:
  void ResetMantissaModels();
  void EncodeCount(int32_t v);
  int32_t DecodeCount();
  void EncodeSplit(AbcSymbolModel& sm, int32_t s);
  int32_t DecodeSplit(AbcSymbolModel& sm);
  void StartStream(AbcBuffers* b);
  void EndStream(AbcBuffers* b);
  void BeginDecodeStream(AbcBuffers* b);
  void EndDecodeStream(AbcBuffers* b);
  void EncodeSymbolStream(AbcBuffers* b);
  void DecodeSymbolStream(AbcBuffers* b);
  void EncodeRunCounts(AbcSideInfo* si);
  void DecodeRunCounts(AbcSideInfo* si);
  void EncodeRunMantissas(AbcSideInfo* si, const int32_t* grouped);
  void DecodeRunMantissas(AbcSideInfo* si);
  void RegroupRuns(AbcBuffers* b);

  AbcSymbolModel* PlainStreamModel();
  AbcSymbolModel* ContextStreamModel();
  std::unique_ptr<AbcSymbolModel> plain_stream_model_;
  std::unique_ptr<AbcSymbolContextModel> context_stream_model_;
  AbcStreamEnds stream_ends_;
  int32_t coded_size_ = 0;  // of the block being decoded
};
