/*
 * Checks the RC5 routines against the published RC5-32/12/16 examples and against each other. The
 * block tests expand a 16-byte hex key, encipher one 8-byte block and decipher it back. The buffer
 * tests run Rc5EncipherBuffer and Rc5DecipherBuffer over many lengths and compare them with
 * separate Rc5EncipherBlock calls. They also check that nothing is written past the rounded length
 * or, when deciphering, past the last whole block. Every test runs Rc5Expand before any cipher
 * call.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "rc5.h"
#include "test_util.h"

namespace qel::assist {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// The RC5-32/12/16 examples published with the algorithm (each plaintext is
// the previous ciphertext).
const test::BlockVector kPublishedVectors[] = {
    {"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
    {"915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
    {"783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
    {"dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc"},
    {"5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824"},
};

// One test instance per published vector, so a failure names the key and plaintext through
// PrintTo.
class Rc5PublishedVectors : public ::testing::TestWithParam<test::BlockVector> {};

TEST_P(Rc5PublishedVectors, EnciphersAndDeciphersTheBlock) {
  Rc5Key k;
  // The 32 hex digits give the 16 key bytes that Rc5Expand reads through data().
  Rc5Expand(k, FromHex(GetParam().key).data());
  Bytes block = FromHex(GetParam().plain);
  Rc5EncipherBlock(k, block.data());
  EXPECT_EQ(ToHex(block), GetParam().cipher);
  // Deciphering the expected ciphertext in place must give back the plaintext, which checks both
  // directions with one key schedule.
  Rc5DecipherBlock(k, block.data());
  EXPECT_EQ(ToHex(block), GetParam().plain);
}

// ValuesIn makes five instances, one for each row of kPublishedVectors.
INSTANTIATE_TEST_SUITE_P(Rc5, Rc5PublishedVectors, ::testing::ValuesIn(kPublishedVectors));

// Buffer rules: whole blocks in code-book order, and a short tail merged into
// one more block built from the last whole block's plaintext (or zeros).
class Rc5Buffer : public ::testing::TestWithParam<size_t> {
 protected:
  // SetUp runs before each test, so every length gets a fresh schedule from the same text key as
  // test::kTestKey.
  void SetUp() override { Rc5Expand(key_, test::FromText("qel0test1key2abc").data()); }
  Rc5Key key_;
};

TEST_P(Rc5Buffer, EnciphersWholeBlocksAndMergesTheTail) {
  const size_t len = GetParam();
  // For len 13: whole = 1, rest = 5, rounded = 16.
  const size_t whole = len / 8, rest = len % 8;
  const size_t rounded = (len + 7) / 8 * 8;
  constexpr size_t kGuard = 16;
  // The 16 guard bytes after len catch stray writes, and seeding with len gives every length its
  // own data.
  const Bytes plain = test::Pattern(len + kGuard, static_cast<uint32_t>(len));
  Bytes buf = plain;

  // The return value is the enciphered length rounded up to whole blocks, and bytes up to that
  // point may change.
  EXPECT_EQ(Rc5EncipherBuffer(key_, buf.data(), len), rounded);
  EXPECT_TRUE(std::equal(buf.begin() + rounded, buf.end(), plain.begin() + rounded))
      << "bytes past the rounded length were written";

  // Each whole block must match an independent single-block encipherment, so no block depends on
  // its neighbours.
  for (size_t b = 0; b < whole; ++b) {
    Bytes block(plain.begin() + 8 * b, plain.begin() + 8 * b + 8);
    Rc5EncipherBlock(key_, block.data());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), buf.begin() + 8 * b)) << "block " << b;
  }
  // The tail block, once deciphered, must hold the rest tail bytes followed by the rest of the
  // last whole block's plaintext. For len 13 that is plain[8..13) then plain[5..8); for len 5 it
  // is plain[0..5) then three zeros.
  if (rest != 0) {
    uint8_t expected[8] = {};
    if (whole != 0) std::memcpy(expected, plain.data() + 8 * (whole - 1), 8);
    std::memcpy(expected, plain.data() + 8 * whole, rest);
    Rc5DecipherBlock(key_, buf.data() + 8 * whole);
    EXPECT_EQ(ToHex(buf.data() + 8 * whole, 8), ToHex(expected, 8)) << "tail block";
  }
}

TEST_P(Rc5Buffer, DeciphersWholeBlocksOnlyAndLeavesTheTail) {
  const size_t len = GetParam();
  const size_t whole = len / 8;
  const Bytes plain = test::Pattern(len + 8, static_cast<uint32_t>(len) + 100);
  Bytes buf = plain;
  // Only the whole blocks are enciphered, so the tail and guard bytes stay plaintext in cipher.
  Rc5EncipherBuffer(key_, buf.data(), whole * 8);
  const Bytes cipher = buf;

  // Passing the full len, tail included, must restore the whole blocks and leave every later byte
  // as it was.
  Rc5DecipherBuffer(key_, buf.data(), len);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 8 * whole, plain.begin()));
  EXPECT_TRUE(std::equal(buf.begin() + 8 * whole, buf.end(), cipher.begin() + 8 * whole))
      << "bytes after the last whole block changed";
}

// The lengths cover empty, shorter than a block, exact multiples, one past a multiple, and both
// sides of 20480 bytes (2560 blocks).
INSTANTIATE_TEST_SUITE_P(Lengths, Rc5Buffer, ::testing::Values(0, 1, 5, 7, 8, 9, 13, 15, 16, 24, 31, 20479, 20480));

TEST(Rc5BufferRoundTrip, DecipheringTheEncipheredOutputRestoresWholeBlocks) {
  Rc5Key k;
  Rc5Expand(k, FromHex("783348e75aeb0f2fd7b169bb8dc16787").data());
  const Bytes plain = test::Pattern(24, 7);
  Bytes buf = plain;
  ASSERT_EQ(Rc5EncipherBuffer(k, buf.data(), buf.size()), 24u);
  // 24 bytes is exactly three blocks, and this check shows the buffer really changed before the
  // round trip.
  EXPECT_NE(buf, plain);
  Rc5DecipherBuffer(k, buf.data(), buf.size());
  EXPECT_EQ(buf, plain);
}

}  // namespace
}  // namespace qel::assist
