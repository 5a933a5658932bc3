// Capture, confinement of the positions dispatched, the drag loop and the rectangle tracker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "qel/draw.h"

#include "qel/ui/mouse.h"
#include "qel/ui/testing.h"

namespace qel::ui {
namespace {

const DialogTemplate kPicture = {900, "位置", 200, 150, {}};

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(d.Create());
    d.window()->move(100, 50);
    d.OnMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM l) {
      downs.push_back(POINT{LoWord(static_cast<uintptr_t>(l)), HiWord(static_cast<uintptr_t>(l))});
      if (track) changed = tracker.Track(d, downs.back());
      return 0;
    });
  }
  void TearDown() override {
    ClipCursor(nullptr);
    d.DestroyWindow();
  }
  Dialog d{&kPicture};
  RectTracker tracker{RECT{20, 20, 120, 80}, RectTracker::solidLine | RectTracker::resizeOutside};
  std::vector<POINT> downs;
  bool track = false;
  bool changed = false;
};

TEST_F(MouseTest, TrackerHitTestWithHandlesOutside) {
  struct {
    POINT p;
    int hit;
  } cases[] = {{{17, 17}, RectTracker::hitTopLeft},   {{121, 17}, RectTracker::hitTopRight},
               {{121, 81}, RectTracker::hitBottomRight}, {{17, 81}, RectTracker::hitBottomLeft},
               {{69, 17}, RectTracker::hitTop},       {{121, 49}, RectTracker::hitRight},
               {{69, 81}, RectTracker::hitBottom},    {{17, 49}, RectTracker::hitLeft},
               {{50, 50}, RectTracker::hitMiddle},    {{150, 150}, RectTracker::hitNothing},
               {{120, 50}, RectTracker::hitRight}};
  for (const auto& c : cases) EXPECT_EQ(tracker.HitTest(c.p), c.hit) << c.p.x << "," << c.p.y;
  const RECT t = tracker.GetTrueRect();
  EXPECT_EQ(t.left, 16);
  EXPECT_EQ(t.bottom, 84);
}

TEST_F(MouseTest, TrackMovesAndResizesAndEscapeRestores) {
  track = true;
  test::Drag(d, POINT{50, 50}, {POINT{55, 52}, POINT{60, 60}});  // the middle: a move
  EXPECT_TRUE(changed);
  EXPECT_EQ(tracker.m_rect.left, 30);
  EXPECT_EQ(tracker.m_rect.bottom, 90);
  test::Drag(d, POINT{132, 60}, {POINT{100, 60}});  // the right handle
  EXPECT_EQ(tracker.m_rect.right, 98);
  const RECT before = tracker.m_rect;
  test::Drag(d, POINT{50, 50}, {POINT{90, 90}}, false);  // Escape
  EXPECT_FALSE(changed);
  EXPECT_EQ(tracker.m_rect.left, before.left);
  EXPECT_EQ(tracker.m_rect.top, before.top);
  EXPECT_EQ(GetCapture(), nullptr);
  test::Drag(d, POINT{100, 60}, {POINT{10, 60}});  // past the left edge: stops there
  EXPECT_EQ(tracker.m_rect.right, tracker.m_rect.left);
  test::Drag(d, POINT{190, 140}, {POINT{10, 10}});  // nothing hit: no loop
  EXPECT_FALSE(changed);
  test::ProcessEvents();  // the queued moves reach nobody's loop
}

TEST_F(MouseTest, ConfinementClampsDispatchedPositions) {
  const POINT tl = ClientToScreen(d, POINT{10, 10});
  const RECT clip{tl.x, tl.y, tl.x + 50, tl.y + 40};
  ClipCursor(&clip);
  test::Mouse(d, WM_LBUTTONDOWN, POINT{100, 5});
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].x, 59);  // the right edge is outside the rectangle
  EXPECT_EQ(downs[0].y, 10);
  track = true;
  tracker.m_rect = RECT{20, 20, 40, 40};
  test::Drag(d, POINT{30, 30}, {POINT{200, 200}});
  EXPECT_EQ(tracker.m_rect.left, 49);  // moved by (29, 19) at most
  EXPECT_EQ(tracker.m_rect.top, 39);
  ClipCursor(nullptr);
  RECT none{};
  EXPECT_FALSE(GetClipCursor(&none));
}

TEST_F(MouseTest, CaptureFollowsTheDialog) {
  SetCapture(&d);
  EXPECT_EQ(GetCapture(), &d);
  d.DestroyWindow();
  EXPECT_EQ(GetCapture(), nullptr);
}


// A dialog with a video window away from its corner, and a tracker kept in
// that window's client coordinates, as the live-picture editors keep theirs.
const DialogTemplate kVideoPicture = {901, "视频", 200, 150, {{Kind::Video, 30, "", 20, 16, 150, 100}}};

class VideoTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(d.Create());
    video = d.Item<VideoStatic>(30);
    ASSERT_NE(video, nullptr);
    origin = POINT{video->GetWindowRect().left, video->GetWindowRect().top};
    ASSERT_GT(origin.x, 0);
    d.OnMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM l) {
      const POINT p{LoWord(static_cast<uintptr_t>(l)), HiWord(static_cast<uintptr_t>(l))};
      changed = tracker.Track(d, *video, InVideo(p));
      return 0;
    });
    d.OnMessage(WM_MOUSEMOVE, [this](WPARAM w, LPARAM l) {
      moves.push_back({w, POINT{LoWord(static_cast<uintptr_t>(l)), HiWord(static_cast<uintptr_t>(l))}});
      tracker.SetCursor(d, tracker.HitTest(InVideo(moves.back().second)));
      return 0;
    });
    tracker.SetStepHook([this](const RECT& r) { steps.push_back(r); });
  }
  void TearDown() override { d.DestroyWindow(); }
  POINT InVideo(POINT dialogPoint) const { return POINT{dialogPoint.x - origin.x, dialogPoint.y - origin.y}; }
  POINT InDialog(POINT videoPoint) const { return POINT{videoPoint.x + origin.x, videoPoint.y + origin.y}; }
  // A move without a button delivered to the video window, as the window system does.
  void Hover(POINT videoPoint) {
    QWidget* w = video->widget();
    const QPointF local(videoPoint.x, videoPoint.y);
    QMouseEvent e(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }

  Dialog d{&kVideoPicture};
  VideoStatic* video = nullptr;
  POINT origin{};
  RectTracker tracker{RECT{20, 20, 120, 80}, RectTracker::solidLine | RectTracker::resizeOutside};
  bool changed = false;
  std::vector<RECT> steps;
  std::vector<std::pair<WPARAM, POINT>> moves;
};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(VideoTrackTest, TrackMovesByTheDragInTheWindowsCoordinates) {
  test::Drag(d, InDialog(POINT{50, 50}), {InDialog(POINT{55, 50}), InDialog(POINT{60, 53})});
  EXPECT_TRUE(changed);
  // A 10-pixel drag moves the rectangle 10 pixels, whatever the window's place in the dialog.
  EXPECT_TRUE(Same(tracker.m_rect, RECT{30, 23, 130, 83})) << tracker.m_rect.left << "," << tracker.m_rect.top;
  // The hook saw every step, the last one being the final rectangle.
  ASSERT_GE(steps.size(), 2u);
  EXPECT_TRUE(Same(steps.front(), RECT{25, 20, 125, 80}));
  EXPECT_TRUE(Same(steps.back(), tracker.m_rect));

  // The right handle (outside the rectangle) resizes in the window's coordinates too.
  test::Drag(d, InDialog(POINT{132, 53}), {InDialog(POINT{100, 53})});
  EXPECT_EQ(tracker.m_rect.right, 98);
  // Escape restores the rectangle, and the hook hears of the restored one last.
  const RECT before = tracker.m_rect;
  steps.clear();
  test::Drag(d, InDialog(POINT{50, 50}), {InDialog(POINT{90, 90})}, false);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(Same(tracker.m_rect, before));
  ASSERT_FALSE(steps.empty());
  EXPECT_TRUE(Same(steps.back(), before));
  // A press outside the rectangle in the window's coordinates tracks nothing.
  steps.clear();
  test::Drag(d, InDialog(POINT{5, 5}), {InDialog(POINT{40, 40})});
  EXPECT_FALSE(changed);
  EXPECT_TRUE(steps.empty());
  test::ProcessEvents();
}

TEST_F(VideoTrackTest, MovesWithoutAButtonReachTheDialog) {
  Hover(POINT{50, 50});  // over the rectangle: the move cursor
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].first, 0u);
  EXPECT_EQ(moves[0].second.x, InDialog(POINT{50, 50}).x);
  EXPECT_EQ(moves[0].second.y, InDialog(POINT{50, 50}).y);
  EXPECT_EQ(d.window()->cursor().shape(), Qt::SizeAllCursor);
  Hover(POINT{121, 50});  // the right handle
  EXPECT_EQ(d.window()->cursor().shape(), Qt::SizeHorCursor);
  Hover(POINT{140, 95});  // nothing: the window's own cursor again
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(d.window()->cursor().shape(), Qt::ArrowCursor);
  // A move with the left button held says so.
  QWidget* w = d.window();
  const QPointF at(10, 10);
  QMouseEvent held(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &held);
  ASSERT_EQ(moves.size(), 4u);
  EXPECT_EQ(moves[3].first, MK_LBUTTON);
}

// The tracker drawn into a drawing context at a rectangle of the caller's
// (a picture's scale of its own): the frame one pixel outside, the handles
// outside, the rectangle's own pixels left alone.
TEST(RectTrackerDraw, FrameOnePixelOutsideAndHandlesAtTheGivenRectangle) {
  const RectTracker t{RECT{1, 1, 5, 5}, RectTracker::solidLine | RectTracker::resizeOutside};
  constexpr int kW = 60, kH = 50;
  HDC dc = CreateMemoryDC(kW, kH);
  ASSERT_NE(dc, nullptr);
  ASSERT_TRUE(FillRect(dc, RECT{0, 0, kW, kH}, qel::Rgb(255, 255, 255)));
  const RECT r{20, 15, 40, 35};
  t.Draw(dc, r);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(GetDCPixels(dc, &px, &w, &h));
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * w + x]; };
  constexpr uint32_t kBlack = 0, kWhite = 0xFFFFFF;
  EXPECT_EQ(at(19, 18), kBlack);  // left frame
  EXPECT_EQ(at(40, 18), kBlack);  // right frame
  EXPECT_EQ(at(25, 14), kBlack);  // top frame
  EXPECT_EQ(at(25, 35), kBlack);  // bottom frame
  EXPECT_EQ(at(20, 20), kWhite);  // the rectangle's own edge pixels stay
  EXPECT_EQ(at(39, 20), kWhite);
  EXPECT_EQ(at(18, 20), kWhite);  // two pixels outside: nothing
  EXPECT_EQ(at(16, 11), kBlack);  // top-left handle (16..19, 11..14)
  EXPECT_EQ(at(43, 38), kBlack);  // bottom-right handle (40..43, 35..38)
  EXPECT_EQ(at(44, 39), kWhite);
  EXPECT_EQ(at(2, 2), kWhite);    // nothing at the tracker's own rectangle
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
}  // namespace qel::ui
