/*
 * Turns a block's transformed data into one or three range-coded streams laid end to end in
 * output, and back again. The fast path codes run counts, their mantissas and a plain symbol
 * stream. The SIF path codes counts and segment lengths, then exponents, then mantissas. The
 * remaining path codes one context-modelled symbol stream ended by symbol 256. Each stream resets
 * its models and starts a fresh coder where the previous one ended, and the decoder checks that
 * every stream ends inside the block and that together they fill exactly the coded size. The
 * encoder records each stream's final coder state so the final bytes can be settled again once the
 * bytes behind them are known.
 */
#include "abc_coder.h"

// ---- range coder ----

void AbcRangeCoder::StartEncoding(uint8_t* data, int32_t position) {
  // Streams are appended: coding starts at position, the output's current size.
  output_data = data;
  output_position = position;
  low = 0;
  range = 0x80000000u;
  cache = 0;
  pending = 0;
}

int32_t AbcRangeCoder::FinishEncoding() {
  // The stream ends with the held cache byte, its pending bytes and a final byte t = (low >> 23) +
  // 1. A t over 0xFF carries into the cache, turns the pending bytes into 0x00, and writes only
  // t's low 8 bits. last_end keeps the state from before this flush so that Settle can redo the
  // flush with another final byte.
  if (range <= 0x800000u) EncoderNormalize();
  last_end = {output_position, 0, cache, pending, low, range};
  const uint32_t t = (low >> 23) + 1;
  if (t > 0xFF) {
    Put(uint8_t(cache + 1));
    for (; pending > 0; --pending) Put(0x00);
  } else {
    Put(cache);
    for (; pending > 0; --pending) Put(0xFF);
  }
  pending = 0;
  Put(uint8_t(t));
  last_end.end = output_position;
  return output_position;
}

void AbcRangeCoder::StartDecoding(const uint8_t* data, int32_t position) {
  input_data = data;
  // The byte at position is the encoder's initial cache byte and is skipped. The next byte reads
  // as 0 when it lies at or past input_limit.
  cache = position + 1 < input_limit ? data[position + 1] : 0;
  input_position = position + 2;
  low = cache >> 1;
  range = 0x80;
}

int32_t AbcRangeCoder::FinishDecoding() {
  if (range <= 0x800000u) DecoderNormalize();
  // The decoder runs three bytes past its stream's end, so input_position - 3 is where the next
  // stream starts.
  return input_position - 3;
}

// ---- block coder ----

AbcCoder::AbcCoder()
    : count_model(std::make_unique<AbcSymbolModel>(256)),
      exponent_model(std::make_unique<AbcExponentModel>(&block_path)),
      mantissa_model(std::make_unique<AbcMantissaModel>()),
      mantissa_model_1(std::make_unique<AbcMantissaModel1>()),
      mantissa_model_2(std::make_unique<AbcMantissaModel2>()),
      mantissa_model_3(std::make_unique<AbcMantissaModel3>(&block_path)) {}

AbcCoder::~AbcCoder() = default;

// Kept from block to block: the context model's tables are large, and every
// stream resets what it uses.
AbcSymbolModel* AbcCoder::PlainStreamModel() {
  if (!plain_stream_model_) plain_stream_model_ = std::make_unique<AbcSymbolModel>(257);
  return plain_stream_model_.get();
}
AbcSymbolModel* AbcCoder::ContextStreamModel() {
  if (!context_stream_model_) context_stream_model_ = std::make_unique<AbcSymbolContextModel>(257, &block_path);
  return context_stream_model_.get();
}

namespace {
// A split symbol through head and selector models of known type H and S.
template <class H, class S>
void EncodeSplitAs(AbcRangeCoder& rc, H& head, S& selector, AbcSymbolModel& sm, int32_t s) {
  // Symbols 0..2 go through head alone. Any other symbol is sent as head symbol 3, then its group
  // through selector, then its offset from the group's first symbol unless the group holds only
  // one symbol; DecodeSplitAs reads the same sequence.
  if (s < 3) {
    rc.EncodeSymbol(head, s);
    return;
  }
  rc.EncodeSymbol(head, 3);
  const int32_t g = sm.group_of[s];
  rc.EncodeSymbol(selector, g);
  AbcModel& gm = *sm.group_models[g];
  if (gm.symbol_count > 1) rc.EncodeSymbol(gm, s - kSymbolGroupBounds[g]);
}

template <class H, class S>
int32_t DecodeSplitAs(AbcRangeCoder& rc, H& head, S& selector, AbcSymbolModel& sm) {
  const int32_t h = rc.DecodeSymbol(head);
  if (h != 3) return h;
  const int32_t g = rc.DecodeSymbol(selector);
  AbcModel& gm = *sm.group_models[g];
  const int32_t v = gm.symbol_count > 1 ? rc.DecodeSymbol(gm) : 0;
  return AbcSymbolModel::JoinSymbol(g, v);
}
}  // namespace

// The context stream model's head and selector take a symbol or two each
// byte: their updates go by direct calls.
void AbcCoder::EncodeSplit(AbcSymbolModel& sm, int32_t s) {
  if (sm.head_context)
    EncodeSplitAs(range_coder, *sm.head_context, *sm.selector_context, sm, s);
  else
    EncodeSplitAs(range_coder, *sm.head_model, *sm.group_selector, sm, s);
}

int32_t AbcCoder::DecodeSplit(AbcSymbolModel& sm) {
  if (sm.head_context) return DecodeSplitAs(range_coder, *sm.head_context, *sm.selector_context, sm);
  return DecodeSplitAs(range_coder, *sm.head_model, *sm.group_selector, sm);
}

void AbcCoder::EncodeCountByte(int32_t b) { EncodeSplit(*count_model, b); }
int32_t AbcCoder::DecodeCountByte() { return DecodeSplit(*count_model); }
void AbcCoder::EncodeStreamSymbol(int32_t s) { EncodeSplit(*stream_model, s); }
int32_t AbcCoder::DecodeStreamSymbol() { return DecodeSplit(*stream_model); }

void AbcCoder::EncodeExponent(int32_t e) {
  AbcExponentModel& em = *exponent_model;
  // Only group 4 codes an offset. In every other group the group alone gives the exponent, which
  // JoinExponent(g, 0) rebuilds.
  const int32_t g = em.group_of[e];
  range_coder.EncodeSymbol(*em.group_selector, g);
  if (g == 4) range_coder.EncodeSymbol(*em.top_group, e - kExponentGroupBounds[g]);
}

int32_t AbcCoder::DecodeExponent() {
  AbcExponentModel& em = *exponent_model;
  const int32_t g = range_coder.DecodeSymbol(*em.group_selector);
  const int32_t v = g == 4 ? range_coder.DecodeSymbol(*em.top_group) : 0;
  return AbcExponentModel::JoinExponent(g, v);
}

void AbcCoder::EncodeMantissa(int32_t m, int32_t e) {
  // A mantissa of exponent e holds e bits. Up to three bits take one symbol. Longer mantissas send
  // their top three bits through mantissa_model_3 and the rest one at a time, highest first: e = 5
  // with m = 10110b sends 101b, then 1 and 0, and DecodeMantissa rebuilds 5, 11, then 22.
  switch (e) {
    case 1:
      range_coder.EncodeTwo(*mantissa_model_1->plain, m);
      return;
    case 2:
      range_coder.EncodeSymbol(*mantissa_model_2->plain, m);
      return;
    case 3:
      range_coder.EncodeSymbol(*mantissa_model_3->context, m);
      return;
    default:
      range_coder.EncodeSymbol(*mantissa_model_3->context, m >> (e - 3));
      for (int32_t bit = e - 4; bit >= 0; --bit) range_coder.EncodeTwo(*mantissa_model->plain, (m >> bit) & 1);
  }
}

int32_t AbcCoder::DecodeMantissa(int32_t e) {
  switch (e) {
    case 1:
      return range_coder.DecodeTwo(*mantissa_model_1->plain);
    case 2:
      return range_coder.DecodeSymbol(*mantissa_model_2->plain);
    case 3:
      return range_coder.DecodeSymbol(*mantissa_model_3->context);
    default: {
      int32_t m = range_coder.DecodeSymbol(*mantissa_model_3->context);
      for (int32_t i = e - 3; i > 0; --i) m = 2 * m + range_coder.DecodeTwo(*mantissa_model->plain);
      return m;
    }
  }
}

void AbcCoder::ResetMantissaModels() {
  mantissa_model->Reset();
  mantissa_model_1->Reset();
  mantissa_model_2->Reset();
  mantissa_model_3->Reset();
}

void AbcCoder::EncodeCount(int32_t v) {
  // Three count bytes, highest first, so a count must stay below 2^24; any higher bits are
  // dropped.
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
  // The coder is limited to output_room, and each stream starts where the previous one ended.
  range_coder.output_limit = output_room;
  range_coder.StartEncoding(b->output->data, b->output->size);
}

void AbcCoder::EndStream(AbcBuffers* b) {
  b->output->size = range_coder.FinishEncoding();
  AbcStreamEnds& se = stream_ends_;
  // At most eight stream ends are kept for TailStart and Settle; the end of any later stream is
  // not recorded.
  if (se.count < 8) se.ends[se.count++] = range_coder.last_end;
}

void AbcCoder::BeginDecodeStream(AbcBuffers* b) { range_coder.StartDecoding(b->input->data, b->input->size); }

void AbcCoder::EndDecodeStream(AbcBuffers* b) {
  b->input->size = range_coder.FinishDecoding();
  // A stream may read three bytes behind the coded data, never more.
  if (b->input->size > coded_size_) ThrowAbcDamaged("stream runs past the block");
}

void AbcCoder::RegroupRuns(AbcBuffers* b) {
  AbcSideInfo* si = b->side_info;
  // A counting sort of the run values by exponent. Each value with a nonzero exponent is stored in
  // aux_array at its group's next slot as v + 1 - 2^e, while exponent-0 values are only counted
  // because they need no mantissa. The second GroupStarts resets run_value_index to the group
  // starts, which the fill had moved to the group ends.
  for (int32_t& c : si->run_exponent_counts) c = 0;
  for (int32_t i = 0; i < si->run_value_count; ++i) ++si->run_exponent_counts[BitLength(si->run_values[i])];
  int32_t* p = si->run_value_index;
  GroupStarts(si->run_exponent_counts, p);
  for (int32_t i = 0; i < si->run_value_count; ++i) {
    const int32_t v = si->run_values[i];
    const int32_t e = BitLength(v);
    if (e > 0) b->aux_array[p[e]++] = v + 1 - (1 << e);
  }
  GroupStarts(si->run_exponent_counts, p);
}

void AbcCoder::EncodeRunCounts(AbcSideInfo* si) {
  // top is the highest exponent that has any run value, or 0 when there is none. Counts 4, 0, 1 at
  // exponents 0..2 send top 2, then 4, 0 and 1.
  int32_t top = 0;
  for (int32_t e = 1; e <= kAbcMaxExponent; ++e)
    if (si->run_exponent_counts[e] > 0) top = e;
  EncodeCountByte(top);
  for (int32_t e = 0; e <= top; ++e) EncodeCount(si->run_exponent_counts[e]);
}

void AbcCoder::DecodeRunCounts(AbcSideInfo* si) {
  for (int32_t& c : si->run_exponent_counts) c = 0;
  const int32_t top = DecodeCountByte();
  // A top beyond kAbcMaxExponent or a total over kAbcBufferSize is rejected; exponents above top
  // stay at zero.
  if (top > kAbcMaxExponent) ThrowAbcDamaged("bad run exponent");
  int64_t sum = 0;
  for (int32_t e = 0; e <= top; ++e) sum += si->run_exponent_counts[e] = DecodeCount();
  if (sum > kAbcBufferSize) ThrowAbcDamaged("too many run values");
  GroupStarts(si->run_exponent_counts, si->run_value_index);
}

void AbcCoder::EncodeRunMantissas(AbcSideInfo* si, const int32_t* grouped) {
  for (int32_t e = 1; e <= kAbcMaxExponent; ++e) {
    const int32_t* g = grouped + si->run_value_index[e];
    for (int32_t i = 0; i < si->run_exponent_counts[e]; ++i) EncodeMantissa(g[i], e);
  }
}

void AbcCoder::DecodeRunMantissas(AbcSideInfo* si) {
  // Mantissas go back into run_values at their group positions, moving run_value_index from each
  // group's start to its end.
  for (int32_t e = 1; e <= kAbcMaxExponent; ++e)
    for (int32_t i = 0; i < si->run_exponent_counts[e]; ++i)
      si->run_values[si->run_value_index[e]++] = DecodeMantissa(e);
}

void AbcCoder::EncodeSymbolStream(AbcBuffers* b) {
  stream_model->Reset();
  StartStream(b);
  const uint8_t* in = b->input->data;
  for (int32_t i = 0; i < b->input->size; ++i) EncodeStreamSymbol(in[i]);
  // Symbol 256 ends the stream, so the decoder needs no length. stream_model is cleared
  // afterwards, so each path must set it before the next stream.
  EncodeStreamSymbol(256);
  EndStream(b);
  stream_model = nullptr;
}

void AbcCoder::DecodeSymbolStream(AbcBuffers* b) {
  stream_model->Reset();
  BeginDecodeStream(b);
  uint8_t* out = b->output->data;
  int32_t k = 0;
  for (;;) {
    const int32_t s = DecodeStreamSymbol();
    if (s == 256) break;
    if (k >= kAbcBufferSize) ThrowAbcDamaged("symbol stream too long");
    out[k++] = uint8_t(s);
  }
  b->output->size = k;
  EndDecodeStream(b);
  stream_model = nullptr;
}

// Streams whose bytes behind them reach into the last stream's final
// bytes change with them, and so on backwards.
int32_t AbcStreamEnds::TailStart() const {
  // A stream with end 100 has the decoder read bytes 101 and 102 behind it, so a tail starting at
  // 102 takes that stream in, and one starting at 103 does not. With no streams the tail is empty.
  if (count == 0) return size;
  int32_t start = ends[count - 1].cache_position;
  for (int i = count - 2; i >= 0 && ends[i].end + 2 >= start; --i) start = ends[i].cache_position;
  return start;
}

// The final byte (low >> 23) + 1 settles a stream only when the bytes the
// decoder reads behind it are small enough; otherwise low >> 23 does.
void AbcStreamEnds::Settle(uint8_t* tail, int32_t from, uint8_t b1, uint8_t b2) const {
  // tail holds the bytes from coded offset from on. Bytes at size read as 0, and bytes at size + 1
  // and size + 2 read as b1 and b2.
  auto at = [&](int64_t k) -> uint32_t {
    if (k < size) return tail[k - from];
    return k == size + 1 ? b1 : k == size + 2 ? b2 : 0;
  };
  // Streams are settled from the last one back, so an earlier stream reads its successor's already
  // settled bytes.
  for (int i = count - 1; i >= 0 && ends[i].cache_position >= from; --i) {
    const AbcRangeCoder::StreamEnd& e = ends[i];
    // x is what the decoder forms from the two bytes behind the stream. t still decodes while t *
    // 2^23 + x stays below low + range.
    const int64_t x = int64_t(at(int64_t(e.end) + 1)) * 128 + (at(int64_t(e.end) + 2) >> 1);
    const uint32_t t = (e.low >> 23) + 1;
    const int64_t room = int64_t(e.low) + e.range - int64_t(t) * 0x800000;
    const uint32_t final_byte = x < room ? t : e.low >> 23;
    uint8_t* p = tail + (e.cache_position - from);
    // A final byte of 256 carries: the cache grows by one, the pending bytes become 0x00, and 0 is
    // written.
    const bool carry = final_byte > 0xFF;
    *p++ = uint8_t(carry ? e.cache + 1 : e.cache);
    for (int32_t k = 0; k < e.pending; ++k) *p++ = carry ? 0x00 : 0xFF;
    *p = uint8_t(final_byte);
  }
}

bool AbcCoder::EntropyEncode(AbcBuffers* b) {
  AbcSideInfo* si = b->side_info;
  block_path = {b->fast_flag, b->sif_flag};
  b->output->size = 0;
  stream_ends_.count = 0;
  if (b->fast_flag == 1) {
    // Fast path: the run counts, the run mantissas, then the symbols, each in a stream of its own.
    RegroupRuns(b);
    count_model->Reset();
    StartStream(b);
    EncodeRunCounts(si);
    EndStream(b);
    ResetMantissaModels();
    StartStream(b);
    EncodeRunMantissas(si, b->aux_array);
    EndStream(b);
    stream_model = PlainStreamModel();
    EncodeSymbolStream(b);
  } else if (b->sif_flag == 1) {
    // The numbers' mantissas grouped by exponent into run_array.
    int32_t* p = si->mantissa_index;
    GroupStarts(si->exponent_counts, p);
    for (int32_t i = 0, k = 0; i < si->exponent_index; ++i) {
      const int32_t e = si->exponents[i];
      if (e > 0) b->run_array[p[e]++] = si->mantissas[k++];
    }
    // Resets p to the group starts for the mantissa loop below.
    GroupStarts(si->exponent_counts, p);
    RegroupRuns(b);

    count_model->Reset();
    StartStream(b);
    // Stream one holds the number count, the reserved segment value's low 24 bits, the segment
    // lengths and the run counts. Stream two holds the exponents, and stream three the numbers'
    // mantissas by exponent, then the run mantissas.
    EncodeCount(si->exponent_index);
    EncodeCount(si->segment_reserved & 0xFFFFFF);
    EncodeCount(si->segment_count);
    for (int32_t s = 0; s < si->segment_count; ++s) EncodeCount(si->segment_lengths[s]);
    EncodeRunCounts(si);
    EndStream(b);

    exponent_model->Reset();
    StartStream(b);
    for (int32_t i = 0; i < si->exponent_index; ++i) EncodeExponent(si->exponents[i]);
    EndStream(b);

    ResetMantissaModels();
    StartStream(b);
    for (int32_t e = 1; e <= kAbcMaxExponent; ++e) {
      const int32_t* g = b->run_array + p[e];
      for (int32_t i = 0; i < si->exponent_counts[e]; ++i) EncodeMantissa(g[i], e);
    }
    EncodeRunMantissas(si, b->aux_array);
    EndStream(b);
  } else {
    stream_model = ContextStreamModel();
    EncodeSymbolStream(b);
  }
  // Room is checked once, after every stream; false makes the caller code a shorter block.
  if (b->output->size > output_room) return false;
  // Zeros behind the last stream, as at the payload's end; a driver that
  // knows the next block settles the last bytes again.
  stream_ends_.size = b->output->size;
  stream_ends_.Settle(b->output->data, 0, 0, 0);
  // The coded size is pushed last, so it becomes the header's last three bytes and the decoder's
  // first pop.
  PushHeader(b->header, uint32_t(b->output->size), 3);
  return true;
}

void AbcCoder::EntropyDecode(AbcBuffers* b) {
  AbcSideInfo* si = b->side_info;
  block_path = {b->fast_flag, b->sif_flag};
  const int32_t c = int32_t(PopHeader(b->header, 3));
  if (c <= 0 || c > kAbcBufferSize) ThrowAbcDamaged("bad coded size");
  // The byte at c reads as 0, as it would at the payload's end.
  b->input->data[c] = 0;
  b->input->size = 0;
  coded_size_ = c;
  // The two bytes behind the zero are part of the last stream's final
  // value: the caller leaves there what follows the block.
  range_coder.input_limit = c + 3;
  if (b->fast_flag == 1) {
    count_model->Reset();
    BeginDecodeStream(b);
    DecodeRunCounts(si);
    EndDecodeStream(b);
    ResetMantissaModels();
    BeginDecodeStream(b);
    DecodeRunMantissas(si);
    EndDecodeStream(b);
    stream_model = PlainStreamModel();
    DecodeSymbolStream(b);
  } else if (b->sif_flag == 1) {
    count_model->Reset();
    BeginDecodeStream(b);
    si->exponent_index = DecodeCount();
    // exponent_index and segment_count are bounded before they drive the loops that fill arrays.
    if (si->exponent_index > kAbcBufferSize) ThrowAbcDamaged("too many numbers");
    si->segment_reserved = DecodeCount();
    si->segment_count = DecodeCount();
    if (si->segment_count > 64) ThrowAbcDamaged("too many segments");
    for (int32_t s = 0; s < si->segment_count; ++s) si->segment_lengths[s] = DecodeCount();
    DecodeRunCounts(si);
    EndDecodeStream(b);

    exponent_model->Reset();
    BeginDecodeStream(b);
    for (int32_t i = 0; i < si->exponent_index; ++i) si->exponents[i] = uint8_t(DecodeExponent());
    EndDecodeStream(b);

    // Exponent counts are rebuilt from the decoded exponents, since only the run counts were sent.
    for (int32_t& c : si->exponent_counts) c = 0;
    for (int32_t i = 0; i < si->exponent_index; ++i)
      if (si->exponents[i] > 0) ++si->exponent_counts[si->exponents[i]];
    GroupStarts(si->exponent_counts, si->mantissa_index);

    ResetMantissaModels();
    BeginDecodeStream(b);
    for (int32_t e = 1; e <= kAbcMaxExponent; ++e) {
      int32_t* g = si->mantissas + si->mantissa_index[e];
      for (int32_t i = 0; i < si->exponent_counts[e]; ++i) g[i] = DecodeMantissa(e);
    }
    DecodeRunMantissas(si);
    EndDecodeStream(b);
    // A zero closes the segment lengths, and mantissa_index for exponents 1..23 moves from each
    // group's start to its end.
    si->segment_lengths[si->segment_count] = 0;
    for (int e = 1; e < 24; ++e) si->mantissa_index[e] += si->exponent_counts[e];
    si->number_count = si->exponent_index;
  } else {
    stream_model = ContextStreamModel();
    DecodeSymbolStream(b);
  }
  // The block's coded size must be exactly what its streams took.
  if (b->input->size != c) ThrowAbcDamaged("coded size does not match");
}
