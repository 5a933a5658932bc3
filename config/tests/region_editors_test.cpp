// The region editors against the device simulator: the live view they open
// and close, a refused preview, the conversions between reference units and
// the video window's pixels (PAL and NTSC), regions given back untouched,
// the editors' own rules, their drawing, and drawing from the live view's
// thread while the operator edits and closes.
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>
#include <cstring>
#include <mutex>

#include "draw_counter.h"
#include "page_fixture.h"
#include "pages/region_editors.h"
#include "qel/draw.h"
#include "qel/ui/mouse.h"
#include "qel/window.h"
#include "result_text.h"

namespace qel::config {

// Byte comparisons, so fields the editors never show, such as the kept bytes, must come back
// exactly too; a record rebuilt field by field without them compares unequal.
inline bool operator==(const REGION_RECT& a, const REGION_RECT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator==(const REGION_POLYGON& a, const REGION_POLYGON& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator==(const TRIP_LINE& a, const TRIP_LINE& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// The printers give gtest readable values in failure messages.
inline std::ostream& operator<<(std::ostream& o, const REGION_RECT& r) {
  return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
inline std::ostream& operator<<(std::ostream& o, const TRIP_LINE& l) {
  return o << "(" << l.x1 << ", " << l.y1 << ")-(" << l.x2 << ", " << l.y2 << ") dir " << l.direction;
}
// Prints at most 16 points, so a count such as 255 stops at the end of the point array.
inline std::ostream& operator<<(std::ostream& o, const REGION_POLYGON& p) {
  o << "n " << int{p.count} << ", en " << int{p.enable} << ":";
  for (int i = 0; i < std::min<int>(p.count, 16); ++i) o << " (" << p.points[i].x << ", " << p.points[i].y << ")";
  return o;
}

namespace {

// Control id of the video window the editors draw over; the tests drag in it and double-click it.
constexpr int kVideo = 2218;

// Builds a polygon record from reference points; kept[0] is set to 0xA5 so the memcmp compare
// notices an editor that drops it, and points past the list stay zero.
REGION_POLYGON Poly(std::initializer_list<std::pair<int, int>> pts, uint8_t enable = 0) {
  REGION_POLYGON p{};
  p.count = static_cast<uint8_t>(pts.size());
  p.enable = enable;
  p.kept[0] = 0xA5;
  int i = 0;
  for (const auto& [x, y] : pts) p.points[i++] = REGION_POINT{static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
  return p;
}

// Geometry of the video window: its screen origin and client size. At turns a point inside the
// video into the coordinates the mouse helpers take.
struct Video {
  POINT origin;
  int cw, ch;
  POINT At(POINT p) const { return POINT{origin.x + p.x, origin.y + p.y}; }
};

// A missing video window is recorded as a failure and yields a zero geometry, so the test goes on
// without crashing.
Video VideoOf(ui::Dialog& d) {
  Video out{};
  auto* v = d.Item<ui::VideoStatic>(kVideo);
  if (v == nullptr) {
    ADD_FAILURE() << "no video window";
    return out;
  }
  out.origin = POINT{v->GetWindowRect().left, v->GetWindowRect().top};
  EXPECT_TRUE(GetWindowClientSize(v->GetSafeHwnd(), &out.cw, &out.ch));
  return out;
}

// A picture for the drawing callback, black.
struct Picture {
  // A memory DC handed to DrawRegionCallback in place of a video frame, deleted with the Picture.
  Picture(int w, int h) : dc(CreateMemoryDC(w, h)), width(w), height(h) {}
  ~Picture() { DeleteDC(dc); }
  // Reads every pixel on each call, indexed row by row as y * width + x.
  uint32_t At(int x, int y) const {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(GetDCPixels(dc, &px, &w, &h));
    return px[static_cast<size_t>(y) * w + x];
  }
  // Counts pixels equal to colour across the whole picture.
  int Count(uint32_t colour) const {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    GetDCPixels(dc, &px, &w, &h);
    return static_cast<int>(std::count(px.begin(), px.end(), colour));
  }
  HDC dc;
  int width, height;
};

// Pixel values read back: red for outlines, green for the handle under the mouse, and 0 for
// untouched black.
constexpr uint32_t kRedPixel = 0xFF0000, kGreenPixel = 0x00FF00;

class RegionEditorTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    UseLiveView();
  }
  // Standard 1 is used as NTSC, with a reference height of 240 instead of 288; the width stays
  // 352, as the tests' scale factors show.
  void Ntsc() { GetOptionContext()->videoStandard = 1; }
  // Runs the editor modally with act inside its run; act ends it.
  int Run(ui::Dialog& d, std::function<void(const Video&)> act) {
    // The action receives the video geometry measured once the editor is shown and must end the
    // editor itself, since nothing else does.
    ui::test::OnNextModal([&d, act](ui::Dialog&) { act(VideoOf(d)); });
    return d.DoModal();
  }
  int RunOk(ui::Dialog& d) {
    // Confirms the editor with OK without touching anything.
    return Run(d, [&d](const Video&) { ui::test::Click(d, ui::IDOK); });
  }
  static void Drag(ui::Dialog& d, const Video& v, POINT from, POINT to) {
    // The drag passes through the midpoint, giving a mouse move between press and release; events
    // are processed afterwards so the editor has handled all of them before the test reads its
    // state.
    ui::test::Drag(d, v.At(from), {v.At(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2}), v.At(to)});
    ui::test::ProcessEvents();
  }
};

TEST_F(RegionEditorTest, RefusedPreviewShowsOneMessageAndCancels) {
  sim_->Script(proto::CMD_OPEN_VIDEO_STREAM, sim::Fault::Status(324));
  CDlgSetDectPoly d;
  REGION_POLYGON_SET set{};
  set.polygons[0] = Poly({{0, 0}, {400, 0}, {400, 300}});
  // Polygon 0 lies partly outside the picture, so any clamping would show in the result.
  CDlgSetDectPoly::SetRegion(user_, 1, "区域", &d, 0x1, &set);
  // No action is queued: an editor that showed would run into the modal deadline.
  EXPECT_EQ(d.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"预览通道失败:" + GetErrorText(324)});
  REGION_POLYGON_SET out{};
  uint16_t mask = 0;
  // Even the refused editor gives back the region it was given.
  ASSERT_EQ(CDlgSetDectPoly::GetRegion(&out, &d, &mask), 1);
  EXPECT_EQ(out.polygons[0], set.polygons[0]);  // as given: not even clamped
  EXPECT_EQ(d.RealHandle(), nullptr);
}

TEST_F(RegionEditorTest, OpensTheSubStreamAndClosesItWithTheWindow) {
  // With a caption the window takes it as its title; a null caption leaves the title empty.
  const struct {
    const char* caption;
    std::string title;
  } cases[] = {{"绊线", "绊线"}, {nullptr, ""}};
  for (const auto& c : cases) {
    // Counts taken before each case, so each editor must open the stream once and close it once
    // whatever the earlier cases did.
    const size_t opens = sim_->RequestsFor(proto::CMD_OPEN_VIDEO_STREAM).size();
    const size_t closes = sim_->RequestsFor(proto::CMD_CLOSE_VIDEO_STREAM).size();
    CDlgSetStumLine d;
    TRIP_LINE_SET set{};
    EXPECT_EQ(CDlgSetStumLine::SetRegion(user_, 2, &d, &set, c.caption), 1);
    EXPECT_EQ(Run(d,
                  [&](const Video&) {
                    // The live view handle exists while the editor is shown.
                    EXPECT_NE(d.RealHandle(), nullptr);
                    EXPECT_EQ(ui::ToUtf8(d.window()->windowTitle()), c.title);
                    EXPECT_TRUE(ui::test::ClippedTexts(d).empty());
                    ui::test::Click(d, ui::IDCANCEL);
                  }),
              ui::IDCANCEL);
    // Closing the window cleared the handle and sent one close.
    EXPECT_EQ(d.RealHandle(), nullptr);
    EXPECT_EQ(sim_->RequestsFor(proto::CMD_OPEN_VIDEO_STREAM).size(), opens + 1);
    EXPECT_EQ(sim_->RequestsFor(proto::CMD_CLOSE_VIDEO_STREAM).size(), closes + 1);
  }
  EXPECT_TRUE(BoxTexts().empty());
}

// Every editor given a region and confirmed without a touch gives back the
// region as loaded (clamped where loading clamps), on PAL and NTSC.
TEST_F(RegionEditorTest, UntouchedRegionsComeBackAsLoaded) {
  for (int standard : {0, 1}) {
    SCOPED_TRACE(standard);
    GetOptionContext()->videoStandard = static_cast<uint8_t>(standard);
    // Reference height: 240 for NTSC, 288 for PAL.
    const int h = standard == 1 ? 240 : 288;
    {
      CDlgSetDectPoly d;
      REGION_POLYGON_SET set{};
      // Loading clamps x into 2 to 348 and y into 2 to h - 4: (0, 0) becomes (2, 2), (351, 1)
      // becomes (348, 2) and (175, 300) becomes (175, 284) on PAL or (175, 236) on NTSC.
      set.polygons[0] = Poly({{0, 0}, {351, 1}, {175, 300}});
      set.polygons[1] = Poly({{10, 10}, {20, 10}});                          // too few: as received
      set.polygons[2] = Poly({{33, 47}, {101, 47}, {101, 99}, {33, 99}});
      set.polygons[3] = Poly({{30, 30}, {60, 30}, {60, 60}});
      set.polygons[3].count = 20;  // more than the record holds: its first four points, clamped
      CDlgSetDectPoly::SetRegion(user_, 1, nullptr, &d, 0x5, &set);
      ASSERT_EQ(RunOk(d), ui::IDOK);
      REGION_POLYGON_SET out{};
      uint16_t mask = 0;
      ASSERT_EQ(CDlgSetDectPoly::GetRegion(&out, &d, &mask), 1);
      // The mask 0x5 comes back as given.
      EXPECT_EQ(mask, 0x5);
      EXPECT_EQ(out.polygons[0], Poly({{2, 2}, {348, 2}, {175, h - 4}}));
      EXPECT_EQ(out.polygons[1], set.polygons[1]);
      // Points inside the limits come back untouched.
      EXPECT_EQ(out.polygons[2], set.polygons[2]);
      // Of polygon 3 the first four points are kept and the fourth, (0, 0), is clamped to (2, 2).
      EXPECT_EQ(out.polygons[3], Poly({{30, 30}, {60, 30}, {60, 60}, {2, 2}}));
    }
    {
      // The guard post's polygons are clamped on OK, moved or not.
      CDlgSetSentryPoly d;
      d.m_hUser = user_;
      // (400, 1) clamps to (348, 2) and (200, 300) to (200, h - 4).
      const REGION_POLYGON a = Poly({{0, 0}, {400, 1}, {200, 300}});
      const REGION_POLYGON b{};  // nothing to edit: kept as received
      CDlgSetSentryPoly::SetRegion("", &d, &a, &b);
      ASSERT_EQ(RunOk(d), ui::IDOK);
      REGION_POLYGON outA{}, outB{};
      ASSERT_EQ(CDlgSetSentryPoly::GetRegion(&d, &outA, &outB), 1);
      EXPECT_EQ(outA, Poly({{2, 2}, {348, 2}, {200, h - 4}}));
      EXPECT_EQ(outB, b);
    }
    {
      CDlgSetStdObjEx d;
      REGION_RECT_SET set{};
      // height and kept lie outside the rectangles and must pass through unchanged.
      set.height = 170;
      set.kept = 9;
      set.count = 2;
      set.rects[0] = REGION_RECT{0, 5, 400, 500};
      set.rects[1] = REGION_RECT{37, 41, 113, 97};
      set.rects[2] = REGION_RECT{1, 1, 1, 1};  // not in use
      CDlgSetStdObjEx::SetRegion(user_, 1, "x", &d, &set);
      ASSERT_EQ(RunOk(d), ui::IDOK);
      REGION_RECT_SET out{};
      ASSERT_EQ(CDlgSetStdObjEx::GetRegion(&out, &d), 1);
      EXPECT_EQ(int{out.height}, 170);
      EXPECT_EQ(int{out.kept}, 9);
      EXPECT_EQ(int{out.count}, 2);
      // Only the first two rectangles are in use: the first clamps x into 2 to 348 and its bottom
      // to h - 4, its top 5 already inside; the third, past the count, is left alone.
      EXPECT_EQ(out.rects[0], (REGION_RECT{2, 5, 348, static_cast<uint16_t>(h - 4)}));
      EXPECT_EQ(out.rects[1], set.rects[1]);
      EXPECT_EQ(out.rects[2], set.rects[2]);
    }
    {
      CDlgSetStumLine d;
      TRIP_LINE_SET set{};
      set.lines[0] = TRIP_LINE{10, 10, 100, 10, 1};
      set.lines[1] = TRIP_LINE{200, 33, 57, 91, 2};
      set.lines[2] = TRIP_LINE{0, 0, 0, 0, 0};
      set.lines[3] = TRIP_LINE{500, 500, 3, 3, 1};
      CDlgSetStumLine::SetRegion(user_, 1, &d, &set, nullptr);
      ASSERT_EQ(RunOk(d), ui::IDOK);
      TRIP_LINE_SET out{};
      ASSERT_EQ(CDlgSetStumLine::GetRegion(&out, &d), 1);
      EXPECT_EQ(out.lines[0], (TRIP_LINE{100, 10, 10, 10, 1}));  // the larger x first
      EXPECT_EQ(out.lines[1], set.lines[1]);
      // An all-zero line clamps to (2, 2, 2, 2) and keeps direction 0.
      EXPECT_EQ(out.lines[2], (TRIP_LINE{2, 2, 2, 2, 0}));
      // 500 clamps to 348 and h - 4; the second point lies inside, and the order stays with the
      // larger x first.
      EXPECT_EQ(out.lines[3], (TRIP_LINE{348, static_cast<uint16_t>(h - 4), 3, 3, 1}));
    }
  }
}

TEST_F(RegionEditorTest, DraggedPolygonVertexIsConverted) {
  for (int standard : {0, 1}) {
    SCOPED_TRACE(standard);
    GetOptionContext()->videoStandard = static_cast<uint8_t>(standard);
    const int h = standard == 1 ? 240 : 288;
    CDlgSetSentryPoly d;
    d.m_hUser = user_;
    const REGION_POLYGON a = Poly({{50, 50}, {150, 50}, {100, 150}});
    const REGION_POLYGON b = Poly({{200, 50}, {300, 50}, {250, 150}});
    CDlgSetSentryPoly::SetRegion("岗哨", &d, &a, &b);
    POINT to{};
    double sx = 0, sy = 0;
    ASSERT_EQ(Run(d,
                  [&](const Video& v) {
                    // Window pixels per reference unit in each direction, against 352 by h.
                    sx = static_cast<double>(v.cw) / 352;
                    sy = static_cast<double>(v.ch) / h;
                    // Window position of b's first vertex (200, 50).
                    const POINT from{static_cast<LONG>(200 * sx), static_cast<LONG>(50 * sy)};
                    to = POINT{from.x + 13, from.y + 17};
                    Drag(d, v, from, to);
                    ui::test::Click(d, ui::IDOK);
                  }),
              ui::IDOK);
    REGION_POLYGON outA{}, outB{};
    ASSERT_EQ(CDlgSetSentryPoly::GetRegion(&d, &outA, &outB), 1);
    // a was not touched and comes back unchanged.
    EXPECT_EQ(outA, a);
    // The moved vertex converted back; the others keep their values.
    REGION_POLYGON expect = b;
    // The moved vertex is the window point divided by the scale and truncated: with sx 2, for
    // example, a window x of 413 gives 206.
    expect.points[0] = REGION_POINT{static_cast<uint16_t>(static_cast<int>(to.x / sx)),
                                    static_cast<uint16_t>(static_cast<int>(to.y / sy))};
    // b's other vertices keep their exact values instead of a round trip through pixels.
    EXPECT_EQ(outB, expect);
  }
}

TEST_F(RegionEditorTest, DetectionAreasFollowTheirBoxesAndGrowToFourPoints) {
  CDlgSetDectPoly d;
  REGION_POLYGON_SET set{};
  // Four triangles side by side, 80 reference units apart.
  for (int i = 0; i < 4; ++i) set.polygons[i] = Poly({{20 + 80 * i, 40}, {80 + 80 * i, 40}, {50 + 80 * i, 200}});
  CDlgSetDectPoly::SetRegion(user_, 1, nullptr, &d, 0x5, &set);
  ASSERT_EQ(Run(d,
                [&](const Video& v) {
                  // Bit i of the mask checks box 2059 + i: 0x5 checks 2059 and 2061 and leaves
                  // 2060 clear.
                  EXPECT_EQ(d.IsDlgButtonChecked(2059), 1);
                  EXPECT_EQ(d.IsDlgButtonChecked(2060), 0);
                  EXPECT_EQ(d.IsDlgButtonChecked(2061), 1);
                  // Unchecked areas are not drawn: area 2's edge stays black.
                  Picture pic(v.cw, v.ch);
                  CRegionEditor::DrawRegionCallback(d.RealHandle(), pic.dc, pic.width, pic.height, &d);
                  const double sx = v.cw / 352.0, sy = v.ch / 288.0;
                  // (50, 40) is the middle of area 0's top edge; (130, 40) the same point of area
                  // 1, whose box is clear.
                  EXPECT_EQ(pic.At(static_cast<int>(50 * sx), static_cast<int>(40 * sy)), kRedPixel);
                  EXPECT_EQ(pic.At(static_cast<int>(130 * sx), static_cast<int>(40 * sy)), 0u);
                  // The handles follow the mouse: over area 1's first vertex they show.
                  const POINT vertex{static_cast<LONG>(20 * sx), static_cast<LONG>(40 * sy)};
                  ui::test::Mouse(d, ui::WM_MOUSEMOVE, v.At(vertex));
                  CRegionEditor::DrawRegionCallback(d.RealHandle(), pic.dc, pic.width, pic.height, &d);
                  // With the mouse over area 0's first vertex, the next drawing puts a green
                  // handle on it.
                  EXPECT_EQ(pic.At(vertex.x, vertex.y), kGreenPixel);
                  // Two drags from an edge of area 1: the first inserts a fourth point, the second does nothing.
                  const POINT edge{static_cast<LONG>(50 * sx), static_cast<LONG>(40 * sy)};
                  // A drag from the middle of the top edge inserts a point there, making four.
                  Drag(d, v, edge, POINT{edge.x, edge.y - 10});
                  EXPECT_EQ(d.Tracker(0).PointCount(), 4);
                  const POINT edge2{static_cast<LONG>(35 * sx), static_cast<LONG>(120 * sy)};
                  // The second drag starts at the middle of the edge from (20, 40) to (50, 200);
                  // with four points already, no point is added.
                  Drag(d, v, edge2, POINT{edge2.x - 5, edge2.y});
                  EXPECT_EQ(d.Tracker(0).PointCount(), 4);
                  // Checking 2060 and clearing 2059 turns the mask 0x5 into 0x6.
                  ui::test::Click(d, 2060);
                  ui::test::Click(d, 2059);
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  REGION_POLYGON_SET out{};
  uint16_t mask = 0;
  ASSERT_EQ(CDlgSetDectPoly::GetRegion(&out, &d, &mask), 1);
  EXPECT_EQ(mask, 0x6);
  EXPECT_EQ(int{out.polygons[0].count}, 4);
  // Area 1 was only switched on, so its points come back as given.
  EXPECT_EQ(out.polygons[1], set.polygons[1]);
}

TEST_F(RegionEditorTest, SingleAreaModeAndEnableBytes) {
  CDlgSetDectPolyB02 d;
  REGION_POLYGON_SET set{};
  set.polygons[0] = Poly({{20, 40}, {80, 40}, {50, 200}}, 0);
  set.polygons[2] = Poly({{120, 40}, {180, 40}, {150, 200}}, 1);
  // A flag other than 1 behind a box the user cannot change.
  set.polygons[3] = Poly({{220, 40}, {280, 40}, {250, 200}}, 5);
  CDlgSetDectPolyB02::SetRegion(user_, 1, nullptr, &d, &set);
  // Single-area mode is set after SetRegion and before the editor shows.
  d.m_bSingleArea = 1;
  ASSERT_EQ(Run(d,
                [&](const Video&) {
                  EXPECT_TRUE(d.GetDlgItem(2059)->IsWindowEnabled());
                  for (int id : {2060, 2061, 2062}) EXPECT_FALSE(d.GetDlgItem(id)->IsWindowEnabled()) << id;
                  // Box 2061 shows area 2's enable byte of 1 even while it cannot be changed.
                  EXPECT_EQ(d.IsDlgButtonChecked(2061), 1);
                  ui::test::Click(d, 2059);
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  REGION_POLYGON_SET out{};
  ASSERT_EQ(CDlgSetDectPolyB02::GetRegion(&out, &d), 1);
  // Area 0 was switched on with its box, so its enable byte becomes 1.
  EXPECT_EQ(int{out.polygons[0].enable}, 1);
  EXPECT_EQ(int{out.polygons[2].enable}, 1);
  // Area 1 was never set, and its zero byte stays.
  EXPECT_EQ(int{out.polygons[1].enable}, 0);
  // A box the user cannot change leaves the stored byte 5 as it was rather than rewriting it.
  EXPECT_EQ(int{out.polygons[3].enable}, 5);
}

TEST_F(RegionEditorTest, TotalPolygonOptionsAndMissingOutputs) {
  CDlgSetTotalPoly d;
  const REGION_POLYGON p = Poly({{20, 40}, {80, 40}, {50, 200}});
  CDlgSetTotalPoly::SetRegion(user_, 1, nullptr, &d, 0xFFFF, &p);
  Ntsc();  // the total polygon keeps 352 x 288
  ASSERT_EQ(RunOk(d), ui::IDOK);
  REGION_POLYGON out{};
  uint16_t options = 7;
  // A null output for either the polygon or the options makes GetRegion return 0; the other
  // editors return 0 for all-null arguments too.
  EXPECT_EQ(CDlgSetTotalPoly::GetRegion(&out, &d, nullptr), 0);
  EXPECT_EQ(CDlgSetTotalPoly::GetRegion(nullptr, &d, &options), 0);
  ASSERT_EQ(CDlgSetTotalPoly::GetRegion(&out, &d, &options), 1);
  // The options given as 0xFFFF come back as 1.
  EXPECT_EQ(options, 1);
  // The polygon comes back byte for byte, though the standard was switched to NTSC after loading.
  EXPECT_EQ(out, p);
  EXPECT_EQ(CDlgSetDectPoly::GetRegion(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CStdObjSetEditor::GetRegion(nullptr, nullptr), 0);
  EXPECT_EQ(CDlgSetStumLineEx::GetRegion(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(RegionEditorTest, RectangleEditorsLimitsAndHeight) {
  // B02: the height is corrected as the edit loses the focus, and y is saved at most h - 8.
  CDlgSetStdObjB02 d;
  REGION_RECT_SET set{};
  set.count = 1;
  set.rects[0] = REGION_RECT{100, 100, 200, 200};
  CStdObjSetEditor::SetRegion(user_, 1, nullptr, &d, &set);
  ASSERT_EQ(Run(d,
                [&](const Video& v) {
                  ui::test::Retype(d, 2362, "2000");
                  ui::test::Leave(d, 2362);
                  // Typed 2000 is corrected to 1000 once the edit loses the focus.
                  EXPECT_EQ(d.GetDlgItemText(2362), "1000");
                  // Drag the bottom edge far down: it stops at the drag bound.
                  const RECT r = d.Tracker(0).m_rect;
                  // Starts just below the tracker's bottom edge, in window pixels, and ends 50
                  // pixels below the video.
                  Drag(d, v, POINT{(r.left + r.right) / 2, r.bottom + 2}, POINT{(r.left + r.right) / 2, v.ch + 50});
                  // The bottom stops at 278 of 280 reference units scaled to the window: 288 - 10
                  // against a range of 288 - 8.
                  EXPECT_LE(d.Tracker(0).m_rect.bottom, (288 - 10) * v.ch / (288 - 8));
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  REGION_RECT_SET out{};
  ASSERT_EQ(CStdObjSetEditor::GetRegion(&out, &d), 1);
  EXPECT_EQ(int{out.height}, 1000);
  EXPECT_LE(int{out.rects[0].bottom}, 280);
  // The saved bottom is at most 280, h - 8 on PAL, and has moved below the original 200.
  EXPECT_GT(int{out.rects[0].bottom}, 200);
  // The left edge, not dragged, keeps 100.
  EXPECT_EQ(int{out.rects[0].left}, 100);

  // More rectangles than the editor holds: nothing shown, the set back as received.
  CDlgSetBankStdObj bank;
  REGION_RECT_SET many{};
  many.count = 5;
  many.rects[0] = REGION_RECT{0, 0, 999, 999};
  CDlgSetBankStdObj::SetRegion(user_, 1, nullptr, &bank, &many);
  ASSERT_EQ(RunOk(bank), ui::IDOK);
  REGION_RECT_SET back{};
  ASSERT_EQ(CDlgSetBankStdObj::GetRegion(&back, &bank), 1);
  // The whole set, count and out-of-range rectangle included, comes back byte for byte.
  EXPECT_EQ(std::memcmp(&back, &many, sizeof back), 0);
}

TEST_F(RegionEditorTest, SingleRectangleIsDrawnScaledAndSavedWithinLimits) {
  CDlgSetStdObj d;
  d.m_hUser = user_;
  // The single rectangle editor takes its rectangle through m_rect rather than a SetRegion call.
  d.m_rect = REGION_RECT{0, 0, 400, 400};
  ASSERT_EQ(Run(d,
                [&](const Video& v) {
                  // The same drawing at window size and at twice that: the outline must scale with
                  // the picture.
                  for (int scale : {1, 2}) {
                    Picture pic(v.cw * scale, v.ch * scale);
                    CRegionEditor::DrawRegionCallback(d.RealHandle(), pic.dc, pic.width, pic.height, &d);
                    const RECT r = d.Tracker(0).m_rect;
                    // Red on the left edge at mid height and black one pixel to its left: the
                    // outline lies exactly on the scaled edge.
                    EXPECT_EQ(pic.At(r.left * scale, (r.top + r.bottom) / 2 * scale), kRedPixel) << scale;
                    EXPECT_EQ(pic.At(r.left * scale - 1, (r.top + r.bottom) / 2 * scale), 0u) << scale;
                  }
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  // Loading clamped (0, 0) to (2, 2) and (400, 400) to (348, 284), and OK saved that.
  EXPECT_EQ(d.m_rect, (REGION_RECT{2, 2, 348, 284}));
}

TEST_F(RegionEditorTest, TripLineSwitchesDirectionsAndSnaps) {
  CDlgSetStumLineEx d;
  TRIP_LINE_SET set{};
  set.lines[0] = TRIP_LINE{10, 100, 100, 100, 0};
  set.lines[1] = TRIP_LINE{200, 50, 201, 150, 2};
  set.lines[2] = TRIP_LINE{20, 200, 300, 200, 1};
  CDlgSetStumLineEx::SetRegion(user_, 1, &d, &set, nullptr, 0, 1, 0, 1);
  ASSERT_EQ(Run(d,
                [&](const Video& v) {
                  const double sx = v.cw / 352.0, sy = v.ch / 288.0;
                  for (int scale : {1, 2}) {
                    Picture pic(v.cw * scale, v.ch * scale);
                    CRegionEditor::DrawRegionCallback(d.RealHandle(), pic.dc, pic.width, pic.height, &d);
                    const auto at = [&](int x, int y) {
                      return pic.At(static_cast<int>(x * sx) * scale, static_cast<int>(y * sy) * scale);
                    };
                    EXPECT_EQ(at(50, 100), 0u) << "a line switched off is not drawn";
                    EXPECT_EQ(at(160, 200), 0u) << "a line switched off is not drawn";
                    EXPECT_EQ(at(200, 100), kRedPixel) << scale;
                    EXPECT_EQ(at(200, 60), kRedPixel) << scale;
                    EXPECT_EQ(at(210, 100), 0u) << scale;
                  }
                  ui::test::Click(d, 2285);  // on: direction 0 becomes 1
                  // A click in the video makes the nearly vertical line vertical.
                  ui::test::Mouse(d, ui::WM_LBUTTONDOWN, v.At(POINT{5, 5}));
                  ui::test::Click(d, 2287);  // on: direction 1 stays
                  ui::test::Click(d, 2287);  // off: direction lost
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  TRIP_LINE_SET out{};
  int32_t e[4] = {9, 9, 9, 9};
  // A null fourth output is accepted and leaves e[3] at 9.
  ASSERT_EQ(CDlgSetStumLineEx::GetRegion(&out, &d, &e[0], &e[1], &e[2], nullptr), 1);
  EXPECT_EQ(e[0], 1);
  EXPECT_EQ(e[1], 1);
  EXPECT_EQ(e[2], 0);
  EXPECT_EQ(e[3], 9);
  EXPECT_EQ(int{out.lines[0].direction}, 1);
  EXPECT_EQ(int{out.lines[0].x1}, 100);
  EXPECT_EQ(int{out.lines[1].x1}, int{out.lines[1].x2});
  EXPECT_EQ(int{out.lines[2].direction}, 0);
}

TEST_F(RegionEditorTest, DraggedTripLineComesBackWithTheSmallerXFirst) {
  CDlgSetStumLine d;
  TRIP_LINE_SET set{};
  set.lines[0] = TRIP_LINE{40, 100, 300, 100, 1};
  CDlgSetStumLine::SetRegion(user_, 1, &d, &set, nullptr);
  ASSERT_EQ(Run(d,
                [&](const Video& v) {
                  const double sx = v.cw / 352.0, sy = v.ch / 288.0;
                  const POINT mid{static_cast<LONG>(170 * sx), static_cast<LONG>(100 * sy)};
                  // Dragged 20 pixels down from its middle.
                  Drag(d, v, mid, POINT{mid.x, mid.y + 20});
                  ui::test::DoubleClick(d, kVideo);
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  TRIP_LINE_SET out{};
  ASSERT_EQ(CDlgSetStumLine::GetRegion(&out, &d), 1);
  // A moved line is saved with the smaller x first, unlike an untouched line, which keeps the
  // larger x first.
  EXPECT_LT(int{out.lines[0].x1}, int{out.lines[0].x2});
  // Moving down raised y1 above 100, and the direction is still 1 after the double click.
  EXPECT_GT(int{out.lines[0].y1}, 100);
  EXPECT_EQ(int{out.lines[0].direction}, 1);
}

TEST_F(RegionEditorTest, SentryDeleteKeyRemovesTheVertexUnderTheMouse) {
  CDlgSetSentryPoly d;
  d.m_hUser = user_;
  const REGION_POLYGON a = Poly({{50, 50}, {150, 50}, {150, 150}, {50, 150}});
  const REGION_POLYGON b{};  // empty: kept as received
  CDlgSetSentryPoly::SetRegion("", &d, &a, &b);
  ASSERT_EQ(Run(d,
                [&](const Video& v) {
                  const double sx = v.cw / 352.0, sy = v.ch / 288.0;
                  const POINT corner{static_cast<LONG>(150 * sx), static_cast<LONG>(150 * sy)};
                  // The mouse over corner (150, 150) marks the vertex Delete removes; the key is
                  // sent with control id 0.
                  ui::test::Mouse(d, ui::WM_MOUSEMOVE, v.At(corner));
                  ui::test::Key(d, 0, ui::VK_DELETE);
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  REGION_POLYGON outA{}, outB{};
  ASSERT_EQ(CDlgSetSentryPoly::GetRegion(&d, &outA, &outB), 1);
  // Three of the four points remain.
  EXPECT_EQ(int{outA.count}, 3);
  EXPECT_EQ(outB, b);
}

// The red pixels of a picture lie on the given polygon (window pixels scaled
// to the picture) and no farther: what is drawn is that polygon.
void ExpectDrawnPolygon(const Picture& pic, const std::vector<POINT>& poly) {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(GetDCPixels(pic.dc, &px, &w, &h));
  // Distance from (x, y) to each edge: the projection t onto the segment is clamped to 0 to 1, so
  // the nearest point is an endpoint when the projection falls outside, and a zero-length edge
  // uses its first point. Within 2.5 pixels counts as on the polygon.
  const auto near = [&](int x, int y) {
    for (size_t i = 0; i < poly.size(); ++i) {
      const POINT a = poly[i], b = poly[(i + 1) % poly.size()];
      const double dx = b.x - a.x, dy = b.y - a.y, n = dx * dx + dy * dy;
      const double t = n > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / n, 0.0, 1.0) : 0.0;
      if (std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)) <= 2.5) return true;
    }
    return false;
  };
  int stray = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A red pixel far from every edge counts as stray.
      if (px[static_cast<size_t>(y) * w + x] == kRedPixel && !near(x, y)) ++stray;
    }
  }
  EXPECT_EQ(stray, 0) << "red drawn away from the saved polygon";
  for (size_t i = 0; i < poly.size(); ++i) {
    const POINT a = poly[i], b = poly[(i + 1) % poly.size()];
    // Edges shorter than 8 pixels by |dx| + |dy|, such as the zero-length edges between repeated
    // corners, get no midpoint check.
    if (std::abs(a.x - b.x) + std::abs(a.y - b.y) < 8) continue;
    EXPECT_EQ(pic.At((a.x + b.x) / 2, (a.y + b.y) / 2), kRedPixel) << "edge " << i << " is not drawn";
  }
}

// The scene pages hand every unused area over as four points at one corner.
// Dragged from that corner twice, one vertex moves; the editor draws what OK
// saves, and the three others stay at the corner.
TEST_F(RegionEditorTest, FourPointsAtOneCornerDraggedTwiceSaveWhatIsDrawn) {
  CDlgSetDectPolyB02 d;
  REGION_POLYGON_SET set{};
  // Every area is four points at (0, 0) with enable 1; loading clamps them to (2, 2).
  for (auto& p : set.polygons) p = Poly({{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 1);
  CDlgSetDectPolyB02::SetRegion(user_, 1, nullptr, &d, &set);
  double sx = 0, sy = 0;
  POINT end{};
  ASSERT_EQ(Run(d,
                [&](const Video& v) {
                  sx = v.cw / 352.0;
                  sy = v.ch / 288.0;
                  // The corner (2, 2) scaled to window pixels.
                  const POINT corner{static_cast<LONG>(2 * sx), static_cast<LONG>(2 * sy)};
                  // Targets are fractions of the window size, so the drags land at the same
                  // relative spots whatever the window measures.
                  const POINT first{v.cw * 300 / 462, v.ch * 200 / 378};
                  end = POINT{v.cw * 420 / 462, v.ch * 90 / 378};
                  // The first drag moves one of the four coinciding vertices off the corner; the
                  // second starts where it ended and moves the same vertex on.
                  Drag(d, v, corner, first);
                  Drag(d, v, first, end);
                  Picture pic(v.cw, v.ch);
                  CRegionEditor::DrawRegionCallback(d.RealHandle(), pic.dc, pic.width, pic.height, &d);
                  // The drawing must show one vertex at end, three at the corner, and nothing
                  // else.
                  ExpectDrawnPolygon(pic, {end, corner, corner, corner});
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  REGION_POLYGON_SET out{};
  ASSERT_EQ(CDlgSetDectPolyB02::GetRegion(&out, &d), 1);
  // The saved vertex is end divided by the scale and truncated, as in the other drag tests.
  const uint16_t ex = static_cast<uint16_t>(static_cast<int>(end.x / sx));
  const uint16_t ey = static_cast<uint16_t>(static_cast<int>(end.y / sy));
  EXPECT_EQ(out.polygons[0], Poly({{ex, ey}, {2, 2}, {2, 2}, {2, 2}}, 1));
  // Area 1 was not touched and comes back as loaded, all four points clamped to (2, 2).
  EXPECT_EQ(out.polygons[1], Poly({{2, 2}, {2, 2}, {2, 2}, {2, 2}}, 1));
}

// An editor whose video window is smaller than the reference picture, as on
// a small screen: two points of the record fall on one pixel.
template <class Editor>
struct SmallWindow : Editor {
  // Loads at 264 by 216 whatever size is passed, three quarters of 352 by 288: 100 and 101 both
  // map to pixel 75, from 75 and 75.75 truncated.
  void LoadRegion(int, int) override { Editor::LoadRegion(264, 216); }
};

TEST_F(RegionEditorTest, VerticesOnOnePixelKeepTheirOwnValues) {
  SmallWindow<CDlgSetSentryPoly> d;
  d.m_hUser = user_;
  // (100, 100) and (101, 101) fall on pixel (75, 75); a's vertex 2, (200, 50), sits at (150, 37)
  // and b's, (300, 60), at (225, 45).
  const REGION_POLYGON a = Poly({{100, 100}, {101, 101}, {200, 50}, {50, 200}});
  const REGION_POLYGON b = Poly({{101, 101}, {100, 100}, {300, 60}});
  CDlgSetSentryPoly::SetRegion("", &d, &a, &b);
  ASSERT_EQ(Run(d,
                [&](const Video& v) {
                  // Vertex 2 of each polygon moves; the two points on pixel (75, 75) stay.
                  Drag(d, v, POINT{150, 37}, POINT{160, 60});
                  Drag(d, v, POINT{225, 45}, POINT{230, 70});
                  ui::test::Click(d, ui::IDOK);
                }),
            ui::IDOK);
  REGION_POLYGON outA{}, outB{};
  ASSERT_EQ(CDlgSetSentryPoly::GetRegion(&d, &outA, &outB), 1);
  // Back from pixels: 160 / 0.75 truncates to 213, 60 / 0.75 gives 80, and (230, 70) gives (306,
  // 93).
  const double sx = 264.0 / 352, sy = 216.0 / 288;
  const auto conv = [&](int x, int y) {
    return std::pair<int, int>{static_cast<int>(x / sx), static_cast<int>(y / sy)};
  };
  // The unmoved vertices keep 100 and 101, values a round trip through pixel 75 could not tell
  // apart.
  EXPECT_EQ(outA, Poly({{100, 100}, {101, 101}, conv(160, 60), {50, 200}}));
  EXPECT_EQ(outB, Poly({{101, 101}, {100, 100}, conv(230, 70)}));
}

// A record of more than 16 points is offered as the 4-point area it becomes
// (its first four points, clamped), and OK saves that area; 16 points are
// edited as they are.
TEST_F(RegionEditorTest, MoreThanSixteenPointsBecomeTheFourPointAreaShown) {
  // Five points, two of them outside the picture.
  REGION_POLYGON many = Poly({{0, 0}, {400, 0}, {400, 400}, {30, 250}, {20, 100}});
  // Points 5 to 15 fill the array up to 16 entries.
  for (int k = 5; k < 16; ++k) many.points[k] = REGION_POINT{static_cast<uint16_t>(10 + k), 150};
  // The first four points with (0, 0) clamped to (2, 2), (400, 0) to (348, 2) and (400, 400) to
  // (348, 284); (30, 250) lies inside.
  const REGION_POLYGON four = Poly({{2, 2}, {348, 2}, {348, 284}, {30, 250}});
  REGION_POLYGON sixteen = many;
  sixteen.count = 16;
  // Sixteen points inside the limits, with y alternating between 60 and 40.
  for (int k = 0; k < 16; ++k) sixteen.points[k] = REGION_POINT{static_cast<uint16_t>(10 + 20 * k), static_cast<uint16_t>(k % 2 ? 40 : 60)};
  GetOptionContext()->videoStandard = 0;
  // 17 and 255 both exceed 16 and give the four-point area; 16 keeps all its points.
  for (uint8_t count : {uint8_t{17}, uint8_t{16}, uint8_t{255}}) {
    SCOPED_TRACE(int{count});
    REGION_POLYGON in = count == 16 ? sixteen : many;
    in.count = count;
    const REGION_POLYGON expect = count == 16 ? sixteen : four;
    REGION_POLYGON got[3]{};
    int shown[3]{};
    {
      CDlgSetDectPoly d;
      REGION_POLYGON_SET set{};
      set.polygons[0] = in;
      CDlgSetDectPoly::SetRegion(user_, 1, nullptr, &d, 0x1, &set);
      // shown is the point count the editor offers before OK.
      ASSERT_EQ(Run(d, [&](const Video&) { shown[0] = d.Tracker(0).PointCount(); ui::test::Click(d, ui::IDOK); }), ui::IDOK);
      uint16_t mask = 0;
      ASSERT_EQ(CDlgSetDectPoly::GetRegion(&set, &d, &mask), 1);
      got[0] = set.polygons[0];
    }
    {
      CDlgSetSentryPoly d;
      d.m_hUser = user_;
      // The same record for both sentry polygons; the second, Tracker(1), is the one checked.
      CDlgSetSentryPoly::SetRegion("", &d, &in, &in);
      ASSERT_EQ(Run(d, [&](const Video&) { shown[1] = d.Tracker(1).PointCount(); ui::test::Click(d, ui::IDOK); }), ui::IDOK);
      REGION_POLYGON other{};
      ASSERT_EQ(CDlgSetSentryPoly::GetRegion(&d, &other, &got[1]), 1);
    }
    {
      CDlgSetTotalPoly d;
      CDlgSetTotalPoly::SetRegion(user_, 1, nullptr, &d, 1, &in);
      ASSERT_EQ(Run(d, [&](const Video&) { shown[2] = d.Tracker(0).PointCount(); ui::test::Click(d, ui::IDOK); }), ui::IDOK);
      uint16_t options = 0;
      ASSERT_EQ(CDlgSetTotalPoly::GetRegion(&got[2], &d, &options), 1);
    }
    for (int e = 0; e < 3; ++e) {
      EXPECT_EQ(shown[e], int{expect.count}) << "editor " << e;
      EXPECT_EQ(int{got[e].count}, int{expect.count}) << "editor " << e;
      // Only the first expect.count points are compared; points past the count belong to no area.
      EXPECT_TRUE(std::equal(got[e].points, got[e].points + expect.count, expect.points,
                             [](const REGION_POINT& x, const REGION_POINT& y) { return x.x == y.x && x.y == y.y; }))
          << "editor " << e << ": " << got[e];
    }
  }
}

// Every rectangle confirmed with OK lies within the editor's saving limits,
// moved or not; loading clamps to the loading limits and leaves a top at the
// limit where it is.
TEST_F(RegionEditorTest, RectangleLimitsAtTheBottomEdge) {
  enum { kBank, kB02, kEx, kSingle };
  // yMaxLoad is the largest top loading keeps and dy the height the tracker scales by, so its top
  // is min(top, yMaxLoad) * window height / dy. B02 saves a PAL bottom of 284 as 280 and an NTSC
  // 236 as 232; the bank editor uses 286 and 284 even on NTSC.
  const struct {
    const char* name;
    int editor, standard;
    REGION_RECT in, out;
    int dy, yMaxLoad;
  } cases[] = {
      {"B02 PAL, as the bank page gives it", kB02, 0, {100, 100, 200, 284}, {100, 100, 200, 280}, 280, 284},
      {"B02 NTSC", kB02, 1, {100, 100, 200, 236}, {100, 100, 200, 232}, 232, 236},
      {"B02 top at the loading limit", kB02, 0, {10, 284, 100, 285}, {10, 280, 100, 280}, 280, 284},
      {"Ex top at the limit, bottom past it", kEx, 0, {10, 284, 100, 285}, {10, 284, 100, 284}, 286, 284},
      {"Ex NTSC top one above the limit", kEx, 1, {10, 235, 100, 300}, {10, 235, 100, 236}, 238, 236},
      {"single rectangle top past the limit", kSingle, 0, {10, 285, 100, 285}, {10, 284, 100, 284}, 286, 284},
      {"bank top at the limit on NTSC", kBank, 1, {10, 284, 100, 290}, {10, 284, 100, 284}, 286, 284},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GetOptionContext()->videoStandard = static_cast<uint8_t>(c.standard);
    std::unique_ptr<CStdObjEditor> owner;
    REGION_RECT_SET set{};
    set.count = 1;
    set.rects[0] = c.in;
    CDlgSetStdObj* single = nullptr;
    // The single rectangle editor takes m_rect directly; the others get the set through SetRegion,
    // and owner holds whichever was made.
    if (c.editor == kSingle) {
      single = new CDlgSetStdObj;
      owner.reset(single);
      single->m_hUser = user_;
      single->m_rect = c.in;
    } else {
      CStdObjSetEditor* e = c.editor == kBank  ? static_cast<CStdObjSetEditor*>(new CDlgSetBankStdObj)
                            : c.editor == kB02 ? static_cast<CStdObjSetEditor*>(new CDlgSetStdObjB02)
                                               : static_cast<CStdObjSetEditor*>(new CDlgSetStdObjEx);
      owner.reset(e);
      CStdObjSetEditor::SetRegion(user_, 1, nullptr, e, &set);
    }
    ASSERT_EQ(Run(*owner,
                  [&](const Video& v) {
                    // Computed in 64 bits and truncated like integer division, the conversion the
                    // tracker's top must match.
                    EXPECT_EQ(owner->Tracker(0).m_rect.top,
                              static_cast<LONG>(std::min<int>(c.in.top, c.yMaxLoad) * int64_t{v.ch} / c.dy));
                    ui::test::Click(*owner, ui::IDOK);
                  }),
              ui::IDOK);
    REGION_RECT got{};
    if (single != nullptr) {
      got = single->m_rect;
    } else {
      REGION_RECT_SET out{};
      ASSERT_EQ(CStdObjSetEditor::GetRegion(&out, static_cast<CStdObjSetEditor*>(owner.get())), 1);
      got = out.rects[0];
    }
    // For example, "Ex top at the limit, bottom past it" clamps the bottom 285 to 284 and leaves
    // the top 284 where it is.
    EXPECT_EQ(got, c.out);
  }
}

// A trip line that is off goes back with direction 0, whatever direction it
// carries or is given while off.
TEST_F(RegionEditorTest, LinesSwitchedOffGoBackWithoutDirection) {
  {
    CDlgSetStumLineEx d;
    TRIP_LINE_SET set{};
    set.lines[0] = TRIP_LINE{300, 100, 40, 100, 2};
    set.lines[1] = TRIP_LINE{300, 200, 40, 200, 1};
    CDlgSetStumLineEx::SetRegion(user_, 1, &d, &set, nullptr, 0, 1, 0, 0);
    ASSERT_EQ(RunOk(d), ui::IDOK);
    TRIP_LINE_SET out{};
    int32_t on[4]{};
    ASSERT_EQ(CDlgSetStumLineEx::GetRegion(&out, &d, &on[0], &on[1], &on[2], &on[3]), 1);
    // Untouched, the points keep their order and only the direction drops to 0.
    EXPECT_EQ(out.lines[0], (TRIP_LINE{300, 100, 40, 100, 0}));
    EXPECT_EQ(out.lines[1], set.lines[1]);
    EXPECT_EQ(on[0], 0);
  }
  {
    // A double click on a line that is off turns its direction to 2 without
    // switching it on.
    CDlgSetStumLine d;
    TRIP_LINE_SET set{};
    set.lines[0] = TRIP_LINE{300, 100, 40, 100, 0};
    CDlgSetStumLine::SetRegion(user_, 1, &d, &set, nullptr);
    ASSERT_EQ(Run(d,
                  [&](const Video& v) {
                    const POINT mid{static_cast<LONG>(170 * v.cw / 352.0), static_cast<LONG>(100 * v.ch / 288.0)};
                    // A drag that does not move: press and release over the line's middle only.
                    Drag(d, v, mid, mid);
                    ui::test::Mouse(d, ui::WM_LBUTTONDBLCLK, v.At(mid));
                    // Direction 2 is seen in the editor before OK.
                    EXPECT_EQ(d.Lines().Find(0)->direction, 2);
                    ui::test::Click(d, ui::IDOK);
                  }),
              ui::IDOK);
    TRIP_LINE_SET out{};
    ASSERT_EQ(CDlgSetStumLine::GetRegion(&out, &d), 1);
    EXPECT_EQ(out.lines[0], (TRIP_LINE{40, 100, 300, 100, 0}));  // clicked: the smaller x first
  }
}

// A drawing thread of its own draws as fast as it can while the operator
// drags, inserts, deletes and switches (for the sanitizers).
TEST_F(RegionEditorTest, DrawingThreadAgainstEdits) {
  // Runs one editor while a second thread draws into its own picture at twice the window size
  // until stop is set.
  const auto stress = [this](CRegionEditor& d, const std::function<void(const Video&)>& edit) {
    Run(d, [&](const Video& v) {
      std::atomic<bool> stop{false};
      std::promise<void> first;
      std::thread drawer([&] {
        Picture pic(v.cw * 2, v.ch * 2);
        // The first draw comes before the signal, so the edits below start only once drawing has
        // begun.
        CRegionEditor::DrawRegionCallback(d.RealHandle(), pic.dc, pic.width, pic.height, &d);
        first.set_value();
        while (!stop.load()) CRegionEditor::DrawRegionCallback(d.RealHandle(), pic.dc, pic.width, pic.height, &d);
      });
      // A wait of at most 30 seconds turns a thread that never starts into a failure instead of a
      // hang.
      EXPECT_EQ(first.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
          << "the drawing thread did not start";
      for (int i = 0; i < 5; ++i) edit(v);
      // The drawer is stopped and joined before OK, so it never draws into an editor that is
      // closing.
      stop = true;
      drawer.join();
      ui::test::Click(d, ui::IDOK);
    });
  };
  CDlgSetDectPoly poly;
  REGION_POLYGON_SET set{};
  set.polygons[0] = Poly({{40, 40}, {200, 40}, {120, 200}});
  CDlgSetDectPoly::SetRegion(user_, 1, nullptr, &poly, 0xF, &set);
  int round = 0;
  stress(poly, [&](const Video& v) {
    const double sx = v.cw / 352.0, sy = v.ch / 288.0;
    const POINT edge{static_cast<LONG>(120 * sx), static_cast<LONG>(40 * sy)};
    // round grows each pass, so each drag ends one pixel higher than the last and moves the edge
    // again.
    Drag(poly, v, edge, POINT{edge.x + 3, edge.y - 5 - round++});
    // The mouse move reads round after the increment, one pixel above where the drag ended.
    ui::test::Mouse(poly, ui::WM_MOUSEMOVE, v.At(POINT{edge.x + 3, edge.y - 5 - round}));
    // Box 2059 is toggled each round, so drawing sees area 0 switch on and off.
    ui::test::Click(poly, 2059);
  });
  CDlgSetStdObjEx rects;
  REGION_RECT_SET rs{};
  rs.count = 3;
  rs.rects[0] = REGION_RECT{20, 20, 100, 100};
  rs.rects[1] = REGION_RECT{150, 20, 250, 100};
  rs.rects[2] = REGION_RECT{20, 150, 100, 250};
  CStdObjSetEditor::SetRegion(user_, 1, nullptr, &rects, &rs);
  stress(rects, [&](const Video&) {
    const RECT r = rects.Tracker(1).m_rect;
    // Moves rectangle 1 by (4, 3) from its centre; the window geometry is read again each round.
    Drag(rects, VideoOf(rects), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2},
         POINT{(r.left + r.right) / 2 + 4, (r.top + r.bottom) / 2 + 3});
  });
  CDlgSetStumLineEx lines;
  TRIP_LINE_SET ts{};
  ts.lines[0] = TRIP_LINE{40, 100, 300, 100, 1};
  CDlgSetStumLineEx::SetRegion(user_, 1, &lines, &ts, nullptr, 1, 1, 1, 1);
  stress(lines, [&](const Video& v) {
    const double sx = v.cw / 352.0, sy = v.ch / 288.0;
    const POINT mid{static_cast<LONG>(170 * sx), static_cast<LONG>(100 * sy)};
    Drag(lines, v, mid, POINT{mid.x + 2, mid.y});
    ui::test::Click(lines, 2286);
    ui::test::DoubleClick(lines, kVideo);
  });
}

// Pictures of the live view draw while the operator edits and closes.
TEST_F(RegionEditorTest, EditsAndCloseWhilePicturesAreDrawn) {
  std::string error;
  // Sample media loaded into the simulator, so the live view delivers pictures that trigger
  // drawing.
  ASSERT_TRUE(sim_->LoadMedia(sim::SampleMedia(sim::SampleMediaDir()), &error)) << error;
  // Counts each DrawRegions call after the editor's own drawing, so the test can wait until
  // pictures arrive.
  struct Counting : CDlgSetStumLine, test::DrawCounter {
    void DrawRegions(HDC dc, int w, int h) override {
      CDlgSetStumLine::DrawRegions(dc, w, h);
      Drawn();
    }
  };
  for (int round = 0; round < 2; ++round) {
    auto d = std::make_unique<Counting>();
    TRIP_LINE_SET set{};
    set.lines[0] = TRIP_LINE{40, 100, 300, 100, 1};
    set.lines[1] = TRIP_LINE{40, 200, 300, 200, 2};
    CDlgSetStumLine::SetRegion(user_, 1, d.get(), &set, nullptr);
    Run(*d, [&](const Video& v) {
      // Edits wait for two drawn pictures; without them the round fails and cancels at once.
      if (!d->WaitDraws(2)) {
        ADD_FAILURE() << "no pictures were drawn";
        return ui::test::Click(*d, ui::IDCANCEL);
      }
      const double sx = v.cw / 352.0, sy = v.ch / 288.0;
      for (int i = 0; i < 6; ++i) {
        const POINT mid{static_cast<LONG>(170 * sx), static_cast<LONG>((i % 2 ? 100 : 200) * sy)};
        Drag(*d, v, mid, POINT{mid.x + (i % 3) - 1, mid.y + 1});
        // Clicks boxes 2285 to 2288 in turn.
        ui::test::Click(*d, 2285 + i % 4);
      }
      if (round == 0) {
        ui::test::Click(*d, ui::IDOK);
      } else {
        // Closed in the middle of a drag: the drag ends as a capture loss.
        const POINT mid{static_cast<LONG>(170 * sx), static_cast<LONG>(100 * sy)};
        // The button stays down while the dialog ends and its window is destroyed in the second
        // step.
        ui::test::DragThrough(*d, v.At(mid),
                              {[&] { ui::test::Mouse(*d, ui::WM_MOUSEMOVE, v.At(POINT{mid.x, mid.y + 9})); },
                               [&] { d->EndDialog(ui::IDCANCEL); d->DestroyWindow(); }});
      }
    });
    // Either way the live view is closed once the run returns.
    EXPECT_EQ(d->RealHandle(), nullptr);
    // The editor is destroyed only after the run, with its stream already closed.
    d.reset();
  }
}

}  // namespace
}  // namespace qel::config
