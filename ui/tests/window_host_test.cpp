// The Qt host of the platform window registry: pictures and messages from
// other threads reach the UI thread without waiting on it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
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
  // The promise is set only after body returns, so a ready future means the body has finished.
  std::promise<void> finished;
  std::future<void> done = finished.get_future();
  std::thread t([&] {
    body();
    finished.set_value();
  });
  // The wait blocks this thread without handling events, so a body that needs the UI thread never
  // finishes; aborting after 30 s keeps t.join() below from hanging the run.
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "%s: the other thread had not finished after 30 s\n", what);
    std::abort();
  }
  // Reached only once the future is ready, so the join returns promptly.
  t.join();
}

// One video control, id 10, filling the whole 200 x 150 dialog; the tests reach it through
// Item<VideoStatic>(10).
const DialogTemplate kVideo = {800, "视频", 200, 150, {{Kind::Video, 10, "", 0, 0, 200, 150}}};

// Each test gets a freshly created dialog d; SetUp stops the test at once if the application or
// the dialog cannot be made.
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
  // Registering a widget that already has a handle gives back that same handle.
  EXPECT_EQ(RegisterWidget(v->widget()), h);  // one handle per widget
  int w = 0, hgt = 0;
  bool visible = false;
  // These run while the UI thread waits, so the size and visibility queries must answer without it
  // handling any event.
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
  // A 16 x 8 picture of 0x00FF0000 with a 0x0000FF00 first pixel; the stride 16 * 4 is one
  // uint32_t per pixel with no padding.
  std::vector<uint32_t> pixels(16 * 8, 0x00FF0000u);
  pixels[0] = 0x0000FF00u;
  bool presented = false;
  // The UI thread blocks in the wait: a present that waited on it would never return.
  RunOnAnotherThread("presenting pictures", [&] {
    // Only the last of the three results is kept, and the picture read back below is the last one
    // presented.
    for (int i = 0; i < 3; ++i) presented = PresentToWindow(h, pixels.data(), 16, 8, 16 * 4);
  });
  EXPECT_TRUE(presented);
  QImage latest;
  ASSERT_TRUE(LatestPicture(v->widget(), &latest));
  EXPECT_EQ(latest.size(), QSize(16, 8));
  // Masking with 0xFFFFFF drops the top byte, so only the RGB part is compared.
  EXPECT_EQ(latest.pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(latest.pixel(1, 0) & 0xFFFFFF, 0xFF0000u);
  // Painting happens on the UI thread, so it repaints and handles events up to 10 times until at
  // least one picture is shown.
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
  // Three solid 16 x 8 pictures in 0x00RRGGBB: blue, then green, then red.
  std::vector<uint32_t> first(16 * 8, 0x000000FFu), second(16 * 8, 0x0000FF00u), third(16 * 8, 0x00FF0000u);
  ASSERT_TRUE(PresentToWindow(h, first.data(), 16, 8, 16 * 4));
  QImage held;
  // held is read right after the first present and kept across the next two, as a painter would
  // hold it.
  ASSERT_TRUE(LatestPicture(v->widget(), &held));
  ASSERT_TRUE(PresentToWindow(h, second.data(), 16, 8, 16 * 4));
  ASSERT_TRUE(PresentToWindow(h, third.data(), 16, 8, 16 * 4));
  QImage latest;
  ASSERT_TRUE(LatestPicture(v->widget(), &latest));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Every pixel of held must still be the first picture's blue, and every pixel of latest the
      // third's red.
      ASSERT_EQ(held.pixel(x, y) & 0xFFFFFF, 0x0000FFu) << x << "," << y;
      ASSERT_EQ(latest.pixel(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
    }
  }
}

// An application's plain widget shows the pictures presented to it, scaled to
// its size, under whatever its own paint event draws.
class MarkedWidget : public QWidget {
 protected:
  // Paints only a 4 x 4 blue square at the top left, so pixel (1,1) shows whether the widget's own
  // paint lands over the picture.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, 4, 4, QColor(0, 0, 255));
  }
};

TEST(ApplicationWidget, ShowsThePicturesPresentedToIt) {
  ASSERT_TRUE(EnsureApplication());
  const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> kinds[] = {
      {"plain", [] { return std::make_unique<QWidget>(); }},
      {"painting its own mark", [] { return std::make_unique<MarkedWidget>(); }},
  };
  for (const auto& [name, make] : kinds) {
    std::unique_ptr<QWidget> w = make();
    w->resize(64, 48);
    w->show();
    // Registering gives the plain widget a handle that PresentToWindow accepts.
    const HWND h = RegisterWidget(w.get());
    // Left half red, right half green, at half the widget's size.
    std::vector<uint32_t> px(32 * 24);
    // Columns 0 to 15 are red and 16 to 31 green; scaled to 64 x 48, pixel (20,30) falls in the
    // red half and (50,30) in the green half.
    for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 32) < 16 ? 0xFF0000u : 0x00FF00u;
    RunOnAnotherThread("presenting", [&] { EXPECT_TRUE(PresentToWindow(h, px.data(), 32, 24, 32 * 4)); });
    test::ProcessEvents();
    const QImage shot = w->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(64, 48)) << name;
    EXPECT_EQ(shot.pixel(20, 30) & 0xFFFFFF, 0xFF0000u) << name << ": the picture's left half";
    EXPECT_EQ(shot.pixel(50, 30) & 0xFFFFFF, 0x00FF00u) << name << ": the picture's right half";
    const bool marked = std::string(name) != "plain";
    // For example, the marked widget must show its blue at (1,1), while the plain widget shows the
    // picture's red there.
    EXPECT_EQ(shot.pixel(1, 1) & 0xFFFFFF, marked ? 0x0000FFu : 0xFF0000u) << name << ": the widget's own paint on top";
    EXPECT_GE(PicturesPainted(w.get()), 1) << name;
  }
}

// 13 x 7 pixels of 0x00RRGGBB, all different.
std::vector<uint32_t> OddPicture(uint32_t seed) {
  std::vector<uint32_t> px(13 * 7);
  // Each value is cut to 24 bits, so the top byte is zero and only the alpha mask added later sets
  // it.
  for (size_t i = 0; i < px.size(); ++i) px[i] = (seed * 2654435761u + static_cast<uint32_t>(i) * 40503u) & 0xFFFFFFu;
  return px;
}

// Writes a 13 x 7 picture into the window's surface from another thread and shows it.
bool PresentThroughSurface(HWND h, const std::vector<uint32_t>& px) {
  // shown stays false if no surface can be had, so a hidden window makes this return false.
  bool shown = false;
  RunOnAnotherThread("writing the surface", [&] {
    WindowSurface s(h, 13, 7);
    if (!s) return;
    EXPECT_EQ(s.alphaMask(), 0xFF000000u) << "RGB32 images want an opaque top byte";
    EXPECT_GE(s.strideBytes(), 13 * 4);
    for (int y = 0; y < 7; ++y) {
      // Rows are stepped in bytes by strideBytes, which may exceed 13 * 4, so the pointer goes
      // through uint8_t before being read as uint32_t pixels.
      auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(s.pixels()) +
                                              static_cast<ptrdiff_t>(y) * s.strideBytes());
      // For example, 0x00123456 becomes 0xFF123456 with the mask's opaque top byte.
      for (int x = 0; x < 13; ++x) row[x] = px[static_cast<size_t>(y) * 13 + x] | s.alphaMask();
    }
    // s is destroyed at the end of this lambda, still on the worker thread.
    shown = s.Present();
  });
  return shown;
}

TEST_F(WindowHostTest, APictureWrittenInTheSurfaceShowsAsThePresentOfTheSamePixels) {
  auto* v = d.Item<VideoStatic>(10);
  HWND h = v->GetSafeHwnd();
  for (uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<uint32_t> px = OddPicture(seed);
    ASSERT_TRUE(PresentToWindow(h, px.data(), 13, 7, 13 * 4));
    QImage presented;
    ASSERT_TRUE(LatestPicture(v->widget(), &presented));
    // copy() detaches presented from the host's buffer, so the surface write that follows cannot
    // change it.
    presented = presented.copy();
    ASSERT_TRUE(PresentThroughSurface(h, px));
    QImage written;
    ASSERT_TRUE(LatestPicture(v->widget(), &written));
    EXPECT_EQ(written.format(), QImage::Format_RGB32);
    // QImage equality compares format and pixels, so both paths must give the same RGB32 picture.
    EXPECT_TRUE(written == presented) << "picture " << seed;
  }
  const int before = v->PicturesShown();
  // Waits up to 10 event rounds for the repaint that the surface present queued.
  for (int i = 0; i < 10 && v->PicturesShown() == before; ++i) test::ProcessEvents();
  EXPECT_GT(v->PicturesShown(), before) << "a repaint is queued as for a present";
}

TEST_F(WindowHostTest, APictureBeingPaintedKeepsItsPixelsWhenTheSurfaceIsWritten) {
  auto* v = d.Item<VideoStatic>(10);
  HWND h = v->GetSafeHwnd();
  const std::vector<uint32_t> first = OddPicture(10), second = OddPicture(11), third = OddPicture(12);
  ASSERT_TRUE(PresentThroughSurface(h, first));
  QImage held;
  ASSERT_TRUE(LatestPicture(v->widget(), &held));
  // The second picture trades places with the held one, which the third then writes.
  ASSERT_TRUE(PresentThroughSurface(h, second));
  ASSERT_TRUE(PresentThroughSurface(h, third));
  QImage latest;
  ASSERT_TRUE(LatestPicture(v->widget(), &latest));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 13; ++x) {
      ASSERT_EQ(held.pixel(x, y) & 0xFFFFFF, first[static_cast<size_t>(y) * 13 + x]) << x << "," << y;
      ASSERT_EQ(latest.pixel(x, y) & 0xFFFFFF, third[static_cast<size_t>(y) * 13 + x]) << x << "," << y;
    }
  }
}

TEST_F(WindowHostTest, HiddenWindowsGiveNoSurfaceAndOneDestroyedWhileLockedIsSafe) {
  auto* v = d.Item<VideoStatic>(10);
  HWND h = v->GetSafeHwnd();
  v->ShowWindow(false);
  // A hidden control gives no surface: the WindowSurface converts to false.
  EXPECT_FALSE(WindowSurface(h, 4, 4));
  v->ShowWindow(true);
  WindowSurface s(h, 13, 7);
  ASSERT_TRUE(s);
  // The surface s stays in scope past the destruction; writing its pixels and presenting must
  // still go through.
  d.DestroyWindow();  // the widget goes while the surface is locked
  EXPECT_FALSE(IsWindow(h));
  for (int y = 0; y < 7; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(s.pixels()) +
                                            static_cast<ptrdiff_t>(y) * s.strideBytes());
    for (int x = 0; x < 13; ++x) row[x] = 0xFF123456u;
  }
  EXPECT_TRUE(s.Present());
  test::ProcessEvents();
  // Once events have run, the destroyed handle gives no new surface.
  EXPECT_FALSE(WindowSurface(h, 13, 7));
}

TEST_F(WindowHostTest, MessagesPostedFromAnotherThreadReachTheDialog) {
  HWND h = d.GetSafeHwnd();
  std::vector<WPARAM> got;
  // The handler runs on the UI thread when the posted message is dispatched.
  d.OnMessage(2024, [&](WPARAM w, LPARAM) {
    got.push_back(w);
    return 0;
  });
  RunOnAnotherThread("posting messages", [&] {
    PostWindowMessage(h, 2024, 0x8001, 0);
    PostWindowMessage(h, 2024, 0x8011, 0);
  });
  // Posting only queues: nothing runs until the UI thread handles events, and then both arrive in
  // the order posted.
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
  // A hidden control turns the picture away and PresentToWindow returns false.
  EXPECT_FALSE(PresentToWindow(h, &px, 1, 1, 4));
  v->ShowWindow(true);
  // v itself stays shown, yet it reports as not visible because its dialog is hidden.
  d.ShowWindow(false);  // hiding the dialog hides what is in it
  EXPECT_FALSE(IsWindowVisible(h));
  d.DestroyWindow();
  EXPECT_FALSE(IsWindow(h));
  // After destruction the handle is unknown: presents and posts fail and the lookup gives nullptr.
  EXPECT_FALSE(PresentToWindow(h, &px, 1, 1, 4));
  EXPECT_FALSE(PostWindowMessage(h, 1, 0, 0));
  EXPECT_EQ(WidgetFromHwnd(h), nullptr);
}

TEST_F(WindowHostTest, AnyWidgetCanBeAWindowWithAMessageSink) {
  QWidget host;
  host.resize(320, 240);
  // A plain QWidget, not a dialog control, gets a handle.
  HWND h = RegisterWidget(&host);
  int last = 0;
  // The sink receives the messages posted to the widget's handle; here it records the message
  // number.
  SetMessageSink(&host, [&](UINT m, WPARAM, LPARAM) { last = static_cast<int>(m); });
  PostWindowMessage(h, 1124, 0, 0);
  test::ProcessEvents();
  EXPECT_EQ(last, 1124);
  int w = 0, hh = 0;
  // The size is read at each call, so after the resize to 100 x 50 the height reads 50.
  GetWindowClientSize(h, &w, &hh);
  EXPECT_EQ(w, 320);
  host.resize(100, 50);
  GetWindowClientSize(h, &w, &hh);
  EXPECT_EQ(hh, 50);
}

}  // namespace
}  // namespace qel::ui
