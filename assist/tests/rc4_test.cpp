/*
 * Checks the RC4 routines. Rc4Setup from a 16-byte key, then Rc4Apply over zeros, yields the raw
 * keystream, which must match the RFC 6229 bytes at each listed offset. A second test shows that
 * the state keeps its keystream position between calls, so applying in uneven or zero-length
 * pieces equals one call over the whole buffer.
 */
#include <gtest/gtest.h>

#include "rc4.h"
#include "test_util.h"

namespace qel::assist {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

struct Rc4Vector {
  const char* key;
  size_t offset;
  const char* keystream;  // 16 bytes at `offset`
};

// RFC 6229 keystream vectors for 128-bit keys.
const Rc4Vector kRfc6229[] = {
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
    {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
    {"0102030405060708090a0b0c0d0e0f10", 1520, "b40110c4190b5622a96116b0017ed297"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
    {"ebb46227c6cc8b37641910833222772a", 0, "720c94b63edf44e131d950ca211a5a30"},
    {"ebb46227c6cc8b37641910833222772a", 16, "c366fdeacf9ca80436be7c358424d20b"},
    {"ebb46227c6cc8b37641910833222772a", 768, "ef2d676f1545c2c13dc680a02f4adbfe"},
    {"ebb46227c6cc8b37641910833222772a", 4080, "a2221a11b833ccb498a59540f0545f4a"},
};

void PrintTo(const Rc4Vector& v, std::ostream* os) { *os << v.key << "@" << v.offset; }

class Rc4KeystreamVectors : public ::testing::TestWithParam<Rc4Vector> {};

TEST_P(Rc4KeystreamVectors, MatchesAtOffset) {
  const Bytes key = FromHex(GetParam().key);
  Rc4State st;
  Rc4Setup(st, key.data(), key.size());
  // XOR with zeros leaves the keystream itself. The buffer runs to offset + 16, so the bytes
  // before the offset advance the state to that point.
  Bytes zeros(GetParam().offset + 16, 0);
  Rc4Apply(st, zeros.data(), zeros.size());
  EXPECT_EQ(ToHex(zeros.data() + GetParam().offset, 16), GetParam().keystream);
}

INSTANTIATE_TEST_SUITE_P(Rfc6229, Rc4KeystreamVectors, ::testing::ValuesIn(kRfc6229));

TEST(Rc4Stream, CallsContinueOneKeystream) {
  const Bytes key = FromHex("0102030405060708090a0b0c0d0e0f10");
  Rc4State whole, pieces;
  Rc4Setup(whole, key.data(), key.size());
  Rc4Setup(pieces, key.data(), key.size());
  Bytes a = test::Pattern(1000, 3), b = a;
  Rc4Apply(whole, a.data(), a.size());
  size_t at = 0;
  // The pieces sum to 1000, the buffer size, as the assertion after the loop checks; the
  // zero-length pieces must consume no keystream.
  for (size_t piece : {0, 1, 15, 0, 240, 255, 489}) {
    Rc4Apply(pieces, b.data() + at, piece);
    at += piece;
  }
  ASSERT_EQ(at, b.size());
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace qel::assist
