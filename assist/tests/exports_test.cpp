// The cipher exports in this process, keyed from QEL_ASSIST_KEY as the test
// environment sets it.
#include <QELAssist.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rc5.h"
#include "test_util.h"

namespace qel::assist {
namespace {

using test::Bytes;
using test::ToHex;

// Every expected cipher result below assumes the library was keyed with test::kTestKey; a fatal
// failure here inside SetUp makes gtest skip the test body.
void ExpectTestKey() {
  const char* key = std::getenv("QEL_ASSIST_KEY");
  ASSERT_TRUE(key != nullptr && std::string(key) == test::kTestKey)
      << "run these tests through ctest, or with QEL_ASSIST_KEY=" << test::kTestKey;
}

enum class Op { kEncrypt, kDecrypt };

// Lets one case table pick the direction of the call.
int Call(Op op, int type, unsigned char* buf, int len) {
  return op == Op::kEncrypt ? QEL_ASSIST_Encrypt(type, buf, len) : QEL_ASSIST_Decrypt(type, buf, len);
}

struct ExportCase {
  const char* name;
  Op op;
  int type;
  int len;
  // The export's return value: the length it wrote, 0 for a refused call, or -1 for a bad length,
  // as the rows below expect.
  int result;
  size_t written;  // leading bytes that the call rewrites; the rest stays as it was
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class CipherExportCases : public ::testing::TestWithParam<ExportCase> {
 protected:
  void SetUp() override { ExpectTestKey(); }
};

TEST_P(CipherExportCases, ResultAndBytesWritten) {
  const ExportCase& c = GetParam();
  // Extra bytes past len expose writes beyond the rounded length: RC5 with len 13 writes 16 bytes,
  // so bytes 16 to 44 of the 45-byte buffer must be unchanged.
  constexpr size_t kGuard = 32;
  // std::max keeps a negative len from becoming a huge size_t; INT_MIN yields just the 32 guard
  // bytes.
  const Bytes before = test::Pattern(static_cast<size_t>(std::max(c.len, 0)) + kGuard, 77);
  Bytes buf = before;
  EXPECT_EQ(Call(c.op, c.type, buf.data(), c.len), c.result);
  EXPECT_TRUE(std::equal(buf.begin() + c.written, buf.end(), before.begin() + c.written))
      << "bytes past " << c.written << " were changed";
  // Rows that write nothing (NONE types, refused or invalid calls) skip the check that the written
  // bytes changed.
  if (c.written != 0) {
    EXPECT_FALSE(std::equal(buf.begin(), buf.begin() + c.written, before.begin())) << "nothing was enciphered";
  }
}

// RC5 encryption pads up to a multiple of 8 (13 to 16, 5 to 8), while decrypting 13 bytes touches
// only the one whole block; type numbers 7 and -1 behave as RC5. Blowfish refuses lengths that are
// not a multiple of 8. A length above 20480 or below 0 gives -1, even 20488, which is a whole
// number of blocks.
INSTANTIATE_TEST_SUITE_P(
    Exports, CipherExportCases,
    ::testing::Values(
        ExportCase{"NoneEncrypt", Op::kEncrypt, CIPHER_NONE, 13, 13, 0},
        ExportCase{"NoneDecrypt", Op::kDecrypt, CIPHER_NONE, 13, 13, 0},
        ExportCase{"None2Encrypt", Op::kEncrypt, CIPHER_NONE2, 13, 13, 0},
        ExportCase{"None2Decrypt", Op::kDecrypt, CIPHER_NONE2, 13, 13, 0},
        ExportCase{"Rc5Encrypt13WritesThreeBytesMore", Op::kEncrypt, CIPHER_RC5, 13, 16, 16},
        ExportCase{"Rc5Encrypt16", Op::kEncrypt, CIPHER_RC5, 16, 16, 16},
        ExportCase{"Rc5Encrypt5", Op::kEncrypt, CIPHER_RC5, 5, 8, 8},
        ExportCase{"Rc5Encrypt0WritesNothing", Op::kEncrypt, CIPHER_RC5, 0, 0, 0},
        ExportCase{"Rc5EncryptLargest", Op::kEncrypt, CIPHER_RC5, 20480, 20480, 20480},
        ExportCase{"Rc5Decrypt13LeavesTheTail", Op::kDecrypt, CIPHER_RC5, 13, 13, 8},
        ExportCase{"Type7IsRc5", Op::kEncrypt, 7, 13, 16, 16},
        ExportCase{"NegativeTypeIsRc5", Op::kEncrypt, -1, 13, 16, 16},
        ExportCase{"BlowfishEncrypt12Refused", Op::kEncrypt, CIPHER_BLOWFISH, 12, 0, 0},
        ExportCase{"BlowfishDecrypt12Refused", Op::kDecrypt, CIPHER_BLOWFISH, 12, 0, 0},
        ExportCase{"BlowfishEncrypt7Refused", Op::kEncrypt, CIPHER_BLOWFISH, 7, 0, 0},
        ExportCase{"BlowfishEncrypt16", Op::kEncrypt, CIPHER_BLOWFISH, 16, 16, 16},
        ExportCase{"BlowfishDecrypt16", Op::kDecrypt, CIPHER_BLOWFISH, 16, 16, 16},
        ExportCase{"Rc4Encrypt10", Op::kEncrypt, CIPHER_RC4, 10, 10, 10},
        ExportCase{"Rc5LengthAboveLimit", Op::kEncrypt, CIPHER_RC5, 20481, -1, 0},
        ExportCase{"NoneLengthAboveLimit", Op::kEncrypt, CIPHER_NONE, 20481, -1, 0},
        ExportCase{"BlowfishLengthAboveLimit", Op::kDecrypt, CIPHER_BLOWFISH, 20488, -1, 0},
        ExportCase{"Rc5NegativeLength", Op::kDecrypt, CIPHER_RC5, -1, -1, 0},
        ExportCase{"Rc4NegativeLength", Op::kEncrypt, CIPHER_RC4, -8, -1, 0},
        ExportCase{"NoneNegativeLength", Op::kDecrypt, CIPHER_NONE2, INT_MIN, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class CipherExports : public ::testing::Test {
 protected:
  void SetUp() override { ExpectTestKey(); }
};

// 64 bytes is eight whole blocks, so the export's output must equal the library's own RC5 buffer
// routine under a key expanded from the test key.
TEST_F(CipherExports, Rc5IsTheStandardCipherUnderTheConfiguredKey) {
  Rc5Key k;
  Rc5Expand(k, test::FromText(test::kTestKey).data());
  Bytes expected = test::Pattern(64, 11), buf = expected;
  Rc5EncipherBuffer(k, expected.data(), expected.size());
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, buf.data(), 64), 64);
  EXPECT_EQ(buf, expected);
}

// Encrypting 21 bytes writes 24, so each buffer is resized to 24 first. Every listed type number,
// including INT_MAX and INT_MIN, must give the CIPHER_RC5 ciphertext and decrypt back.
TEST_F(CipherExports, EveryOtherTypeNumberIsRc5) {
  const Bytes plain = test::Pattern(21, 12);
  Bytes reference = plain;
  reference.resize(24);
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, reference.data(), 21), 24);
  for (int type : {5, 7, 255, INT_MAX, -1, INT_MIN}) {
    Bytes buf = plain;
    buf.resize(24);
    EXPECT_EQ(QEL_ASSIST_Encrypt(type, buf.data(), 21), 24) << type;
    EXPECT_EQ(buf, reference) << type;
    EXPECT_EQ(QEL_ASSIST_Decrypt(type, buf.data(), 24), 24) << type;
    // Only the first 21 bytes are compared; the three bytes that padding added are not part of the
    // plaintext.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buf.begin())) << type;
  }
}

// Encrypting 13 bytes writes 16; decrypting all 16 then shows which plaintext filled bytes 13 to
// 15.
TEST_F(CipherExports, Rc5TailBlockTakesPlaintextFromTheLastWholeBlock) {
  const Bytes plain = test::Pattern(16, 13);
  Bytes buf = plain;
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, buf.data(), 13), 16);
  ASSERT_EQ(QEL_ASSIST_Decrypt(CIPHER_RC5, buf.data(), 16), 16);
  // Bytes 8 to 12 of the input, then bytes 5 to 7 of the first block.
  EXPECT_EQ(ToHex(buf.data(), 13), ToHex(plain.data(), 13));
  EXPECT_EQ(ToHex(buf.data() + 13, 3), ToHex(plain.data() + 5, 3));
}

// With only 5 bytes there is no whole block to draw the tail from, so bytes 5 to 7 come back as
// zeros and the pattern bytes there are overwritten.
TEST_F(CipherExports, Rc5ShortBufferIsPaddedWithZeros) {
  Bytes buf = test::Pattern(8, 14);
  const Bytes plain = buf;
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, buf.data(), 5), 8);
  ASSERT_EQ(QEL_ASSIST_Decrypt(CIPHER_RC5, buf.data(), 8), 8);
  EXPECT_EQ(ToHex(buf), ToHex(plain.data(), 5) + "000000");
}

TEST_F(CipherExports, Rc5RoundTrip24Bytes) {
  const Bytes plain = test::Pattern(24, 15);
  Bytes buf = plain;
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, buf.data(), 24), 24);
  ASSERT_EQ(QEL_ASSIST_Decrypt(CIPHER_RC5, buf.data(), 24), 24);
  EXPECT_EQ(buf, plain);
}

TEST_F(CipherExports, BlowfishRoundTrip8Bytes) {
  const Bytes plain = test::Pattern(8, 16);
  Bytes buf = plain;
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_BLOWFISH, buf.data(), 8), 8);
  EXPECT_NE(buf, plain);
  ASSERT_EQ(QEL_ASSIST_Decrypt(CIPHER_BLOWFISH, buf.data(), 8), 8);
  EXPECT_EQ(buf, plain);
}

// A null buffer gives -1 for RC5 and Blowfish, even with length 0. RC4 returns 0, and the NONE
// types return the length unchanged.
TEST_F(CipherExports, NullBuffers) {
  EXPECT_EQ(QEL_ASSIST_Decrypt(CIPHER_RC5, nullptr, 16), -1);
  EXPECT_EQ(QEL_ASSIST_Decrypt(CIPHER_RC5, nullptr, 0), -1);
  EXPECT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, nullptr, 16), -1);
  EXPECT_EQ(QEL_ASSIST_Encrypt(CIPHER_BLOWFISH, nullptr, 16), -1);
  EXPECT_EQ(QEL_ASSIST_Decrypt(CIPHER_BLOWFISH, nullptr, 16), -1);
  EXPECT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC4, nullptr, 16), 0);
  EXPECT_EQ(QEL_ASSIST_Decrypt(CIPHER_RC4, nullptr, 16), 0);
  EXPECT_EQ(QEL_ASSIST_Encrypt(CIPHER_NONE, nullptr, 16), 16);
  EXPECT_EQ(QEL_ASSIST_Decrypt(CIPHER_NONE2, nullptr, 16), 16);
}

// Two calls must return the same pointer, not just equal text.
TEST(AssistVersion, SameTextAtTheSameAddress) {
  const char* first = QEL_ASSIST_GetVersion();
  EXPECT_STREQ(first, "SDK_DVS_KM_TQ_52C0_V1.00B07D04");
  EXPECT_EQ(QEL_ASSIST_GetVersion(), first);
}

}  // namespace
}  // namespace qel::assist
