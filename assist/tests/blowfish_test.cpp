/*
 * Tests the Blowfish core in both of its forms. The standard schedule with big-endian blocks is
 * checked against published code-book vectors in both directions, and the variant's replaced words
 * are checked against the published boxes. A pinned known answer fixes the variant's output under
 * a test key, and the variant must differ from the standard cipher. BlowfishVariantBuffer must
 * refuse partial-block lengths and round-trip whole blocks as independent ones; the variant
 * fixture keys a fresh table in SetUp for each test.
 */
#include <gtest/gtest.h>

#include <set>

#include "blowfish.h"
#include "test_util.h"

namespace qel::assist {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Eric Young's published electronic-code-book vectors (8-byte keys).
const test::BlockVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
    {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
    {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
    {"1111111111111111", "1111111111111111", "2466dd878b963c9d"},
    {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
    {"1111111111111111", "0123456789abcdef", "7d0cc630afda1ec7"},
    {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
    {"7ca110454a1a6e57", "01a1d6d039776742", "59c68245eb05282b"},
    {"0131d9619dc1376e", "5cd54ca83def57da", "b1b8cc0b250f09a0"},
    {"07a1133e4a0b2686", "0248d43806f67172", "1730e5778bea1da4"},
    {"3849674c2602319e", "51454b582ddf440a", "a25e7856cf2651eb"},
    {"04b915ba43feb5b6", "42fd443059577fa2", "353882b109ce8f1a"},
    {"0113b970fd34f2ce", "059b5e0851cf143a", "48f4d0884c379918"},
    {"0170f175468fb5e6", "0756d8e0774761d2", "432193b78951fc98"},
    {"43297fad38e373fe", "762514b829bf486a", "13f04154d69d1ae5"},
    {"07a7137045da2a16", "3bdd119049372802", "2eedda93ffd39c79"},
    {"04689104c2fd3b2f", "26955f6835af609a", "d887e0393c2da6e3"},
    {"37d06bb516cb7546", "164d5e404f275232", "5f99d04f5b163969"},
    {"1f08260d1ac2465e", "6b056e18759f5cca", "4a057a3b24d3977b"},
    {"584023641aba6176", "004bd6ef09176062", "452031c1e4fada8e"},
    {"025816164629b007", "480d39006ee762f2", "7555ae39f59b87bd"},
    {"49793ebc79b3258f", "437540c8698f3cfa", "53c55f9cb49fc019"},
    {"4fb05e1515ab73a7", "072d43a077075292", "7a8e7bfa937e89a3"},
    {"49e95d6d4ca229bf", "02fe55778117f12a", "cf9c5d7a4986adb5"},
    {"018310dc409b26d6", "1d9d5c5018f728c2", "d1abb290658bc778"},
    {"1c587f1c13924fef", "305532286d6f295a", "55cb3774d13ef201"},
    {"0101010101010101", "0123456789abcdef", "fa34ec4847b268b2"},
    {"1f1f1f1f0e0e0e0e", "0123456789abcdef", "a790795108ea3cae"},
    {"e0fee0fef1fef1fe", "0123456789abcdef", "c39e072d9fac631d"},
    {"0000000000000000", "ffffffffffffffff", "014933e0cdaff6e4"},
    {"ffffffffffffffff", "0000000000000000", "f21e9a77b71c49bc"},
    {"0123456789abcdef", "0000000000000000", "245946885754369a"},
    {"fedcba9876543210", "ffffffffffffffff", "6b5c5a9c5d9e0a5a"},
    // The same author's variable-key-length vectors: prefixes of one key.
    {"f0", "fedcba9876543210", "f9ad597c49db005e"},
    {"f0e1d2c3", "fedcba9876543210", "be1e639408640f05"},
    {"f0e1d2c3b4a59687", "fedcba9876543210", "e87a244e2cc85e82"},
    {"f0e1d2c3b4a5968778695a4b", "fedcba9876543210", "9409da87a90f6bf2"},
    {"f0e1d2c3b4a5968778695a4b3c2d1e0f", "fedcba9876543210", "93142887ee3be15c"},
    {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011", "fedcba9876543210", "a4299e27469ff67b"},
    {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210", "05044b62fa52d080"},
};

class BlowfishPublishedVectors : public ::testing::TestWithParam<test::BlockVector> {};

// Deciphering the result must give back the plaintext, so one vector checks both directions.
TEST_P(BlowfishPublishedVectors, StandardFormEnciphersAndDeciphers) {
  const Bytes key = FromHex(GetParam().key);
  BlowfishKey k;
  BlowfishStandardSchedule(k, key.data(), key.size());
  Bytes block = FromHex(GetParam().plain);
  // The published vectors treat a block as two big-endian halves, so only kBigEndian is tested
  // here.
  BlowfishEncipherBlock(k, block.data(), BlockOrder::kBigEndian);
  EXPECT_EQ(ToHex(block), GetParam().cipher);
  BlowfishDecipherBlock(k, block.data(), BlockOrder::kBigEndian);
  EXPECT_EQ(ToHex(block), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Blowfish, BlowfishPublishedVectors, ::testing::ValuesIn(kEcbVectors));

TEST(BlowfishVariantTables, FiveWordsDifferFromThePublishedBoxes) {
  // Two words in the first box, two in the third, one in the fourth, each a
  // real change and no position twice.
  int perBox[4] = {};
  // The set catches two entries that name the same box and index, which would leave fewer than
  // five distinct changes.
  std::set<std::pair<int, int>> positions;
  for (const SBoxWord& w : kVariantSBoxWords) {
    ASSERT_LT(w.box, 4);
    ++perBox[w.box];
    positions.insert({w.box, w.index});
    // A word equal to the published value would change nothing.
    EXPECT_NE(w.value, kBlowfishPiS[w.box][w.index]) << "box " << int(w.box) << " index " << int(w.index);
  }
  EXPECT_EQ(perBox[0], 2);
  EXPECT_EQ(perBox[1], 0);
  EXPECT_EQ(perBox[2], 2);
  EXPECT_EQ(perBox[3], 1);
  EXPECT_EQ(positions.size(), 5u);
}

class BlowfishVariant : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 16-character key, the length the library requires.
    const Bytes key = test::FromText("qel0test1key2abc");
    BlowfishVariantSchedule(k_, key.data(), key.size());
  }
  BlowfishKey k_;
};

TEST_F(BlowfishVariant, KnownAnswerUnderTheTestKey) {
  // Pinned output of the variant: a peer that holds the same five S-box words
  // and key produces exactly these bytes.
  Bytes buf = test::FromText("QELAssist type 3");
  ASSERT_TRUE(BlowfishVariantBuffer(k_, buf.data(), buf.size(), true));
  // The input is two blocks, and any change to the variant's words, byte order or schedule changes
  // this expected output.
  EXPECT_EQ(ToHex(buf), "bc1ee72fa67c92033912babf11326362");
}

TEST_F(BlowfishVariant, DiffersFromTheStandardCipherWithTheSameKey) {
  const Bytes key = test::FromText("qel0test1key2abc");
  BlowfishKey standard;
  BlowfishStandardSchedule(standard, key.data(), key.size());
  // The comparison runs in both byte orders, so the difference cannot come from the byte order
  // alone.
  for (BlockOrder order : {BlockOrder::kBigEndian, BlockOrder::kLittleEndian}) {
    Bytes a = test::Pattern(8, 1), b = a;
    BlowfishEncipherBlock(standard, a.data(), order);
    BlowfishVariantBuffer(k_, b.data(), b.size(), true);
    EXPECT_NE(a, b);
  }
}

class BlowfishVariantLengths : public BlowfishVariant, public ::testing::WithParamInterface<size_t> {};

TEST_P(BlowfishVariantLengths, RoundTripsWholeBlocksOrRefusesOtherLengths) {
  const size_t len = GetParam();
  const Bytes plain = test::Pattern(len, static_cast<uint32_t>(len));
  Bytes buf = plain;
  const bool whole = len % 8 == 0;
  // A length that is not a multiple of 8 must fail and leave the buffer unchanged.
  ASSERT_EQ(BlowfishVariantBuffer(k_, buf.data(), len, true), whole);
  if (!whole) {
    EXPECT_EQ(buf, plain);
    return;
  }
  // An empty buffer has nothing to change, so only nonempty buffers must differ.
  if (len != 0) {
    EXPECT_NE(buf, plain);
  }
  // Code-book mode: each block stands alone.
  for (size_t off = 0; off < len; off += 8) {
    Bytes block(plain.begin() + off, plain.begin() + off + 8);
    // Each block of the buffer's output must equal that block enciphered alone with the same key
    // in little-endian order.
    BlowfishEncipherBlock(k_, block.data(), BlockOrder::kLittleEndian);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), buf.begin() + off));
  }
  ASSERT_TRUE(BlowfishVariantBuffer(k_, buf.data(), len, false));
  EXPECT_EQ(buf, plain);
}

// Covers empty, short of a block, one block, one and a half, two, two plus a byte, eight, and
// QEL_ASSIST_MAX_LEN.
INSTANTIATE_TEST_SUITE_P(Lengths, BlowfishVariantLengths, ::testing::Values(0, 7, 8, 12, 16, 17, 64, 20480));

}  // namespace
}  // namespace qel::assist
