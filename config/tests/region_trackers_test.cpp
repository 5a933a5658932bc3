// The line and polygon trackers: their geometry, drags driven through a
// dialog as a user's mouse gives them (moves, releases, right presses,
// Escape, a capture taken by another window), and their drawing into a
// memory context at the video window's size and at twice that size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pages/region_trackers.h"
#include "qel/draw.h"
#include "qel/ui/mouse.h"
#include "qel/ui/testing.h"
#include "qel/window.h"

namespace qel::config {
namespace {

constexpr int kVideo = 2218;
const ui::DialogTemplate kTrackerDialog = {950, "跟踪", 260, 200, {{ui::Kind::Video, kVideo, "", 10, 10, 220, 170, ui::kBorder}}};

TEST(RegionGeometry, SaturatingConversion) {
  const struct {
    double v;
    int out;
  } cases[] = {{2.9, 2},
               {-2.9, -2},
               {1e20, std::numeric_limits<int>::max()},
               {-1e20, std::numeric_limits<int>::min()},
               {std::nan(""), 0},
               {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()}};
  for (const auto& c : cases) EXPECT_EQ(SaturateToInt(c.v), c.out) << c.v;
}

TEST(RegionGeometry, NearnessAndHandleSquares) {
  const struct {
    int x, y, x1, y1, x2, y2;
    bool near;
  } near[] = {
      {50, 53, 0, 50, 100, 50, true},    // 3 off the line
      {50, 54, 0, 50, 100, 50, false},   // 4 off
      {-3, 50, 0, 50, 100, 50, true},    // before the first end, within 4
      {104, 50, 0, 50, 100, 50, false},  // past the second end by 4
      {12, 12, 10, 10, 11, 11, true},    // squared length 2: distance to the first end (2.8)
      {13, 13, 10, 10, 11, 11, false},   // 4.2 from the first end, 2.8 from the second: not near
      {10, 14, 10, 10, 10, 10, false},
  };
  for (const auto& c : near) {
    EXPECT_EQ(CTrackerBase::IsNearSegment(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.near) << c.x << "," << c.y;
  }
  const struct {
    int px, py;
    bool in;
  } squares[] = {{17, 17, true}, {23, 23, true}, {24, 20, false}, {20, 24, false}, {16, 20, false}, {20, 16, false}};
  for (const auto& c : squares) EXPECT_EQ(CTrackerBase::InHandle(c.px, c.py, 20, 20), c.in) << c.px << "," << c.py;
}

POINT Pt(int x, int y) { return POINT{x, y}; }

class PolyGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    t.SetClientSize(400, 300);
    const POINT square[] = {Pt(100, 100), Pt(200, 100), Pt(200, 200), Pt(100, 200)};
    ASSERT_TRUE(t.SetPolygon(square, 4));
  }
  std::vector<POINT> Points() const {
    POINT p[16];
    const int n = t.GetPolygon(p);
    return std::vector<POINT>(p, p + n);
  }
  CPolyTracker t;
};

TEST_F(PolyGeometry, TwoOrSeventeenPointsAreRefusedAndKeepTheOld) {
  POINT many[17];
  for (int i = 0; i < 17; ++i) many[i] = Pt(i * 10, i % 2 * 10);
  EXPECT_FALSE(t.SetPolygon(many, 2));
  EXPECT_FALSE(t.SetPolygon(many, 17));
  EXPECT_FALSE(t.SetPolygon(nullptr, 4));
  EXPECT_EQ(t.PointCount(), 4);
  EXPECT_EQ(Points()[2].x, 200);
}

TEST_F(PolyGeometry, HitTests) {
  const struct {
    const char* name;
    int x, y, max, result;
    std::vector<int> states;
  } cases[] = {
      {"vertex 1: edges 0 and 1", 201, 99, 16, 0, {1, 0, -1, -1}},
      {"vertex 0: its edge and the closing one", 100, 100, 16, 0, {0, -1, -1, 1}},
      {"edge 2 body", 150, 202, 16, 2, {-1, -1, 2, -1}},
      {"edge body at the maximum", 150, 202, 4, -1, {-1, -1, -1, -1}},
      {"nothing", 150, 150, 16, -1, {-1, -1, -1, -1}},
      {"unused edges are not tried", 0, 0, 16, -1, {-1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.SetMaxPoints(c.max);
    EXPECT_EQ(t.HitTest(c.x, c.y), c.result);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.HitState(i), c.states[i]) << "edge " << i;
  }
}

TEST_F(PolyGeometry, DeleteTheVertexUnderTheMouse) {
  t.HitTest(100, 100);  // vertex 0, through the closing edge
  t.DeletePoint();
  ASSERT_EQ(Points().size(), 3u);
  EXPECT_EQ(Points()[0].x, 200);
  t.HitTest(200, 200);
  t.DeletePoint();  // 3 points: nothing
  EXPECT_EQ(Points().size(), 3u);
  const POINT square[] = {Pt(100, 100), Pt(200, 100), Pt(200, 200), Pt(100, 200)};
  t.SetPolygon(square, 4);
  t.HitTest(150, 150);
  t.DeletePoint();  // nothing under the mouse
  EXPECT_EQ(Points().size(), 4u);
  t.HitTest(200, 200);
  t.DeletePoint();
  ASSERT_EQ(Points().size(), 3u);
  EXPECT_EQ(Points()[2].x, 100);
  EXPECT_EQ(Points()[2].y, 200);
}

TEST(LineGeometry, ArrowHeadsAndBars) {
  // The head's size is a quarter of the distance, between 2 and 10.
  const struct {
    POINT f, t;
    double size;
  } heads[] = {{{0, 0}, {4, 0}, 2}, {{0, 0}, {40, 0}, 10}, {{0, 0}, {100, 0}, 10}, {{0, 0}, {0, 24}, 6}};
  for (const auto& h : heads) {
    POINT k[3];
    CLineTracker::ArrowCorners(h.f, h.t, k);
    EXPECT_EQ(k[0].x, h.t.x);
    EXPECT_EQ(k[0].y, h.t.y);
    for (int i = 1; i < 3; ++i) {
      const double along = std::hypot(k[i].x - h.t.x, k[i].y - h.t.y);
      EXPECT_NEAR(along, std::hypot(h.size, h.size / 2), 1.5) << h.t.x << "," << h.t.y;
    }
  }
  // A vertical line: the bar runs left to right whatever its ends' order.
  POINT a{}, b{};
  CLineTracker::DirectionBar(50, 100, 50, 20, &a, &b);
  EXPECT_LT(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  CLineTracker::DirectionBar(50, 20, 50, 100, &a, &b);
  EXPECT_LT(a.x, b.x);
  // A horizontal line of 80: a bar of 20 (a quarter) across its middle.
  CLineTracker::DirectionBar(100, 50, 20, 50, &a, &b);
  EXPECT_EQ(a.x, 60);
  EXPECT_EQ(b.x, 60);
  EXPECT_EQ(std::abs(a.y - b.y), 20);
}

// A dialog whose presses over its video window go to a line or polygon tracker.
class TrackerDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::EnsureApplication());
    ASSERT_TRUE(d.Create());
    ASSERT_TRUE(thief.Create());
    video = d.Item<ui::VideoStatic>(kVideo);
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(GetWindowClientSize(video->GetSafeHwnd(), &cw, &ch));
    origin = POINT{video->GetWindowRect().left, video->GetWindowRect().top};
    lines.SetClientSize(cw, ch);
    poly.SetClientSize(cw, ch);
    d.OnMessage(ui::WM_LBUTTONDOWN, [this](WPARAM, LPARAM l) {
      const POINT p{ui::LoWord(static_cast<uintptr_t>(l)), ui::HiWord(static_cast<uintptr_t>(l))};
      tracked = usePoly ? poly.Track(d, *video, p) : lines.Track(d, *video, list, p);
      return 0;
    });
    line = new CLineItem;
    line->x1 = 40;
    line->y1 = 40;
    line->x2 = 120;
    line->y2 = 60;
    list.Append(line);
  }
  void TearDown() override {
    ui::ReleaseCapture();
    ui::ClipCursor(nullptr);
    thief.DestroyWindow();
    d.DestroyWindow();
  }
  POINT At(int x, int y) const { return POINT{origin.x + x, origin.y + y}; }
  std::function<void()> Move(int x, int y) { return [this, p = At(x, y)] { ui::test::Mouse(d, ui::WM_MOUSEMOVE, p); }; }
  std::function<void()> Up(int x, int y) { return [this, p = At(x, y)] { ui::test::Mouse(d, ui::WM_LBUTTONUP, p); }; }
  std::function<void()> Right() { return [this] { ui::test::Mouse(d, ui::WM_RBUTTONDOWN, At(1, 1)); }; }
  std::function<void()> Escape() { return [this] { ui::test::Key(d, 0, ui::VK_ESCAPE); }; }
  std::function<void()> Steal() { return [this] { ui::SetCapture(&thief); }; }
  void Drag(int x, int y, std::vector<std::function<void()>> steps) {
    ui::test::DragThrough(d, At(x, y), std::move(steps));
    ui::test::ProcessEvents();
  }
  std::vector<int> Line() const { return {line->x1, line->y1, line->x2, line->y2}; }

  ui::Dialog d{&kTrackerDialog};
  ui::Dialog thief{&kTrackerDialog};
  ui::VideoStatic* video = nullptr;
  int cw = 0, ch = 0;
  POINT origin{};
  CLineTracker lines;
  CLineList list;
  CLineItem* line = nullptr;
  CPolyTracker poly;
  bool usePoly = false;
  bool tracked = false;
  std::vector<uint32_t> pixels;
  int pw = 0, ph = 0;
};

TEST_F(TrackerDrag, LineDrags) {
  using Steps = std::vector<std::function<void()>>;
  struct Case {
    const char* name;
    POINT from;
    Steps steps;
    std::vector<int> after;
  };
  const std::vector<Case> cases = {
      {"the second end", {120, 60}, {Move(130, 70), Up(140, 80)}, {40, 40, 140, 80}},
      {"the first end past the second: ends exchanged", {40, 40}, {Move(150, 50), Up(160, 50)}, {120, 60, 160, 50}},
      {"escape puts it back", {80, 50}, {Move(90, 90), Escape(), Up(1, 1)}, {40, 40, 120, 60}},
      {"a right press puts it back", {80, 50}, {Move(90, 90), Right(), Up(1, 1)}, {40, 40, 120, 60}},
      {"a stolen capture keeps the position reached", {120, 60}, {Move(125, 65), Steal()}, {40, 40, 125, 65}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *line = CLineItem{};
    line->x1 = 40, line->y1 = 40, line->x2 = 120, line->y2 = 60;
    Drag(c.from.x, c.from.y, c.steps);
    EXPECT_EQ(Line(), c.after);
    EXPECT_TRUE(tracked);
    EXPECT_TRUE(video->InvertedLines().empty()) << "the rubber line is erased";
    ui::ReleaseCapture();
  }
}

TEST_F(TrackerDrag, MovingALineKeepsItTwoPixelsInsideTheWindow) {
  // Loaded with the larger x first, as the editors load trip lines.
  line->x1 = 120, line->y1 = 60, line->x2 = 40, line->y2 = 40;
  Drag(80, 50, {Move(-200, -200), Up(-200, -200)});
  EXPECT_EQ(line->x1, 2);   // the leftmost end stops 2 inside
  EXPECT_EQ(line->y1, 2);   // the upper end likewise
  EXPECT_EQ(line->x2, 82);
  EXPECT_EQ(line->y2, 22);
  Drag(42, 12, {Move(cw + 100, ch + 100), Up(cw + 100, ch + 100)});
  EXPECT_EQ(line->x2, cw - 2 - 1);  // the confinement's right and bottom edges are outside
  EXPECT_EQ(line->y2, ch - 2 - 1);
  RECT clip{};
  EXPECT_FALSE(ui::GetClipCursor(&clip)) << "the confinement ends with the drag";
}

TEST_F(TrackerDrag, AClickAwaySelectsNothingAndNoDragStartsUnderAnotherCapture) {
  Drag(10, 150, {Up(10, 150)});
  EXPECT_FALSE(tracked);
  EXPECT_TRUE(lines.Selection().empty());
  Drag(80, 50, {Up(80, 50)});
  EXPECT_EQ(lines.Selection().size(), 1u);
  ui::SetCapture(&thief);
  EXPECT_EQ(lines.TrackHandle(2, d, *video, POINT{80, 50}), 0);
}

TEST_F(TrackerDrag, DirectionTogglesAndTheSelectionsDrawing) {
  lines.SwitchDirection(list);
  EXPECT_EQ(line->direction, 2) << "nothing selected: nothing changes";
  Drag(80, 50, {Up(80, 50)});  // a click on the line selects it
  const struct {
    int from, to;
  } toggles[] = {{2, 1}, {1, 2}, {0, 2}};
  for (const auto& c : toggles) {
    line->direction = c.from;
    EXPECT_EQ(lines.SwitchDirection(list), c.to);
    EXPECT_EQ(line->direction, c.to);
  }
  line->showDirection = 1;
  line->x1 = 40, line->y1 = 40, line->x2 = 300, line->y2 = 40;  // long enough for a full-size head
  HDC dc = CreateMemoryDC(cw, ch);
  lines.DrawSelection(dc, cw, ch);
  GetDCPixels(dc, &pixels, &pw, &ph);
  EXPECT_EQ(pixels[40 * pw + 40], 0x00FF00u);    // the first end's handle
  EXPECT_EQ(pixels[40 * pw + 300], 0x00FF00u);   // the second's
  // The red bar and the arrow head (green, outlined in red) near the line's middle.
  POINT a{}, b{};
  CLineTracker::DirectionBar(40, 40, 300, 40, &a, &b);
  int red = 0, green = 0;
  for (int y = 0; y < ph; ++y) {
    for (int x = 0; x < pw; ++x) {
      const uint32_t v = pixels[static_cast<size_t>(y) * pw + x];
      const bool nearBar = std::abs(x - (a.x + b.x) / 2) < 20 && std::abs(y - (a.y + b.y) / 2) < 45;
      if (v == 0xFF0000u) red += nearBar ? 1 : 1000;
      if (v == 0x00FF00u && nearBar) ++green;
    }
  }
  EXPECT_GE(red, 15);
  EXPECT_LT(red, 1000) << "red only at the bar";
  EXPECT_GT(green, 0);
  DeleteDC(dc);
}

TEST_F(TrackerDrag, PolygonInsertFollowDeleteAndEscape) {
  usePoly = true;
  const POINT tri[] = {Pt(40, 40), Pt(140, 40), Pt(90, 120)};
  ASSERT_TRUE(poly.SetPolygon(tri, 3));
  poly.SetMaxPoints(4);
  // A click on edge 0 and a release in place insert a vertex there; it then
  // follows the pointer until the next release.
  Drag(90, 41, {Up(90, 41), Move(95, 20), Up(100, 10)});
  POINT p[16];
  ASSERT_EQ(poly.GetPolygon(p), 4);
  EXPECT_EQ(p[1].x, 100);
  EXPECT_EQ(p[1].y, 10);
  // At the maximum an edge takes no click.
  Drag(115, 25, {Up(115, 25)});
  EXPECT_FALSE(tracked);
  EXPECT_EQ(poly.GetPolygon(p), 4);
  // Escape puts the vertex back but the drag goes on to the release.
  Drag(140, 40, {Move(150, 60), Escape(), Move(141, 41), Up(141, 41)});
  poly.GetPolygon(p);
  EXPECT_EQ(p[2].x, 141);
  EXPECT_EQ(p[2].y, 41);
  Drag(141, 41, {Move(170, 90), Right(), Up(141, 41)});
  poly.GetPolygon(p);
  EXPECT_EQ(p[2].x, 141);
  // A stolen capture keeps the place reached.
  Drag(141, 41, {Move(160, 45), Steal()});
  poly.GetPolygon(p);
  EXPECT_EQ(p[2].x, 160);
  // The vertex under the mouse goes.
  poly.HitTest(160, 45);
  poly.DeletePoint();
  EXPECT_EQ(poly.GetPolygon(p), 3);
}

// What the tracker draws is the polygon it hands out: its lines equal those of
// a fresh tracker given the points it returns.
void ExpectDrawnIsSaved(const CPolyTracker& t, int cw, int ch) {
  POINT p[CPolyTracker::kMaxPoints];
  const int n = t.GetPolygon(p);
  CPolyTracker saved;
  saved.SetClientSize(cw, ch);
  ASSERT_TRUE(saved.SetPolygon(p, n));
  std::vector<uint32_t> drawn[2];
  int w = 0, h = 0;
  for (int i = 0; i < 2; ++i) {
    HDC dc = CreateMemoryDC(cw, ch);
    (i == 0 ? t : saved).DrawLines(dc, cw, ch);
    GetDCPixels(dc, &drawn[i], &w, &h);
    DeleteDC(dc);
  }
  EXPECT_TRUE(drawn[0] == drawn[1]) << "the lines drawn differ from the polygon handed out";
}

std::vector<std::pair<int, int>> PointsOf(const CPolyTracker& t) {
  POINT p[CPolyTracker::kMaxPoints];
  const int n = t.GetPolygon(p);
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < n; ++i) out.emplace_back(p[i].x, p[i].y);
  return out;
}

// Vertices that lie on one another: a drag from their spot moves one vertex
// as a whole (the first in order), and what is drawn is what is handed out.
TEST_F(TrackerDrag, CoincidingVerticesMoveAsOneVertex) {
  usePoly = true;
  using V = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    V start;
    std::vector<std::pair<POINT, POINT>> drags;  // from, to
    V after;
  };
  const std::vector<Case> cases = {
      {"vertex 2 dragged onto vertex 1, then from that spot",
       {{40, 40}, {140, 40}, {140, 120}, {40, 120}},
       {{{140, 120}, {140, 40}}, {{140, 40}, {100, 20}}},
       {{40, 40}, {100, 20}, {140, 40}, {40, 120}}},
      {"vertex 1 dragged onto vertex 0, then from that spot",
       {{40, 40}, {140, 40}, {140, 120}, {40, 120}},
       {{{140, 40}, {40, 40}}, {{40, 40}, {100, 20}}},
       {{100, 20}, {40, 40}, {140, 120}, {40, 120}}},
      {"four points at one corner, dragged twice",
       {{2, 2}, {2, 2}, {2, 2}, {2, 2}},
       {{{2, 2}, {150, 100}}, {{150, 100}, {180, 45}}},
       {{180, 45}, {2, 2}, {2, 2}, {2, 2}}},
      {"four points at one corner, three drags from it",
       {{2, 2}, {2, 2}, {2, 2}, {2, 2}},
       {{{2, 2}, {150, 100}}, {{2, 2}, {180, 45}}, {{2, 2}, {30, 140}}},
       {{150, 100}, {180, 45}, {30, 140}, {2, 2}}},
      {"the last vertex on vertex 0: vertex 0 moves with its closing edge",
       {{40, 40}, {140, 40}, {140, 120}, {40, 40}},
       {{{40, 40}, {60, 150}}},
       {{60, 150}, {140, 40}, {140, 120}, {40, 40}}},
      {"two neighbours 3 apart: the first moves, the second stays",
       {{40, 40}, {140, 40}, {143, 40}, {90, 120}},
       {{{141, 40}, {141, 80}}},
       {{40, 40}, {141, 80}, {143, 40}, {90, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<POINT> start;
    for (const auto& [x, y] : c.start) start.push_back(Pt(x, y));
    ASSERT_TRUE(poly.SetPolygon(start.data(), static_cast<int>(start.size())));
    poly.SetMaxPoints(4);
    for (const auto& [from, to] : c.drags) {
      Drag(from.x, from.y, {Move((from.x + to.x) / 2, (from.y + to.y) / 2), Move(to.x, to.y), Up(to.x, to.y)});
      EXPECT_TRUE(tracked);
      ExpectDrawnIsSaved(poly, cw, ch);
    }
    EXPECT_EQ(PointsOf(poly), c.after);
  }
}

TEST_F(PolyGeometry, CoincidingVerticesAreDeletedOneAtATime) {
  const POINT corner[] = {Pt(2, 2), Pt(2, 2), Pt(2, 2), Pt(2, 2), Pt(80, 90)};
  ASSERT_TRUE(t.SetPolygon(corner, 5));
  EXPECT_EQ(t.HitTest(2, 2), 0);
  t.DeletePoint();
  ASSERT_EQ(t.PointCount(), 4);
  EXPECT_EQ(Points()[3].x, 80);
  ExpectDrawnIsSaved(t, 400, 300);
}

// A press beside the video window finds nothing, even next to a vertex or a
// line end at the window's edge.
TEST_F(TrackerDrag, APressOutsideTheVideoWindowFindsNothing) {
  ASSERT_GT(cw, 60);
  usePoly = true;
  const POINT tri[] = {Pt(cw - 2, 60), Pt(cw - 40, 20), Pt(cw - 40, 100)};
  ASSERT_TRUE(poly.SetPolygon(tri, 3));
  Drag(cw + 12, 60, {Move(cw - 60, 60), Up(cw - 60, 60)});
  EXPECT_FALSE(tracked);
  EXPECT_EQ(PointsOf(poly)[0], std::make_pair(cw - 2, 60));
  usePoly = false;
  line->x1 = cw - 40, line->y1 = 60, line->x2 = cw - 2, line->y2 = 60;
  Drag(cw + 12, 60, {Move(cw - 60, 60), Up(cw - 60, 60)});
  EXPECT_FALSE(tracked);
  EXPECT_EQ(Line(), (std::vector<int>{cw - 40, 60, cw - 2, 60}));
  EXPECT_TRUE(lines.Selection().empty());
}

// Pixels of a memory context, 0x00RRGGBB.
struct Pixels {
  explicit Pixels(HDC dc) { GetDCPixels(dc, &px, &w, &h); }
  uint32_t At(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  std::vector<uint32_t> px;
  int w = 0, h = 0;
};

constexpr uint32_t kRedPixel = 0xFF0000, kGreenPixel = 0x00FF00, kBlackPixel = 0;

TEST(RegionTrackerDrawing, LinesHandlesAndPolygonsAtTheWindowsSizeAndTwice) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    HDC dc = CreateMemoryDC(200 * scale, 150 * scale);
    ASSERT_NE(dc, nullptr);
    CLineTracker lt;
    lt.SetClientSize(200, 150);
    lt.DrawLine(dc, 200 * scale, 150 * scale, 20, 30, 120, 30);
    CPolyTracker pt;
    pt.SetClientSize(200, 150);
    pt.SetPenColour(0x006E00);
    const POINT tri[] = {Pt(20, 100), Pt(120, 100), Pt(70, 140)};
    pt.SetPolygon(tri, 3);
    pt.HitTest(120, 100);  // vertex 1: its handle and its neighbours'
    pt.DrawLines(dc, 200 * scale, 150 * scale);
    pt.DrawHandles(dc, 200 * scale, 150 * scale);
    const Pixels p(dc);
    EXPECT_EQ(p.At(70 * scale, 30 * scale), kRedPixel);
    EXPECT_EQ(p.At(70 * scale, 40 * scale), kBlackPixel);
    EXPECT_EQ(p.At(60 * scale, 100 * scale), 0x6E0000u >> 16 << 8);  // dark green edge
    EXPECT_EQ(p.At(120 * scale, 100 * scale), kGreenPixel);          // the vertex's handle
    EXPECT_EQ(p.At(20 * scale, 100 * scale), kGreenPixel);           // a neighbour's
    DeleteDC(dc);
  }
}

TEST(RegionTrackerDrawing, NothingWithoutASize) {
  HDC dc = CreateMemoryDC(50, 50);
  CLineTracker lt;  // no window size yet
  lt.DrawLine(dc, 50, 50, 0, 10, 49, 10);
  lt.SetClientSize(50, 50);
  lt.DrawLine(dc, 0, 0, 0, 20, 49, 20);
  const Pixels p(dc);
  for (uint32_t v : p.px) ASSERT_EQ(v, kBlackPixel);
  DeleteDC(dc);
}

}  // namespace
}  // namespace qel::config
