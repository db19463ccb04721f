#include "abc_coder.h"

// ---- range coder ----

void AbcRangeCoder::StartEncoding(uint8_t* Data, int32_t Position) {
  Output_Data = Data;
  Output_Position = Position;
  Low = 0;
  Range = 0x80000000u;
  Cache = 0;
  Pending = 0;
}

int32_t AbcRangeCoder::FinishEncoding() {
  if (Range <= 0x800000u) EncoderNormalize();
  Last_End = {Output_Position, 0, Cache, Pending, Low, Range};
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

void AbcRangeCoder::WriteFinal(const StreamEnd& e, uint32_t t) {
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

void AbcRangeCoder::StartDecoding(const uint8_t* Data, int32_t Position) {
  Input_Data = Data;
  Cache = Position + 1 < Input_Limit ? Data[Position + 1] : 0;
  Input_Position = Position + 2;
  Low = Cache >> 1;
  Range = 0x80;
}

int32_t AbcRangeCoder::FinishDecoding() {
  if (Range <= 0x800000u) DecoderNormalize();
  return Input_Position - 3;
}

// ---- block coder ----

AbcCoder::AbcCoder()
    : Count_Model(std::make_unique<AbcSymbolModel>(256)),
      Exponent_Model(std::make_unique<AbcExponentModel>(&Path)),
      Mantissa_Model(std::make_unique<AbcMantissaModel>()),
      Mantissa_Model_1(std::make_unique<AbcMantissaModel1>()),
      Mantissa_Model_2(std::make_unique<AbcMantissaModel2>()),
      Mantissa_Model_3(std::make_unique<AbcMantissaModel3>(&Path)) {}

AbcCoder::~AbcCoder() = default;

// Kept from block to block: the context model's tables are large, and every
// stream resets what it uses.
AbcSymbolModel* AbcCoder::PlainStreamModel() {
  if (!Plain_Stream_Model_) Plain_Stream_Model_ = std::make_unique<AbcSymbolModel>(257);
  return Plain_Stream_Model_.get();
}
AbcSymbolModel* AbcCoder::ContextStreamModel() {
  if (!Context_Stream_Model_) Context_Stream_Model_ = std::make_unique<AbcSymbolContextModel>(257, &Path);
  return Context_Stream_Model_.get();
}

void AbcCoder::EncodeSplit(AbcSymbolModel& sm, int32_t s) {
  if (s < 3) {
    Range_Coder.EncodeSymbol(*sm.Head_Model, s);
    return;
  }
  Range_Coder.EncodeSymbol(*sm.Head_Model, 3);
  const int32_t g = sm.Group_Of[s];
  Range_Coder.EncodeSymbol(*sm.Group_Selector, g);
  AbcModel& gm = *sm.Group_Models[g];
  if (gm.Symbol_Count > 1) Range_Coder.EncodeSymbol(gm, s - kSymbolGroupBounds[g]);
}

int32_t AbcCoder::DecodeSplit(AbcSymbolModel& sm) {
  const int32_t h = Range_Coder.DecodeSymbol(*sm.Head_Model);
  if (h != 3) return h;
  const int32_t g = Range_Coder.DecodeSymbol(*sm.Group_Selector);
  AbcModel& gm = *sm.Group_Models[g];
  const int32_t v = gm.Symbol_Count > 1 ? Range_Coder.DecodeSymbol(gm) : 0;
  return AbcSymbolModel::JoinSymbol(g, v);
}

void AbcCoder::EncodeCountByte(int32_t b) { EncodeSplit(*Count_Model, b); }
int32_t AbcCoder::DecodeCountByte() { return DecodeSplit(*Count_Model); }
void AbcCoder::EncodeStreamSymbol(int32_t s) { EncodeSplit(*Stream_Model, s); }
int32_t AbcCoder::DecodeStreamSymbol() { return DecodeSplit(*Stream_Model); }

void AbcCoder::EncodeExponent(int32_t e) {
  AbcExponentModel& em = *Exponent_Model;
  const int32_t g = em.Group_Of[e];
  Range_Coder.EncodeSymbol(*em.Group_Selector, g);
  AbcModel& gm = *em.Group_Models[g];
  if (gm.Symbol_Count > 1) Range_Coder.EncodeSymbol(gm, e - kExponentGroupBounds[g]);
}

int32_t AbcCoder::DecodeExponent() {
  AbcExponentModel& em = *Exponent_Model;
  const int32_t g = Range_Coder.DecodeSymbol(*em.Group_Selector);
  AbcModel& gm = *em.Group_Models[g];
  const int32_t v = gm.Symbol_Count > 1 ? Range_Coder.DecodeSymbol(gm) : 0;
  return AbcExponentModel::JoinExponent(g, v);
}

void AbcCoder::EncodeMantissa(int32_t m, int32_t e) {
  switch (e) {
    case 1:
      Range_Coder.EncodeSymbol(*Mantissa_Model_1->Plain, m);
      return;
    case 2:
      Range_Coder.EncodeSymbol(*Mantissa_Model_2->Plain, m);
      return;
    case 3:
      Range_Coder.EncodeSymbol(*Mantissa_Model_3->Model, m);
      return;
    default:
      Range_Coder.EncodeSymbol(*Mantissa_Model_3->Model, m >> (e - 3));
      for (int32_t bit = e - 4; bit >= 0; --bit) Range_Coder.EncodeSymbol(*Mantissa_Model->Plain, (m >> bit) & 1);
  }
}

int32_t AbcCoder::DecodeMantissa(int32_t e) {
  switch (e) {
    case 1:
      return Range_Coder.DecodeSymbol(*Mantissa_Model_1->Plain);
    case 2:
      return Range_Coder.DecodeSymbol(*Mantissa_Model_2->Plain);
    case 3:
      return Range_Coder.DecodeSymbol(*Mantissa_Model_3->Model);
    default: {
      int32_t m = Range_Coder.DecodeSymbol(*Mantissa_Model_3->Model);
      for (int32_t i = e - 3; i > 0; --i) m = 2 * m + Range_Coder.DecodeSymbol(*Mantissa_Model->Plain);
      return m;
    }
  }
}

void AbcCoder::EncodeCount(int32_t v) {
  EncodeCountByte((v >> 16) & 0xFF);
  EncodeCountByte((v >> 8) & 0xFF);
  EncodeCountByte(v & 0xFF);
}

int32_t AbcCoder::DecodeCount() {
  int32_t v = DecodeCountByte() << 16;
  v |= DecodeCountByte() << 8;
  return v | DecodeCountByte();
}

void AbcCoder::StartStream(AbcBuffers* b) {
  Range_Coder.Output_Limit = Output_Room;
  Range_Coder.StartEncoding(b->Output->Data, b->Output->Size);
}

void AbcCoder::EndStream(AbcBuffers* b) {
  b->Output->Size = Range_Coder.FinishEncoding();
  if (Stream_Count < 8) Ends[Stream_Count++] = Range_Coder.Last_End;
}

void AbcCoder::BeginDecodeStream(AbcBuffers* b) { Range_Coder.StartDecoding(b->Input->Data, b->Input->Size); }

void AbcCoder::EndDecodeStream(AbcBuffers* b) {
  b->Input->Size = Range_Coder.FinishDecoding();
  // A stream may read three bytes behind itself, never more.
  if (b->Input->Size > Range_Coder.Input_Limit) ThrowAbcDamaged("stream runs past the block");
}

void AbcCoder::RegroupRuns(AbcBuffers* b) {
  AbcSideInfo* si = b->Side_Info;
  for (int32_t& c : si->Run_Exponent_Counts) c = 0;
  for (int32_t i = 0; i < si->Run_Value_Count; ++i) ++si->Run_Exponent_Counts[BitLength(si->Run_Values[i])];
  int32_t* p = si->Run_Value_Index;
  p[0] = 0;
  for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Run_Exponent_Counts[e - 1];
  for (int32_t i = 0; i < si->Run_Value_Count; ++i) {
    const int32_t v = si->Run_Values[i];
    const int32_t e = BitLength(v);
    if (e > 0) b->Aux_Array[p[e]++] = v + 1 - (1 << e);
  }
  p[0] = 0;
  for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Run_Exponent_Counts[e - 1];
}

void AbcCoder::EncodeRunCounts(AbcSideInfo* si) {
  int32_t top = 0;
  for (int32_t e = 1; e <= kAbcMaxExponent; ++e)
    if (si->Run_Exponent_Counts[e] > 0) top = e;
  EncodeCountByte(top);
  for (int32_t e = 0; e <= top; ++e) EncodeCount(si->Run_Exponent_Counts[e]);
}

void AbcCoder::DecodeRunCounts(AbcSideInfo* si) {
  for (int32_t& c : si->Run_Exponent_Counts) c = 0;
  const int32_t top = DecodeCountByte();
  if (top > kAbcMaxExponent) ThrowAbcDamaged("bad run exponent");
  int64_t sum = 0;
  for (int32_t e = 0; e <= top; ++e) sum += si->Run_Exponent_Counts[e] = DecodeCount();
  if (sum > kAbcBufferSize) ThrowAbcDamaged("too many run values");
  int32_t* p = si->Run_Value_Index;
  p[0] = 0;
  for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Run_Exponent_Counts[e - 1];
}

void AbcCoder::EncodeRunMantissas(AbcSideInfo* si, const int32_t* grouped) {
  for (int32_t e = 1; e <= kAbcMaxExponent; ++e) {
    const int32_t* g = grouped + si->Run_Value_Index[e];
    for (int32_t i = 0; i < si->Run_Exponent_Counts[e]; ++i) EncodeMantissa(g[i], e);
  }
}

void AbcCoder::DecodeRunMantissas(AbcSideInfo* si) {
  for (int32_t e = 1; e <= kAbcMaxExponent; ++e)
    for (int32_t i = 0; i < si->Run_Exponent_Counts[e]; ++i)
      si->Run_Values[si->Run_Value_Index[e]++] = DecodeMantissa(e);
}

void AbcCoder::EncodeSymbolStream(AbcBuffers* b) {
  Stream_Model->Reset();
  StartStream(b);
  const uint8_t* in = b->Input->Data;
  for (int32_t i = 0; i < b->Input->Size; ++i) EncodeStreamSymbol(in[i]);
  EncodeStreamSymbol(256);
  EndStream(b);
  Stream_Model = nullptr;
}

void AbcCoder::DecodeSymbolStream(AbcBuffers* b) {
  Stream_Model->Reset();
  BeginDecodeStream(b);
  uint8_t* out = b->Output->Data;
  int32_t k = 0;
  for (;;) {
    const int32_t s = DecodeStreamSymbol();
    if (s == 256) break;
    if (k >= kAbcBufferSize) ThrowAbcDamaged("symbol stream too long");
    out[k++] = uint8_t(s);
  }
  b->Output->Size = k;
  EndDecodeStream(b);
  Stream_Model = nullptr;
}

// The final byte (Low >> 23) + 1 settles a stream only when the bytes the
// decoder reads behind it are small enough; otherwise Low >> 23 does. The
// bytes behind a stream are the next stream's, known once all are coded,
// and zeros behind the last one.
void AbcCoder::SettleStreams(AbcBuffers* b) {
  const int32_t size = b->Output->Size;
  const uint8_t* d = b->Output->Data;
  for (int i = Stream_Count - 1; i >= 0; --i) {
    const AbcRangeCoder::StreamEnd& e = Ends[i];
    const uint32_t b1 = e.End + 1 < size ? d[e.End + 1] : 0;
    const uint32_t b2 = e.End + 2 < size ? d[e.End + 2] : 0;
    const int64_t x = int64_t(b1) * 128 + (b2 >> 1);
    const int64_t t = (e.Low >> 23) + 1;
    const int64_t room = int64_t(e.Low) + e.Range - t * 0x800000;
    if (x >= room) {
      Range_Coder.Output_Data = b->Output->Data;
      Range_Coder.WriteFinal(e, e.Low >> 23);
    }
  }
}

bool AbcCoder::EntropyEncode(AbcBuffers* b) {
  AbcSideInfo* si = b->Side_Info;
  Path = {b->Fast_Flag, b->SIF_Flag};
  b->Output->Size = 0;
  Stream_Count = 0;
  if (b->Fast_Flag == 1) {
    RegroupRuns(b);
    Count_Model->Reset();
    StartStream(b);
    EncodeRunCounts(si);
    EndStream(b);
    Mantissa_Model->Reset();
    Mantissa_Model_1->Reset();
    Mantissa_Model_2->Reset();
    Mantissa_Model_3->Reset();
    StartStream(b);
    EncodeRunMantissas(si, b->Aux_Array);
    EndStream(b);
    Stream_Model = PlainStreamModel();
    EncodeSymbolStream(b);
  } else if (b->SIF_Flag == 1) {
    // The numbers' mantissas grouped by exponent into Run_Array.
    int32_t* p = si->Mantissa_Index;
    p[0] = 0;
    for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Exponent_Counts[e - 1];
    for (int32_t i = 0, k = 0; i < si->Exponent_Index; ++i) {
      const int32_t e = si->Exponents[i];
      if (e > 0) b->Run_Array[p[e]++] = si->Mantissas[k++];
    }
    p[0] = 0;
    for (int e = 1; e < 24; ++e) p[e] = p[e - 1] + si->Exponent_Counts[e - 1];
    RegroupRuns(b);

    Count_Model->Reset();
    StartStream(b);
    EncodeCount(si->Exponent_Index);
    EncodeCount(si->Segment_Reserved & 0xFFFFFF);
    EncodeCount(si->Segment_Count);
    for (int32_t s = 0; s < si->Segment_Count; ++s) EncodeCount(si->Segment_Lengths[s]);
    EncodeRunCounts(si);
    EndStream(b);

    Exponent_Model->Reset();
    StartStream(b);
    for (int32_t i = 0; i < si->Exponent_Index; ++i) EncodeExponent(si->Exponents[i]);
    EndStream(b);

    Mantissa_Model->Reset();
    Mantissa_Model_1->Reset();
    Mantissa_Model_2->Reset();
    Mantissa_Model_3->Reset();
    StartStream(b);
    for (int32_t e = 1; e <= kAbcMaxExponent; ++e) {
      const int32_t* g = b->Run_Array + p[e];
      for (int32_t i = 0; i < si->Exponent_Counts[e]; ++i) EncodeMantissa(g[i], e);
    }
    EncodeRunMantissas(si, b->Aux_Array);
    EndStream(b);
  } else {
    Stream_Model = ContextStreamModel();
    EncodeSymbolStream(b);
  }
  if (b->Output->Size > Output_Room) return false;
  SettleStreams(b);
  PushHeader(b->Header, uint32_t(b->Output->Size), 3);
  return true;
}

void AbcCoder::EntropyDecode(AbcBuffers* b) {
  AbcSideInfo* si = b->Side_Info;
  Path = {b->Fast_Flag, b->SIF_Flag};
  const int32_t c = int32_t(PopHeader(b->Header, 3));
  if (c <= 0 || c > kAbcBufferSize) ThrowAbcDamaged("bad coded size");
  b->Input->Data[c] = 0;
  b->Input->Size = 0;
  Range_Coder.Input_Limit = c;
  if (b->Fast_Flag == 1) {
    Count_Model->Reset();
    BeginDecodeStream(b);
    DecodeRunCounts(si);
    EndDecodeStream(b);
    Mantissa_Model->Reset();
    Mantissa_Model_1->Reset();
    Mantissa_Model_2->Reset();
    Mantissa_Model_3->Reset();
    BeginDecodeStream(b);
    DecodeRunMantissas(si);
    EndDecodeStream(b);
    Stream_Model = PlainStreamModel();
    DecodeSymbolStream(b);
  } else if (b->SIF_Flag == 1) {
    Count_Model->Reset();
    BeginDecodeStream(b);
    si->Exponent_Index = DecodeCount();
    if (si->Exponent_Index > kAbcBufferSize) ThrowAbcDamaged("too many numbers");
    si->Segment_Reserved = DecodeCount();
    si->Segment_Count = DecodeCount();
    if (si->Segment_Count > 64) ThrowAbcDamaged("too many segments");
    for (int32_t s = 0; s < si->Segment_Count; ++s) si->Segment_Lengths[s] = DecodeCount();
    DecodeRunCounts(si);
    EndDecodeStream(b);

    Exponent_Model->Reset();
    BeginDecodeStream(b);
    for (int32_t i = 0; i < si->Exponent_Index; ++i) si->Exponents[i] = uint8_t(DecodeExponent());
    EndDecodeStream(b);

    for (int e = 0; e < 24; ++e) si->Exponent_Counts[e] = si->Mantissa_Index[e] = 0;
    for (int32_t i = 0; i < si->Exponent_Index; ++i)
      if (si->Exponents[i] > 0) ++si->Exponent_Counts[si->Exponents[i]];
    for (int e = 1; e < 24; ++e) si->Mantissa_Index[e] = si->Mantissa_Index[e - 1] + si->Exponent_Counts[e - 1];

    Mantissa_Model->Reset();
    Mantissa_Model_1->Reset();
    Mantissa_Model_2->Reset();
    Mantissa_Model_3->Reset();
    BeginDecodeStream(b);
    for (int32_t e = 1; e <= kAbcMaxExponent; ++e) {
      int32_t* g = si->Mantissas + si->Mantissa_Index[e];
      for (int32_t i = 0; i < si->Exponent_Counts[e]; ++i) g[i] = DecodeMantissa(e);
    }
    DecodeRunMantissas(si);
    EndDecodeStream(b);
    si->Segment_Lengths[si->Segment_Count] = 0;
    for (int e = 1; e < 24; ++e) si->Mantissa_Index[e] += si->Exponent_Counts[e];
    si->Number_Count = si->Exponent_Index;
  } else {
    Stream_Model = ContextStreamModel();
    DecodeSymbolStream(b);
  }
  // The block's coded size must be exactly what its streams took.
  if (b->Input->Size != c) ThrowAbcDamaged("coded size does not match");
}
