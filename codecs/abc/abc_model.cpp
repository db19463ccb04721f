/*
 * Builds the adaptive frequency models the range coder reads: each keeps weights by rank and a
 * cumulative table with the total in entry 0, and each update raises the coded rank and halves the
 * weights once a total reaches 32768. Context models blend an order-0 table with two 16-bit rows
 * picked by the ranks coded before, and Mix rebuilds cumulative from them after every update. The
 * symbol, exponent and mantissa sets split a value into a group choice and an index, each coded by
 * its own model. Constructors leave frequencies unset, so Reset must run before the first symbol.
 */
#include "abc_model.h"

const int32_t kSymbolGroupBounds[9] = {3, 4, 6, 10, 16, 32, 70, 150, 259};
const int32_t kSymbolGroupIncrements[8] = {0, 128, 16, 16, 16, 8, 8, 8};
const int32_t kExponentGroupBounds[6] = {0, 1, 2, 3, 4, 24};

namespace {
const AbcPath kNoPath;
}  // namespace

namespace {
// cumulative[r] := frequencies[r + 1] + ... + frequencies[n].
template <class T>
void SumAbove(const T* frequencies, int32_t n, T* cumulative) {
  // The sum is stored before frequencies[r] is added, so cumulative[n] is 0 and cumulative[0] is
  // the total of ranks 1..n. Frequencies 3, 2, 1 at ranks 1..3 give cumulative 6, 3, 1, 0.
  T sum = 0;
  for (int32_t r = n; r >= 0; --r) {
    cumulative[r] = sum;
    sum += frequencies[r];
  }
}
}  // namespace

AbcModel::AbcModel(int32_t symbols, int32_t inc) : increment(inc), symbol_count(symbols) {}

void AbcModel::Rebuild() { SumAbove(frequencies, symbol_count, cumulative); }

void AbcModel::ResetRanks() {
  for (int32_t s = 0; s < symbol_count; ++s) {
    rank_of[s] = s + 1;
    symbol_at[s + 1] = s;
  }
  frequencies[0] = 0;
}

void AbcModel::Reset() {
  const int32_t n = symbol_count;
  ResetRanks();
  // A falling ramp gives rank 1 the most weight: n = 4 and increment 450 give 1800, 1350, 900,
  // 450, total 4500.
  for (int32_t r = 1; r <= n; ++r) frequencies[r] = (n + 1 - r) * increment;
  Rebuild();
}

void AbcModel::Halve() {
  // (f + 1) >> 1 rounds up, so a weight of 1 stays 1 and no symbol that had weight loses it; 3
  // becomes 2.
  for (int32_t i = symbol_count; i >= 0; --i) frequencies[i] = (frequencies[i] + 1) >> 1;
  Rebuild();
}

namespace {
// A table row per context: entry 0 holds the row's total (a frequency row
// never uses its entry 0), entries 1..n the frequencies. Rows lie n + 1
// entries apart, so the rows a stream visits share cache lines.
size_t RowEntries(int32_t rows, int32_t n) { return size_t(rows) * size_t(n + 1); }
}  // namespace

// One allocation holds every table: 1040 bytes each for the 260 uint32 entries of frequencies_0
// and cumulative_0, then 2^bits order-1 rows and 2^(bits * order) order-2 rows of n + 1 uint16
// entries. Bits 2, order 5 and 4 symbols give 4 rows and 1024 rows of 5 entries.
AbcContextModel::AbcContextModel(int32_t symbols, int32_t i0, int32_t i1, int32_t i2, int32_t b, int32_t o,
                                 const AbcPath* p)
    : AbcModel(symbols, i0),
      block_path(p),
      bits(b),
      order(o),
      mask_1((1 << b) - 1),
      mask_2((1 << (b * o)) - 1),
      increment_0(i0),
      increment_1(i1),
      increment_2(i2),
      tables(new uint8_t[2080 + 2 * (RowEntries(mask_1 + 1, symbols) + RowEntries(mask_2 + 1, symbols))]) {
  uint8_t* t = tables.get();
  frequencies_0 = reinterpret_cast<uint32_t*>(t);
  cumulative_0 = reinterpret_cast<uint32_t*>(t + 1040);
  frequencies_1 = reinterpret_cast<uint16_t*>(t + 2080);
  frequencies_2 = frequencies_1 + RowEntries(mask_1 + 1, symbols);
}

namespace {
// Entry 0 := the sum of entries 1..n, in the row's 16 bits.
void SumRow(uint16_t* f, int32_t n) {
  uint16_t sum = 0;
  for (int32_t r = n; r >= 1; --r) sum = uint16_t(sum + f[r]);
  f[0] = sum;
}
void ResetRows(uint16_t* f, int32_t rows, int32_t n, int32_t inc, bool ramp) {
  for (int32_t row = 0; row < rows; ++row) {
    uint16_t* fr = f + RowEntries(row, n);
    for (int32_t i = 1; i <= n; ++i) fr[i] = uint16_t(ramp ? (n + 1 - i) * inc : inc);
    SumRow(fr, n);
  }
}
// Once the row total reaches 32768, each count in the row is halved, rounding up, and the total is
// summed again.
void UpdateRow(uint16_t* f, int32_t r, int32_t n, int32_t inc) {
  f[r] = uint16_t(f[r] + inc);
  f[0] = uint16_t(f[0] + inc);
  if (f[0] >= 32768) {
    for (int32_t i = n; i >= 1; --i) f[i] = uint16_t((f[i] + 1) >> 1);
    SumRow(f, n);
  }
}
}  // namespace

void AbcContextModel::Reset() {
  const int32_t n = symbol_count;
  ResetRanks();
  const AbcPath& path = block_path ? *block_path : kNoPath;
  const bool ramp = path.fast_flag == 1;
  // The path does not change within a stream.
  halve_order_1 = path.sif_flag == 1;
  // From here on, Update keeps only entry 0 of cumulative_0 current, as the order-0 total that
  // decides when to halve.
  frequencies_0[0] = 0;
  for (int32_t i = 1; i <= n; ++i) frequencies_0[i] = uint32_t(ramp ? (n + 1 - i) * increment_0 : increment_0);
  SumAbove(frequencies_0, n, cumulative_0);
  ResetRows(frequencies_1, mask_1 + 1, n, increment_1, ramp);
  ResetRows(frequencies_2, mask_2 + 1, n, increment_2, ramp);
  history = 0;
  context_1 = 0;
  context_2 = 0;
  Mix();
}

namespace {
// Entry 0 only takes the total; rank 0's own weight goes nowhere. N > 0
// fixes the model's size at compile time: the loop unrolls, and no loop
// exit mispredicts when models of different sizes take turns (an
// exponent's group selector, its group, a mantissa's top bits).
template <int N>
void MixRows(int32_t symbols, bool halve_order_1, const uint32_t* f0, const uint16_t* f1, const uint16_t* f2,
             int32_t* cumulative) {
  const int32_t n = N > 0 ? N : symbols;
  // Each weight is a quarter of a blend of the three counts plus 1, so no rank gets weight 0. The
  // usual blend doubles order 2: f0 = 100, f1 = 40, f2 = 30 give (40 + 100 + 60) / 4 + 1 = 51; the
  // SIF blend halves order 1: (20 + 100 + 30) / 4 + 1 = 38.
  uint32_t sum = 0;
  if (halve_order_1) {
    for (int32_t i = n; i >= 1; --i) {
      cumulative[i] = int32_t(sum);
      sum += (((uint32_t(f1[i]) >> 1) + f0[i] + f2[i]) >> 2) + 1;
    }
  } else {
    for (int32_t i = n; i >= 1; --i) {
      cumulative[i] = int32_t(sum);
      sum += ((uint32_t(f1[i]) + f0[i] + 2 * uint32_t(f2[i])) >> 2) + 1;
    }
  }
  cumulative[0] = int32_t(sum);
}
}  // namespace

void AbcContextModel::Mix() {
  const int32_t n = symbol_count;
  const uint16_t* f1 = frequencies_1 + RowEntries(context_1, n);
  const uint16_t* f2 = frequencies_2 + RowEntries(context_2, n);
  switch (n) {
    case 4:
      MixRows<4>(n, halve_order_1, frequencies_0, f1, f2, cumulative);
      break;
    case 5:
      MixRows<5>(n, halve_order_1, frequencies_0, f1, f2, cumulative);
      break;
    case 8:
      MixRows<8>(n, halve_order_1, frequencies_0, f1, f2, cumulative);
      break;
    case 20:
      MixRows<20>(n, halve_order_1, frequencies_0, f1, f2, cumulative);
      break;
    default:
      MixRows<0>(n, halve_order_1, frequencies_0, f1, f2, cumulative);
  }
}

void AbcContextModel::Update(int32_t r) {
  const int32_t n = symbol_count;
  frequencies_0[r] += uint32_t(increment_0);
  cumulative_0[0] += uint32_t(increment_0);
  if (cumulative_0[0] >= 32768) {
    for (int32_t i = n; i >= 0; --i) frequencies_0[i] = (frequencies_0[i] + 1) >> 1;
    SumAbove(frequencies_0, n, cumulative_0);
  }
  // The rows are raised under the contexts that coded r; only then does SetContext shift r into
  // history and Mix rebuild cumulative for the next symbol. In the other order the count would
  // land in the next symbol's rows.
  UpdateRow(frequencies_1 + RowEntries(context_1, n), r, n, increment_1);
  UpdateRow(frequencies_2 + RowEntries(context_2, n), r, n, increment_2);
  SetContext(r);
  Mix();
}

// ---- symbol models ----

void AbcSymbolModel::SetGroups() {
  // group_count ends at the first group whose upper bound reaches alphabet_size: 20 symbols stop
  // at group 4, whose bound is 32, giving 5 groups; 256 symbols give 8.
  const int32_t* b = kSymbolGroupBounds;
  group_count = 8;
  for (int32_t g = 0; g < 8; ++g)
    if (b[g + 1] >= alphabet_size) {
      group_count = g + 1;
      break;
    }
  for (int32_t g = 0; g < 8; ++g)
    for (int32_t s = b[g]; s < b[g + 1]; ++s) group_of[s] = g;
}

AbcSymbolModel::AbcSymbolModel(int32_t a, context_tag) : alphabet_size(a) { SetGroups(); }

AbcSymbolModel::AbcSymbolModel(int32_t a) : alphabet_size(a) {
  SetGroups();
  const int32_t* b = kSymbolGroupBounds;
  const int32_t* inc = kSymbolGroupIncrements;
  head_model = std::make_unique<AbcModel>(4, 450);
  group_selector = std::make_unique<AbcModel>(group_count, 333);
  for (int32_t g = 0; g < group_count; ++g) {
    // The last group ends at the alphabet's end: with 20 symbols group 4 holds symbols 16 to 19,
    // size 4.
    const int32_t size = g == group_count - 1 ? a - b[g] : b[g + 1] - b[g];
    group_models[g] = std::make_unique<AbcModel>(size, g <= 1 ? inc[g] / 2 : inc[g]);
  }
}

AbcSymbolContextModel::AbcSymbolContextModel(int32_t a, const AbcPath* path) : AbcSymbolModel(a, context_tag{}) {
  const int32_t* b = kSymbolGroupBounds;
  const int32_t* inc = kSymbolGroupIncrements;
  // The raw pointers are taken before the move; moving a unique_ptr leaves the object where it is,
  // so they stay valid while the models are owned here.
  auto head = std::make_unique<AbcContextLevel0Model>(4, 900, 400, 500, 2, 5, path);
  auto selector = std::make_unique<AbcContextModel>(group_count, 1000, 500, 150, 3, 2, path);
  head_context = head.get();
  selector_context = selector.get();
  head_model = std::move(head);
  group_selector = std::move(selector);
  for (int32_t g = 0; g < group_count; ++g) {
    const int32_t size = g == group_count - 1 ? a - b[g] : b[g + 1] - b[g];
    if (g <= 1)
      group_models[g] = std::make_unique<AbcContextModel>(size, inc[g], inc[g], inc[g] / 2, 1, 5, path);
    else
      group_models[g] = std::make_unique<AbcModel>(size, inc[g]);
  }
}

void AbcSymbolModel::Reset() {
  head_model->Reset();
  group_selector->Reset();
  for (int32_t g = 0; g < group_count; ++g) group_models[g]->Reset();
}

// ---- exponent and mantissa models ----

AbcExponentModel::AbcExponentModel(const AbcPath* path) {
  group_selector = std::make_unique<AbcContextModel>(5, 1400, 400, 200, 3, 3, path);
  for (int32_t g = 0; g < 4; ++g) group_models[g] = std::make_unique<AbcModel>(1, 0);
  auto top = std::make_unique<AbcContextModel>(20, 1300, 300, 80, 5, 2, path);
  top_group = top.get();
  group_models[4] = std::move(top);
  for (int32_t g = 0; g < 5; ++g)
    for (int32_t e = kExponentGroupBounds[g]; e < kExponentGroupBounds[g + 1]; ++e) group_of[e] = g;
}

void AbcExponentModel::Reset() {
  group_selector->Reset();
  for (auto& m : group_models) m->Reset();
}

// Two symbols at increment 1 or 100, or four at 40; the exact AbcPlainModel type picks the
// constructor that also sets plain, which stays null for mantissa_model_3.
AbcMantissaModel::AbcMantissaModel() : AbcMantissaModel(std::make_unique<AbcPlainModel>(2, 1)) {}
AbcMantissaModel1::AbcMantissaModel1() : AbcMantissaModel(std::make_unique<AbcPlainModel>(2, 100)) {}
AbcMantissaModel2::AbcMantissaModel2() : AbcMantissaModel(std::make_unique<AbcPlainModel>(4, 40)) {}
AbcMantissaModel3::AbcMantissaModel3(const AbcPath* path)
    : AbcMantissaModel(std::make_unique<AbcContextModel>(8, 40, 20, 10, 3, 3, path)) {
  context = static_cast<AbcContextModel*>(model.get());
}
