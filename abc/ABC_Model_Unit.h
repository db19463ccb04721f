// Adaptive frequency models of the ABC range coder and the model sets the
// block coder builds from them.
#pragma once

#include <cstdint>
#include <memory>

constexpr int32_t ABC_Model_Limit = 32768;

// The path of the block being coded, as the context models' resets see it.
// Owned by the block coder; a model without one sees both flags 0.
struct T_ABC_Path {
  uint8_t Fast_Flag = 0;
  uint8_t SIF_Flag = 0;
};

// Plain adaptive model over n symbols kept in a loose rank order.
class T_ABC_Model {
 public:
  T_ABC_Model(int32_t Symbols, int32_t Increment);
  virtual ~T_ABC_Model() = default;
  virtual void Reset();
  virtual void Update(int32_t r) { Update_Plain(r); }

  int32_t Increment;
  int32_t Frequencies[260];
  int32_t Symbol_Count;
  int32_t Rank_Of[260];
  int32_t Symbol_At[260];
  int32_t Cumulative[260];

 protected:
  void Rebuild();
  void Update_Plain(int32_t r) {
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
    if (Cumulative[0] >= ABC_Model_Limit) Halve();
  }
  void Halve();
};

// A plain model that the coder names by its exact type: its updates are
// direct calls, inlined into the symbol loops (the mantissa bits are the
// most frequent symbols of a SIF block).
class T_ABC_Plain_Model final : public T_ABC_Model {
 public:
  using T_ABC_Model::T_ABC_Model;
  void Update(int32_t r) override { Update_Plain(r); }
};

// Mixes an order-0 table with two tables selected by the symbols coded
// before in the same model. Ranks stay the identity.
class T_ABC_Context_Model : public T_ABC_Model {
 public:
  T_ABC_Context_Model(int32_t Symbols, int32_t Increment_0, int32_t Increment_1, int32_t Increment_2, int32_t Bits,
                      int32_t Order, const T_ABC_Path* Path = nullptr);
  void Reset() override;
  void Update(int32_t r) final;
  virtual void Set_Context(int32_t r);
  void Mix();

  const T_ABC_Path* Path;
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
  uint16_t* Frequencies_1;
  uint16_t* Cumulative_1;
  uint16_t* Frequencies_2;
  uint16_t* Cumulative_2;
};

// Symbols 0 and 1 leave the same trace in the contexts.
class T_ABC_Context_Level_0_Model : public T_ABC_Context_Model {
 public:
  using T_ABC_Context_Model::T_ABC_Context_Model;
  void Set_Context(int32_t r) override;
};

extern const int32_t Symbol_Group_Bounds[9];
extern const int32_t Symbol_Group_Increments[8];
extern const int32_t Exponent_Group_Bounds[6];

// One (model, index) pair of a split symbol; absent when Model is nil.
struct T_ABC_Model_Pair {
  T_ABC_Model* Model;
  int32_t Index;
};

// A byte-sized alphabet as head symbol, group escape and group index.
class T_ABC_Symbol_Model {
 public:
  explicit T_ABC_Symbol_Model(int32_t Alphabet_Size);
  virtual ~T_ABC_Symbol_Model() = default;
  void Reset();
  // Fills three pairs; returns how many are present.
  int Split_Symbol(int32_t s, T_ABC_Model_Pair pairs[3]) const;
  T_ABC_Model* Group_Model(int32_t g) const { return Group_Models[g].get(); }
  static int32_t Join_Symbol(int32_t g, int32_t v) { return Symbol_Group_Bounds[g] + v; }

  int32_t Alphabet_Size;
  std::unique_ptr<T_ABC_Model> Head_Model;
  std::unique_ptr<T_ABC_Model> Group_Selector;
  std::unique_ptr<T_ABC_Model> Group_Models[8];
  int32_t Group_Of[259];
  int32_t Group_Count;

 protected:
  struct Context_Tag {};
  T_ABC_Symbol_Model(int32_t Alphabet_Size, Context_Tag);
  void Set_Groups();
};

class T_ABC_Symbol_Context_Model : public T_ABC_Symbol_Model {
 public:
  explicit T_ABC_Symbol_Context_Model(int32_t Alphabet_Size, const T_ABC_Path* Path = nullptr);
};

// Exponents 0..23 as a group and an index within the group.
class T_ABC_Exponent_Model {
 public:
  explicit T_ABC_Exponent_Model(const T_ABC_Path* Path = nullptr);
  void Reset();
  int Split_Exponent(int32_t e, T_ABC_Model_Pair pairs[2]) const;
  T_ABC_Model* Group_Model(int32_t g) const { return Group_Models[g].get(); }
  static int32_t Join_Exponent(int32_t g, int32_t v) { return Exponent_Group_Bounds[g] + v; }

  std::unique_ptr<T_ABC_Context_Model> Group_Selector;
  std::unique_ptr<T_ABC_Model> Group_Models[5];
  int32_t Group_Of[24];
};

class T_ABC_Mantissa_Model {
 public:
  T_ABC_Mantissa_Model();
  virtual ~T_ABC_Mantissa_Model() = default;
  void Reset() { Model->Reset(); }
  std::unique_ptr<T_ABC_Model> Model;
  // Model as its exact type when it is a plain one (all but Model_3).
  T_ABC_Plain_Model* Plain = nullptr;

 protected:
  explicit T_ABC_Mantissa_Model(std::unique_ptr<T_ABC_Model> m) : Model(std::move(m)) {}
  explicit T_ABC_Mantissa_Model(std::unique_ptr<T_ABC_Plain_Model> m) : Plain(m.get()) { Model = std::move(m); }
};
class T_ABC_Mantissa_Model_1 : public T_ABC_Mantissa_Model {
 public:
  T_ABC_Mantissa_Model_1();
};
class T_ABC_Mantissa_Model_2 : public T_ABC_Mantissa_Model {
 public:
  T_ABC_Mantissa_Model_2();
};
class T_ABC_Mantissa_Model_3 : public T_ABC_Mantissa_Model {
 public:
  explicit T_ABC_Mantissa_Model_3(const T_ABC_Path* Path = nullptr);
};
