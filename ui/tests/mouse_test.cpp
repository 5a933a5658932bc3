// Capture, confinement of the positions dispatched, the drag loop and the rectangle tracker.
#include <gtest/gtest.h>

#include <QWidget>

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

}  // namespace
}  // namespace qel::ui
