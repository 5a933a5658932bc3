// Pictures presented to a window reach an X server's screen while the UI
// thread is blocked. The program starts an Xvfb of its own and reads the
// pixels back from it over a connection of its own; without Xvfb the tests
// are skipped.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qel/ui/dialog.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "qel/window.h"
#include "../src/picture_host.h"

// Qt's X11 platform talks to the session's D-Bus, and libdbus keeps a read
// buffer that the leak checker reports at exit: suppressed in this program,
// with fontconfig's blocks as every program of the kit suppresses them.
#if defined(__SANITIZE_ADDRESS__)
#define QEL_X11_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_X11_TEST_LSAN 1
#endif
#endif
#ifdef QEL_X11_TEST_LSAN
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif

namespace qel::ui {
namespace {

using Clock = std::chrono::steady_clock;

// What the X server shows at a point of the screen, read over a connection of the test's own.
class ScreenReader {
 public:
  explicit ScreenReader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~ScreenReader() { xcb_disconnect(c_); }
  bool ok() const { return !xcb_connection_has_error(c_); }
  uint32_t Pixel(int x, int y) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
        nullptr);
    if (r == nullptr) return 0xDEADBEEF;
    uint32_t pixel = 0;
    std::memcpy(&pixel, xcb_get_image_data(r), 4);
    std::free(r);
    return pixel & 0x00FFFFFFu;
  }
  // Reads until the pixel is the colour or the deadline passes; the UI thread
  // (this one) processes no event meanwhile.
  bool WaitFor(int x, int y, uint32_t colour, uint32_t* last) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    do {
      *last = Pixel(x, y);
      if (*last == colour) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return false;
  }

 private:
  xcb_connection_t* c_;
};

// A window without controls that draws a border over its pictures, as the
// demo's video windows do.
class BorderedWindow : public Dialog {
 public:
  BorderedWindow() : Dialog(&kTemplate) {}
  void OnPaint(QPainter& p) override {
    p.setPen(QColor(255, 0, 255));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, window()->width() - 1, window()->height() - 1);
  }
  static constexpr uint32_t kBorder = 0xFF00FF;

 private:
  static inline const DialogTemplate kTemplate = {900, "", 80, 60, {}};
};

const DialogTemplate kHolder = {901, "窗口", 200, 150, {}};
const DialogTemplate kVideo = {902, "视频", 200, 150, {{Kind::Video, 10, "", 0, 0, 200, 150}}};

struct Target {
  std::function<QWidget*()> make;  // shows the window; returns the widget pictures go to
  bool bordered = false;
};

class X11PresentTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    const std::string& display = test::StartOwnXServer().display;
    if (display.empty()) return;
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  void SetUp() override {
    if (!test::StartOwnXServer().installed) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(test::StartOwnXServer().display.empty()) << "Xvfb did not start";
    ASSERT_TRUE(EnsureApplication());
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }

  std::unique_ptr<Dialog> dialog_, child_;
  std::unique_ptr<QWidget> widget_;

  QWidget* Make(const std::string& kind) {
    if (kind == "video static") {
      dialog_ = std::make_unique<Dialog>(&kVideo);
      EXPECT_TRUE(dialog_->Create());
      return dialog_->Item<VideoStatic>(10)->widget();
    }
    if (kind == "child window with a border") {
      dialog_ = std::make_unique<Dialog>(&kHolder);
      EXPECT_TRUE(dialog_->Create());
      child_ = std::make_unique<BorderedWindow>();
      EXPECT_TRUE(child_->CreateChild(dialog_.get(), RECT{20, 20, 180, 140}));
      child_->ShowWindow(true);
      return child_->window();
    }
    widget_ = std::make_unique<QWidget>();  // an application's widget
    widget_->resize(160, 120);
    widget_->show();
    return widget_.get();
  }
};

bool ProcessUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    test::ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void PresentFrom(HWND h, uint32_t colour, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, colour);
  std::thread t([&] { PresentToWindow(h, pixels.data(), width, height, width * 4); });
  t.join();
}

TEST_P(X11PresentTest, PicturesReachTheScreenWhileTheUiThreadIsBlocked) {
  const std::string kind = GetParam();
  QWidget* w = Make(kind);
  ASSERT_NE(w, nullptr);
  const HWND h = RegisterWidget(w);
  ASSERT_TRUE(ProcessUntil([&] { return w->window()->windowHandle() && w->window()->windowHandle()->isExposed(); }))
      << "the window was never shown";
  ScreenReader screen(test::StartOwnXServer().display);
  ASSERT_TRUE(screen.ok());
  const QPoint centre = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
  const QPoint corner = w->mapToGlobal(QPoint(0, 0));
  uint32_t seen = 0;
  // The first picture, with the UI thread running.
  PresentFrom(h, 0xC00000, w->width(), w->height());
  ASSERT_TRUE(ProcessUntil([&] { return screen.Pixel(centre.x(), centre.y()) == 0xC00000; }))
      << kind << ": the first picture never reached the screen";
  // From here on the UI thread processes no event: the window's host draws
  // the pictures itself once it has its native window.
  ASSERT_TRUE(ProcessUntil([&] { return PicturesDrawnDirectly(w); })) << kind << ": no native window to draw into";
  const bool bordered = kind == "child window with a border";
  if (bordered) {
    ASSERT_TRUE(ProcessUntil([&] { return screen.Pixel(corner.x(), corner.y()) == BorderedWindow::kBorder; }))
        << "the window's border was never painted";
  }
  for (const uint32_t colour : {0x00C000u, 0x0000C0u, 0xC0C000u}) {
    PresentFrom(h, colour, w->width(), w->height());
    EXPECT_TRUE(screen.WaitFor(centre.x(), centre.y(), colour, &seen))
        << kind << std::hex << ": the screen shows " << seen << " instead of the picture " << colour
        << " presented while the UI thread was blocked";
    if (bordered) {
      EXPECT_EQ(screen.Pixel(corner.x(), corner.y()), BorderedWindow::kBorder)
          << "the border the window paints over its pictures is lost";
    }
  }
  // Qt paints the same latest picture when it repaints the window.
  w->repaint();
  test::ProcessEvents();
  EXPECT_EQ(screen.Pixel(centre.x(), centre.y()), 0xC0C000u);
}

INSTANTIATE_TEST_SUITE_P(Windows, X11PresentTest,
                         ::testing::Values("video static", "child window with a border", "application widget"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace qel::ui
