// The ABC codec: one block at a time, buffer in, buffer out. A block is
// coded independently of every other, so each thread of a job may hold a
// codec of its own; the caller stores blocks one behind the other.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

#include "ABC_AWFC_Unit.h"
#include "ABC_BWT_Unit.h"
#include "ABC_Buffers_Unit.h"
#include "ABC_CRC_Unit.h"
#include "ABC_Coder_Unit.h"
#include "ABC_MTF_Unit.h"
#include "ABC_RLE_BIT_Unit.h"
#include "ABC_RLE_EXP_Unit.h"
#include "ABC_SIF_Unit.h"

// The whole fixed work area, carved into the buffers and arrays.
constexpr size_t ABC_Work_Area_Size = 106168384;
// Blocks of this transformed size or more take the SIF path.
constexpr int32_t ABC_SIF_Threshold = 262144;
// A stored block: a header of 12 or 13 bytes, then its coded data.
constexpr int32_t kAbcMaxHeaderBytes = 13;
constexpr int32_t kAbcMaxStoredBlock = kAbcMaxHeaderBytes + ABC_Buffer_Size;

// The header size that a stored block's first byte gives: 12 or 13, or 0
// when the byte starts no header.
int32_t AbcHeaderSize(uint8_t first);
// The coded size that a whole header declares; -1 when the header is
// damaged (its size does not match its path, or the size is out of range).
int32_t AbcCodedSize(const uint8_t* header, int32_t header_size);

enum class AbcExpandStatus {
  kOk,
  kDamaged,      // the block does not decode
  kCrcMismatch,  // decoded, but not to the bytes it was made from
  kTooLong,      // decoded to more than the bound
};

class T_ABC_MCP {
 public:
  // The work area is mapped, not touched: a small block costs little.
  T_ABC_MCP();
  ~T_ABC_MCP();
  T_ABC_MCP(const T_ABC_MCP&) = delete;
  T_ABC_MCP& operator=(const T_ABC_MCP&) = delete;

  // Where the next call's input may be put to spare a copy: a block of up
  // to ABC_Block_Size bytes to compress, or a stored block of up to
  // kAbcMaxStoredBlock bytes to expand.
  uint8_t* InputRoom() { return Buffers.Input->Data; }

  // Compresses size bytes (1..ABC_Block_Size) into one stored block, which
  // *stored shows until the next call. False when the coded data would not
  // fit: the caller then codes a shorter block.
  bool CompressBlock(const uint8_t* data, int32_t size, std::span<const uint8_t>* stored);
  // Expands one stored block of exactly size bytes; *block shows the bytes
  // until the next call (also for kCrcMismatch, whose bytes are wrong).
  // Never writes past the work area, whatever the input.
  AbcExpandStatus ExpandBlock(const uint8_t* stored, int32_t size, int64_t bound, std::span<const uint8_t>* block);

  void Get_Buffers(T_ABC_Buffers* b) const { *b = Buffers; }
  static void Swap_Buffers(T_ABC_Buffers* b) { ::Swap_Buffers(b); }
  static int32_t Bit_Length(int32_t v) { return ::Bit_Length(v); }
  void Put_Number(int32_t v);
  int32_t Get_Number();
  void Push_Segment();
  void Pop_Segment();

  // Codes the block in Input; false when its coded data would not fit.
  bool Encode_Block();
  // Raises T_ABC_Damaged for a damaged block.
  void Decode_Block();
  // After Encode_Block: the header laid in front of the coded data.
  std::span<const uint8_t> Stored_Block();

  uint8_t* Work_Area = nullptr;
  T_ABC_Buffers Buffers{};
  T_ABC_CRC32 CRC32;
  T_ABC_BWT BWT;
  T_ABC_RLE_EXP RLE_EXP;
  T_ABC_RLE_BIT RLE_BIT;
  T_ABC_MTF MTF;
  T_ABC_SIF SIF;
  T_ABC_AWFC AWFC;
  T_ABC_Coder Coder;

  // AWFC path: ranks with their run lengths to the entropy coder's bytes
  // (Input to Output, Run_Array holding the runs) and back.
  void Escape_Map();
  void Unescape_Map();
  void Reset_Block_Counters();

 private:
  T_ABC_Buffer Input_Record{}, Output_Record{}, Header_Record{};
  T_ABC_Side_Info Side_Info{};
};
