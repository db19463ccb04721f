// Adaptive frequency models of the ABC range coder and the model sets the
// block coder builds from them.
#pragma once

#include <cstdint>
#include <memory>

constexpr int32_t kAbcModelLimit = 32768;

// The path of the block being coded, as the context models' resets see it.
// Owned by the block coder; a model without one sees both flags 0.
struct AbcPath {
  uint8_t Fast_Flag = 0;
  uint8_t SIF_Flag = 0;
};

// Plain adaptive model over n symbols kept in a loose rank order.
class AbcModel {
 public:
  AbcModel(int32_t Symbols, int32_t Increment);
  virtual ~AbcModel() = default;
  virtual void Reset();
  virtual void Update(int32_t r) { UpdatePlain(r); }

  int32_t Increment;
  int32_t Frequencies[260];
  int32_t Symbol_Count;
  int32_t Rank_Of[260];
  int32_t Symbol_At[260];
  int32_t Cumulative[260];

 protected:
  void Rebuild();
  void UpdatePlain(int32_t r) {
    int32_t j = r;
    while (j > 1 && Frequencies[j - 1] == Frequencies[j]) --j;
    if (j < r) {
      const int32_t a = Symbol_At[j], b = Symbol_At[r];
      Symbol_At[j] = b;
      Symbol_At[r] = a;
      Rank_Of[a] = r;
      Rank_Of[b] = j;
    }
    Frequencies[j] += Increment;
    for (int32_t k = 0; k < j; ++k) Cumulative[k] += Increment;
    if (Cumulative[0] >= kAbcModelLimit) Halve();
  }
  void Halve();
};

// A plain model that the coder names by its exact type: its updates are
// direct calls, inlined into the symbol loops (the mantissa bits are the
// most frequent symbols of a SIF block).
class AbcPlainModel final : public AbcModel {
 public:
  using AbcModel::AbcModel;
  void Update(int32_t r) override { UpdatePlain(r); }
};

// Mixes an order-0 table with two tables selected by the symbols coded
// before in the same model. Ranks stay the identity.
class AbcContextModel : public AbcModel {
 public:
  AbcContextModel(int32_t Symbols, int32_t Increment_0, int32_t Increment_1, int32_t Increment_2, int32_t Bits,
                  int32_t Order, const AbcPath* Path = nullptr);
  void Reset() override;
  void Update(int32_t r) final;
  virtual void SetContext(int32_t r);
  void Mix();

  const AbcPath* Path;
  uint32_t History = 0;
  // SIF path weights: set by Reset.
  bool Halve_Order_1 = false;
  int32_t Bits;
  int32_t Order;
  int32_t Context_1 = 0;
  int32_t Mask_1;
  int32_t Context_2 = 0;
  int32_t Mask_2;
  int32_t Increment_0;
  int32_t Increment_1;
  int32_t Increment_2;
  std::unique_ptr<uint8_t[]> Tables;
  uint32_t* Frequencies_0;
  uint32_t* Cumulative_0;
  // Rows of n + 1 entries, entry 0 the row's total.
  uint16_t* Frequencies_1;
  uint16_t* Frequencies_2;
};

// Symbols 0 and 1 leave the same trace in the contexts.
class AbcContextLevel0Model : public AbcContextModel {
 public:
  using AbcContextModel::AbcContextModel;
  void SetContext(int32_t r) override;
};

extern const int32_t kSymbolGroupBounds[9];
extern const int32_t kSymbolGroupIncrements[8];
extern const int32_t kExponentGroupBounds[6];

// One (model, index) pair of a split symbol; absent when Model is null.
struct AbcModelPair {
  AbcModel* Model;
  int32_t Index;
};

// A byte-sized alphabet as head symbol, group escape and group index.
class AbcSymbolModel {
 public:
  explicit AbcSymbolModel(int32_t Alphabet_Size);
  virtual ~AbcSymbolModel() = default;
  void Reset();
  // Fills three pairs; returns how many are present.
  int SplitSymbol(int32_t s, AbcModelPair pairs[3]) const;
  AbcModel* GroupModel(int32_t g) const { return Group_Models[g].get(); }
  static int32_t JoinSymbol(int32_t g, int32_t v) { return kSymbolGroupBounds[g] + v; }

  int32_t Alphabet_Size;
  std::unique_ptr<AbcModel> Head_Model;
  std::unique_ptr<AbcModel> Group_Selector;
  std::unique_ptr<AbcModel> Group_Models[8];
  int32_t Group_Of[259];
  int32_t Group_Count;

 protected:
  struct ContextTag {};
  AbcSymbolModel(int32_t Alphabet_Size, ContextTag);
  void SetGroups();
};

class AbcSymbolContextModel : public AbcSymbolModel {
 public:
  explicit AbcSymbolContextModel(int32_t Alphabet_Size, const AbcPath* Path = nullptr);
};

// Exponents 0..23 as a group and an index within the group.
class AbcExponentModel {
 public:
  explicit AbcExponentModel(const AbcPath* Path = nullptr);
  void Reset();
  int SplitExponent(int32_t e, AbcModelPair pairs[2]) const;
  AbcModel* GroupModel(int32_t g) const { return Group_Models[g].get(); }
  static int32_t JoinExponent(int32_t g, int32_t v) { return kExponentGroupBounds[g] + v; }

  std::unique_ptr<AbcContextModel> Group_Selector;
  std::unique_ptr<AbcModel> Group_Models[5];
  int32_t Group_Of[24];
};

class AbcMantissaModel {
 public:
  AbcMantissaModel();
  virtual ~AbcMantissaModel() = default;
  void Reset() { Model->Reset(); }
  std::unique_ptr<AbcModel> Model;
  // Model as its exact type when it is a plain one (all but Model_3).
  AbcPlainModel* Plain = nullptr;

 protected:
  explicit AbcMantissaModel(std::unique_ptr<AbcModel> m) : Model(std::move(m)) {}
  explicit AbcMantissaModel(std::unique_ptr<AbcPlainModel> m) : Plain(m.get()) { Model = std::move(m); }
};
class AbcMantissaModel1 : public AbcMantissaModel {
 public:
  AbcMantissaModel1();
};
class AbcMantissaModel2 : public AbcMantissaModel {
 public:
  AbcMantissaModel2();
};
class AbcMantissaModel3 : public AbcMantissaModel {
 public:
  explicit AbcMantissaModel3(const AbcPath* Path = nullptr);
};
