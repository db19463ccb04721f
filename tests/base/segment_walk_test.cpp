// The segmented inverse walk of both block sorts: intact tables of either
// entry layout walk to the bytes of one plain walk; damaged ones stop.
#include "segment_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kChunk = 4096;

// The entry of a row leading to next with byte b, in either layout.
template <class Entry>
uint32_t Make(uint32_t next, uint8_t b) {
  if constexpr (std::is_same_v<Entry, RowAboveByte>)
    return next << 8 | b;
  else
    return uint32_t(b) << 24 | next;
}

// A table of one cycle through all rows, in a random order.
template <class Entry>
std::vector<uint32_t> OneCycle(uint32_t rows, uint32_t seed, std::vector<uint32_t>* order) {
  std::mt19937 r(seed);
  order->resize(rows);
  std::iota(order->begin(), order->end(), 0);
  std::shuffle(order->begin(), order->end(), r);
  std::vector<uint32_t> table(rows);
  for (uint32_t k = 0; k < rows; ++k) table[(*order)[k]] = Make<Entry>((*order)[(k + 1) % rows], uint8_t(r()));
  return table;
}

// One plain walk of length steps from start.
template <class Entry>
Bytes Plain(const std::vector<uint32_t>& table, uint32_t start, uint32_t length) {
  Bytes out(length);
  uint32_t row = start;
  for (uint32_t k = length; k-- > 0;) {
    out[k] = Entry::Byte(table[row]);
    row = Entry::Row(table[row]);
  }
  return out;
}

template <class Entry>
bool Walk(const std::vector<uint32_t>& table, uint32_t start, uint32_t stop, uint32_t length, Bytes* out,
          Bytes* arena) {
  SegmentWalk<Entry, 6, kChunk> walk;
  out->assign(length, 0);
  return walk.Walk(table.data(), uint32_t(table.size()), start, stop, length, arena->data(), arena->size(),
                   out->data());
}

template <class Entry>
void IntactAndDamaged() {
  for (uint32_t rows : {1u, 2u, 63u, 64u, 65u, 1000u, 70000u}) {
    for (uint32_t seed = 0; seed < 3; ++seed) {
      SCOPED_TRACE(testing::Message() << rows << " rows, seed " << seed);
      std::vector<uint32_t> order;
      const std::vector<uint32_t> table = OneCycle<Entry>(rows, seed, &order);
      Bytes arena(4 * size_t(rows) + 16 * kChunk), out;
      // Around the whole cycle from a row back to it (the shape of a block
      // sort without an end marker), from rows on and off the grid.
      for (uint32_t start : {order[0], 0u, rows - 1, rows / 2 & ~63u}) {
        ASSERT_TRUE(Walk<Entry>(table, start, start, rows, &out, &arena));
        ASSERT_EQ(out, Plain<Entry>(table, start, rows));
      }
      if (rows < 2) continue;
      // From one row to another (the shape with an end marker's row): the
      // steps up to the stop row.
      const uint32_t at = std::find(order.begin(), order.end(), 0u) - order.begin();
      const uint32_t stop = order[(at + rows - 1) % rows];
      std::vector<uint32_t> ended = table;
      ended[stop] = Make<Entry>(0, 0);
      ASSERT_TRUE(Walk<Entry>(ended, 0, stop, rows - 1, &out, &arena));
      ASSERT_EQ(out, Plain<Entry>(ended, 0, rows - 1));

      // Damage: a cycle split in two (two rows' successors exchanged), a
      // length that is not the walk's, a start past the table. Each ends
      // in false, within the buffers (the sanitizers watch).
      std::vector<uint32_t> split = table;
      const uint32_t a = order[0], b = order[rows / 2];
      std::swap(split[a], split[b]);
      if (rows > 2) {
        EXPECT_FALSE(Walk<Entry>(split, a, a, rows, &out, &arena));
      }
      EXPECT_FALSE(Walk<Entry>(table, a, a, rows - 1, &out, &arena));
      EXPECT_FALSE(Walk<Entry>(table, a, a, rows + 1, &out, &arena));
      EXPECT_FALSE(Walk<Entry>(table, rows, rows, rows, &out, &arena));
    }
  }
}

TEST(SegmentWalk, RowAboveByte) { IntactAndDamaged<RowAboveByte>(); }
TEST(SegmentWalk, ByteAboveRow) { IntactAndDamaged<ByteAboveRow>(); }

// A lane caught in a short cycle that meets no segment start stops once
// the steps pass the walk's length, not when the arena runs out.
TEST(SegmentWalk, StopsAtTheFirstStepTooMany) {
  const uint32_t rows = 1000;
  std::vector<uint32_t> table(rows);
  for (uint32_t r = 0; r < rows; ++r) table[r] = Make<RowAboveByte>((r + 1) % rows, 1);
  table[5] = Make<RowAboveByte>(1, 1);  // 1 -> 2 -> ... -> 5 -> 1, off the grid
  Bytes arena(8 << 20, 0xAA), out;
  EXPECT_FALSE(Walk<RowAboveByte>(table, 0, 0, rows, &out, &arena));
  const size_t touched = arena.size() - size_t(std::count(arena.begin(), arena.end(), uint8_t(0xAA)));
  EXPECT_LE(touched, rows + 2 * kChunk);
}

}  // namespace
