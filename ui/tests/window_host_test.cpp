// The Qt host of the platform window registry: pictures and messages from
// other threads reach the UI thread without waiting on it.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "qel/ui/dialog.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "qel/window.h"

namespace qel::ui {
namespace {

// Runs body on another thread while this (the UI) thread waits for it. A body
// that never finishes (one waiting on the UI thread) stops the program with a
// message after the deadline instead of hanging it.
template <class Body>
void RunOnAnotherThread(const char* what, Body body) {
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread t([&] {
    body();
    finished.set_value();
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "%s: the other thread had not finished after 30 s\n", what);
    std::abort();
  }
  t.join();
}

const DialogTemplate kVideo = {800, "视频", 200, 150, {{Kind::Video, 10, "", 0, 0, 200, 150}}};

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(d.Create());
  }
  Dialog d{&kVideo};
};

TEST_F(WindowHostTest, VideoStaticAnswersFromAnyThread) {
  auto* v = d.Item<VideoStatic>(10);
  HWND h = v->GetSafeHwnd();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_EQ(WidgetFromHwnd(h), v->widget());
  EXPECT_EQ(RegisterWidget(v->widget()), h);  // one handle per widget
  int w = 0, hgt = 0;
  bool visible = false;
  RunOnAnotherThread("window queries", [&] {
    GetWindowClientSize(h, &w, &hgt);
    visible = IsWindowVisible(h);
  });
  EXPECT_EQ(w, v->widget()->width());
  EXPECT_EQ(hgt, v->widget()->height());
  EXPECT_TRUE(visible);
}

TEST_F(WindowHostTest, PicturesPresentedWhileTheUiThreadJoinsThePresenterArrive) {
  auto* v = d.Item<VideoStatic>(10);
  HWND h = v->GetSafeHwnd();
  std::vector<uint32_t> pixels(16 * 8, 0x00FF0000u);
  pixels[0] = 0x0000FF00u;
  bool presented = false;
  // The UI thread blocks in the wait: a present that waited on it would never return.
  RunOnAnotherThread("presenting pictures", [&] {
    for (int i = 0; i < 3; ++i) presented = PresentToWindow(h, pixels.data(), 16, 8, 16 * 4);
  });
  EXPECT_TRUE(presented);
  QImage latest;
  ASSERT_TRUE(LatestPicture(v->widget(), &latest));
  EXPECT_EQ(latest.size(), QSize(16, 8));
  EXPECT_EQ(latest.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(latest.pixel(1, 0) & 0xFFFFFF, 0xFF0000u);
  for (int i = 0; i < 10 && v->PicturesShown() == 0; ++i) {
    v->widget()->repaint();
    test::ProcessEvents();
  }
  EXPECT_GE(v->PicturesShown(), 1);
}

TEST_F(WindowHostTest, APictureBeingPaintedKeepsItsPixelsWhenTheNextOnesCome) {
  // The host reuses its images between presents; one that a painter still
  // holds must not change under it.
  auto* v = d.Item<VideoStatic>(10);
  HWND h = v->GetSafeHwnd();
  std::vector<uint32_t> first(16 * 8, 0x000000FFu), second(16 * 8, 0x0000FF00u), third(16 * 8, 0x00FF0000u);
  ASSERT_TRUE(PresentToWindow(h, first.data(), 16, 8, 16 * 4));
  QImage held;
  ASSERT_TRUE(LatestPicture(v->widget(), &held));
  ASSERT_TRUE(PresentToWindow(h, second.data(), 16, 8, 16 * 4));
  ASSERT_TRUE(PresentToWindow(h, third.data(), 16, 8, 16 * 4));
  QImage latest;
  ASSERT_TRUE(LatestPicture(v->widget(), &latest));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(held.pixel(x, y) & 0xFFFFFF, 0x0000FFu) << x << "," << y;
      ASSERT_EQ(latest.pixel(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
    }
  }
}

TEST_F(WindowHostTest, MessagesPostedFromAnotherThreadReachTheDialog) {
  HWND h = d.GetSafeHwnd();
  std::vector<WPARAM> got;
  d.OnMessage(2024, [&](WPARAM w, LPARAM) {
    got.push_back(w);
    return 0;
  });
  RunOnAnotherThread("posting messages", [&] {
    PostWindowMessage(h, 2024, 0x8001, 0);
    PostWindowMessage(h, 2024, 0x8011, 0);
  });
  EXPECT_TRUE(got.empty());
  test::ProcessEvents();
  EXPECT_EQ(got, (std::vector<WPARAM>{0x8001, 0x8011}));
}

TEST_F(WindowHostTest, HiddenOrDestroyedWindowsTakeNoPictures) {
  auto* v = d.Item<VideoStatic>(10);
  HWND h = v->GetSafeHwnd();
  uint32_t px = 0;
  v->ShowWindow(false);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(PresentToWindow(h, &px, 1, 1, 4));
  v->ShowWindow(true);
  d.ShowWindow(false);  // hiding the dialog hides what is in it
  EXPECT_FALSE(IsWindowVisible(h));
  d.DestroyWindow();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PresentToWindow(h, &px, 1, 1, 4));
  EXPECT_FALSE(PostWindowMessage(h, 1, 0, 0));
  EXPECT_EQ(WidgetFromHwnd(h), nullptr);
}

TEST_F(WindowHostTest, AnyWidgetCanBeAWindowWithAMessageSink) {
  QWidget host;
  host.resize(320, 240);
  HWND h = RegisterWidget(&host);
  int last = 0;
  SetMessageSink(&host, [&](UINT m, WPARAM, LPARAM) { last = static_cast<int>(m); });
  PostWindowMessage(h, 1124, 0, 0);
  test::ProcessEvents();
  EXPECT_EQ(last, 1124);
  int w = 0, hh = 0;
  GetWindowClientSize(h, &w, &hh);
  EXPECT_EQ(w, 320);
  host.resize(100, 50);
  GetWindowClientSize(h, &w, &hh);
  EXPECT_EQ(hh, 50);
}

}  // namespace
}  // namespace qel::ui
