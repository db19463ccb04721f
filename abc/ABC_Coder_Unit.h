// The range coder and the block entropy coder of the ABC codec.
#pragma once

#include <cstdint>
#include <memory>

#include "ABC_Buffers_Unit.h"
#include "ABC_Model_Unit.h"

// 32-bit range coder over the cumulative tables of the adaptive models.
class T_ABC_Range_Coder {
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
  struct Stream_End {
    int32_t Cache_Position;  // where Cache went at the end
    int32_t End;             // index behind the stream
    uint8_t Cache;
    int32_t Pending;
    uint32_t Low;
    uint32_t Range;
  };
  Stream_End Last_End{};

  void Start_Encoding(uint8_t* Data, int32_t Position);
  template <class M>
  void Encode_Symbol(M& Model, int32_t Symbol);
  int32_t Finish_Encoding();
  // Rewrites a finished stream's last bytes with final value t.
  void Write_Final(const Stream_End& e, uint32_t t);

  void Start_Decoding(const uint8_t* Data, int32_t Position);
  template <class M>
  int32_t Decode_Symbol(M& Model);
  int32_t Finish_Decoding();

  void Encoder_Normalize() {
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
  void Decoder_Normalize() {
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
inline void T_ABC_Range_Coder::Encode_Symbol(M& Model, int32_t Symbol) {
  const int32_t r = Model.Rank_Of[Symbol];
  if (Range <= 0x800000u) Encoder_Normalize();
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

template <class M>
inline int32_t T_ABC_Range_Coder::Decode_Symbol(M& Model) {
  if (Range <= 0x800000u) Decoder_Normalize();
  const uint32_t total = uint32_t(Model.Cumulative[0]);
  const uint32_t q = Range / total;
  uint32_t t = Low / q;
  if (t >= total) t = total - 1;
  int32_t r = 1;
  while (t < uint32_t(Model.Cumulative[r])) ++r;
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
class T_ABC_Coder {
 public:
  T_ABC_Coder();
  ~T_ABC_Coder();

  // Leaves the coded data in Output and pushes its size. Answers false
  // when the coded data would not fit in Output (nothing is written past
  // it); the block must then be coded another way.
  bool Entropy_Encode(T_ABC_Buffers* buffers);
  // Raises T_ABC_Damaged when the coded data breaks a limit.
  void Entropy_Decode(T_ABC_Buffers* buffers);

  // Bytes the coded data may take in Output.
  int32_t Output_Room = ABC_Buffer_Size;
  // The path of the block being coded, for the context models; declared
  // before them, which keep its address.
  T_ABC_Path Path;

  T_ABC_Range_Coder Range_Coder;
  // The symbol stream's model: one of the two below, made on first use
  // and reset for every stream.
  T_ABC_Symbol_Model* Stream_Model = nullptr;
  std::unique_ptr<T_ABC_Symbol_Model> Count_Model;
  std::unique_ptr<T_ABC_Exponent_Model> Exponent_Model;
  std::unique_ptr<T_ABC_Mantissa_Model> Mantissa_Model;
  std::unique_ptr<T_ABC_Mantissa_Model_1> Mantissa_Model_1;
  std::unique_ptr<T_ABC_Mantissa_Model_2> Mantissa_Model_2;
  std::unique_ptr<T_ABC_Mantissa_Model_3> Mantissa_Model_3;

  void Encode_Count_Byte(int32_t b);
  int32_t Decode_Count_Byte();
  void Encode_Stream_Symbol(int32_t s);
  int32_t Decode_Stream_Symbol();
  void Encode_Exponent(int32_t e);
  int32_t Decode_Exponent();
  void Encode_Mantissa(int32_t m, int32_t e);
  int32_t Decode_Mantissa(int32_t e);

 private:
  void Encode_Count(int32_t v);
  int32_t Decode_Count();
  void Encode_Split(T_ABC_Symbol_Model& sm, int32_t s);
  int32_t Decode_Split(T_ABC_Symbol_Model& sm);
  void Start_Stream(T_ABC_Buffers* b);
  void End_Stream(T_ABC_Buffers* b);
  void Begin_Decode_Stream(T_ABC_Buffers* b);
  void End_Decode_Stream(T_ABC_Buffers* b);
  void Encode_Symbol_Stream(T_ABC_Buffers* b);
  void Decode_Symbol_Stream(T_ABC_Buffers* b);
  void Encode_Run_Counts(T_ABC_Side_Info* si);
  void Decode_Run_Counts(T_ABC_Side_Info* si);
  void Encode_Run_Mantissas(T_ABC_Side_Info* si, const int32_t* grouped);
  void Decode_Run_Mantissas(T_ABC_Side_Info* si);
  void Regroup_Runs(T_ABC_Buffers* b);
  void Settle_Streams(T_ABC_Buffers* b);

  T_ABC_Symbol_Model* Plain_Stream_Model();
  T_ABC_Symbol_Model* Context_Stream_Model();
  std::unique_ptr<T_ABC_Symbol_Model> Plain_Stream_Model_;
  std::unique_ptr<T_ABC_Symbol_Context_Model> Context_Stream_Model_;
  T_ABC_Range_Coder::Stream_End Ends[8];
  int Stream_Count = 0;
};
