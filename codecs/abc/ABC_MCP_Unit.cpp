/*
 * Drives ABC compression and expansion block by block over one mapped work area. Compress_File
 * reads up to ABC_Block_Size bytes at a time. Encode_Block runs them through BWT and then either
 * RLE_EXP and SIF or RLE_BIT, AWFC and Escape_Map, and finally the entropy coder, swapping Input
 * and Output after each stage. Write_Block stores a small header and the coded bytes. Expansion
 * reverses this: Read_Block, then Decode_Block running the stages in opposite order, with the
 * block's CRC checked before anything is written. The number lists and segment stack in Side_Info
 * are shared state that stages fill while encoding and read back while decoding.
 */
#include "ABC_MCP_Unit.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

T_ABC_MCP* ABC_MCP = nullptr;

namespace {
// Each data region is 32 bytes longer than its use, and Input and Output data start 16 bytes in,
// leaving a margin on both sides of each buffer.
constexpr size_t kDataRegion = 5570592;
constexpr size_t kArrayBytes = size_t(ABC_Buffer_Size) * 4;
}  // namespace

T_ABC_MCP::T_ABC_MCP() {
  // Mapped, not taken from the heap: huge pages spare the transform's
  // random walks most of their address-translation misses.
  void* area = mmap(nullptr, ABC_Work_Area_Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) throw std::bad_alloc();
  // Only a hint; the mapping works the same if huge pages are not granted.
  madvise(area, ABC_Work_Area_Size, MADV_HUGEPAGE);
  Work_Area = static_cast<uint8_t*>(area);
  uint8_t* w = Work_Area;
  Input_Record.Data = w + 16;
  Output_Record.Data = w + kDataRegion + 16;
  Header_Record.Data = w + 2 * kDataRegion;
  // After the header area come the exponent bytes, then four int32 arrays of ABC_Buffer_Size
  // entries each: mantissas, run values, Run_Array and Aux_Array.
  uint8_t* rest = w + 2 * kDataRegion + ABC_Header_Bytes;
  Side_Info.Exponents = rest;
  rest += ABC_Buffer_Size;
  Side_Info.Mantissas = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  Side_Info.Run_Values = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  Buffers.Run_Array = reinterpret_cast<int32_t*>(rest);
  rest += kArrayBytes;
  Buffers.Aux_Array = reinterpret_cast<int32_t*>(rest);
  Buffers.Input = &Input_Record;
  Buffers.Output = &Output_Record;
  Buffers.Header = &Header_Record;
  Buffers.Side_Info = &Side_Info;
}

T_ABC_MCP::~T_ABC_MCP() {
  // The global is cleared only if it still points at this instance, so destroying another instance
  // leaves it alone.
  if (ABC_MCP == this) ABC_MCP = nullptr;
  munmap(Work_Area, ABC_Work_Area_Size);
}

// ---- number lists ----

void T_ABC_MCP::Put_Number(int32_t v) {
  T_ABC_Side_Info& si = Side_Info;
  // e is floor(log2(v + 1)) and the mantissa is v + 1 - 2^e, e.g. v = 5 gives e = 2 and mantissa
  // 2, while v = 0 gives e = 0 and stores no mantissa.
  const int32_t e = Bit_Length(v);
  if (v < 0 || e > ABC_Max_Exponent || si.Exponent_Index >= ABC_Buffer_Size) throw std::logic_error("ABC number out of range");
  si.Exponents[si.Exponent_Index++] = uint8_t(e);
  if (e > 0) {
    ++si.Exponent_Counts[e];
    si.Mantissas[si.Mantissa_Count++] = v + 1 - (1 << e);
  }
}

int32_t T_ABC_MCP::Get_Number() {
  T_ABC_Side_Info& si = Side_Info;
  if (si.Exponent_Index < 0 || si.Exponent_Index >= si.Number_Count) ABC_Damaged("numbers missing");
  const int32_t e = si.Exponents[si.Exponent_Index++];
  if (e == 0) return 0;
  // Each exponent reads its mantissas through its own cursor Mantissa_Index[e]; with e = 2 and
  // mantissa 2 this gives 4 + 2 - 1 = 5.
  return (1 << e) + si.Mantissas[si.Mantissa_Index[e]++] - 1;
}

void T_ABC_MCP::Push_Segment() {
  T_ABC_Side_Info& si = Side_Info;
  if (si.Segment_Count >= 64) throw std::logic_error("ABC segment list full");
  // Records how many numbers were put since the previous mark.
  si.Segment_Lengths[si.Segment_Count++] = si.Exponent_Index - si.Segment_Start;
  si.Segment_Start = si.Exponent_Index;
}

void T_ABC_MCP::Pop_Segment() {
  T_ABC_Side_Info& si = Side_Info;
  if (si.Segment_Count < 1) ABC_Damaged("no segment");
  // Steps Exponent_Index back n numbers and, for each nonzero exponent, takes back one step of
  // that exponent's mantissa cursor.
  auto unread = [&si](int32_t n) {
    if (n < 0 || n > si.Exponent_Index) ABC_Damaged("segment longer than its numbers");
    for (; n > 0; --n) {
      const int32_t e = si.Exponents[--si.Exponent_Index];
      if (e > 0) --si.Mantissa_Index[e];
    }
  };
  // The length at Segment_Count is unread first, then the count drops and the length at the new
  // count is unread.
  unread(si.Segment_Lengths[si.Segment_Count]);
  --si.Segment_Count;
  unread(si.Segment_Lengths[si.Segment_Count]);
}

// ---- blocks ----

void T_ABC_MCP::Reset_Block_Counters() {
  T_ABC_Side_Info& si = Side_Info;
  // Every per-block list cursor and count starts at zero before encoding.
  si.Exponent_Index = si.Mantissa_Count = si.Run_Value_Count = 0;
  si.Segment_Start = si.Segment_Count = si.Segment_Reserved = 0;
  si.Number_Count = 0;
  for (int32_t& c : si.Exponent_Counts) c = 0;
}

// Ranks of AWFC with the run lengths of RLE_BIT as the entropy coder's
// bytes: 2..254 ranks, 255 an escape, 0 and 1 run bits.
void T_ABC_MCP::Escape_Map() {
  const T_ABC_Buffer* in = Buffers.Input;
  T_ABC_Buffer* out = Buffers.Output;
  const int32_t* runs = Buffers.Run_Array;
  uint8_t* o = out->Data;
  int32_t j = 0;
  for (int32_t i = 0; i < in->Size; ++i) {
    // Checked before each symbol, keeping a margin for its escape byte and run bits.
    if (j > ABC_Buffer_Size - 32) throw std::logic_error("ABC escape mapping overflow");
    const int32_t r = in->Data[i];
    // Ranks 1..253 become 2..254; rank 0 becomes 255,2, rank 254 becomes 255,0 and rank 255
    // becomes 255,1.
    if (r >= 1 && r <= 253) {
      o[j++] = uint8_t(r + 1);
    } else {
      o[j++] = 255;
      o[j++] = r == 254 ? 0 : r == 255 ? 1 : 2;
    }
    // A run r > 0 is written as the bits of r + 1 below its top bit, lowest bit first: r = 3 gives
    // 4 and bits 0,0, and r = 2 gives 3 and bit 1.
    const uint32_t v = uint32_t(runs[i]) + 1;
    if (runs[i] > 0)
      for (int bit = 0; bit < 31 - __builtin_clz(v); ++bit) o[j++] = uint8_t((v >> bit) & 1);
  }
  out->Size = j;
}

void T_ABC_MCP::Unescape_Map() {
  const T_ABC_Buffer* in = Buffers.Input;
  T_ABC_Buffer* out = Buffers.Output;
  int32_t* runs = Buffers.Run_Array;
  const uint8_t* d = in->Data;
  const int32_t n = in->Size;
  int32_t i = 0, j = 0;
  while (i < n) {
    int32_t b = d[i];
    // Bytes 2 and above start a symbol, and 0 and 1 continue the run bits of the symbol before
    // them.
    if (b >= 2) {
      ++i;
      if (b == 255) {
        if (i >= n) ABC_Damaged("escape at the end");
        if (d[i] > 2) ABC_Damaged("bad escape");
        b = 255 + d[i++];
      }
      // 255 + escape byte gives 255, 256 or 257, which decode to ranks 254, 255 and 0.
      out->Data[j] = b == 257 ? 0 : uint8_t(b - 1);
      runs[j] = 0;
      ++j;
    } else {
      if (j == 0) ABC_Damaged("run bits before the first symbol");
      int32_t r = 0, p = 1, bits = 0;
      do {
        // Longer groups would stand for runs no block can hold.
        if (++bits > ABC_Max_Exponent) ABC_Damaged("run bits too long");
        // Bit k adds 2^k for 0 and 2^(k+1) for 1, so bits 0,0 give 1 + 2 = 3, matching what
        // Escape_Map wrote for a run of 3.
        r += d[i] ? 2 * p : p;
        p *= 2;
        ++i;
      } while (i < n && d[i] <= 1);
      runs[j - 1] = r;
    }
  }
  out->Size = j;
}

bool T_ABC_MCP::Encode_Block() {
  T_ABC_Buffers* b = &Buffers;
  Reset_Block_Counters();
  // The CRC covers the untransformed block and sits first on the header stack after the two
  // reserved bytes, so Decode_Block pops it last.
  b->Block_CRC = CRC32.Compute_CRC(b->Input->Data, b->Input->Size);
  Push_Header(b->Header, b->Block_CRC, 4);
  // Compress_File always clears Fast_Flag, so its blocks take the BWT-then-SIF or BWT-then-AWFC
  // paths.
  if (b->Fast_Flag == 1) {
    b->SIF_Flag = 0;
    BWT.Encode(b);
    Swap_Buffers(b);
    RLE_EXP.Threshold = 2;
    RLE_EXP.Encode(b);
    Swap_Buffers(b);
    MTF.Encode(b);
    Swap_Buffers(b);
  } else {
    BWT.Encode(b);
    Swap_Buffers(b);
    // The test uses the block size after BWT, which is now in Input.
    if (b->Input->Size >= ABC_SIF_Threshold) {
      b->SIF_Flag = 1;
      RLE_EXP.Threshold = 2;
      RLE_EXP.Encode(b);
      Swap_Buffers(b);
      SIF.Encode(b);
      Swap_Buffers(b);
    } else {
      b->SIF_Flag = 0;
      RLE_BIT.Threshold = 2;
      RLE_BIT.Encode(b);
      Swap_Buffers(b);
      AWFC.Encode(b);
      Swap_Buffers(b);
      Escape_Map();
      Swap_Buffers(b);
    }
  }
  const bool fits = Coder.Entropy_Encode(b);
  // The two swaps cancel, leaving the coded bytes in Output, where Write_Block reads them.
  Swap_Buffers(b);
  Swap_Buffers(b);
  return fits;
}

void T_ABC_MCP::Write_Block() {
  T_ABC_Buffer* h = Buffers.Header;
  // Byte 0 holds the header length; byte 1 has bit 0 for the fast path and bit 1 for SIF, as
  // Read_Block reads them back.
  h->Data[0] = uint8_t(h->Size);
  h->Data[1] = uint8_t((Buffers.Fast_Flag == 1 ? 1 : 0) | (Buffers.SIF_Flag == 1 ? 2 : 0));
  Output_Stream.WriteAll(h->Data, size_t(h->Size));
  Output_Stream.WriteAll(Buffers.Output->Data, size_t(Buffers.Output->Size));
}

void T_ABC_MCP::Compress_File(const std::string& InputName, const std::string& OutputName, int32_t OutputOffset) {
  // Closes the output and drops both streams however the function is left; a failure while closing
  // is swallowed there.
  struct Closer {
    T_ABC_MCP* m;
    ~Closer() {
      try {
        m->Output_Stream.Close();
      } catch (...) {
      }
      m->Input_Stream = zplat::File();
      m->Output_Stream = zplat::File();
    }
  };
  Buffers.Fast_Flag = 0;
  Input_Stream = zplat::File::OpenRead(InputName);
  Closer closer{this};
  Output_Stream = zplat::File::Create(OutputName);
  if (OutputOffset < 0) throw zplat::IoError(OutputName + ": negative payload offset");
  // Blocks are written from this offset on, leaving the bytes before it to the caller.
  Output_Stream.Seek(OutputOffset);
  int64_t position = 0;
  int32_t want = ABC_Block_Size;
  for (;;) {
    // The seek runs on every pass because a retry must re-read the same position with a smaller
    // want.
    Input_Stream.Seek(position);
    Buffers.Input->Size = int32_t(Input_Stream.ReadFull(Buffers.Input->Data, size_t(want)));
    const int32_t size = Buffers.Input->Size;
    if (size <= 0) break;
    Buffers.Header->Size = 2;
    if (!Encode_Block()) {
      // Its coded data would not fit the output area: code the first
      // half of the block as a block of its own and go on from there.
      want = size / 2;
      continue;
    }
    // The callback receives the input bytes consumed by this block.
    if (Progress_Callback) Progress_Callback(size);
    Write_Block();
    position += size;
    want = ABC_Block_Size;
  }
  Output_Stream.Close();
  Input_Stream.Close();
}

bool T_ABC_MCP::Read_Block() {
  T_ABC_Buffer* h = Buffers.Header;
  uint8_t first;
  if (Input_Stream.ReadFull(&first, 1) == 0) return false;
  const int32_t n = first;
  if (n != 12 && n != 13) ABC_Damaged("bad block header size");
  h->Data[0] = first;
  if (Input_Stream.ReadFull(h->Data + 1, size_t(n - 1)) != size_t(n - 1)) ABC_Damaged("cut block header");
  // A header with nothing behind it ends the payload; the whole output's
  // checksum tells whether anything is missing.
  if (Input_Stream.Tell() >= Input_Stream.Size()) return false;
  h->Size = n;
  Buffers.Fast_Flag = h->Data[1] & 1;
  Buffers.SIF_Flag = (h->Data[1] >> 1) & 1;
  const bool short_header = Buffers.Fast_Flag == 1 || Buffers.SIF_Flag == 1;
  if (n != (short_header ? 12 : 13)) ABC_Damaged("header size does not match the path");
  // The coded size is read little-endian from the header's last three bytes and must lie in
  // 1..ABC_Buffer_Size.
  const int32_t c = h->Data[n - 3] | h->Data[n - 2] << 8 | h->Data[n - 1] << 16;
  if (c <= 0 || c > ABC_Buffer_Size) ABC_Damaged("bad coded size");
  // Exactly the block's own coded bytes: the next block starts behind them.
  if (Input_Stream.ReadFull(Buffers.Input->Data, size_t(c)) != size_t(c)) ABC_Damaged("cut block");
  Buffers.Input->Size = c;
  return true;
}

void T_ABC_MCP::Decode_Block() {
  T_ABC_Buffers* b = &Buffers;
  // Segment and number counts start at zero for each block.
  Side_Info.Segment_Count = 0;
  Side_Info.Number_Count = 0;
  Coder.Entropy_Decode(b);
  Swap_Buffers(b);
  if (b->Fast_Flag == 1) {
    MTF.Decode(b);
    Swap_Buffers(b);
    RLE_EXP.Threshold = 2;
    RLE_EXP.Decode(b);
    Swap_Buffers(b);
  } else if (b->SIF_Flag == 1) {
    SIF.Decode(b);
    Swap_Buffers(b);
    RLE_EXP.Threshold = 2;
    RLE_EXP.Decode(b);
    Swap_Buffers(b);
  } else {
    Unescape_Map();
    Swap_Buffers(b);
    AWFC.Decode(b);
    Swap_Buffers(b);
    RLE_BIT.Threshold = 2;
    RLE_BIT.Decode(b);
    Swap_Buffers(b);
  }
  BWT.Decode(b);
  Swap_Buffers(b);
  // After the swap, Input holds the rebuilt block; its CRC is compared with the stored one by
  // Expand_File.
  b->Check_CRC = CRC32.Compute_CRC(b->Input->Data, b->Input->Size);
  b->Block_CRC = Pop_Header(b->Header, 4);
  // Every parameter pushed while encoding must have been popped, leaving only the size and flag
  // bytes.
  if (b->Header->Size != 2) ABC_Damaged("header parameters left over");
  // Puts the rebuilt block in Output, where Expand_File writes it from.
  Swap_Buffers(b);
}

bool T_ABC_MCP::Expand_File(const std::string& InputName, const std::string& OutputName, int32_t InputOffset,
                            int64_t Max_Output) {
  struct Closer {
    T_ABC_MCP* m;
    ~Closer() {
      try {
        m->Output_Stream.Close();
      } catch (...) {
      }
      m->Input_Stream = zplat::File();
      m->Output_Stream = zplat::File();
    }
  };
  Input_Stream = zplat::File::OpenRead(InputName);
  Closer closer{this};
  // A negative offset returns false before the output file is created.
  if (InputOffset < 0) return false;
  Input_Stream.Seek(InputOffset);
  Output_Stream = zplat::File::Create(OutputName);
  bool ok = true;
  // A Max_Output of 0 or below leaves no room, so the first nonempty block raises T_ABC_Too_Long.
  int64_t room = Max_Output > 0 ? Max_Output : 0;
  // Only T_ABC_Damaged is caught here; T_ABC_Too_Long and write errors propagate after Closer
  // closes both streams.
  try {
    for (;;) {
      bool more;
      try {
        more = Read_Block();
      } catch (const zplat::IoError&) {
        // A failed read is never taken for the end of the payload.
        ok = false;
        break;
      }
      if (!more) break;
      Decode_Block();
      // Every block stays within the fixed work area; the bound is on
      // what reaches the file.
      if (Buffers.Output->Size > room) throw T_ABC_Too_Long("ABC data is longer than its bound");
      room -= Buffers.Output->Size;
      if (Progress_Callback) Progress_Callback(Buffers.Output->Size);
      // A block whose checksum differs has already been reported to the progress callback but is
      // never written.
      if (Buffers.Block_CRC != Buffers.Check_CRC) {
        ok = false;
        break;
      }
      Output_Stream.WriteAll(Buffers.Output->Data, size_t(Buffers.Output->Size));
    }
  } catch (const T_ABC_Damaged&) {
    ok = false;
  }
  Output_Stream.Close();
  Input_Stream.Close();
  return ok;
}
