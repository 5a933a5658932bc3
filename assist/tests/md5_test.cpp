/*
 * Checks the MD5 exports against the RFC 1321 vectors and the million-'a' digest, and checks that
 * splitting the input across Update calls at any point gives the same digest. Digest runs Init,
 * one Update per listed piece, a last Update for the rest, then Final, and reads ctx.digest. Other
 * tests inspect the context directly: the bit count in count[0] and count[1] with its carry, the
 * digest at byte offset 88, and the -1 returned for null arguments.
 */
#include <QELAssist.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_util.h"

namespace qel::assist {
namespace {

using test::Bytes;
using test::ToHex;

// Pieces are the sizes of the leading Update calls; the remainder, possibly zero bytes, goes in
// one last Update, so an empty list hashes data in a single call.
std::string Digest(const Bytes& data, const std::vector<size_t>& pieces = {}) {
  MD5_CTX ctx;
  EXPECT_EQ(QEL_ASSIST_MD5Init(&ctx), 0);
  size_t at = 0;
  for (size_t piece : pieces) {
    EXPECT_EQ(QEL_ASSIST_MD5Update(&ctx, data.data() + at, static_cast<unsigned>(piece)), 0);
    at += piece;
  }
  EXPECT_EQ(QEL_ASSIST_MD5Update(&ctx, data.data() + at, static_cast<unsigned>(data.size() - at)), 0);
  EXPECT_EQ(QEL_ASSIST_MD5Final(&ctx), 0);
  return ToHex(ctx.digest, sizeof ctx.digest);
}

struct Md5Vector {
  const char* message;
  const char* digest;
};

// The RFC 1321 test suite.
const Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

void PrintTo(const Md5Vector& v, std::ostream* os) { *os << '"' << v.message << '"'; }

class Md5Rfc1321 : public ::testing::TestWithParam<Md5Vector> {};

TEST_P(Md5Rfc1321, OneUpdate) { EXPECT_EQ(Digest(test::FromText(GetParam().message)), GetParam().digest); }

TEST_P(Md5Rfc1321, OneByteAtATime) {
  const Bytes msg = test::FromText(GetParam().message);
  // One piece per byte, so the final Update gets 0 bytes.
  EXPECT_EQ(Digest(msg, std::vector<size_t>(msg.size(), 1)), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Md5, Md5Rfc1321, ::testing::ValuesIn(kRfc1321));

TEST(Md5, MillionLetterA) {
  // The pieces cross block edges (63 then 1) and include whole blocks and a large run; the last
  // Update gets the remaining 898848 bytes.
  EXPECT_EQ(Digest(Bytes(1000000, 'a'), {512, 512, 63, 1, 64, 100000}), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, EverySplitPointGivesTheSameDigest) {
  // Covers the buffered path and the direct whole-block path at every fill level.
  const Bytes data = test::Pattern(300, 9);
  const std::string whole = Digest(data);
  for (size_t first = 0; first <= data.size(); ++first) {
    // For each first length from 0 to 300, these second lengths leave the buffer at different fill
    // levels before the final Update.
    for (size_t second : {0, 1, 63, 64, 65, 128}) {
      if (first + second > data.size()) continue;
      ASSERT_EQ(Digest(data, {first, second}), whole) << first << "+" << second;
    }
  }
}

TEST(Md5, PiecesOf512ThenARest) {
  const Bytes data = test::Pattern(5 * 512 + 77, 4);
  EXPECT_EQ(Digest(data, {512, 512, 512, 512, 512}), Digest(data));
}

TEST(Md5, ContextRecordsTheBitCountWithCarry) {
  MD5_CTX ctx;
  QEL_ASSIST_MD5Init(&ctx);
  const Bytes data = test::Pattern(100, 5);
  QEL_ASSIST_MD5Update(&ctx, data.data(), 100);
  EXPECT_EQ(ctx.count[0], 800u);
  EXPECT_EQ(ctx.count[1], 0u);
  // Near the 2^32-bit boundary of the low word (a whole number of blocks, so
  // the buffer is empty): the carry goes into the high word.
  ctx.count[0] = 0xFFFFFE00u;
  QEL_ASSIST_MD5Update(&ctx, data.data(), 100);
  // 0xFFFFFE00 + 800 = 2^32 + 288, so the low word wraps to 288 (800 - 512) and the high word
  // gains 1.
  EXPECT_EQ(ctx.count[0], 800u - 0x200u);
  EXPECT_EQ(ctx.count[1], 1u);
}

TEST(Md5, FinalLeavesTheDigestAtTheEndOfTheContext) {
  MD5_CTX ctx;
  QEL_ASSIST_MD5Init(&ctx);
  QEL_ASSIST_MD5Update(&ctx, reinterpret_cast<const unsigned char*>("abc"), 3);
  QEL_ASSIST_MD5Final(&ctx);
  const auto* raw = reinterpret_cast<const unsigned char*>(&ctx);
  // Reading raw bytes pins the digest to bytes 88 to 103 of the context, whatever the member is
  // called.
  EXPECT_EQ(ToHex(raw + 88, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, NullArgumentsAreRefusedAndChangeNothing) {
  EXPECT_EQ(QEL_ASSIST_MD5Init(nullptr), -1);
  EXPECT_EQ(QEL_ASSIST_MD5Update(nullptr, reinterpret_cast<const unsigned char*>("x"), 1), -1);
  EXPECT_EQ(QEL_ASSIST_MD5Final(nullptr), -1);

  MD5_CTX ctx;
  QEL_ASSIST_MD5Init(&ctx);
  MD5_CTX before;
  std::memcpy(&before, &ctx, sizeof ctx);
  // A null data pointer with a nonzero length is refused before any field changes. With length 0
  // it is accepted, and the context still gives the empty-message digest.
  EXPECT_EQ(QEL_ASSIST_MD5Update(&ctx, nullptr, 5), -1);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
  EXPECT_EQ(QEL_ASSIST_MD5Update(&ctx, nullptr, 0), 0);
  QEL_ASSIST_MD5Final(&ctx);
  EXPECT_EQ(ToHex(ctx.digest, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace qel::assist
