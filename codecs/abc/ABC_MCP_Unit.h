// The ABC driver: compresses a file into independent blocks written from
// an offset of the output file, and expands them back.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "ABC_AWFC_Unit.h"
#include "ABC_BWT_Unit.h"
#include "ABC_Buffers_Unit.h"
#include "ABC_CRC_Unit.h"
#include "ABC_Coder_Unit.h"
#include "ABC_MTF_Unit.h"
#include "ABC_RLE_BIT_Unit.h"
#include "ABC_RLE_EXP_Unit.h"
#include "ABC_SIF_Unit.h"
#include "platform.h"
#include "progress_callback.h"

// Raised by Expand_File for a payload that expands past its bound.
class T_ABC_Too_Long : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole fixed work area, carved into the buffers and arrays.
constexpr size_t ABC_Work_Area_Size = 106168384;
// Blocks of this transformed size or more take the SIF path.
constexpr int32_t ABC_SIF_Threshold = 262144;

class T_ABC_MCP {
 public:
  T_ABC_MCP();
  ~T_ABC_MCP();
  T_ABC_MCP(const T_ABC_MCP&) = delete;
  T_ABC_MCP& operator=(const T_ABC_MCP&) = delete;

  // Raises zplat::IoError when a file cannot be opened, read or written.
  void Compress_File(const std::string& InputName, const std::string& OutputName, int32_t OutputOffset);
  // False when it stopped at a damaged block or a failed read; the output
  // then holds the blocks expanded before it. Writes at most Max_Output
  // bytes: a block that would pass them raises T_ABC_Too_Long unwritten.
  bool Expand_File(const std::string& InputName, const std::string& OutputName, int32_t InputOffset,
                   int64_t Max_Output = INT64_MAX);

  void Get_Buffers(T_ABC_Buffers* b) const { *b = Buffers; }
  static void Swap_Buffers(T_ABC_Buffers* b) {
    T_ABC_Buffer* t = b->Input;
    b->Input = b->Output;
    b->Output = t;
  }
  static int32_t Bit_Length(int32_t v) { return 31 - __builtin_clz(uint32_t(v) + 1); }
  void Put_Number(int32_t v);
  int32_t Get_Number();
  void Push_Segment();
  void Pop_Segment();

  // Codes the block in Input; false when its coded data would not fit.
  bool Encode_Block();
  // Raises T_ABC_Damaged for a damaged block.
  void Decode_Block();
  void Write_Block();
  // False at the end of the payload (no byte left, or none behind a
  // header); raises T_ABC_Damaged for a damaged or cut block.
  bool Read_Block();

  uint8_t* Work_Area = nullptr;
  T_ABC_Buffers Buffers{};
  zplat::File Input_Stream;
  zplat::File Output_Stream;
  T_ABC_CRC32 CRC32;
  T_ABC_BWT BWT;
  T_ABC_RLE_EXP RLE_EXP;
  T_ABC_RLE_BIT RLE_BIT;
  T_ABC_MTF MTF;
  T_ABC_SIF SIF;
  T_ABC_AWFC AWFC;
  T_ABC_Coder Coder;
  TCountProgress Progress_Callback = nullptr;

  // AWFC path: ranks with their run lengths to the entropy coder's bytes
  // (Input to Output, Run_Array holding the runs) and back.
  void Escape_Map();
  void Unescape_Map();
  void Reset_Block_Counters();

 private:
  T_ABC_Buffer Input_Record{}, Output_Record{}, Header_Record{};
  T_ABC_Side_Info Side_Info{};
};

// The instance of the running job; every stage reaches its driver here.
extern T_ABC_MCP* ABC_MCP;
