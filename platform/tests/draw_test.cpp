/*
 * These tests cover the drawing-context layer: handle lifetime and refusal of bad images, the
 * state setters, rectangles, lines, polygons and paths with both fill modes, text in UTF-8 and
 * GBK, and stretched copies of the OSD icons. Most tests draw through DrawTest, which wraps a
 * caller-owned image whose rows end in padding. Its TearDown checks that neither the padding nor
 * any pixel's top byte was written. Colours go in as COLORREF values built with Rgb and are
 * checked as 0x00RRGGBB pixels. Text tests render into fresh memory contexts and compare the masks
 * of pixels the text set.
 */
#include "qel/draw.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qel/osd_icons.h"
#include "qel/text.h"

namespace qel {
namespace {

constexpr uint32_t kBackground = 0x00204060;  // 0x00RRGGBB
// Rgb gives 0x00BBGGRR, so kRed shows up in the image as the pixel 0x00FF0000 and kBlue as
// 0x000000FF.
constexpr COLORREF kRed = Rgb(255, 0, 0);
constexpr COLORREF kBlue = Rgb(0, 0, 255);
constexpr COLORREF kGreen = Rgb(0, 255, 0);

// A caller-owned image with a drawing context over it. The stride leaves a few
// unused pixels at the end of every row, which must never be written.
class DrawTest : public ::testing::Test {
 protected:
  static constexpr int kW = 80;
  static constexpr int kH = 60;
  // Each row has three padding pixels; CreateImageDC gets the stride in bytes, kStridePx * 4 =
  // 332.
  static constexpr int kStridePx = kW + 3;
  // This fills the padding and is checked in TearDown; every pixel inside the image is overwritten
  // with kBackground in SetUp.
  static constexpr uint32_t kPad = 0xDEADBEEF;

  void SetUp() override {
    image_.assign(static_cast<size_t>(kStridePx) * kH, kPad);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) At(x, y) = kBackground;
    }
    dc_ = CreateImageDC(image_.data(), kW, kH, kStridePx * 4);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(DeleteDC(dc_));
    for (int y = 0; y < kH; ++y) {
      // Padding must keep its fill value after any drawing, and drawn pixels must keep the top
      // byte zero.
      for (int x = kW; x < kStridePx; ++x) ASSERT_EQ(At(x, y), kPad) << "row padding written";
      for (int x = 0; x < kW; ++x) ASSERT_EQ(At(x, y) >> 24, 0u) << "top byte set at " << x << "," << y;
    }
  }

  // The index steps by the padded stride in pixels, not by kW.
  uint32_t& At(int x, int y) { return image_[static_cast<size_t>(y) * kStridePx + static_cast<size_t>(x)]; }
  std::vector<uint32_t> Snapshot() const { return image_; }
  // Pixels that differ from the snapshot, as (x, y) pairs.
  std::vector<std::pair<int, int>> Changed(const std::vector<uint32_t>& before) {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // Only the visible width is compared, so padding never counts as a change.
        if (At(x, y) != before[static_cast<size_t>(y) * kStridePx + static_cast<size_t>(x)]) out.emplace_back(x, y);
      }
    }
    return out;
  }
  // The rectangle is half-open: right and bottom are outside, as for the fills tested below.
  bool Inside(int x, int y, const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

  std::vector<uint32_t> image_;
  HDC dc_ = nullptr;
};

// --- handles ---------------------------------------------------------------

TEST(DrawHandles, AreNeverReusedAndStaleOnesAreRefused) {
  std::vector<uint32_t> px(16 * 16, kBackground);
  std::set<HDC> seen;
  for (int i = 0; i < 100; ++i) {
    // The loop alternates context kinds, so both share one handle sequence; 64 is the stride of 16
    // pixels in bytes.
    HDC dc = (i % 2) ? CreateMemoryDC(8, 8) : CreateImageDC(px.data(), 16, 16, 64);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(seen.insert(dc).second) << "handle reused";
    EXPECT_TRUE(IsDC(dc));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(IsDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
  }
  // A deleted handle is refused by every call. Drawing calls return false, SetTextColor returns
  // kInvalidColor and SetBkMode returns 0.
  const HDC stale = *seen.begin();
  EXPECT_FALSE(FillRect(stale, RECT{0, 0, 16, 16}, kRed));
  EXPECT_FALSE(TextOut(stale, 0, 0, "x"));
  EXPECT_FALSE(LineTo(stale, 5, 5));
  EXPECT_FALSE(StretchBlt(stale, 0, 0, 4, 4, RecordIcon(), 0, 0, 24, 24));
  EXPECT_EQ(SetTextColor(stale, kRed), kInvalidColor);
  EXPECT_EQ(SetBkMode(stale, TRANSPARENT), 0);
  EXPECT_FALSE(IsDC(nullptr));
  EXPECT_FALSE(FillRect(nullptr, RECT{0, 0, 1, 1}, kRed));
  for (uint32_t p : px) EXPECT_EQ(p, kBackground);  // nothing reached the image
}

struct BadImage {
  const char* what;
  int width, height, stride;
  bool nullPixels;
};

class DrawCreateRefuses : public ::testing::TestWithParam<BadImage> {};

TEST_P(DrawCreateRefuses, BadImage) {
  std::vector<uint32_t> px(64 * 64);
  const BadImage& b = GetParam();
  // Each case must yield a null handle; px is large enough for every case except the null one,
  // which passes no pixels.
  EXPECT_EQ(CreateImageDC(b.nullPixels ? nullptr : px.data(), b.width, b.height, b.stride), nullptr);
}

// A stride of 28 is below 8 * 4 and 34 is not a multiple of 4. The wide case has a stride of
// exactly width * 4, so it is refused for its width alone.
INSTANTIATE_TEST_SUITE_P(Cases, DrawCreateRefuses,
                         ::testing::Values(BadImage{"null", 8, 8, 32, true}, BadImage{"zero width", 0, 8, 32, false},
                                           BadImage{"negative height", 8, -1, 32, false},
                                           BadImage{"short stride", 8, 8, 28, false},
                                           BadImage{"unaligned stride", 8, 8, 34, false},
                                           BadImage{"too wide", 40000, 1, 160000, false}),
                         [](const auto& info) {
                           std::string n = info.param.what;
                           // Parameter names may hold only letters, digits and underscores, so
                           // spaces become underscores.
                           for (char& ch : n) ch = (ch == ' ') ? '_' : ch;
                           return n;
                         });

TEST(DrawHandles, DeleteWaitsForDrawingInProgressAndThenNothingIsWritten) {
  std::vector<uint32_t> px(200 * 200, kBackground);
  HDC dc = CreateImageDC(px.data(), 200, 200, 800);
  ASSERT_NE(dc, nullptr);
  std::atomic<int> draws{0};
  std::thread painter([&] {
    COLORREF c = 0;
    while (FillRect(dc, RECT{0, 0, 200, 200}, c++)) draws.fetch_add(1);
  });
  while (draws.load() < 20) std::this_thread::yield();
  // The snapshot is taken as soon as DeleteDC returns and compared after the join. Any fill that
  // lands after the delete therefore shows up as a difference.
  ASSERT_TRUE(DeleteDC(dc));
  const std::vector<uint32_t> after = px;
  painter.join();
  EXPECT_EQ(px, after) << "image written after DeleteDC returned";
}

TEST(DrawHandles, MemoryContextOwnsABlackImage) {
  HDC dc = CreateMemoryDC(5, 3);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(FillRect(dc, RECT{1, 1, 3, 2}, kRed));
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(GetDCPixels(dc, &px, &w, &h));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // The 5 x 3 image is read row by row: {1, 1, 3, 2} covers row 1 at x 1 and 2, which are indices
  // 6 and 7; the rest stays black.
  const std::vector<uint32_t> expected{0, 0, 0, 0, 0, 0, 0x00FF0000, 0x00FF0000, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(px, expected);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(GetDCPixels(dc, &px, &w, &h));
}

// A new context starts with text colour 0, background white, OPAQUE, R2_COPYPEN, ALTERNATE, font
// height 0, a black pen of width 1, a non-hollow brush and position (0, 0). An unknown mode
// returns 0 and leaves the old value: after SetBkMode(dc, 7), setting OPAQUE still returns
// TRANSPARENT.
TEST(DrawState, SettersReturnThePreviousValueAndRefuseUnknownModes) {
  HDC dc = CreateMemoryDC(4, 4);
  EXPECT_EQ(SetTextColor(dc, kRed), 0u);
  EXPECT_EQ(SetTextColor(dc, kBlue), kRed);
  EXPECT_EQ(SetBkColor(dc, kGreen), 0x00FFFFFFu);
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(dc, 7), 0);
  EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
  EXPECT_EQ(SetROP2(dc, R2_NOT), R2_COPYPEN);
  EXPECT_EQ(SetROP2(dc, 99), 0);
  EXPECT_EQ(SetROP2(dc, R2_COPYPEN), R2_NOT);
  EXPECT_EQ(SetPolyFillMode(dc, WINDING), ALTERNATE);
  EXPECT_EQ(SetPolyFillMode(dc, 3), 0);
  EXPECT_EQ(SetFontHeight(dc, -20), 0);
  EXPECT_EQ(SetFontHeight(dc, 0), -20);
  EXPECT_EQ(SetTextCharacterExtra(dc, 1), 0);
  const Pen old = SelectPen(dc, Pen{kRed, 2});
  EXPECT_EQ(old.color, 0u);
  EXPECT_EQ(old.width, 1);
  EXPECT_EQ(SelectPen(dc, old).width, 2);
  // SelectBrush returns the brush it replaces, so the second call gets back kNullBrush, which is
  // hollow.
  EXPECT_FALSE(SelectBrush(dc, kNullBrush).hollow);
  EXPECT_TRUE(SelectBrush(dc, Brush{}).hollow);
  POINT prev{-1, -1};
  EXPECT_TRUE(MoveToEx(dc, 3, 2, &prev));
  EXPECT_EQ(prev.x, 0);
  EXPECT_EQ(prev.y, 0);
  DeleteDC(dc);
}

TEST(DrawState, ColorRefIsBlueGreenRedAndPixelsAreRedGreenBlue) {
  // The byte order is reversed between the two forms: red 0x12 is the low byte of the COLORREF and
  // the high colour byte of the pixel.
  EXPECT_EQ(Rgb(0x12, 0x34, 0x56), 0x00563412u);
  EXPECT_EQ(ColorRefToPixel(0x00563412u), 0x00123456u);
  EXPECT_EQ(ColorRefToPixel(0x00FF0000u), 0x000000FFu);  // the OSD's default colour is blue
}

// --- rectangles ------------------------------------------------------------

struct RectCase {
  const char* what;
  RECT rect;
};

class DrawFillRect : public DrawTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(DrawFillRect, FillsExactlyTheRectangleWithoutRightAndBottomEdges) {
  const RECT r = GetParam().rect;
  // Rgb(0x11, 0x22, 0x33) is the pixel 0x00112233; every pixel outside the rectangle must keep the
  // background.
  ASSERT_TRUE(FillRect(dc_, r, Rgb(0x11, 0x22, 0x33)));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(At(x, y), Inside(x, y, r) ? 0x00112233u : kBackground) << x << "," << y;
    }
  }
}

// The reversed, empty and outside cases must change nothing, because Inside is false everywhere
// for them; the extreme and overhanging ones are clipped to the image.
INSTANTIATE_TEST_SUITE_P(Cases, DrawFillRect,
                         ::testing::Values(RectCase{"inner", {10, 5, 20, 9}}, RectCase{"one_pixel", {3, 4, 4, 5}},
                                           RectCase{"clipped_left_top", {-5, -5, 2, 3}},
                                           RectCase{"clipped_right_bottom", {75, 55, 200, 200}},
                                           RectCase{"whole", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
                                           RectCase{"right_before_left", {20, 5, 10, 9}},
                                           RectCase{"empty", {10, 5, 10, 9}},
                                           RectCase{"outside", {100, 100, 120, 120}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(DrawTest, InvertingTwiceRestoresAndXorFlipsTheColourBits) {
  // Row 7 gets distinct colours; the largest is 79 * 0x010203 = 0x004F9EED, which still fits the
  // 24 colour bits.
  for (int x = 0; x < kW; ++x) At(x, 7) = static_cast<uint32_t>(x) * 0x010203u;
  const auto before = Snapshot();
  const RECT r{5, 3, 30, 12};
  ASSERT_TRUE(InvertRect(dc_, r));
  // Inverting flips only the 24 colour bits; x = 30 is the right edge and is left alone.
  EXPECT_EQ(At(5, 3), ~kBackground & 0x00FFFFFFu);
  EXPECT_EQ(At(9, 7), ~(9u * 0x010203u) & 0x00FFFFFFu);
  EXPECT_EQ(At(30, 3), kBackground);
  ASSERT_TRUE(InvertRect(dc_, r));
  EXPECT_EQ(image_, before);

  // The COLORREF Rgb(0xFF, 0x00, 0x0F) is XORed in as the pixel 0x00FF000F, and a second XOR
  // restores the image.
  ASSERT_TRUE(XorRect(dc_, r, Rgb(0xFF, 0x00, 0x0F)));
  EXPECT_EQ(At(6, 4), kBackground ^ 0x00FF000Fu);
  ASSERT_TRUE(XorRect(dc_, r, Rgb(0xFF, 0x00, 0x0F)));
  EXPECT_EQ(image_, before);
}

TEST_F(DrawTest, RectangleOutlinesWithThePenAndFillsTheInsideWithTheBrush) {
  SelectPen(dc_, Pen{kRed, 1});
  SelectBrush(dc_, Brush{kGreen, false});
  // Corners in reverse order give the same rectangle.
  ASSERT_TRUE(Rectangle(dc_, 20, 15, 10, 5));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint32_t want = kBackground;
      if (Inside(x, y, RECT{10, 5, 20, 15})) {
        // The outline lies on the first and last columns and rows inside the half-open rectangle,
        // x 10 and 19 and y 5 and 14; the rest is brush colour.
        want = (x == 10 || x == 19 || y == 5 || y == 14) ? 0x00FF0000u : 0x0000FF00u;
      }
      ASSERT_EQ(At(x, y), want) << x << "," << y;
    }
  }
  const auto before = Snapshot();
  SelectBrush(dc_, kNullBrush);
  SelectPen(dc_, Pen{kBlue, 1});
  // A 4 x 4 rectangle has 16 pixels, and its 12 border pixels are the only ones drawn; the 2 x 2
  // inside keeps the green from before.
  ASSERT_TRUE(Rectangle(dc_, 12, 7, 16, 11));
  EXPECT_EQ(At(13, 8), 0x0000FF00u) << "hollow brush keeps the inside";
  EXPECT_EQ(At(12, 7), 0x000000FFu);
  EXPECT_EQ(Changed(before).size(), 12u);  // the 4 x 4 border only
}

// --- lines -----------------------------------------------------------------

TEST_F(DrawTest, ThinLinesLeaveOutTheirEndPoint) {
  SelectPen(dc_, Pen{kRed, 1});
  auto before = Snapshot();
  MoveToEx(dc_, 2, 5, nullptr);
  // From x 2 to x 10 the pixels 2..9 are drawn, eight in all; the end point 10 is left out.
  ASSERT_TRUE(LineTo(dc_, 10, 5));
  auto changed = Changed(before);
  ASSERT_EQ(changed.size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(changed[static_cast<size_t>(i)], std::make_pair(2 + i, 5));

  before = Snapshot();
  MoveToEx(dc_, 30, 30, nullptr);
  // Pixels 30 down to 21 are drawn, ten in all, and the end point (20, 20) is left out.
  ASSERT_TRUE(LineTo(dc_, 20, 20));  // diagonal, towards the top left
  changed = Changed(before);
  ASSERT_EQ(changed.size(), 10u);
  for (const auto& [x, y] : changed) {
    EXPECT_EQ(x, y);
    EXPECT_GE(x, 21);
    EXPECT_EQ(At(x, y), 0x00FF0000u);
  }
  // A steep line steps once per row and stays within half a pixel of the ideal line.
  before = Snapshot();
  MoveToEx(dc_, 40, 10, nullptr);
  ASSERT_TRUE(LineTo(dc_, 43, 30));
  changed = Changed(before);
  ASSERT_EQ(changed.size(), 20u);
  // The line moves 3 columns over 20 rows, so x should be 40 + 3 * (y - 10) / 20; multiplying by
  // 20, a distance of half a pixel becomes 10.
  for (const auto& [x, y] : changed) EXPECT_LE(std::abs((x - 40) * 20.0 - (y - 10) * 3.0), 10.0);
}

TEST_F(DrawTest, HugeLinesAreClippedNotWalked) {
  SelectPen(dc_, Pen{kRed, 1});
  // From INT32_MIN + 1 to INT32_MAX the line is an exact diagonal through (i, i), so the pixel
  // beside it at (1, 0) stays untouched.
  MoveToEx(dc_, INT32_MIN + 1, INT32_MIN + 1, nullptr);
  ASSERT_TRUE(LineTo(dc_, INT32_MAX, INT32_MAX));
  for (int i = 0; i < kH; ++i) EXPECT_EQ(At(i, i), 0x00FF0000u);
  EXPECT_EQ(At(1, 0), kBackground);
  SelectPen(dc_, Pen{kRed, 5});
  // A 5-pixel-wide horizontal line from far outside must still cover both ends of row 30.
  MoveToEx(dc_, -2000000000, 30, nullptr);
  ASSERT_TRUE(LineTo(dc_, 2000000000, 30));
  EXPECT_EQ(At(0, 30), 0x00FF0000u);
  EXPECT_EQ(At(kW - 1, 30), 0x00FF0000u);
}

struct RubberLine {
  int x0, y0, x1, y1;
};

class DrawRubberLine : public DrawTest, public ::testing::WithParamInterface<RubberLine> {};

TEST_P(DrawRubberLine, InvertingTwiceRestoresTheImage) {
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) At(x, y) = static_cast<uint32_t>(x * 3 + y * 7) * 0x00010101u & 0x00FFFFFFu;
  }
  const auto before = Snapshot();
  const RubberLine l = GetParam();
  SelectPen(dc_, Pen{kRed, 3});  // the width does not matter for inverting lines
  // R2_NOT draws by inverting what is there, whatever the pen colour, so a second identical line
  // restores the image.
  ASSERT_EQ(SetROP2(dc_, R2_NOT), R2_COPYPEN);
  for (int pass = 0; pass < 2; ++pass) {
    MoveToEx(dc_, l.x0, l.y0, nullptr);
    ASSERT_TRUE(LineTo(dc_, l.x1, l.y1));
    if (pass == 0) {
      const auto changed = Changed(before);
      EXPECT_FALSE(changed.empty());
      for (const auto& [x, y] : changed) {
        const uint32_t was = before[static_cast<size_t>(y) * kStridePx + static_cast<size_t>(x)];
        EXPECT_EQ(At(x, y), ~was & 0x00FFFFFFu);
      }
    }
  }
  EXPECT_EQ(image_, before);
}

// The cases are horizontal, reversed diagonal, steep, crossing the image from outside, and a
// single step.
INSTANTIATE_TEST_SUITE_P(Directions, DrawRubberLine,
                         ::testing::Values(RubberLine{5, 5, 70, 5}, RubberLine{70, 50, 5, 5}, RubberLine{10, 55, 12, 2},
                                           RubberLine{-30, 70, 100, -10}, RubberLine{40, 40, 41, 41}));

TEST_F(DrawTest, XorPenAndClosedOutlinesTouchEachVertexOnce) {
  SetROP2(dc_, R2_XORPEN);
  // The pen colour Rgb(0xFF, 0xFF, 0x00) is XORed in as 0x00FFFF00. A vertex drawn by both of its
  // edges would cancel itself and keep the background.
  SelectPen(dc_, Pen{Rgb(0xFF, 0xFF, 0x00), 1});
  SelectBrush(dc_, kNullBrush);
  const POINT triangle[] = {{10, 10}, {40, 10}, {25, 30}};
  ASSERT_TRUE(Polygon(dc_, triangle, 3));
  for (const POINT& p : triangle) EXPECT_EQ(At(p.x, p.y), kBackground ^ 0x00FFFF00u) << p.x << "," << p.y;
  // With a hollow brush only the outline is drawn, so drawing it a second time XORs every touched
  // pixel back.
  ASSERT_TRUE(Polygon(dc_, triangle, 3));
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) ASSERT_EQ(At(x, y), kBackground);
  }
}

TEST_F(DrawTest, WidePensCoverTheirWidthInThePenColour) {
  SelectPen(dc_, Pen{kBlue, 3});
  MoveToEx(dc_, 10, 20, nullptr);
  ASSERT_TRUE(LineTo(dc_, 50, 20));
  for (int y = 17; y <= 23; ++y) {
    const bool covered = y >= 19 && y <= 21;
    EXPECT_EQ(At(30, y), covered ? 0x000000FFu : kBackground) << y;
  }
  SelectPen(dc_, Pen{kRed, 2});
  MoveToEx(dc_, 60, 10, nullptr);
  ASSERT_TRUE(LineTo(dc_, 60, 40));
  int covered = 0;
  for (int x = 55; x <= 65; ++x) covered += At(x, 25) == 0x00FF0000u;
  EXPECT_EQ(covered, 2);
}

// --- polygons and paths ----------------------------------------------------

// A five-pointed star drawn as one self-intersecting figure: its centre has
// winding number 2, so it is filled under WINDING and left empty under ALTERNATE.
std::vector<POINT> Star(int cx, int cy, int r) {
  std::vector<POINT> pts;
  for (int i = 0; i < 5; ++i) {
    // The angle starts at the top and steps 144 degrees, so each point joins the second-next
    // corner of a pentagon; with r = 25 the top point is (40, 5).
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    pts.push_back(POINT{static_cast<LONG>(std::lround(cx + r * std::cos(a))),
                        static_cast<LONG>(std::lround(cy + r * std::sin(a)))});
  }
  return pts;
}

struct FillCase {
  const char* what;
  int mode;
  bool viaPath;
};

class DrawStarFill : public DrawTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(DrawStarFill, CentreFollowsTheFillModeArmsAreAlwaysFilled) {
  const FillCase& f = GetParam();
  SelectPen(dc_, Pen{kRed, 1});
  SelectBrush(dc_, Brush{kGreen, false});
  SetPolyFillMode(dc_, f.mode);
  const auto star = Star(40, 30, 25);
  if (f.viaPath) {
    ASSERT_TRUE(BeginPath(dc_));
    MoveToEx(dc_, star[0].x, star[0].y, nullptr);
    for (size_t i = 1; i < star.size(); ++i) LineTo(dc_, star[i].x, star[i].y);
    ASSERT_TRUE(CloseFigure(dc_));
    // Inside an open path, Rectangle is refused and line calls only record. Nothing is drawn until
    // StrokeAndFillPath, which uses up the path.
    EXPECT_FALSE(Rectangle(dc_, 0, 0, 5, 5)) << "no rectangles inside a path";
    const auto before = Snapshot();
    ASSERT_TRUE(EndPath(dc_));
    EXPECT_EQ(image_, before) << "building a path draws nothing";
    ASSERT_TRUE(StrokeAndFillPath(dc_));
    EXPECT_FALSE(StrokeAndFillPath(dc_)) << "the path is used up";
  } else {
    ASSERT_TRUE(Polygon(dc_, star.data(), static_cast<int>(star.size())));
  }
  // The centre (40, 30) is covered twice by the figure; the arm at (40, 10) is covered once and is
  // filled in both modes.
  EXPECT_EQ(At(40, 30), f.mode == WINDING ? 0x0000FF00u : kBackground);
  EXPECT_EQ(At(40, 10), 0x0000FF00u) << "top arm";
  EXPECT_EQ(At(40, 5), 0x00FF0000u) << "top point, on the outline";
  EXPECT_EQ(At(40, 57), kBackground) << "between the lower arms";
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawStarFill,
                         ::testing::Values(FillCase{"alternate_polygon", ALTERNATE, false},
                                           FillCase{"winding_polygon", WINDING, false},
                                           FillCase{"alternate_path", ALTERNATE, true},
                                           FillCase{"winding_path", WINDING, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// The square's pixels 10..19 have their centres inside and are filled. Pixels at 20 lie on the
// right and bottom edges and are not. FillPath draws no outline, so no red appears.
TEST_F(DrawTest, FillsCoverPixelCentresInsideSoRightAndBottomEdgesStayOut) {
  SelectPen(dc_, Pen{kRed, 1});
  SelectBrush(dc_, Brush{kGreen, false});
  const POINT square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  ASSERT_TRUE(BeginPath(dc_));
  ASSERT_TRUE(Polygon(dc_, square, 4));
  ASSERT_TRUE(EndPath(dc_));
  ASSERT_TRUE(FillPath(dc_));
  for (int y = 5; y < 25; ++y) {
    for (int x = 5; x < 25; ++x) {
      ASSERT_EQ(At(x, y), Inside(x, y, RECT{10, 10, 20, 20}) ? 0x0000FF00u : kBackground) << x << "," << y;
    }
  }
}

TEST_F(DrawTest, PathCallsOutOfOrderAreRefused) {
  // Without an open or finished path, EndPath, FillPath and CloseFigure all fail.
  EXPECT_FALSE(EndPath(dc_));
  EXPECT_FALSE(FillPath(dc_));
  EXPECT_FALSE(CloseFigure(dc_));
  ASSERT_TRUE(BeginPath(dc_));
  EXPECT_FALSE(CloseFigure(dc_)) << "no figure yet";
  MoveToEx(dc_, 1, 1, nullptr);
  LineTo(dc_, 5, 1);
  EXPECT_FALSE(StrokePath(dc_)) << "bracket still open";
  EXPECT_FALSE(TextOut(dc_, 0, 0, "a"));
  ASSERT_TRUE(EndPath(dc_));
  ASSERT_TRUE(StrokePath(dc_));
  // The default pen is black (0), and the end point x = 5 is left out.
  EXPECT_EQ(At(4, 1), 0u);
  EXPECT_EQ(At(5, 1), kBackground);
  const POINT one[] = {{1, 1}};
  // A polygon with a single point, or with no point array, is refused.
  EXPECT_FALSE(Polygon(dc_, one, 1));
  EXPECT_FALSE(Polygon(dc_, nullptr, 3));
}

// An arrowhead traced twice as one figure (tip, corner, corner, tip, corner,
// corner, tip) has winding number 2 inside: WINDING fills it, ALTERNATE does not.
TEST_F(DrawTest, ArrowheadTracedTwiceFillsOnlyUnderWinding) {
  SelectPen(dc_, Pen{kRed, 1});
  SelectBrush(dc_, Brush{kGreen, false});
  const POINT tip{30, 10}, q1{20, 30}, q2{40, 30};
  for (int mode : {ALTERNATE, WINDING}) {
    SetPolyFillMode(dc_, mode);
    BeginPath(dc_);
    MoveToEx(dc_, tip.x, tip.y, nullptr);
    // The figure runs tip, q1, q2, tip twice, so every point inside the triangle is circled twice.
    for (const POINT& p : {q1, q2, tip, q1, q2, tip}) LineTo(dc_, p.x, p.y);
    EndPath(dc_);
    ASSERT_TRUE(StrokeAndFillPath(dc_));
    EXPECT_EQ(At(30, 25), mode == WINDING ? 0x0000FF00u : kBackground) << mode;
    // The base from q1 to q2 lies on y = 30 and is stroked in the pen colour in both modes.
    EXPECT_EQ(At(30, 30), 0x00FF0000u) << "base edge";
  }
}

// --- text ------------------------------------------------------------------

TEST_F(DrawTest, TransparentTextChangesSomePixelsAllToTheTextColour) {
  // In TRANSPARENT mode only glyph pixels change; the cell background is left as it was.
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, 0x00FF0000);  // COLORREF blue, as the OSD's default
  const auto before = Snapshot();
  ASSERT_TRUE(TextOut(dc_, 10, 10, "08:30:59"));
  const auto changed = Changed(before);
  EXPECT_GT(changed.size(), 40u);
  int cx = 0, cy = 0;
  ASSERT_TRUE(GetTextExtent(dc_, "08:30:59", &cx, &cy));
  ASSERT_LT(10 + cx, kW);
  for (const auto& [x, y] : changed) {
    ASSERT_EQ(At(x, y), 0x000000FFu);
    EXPECT_GE(y, 10);
    EXPECT_LT(y, 10 + cy);
    EXPECT_GE(x, 10);
    // One column past the reported extent is allowed for glyph overhang.
    EXPECT_LT(x, 10 + cx + 1);
  }
  // Something is drawn in the first and last character's columns.
  bool nearStart = false, nearEnd = false;
  for (const auto& [x, y] : changed) {
    // These test for ink in the first and last tenth of the reported width.
    nearStart |= x < 10 + cx / 10;
    nearEnd |= x > 10 + cx - cx / 10;
  }
  EXPECT_TRUE(nearStart && nearEnd);
}

// OPAQUE mode paints the whole extent-sized cell, so inside it every pixel is either background
// green or text red.
TEST_F(DrawTest, OpaqueTextFillsItsCellWithTheBackgroundColour) {
  SetBkColor(dc_, kGreen);
  SetTextColor(dc_, kRed);
  int cx = 0, cy = 0;
  ASSERT_TRUE(GetTextExtent(dc_, "CH01", &cx, &cy));
  ASSERT_TRUE(TextOut(dc_, 5, 7, "CH01"));
  const RECT cell{5, 7, 5 + cx, 7 + cy};
  int text = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (!Inside(x, y, cell)) {
        ASSERT_EQ(At(x, y), kBackground) << x << "," << y;
      } else {
        ASSERT_TRUE(At(x, y) == 0x0000FF00u || At(x, y) == 0x00FF0000u);
        text += At(x, y) == 0x00FF0000u;
      }
    }
  }
  EXPECT_GT(text, 10);
}

// Renders a text transparently into a fresh context and returns which pixels it set.
std::vector<bool> InkOf(const std::string& text, int fontHeight, int extra = 0, bool gbk = false) {
  const int w = 200, h = 60;
  HDC dc = CreateMemoryDC(w, h);
  // The text is white on a black memory context, so any nonzero pixel marks ink.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0x00FFFFFF);
  SetFontHeight(dc, fontHeight);
  SetTextCharacterExtra(dc, extra);
  // With gbk set, the bytes go through TextOutGbk, so callers can compare them with the same text
  // drawn from UTF-8.
  EXPECT_TRUE(gbk ? TextOutGbk(dc, 2, 2, text) : TextOut(dc, 2, 2, text));
  std::vector<uint32_t> px;
  int pw = 0, ph = 0;
  GetDCPixels(dc, &px, &pw, &ph);
  DeleteDC(dc);
  std::vector<bool> ink(px.size());
  for (size_t i = 0; i < px.size(); ++i) ink[i] = px[i] != 0;
  return ink;
}

size_t Count(const std::vector<bool>& ink) { return static_cast<size_t>(std::count(ink.begin(), ink.end(), true)); }

// The ink counts and the differing masks show that the font really has the characters.
TEST(DrawText, ChineseTextRendersWithRealGlyphs) {
  const auto tong = InkOf("通", 0);
  const auto dao = InkOf("道", 0);
  EXPECT_GT(Count(tong), 20u);
  EXPECT_GT(Count(dao), 20u);
  // A font without the characters would draw the same box for both.
  EXPECT_NE(tong, dao);
  EXPECT_GT(Count(InkOf("通道一", 0)), Count(tong));
}

TEST(DrawText, GbkTextDrawsAsItsUtf8AndACutCharacterIsLeftOut) {
  const std::string utf8 = "通道一";
  const auto gbk = Utf8ToGbk(utf8);
  ASSERT_TRUE(gbk.has_value());
  // Each of the three characters takes two bytes in GBK.
  ASSERT_EQ(gbk->size(), 6u);
  EXPECT_EQ(InkOf(*gbk, 0, 0, true), InkOf(utf8, 0));
  // A 16-byte name field may end in the first byte of a character.
  EXPECT_EQ(InkOf(gbk->substr(0, 5), 0, 0, true), InkOf("通道", 0));
}

TEST(DrawText, MalformedTextIsRefusedAndDrawsNothing) {
  HDC dc = CreateMemoryDC(20, 20);
  SetTextColor(dc, 0x00FFFFFF);
  // Byte sequences that are not valid text make TextOut and TextOutGbk fail and draw nothing,
  // while an empty string succeeds; the loop below checks that every pixel is still black.
  EXPECT_FALSE(TextOut(dc, 0, 0, "\xC3("));
  EXPECT_FALSE(TextOutGbk(dc, 0, 0, "\x81\x20\x81"));
  EXPECT_TRUE(TextOut(dc, 0, 0, ""));
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  GetDCPixels(dc, &px, &w, &h);
  for (uint32_t p : px) EXPECT_EQ(p, 0u);
  DeleteDC(dc);
}

TEST(DrawText, FontHeightSelectsCellOrCharacterHeightAndExtraWidensText) {
  HDC dc = CreateMemoryDC(8, 8);
  int cx = 0, cy = 0;
  ASSERT_TRUE(GetTextExtent(dc, "88", &cx, &cy));
  // With font height 0 the cell is about 16 pixels tall.
  EXPECT_NEAR(cy, 16, 1) << "default cell height";
  SetFontHeight(dc, 30);
  ASSERT_TRUE(GetTextExtent(dc, "88", &cx, &cy));
  // A positive font height sets the cell height; a negative one sets the character height, which
  // makes both the cell and the text larger.
  EXPECT_NEAR(cy, 30, 1);
  SetFontHeight(dc, -30);  // a 30-pixel em: the cell is taller than that
  int cxEm = 0;
  ASSERT_TRUE(GetTextExtent(dc, "88", &cxEm, &cy));
  EXPECT_GT(cy, 31);
  EXPECT_GT(cxEm, cx);
  SetTextCharacterExtra(dc, 3);
  int cxExtra = 0;
  ASSERT_TRUE(GetTextExtent(dc, "88", &cxExtra, &cy));
  // The extra spacing is added once per character, so two characters with extra 3 widen the text
  // by 6.
  EXPECT_EQ(cxExtra, cxEm + 6);
  DeleteDC(dc);
  EXPECT_GT(Count(InkOf("8", -30)), Count(InkOf("8", -12)));
}

// Four threads each render the text 20 times in their own contexts, and every mask must equal the
// single-thread reference.
TEST(DrawText, ContextsOnSeveralThreadsDrawTheSameText) {
  const auto reference = InkOf("通道01 08:30:59", -14);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) mismatches += InkOf("通道01 08:30:59", -14) != reference;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(DrawTest, TextOffTheImageIsClippedWithoutHarm) {
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, kRed);
  const auto before = Snapshot();
  // Text placed far outside the image is clipped and changes nothing, while text that starts
  // inside still draws.
  EXPECT_TRUE(TextOut(dc_, 40, 1080, "Count : 3"));
  EXPECT_TRUE(TextOut(dc_, -2000000000, 10, "far left"));
  EXPECT_TRUE(TextOut(dc_, 2000000000, 10, "far right"));
  EXPECT_EQ(image_, before);
  EXPECT_TRUE(TextOut(dc_, 70, 50, "8888"));  // partly on the image
  EXPECT_FALSE(Changed(before).empty());
}

// --- stretched copies and the OSD icons ------------------------------------

TEST_F(DrawTest, StretchDoublesEachIconPixelIntoATwoByTwoBlock) {
  // A 24 x 24 icon stretched to 48 x 48 maps each destination pixel (x, y) to source pixel (x / 2,
  // y / 2).
  const ImageView icon = RecordIcon();
  ASSERT_TRUE(StretchBlt(dc_, 10, 5, 48, 48, icon, 0, 0, 24, 24));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      ASSERT_EQ(At(10 + x, 5 + y), icon.pixels[(y / 2) * 24 + x / 2]) << x << "," << y;
    }
  }
  // These are the pixels just past each edge of the 48 x 48 target: x 9, x 58 and y 53.
  EXPECT_EQ(At(9, 5), kBackground);
  EXPECT_EQ(At(58, 5), kBackground);
  EXPECT_EQ(At(10, 53), kBackground);
}

TEST_F(DrawTest, StretchCopiesShrinksAndClips) {
  const ImageView icon = TalkIcon();
  ASSERT_TRUE(StretchBlt(dc_, 0, 0, 24, 24, icon, 0, 0, 24, 24));
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) ASSERT_EQ(At(x, y), icon.pixels[y * 24 + x]);
  }
  // Half size picks the pixel under each destination pixel's centre: odd source pixels.
  ASSERT_TRUE(StretchBlt(dc_, 30, 0, 12, 12, icon, 0, 0, 24, 24));
  for (int y = 0; y < 12; ++y) {
    // Destination pixel x of 12 maps to source pixel 2x + 1, so x = 0 takes source pixel 1.
    for (int x = 0; x < 12; ++x) ASSERT_EQ(At(30 + x, y), icon.pixels[(2 * y + 1) * 24 + 2 * x + 1]);
  }
  // Part of the icon into the corner, clipped at the image's edge.
  ASSERT_TRUE(StretchBlt(dc_, kW - 4, kH - 4, 16, 16, icon, 8, 8, 8, 8));
  EXPECT_EQ(At(kW - 1, kH - 1), icon.pixels[9 * 24 + 9]);
}

TEST_F(DrawTest, StretchRefusesSourcesOutsideTheBitmapAndDrawsNothingForEmptySizes) {
  const ImageView icon = RecordIcon();
  const auto before = Snapshot();
  // The source from x 1 to 25 runs past the 24-pixel width. The next calls give a negative source,
  // a negative destination width, an empty view, and a 94-byte stride for 23 pixels.
  EXPECT_FALSE(StretchBlt(dc_, 0, 0, 24, 24, icon, 1, 0, 24, 24));
  EXPECT_FALSE(StretchBlt(dc_, 0, 0, 24, 24, icon, -1, 0, 4, 4));
  EXPECT_FALSE(StretchBlt(dc_, 0, 0, -24, 24, icon, 0, 0, 24, 24));
  EXPECT_FALSE(StretchBlt(dc_, 0, 0, 24, 24, ImageView{}, 0, 0, 1, 1));
  EXPECT_FALSE(StretchBlt(dc_, 0, 0, 24, 24, ImageView{icon.pixels, 23, 24, 94}, 0, 0, 23, 24));
  // A picture narrower than 352 gives an OSD scale of 0: nothing is drawn.
  EXPECT_TRUE(StretchBlt(dc_, 0, 0, 0, 0, icon, 0, 0, 24, 24));
  EXPECT_EQ(image_, before);
}

// Both icons are kOsdIconSize square, packed without padding, and have black corners. The record
// icon's centre is strongly red with little green, and the talk icon has over 100 pixels of
// 0x00F0F0F0.
TEST(DrawIcons, RecordIsARedDotAndTalkAWhiteGlyphOnBlack) {
  for (const ImageView& icon : {RecordIcon(), TalkIcon()}) {
    ASSERT_NE(icon.pixels, nullptr);
    EXPECT_EQ(icon.width, kOsdIconSize);
    EXPECT_EQ(icon.height, kOsdIconSize);
    EXPECT_EQ(icon.strideBytes, kOsdIconSize * 4);
    EXPECT_EQ(icon.pixels[0], 0u);
    EXPECT_EQ(icon.pixels[24 * 24 - 1], 0u);
  }
  const uint32_t centre = RecordIcon().pixels[12 * 24 + 12];
  EXPECT_GT((centre >> 16) & 0xFF, 0xC0u);
  EXPECT_LT((centre >> 8) & 0xFF, 0x40u);
  int white = 0;
  for (int i = 0; i < 24 * 24; ++i) white += TalkIcon().pixels[i] == 0x00F0F0F0u;
  EXPECT_GT(white, 100);
}

}  // namespace
}  // namespace qel
