// The range coder and the block entropy coder of the ABC codec.
#pragma once

#include <cstdint>
#include <memory>

#include "abc_buffers.h"
#include "abc_model.h"

// 32-bit range coder over the cumulative tables of the adaptive models.
class AbcRangeCoder {
 public:
  const uint8_t* Input_Data = nullptr;
  uint8_t* Output_Data = nullptr;
  int32_t Input_Position = 0;
  int32_t Output_Position = 0;
  uint32_t Low = 0;
  uint32_t Range = 0;
  uint8_t Cache = 0;
  int32_t Pending = 0;
  // Encoding: bytes at or past the limit are counted, not stored.
  int32_t Output_Limit = INT32_MAX;
  // Decoding: bytes at or past the limit read as 0.
  int32_t Input_Limit = INT32_MAX;

  // How a stream ended, so the block coder can settle its final byte once
  // the bytes that follow it are known.
  struct StreamEnd {
    int32_t Cache_Position;  // where Cache went at the end
    int32_t End;             // index behind the stream
    uint8_t Cache;
    int32_t Pending;
    uint32_t Low;
    uint32_t Range;
  };
  StreamEnd Last_End{};

  void StartEncoding(uint8_t* Data, int32_t Position);
  template <class M>
  void EncodeSymbol(M& Model, int32_t Symbol);
  int32_t FinishEncoding();
  // Rewrites a finished stream's last bytes with final value t.
  void WriteFinal(const StreamEnd& e, uint32_t t);

  void StartDecoding(const uint8_t* Data, int32_t Position);
  template <class M>
  int32_t DecodeSymbol(M& Model);
  int32_t FinishDecoding();

  void EncoderNormalize() {
    while (Range <= 0x800000u) {
      if (Low < 0x7F800000u) {
        Put(Cache);
        for (; Pending > 0; --Pending) Put(0xFF);
        Cache = uint8_t(Low >> 23);
      } else if (Low & 0x80000000u) {
        Put(uint8_t(Cache + 1));
        for (; Pending > 0; --Pending) Put(0x00);
        Cache = uint8_t(Low >> 23);
      } else {
        ++Pending;
      }
      Range <<= 8;
      Low = (Low << 8) & 0x7FFFFFFFu;
    }
  }
  void DecoderNormalize() {
    while (Range <= 0x800000u) {
      Low = (Low << 8) | ((uint32_t(Cache) << 7) & 0xFF);
      Cache = Input_Position < Input_Limit ? Input_Data[Input_Position] : 0;
      ++Input_Position;
      Low |= Cache >> 1;
      Range <<= 8;
    }
  }

 private:
  void Put(uint8_t b) {
    if (Output_Position < Output_Limit) Output_Data[Output_Position] = b;
    ++Output_Position;
  }
};

template <class M>
inline void AbcRangeCoder::EncodeSymbol(M& Model, int32_t Symbol) {
  const int32_t r = Model.Rank_Of[Symbol];
  if (Range <= 0x800000u) EncoderNormalize();
  const uint32_t total = uint32_t(Model.Cumulative[0]);
  const uint32_t q = Range / total;
  const uint32_t cr = uint32_t(Model.Cumulative[r]);
  Low += q * cr;
  if (uint32_t(Model.Cumulative[r - 1]) < total)
    Range = q * (uint32_t(Model.Cumulative[r - 1]) - cr);
  else
    Range -= q * cr;
  Model.Update(r);
}

// min(low / q, total - 1) >= c, for c <= total, without dividing.
inline bool RankReached(uint32_t low, uint32_t q, uint32_t total, uint32_t c) { return c < total && low >= q * c; }

template <class M>
inline int32_t AbcRangeCoder::DecodeSymbol(M& Model) {
  if (Range <= 0x800000u) DecoderNormalize();
  const uint32_t total = uint32_t(Model.Cumulative[0]);
  const uint32_t q = Range / total;
  // The rank is the first r with min(Low / q, total - 1) >= Cumulative[r].
  // Compared as Low >= q * Cumulative[r] (no overflow: q * total <= Range)
  // it needs no second division, whose latency every symbol waited on.
  int32_t r = 1;
  while (!RankReached(Low, q, total, uint32_t(Model.Cumulative[r]))) ++r;
  const int32_t s = Model.Symbol_At[r];
  const uint32_t cr = uint32_t(Model.Cumulative[r]);
  Low -= q * cr;
  if (uint32_t(Model.Cumulative[r - 1]) < total)
    Range = q * (uint32_t(Model.Cumulative[r - 1]) - cr);
  else
    Range -= q * cr;
  Model.Update(r);
  return s;
}

// The block entropy coder: a block's symbols, numbers and run values as
// range-coder streams back to back.
class AbcCoder {
 public:
  AbcCoder();
  ~AbcCoder();

  // Leaves the coded data in Output and pushes its size. Answers false
  // when the coded data would not fit in Output (nothing is written past
  // it); the block must then be coded another way.
  bool EntropyEncode(AbcBuffers* buffers);
  // Raises AbcDamagedError when the coded data breaks a limit.
  void EntropyDecode(AbcBuffers* buffers);

  // Bytes the coded data may take in Output.
  int32_t Output_Room = kAbcBufferSize;
  // The path of the block being coded, for the context models; declared
  // before them, which keep its address.
  AbcPath Path;

  AbcRangeCoder Range_Coder;
  // The symbol stream's model: one of the two below, made on first use
  // and reset for every stream.
  AbcSymbolModel* Stream_Model = nullptr;
  std::unique_ptr<AbcSymbolModel> Count_Model;
  std::unique_ptr<AbcExponentModel> Exponent_Model;
  std::unique_ptr<AbcMantissaModel> Mantissa_Model;
  std::unique_ptr<AbcMantissaModel1> Mantissa_Model_1;
  std::unique_ptr<AbcMantissaModel2> Mantissa_Model_2;
  std::unique_ptr<AbcMantissaModel3> Mantissa_Model_3;

  void EncodeCountByte(int32_t b);
  int32_t DecodeCountByte();
  void EncodeStreamSymbol(int32_t s);
  int32_t DecodeStreamSymbol();
  void EncodeExponent(int32_t e);
  int32_t DecodeExponent();
  void EncodeMantissa(int32_t m, int32_t e);
  int32_t DecodeMantissa(int32_t e);

 private:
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
  void SettleStreams(AbcBuffers* b);

  AbcSymbolModel* PlainStreamModel();
  AbcSymbolModel* ContextStreamModel();
  std::unique_ptr<AbcSymbolModel> Plain_Stream_Model_;
  std::unique_ptr<AbcSymbolContextModel> Context_Stream_Model_;
  AbcRangeCoder::StreamEnd Ends[8];
  int Stream_Count = 0;
};
