#include "abc_model.h"

const int32_t kSymbolGroupBounds[9] = {3, 4, 6, 10, 16, 32, 70, 150, 259};
const int32_t kSymbolGroupIncrements[8] = {0, 128, 16, 16, 16, 8, 8, 8};
const int32_t kExponentGroupBounds[6] = {0, 1, 2, 3, 4, 24};

namespace {
const AbcPath kNoPath;
}  // namespace

AbcModel::AbcModel(int32_t Symbols, int32_t Inc) : Increment(Inc), Symbol_Count(Symbols) {}

void AbcModel::Rebuild() {
  int32_t sum = 0;
  for (int32_t r = Symbol_Count; r >= 0; --r) {
    Cumulative[r] = sum;
    sum += Frequencies[r];
  }
}

void AbcModel::Reset() {
  const int32_t n = Symbol_Count;
  for (int32_t s = 0; s < n; ++s) {
    Rank_Of[s] = s + 1;
    Symbol_At[s + 1] = s;
  }
  Frequencies[0] = 0;
  for (int32_t r = 1; r <= n; ++r) Frequencies[r] = (n + 1 - r) * Increment;
  Rebuild();
}

void AbcModel::Halve() {
  for (int32_t i = Symbol_Count; i >= 0; --i) Frequencies[i] = (Frequencies[i] + 1) >> 1;
  Rebuild();
}

namespace {
// A table row per context: entry 0 holds the row's total (a frequency row
// never uses its entry 0), entries 1..n the frequencies. Rows lie n + 1
// entries apart, so the rows a stream visits share cache lines.
size_t RowEntries(int32_t rows, int32_t n) { return size_t(rows) * size_t(n + 1); }
}  // namespace

AbcContextModel::AbcContextModel(int32_t Symbols, int32_t I0, int32_t I1, int32_t I2, int32_t B, int32_t O,
                                 const AbcPath* P)
    : AbcModel(Symbols, I0),
      Path(P),
      Bits(B),
      Order(O),
      Mask_1((1 << B) - 1),
      Mask_2((1 << (B * O)) - 1),
      Increment_0(I0),
      Increment_1(I1),
      Increment_2(I2),
      Tables(new uint8_t[2080 + 2 * (RowEntries(Mask_1 + 1, Symbols) + RowEntries(Mask_2 + 1, Symbols))]) {
  uint8_t* t = Tables.get();
  Frequencies_0 = reinterpret_cast<uint32_t*>(t);
  Cumulative_0 = reinterpret_cast<uint32_t*>(t + 1040);
  Frequencies_1 = reinterpret_cast<uint16_t*>(t + 2080);
  Frequencies_2 = Frequencies_1 + RowEntries(Mask_1 + 1, Symbols);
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
  const int32_t n = Symbol_Count;
  for (int32_t s = 0; s < n; ++s) {
    Rank_Of[s] = s + 1;
    Symbol_At[s + 1] = s;
  }
  Frequencies[0] = 0;
  const AbcPath& path = Path ? *Path : kNoPath;
  const bool ramp = path.Fast_Flag == 1;
  // The path does not change within a stream.
  Halve_Order_1 = path.SIF_Flag == 1;
  Frequencies_0[0] = 0;
  for (int32_t i = 1; i <= n; ++i) Frequencies_0[i] = uint32_t(ramp ? (n + 1 - i) * Increment_0 : Increment_0);
  uint32_t sum = 0;
  for (int32_t r = n; r >= 0; --r) {
    Cumulative_0[r] = sum;
    sum += Frequencies_0[r];
  }
  ResetRows(Frequencies_1, Mask_1 + 1, n, Increment_1, ramp);
  ResetRows(Frequencies_2, Mask_2 + 1, n, Increment_2, ramp);
  History = 0;
  Context_1 = 0;
  Context_2 = 0;
  Mix();
}

void AbcContextModel::Mix() {
  const int32_t n = Symbol_Count;
  const uint16_t* f1 = Frequencies_1 + RowEntries(Context_1, n);
  const uint16_t* f2 = Frequencies_2 + RowEntries(Context_2, n);
  // Entry 0 only takes the total; rank 0's own weight goes nowhere.
  const uint32_t* f0 = Frequencies_0;
  uint32_t sum = 0;
  if (Halve_Order_1) {
    for (int32_t i = n; i >= 1; --i) {
      Cumulative[i] = int32_t(sum);
      sum += (((uint32_t(f1[i]) >> 1) + f0[i] + f2[i]) >> 2) + 1;
    }
  } else {
    for (int32_t i = n; i >= 1; --i) {
      Cumulative[i] = int32_t(sum);
      sum += ((uint32_t(f1[i]) + f0[i] + 2 * uint32_t(f2[i])) >> 2) + 1;
    }
  }
  Cumulative[0] = int32_t(sum);
}

void AbcContextModel::Update(int32_t r) {
  const int32_t n = Symbol_Count;
  Frequencies_0[r] += uint32_t(Increment_0);
  Cumulative_0[0] += uint32_t(Increment_0);
  if (Cumulative_0[0] >= 32768) {
    for (int32_t i = n; i >= 0; --i) Frequencies_0[i] = (Frequencies_0[i] + 1) >> 1;
    uint32_t sum = 0;
    for (int32_t i = n; i >= 0; --i) {
      Cumulative_0[i] = sum;
      sum += Frequencies_0[i];
    }
  }
  UpdateRow(Frequencies_1 + RowEntries(Context_1, n), r, n, Increment_1);
  UpdateRow(Frequencies_2 + RowEntries(Context_2, n), r, n, Increment_2);
  SetContext(r);
  Mix();
}

void AbcContextModel::SetContext(int32_t r) {
  History = (History << Bits) | uint32_t(r - 1);
  Context_1 = int32_t(History & uint32_t(Mask_1));
  Context_2 = int32_t(History & uint32_t(Mask_2));
}

void AbcContextLevel0Model::SetContext(int32_t r) {
  History = (History << Bits) | uint32_t(r - 1);
  if (r - 1 <= 1) History &= ~3u;
  Context_1 = int32_t(History & uint32_t(Mask_1));
  Context_2 = int32_t(History & uint32_t(Mask_2));
}

// ---- symbol models ----

void AbcSymbolModel::SetGroups() {
  const int32_t* b = kSymbolGroupBounds;
  Group_Count = 8;
  for (int32_t g = 0; g < 8; ++g)
    if (b[g + 1] >= Alphabet_Size) {
      Group_Count = g + 1;
      break;
    }
  for (int32_t g = 0; g < 8; ++g)
    for (int32_t s = b[g]; s < b[g + 1]; ++s) Group_Of[s] = g;
}

AbcSymbolModel::AbcSymbolModel(int32_t A, ContextTag) : Alphabet_Size(A) { SetGroups(); }

AbcSymbolModel::AbcSymbolModel(int32_t A) : Alphabet_Size(A) {
  SetGroups();
  const int32_t* b = kSymbolGroupBounds;
  const int32_t* inc = kSymbolGroupIncrements;
  Head_Model = std::make_unique<AbcModel>(4, 450);
  Group_Selector = std::make_unique<AbcModel>(Group_Count, 333);
  for (int32_t g = 0; g < Group_Count; ++g) {
    const int32_t size = g == Group_Count - 1 ? A - b[g] : b[g + 1] - b[g];
    Group_Models[g] = std::make_unique<AbcModel>(size, g <= 1 ? inc[g] / 2 : inc[g]);
  }
}

AbcSymbolContextModel::AbcSymbolContextModel(int32_t A, const AbcPath* path) : AbcSymbolModel(A, ContextTag{}) {
  const int32_t* b = kSymbolGroupBounds;
  const int32_t* inc = kSymbolGroupIncrements;
  Head_Model = std::make_unique<AbcContextLevel0Model>(4, 900, 400, 500, 2, 5, path);
  Group_Selector = std::make_unique<AbcContextModel>(Group_Count, 1000, 500, 150, 3, 2, path);
  for (int32_t g = 0; g < Group_Count; ++g) {
    const int32_t size = g == Group_Count - 1 ? A - b[g] : b[g + 1] - b[g];
    if (g <= 1)
      Group_Models[g] = std::make_unique<AbcContextModel>(size, inc[g], inc[g], inc[g] / 2, 1, 5, path);
    else
      Group_Models[g] = std::make_unique<AbcModel>(size, inc[g]);
  }
}

void AbcSymbolModel::Reset() {
  Head_Model->Reset();
  Group_Selector->Reset();
  for (int32_t g = 0; g < Group_Count; ++g) Group_Models[g]->Reset();
}

int AbcSymbolModel::SplitSymbol(int32_t s, AbcModelPair pairs[3]) const {
  pairs[1] = pairs[2] = {nullptr, 0};
  if (s < 3) {
    pairs[0] = {Head_Model.get(), s};
    return 1;
  }
  pairs[0] = {Head_Model.get(), 3};
  const int32_t g = Group_Of[s];
  pairs[1] = {Group_Selector.get(), g};
  if (Group_Models[g]->Symbol_Count <= 1) return 2;
  pairs[2] = {Group_Models[g].get(), s - kSymbolGroupBounds[g]};
  return 3;
}

// ---- exponent and mantissa models ----

AbcExponentModel::AbcExponentModel(const AbcPath* path) {
  Group_Selector = std::make_unique<AbcContextModel>(5, 1400, 400, 200, 3, 3, path);
  for (int32_t g = 0; g < 4; ++g) Group_Models[g] = std::make_unique<AbcModel>(1, 0);
  Group_Models[4] = std::make_unique<AbcContextModel>(20, 1300, 300, 80, 5, 2, path);
  for (int32_t g = 0; g < 5; ++g)
    for (int32_t e = kExponentGroupBounds[g]; e < kExponentGroupBounds[g + 1]; ++e) Group_Of[e] = g;
}

void AbcExponentModel::Reset() {
  Group_Selector->Reset();
  for (auto& m : Group_Models) m->Reset();
}

int AbcExponentModel::SplitExponent(int32_t e, AbcModelPair pairs[2]) const {
  const int32_t g = Group_Of[e];
  pairs[0] = {Group_Selector.get(), g};
  if (Group_Models[g]->Symbol_Count <= 1) {
    pairs[1] = {nullptr, 0};
    return 1;
  }
  pairs[1] = {Group_Models[g].get(), e - kExponentGroupBounds[g]};
  return 2;
}

AbcMantissaModel::AbcMantissaModel() : AbcMantissaModel(std::make_unique<AbcPlainModel>(2, 1)) {}
AbcMantissaModel1::AbcMantissaModel1() : AbcMantissaModel(std::make_unique<AbcPlainModel>(2, 100)) {}
AbcMantissaModel2::AbcMantissaModel2() : AbcMantissaModel(std::make_unique<AbcPlainModel>(4, 40)) {}
AbcMantissaModel3::AbcMantissaModel3(const AbcPath* path)
    : AbcMantissaModel(std::make_unique<AbcContextModel>(8, 40, 20, 10, 3, 3, path)) {}
