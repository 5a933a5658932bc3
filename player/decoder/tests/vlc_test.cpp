// The code tables' lookups: every bit pattern a table can see decodes to the
// code that is a prefix of it (its values and length), and a pattern that no
// code starts yields the invalid entry and consumes all the table's bits.
// Checked against a plain search of the code list, for random prefix-free
// code sets of the lengths the standard's tables use.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vlc.h"

namespace {

using qel::m4v::BitReader;
using qel::m4v::VlcEntry;
using qel::m4v::VlcTable;

// A random prefix-free code set with lengths 1..maxLen: walks a binary tree
// and, at each node, ends a code, leaves the prefix unused or splits further.
void Grow(std::mt19937& rng, uint32_t code, int len, int maxLen, std::vector<VlcTable::Code>* out) {
  const int pick = static_cast<int>(rng() % 8);
  if (len > 0 && (len == maxLen || pick < 2)) {
    if (pick == 0 && len < maxLen) return;  // an unused prefix
    const auto n = static_cast<int>(out->size());
    out->push_back({code, static_cast<uint8_t>(len), static_cast<int16_t>(n % 100 - 50),
                    static_cast<int8_t>(n % 64), static_cast<int8_t>(n % 2)});
    return;
  }
  Grow(rng, code << 1, len + 1, maxLen, out);
  Grow(rng, (code << 1) | 1, len + 1, maxLen, out);
}

struct TableCase {
  int bits;
  uint32_t seed;
};

class VlcLookups : public ::testing::TestWithParam<TableCase> {};

TEST_P(VlcLookups, EveryPatternDecodesAsTheCodeList) {
  const TableCase c = GetParam();
  std::mt19937 rng(c.seed);
  std::vector<VlcTable::Code> codes;
  Grow(rng, 0, 0, c.bits, &codes);
  ASSERT_FALSE(codes.empty());
  const VlcEntry invalid{7, 3, 1, 0};
  const VlcTable table(codes.data(), codes.size(), c.bits, invalid);
  for (uint32_t top = 0; top < (1u << c.bits); ++top) {
    const VlcTable::Code* match = nullptr;
    for (const auto& code : codes) {
      if ((top >> (c.bits - code.len)) == code.code) match = &code;
    }
    // The pattern at the top of a 32-bit word, then ones.
    const uint32_t word = (top << (32 - c.bits)) | ((1u << (32 - c.bits)) - 1);
    const uint8_t bytes[8] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0xFF, 0xFF, 0xFF, 0xFF};
    BitReader br(bytes, sizeof bytes);
    const VlcEntry& e = table.Decode(br);
    if (match != nullptr) {
      ASSERT_EQ(e.len, match->len) << "pattern " << top;
      ASSERT_EQ(e.v0, static_cast<int8_t>(match->v0)) << "pattern " << top;
      ASSERT_EQ(e.v1, match->v1) << "pattern " << top;
      ASSERT_EQ(e.v2, match->v2) << "pattern " << top;
    } else {
      ASSERT_EQ(e.len, c.bits) << "pattern " << top;
      ASSERT_EQ(e.v0, invalid.v0) << "pattern " << top;
      ASSERT_EQ(e.v1, invalid.v1) << "pattern " << top;
      ASSERT_EQ(e.v2, invalid.v2) << "pattern " << top;
    }
    ASSERT_EQ(br.BitPos(), e.len) << "pattern " << top;
    ASSERT_EQ(table.Packed(top) >> 24, e.len) << "pattern " << top;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VlcLookups,
                         ::testing::Values(TableCase{6, 1}, TableCase{9, 2}, TableCase{11, 3}, TableCase{12, 4},
                                           TableCase{13, 5}, TableCase{13, 6}),
                         [](const auto& info) {
                           return std::to_string(info.param.bits) + "bits_" + std::to_string(info.param.seed);
                         });

}  // namespace
