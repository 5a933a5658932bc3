// The record helpers the pages share: the one leading-number reader with the
// limits each caller gives, and the store of an edit's number.
#include "pages/page_records.h"

#include <gtest/gtest.h>

#include <climits>

namespace qel::config {
namespace {

TEST(PageRecords, LeadingNumberReadsAsTheClassicConversionWithinTheCallersLimits) {
  struct Case {
    const char* text;
    long long lo, hi, expected;
  };
  const Case cases[] = {
      {"", 0, 100, 0},          {"abc", -5, 5, 0},         {"42", 0, 100, 42},
      {"42abc", 0, 100, 42},    {"  7", 0, 100, 7},        {"-5", -10, 10, -5},
      {"-5", 0, 10, 0},         {"+9", 0, 10, 9},          {"601", 1, 600, 600},
      {"99999999999999999999", INT32_MIN, INT32_MAX, INT32_MAX},
      {"-99999999999999999999", INT32_MIN, INT32_MAX, INT32_MIN},
      {"99999999999999999999", LLONG_MIN, LLONG_MAX, LLONG_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeadingNumber(c.text, c.lo, c.hi), c.expected) << '"' << c.text << "\" in " << c.lo << ".." << c.hi;
  }
}

TEST(PageRecords, AnEditsNumberFillsItsFieldAndAnEmptyEditStoresZero) {
  struct Case {
    const char* text;
    size_t width;
    Record expected;
  };
  const Case cases[] = {
      {"", 2, {0xAA, 0, 0, 0xAA}},       {"3600", 2, {0xAA, 0x10, 0x0E, 0xAA}},
      {"70000", 2, {0xAA, 0xFF, 0xFF, 0xAA}}, {"", 1, {0xAA, 0, 0xBB, 0xAA}},
      {"99", 1, {0xAA, 99, 0xBB, 0xAA}},  {"300", 1, {0xAA, 0xFF, 0xBB, 0xAA}},
  };
  for (const Case& c : cases) {
    Record r = {0xAA, 0x11, 0xBB, 0xAA};
    // Writes width bytes at offset 1, low byte first, clamped to what the width holds. 3600 =
    // 0x0E10 gives 0x10, 0x0E; 70000 gives 0xFFFF; 300 in one byte gives 0xFF. The 0xBB at 2 shows
    // that a one-byte store leaves its neighbour alone.
    StoreEditNumber(r, 1, c.width, c.text);
    EXPECT_EQ(r, c.expected) << '"' << c.text << "\" width " << c.width;
  }
}

}  // namespace
}  // namespace qel::config
