/*
 * Codes a block as range-coder streams laid back to back in Output: one symbol stream; or, on the
 * fast path, run counts, run mantissas and a symbol stream; or, on the SIF path, counts, exponents
 * and mantissas of the number and run lists. Every stream resets its models first, and the decoder
 * repeats the same order, each stream starting where the previous one ended. After encoding, each
 * stream's final bytes are settled against the bytes behind it, and the coded size is pushed on
 * the header stack for the decoder to pop and check.
 */
#include "ABC_Coder_Unit.h"

// ---- range coder ----

void T_ABC_Range_Coder::Start_Encoding(uint8_t* Data, int32_t Position) {
  Output_Data = Data;
  Output_Position = Position;
  Low = 0;
  // Low holds 31 bits and Range starts at 2^31; the initial Cache becomes the stream's leading
  // byte, which Start_Decoding skips.
  Range = 0x80000000u;
  Cache = 0;
  Pending = 0;
}

int32_t T_ABC_Range_Coder::Finish_Encoding() {
  if (Range <= 0x800000u) Encoder_Normalize();
  // Saved before the final bytes go out, so that Settle_Streams can rewrite them with Write_Final.
  Last_End = {Output_Position, 0, Cache, Pending, Low, Range};
  // t * 2^23 lies just above Low; when Low's top byte is 0xFF, t is 0x100, carries into Cache and
  // is written as byte 0.
  const uint32_t t = (Low >> 23) + 1;
  if (t > 0xFF) {
    Put(uint8_t(Cache + 1));
    for (; Pending > 0; --Pending) Put(0x00);
  } else {
    Put(Cache);
    for (; Pending > 0; --Pending) Put(0xFF);
  }
  Pending = 0;
  Put(uint8_t(t));
  Last_End.End = Output_Position;
  return Output_Position;
}

// Starts again at the saved Cache position and writes as many bytes as Finish_Encoding did, so
// nothing behind the stream moves.
void T_ABC_Range_Coder::Write_Final(const Stream_End& e, uint32_t t) {
  Output_Position = e.Cache_Position;
  if (t > 0xFF) {
    Put(uint8_t(e.Cache + 1));
    for (int32_t i = 0; i < e.Pending; ++i) Put(0x00);
  } else {
    Put(e.Cache);
    for (int32_t i = 0; i < e.Pending; ++i) Put(0xFF);
  }
  Put(uint8_t(t));
}

void T_ABC_Range_Coder::Start_Decoding(const uint8_t* Data, int32_t Position) {
  Input_Data = Data;
  // Data[Position] is skipped; Range 0x80 makes the first Decode_Symbol normalize three times,
  // reading Position + 2 to Position + 4.
  Cache = Position + 1 < Input_Limit ? Data[Position + 1] : 0;
  Input_Position = Position + 2;
  Low = Cache >> 1;
  Range = 0x80;
}

int32_t T_ABC_Range_Coder::Finish_Decoding() {
  if (Range <= 0x800000u) Decoder_Normalize();
  // The decoder stands three bytes past the stream's end: a stream with no later renormalization
  // ends at Position + 2 while the decoder is at Position + 5.
  return Input_Position - 3;
}

// ---- block coder ----

T_ABC_Coder::T_ABC_Coder()
    : Count_Model(std::make_unique<T_ABC_Symbol_Model>(256)),
      Exponent_Model(std::make_unique<T_ABC_Exponent_Model>(&Path)),
      Mantissa_Model(std::make_unique<T_ABC_Mantissa_Model>()),
      Mantissa_Model_1(std::make_unique<T_ABC_Mantissa_Model_1>()),
      Mantissa_Model_2(std::make_unique<T_ABC_Mantissa_Model_2>()),
      Mantissa_Model_3(std::make_unique<T_ABC_Mantissa_Model_3>(&Path)) {}

T_ABC_Coder::~T_ABC_Coder() = default;

// Kept from block to block: the context model's tables are large, and every
// stream resets what it uses.
T_ABC_Symbol_Model* T_ABC_Coder::Plain_Stream_Model() {
  if (!Plain_Stream_Model_) Plain_Stream_Model_ = std::make_unique<T_ABC_Symbol_Model>(257);
  return Plain_Stream_Model_.get();
}
T_ABC_Symbol_Model* T_ABC_Coder::Context_Stream_Model() {
  if (!Context_Stream_Model_) Context_Stream_Model_ = std::make_unique<T_ABC_Symbol_Context_Model>(257, &Path);
  return Context_Stream_Model_.get();
}

// Symbols 0 to 2 cost one head symbol; any other is head symbol 3, then its group, then its offset
// in the group, left out for a one-symbol group.
void T_ABC_Coder::Encode_Split(T_ABC_Symbol_Model& sm, int32_t s) {
  if (s < 3) {
    Range_Coder.Encode_Symbol(*sm.Head_Model, s);
    return;
  }
  Range_Coder.Encode_Symbol(*sm.Head_Model, 3);
  const int32_t g = sm.Group_Of[s];
  Range_Coder.Encode_Symbol(*sm.Group_Selector, g);
  T_ABC_Model& gm = *sm.Group_Models[g];
  if (gm.Symbol_Count > 1) Range_Coder.Encode_Symbol(gm, s - Symbol_Group_Bounds[g]);
}

int32_t T_ABC_Coder::Decode_Split(T_ABC_Symbol_Model& sm) {
  const int32_t h = Range_Coder.Decode_Symbol(*sm.Head_Model);
  if (h != 3) return h;
  const int32_t g = Range_Coder.Decode_Symbol(*sm.Group_Selector);
  T_ABC_Model& gm = *sm.Group_Models[g];
  const int32_t v = gm.Symbol_Count > 1 ? Range_Coder.Decode_Symbol(gm) : 0;
  return T_ABC_Symbol_Model::Join_Symbol(g, v);
}

void T_ABC_Coder::Encode_Count_Byte(int32_t b) { Encode_Split(*Count_Model, b); }
int32_t T_ABC_Coder::Decode_Count_Byte() { return Decode_Split(*Count_Model); }
void T_ABC_Coder::Encode_Stream_Symbol(int32_t s) { Encode_Split(*Stream_Model, s); }
int32_t T_ABC_Coder::Decode_Stream_Symbol() { return Decode_Split(*Stream_Model); }

void T_ABC_Coder::Encode_Exponent(int32_t e) {
  T_ABC_Exponent_Model& em = *Exponent_Model;
  const int32_t g = em.Group_Of[e];
  Range_Coder.Encode_Symbol(*em.Group_Selector, g);
  T_ABC_Model& gm = *em.Group_Models[g];
  if (gm.Symbol_Count > 1) Range_Coder.Encode_Symbol(gm, e - Exponent_Group_Bounds[g]);
}

int32_t T_ABC_Coder::Decode_Exponent() {
  T_ABC_Exponent_Model& em = *Exponent_Model;
  const int32_t g = Range_Coder.Decode_Symbol(*em.Group_Selector);
  T_ABC_Model& gm = *em.Group_Models[g];
  const int32_t v = gm.Symbol_Count > 1 ? Range_Coder.Decode_Symbol(gm) : 0;
  return T_ABC_Exponent_Model::Join_Exponent(g, v);
}

// Above exponent 3, the top three bits go through the e = 3 model and the rest one bit at a time,
// highest first: e = 5, m = 22 (10110) codes 5, then 1, then 0, and Decode_Mantissa rebuilds 5,
// 11, 22.
void T_ABC_Coder::Encode_Mantissa(int32_t m, int32_t e) {
  switch (e) {
    case 1: Range_Coder.Encode_Symbol(*Mantissa_Model_1->Plain, m); return;
    case 2: Range_Coder.Encode_Symbol(*Mantissa_Model_2->Plain, m); return;
    case 3: Range_Coder.Encode_Symbol(*Mantissa_Model_3->Model, m); return;
    default:
      Range_Coder.Encode_Symbol(*Mantissa_Model_3->Model, m >> (e - 3));
      for (int32_t bit = e - 4; bit >= 0; --bit) Range_Coder.Encode_Symbol(*Mantissa_Model->Plain, (m >> bit) & 1);
  }
}

int32_t T_ABC_Coder::Decode_Mantissa(int32_t e) {
  switch (e) {
    case 1: return Range_Coder.Decode_Symbol(*Mantissa_Model_1->Plain);
    case 2: return Range_Coder.Decode_Symbol(*Mantissa_Model_2->Plain);
    case 3: return Range_Coder.Decode_Symbol(*Mantissa_Model_3->Model);
    default: {
      int32_t m = Range_Coder.Decode_Symbol(*Mantissa_Model_3->Model);
      for (int32_t i = e - 3; i > 0; --i) m = 2 * m + Range_Coder.Decode_Symbol(*Mantissa_Model->Plain);
      return m;
    }
  }
}

// Counts are coded as 24 bits, high byte first; higher bits are not coded.
void T_ABC_Coder::Encode_Count(int32_t v) {
  Encode_Count_Byte((v >> 16) & 0xFF);
  Encode_Count_Byte((v >> 8) & 0xFF);
  Encode_Count_Byte(v & 0xFF);
}

int32_t T_ABC_Coder::Decode_Count() {
  int32_t v = Decode_Count_Byte() << 16;
  v |= Decode_Count_Byte() << 8;
  return v | Decode_Count_Byte();
}

void T_ABC_Coder::Start_Stream(T_ABC_Buffers* b) {
  // Bytes past Output_Room are only counted, so Entropy_Encode can reject an oversized block
  // without anything written past the room.
  Range_Coder.Output_Limit = Output_Room;
  Range_Coder.Start_Encoding(b->Output->Data, b->Output->Size);
}

void T_ABC_Coder::End_Stream(T_ABC_Buffers* b) {
  b->Output->Size = Range_Coder.Finish_Encoding();
  if (Stream_Count < 8) Ends[Stream_Count++] = Range_Coder.Last_End;
}

void T_ABC_Coder::Begin_Decode_Stream(T_ABC_Buffers* b) { Range_Coder.Start_Decoding(b->Input->Data, b->Input->Size); }

void T_ABC_Coder::End_Decode_Stream(T_ABC_Buffers* b) {
  b->Input->Size = Range_Coder.Finish_Decoding();
  // A stream may read three bytes behind itself, never more.
  if (b->Input->Size > Range_Coder.Input_Limit) ABC_Damaged("stream runs past the block");
}

// Copies each run value's mantissa into Aux_Array, grouped by exponent in its original order; the
// group starts are computed twice because the copy advances them. Group 1 starts after
// Run_Exponent_Counts[0] slots, which stay unwritten.
void T_ABC_Coder::Regroup_Runs(T_ABC_Buffers* b) {
  T_ABC_Side_Info* si = b->Side_Info;
  for (int32_t& c : si->Run_Exponent_Counts) c = 0;
  for (int32_t i = 0; i < si->Run_Value_Count; ++i) ++si->Run_Exponent_Counts[Bit_Length(si->Run_Values[i])];
  int32_t* p = si->Run_Value_Index;
  p[0] = 0;
  for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Run_Exponent_Counts[e - 1];
  for (int32_t i = 0; i < si->Run_Value_Count; ++i) {
    const int32_t v = si->Run_Values[i];
    const int32_t e = Bit_Length(v);
    if (e > 0) b->Aux_Array[p[e]++] = v + 1 - (1 << e);
  }
  p[0] = 0;
  for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Run_Exponent_Counts[e - 1];
}

// top is the highest exponent in use (0 when none), coded first so only counts 0..top follow.
void T_ABC_Coder::Encode_Run_Counts(T_ABC_Side_Info* si) {
  int32_t top = 0;
  for (int32_t e = 1; e <= ABC_Max_Exponent; ++e)
    if (si->Run_Exponent_Counts[e] > 0) top = e;
  Encode_Count_Byte(top);
  for (int32_t e = 0; e <= top; ++e) Encode_Count(si->Run_Exponent_Counts[e]);
}

void T_ABC_Coder::Decode_Run_Counts(T_ABC_Side_Info* si) {
  for (int32_t& c : si->Run_Exponent_Counts) c = 0;
  const int32_t top = Decode_Count_Byte();
  if (top > ABC_Max_Exponent) ABC_Damaged("bad run exponent");
  int64_t sum = 0;
  for (int32_t e = 0; e <= top; ++e) sum += si->Run_Exponent_Counts[e] = Decode_Count();
  if (sum > ABC_Buffer_Size) ABC_Damaged("too many run values");
  int32_t* p = si->Run_Value_Index;
  p[0] = 0;
  for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Run_Exponent_Counts[e - 1];
}

void T_ABC_Coder::Encode_Run_Mantissas(T_ABC_Side_Info* si, const int32_t* grouped) {
  for (int32_t e = 1; e <= ABC_Max_Exponent; ++e) {
    const int32_t* g = grouped + si->Run_Value_Index[e];
    for (int32_t i = 0; i < si->Run_Exponent_Counts[e]; ++i) Encode_Mantissa(g[i], e);
  }
}

void T_ABC_Coder::Decode_Run_Mantissas(T_ABC_Side_Info* si) {
  // Leaves Run_Values grouped by exponent, with Run_Value_Index[e] at the end of each group from
  // exponent 1 up.
  for (int32_t e = 1; e <= ABC_Max_Exponent; ++e)
    for (int32_t i = 0; i < si->Run_Exponent_Counts[e]; ++i) si->Run_Values[si->Run_Value_Index[e]++] = Decode_Mantissa(e);
}

void T_ABC_Coder::Encode_Symbol_Stream(T_ABC_Buffers* b) {
  // Stream_Model is cleared afterwards, so every caller chooses the model before each call.
  Stream_Model->Reset();
  Start_Stream(b);
  const uint8_t* in = b->Input->Data;
  for (int32_t i = 0; i < b->Input->Size; ++i) Encode_Stream_Symbol(in[i]);
  // Symbol 256 ends the stream; the 257-symbol models hold it beside the byte values.
  Encode_Stream_Symbol(256);
  End_Stream(b);
  Stream_Model = nullptr;
}

void T_ABC_Coder::Decode_Symbol_Stream(T_ABC_Buffers* b) {
  Stream_Model->Reset();
  Begin_Decode_Stream(b);
  uint8_t* out = b->Output->Data;
  int32_t k = 0;
  for (;;) {
    const int32_t s = Decode_Stream_Symbol();
    if (s == 256) break;
    // Once ABC_Buffer_Size symbols are out, any further symbol is damage, so a stream whose end
    // symbol never comes cannot overrun Output.
    if (k >= ABC_Buffer_Size) ABC_Damaged("symbol stream too long");
    out[k++] = uint8_t(s);
  }
  b->Output->Size = k;
  End_Decode_Stream(b);
  Stream_Model = nullptr;
}

// The final byte (Low >> 23) + 1 settles a stream only when the bytes the
// decoder reads behind it are small enough; otherwise Low >> 23 does. The
// bytes behind a stream are the next stream's, known once all are coded,
// and zeros behind the last one.
void T_ABC_Coder::Settle_Streams(T_ABC_Buffers* b) {
  const int32_t size = b->Output->Size;
  const uint8_t* d = b->Output->Data;
  // Runs from the last stream back, so each stream is judged against the following stream's bytes
  // after that stream's own rewrite, which for a short stream starts at its leading bytes.
  for (int i = Stream_Count - 1; i >= 0; --i) {
    const T_ABC_Range_Coder::Stream_End& e = Ends[i];
    // Bytes at or past the coded size read as zero, as they do for the decoder.
    const uint32_t b1 = e.End + 1 < size ? d[e.End + 1] : 0;
    const uint32_t b2 = e.End + 2 < size ? d[e.End + 2] : 0;
    const int64_t x = int64_t(b1) * 128 + (b2 >> 1);
    const int64_t t = (e.Low >> 23) + 1;
    const int64_t room = int64_t(e.Low) + e.Range - t * 0x800000;
    if (x >= room) {
      Range_Coder.Output_Data = b->Output->Data;
      Range_Coder.Write_Final(e, e.Low >> 23);
    }
  }
}

bool T_ABC_Coder::Entropy_Encode(T_ABC_Buffers* b) {
  T_ABC_Side_Info* si = b->Side_Info;
  // The context models read Path through the address they keep, so it is set before any stream.
  Path = {b->Fast_Flag, b->SIF_Flag};
  b->Output->Size = 0;
  Stream_Count = 0;
  if (b->Fast_Flag == 1) {
    // Fast path: run counts, then run mantissas from the Aux_Array groups, then the bytes of Input
    // with the plain model.
    Regroup_Runs(b);
    Count_Model->Reset();
    Start_Stream(b);
    Encode_Run_Counts(si);
    End_Stream(b);
    Mantissa_Model->Reset();
    Mantissa_Model_1->Reset();
    Mantissa_Model_2->Reset();
    Mantissa_Model_3->Reset();
    Start_Stream(b);
    Encode_Run_Mantissas(si, b->Aux_Array);
    End_Stream(b);
    Stream_Model = Plain_Stream_Model();
    Encode_Symbol_Stream(b);
  } else if (b->SIF_Flag == 1) {
    // The numbers' mantissas grouped by exponent into Run_Array.
    int32_t* p = si->Mantissa_Index;
    p[0] = 0;
    for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Exponent_Counts[e - 1];
    // k walks Mantissas in number order, since only numbers with an exponent above 0 stored one.
    for (int32_t i = 0, k = 0; i < si->Exponent_Index; ++i) {
      const int32_t e = si->Exponents[i];
      if (e > 0) b->Run_Array[p[e]++] = si->Mantissas[k++];
    }
    p[0] = 0;
    for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Exponent_Counts[e - 1];
    Regroup_Runs(b);

    Count_Model->Reset();
    Start_Stream(b);
    Encode_Count(si->Exponent_Index);
    Encode_Count(si->Segment_Reserved & 0xFFFFFF);
    Encode_Count(si->Segment_Count);
    for (int32_t s = 0; s < si->Segment_Count; ++s) Encode_Count(si->Segment_Lengths[s]);
    Encode_Run_Counts(si);
    End_Stream(b);

    Exponent_Model->Reset();
    Start_Stream(b);
    // Exponents go in number order; the decoder rebuilds Exponent_Counts from them, so those
    // counts are not sent.
    for (int32_t i = 0; i < si->Exponent_Index; ++i) Encode_Exponent(si->Exponents[i]);
    End_Stream(b);

    Mantissa_Model->Reset();
    Mantissa_Model_1->Reset();
    Mantissa_Model_2->Reset();
    Mantissa_Model_3->Reset();
    Start_Stream(b);
    // Number mantissas by exponent group, then run mantissas, in one stream; the decoder fills the
    // same groups in the same order.
    for (int32_t e = 1; e <= ABC_Max_Exponent; ++e) {
      const int32_t* g = b->Run_Array + p[e];
      for (int32_t i = 0; i < si->Exponent_Counts[e]; ++i) Encode_Mantissa(g[i], e);
    }
    Encode_Run_Mantissas(si, b->Aux_Array);
    End_Stream(b);
  } else {
    Stream_Model = Context_Stream_Model();
    Encode_Symbol_Stream(b);
  }
  if (b->Output->Size > Output_Room) return false;
  Settle_Streams(b);
  Push_Header(b->Header, uint32_t(b->Output->Size), 3);
  return true;
}

void T_ABC_Coder::Entropy_Decode(T_ABC_Buffers* b) {
  T_ABC_Side_Info* si = b->Side_Info;
  Path = {b->Fast_Flag, b->SIF_Flag};
  const int32_t c = int32_t(Pop_Header(b->Header, 3));
  // Every path writes at least one stream of two or more bytes, so a size of zero is damage.
  if (c <= 0 || c > ABC_Buffer_Size) ABC_Damaged("bad coded size");
  b->Input->Data[c] = 0;
  // Streams are read from offset 0, and Input_Limit turns every read at or past c into a zero, the
  // zeros Settle_Streams assumed behind the last stream.
  b->Input->Size = 0;
  Range_Coder.Input_Limit = c;
  if (b->Fast_Flag == 1) {
    Count_Model->Reset();
    Begin_Decode_Stream(b);
    Decode_Run_Counts(si);
    End_Decode_Stream(b);
    Mantissa_Model->Reset();
    Mantissa_Model_1->Reset();
    Mantissa_Model_2->Reset();
    Mantissa_Model_3->Reset();
    Begin_Decode_Stream(b);
    Decode_Run_Mantissas(si);
    End_Decode_Stream(b);
    Stream_Model = Plain_Stream_Model();
    Decode_Symbol_Stream(b);
  } else if (b->SIF_Flag == 1) {
    Count_Model->Reset();
    Begin_Decode_Stream(b);
    si->Exponent_Index = Decode_Count();
    if (si->Exponent_Index > ABC_Buffer_Size) ABC_Damaged("too many numbers");
    si->Segment_Reserved = Decode_Count();
    si->Segment_Count = Decode_Count();
    // At most 64 segments, which leaves slot 64 for the zero written below.
    if (si->Segment_Count > 64) ABC_Damaged("too many segments");
    for (int32_t s = 0; s < si->Segment_Count; ++s) si->Segment_Lengths[s] = Decode_Count();
    Decode_Run_Counts(si);
    End_Decode_Stream(b);

    Exponent_Model->Reset();
    Begin_Decode_Stream(b);
    for (int32_t i = 0; i < si->Exponent_Index; ++i) si->Exponents[i] = uint8_t(Decode_Exponent());
    End_Decode_Stream(b);

    // Exponent_Counts is rebuilt from the decoded exponents, and Mantissa_Index is set to each
    // group's start.
    for (int e = 0; e < 24; ++e) si->Exponent_Counts[e] = si->Mantissa_Index[e] = 0;
    for (int32_t i = 0; i < si->Exponent_Index; ++i)
      if (si->Exponents[i] > 0) ++si->Exponent_Counts[si->Exponents[i]];
    for (int e = 1; e < 24; ++e) si->Mantissa_Index[e] = si->Mantissa_Index[e - 1] + si->Exponent_Counts[e - 1];

    Mantissa_Model->Reset();
    Mantissa_Model_1->Reset();
    Mantissa_Model_2->Reset();
    Mantissa_Model_3->Reset();
    Begin_Decode_Stream(b);
    for (int32_t e = 1; e <= ABC_Max_Exponent; ++e) {
      int32_t* g = si->Mantissas + si->Mantissa_Index[e];
      for (int32_t i = 0; i < si->Exponent_Counts[e]; ++i) g[i] = Decode_Mantissa(e);
    }
    Decode_Run_Mantissas(si);
    End_Decode_Stream(b);
    // This zero past the list is what the first Pop_Segment rewinds before the last segment.
    si->Segment_Lengths[si->Segment_Count] = 0;
    // Numbers are read back from the end, segment by segment, and Pop_Segment lowers these
    // indices, so they start at each group's end while Exponent_Index stays at the number count.
    for (int e = 1; e < 24; ++e) si->Mantissa_Index[e] += si->Exponent_Counts[e];
    si->Number_Count = si->Exponent_Index;
  } else {
    Stream_Model = Context_Stream_Model();
    Decode_Symbol_Stream(b);
  }
  // The block's coded size must be exactly what its streams took.
  if (b->Input->Size != c) ABC_Damaged("coded size does not match");
}
