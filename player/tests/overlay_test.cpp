// The analysis overlay drawn over a black image from a table of records.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis_overlay.h"
#include "qel/draw.h"

namespace {

using qel::player::DrawAnalysisOverlay;

constexpr uint32_t kGreen = 0x0000FF00;  // image pixels (0x00RRGGBB)
constexpr uint32_t kRed = 0x00FF0000;
constexpr uint32_t kBlack = 0;

// One rule as RecordOf lays it out. More than 16 points are counted in the point byte but only the
// first 16 are written, and rectCount can claim more rects than are stored.
struct Rule {
  std::vector<std::pair<int, int>> points;
  int type = 0;
  int state = 0;
  int subType = 0;
  int direction = 0;
  std::vector<std::array<int, 4>> rects;
  int rectCount = -1;  // -1: the number of rects
};

// Builds a record. It starts with a 4-byte head whose last byte is the rule count: ruleCount when
// it is not negative, so 255 can be forced. Then each rule gets an 80-byte block plus 24 bytes per
// rect. One rule with two points and no rects gives 4 + 80 = 84 bytes.
std::vector<uint8_t> RecordOf(const std::vector<Rule>& rules, int ruleCount = -1) {
  std::vector<uint8_t> rec(4, 0);
  rec[3] = static_cast<uint8_t>(ruleCount < 0 ? rules.size() : ruleCount);
  // Stores v as 16 bits, low byte first; only the low 16 bits of v are kept.
  auto put16 = [](uint8_t* p, int v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; };
  for (const Rule& r : rules) {
    std::vector<uint8_t> b(80 + r.rects.size() * 24, 0);
    b[0] = static_cast<uint8_t>(r.points.size());
    // Points sit as x,y pairs from offset 4. The cap at 16 keeps the last pair below offset 68,
    // where the type byte starts.
    for (size_t k = 0; k < r.points.size() && k < 16; ++k) {
      put16(&b[4 + 4 * k], r.points[k].first);
      put16(&b[6 + 4 * k], r.points[k].second);
    }
    b[68] = static_cast<uint8_t>(r.type);
    b[69] = static_cast<uint8_t>(r.state);
    put16(&b[70], r.subType);
    b[72] = static_cast<uint8_t>(r.direction);
    // The rect count is copied in the machine's own byte order, unlike the 16-bit fields written
    // byte by byte.
    const uint32_t count = r.rectCount < 0 ? static_cast<uint32_t>(r.rects.size()) : static_cast<uint32_t>(r.rectCount);
    std::memcpy(&b[76], &count, 4);
    for (size_t k = 0; k < r.rects.size(); ++k) {
      // Each rect's four coordinates start 8 bytes into its 24-byte slot; the first 8 bytes of the
      // slot stay zero.
      for (int j = 0; j < 4; ++j) put16(&b[80 + 24 * k + 8 + 2 * j], r.rects[k][j]);
    }
    rec.insert(rec.end(), b.begin(), b.end());
  }
  return rec;
}

// One pixel to check after drawing, compared on its low 24 bits.
struct Probe {
  int x, y;
  uint32_t pixel;
};

// A ruleCount of -1 takes the rule vector's size. result is what DrawAnalysisOverlay must return.
// An empty probe list means every pixel of the image must stay black.
struct OverlayCase {
  std::string name;
  std::vector<Rule> rules;
  int ruleCount;
  size_t cut;  // bytes cut off the end of the record
  int width, height;
  bool result;
  std::vector<Probe> probes;
};

class Overlay : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(Overlay, DrawsTheRulesAsTheRecordSays) {
  const OverlayCase& c = GetParam();
  std::vector<uint8_t> rec = RecordOf(c.rules, c.ruleCount);
  // The cut is made after the rule count and rect counts are written, so the record still promises
  // data it no longer holds.
  rec.resize(rec.size() - c.cut);
  // The record lives in a buffer of exactly its size, so a read past it is caught.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[rec.size()]);
  std::memcpy(exact.get(), rec.data(), rec.size());
  HDC dc = qel::CreateMemoryDC(c.width, c.height);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(DrawAnalysisOverlay(dc, c.width, c.height, exact.get(), rec.size()), c.result);
  std::vector<uint32_t> px;
  int w, h;
  ASSERT_TRUE(qel::GetDCPixels(dc, &px, &w, &h));
  for (const Probe& p : c.probes) {
    // Only the low 24 bits are compared, so whatever the DC keeps in the top byte does not matter.
    EXPECT_EQ(px[static_cast<size_t>(p.y) * w + p.x] & 0xFFFFFF, p.pixel) << "at " << p.x << "," << p.y;
  }
  // Used by RuleCount255DrawsNothing, where nothing at all may be drawn.
  if (c.probes.empty()) {
    for (uint32_t v : px) ASSERT_EQ(v & 0xFFFFFF, kBlack);
  }
  qel::DeleteDC(dc);
}

// A horizontal two-point line on y = 100 from x 20 to 200. In a 704x576 image it is expected at
// twice those coordinates, so (60,100) becomes (120,200).
const Rule kLine{{{20, 100}, {200, 100}}, 0, 0, 0, 0, {}};

// In RuleCutShortEndsTheDrawing the 10 bytes come off the second rule's 80-byte block. The first
// line is drawn and the cut one is not, while the call still returns true.
INSTANTIATE_TEST_SUITE_P(
    Records, Overlay,
    ::testing::Values(
        OverlayCase{"RuleCount255DrawsNothing", {kLine}, 255, 0, 352, 288, false, {}},
        OverlayCase{"LineOfTypeZeroIsGreen", {kLine}, -1, 0, 352, 288, true,
                    {{60, 100, kGreen}, {150, 100, kGreen}, {60, 120, kBlack}}},
        OverlayCase{"ScaledTwiceInAWindowOfTwiceTheSize", {kLine}, -1, 0, 704, 576, true,
                    {{120, 200, kGreen}, {120, 100, kBlack}}},
        OverlayCase{"TypeThirtyIsAlwaysRed",
                    {Rule{{{20, 50}, {300, 50}, {300, 250}}, 30, 0, 0, 0, {}}}, -1, 0, 352, 288, true,
                    {{100, 50, kRed}, {300, 150, kRed}}},
        OverlayCase{"HiddenRuleDrawsNoLineAndNoRects",
                    {Rule{{{20, 50}, {300, 50}, {300, 250}}, 0, 0, 30, 0, {{{10, 10, 100, 100}}}}}, -1, 0,
                    352, 288, true, {{100, 50, kBlack}, {10, 50, kBlack}}},
        OverlayCase{"OtherTypesAreInAlarm", {Rule{{{20, 60}, {200, 60}, {200, 200}}, 5, 0, 0, 0, {}}}, -1, 0,
                    352, 288, true, {{100, 60, kRed}}},
        OverlayCase{"RectanglesRedAndGreenForTypeTwenty",
                    {Rule{{}, 3, 0, 0, 0, {{{10, 10, 100, 100}}}},
                     Rule{{}, 20, 0, 0, 0, {{{150, 150, 250, 250}, {1024, 0, 10, 10}}}}},
                    -1, 0, 352, 288, true, {{50, 10, kRed}, {200, 150, kGreen}, {5, 5, kBlack}}},
        OverlayCase{"CounterShowsRuleZerosRectangles",
                    {Rule{{{20, 40}, {200, 40}, {200, 100}}, 10, 0, 0, 0,
                          {{{300, 10, 340, 30}}, {{300, 40, 340, 60}}, {{300, 70, 340, 90}}}},
                     Rule{{{20, 150}, {200, 150}, {200, 200}}, 10, 0, 0, 0, {}}},
                    -1, 0, 352, 288, true, {{100, 40, kGreen}, {100, 150, kRed}, {320, 10, kRed}}},
        OverlayCase{"RuleCutShortEndsTheDrawing", {kLine, Rule{{{20, 200}, {200, 200}}, 5, 0, 0, 0, {}}}, -1,
                    10, 352, 288, true, {{60, 100, kGreen}, {60, 200, kBlack}}},
        OverlayCase{"RectanglesPastTheEndAreNotRead",
                    {Rule{{{20, 100}, {200, 100}}, 0, 0, 0, 0, {{{10, 10, 50, 50}}}, 200}}, -1, 0, 352, 288,
                    true, {{60, 100, kGreen}, {30, 10, kBlack}}}),
    [](const auto& info) { return info.param.name; });

TEST(OverlayCounter, TextAppearsAtTheScaledPlace) {
  Rule counter{{{20, 40}, {200, 40}}, 10, 0, 0, 0, {{{300, 10, 340, 30}}, {{300, 40, 340, 60}}}};
  std::vector<uint8_t> rec = RecordOf({counter});
  HDC dc = qel::CreateMemoryDC(352, 288);
  ASSERT_TRUE(DrawAnalysisOverlay(dc, 352, 288, rec.data(), rec.size()));
  std::vector<uint32_t> px;
  int w, h;
  ASSERT_TRUE(qel::GetDCPixels(dc, &px, &w, &h));
  int green = 0;
  // Rows 270 to 287 are the bottom 18 rows of the 288-row image. More than 20 green pixels in
  // columns 10 to 119 there are taken as the counter's text.
  for (int y = 270; y < 288; ++y) {
    for (int x = 10; x < 120; ++x) green += (px[y * w + x] & 0xFFFFFF) == kGreen;
  }
  EXPECT_GT(green, 20);  // "Count : 2" in green
  qel::DeleteDC(dc);
}

}  // namespace
