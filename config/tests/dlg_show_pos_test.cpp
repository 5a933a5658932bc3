// The position dialog against the device simulator: the conversions between
// reference units and the video window's pixels when it opens and on OK, the
// confinement of drags, a refused live view, the drawing callback's pixels,
// and dragging and closing while the live view's pictures are being drawn.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <condition_variable>
#include <mutex>

#include "pages/dlg_show_pos.h"
#include "draw_counter.h"
#include "page_fixture.h"
#include "qel/draw.h"
#include "qel/ui/mouse.h"
#include "qel/window.h"
#include "result_text.h"

// Comparisons and printing for the expectations (found by argument lookup).
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const RECT& r) {
  return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace qel::config {

inline bool operator==(const DVR_VIDEO_AREA& a, const DVR_VIDEO_AREA& b) {
  return a.left == b.left && a.top == b.top && a.bottom == b.bottom && a.right == b.right && a.kept == b.kept;
}
inline std::ostream& operator<<(std::ostream& o, const DVR_VIDEO_AREA& a) {
  return o << "{l " << a.left << ", t " << a.top << ", b " << a.bottom << ", r 0x" << std::hex << a.right << std::dec
           << ", kept " << a.kept << "}";
}
namespace {

constexpr int kVideo = 2218;
constexpr int kW = 352;
const std::string kTitle = "\xCD\xA8\xB5\xC0" "1";  // "通道1" in GBK

DVR_VIDEO_AREA Area(uint32_t l, uint32_t t, uint32_t b, uint32_t r, uint32_t kept = 0) { return {l, t, b, r, kept}; }

// The video window as the dialog sees it: its place in the dialog and its client size.
struct Video {
  POINT origin;
  int cw, ch;
  POINT At(POINT p) const { return POINT{origin.x + p.x, origin.y + p.y}; }
};

Video VideoOf(CDlgShowPos& d) {
  auto* v = d.Item<ui::VideoStatic>(kVideo);
  EXPECT_NE(v, nullptr);
  Video out{};
  if (v == nullptr) return out;
  out.origin = POINT{v->GetWindowRect().left, v->GetWindowRect().top};
  EXPECT_TRUE(GetWindowClientSize(v->GetSafeHwnd(), &out.cw, &out.ch));
  return out;
}

// The conversions written out once more, for the expectations.
RECT AreaToPixels(const DVR_VIDEO_AREA& a, int h, const Video& v) {
  return RECT{static_cast<LONG>(int64_t{a.left} * v.cw / kW), static_cast<LONG>(int64_t{a.top} * v.ch / h),
              static_cast<LONG>(int64_t{a.right & 0xFFFF} * v.cw / kW),
              static_cast<LONG>(int64_t{a.bottom} * v.ch / h)};
}
DVR_VIDEO_AREA PixelsToArea(const RECT& r, const DVR_VIDEO_AREA& as, int h, const Video& v) {
  uint32_t left = r.left * kW / v.cw + 1, right = r.right * kW / v.cw - 1;
  uint32_t top = r.top * h / v.ch + 1, bottom = r.bottom * h / v.ch - 1;
  if (left >= right) right = left;
  if (top >= bottom) bottom = top;
  return Area(left, top, bottom, (as.right & 0xFFFF0000u) | right, as.kept);
}
RECT TitleToPixels(uint16_t x, uint16_t y, int h, const Video& v) {
  const int w = CDlgShowPos::TextWidth(kTitle);
  const LONG x0 = (x - w) * v.cw / (2 * kW - 4) + 1, y0 = v.ch * y / (2 * h - 16) + 1;
  return RECT{x0, y0, x0 + w / 2 + 7, y0 + 13};
}
RECT Moved(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
POINT Moved(POINT p, int dx, int dy) { return POINT{p.x + dx, p.y + dy}; }
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class ShowPosTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    UseLiveView();
  }
  // Runs the dialog modally with act inside its run; act ends it.
  int Run(CDlgShowPos& d, std::function<void(CDlgShowPos&, const Video&)> act) {
    ui::test::OnNextModal([&d, act](ui::Dialog&) { act(d, VideoOf(d)); });
    return d.DoModal();
  }
  // Channel 1 in one-area mode with the area given.
  static void OneArea(CDlgShowPos& d, const DVR_VIDEO_AREA& area) {
    d.m_nChannel = 1;
    d.m_nMode = SHOWPOS_ONE_AREA;
    d.m_area = area;
  }
  // Channel 1 with the title "通道1" at (300, 200) and the four areas of kFour.
  static void Items(CDlgShowPos& d, SHOWPOS_MODE mode);
  static void Drag(CDlgShowPos& d, const Video& v, POINT from, POINT to) {
    ui::test::Drag(d, v.At(from), {v.At(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2}), v.At(to)});
  }
};

TEST_F(ShowPosTest, VideoWindowHasTheTemplatesSize) {
  CDlgShowPos d;
  d.m_nChannel = 1;
  EXPECT_EQ(Run(d, [](CDlgShowPos& dlg, const Video& v) {
              // 206 x 135 dialog units at (7, 7).
              EXPECT_EQ(v.cw, ui::DluToPixelsX(7 + 206) - ui::DluToPixelsX(7));
              EXPECT_EQ(v.ch, ui::DluToPixelsY(7 + 135) - ui::DluToPixelsY(7));
              EXPECT_NE(dlg.RealHandle(), nullptr);
              EXPECT_TRUE(ui::test::ClippedTexts(dlg).empty());
              ui::test::Click(dlg, ui::IDCANCEL);
            }),
            ui::IDCANCEL);
  EXPECT_EQ(d.RealHandle(), nullptr);  // the live view ends with the window
}

TEST_F(ShowPosTest, TextWidthOfTitles) {
  EXPECT_EQ(CDlgShowPos::TextWidth(kTitle), 63);
  EXPECT_EQ(CDlgShowPos::TextWidth("\xA7\xA1\xA7\xD1"), 24);  // two Cyrillic letters
  EXPECT_EQ(CDlgShowPos::TextWidth("\xA7\xC2"), 25);          // not Cyrillic: a two-byte character
  EXPECT_EQ(CDlgShowPos::TextWidth("\xB0" "A"), 13);          // a lead byte before a single byte counts nothing
  EXPECT_EQ(CDlgShowPos::TextWidth(std::string("AB\0CD", 5)), 26);  // up to the first NUL
}

// One opening of the dialog: what the caller gives, what the operator drags
// (in the video window's pixels, from the centre of the item) and what OK gives back.
struct Conversion {
  const char* name;
  SHOWPOS_MODE mode;
  int standard;  // 1 NTSC
  uint16_t x, y;
  DVR_VIDEO_AREA areas[4];
  int dragged;   // the item dragged, -1 none
  int dx, dy;
  bool confined = false;  // the drag reaches the edge of where the item may go
};

class ShowPosConversions : public ShowPosTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(ShowPosConversions, OpenThenOk) {
  const Conversion& c = GetParam();
  GetOptionContext()->videoStandard = static_cast<uint8_t>(c.standard);
  const int h = c.standard == 1 ? 240 : 288;
  CDlgShowPos d;
  d.m_nChannel = 1;
  d.m_nMode = c.mode;
  d.m_strText = kTitle;
  d.m_wTextX = c.x;
  d.m_wTextY = c.y;
  d.m_area = c.areas[0];
  std::copy(std::begin(c.areas), std::end(c.areas), std::begin(d.m_areas));
  Video v{};
  RECT moved{};  // the dragged item's pixels after the drag
  ASSERT_EQ(Run(d,
                [&](CDlgShowPos& dlg, const Video& video) {
                  v = video;
                  if (c.dragged >= 0) {
                    RECT from{};
                    if (c.mode == SHOWPOS_TEXT) from = TitleToPixels(c.x, c.y, h, v);
                    if (c.mode == SHOWPOS_FOUR_AREAS) from = AreaToPixels(c.areas[c.dragged], h, v);
                    if (c.mode == SHOWPOS_ONE_AREA) from = dlg.TrackerRect();
                    Drag(dlg, v, Centre(from), Moved(Centre(from), c.dx, c.dy));
                    moved = dlg.TrackerRect();
                    if (!c.confined) {
                      EXPECT_EQ(moved, Moved(from, c.dx, c.dy)) << "the drag moves the item by itself";
                    }
                  }
                  ui::test::Click(dlg, ui::IDOK);
                }),
            ui::IDOK);
  ASSERT_GT(v.cw, 0);
  switch (c.mode) {
    case SHOWPOS_TEXT:
      if (c.dragged < 0) {
        EXPECT_EQ(d.m_wTextX, c.x);
        EXPECT_EQ(d.m_wTextY, c.y);
      } else {
        const int x = 63 + (2 * moved.left - 2) * (kW - 2) / v.cw, y = 2 * (h - 8) * moved.top / v.ch;
        EXPECT_EQ(d.m_wTextX, std::clamp(x, 120, 2 * kW - 34));
        EXPECT_EQ(d.m_wTextY, std::clamp(y, 46, 2 * h - 160));
      }
      break;
    case SHOWPOS_ONE_AREA:
      EXPECT_EQ(d.m_area, c.dragged < 0 ? c.areas[0] : PixelsToArea(moved, c.areas[0], h, v));
      break;
    case SHOWPOS_FOUR_AREAS:
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(d.m_areas[k], k == c.dragged ? PixelsToArea(moved, c.areas[k], h, v) : c.areas[k]) << "area " << k;
      }
      break;
  }
}

// Area 3 is one pixel wide in the window: moved, it comes back with its right equal to its left.
const DVR_VIDEO_AREA kFour[4] = {Area(10, 20, 100, 0xABCD0000u | 120, 7), Area(0, 0, 0, 0),
                                 Area(200, 150, 250, 300, 9), Area(300, 200, 260, 301)};

void ShowPosTest::Items(CDlgShowPos& d, SHOWPOS_MODE mode) {
  d.m_nChannel = 1;
  d.m_nMode = mode;
  d.m_strText = kTitle;
  d.m_wTextX = 300;
  d.m_wTextY = 200;
  std::copy(std::begin(kFour), std::end(kFour), std::begin(d.m_areas));
}

INSTANTIATE_TEST_SUITE_P(
    Items, ShowPosConversions,
    ::testing::Values(
        Conversion{"TitleUntouched", SHOWPOS_TEXT, 0, 200, 100, {}, -1, 0, 0},
        Conversion{"TitleMoved", SHOWPOS_TEXT, 0, 300, 200, {}, 0, 30, 12},
        Conversion{"TitleToTheVeryLeftIs120", SHOWPOS_TEXT, 0, 300, 200, {}, 0, -300, 0, true},
        Conversion{"TitleMovedNtsc", SHOWPOS_TEXT, 1, 300, 200, {}, 0, -10, 20},
        Conversion{"AreaOutsideThePictureUntouched", SHOWPOS_ONE_AREA, 0, 0, 0, {Area(0, 0, 400, 400)}, -1, 0, 0},
        Conversion{"AreaMovedKeepsHighBitsAndKept", SHOWPOS_ONE_AREA, 0, 0, 0,
                   {Area(50, 60, 150, 0x12340000u | 200, 0xDEADBEEF)}, 0, 20, 10},
        Conversion{"AreaMovedNtsc", SHOWPOS_ONE_AREA, 1, 0, 0, {Area(50, 60, 150, 200)}, 0, -15, 25},
        Conversion{"HugeDeviceValuesUntouched", SHOWPOS_ONE_AREA, 0, 0, 0,
                   {Area(0xFFFFFFF0u, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu)}, -1, 0, 0},
        Conversion{"FourUntouchedAllZeroStaysZero", SHOWPOS_FOUR_AREAS, 0, 0, 0,
                   {kFour[0], kFour[1], kFour[2], kFour[3]}, -1, 0, 0},
        Conversion{"FourOneMoved", SHOWPOS_FOUR_AREAS, 0, 0, 0, {kFour[0], kFour[1], kFour[2], kFour[3]}, 2, -30, 20},
        Conversion{"FourLineAreaMovedRightEqualsLeft", SHOWPOS_FOUR_AREAS, 0, 0, 0,
                   {kFour[0], kFour[1], kFour[2], kFour[3]}, 3, 10, 10}),
    [](const ::testing::TestParamInfo<Conversion>& i) { return std::string(i.param.name); });

TEST_F(ShowPosTest, AreaOutsideThePictureIsShownClamped) {
  CDlgShowPos d;
  OneArea(d, Area(0, 0, 400, 400));
  Run(d, [](CDlgShowPos& dlg, const Video& v) {
    EXPECT_EQ(dlg.TrackerRect(), AreaToPixels(Area(2, 2, 280, 350), 288, v));
    ui::test::Click(dlg, ui::IDCANCEL);
  });
}

// Each part of an area's tracker dragged far away stops where the area
// reaches the edge of the operable picture (2 in from the sides and top, 8 up
// from the bottom); the cursor's confinement excludes its right and bottom edges.
TEST_F(ShowPosTest, ConfinementByHitPart) {
  struct Case {
    const char* name;
    int hit;
    POINT toward;  // direction of the drag
  };
  using T = ui::RectTracker;
  const Case cases[] = {{"middle up-left", T::hitMiddle, {-1, -1}},   {"middle down-right", T::hitMiddle, {1, 1}},
                        {"top-left", T::hitTopLeft, {-1, -1}},        {"top-right", T::hitTopRight, {1, -1}},
                        {"bottom-right", T::hitBottomRight, {1, 1}},  {"bottom-left", T::hitBottomLeft, {-1, 1}},
                        {"left", T::hitLeft, {-1, 0}},                {"bottom", T::hitBottom, {0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDlgShowPos d;
    OneArea(d, Area(100, 100, 180, 250));
    Run(d, [&](CDlgShowPos& dlg, const Video& v) {
      const RECT r = dlg.TrackerRect();
      const LONG minX = 2 * v.cw / kW, maxX = (kW - 2) * v.cw / kW, minY = 2 * v.ch / 288, maxY = 280 * v.ch / 288;
      T probe(r, T::solidLine | T::resizeOutside);
      const RECT handle = c.hit == T::hitMiddle ? r : probe.HandleRect(c.hit);
      const POINT from = Centre(handle);
      ASSERT_EQ(probe.HitTest(from), c.hit);
      Drag(dlg, v, from, POINT{from.x + c.toward.x * 1000, from.y + c.toward.y * 1000});
      const RECT got = dlg.TrackerRect();
      const bool movesLeft = c.toward.x < 0 && (c.hit == T::hitMiddle || c.hit == T::hitTopLeft ||
                                                c.hit == T::hitBottomLeft || c.hit == T::hitLeft);
      const bool movesRight = c.toward.x > 0 && c.hit != T::hitLeft;
      const bool movesUp = c.toward.y < 0;
      const bool movesDown = c.toward.y > 0;
      const LONG w = r.right - r.left, h = r.bottom - r.top;
      if (c.hit == T::hitMiddle) {
        const RECT expected = movesLeft ? RECT{minX, minY, minX + w, minY + h}
                                        : RECT{maxX - 1 - w, maxY - 1 - h, maxX - 1, maxY - 1};
        EXPECT_EQ(got, expected);
      } else {
        if (movesLeft) { EXPECT_EQ(got.left, minX); }
        if (movesRight) { EXPECT_EQ(got.right, maxX - 1); }
        if (movesUp) { EXPECT_EQ(got.top, minY); }
        if (movesDown) { EXPECT_EQ(got.bottom, maxY - 1); }
        // The sides the part does not move stay.
        if (c.hit == T::hitLeft || c.hit == T::hitBottom) {
          EXPECT_EQ(got.right, r.right);
          EXPECT_EQ(got.top, r.top);
        }
      }
      RECT clip{};
      EXPECT_FALSE(ui::GetClipCursor(&clip)) << "the confinement ends with the drag";
      ui::test::Click(dlg, ui::IDCANCEL);
    });
  }
}

// Moving over the video window without a button shows the tracker's cursor
// for the part under it, and the arrow elsewhere.
TEST_F(ShowPosTest, HoverShowsTheTrackersCursors) {
  CDlgShowPos d;
  OneArea(d, Area(100, 100, 180, 250));
  Run(d, [](CDlgShowPos& dlg, const Video& v) {
    QWidget* video = dlg.Item<ui::VideoStatic>(kVideo)->widget();
    auto hover = [&](POINT p) {
      const QPointF at(p.x, p.y);
      QMouseEvent e(QEvent::MouseMove, at, video->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(video, &e);
      return dlg.window()->cursor().shape();
    };
    const RECT r = dlg.TrackerRect();
    EXPECT_EQ(hover(Centre(r)), Qt::SizeAllCursor);
    EXPECT_EQ(hover(POINT{r.left - 2, r.top - 2}), Qt::SizeFDiagCursor);
    EXPECT_EQ(hover(POINT{r.right + 2, (r.top + r.bottom) / 2}), Qt::SizeHorCursor);
    EXPECT_EQ(hover(POINT{v.cw - 3, v.ch - 3}), Qt::ArrowCursor);
    ui::test::Click(dlg, ui::IDCANCEL);
  });
}

TEST_F(ShowPosTest, PressOutsideEveryAreaTracksNothingAndOkKeepsThem) {
  CDlgShowPos d;
  Items(d, SHOWPOS_FOUR_AREAS);
  ASSERT_EQ(Run(d,
                [](CDlgShowPos& dlg, const Video& v) {
                  Drag(dlg, v, POINT{v.cw - 5, v.ch - 5}, POINT{10, 10});
                  EXPECT_EQ(dlg.TrackerRect(), AreaToPixels(kFour[3], 288, v)) << "the tracker is left on the last area";
                  ui::test::Click(dlg, ui::IDOK);
                }),
            ui::IDOK);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(d.m_areas[k], kFour[k]);
}

TEST_F(ShowPosTest, RefusedLiveViewEndsInCancel) {
  sim_->Script(proto::CMD_OPEN_VIDEO_STREAM, sim::Fault::Status(324));
  CDlgShowPos d;
  OneArea(d, Area(50, 60, 150, 200));
  // No action is queued: a dialog that showed would run into the modal deadline.
  EXPECT_EQ(d.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"预览通道失败:" + GetErrorText(324)});
  EXPECT_EQ(d.m_area, Area(50, 60, 150, 200));
  EXPECT_EQ(d.RealHandle(), nullptr);
}

// A picture of w x h, white, for the drawing callback.
struct Picture {
  Picture(int w, int h) : dc(CreateMemoryDC(w, h)), width(w), height(h) {
    FillRect(dc, RECT{0, 0, w, h}, Rgb(255, 255, 255));
  }
  ~Picture() { DeleteDC(dc); }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(GetDCPixels(dc, &px, &w, &h));
    return px;
  }
  uint32_t At(int x, int y) const { return Pixels()[static_cast<size_t>(y) * width + x]; }
  // The pixels of a colour, inside and outside a rectangle.
  std::pair<int, int> Count(uint32_t colour, const RECT& inside) const {
    const std::vector<uint32_t> px = Pixels();
    int in = 0, out = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (px[static_cast<size_t>(y) * width + x] != colour) continue;
        (x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom ? in : out)++;
      }
    }
    return {in, out};
  }
  HDC dc;
  int width, height;
};
constexpr uint32_t kRedPixel = 0xFF0000, kBluePixel = 0x0000FF, kBlackPixel = 0, kWhitePixel = 0xFFFFFF;

TEST_F(ShowPosTest, DrawingCallbackAtTheScaledRectangle) {
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    CDlgShowPos d;
    d.m_nChannel = 1;
    d.m_nMode = SHOWPOS_FOUR_AREAS;
    d.m_areas[0] = Area(100, 100, 180, 250);
    d.m_areas[1] = Area(20, 30, 80, 20);  // no width: drawn as a line
    Run(d, [&](CDlgShowPos& dlg, const Video& v) {
      Picture pic(v.cw * scale, v.ch * scale);
      CDlgShowPos::ShowPosDrawCallback(dlg.RealHandle(), pic.dc, pic.width, pic.height, &dlg);
      EXPECT_EQ(dlg.PictureWidth(), pic.width);
      EXPECT_EQ(dlg.PictureHeight(), pic.height);
      const RECT t = dlg.TrackerRect();
      const RECT s{t.left * scale, t.top * scale, t.right * scale, t.bottom * scale};
      const int midY = (s.top + s.bottom) / 2 + 7;  // clear of the side handles
      EXPECT_EQ(pic.At(s.left, midY), kRedPixel);
      EXPECT_EQ(pic.At(s.right - 1, midY), kRedPixel);
      EXPECT_EQ(pic.At(s.left - 1, midY), kBlackPixel) << "the frame one pixel outside";
      EXPECT_EQ(pic.At(s.right, midY), kBlackPixel);
      EXPECT_EQ(pic.At(s.left + 1, midY), kWhitePixel);
      EXPECT_EQ(pic.At(s.left - 2, midY), kWhitePixel);
      EXPECT_EQ(pic.At(s.left - 4, s.top - 4), kBlackPixel) << "the top-left handle";
      const RECT line = AreaToPixels(d.m_areas[1], 288, v);
      ASSERT_EQ(line.left, line.right);
      const int lx = line.left * scale, ly = (line.top + line.bottom) / 2 * scale;
      EXPECT_EQ(pic.At(lx, ly), kRedPixel) << "a line area one pixel wide";
      EXPECT_EQ(pic.At(lx + 1, ly), kWhitePixel);

      // A window without a size divides nothing: nothing is drawn, and OK keeps the data.
      Drag(dlg, v, Centre(t), Moved(Centre(t), 10, 10));
      Picture after(pic.width, pic.height);
      dlg.Item<ui::VideoStatic>(kVideo)->MoveWindow(RECT{v.origin.x, v.origin.y, v.origin.x, v.origin.y});
      CDlgShowPos::ShowPosDrawCallback(dlg.RealHandle(), after.dc, after.width, after.height, &dlg);
      const auto [white, other] = after.Count(kWhitePixel, RECT{0, 0, after.width, after.height});
      EXPECT_EQ(white, after.width * after.height) << "nothing is drawn";
      ui::test::Click(dlg, ui::IDOK);
    });
    EXPECT_EQ(d.m_areas[0], Area(100, 100, 180, 250));
  }
}

TEST_F(ShowPosTest, DrawingCallbackWritesTheTitleInBlue) {
  CDlgShowPos d;
  Items(d, SHOWPOS_TEXT);
  Run(d, [&](CDlgShowPos& dlg, const Video& v) {
    Picture pic(v.cw * 2, v.ch * 2);
    CDlgShowPos::ShowPosDrawCallback(dlg.RealHandle(), pic.dc, pic.width, pic.height, &dlg);
    const RECT t = dlg.TrackerRect();
    // Aligned left and top in the scaled rectangle; the font's cell may reach below it.
    const auto [blue, outside] = pic.Count(kBluePixel, RECT{2 * t.left, 2 * t.top, pic.width, 2 * t.bottom + 8});
    EXPECT_GT(blue, 20);
    EXPECT_EQ(outside, 0);
    ui::test::Click(dlg, ui::IDCANCEL);
  });
}

// The live view's own pictures call the drawing while the operator drags and
// closes the dialog (run under the sanitizers too).
class CountingShowPos : public CDlgShowPos, public test::DrawCounter {
 public:
  void DrawTracker(HDC dc, int pw, int ph) override {
    CDlgShowPos::DrawTracker(dc, pw, ph);
    Drawn();
  }
};

TEST_F(ShowPosTest, DragAndCloseWhilePicturesAreDrawn) {
  std::string error;
  ASSERT_TRUE(sim_->LoadMedia(sim::SampleMedia(sim::SampleMediaDir()), &error)) << error;
  for (const SHOWPOS_MODE mode : {SHOWPOS_FOUR_AREAS, SHOWPOS_TEXT}) {
    CountingShowPos d;
    Items(d, mode);
    ASSERT_EQ(Run(d,
                  [&](CDlgShowPos&, const Video& v) {
                    if (!d.WaitDraws(3)) {
                      ADD_FAILURE() << "no pictures were drawn";
                      return ui::test::Click(d, ui::IDCANCEL);
                    }
                    for (int i = 0; i < 6; ++i) {
                      const RECT t = d.TrackerRect();
                      Drag(d, v, Centre(t), Moved(Centre(t), i % 2 ? -7 : 9, i % 3 ? 5 : -4));
                      ui::test::ProcessEvents();
                    }
                    const int seen = d.Draws();
                    EXPECT_TRUE(d.WaitDraws(seen + 2)) << "the pictures stopped";
                    ui::test::Click(d, ui::IDOK);
                  }),
              ui::IDOK);
    EXPECT_EQ(d.RealHandle(), nullptr);
    EXPECT_GT(d.PictureWidth(), 0);
  }
}

}  // namespace
}  // namespace qel::config
