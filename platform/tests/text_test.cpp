/*
 * Tests conversion between UTF-8 and GBK: strings that round-trip both ways, inputs each direction
 * must refuse with nullopt, a long text, and many threads converting at once. CopyFixedGbk is then
 * checked as it fills a fixed n-byte field. It keeps at most n - 1 bytes, cuts only between whole
 * characters, zero-fills the rest and never writes past n.
 */
#include "qel/text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qel {
namespace {

using namespace std::string_literals;

struct TextPair {
  std::string utf8;
  std::string gbk;
};

class GbkRoundTrip : public ::testing::TestWithParam<TextPair> {};

// Each pair must convert exactly in both directions, including the empty string and an embedded
// NUL. The s suffix keeps "a\0b" at three bytes.
TEST_P(GbkRoundTrip, ConvertsBothWays) {
  const TextPair& c = GetParam();
  EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
  EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
}

// GBK byte values from the published code page 936 table.
INSTANTIATE_TEST_SUITE_P(Text, GbkRoundTrip,
                         ::testing::Values(TextPair{"", ""}, TextPair{"Channel 1", "Channel 1"},
                                           TextPair{"通道01", "\xCD\xA8\xB5\xC0" "01"},
                                           TextPair{"视频", "\xCA\xD3\xC6\xB5"},
                                           TextPair{"a\0b"s, "a\0b"s}));

class InvalidGbk : public ::testing::TestWithParam<std::string> {};

// Bad input gives nullopt, never a partial string.
TEST_P(InvalidGbk, IsRefused) { EXPECT_EQ(GbkToUtf8(GetParam()), std::nullopt); }

INSTANTIATE_TEST_SUITE_P(Text, InvalidGbk,
                         ::testing::Values("\x81"s,             // lead byte cut off at the end
                                           "ab\xCD"s,           // the same after text
                                           "\x81\x20"s,         // trail byte out of range
                                           "\xA1\x7F"s,         // trail byte 0x7F
                                           "\xFF"s));           // not a lead byte

class InvalidUtf8 : public ::testing::TestWithParam<std::string> {};

TEST_P(InvalidUtf8, IsRefused) { EXPECT_EQ(Utf8ToGbk(GetParam()), std::nullopt); }

INSTANTIATE_TEST_SUITE_P(Text, InvalidUtf8,
                         ::testing::Values("\xC3\x28"s,          // bad continuation
                                           "\xE9\x80"s,          // cut sequence
                                           "\xC0\xAF"s,          // overlong
                                           "\xED\xA0\x80"s,      // surrogate
                                           "\xF0\x9F\x98\x80"s));  // no GBK form (emoji)

// 5000 repetitions make 10000 characters and 20000 GBK bytes, enough that the output must grow
// well past any small first guess at its size.
TEST(Text, LongTextGrowsTheOutput) {
  std::string utf8;
  std::string gbk;
  for (int i = 0; i < 5000; ++i) {
    utf8 += "通道";
    gbk += "\xCD\xA8\xB5\xC0";
  }
  EXPECT_EQ(Utf8ToGbk(utf8), gbk);
  EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(Text, ConvertsOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  // Each thread writes only its own slot of ok, so no two threads share a counter.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&ok, t] {
      for (int i = 0; i < 500; ++i) {
        if (GbkToUtf8("\xCD\xA8\xB5\xC0" "01") == "通道01" && Utf8ToGbk("视频") == "\xCA\xD3\xC6\xB5") {
          ++ok[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 500);
}

struct FixedCase {
  std::string gbk;
  size_t n;
  std::string expected;  // the bytes before the zero fill
};

class CopyFixed : public ::testing::TestWithParam<FixedCase> {};

TEST_P(CopyFixed, CutsWholeCharactersAndZeroFills) {
  const FixedCase& c = GetParam();
  // The field is n + 4 bytes, all 0x55. The four bytes past n must keep that value.
  std::vector<char> field(c.n + 4, '\x55');  // guard bytes after the field
  CopyFixedGbk(field.data(), c.n, c.gbk);
  EXPECT_EQ(std::string(field.data(), c.expected.size()), c.expected);
  for (size_t i = c.expected.size(); i < c.n; ++i) EXPECT_EQ(field[i], '\0') << i;
  for (size_t i = c.n; i < field.size(); ++i) EXPECT_EQ(field[i], '\x55') << "wrote past the field";
}

const std::string kTongDao01 = "\xCD\xA8\xB5\xC0" "01";  // "通道01"

// One byte is always left for the zero. With n = 6, five bytes are kept. With n = 4 only three
// bytes fit, and the second two-byte character would be split, so two bytes remain. The ASCII case
// keeps n - 1 = 3 bytes.
INSTANTIATE_TEST_SUITE_P(
    Text, CopyFixed,
    ::testing::Values(FixedCase{kTongDao01, 32, kTongDao01},
                      FixedCase{kTongDao01, 7, kTongDao01},         // exactly fits with the zero
                      FixedCase{kTongDao01, 6, kTongDao01.substr(0, 5)},
                      FixedCase{kTongDao01, 5, kTongDao01.substr(0, 4)},
                      FixedCase{kTongDao01, 4, kTongDao01.substr(0, 2)},  // 道 would be split
                      FixedCase{kTongDao01, 2, ""},                        // 通 would be split
                      FixedCase{kTongDao01, 1, ""},
                      FixedCase{"a\xCD\xA8", 3, "a"},
                      FixedCase{"abcdef", 4, "abc"},
                      FixedCase{"", 8, ""}));

TEST(Text, CopyFixedIntoNothingWritesNothing) {
  char c = 'x';
  // With n = 0 not even the terminating zero is written.
  CopyFixedGbk(&c, 0, "abc");
  EXPECT_EQ(c, 'x');
}

}  // namespace
}  // namespace qel
