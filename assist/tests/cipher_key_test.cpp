/*
 * Table-driven checks of ParseCipherKey. Each case gives raw key text, whether it came from a
 * file, and the expected status; on kOk the parsed key must equal the first 16 characters of the
 * text. The cases show that only file text may end in one trailing LF, and that CR LF or two
 * newlines fail on length. A byte above 0x7f or a zero byte fails as a bad character, while 0x7f
 * itself is accepted.
 */
#include <gtest/gtest.h>

#include <string>

#include "cipher_key.h"

namespace qel::assist {
namespace {

struct KeyCase {
  const char* name;
  std::string text;
  // True lets a single trailing newline through; the same text with false fails with kBadLength.
  bool fromFile;
  KeyStatus status;
};

// Makes gtest print only the case name in failure messages.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class CipherKeyParsing : public ::testing::TestWithParam<KeyCase> {};

TEST_P(CipherKeyParsing, AcceptsOnlySixteenAsciiCharacters) {
  CipherKey key{};
  EXPECT_EQ(ParseCipherKey(GetParam().text, GetParam().fromFile, key), GetParam().status);
  if (GetParam().status == KeyStatus::kOk) {
    // substr(0, 16) drops the newline of the file cases, so "qel0test1key2abc\n" must parse to the
    // 16 letters alone.
    EXPECT_EQ(std::string(key.begin(), key.end()), GetParam().text.substr(0, 16));
  }
}

// The lambda turns each case name into the test name, for example
// Keys/CipherKeyParsing.AcceptsOnlySixteenAsciiCharacters/ZeroByte; ZeroByte builds its
// std::string with an explicit length of 16 because a literal would stop at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Keys, CipherKeyParsing,
    ::testing::Values(KeyCase{"Plain", "qel0test1key2abc", false, KeyStatus::kOk},
                      KeyCase{"FileWithNewline", "qel0test1key2abc\n", true, KeyStatus::kOk},
                      KeyCase{"FileWithoutNewline", "qel0test1key2abc", true, KeyStatus::kOk},
                      KeyCase{"NewlineFromEnvironment", "qel0test1key2abc\n", false, KeyStatus::kBadLength},
                      KeyCase{"FileWithTwoNewlines", "qel0test1key2abc\n\n", true, KeyStatus::kBadLength},
                      KeyCase{"FileWithCrLf", "qel0test1key2abc\r\n", true, KeyStatus::kBadLength},
                      KeyCase{"Empty", "", false, KeyStatus::kBadLength},
                      KeyCase{"FifteenCharacters", "qel0test1key2ab", false, KeyStatus::kBadLength},
                      KeyCase{"SeventeenCharacters", "qel0test1key2abcd", false, KeyStatus::kBadLength},
                      KeyCase{"HighestAsciiByte", "qel0test1key2ab\x7f", false, KeyStatus::kOk},
                      KeyCase{"ByteAbove127", "qel0test1key2ab\x80", false, KeyStatus::kBadCharacter},
                      KeyCase{"Utf8Letter", "qel0test1key2\xc3\xa9" "a", false, KeyStatus::kBadCharacter},
                      KeyCase{"ZeroByte", std::string("qel0test\0key2abc", 16), true, KeyStatus::kBadCharacter},
                      KeyCase{"PunctuationAndSpace", "a b-c.d/e:f=g+h!", false, KeyStatus::kOk}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::assist
