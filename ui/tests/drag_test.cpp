// The drag loop whose caller decides, DragLoop's ends, the video static's
// inverted lines and the drag cursors.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "qel/ui/mouse.h"
#include "qel/ui/testing.h"

namespace qel::ui {
namespace {

// Exercises the two mouse-drag loops and their helpers on a dialog with one bordered video static.
// The fixture's left-press handler runs DecidingDragLoop, whose callback is asked at every event
// whether to go on, accept or cancel, or, when plain is set, the plain DragLoop; either way the
// loop's outcome lands in result. test::DragThrough presses at a start point and then plays a list
// of steps while the loop runs, each step a closure made by Move, Up, Right, Escape or Steal. The
// second dialog, other, is there to take the mouse capture away.
const DialogTemplate kDrag = {901, "拖动", 200, 150, {{Kind::Video, 2218, "", 10, 10, 100, 80, kBorder}}};

// One call of the deciding callback: the event and its point.
struct Seen {
  DragEvent event;
  POINT at;
};

class DragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(d.Create());
    ASSERT_TRUE(other.Create());
    // The drag loop runs and returns inside this press handler; loops counts the presses that
    // started one.
    d.OnMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) {
      ++loops;
      if (plain) {
        result = DragLoop(d, [this](POINT) { ++plainMoves; });
        return 0;
      }
      result = DecidingDragLoop(d, [this](DragEvent e, POINT p) {
        seen.push_back(Seen{e, p});
        return decide(e);
      });
      return 0;
    });
    // Counts right presses that reach the dialog's handlers; while a drag loop runs, it keeps them
    // away.
    d.OnMessage(WM_RBUTTONDOWN, [this](WPARAM, LPARAM) {
      ++rightPresses;
      return 0;
    });
  }
  void TearDown() override {
    // Releases any capture a failed case left behind, so the next test starts without one.
    ReleaseCapture();
    other.DestroyWindow();
    d.DestroyWindow();
  }
  std::vector<DragEvent> Events() const {
    std::vector<DragEvent> out;
    for (const Seen& s : seen) out.push_back(s.event);
    return out;
  }
  // Each step is wrapped, so it runs only when DragThrough plays it inside the loop.
  std::function<void()> Move(POINT p) { return [this, p] { test::Mouse(d, WM_MOUSEMOVE, p); }; }
  std::function<void()> Up(POINT p) { return [this, p] { test::Mouse(d, WM_LBUTTONUP, p); }; }
  std::function<void()> Right(POINT p) { return [this, p] { test::Mouse(d, WM_RBUTTONDOWN, p); }; }
  std::function<void()> Escape() { return [this] { test::Key(d, 0, VK_ESCAPE); }; }
  std::function<void()> Steal() { return [this] { SetCapture(&other); }; }

  Dialog d{&kDrag};
  Dialog other{&kDrag};
  // Default policy: a release accepts, Escape cancels, and every other event goes on.
  std::function<DragDecision(DragEvent)> decide = [](DragEvent e) {
    if (e == DragEvent::LeftUp) return DragDecision::Accept;
    if (e == DragEvent::Escape) return DragDecision::Cancel;
    return DragDecision::GoOn;
  };
  std::vector<Seen> seen;
  int loops = 0, rightPresses = 0, plainMoves = 0;
  bool result = false;
  bool plain = false;  // presses run DragLoop
};

TEST_F(DragTest, CallerDecidesAtEveryEvent) {
  using E = DragEvent;
  struct Case {
    const char* name;
    std::vector<std::function<void()>> steps;
    std::vector<E> events;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"moves then release", {Move({30, 30}), Move({40, 35}), Up({42, 36})}, {E::Move, E::Move, E::LeftUp}, true},
      {"right press goes on", {Move({30, 30}), Right({30, 30}), Up({31, 31})}, {E::Move, E::RightDown, E::LeftUp}, true},
      {"escape cancels", {Move({30, 30}), Escape(), Up({1, 1})}, {E::Move, E::Escape}, false},
      {"stolen capture keeps", {Move({30, 30}), Steal()}, {E::Move, E::CaptureLost}, true},
  };
  // In the escape case the trailing Up is missing from the events because the loop has already
  // ended. With the capture stolen the loop cannot go on, so GoOn still ends it as accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only seen is reset for each case; result is set by each loop, and rightPresses must stay 0
    // over all of them.
    seen.clear();
    ReleaseCapture();
    test::DragThrough(d, POINT{20, 20}, c.steps);
    test::ProcessEvents();
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(result, c.accepted);
    EXPECT_EQ(rightPresses, 0) << "a right press in a drag reaches no handler";
    EXPECT_NE(GetCapture(), &d);
  }
  // seen now holds only the last case, the stolen capture, whose first event was the move to (30,
  // 30).
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].at.x, 30);  // positions in the dialog's client coordinates
  EXPECT_EQ(seen[0].at.y, 30);
}

TEST_F(DragTest, RightPressCanCancelAndCaptureLossCanCancel) {
  // Cancels on a right press or on losing the capture; every other event goes on.
  decide = [](DragEvent e) {
    return e == DragEvent::RightDown || e == DragEvent::CaptureLost ? DragDecision::Cancel : DragDecision::GoOn;
  };
  test::DragThrough(d, POINT{20, 20}, {Move({25, 25}), Right({25, 25}), Up({1, 1})});
  test::ProcessEvents();
  EXPECT_FALSE(result);
  test::DragThrough(d, POINT{20, 20}, {Move({25, 25}), Steal()});
  test::ProcessEvents();
  EXPECT_FALSE(result);
  EXPECT_EQ(loops, 2);
}

TEST_F(DragTest, ClosingTheWindowEndsTheLoop) {
  // Destroys the window as a step played inside the loop.
  test::DragThrough(d, POINT{20, 20}, {Move({25, 25}), [this] { d.DestroyWindow(); }});
  test::ProcessEvents();
  ASSERT_FALSE(seen.empty());
  const DragEvent last = seen.back().event;
  EXPECT_TRUE(last == DragEvent::CaptureLost || last == DragEvent::WindowGone);
  EXPECT_TRUE(result);  // going on is not possible: the position reached is kept
  // The loop releases the capture on its way out.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DragTest, DragLoopEndsOnEscapeSwallowsRightPressesAndNoticesAStolenCapture) {
  // Presses now run DragLoop, which reports only moves and decides how the drag ends by itself.
  plain = true;
  test::DragThrough(d, POINT{20, 20}, {Move({22, 22}), Right({22, 22}), Up({23, 23})});
  test::ProcessEvents();
  EXPECT_TRUE(result);
  // Only the move reaches the callback; the right press and the release are not counted as moves.
  EXPECT_EQ(plainMoves, 1);
  EXPECT_EQ(rightPresses, 0);
  test::DragThrough(d, POINT{20, 20}, {Move({22, 22}), Escape(), Up({23, 23})});
  test::ProcessEvents();
  EXPECT_FALSE(result);
  // Set to true first, so the false after the stolen capture comes from the loop itself.
  result = true;
  test::DragThrough(d, POINT{20, 20}, {Move({22, 22}), Steal()});
  test::ProcessEvents();
  EXPECT_FALSE(result);
  EXPECT_EQ(loops, 3);
}

TEST_F(DragTest, InvertedLinesStayOverThePictureUntilInvertedAgain) {
  auto* video = d.Item<VideoStatic>(2218);
  ASSERT_NE(video, nullptr);
  const POINT a{5, 10}, b{60, 10};
  // The first inversion records the line; inverting the same line again removes it, so the list
  // acts as a toggle.
  video->InvertLine(a, b);
  ASSERT_EQ(video->InvertedLines().size(), 1u);
  QImage shot = video->widget()->grab().toImage();
  // No picture: black, and the line inverts it to white.
  EXPECT_EQ(shot.pixel(30, 10) & 0xFFFFFFu, 0xFFFFFFu);
  // Ten pixels below the line the picture stays black.
  EXPECT_EQ(shot.pixel(30, 20) & 0xFFFFFFu, 0u);
  video->InvertLine(a, b);
  EXPECT_TRUE(video->InvertedLines().empty());
  shot = video->widget()->grab().toImage();
  EXPECT_EQ(shot.pixel(30, 10) & 0xFFFFFFu, 0u);
}

TEST_F(DragTest, DragCursorsOnAnyDialog) {
  const struct {
    DragCursor c;
    Qt::CursorShape shape;
  } cases[] = {{DragCursor::SizeNWSE, Qt::SizeFDiagCursor},
               {DragCursor::SizeNESW, Qt::SizeBDiagCursor},
               {DragCursor::SizeAll, Qt::SizeAllCursor},
               {DragCursor::Arrow, Qt::ArrowCursor}};
  for (const auto& c : cases) {
    EXPECT_TRUE(SetDialogCursor(d, c.c));
    // The cursor shape is read back from the dialog's window widget.
    EXPECT_EQ(d.window()->cursor().shape(), c.shape);
  }
  // Never created, so there is no window to set a cursor on and the call returns false.
  Dialog closed{&kDrag};
  EXPECT_FALSE(SetDialogCursor(closed, DragCursor::SizeAll));
}

}  // namespace
}  // namespace qel::ui
