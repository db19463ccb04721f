// Adaptive frequency models of the ABC range coder and the model sets the
// block coder builds from them.
#pragma once

#include <cstdint>
#include <memory>

constexpr int32_t kAbcModelLimit = 32768;

// The path of the block being coded, as the context models' resets see it.
// Owned by the block coder; a model without one sees both flags 0.
struct AbcPath {
  uint8_t fast_flag = 0;
  uint8_t sif_flag = 0;
};

// Plain adaptive model over n symbols kept in a loose rank order.
class AbcModel {
 public:
  AbcModel(int32_t symbols, int32_t increment);
  virtual ~AbcModel() = default;
  virtual void Reset();
  virtual void Update(int32_t r) { UpdatePlain(r); }

  int32_t increment;
  int32_t frequencies[260];
  int32_t symbol_count;
  int32_t rank_of[260];
  int32_t symbol_at[260];
  int32_t cumulative[260];

 protected:
  void Rebuild();
  // Ranks 1..n in symbol order.
  void ResetRanks();
  // The symbols at ranks j and r change places.
  void SwapRanks(int32_t j, int32_t r) {
    const int32_t a = symbol_at[j], b = symbol_at[r];
    symbol_at[j] = b;
    symbol_at[r] = a;
    rank_of[a] = r;
    rank_of[b] = j;
  }
  void UpdatePlain(int32_t r) {
    int32_t j = r;
    while (j > 1 && frequencies[j - 1] == frequencies[j]) --j;
    if (j < r) SwapRanks(j, r);
    frequencies[j] += increment;
    for (int32_t k = 0; k < j; ++k) cumulative[k] += increment;
    if (cumulative[0] >= kAbcModelLimit) Halve();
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
  // UpdatePlain for a model of two symbols, without a branch on the rank:
  // mantissa bits are close to random, and every branch on them
  // mispredicted half the time. The swap with itself (j = r) is no swap.
  void UpdateTwo(int32_t r) {
    const int32_t j = r - int32_t((r == 2) & (frequencies[1] == frequencies[2]));
    SwapRanks(j, r);
    frequencies[j] += increment;
    cumulative[0] += increment;
    cumulative[1] += increment & -int32_t(j == 2);
    if (cumulative[0] >= kAbcModelLimit) Halve();
  }
};

// Mixes an order-0 table with two tables selected by the symbols coded
// before in the same model. Ranks stay the identity.
class AbcContextModel : public AbcModel {
 public:
  AbcContextModel(int32_t symbols, int32_t increment_0, int32_t increment_1, int32_t increment_2, int32_t bits,
                  int32_t order, const AbcPath* block_path = nullptr);
  void Reset() override;
  void Update(int32_t r) final;
  // Not virtual: the level-0 model differs by a flag, and every update
  // calls this.
  void SetContext(int32_t r) {
    history = (history << bits) | uint32_t(r - 1);
    if (same_trace_0_1 && r - 1 <= 1) history &= ~3u;
    context_1 = int32_t(history & uint32_t(mask_1));
    context_2 = int32_t(history & uint32_t(mask_2));
  }
  void Mix();

  const AbcPath* block_path;
  uint32_t history = 0;
  // SIF path weights: set by Reset.
  bool halve_order_1 = false;
  // Symbols 0 and 1 leave the same trace in the contexts.
  bool same_trace_0_1 = false;
  int32_t bits;
  int32_t order;
  int32_t context_1 = 0;
  int32_t mask_1;
  int32_t context_2 = 0;
  int32_t mask_2;
  int32_t increment_0;
  int32_t increment_1;
  int32_t increment_2;
  std::unique_ptr<uint8_t[]> tables;
  uint32_t* frequencies_0;
  uint32_t* cumulative_0;
  // Rows of n + 1 entries, entry 0 the row's total.
  uint16_t* frequencies_1;
  uint16_t* frequencies_2;
};

// Symbols 0 and 1 leave the same trace in the contexts.
class AbcContextLevel0Model : public AbcContextModel {
 public:
  AbcContextLevel0Model(int32_t symbols, int32_t increment_0, int32_t increment_1, int32_t increment_2, int32_t bits,
                        int32_t order, const AbcPath* block_path = nullptr)
      : AbcContextModel(symbols, increment_0, increment_1, increment_2, bits, order, block_path) {
    same_trace_0_1 = true;
  }
};

extern const int32_t kSymbolGroupBounds[9];
extern const int32_t kSymbolGroupIncrements[8];
extern const int32_t kExponentGroupBounds[6];

// A byte-sized alphabet as head symbol, group escape and group index.
class AbcSymbolModel {
 public:
  explicit AbcSymbolModel(int32_t alphabet_size);
  virtual ~AbcSymbolModel() = default;
  void Reset();
  static int32_t JoinSymbol(int32_t g, int32_t v) { return kSymbolGroupBounds[g] + v; }

  int32_t alphabet_size;
  std::unique_ptr<AbcModel> head_model;
  std::unique_ptr<AbcModel> group_selector;
  std::unique_ptr<AbcModel> group_models[8];
  int32_t group_of[259];
  int32_t group_count;
  // head_model and group_selector as their exact type when they are
  // context models, so that their updates are direct calls; else null.
  AbcContextModel* head_context = nullptr;
  AbcContextModel* selector_context = nullptr;

 protected:
  struct context_tag {};
  AbcSymbolModel(int32_t alphabet_size, context_tag);
  void SetGroups();
};

class AbcSymbolContextModel : public AbcSymbolModel {
 public:
  explicit AbcSymbolContextModel(int32_t alphabet_size, const AbcPath* block_path = nullptr);
};

// Exponents 0..23 as a group and an index within the group.
class AbcExponentModel {
 public:
  explicit AbcExponentModel(const AbcPath* block_path = nullptr);
  void Reset();
  static int32_t JoinExponent(int32_t g, int32_t v) { return kExponentGroupBounds[g] + v; }

  std::unique_ptr<AbcContextModel> group_selector;
  std::unique_ptr<AbcModel> group_models[5];
  // group_models[4] as its exact type, for direct updates; groups 0..3
  // hold one exponent each.
  AbcContextModel* top_group;
  int32_t group_of[24];
};

class AbcMantissaModel {
 public:
  AbcMantissaModel();
  virtual ~AbcMantissaModel() = default;
  void Reset() { model->Reset(); }
  std::unique_ptr<AbcModel> model;
  // Model as its exact type when it is a plain one (all but mantissa_model_3).
  AbcPlainModel* plain = nullptr;

 protected:
  explicit AbcMantissaModel(std::unique_ptr<AbcModel> m) : model(std::move(m)) {}
  explicit AbcMantissaModel(std::unique_ptr<AbcPlainModel> m) : plain(m.get()) { model = std::move(m); }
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
  explicit AbcMantissaModel3(const AbcPath* block_path = nullptr);
  // The model as its exact type: its updates are direct calls (a mantissa
  // of three or more bits starts with it).
  AbcContextModel* context;
};
