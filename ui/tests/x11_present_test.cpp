// Pictures presented to a window reach an X server's screen while the UI
// thread is blocked. The program starts an Xvfb of its own and reads the
// pixels back from it over a connection of its own; without Xvfb the tests
// are skipped.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "qel/ui/dialog.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "qel/window.h"
#include "../src/picture_host.h"
#include "../../tests/run_again.h"

namespace qel::ui {
namespace {

using Clock = std::chrono::steady_clock;

// What the X server shows at a point of the screen, read over a connection of the test's own.
class ScreenReader {
 public:
  explicit ScreenReader(const std::string& display) : display_(display), c_(xcb_connect(display.c_str(), nullptr)) {}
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
  // A rectangle of the screen in the server's pixels.
  QImage Rect(const QRect& r) { return test::ScreenPixels(display_, r); }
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
  std::string display_;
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

// A program of its own on an X server of its own, for the tests that need one.
class X11Screen : public ::testing::Test {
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
};

class X11PresentTest : public X11Screen, public ::testing::WithParamInterface<const char*> {
 protected:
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

// The window's area in the server's pixels, where its dialog has it, not
// where its native window lies.
QRect OnScreen(QWidget* w) { return test::ScreenArea(w); }

TEST_P(X11PresentTest, PicturesReachTheScreenWhileTheUiThreadIsBlocked) {
  const std::string kind = GetParam();
  QWidget* w = Make(kind);
  ASSERT_NE(w, nullptr);
  const HWND h = RegisterWidget(w);
  ASSERT_TRUE(ProcessUntil([&] { return w->window()->windowHandle() && w->window()->windowHandle()->isExposed(); }))
      << "the window was never shown";
  ScreenReader screen(test::StartOwnXServer().display);
  ASSERT_TRUE(screen.ok());
  const QPoint centre = OnScreen(w).center();
  const QPoint corner = OnScreen(w).topLeft();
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


// ---- where and how large a picture lies on the screen ----------------------------------

constexpr uint32_t kQuarters[4] = {0xC00000, 0x00C000, 0x0000C0, 0xC0C000};

// A picture of four coloured quarters (the split falls anywhere for odd sizes).
std::vector<uint32_t> Quarters(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | kQuarters[(y * 2 / height) * 2 + x * 2 / width];
    }
  }
  return pixels;
}

bool IsPictureColour(uint32_t pixel) {
  for (const uint32_t c : kQuarters) {
    if ((pixel & 0xFFFFFFu) == c) return true;
  }
  return false;
}

// What the UI thread's repaint shows in the window: the picture drawn over
// its whole area with QPainter, and the border when the window has one.
QImage Expected(QWidget* w, const std::vector<uint32_t>& pixels, int width, int height, bool bordered) {
  const QImage picture(reinterpret_cast<const uchar*>(pixels.data()), width, height, width * 4, QImage::Format_RGB32);
  QImage out(OnScreen(w).size(), QImage::Format_RGB32);
  out.setDevicePixelRatio(w->devicePixelRatioF());
  out.fill(0);
  QPainter p(&out);
  p.drawImage(QRect(0, 0, w->width(), w->height()), picture);
  if (bordered) {
    p.setPen(QColor(255, 0, 255));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w->width() - 1, w->height() - 1);
  }
  return out;
}

// Pixels of `seen` (the window's area with a ring of `margin` around it) that
// are not what they should be: the expected image inside, no picture colour
// in the ring.
int Wrong(const QImage& seen, const QImage& want, int margin, std::string* first) {
  int wrong = 0;
  for (int y = 0; y < seen.height(); ++y) {
    for (int x = 0; x < seen.width(); ++x) {
      const uint32_t got = seen.pixel(x, y) & 0xFFFFFFu;
      const int ix = x - margin, iy = y - margin;
      const bool inside = ix >= 0 && iy >= 0 && ix < want.width() && iy < want.height();
      const bool ok = inside ? got == (want.pixel(ix, iy) & 0xFFFFFFu) : !IsPictureColour(got);
      if (ok) continue;
      if (wrong++ == 0 && first != nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "first at (%d, %d) of the window: %06x%s", ix, iy, got,
                      inside ? "" : " (outside it)");
        *first = text;
      }
    }
  }
  return wrong;
}

// Presents from another thread and reads the screen (the UI thread processing
// no event) until the window's area shows the picture as a repaint would,
// scaled to it, and no picture colour lies around it; false after 10 s.
::testing::AssertionResult ShowsPicture(QWidget* w, HWND h, int width, int height, bool bordered) {
  ScreenReader screen(test::StartOwnXServer().display);
  const std::vector<uint32_t> pixels = Quarters(width, height);
  const QImage want = Expected(w, pixels, width, height, bordered);
  constexpr int kMargin = 6;
  const QRect area = OnScreen(w).adjusted(-kMargin, -kMargin, kMargin, kMargin);
  std::thread t([&] { PresentToWindow(h, pixels.data(), width, height, width * 4); });
  t.join();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int wrong = 0;
  std::string first;
  do {
    wrong = Wrong(screen.Rect(area), want, kMargin, &first);
    if (wrong == 0) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return ::testing::AssertionFailure() << "a " << width << " x " << height << " picture in a window of "
                                       << w->width() << " x " << w->height() << " at (" << OnScreen(w).x() << ", "
                                       << OnScreen(w).y() << "): " << wrong << " pixels are wrong, " << first;
}

// Until the widget's pictures are drawn into its native window and Qt has
// nothing more to do.
::testing::AssertionResult DrawnDirectly(QWidget* w, HWND h) {
  if (!ProcessUntil([&] { return w->window()->windowHandle() && w->window()->windowHandle()->isExposed(); })) {
    return ::testing::AssertionFailure() << "the window was never shown";
  }
  PresentFrom(h, 0x808080, w->width(), w->height());
  if (!ProcessUntil([&] { return PicturesDrawnDirectly(w); })) {
    return ::testing::AssertionFailure() << "no native window to draw into";
  }
  for (int i = 0; i < 5; ++i) test::ProcessEvents();
  return ::testing::AssertionSuccess();
}

TEST_P(X11PresentTest, PicturesOfAnotherSizeFillTheWindow) {
  const std::string kind = GetParam();
  QWidget* w = Make(kind);
  ASSERT_NE(w, nullptr);
  const HWND h = RegisterWidget(w);
  ASSERT_TRUE(DrawnDirectly(w, h)) << kind;
  const bool bordered = kind == "child window with a border";
  const int cw = w->width(), ch = w->height();
  const QSize sizes[] = {{cw, ch}, {cw / 4 + 1, ch / 4}, {cw * 2 + 3, ch * 2}, {cw + 37, ch / 3}, {7, 5}};
  for (const QSize& size : sizes) {
    EXPECT_TRUE(ShowsPicture(w, h, size.width(), size.height(), bordered)) << kind;
  }
}

// A video window on a page (a child dialog) inside a dialog, as a tab sheet
// places its pages: the picture lies exactly over the window after the page
// or its dialog are moved, resized, hidden and shown.
struct PlacementCase {
  const char* name;
  std::function<void(Dialog* holder, Dialog* page)> change;
};

const DialogTemplate kSheet = {903, "回放", 240, 180, {}};
const DialogTemplate kPage = {904, "", 120, 90, {{Kind::Video, 10, "", 8, 6, 90, 70}}};

// The dialog with its page, laid out as a tab sheet lays out its pages: made
// and moved before the dialog shows.
struct PageInDialog {
  Dialog holder{&kSheet};
  Dialog page{&kPage};
  bool Show() {
    if (!holder.Create(nullptr, false)) return false;
    holder.window()->move(30, 20);
    if (!page.CreateChild(&holder, RECT{0, 0, 200, 160})) return false;
    page.MoveWindow(RECT{11, 33, 211, 193});
    page.ShowWindow(true);
    holder.ShowWindow(true);
    return true;
  }
  QWidget* Video() { return page.Item<VideoStatic>(10)->widget(); }
};

// A video window on that page, registered.
class X11PageTest : public X11Screen {
 protected:
  void SetUp() override {
    X11Screen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(d_.Show());
    w_ = d_.Video();
    h_ = RegisterWidget(w_);
  }
  // Pictures of the window's size and of another size lie over it.
  void ExpectPicturesOverTheWindow(const std::string& when) {
    EXPECT_TRUE(ShowsPicture(w_, h_, w_->width(), w_->height(), false)) << when;
    EXPECT_TRUE(ShowsPicture(w_, h_, 64, 48, false)) << when;
  }
  PageInDialog d_;
  QWidget* w_ = nullptr;
  HWND h_ = nullptr;
};

class X11PlacementTest : public X11PageTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(X11PlacementTest, PicturesLieOverTheWindow) {
  ASSERT_TRUE(DrawnDirectly(w_, h_));
  EXPECT_TRUE(ShowsPicture(w_, h_, w_->width(), w_->height(), false)) << "before the change";
  GetParam().change(&d_.holder, &d_.page);
  ASSERT_TRUE(ProcessUntil([&] { return w_->isVisible() && d_.holder.window()->windowHandle()->isExposed(); }));
  for (int i = 0; i < 5; ++i) test::ProcessEvents();
  ExpectPicturesOverTheWindow(GetParam().name);
}

// The UI thread makes a change and then turns to other work (it runs no
// further event): the pictures drawn from then on lie over the window
// already, none over the dialog around it.
class X11NoEventRun : public X11PageTest {};

// The change: the picture that gives the window its native window.
TEST_F(X11NoEventRun, TheFirstPicturesDrawnDirectlyLieOverTheWindow) {
  ASSERT_TRUE(ProcessUntil([&] { return w_->window()->windowHandle() && w_->window()->windowHandle()->isExposed(); }))
      << "the dialog was never shown";
  for (int i = 0; i < 5; ++i) test::ProcessEvents();
  PresentFrom(h_, 0x808080, w_->width(), w_->height());
  // Only the calls queued so far: the picture's, which makes the native window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  ASSERT_TRUE(PicturesDrawnDirectly(w_)) << "the picture gave the window no native window";
  ExpectPicturesOverTheWindow("after the native window was made");
}

// The change: the page that holds the window moved.
TEST_F(X11NoEventRun, PicturesAfterThePageMovedLieOverTheWindow) {
  ASSERT_TRUE(DrawnDirectly(w_, h_));
  d_.page.MoveWindow(RECT{40, 25, 240, 185});
  ExpectPicturesOverTheWindow("after the page moved");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, X11PlacementTest,
    ::testing::Values(
        PlacementCase{"nothing", [](Dialog*, Dialog*) {}},
        PlacementCase{"page_moved", [](Dialog*, Dialog* page) { page->MoveWindow(RECT{40, 25, 240, 185}); }},
        PlacementCase{"page_moved_while_hidden",
                      [](Dialog*, Dialog* page) {
                        page->ShowWindow(false);
                        test::ProcessEvents();
                        page->MoveWindow(RECT{2, 50, 202, 210});
                        page->ShowWindow(true);
                      }},
        PlacementCase{"dialog_hidden_and_shown_page_moved",
                      [](Dialog* holder, Dialog* page) {
                        holder->window()->hide();
                        test::ProcessEvents();
                        page->MoveWindow(RECT{60, 10, 260, 170});
                        holder->window()->show();
                      }},
        PlacementCase{"page_resized_and_moved", [](Dialog*, Dialog* page) { page->MoveWindow(RECT{25, 5, 300, 255}); }},
        PlacementCase{"dialog_moved_and_resized",
                      [](Dialog* holder, Dialog* page) {
                        holder->window()->setGeometry(QRect(90, 70, 420, 330));
                        page->MoveWindow(RECT{70, 40, 270, 200});
                      }}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// A label raised over a registered video widget (or over the page that holds
// it) stays on the screen while pictures arrive with the UI thread blocked.
class X11SiblingTest : public X11Screen, public ::testing::WithParamInterface<bool> {};

TEST_P(X11SiblingTest, ALabelAboveTheVideoStaysVisible) {
  const bool overPage = GetParam();
  QWidget top;
  top.setGeometry(40, 40, 260, 200);
  QWidget page(&top);
  page.setGeometry(10, 10, 240, 180);
  QWidget video(overPage ? &page : &top);
  video.setGeometry(20, 15, 200, 150);
  QLabel label("字幕 caption", &top);
  label.setGeometry(60, 120, 130, 26);
  label.setAutoFillBackground(true);
  QPalette palette = label.palette();
  palette.setColor(QPalette::Window, QColor(0x00, 0xFF, 0xFF));
  label.setPalette(palette);
  top.show();
  label.raise();
  const HWND h = RegisterWidget(&video);
  ASSERT_TRUE(DrawnDirectly(&video, h));
  ScreenReader screen(test::StartOwnXServer().display);
  const QRect labelArea = OnScreen(&label);
  const QPoint clear = OnScreen(&video).topLeft() + QPoint(12, 12);
  uint32_t seen = 0;
  for (const uint32_t colour : {0xC00000u, 0x00C000u, 0x0000C0u}) {
    PresentFrom(h, colour, video.width(), video.height());
    ASSERT_TRUE(screen.WaitFor(clear.x(), clear.y(), colour, &seen))
        << std::hex << "the screen shows " << seen << " instead of the picture " << colour;
    const QImage shown = screen.Rect(labelArea);
    int covered = 0, background = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const uint32_t p = shown.pixel(x, y) & 0xFFFFFFu;
        covered += IsPictureColour(p) || p == colour;
        background += p == 0x00FFFFu;
      }
    }
    EXPECT_EQ(covered, 0) << "pixels of the label covered by the picture";
    EXPECT_GT(background, shown.width() * shown.height() / 2) << "the label's background is not on the screen";
  }
}

INSTANTIATE_TEST_SUITE_P(Labels, X11SiblingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "over_the_page" : "over_the_video");
                         });

// A widget made to cover a video window while pictures arrive and the UI
// thread then runs no event: the presenting thread's next picture leaves it
// alone. (What Qt shows in its place waits for the UI thread's paint.)
struct CoverCase {
  const char* name;
  bool overPage;  // the label lies beside the page that holds the video, not beside the video
  std::function<void(QLabel& label)> before;  // while the video is drawn directly
  std::function<void(QLabel& label)> cover;   // then, with no event run
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.name; }

class X11CoverTest : public X11Screen, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(X11CoverTest, TheNextPictureLeavesTheCoveringWidgetAlone) {
  const CoverCase& c = GetParam();
  QWidget top;
  top.setGeometry(40, 40, 300, 220);
  QLabel label("字幕 caption", &top);  // made first: below what follows
  label.setGeometry(220, 190, 70, 20);
  label.setAutoFillBackground(true);
  QWidget page(&top);
  page.setGeometry(10, 10, 240, 180);
  QWidget video(c.overPage ? &page : &top);
  video.setGeometry(20, 15, 200, 150);
  top.show();
  c.before(label);
  const HWND h = RegisterWidget(&video);
  ASSERT_TRUE(DrawnDirectly(&video, h));
  ScreenReader screen(test::StartOwnXServer().display);
  const QPoint clear = OnScreen(&video).topLeft() + QPoint(4, 4);
  uint32_t seen = 0;
  PresentFrom(h, 0xC00000, video.width(), video.height());
  ASSERT_TRUE(screen.WaitFor(clear.x(), clear.y(), 0xC00000, &seen)) << std::hex << "the screen shows " << seen;

  c.cover(label);
  PresentFrom(h, 0x00C000, video.width(), video.height());
  ASSERT_TRUE(screen.WaitFor(clear.x(), clear.y(), 0x00C000, &seen)) << std::hex << "the screen shows " << seen;
  const QImage shown = screen.Rect(OnScreen(&label));
  int covered = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) covered += (shown.pixel(x, y) & 0xFFFFFFu) == 0x00C000u;
  }
  EXPECT_EQ(covered, 0) << "pixels of the label the next picture was drawn over, of " << shown.width() * shown.height();
}

const auto kOverTheVideo = [](QLabel& l) { l.setGeometry(60, 120, 130, 26); };
const auto kRaise = [](QLabel& l) { l.raise(); };
const auto kRaisedOverTheVideoAndHidden = [](QLabel& l) {
  kOverTheVideo(l);
  l.raise();
  l.hide();
};
const auto kMoveOverTheVideo = [](QLabel& l) { l.move(60, 120); };
const auto kShow = [](QLabel& l) { l.show(); };

INSTANTIATE_TEST_SUITE_P(
    Covers, X11CoverTest,
    ::testing::Values(CoverCase{"raised_over_the_video", false, kOverTheVideo, kRaise},
                      CoverCase{"raised_over_the_page", true, kOverTheVideo, kRaise},
                      CoverCase{"moved_over_the_video", false, kRaise, kMoveOverTheVideo},
                      CoverCase{"moved_over_the_page", true, kRaise, kMoveOverTheVideo},
                      CoverCase{"grown_over_the_video", false, kRaise,
                                [](QLabel& l) { l.setGeometry(60, 120, 230, 90); }},
                      CoverCase{"shown_over_the_video", false, kRaisedOverTheVideoAndHidden, kShow},
                      CoverCase{"shown_over_the_page", true, kRaisedOverTheVideoAndHidden, kShow}),
    [](const ::testing::TestParamInfo<CoverCase>& info) { return std::string(info.param.name); });

// A grid of registered video widgets in one container, every one drawn into
// directly.
struct VideoGrid {
  QWidget top;
  QWidget* box = new QWidget(&top);  // the container the layout lays out
  std::vector<QWidget*> views;
  QLabel* aside = nullptr;  // beside the grid, over no video
  explicit VideoGrid(int side) {
    top.setGeometry(0, 0, 760, 560);
    box->setGeometry(0, 0, 640, 480);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    for (int i = 0; i < side * side; ++i) {
      views.push_back(new QWidget(box));
      grid->addWidget(views.back(), i / side, i % side);
    }
    aside = new QLabel("aside", &top);
    aside->setGeometry(660, 20, 60, 20);
  }
  ::testing::AssertionResult Show() {
    top.show();
    if (!ProcessUntil([&] { return top.windowHandle() && top.windowHandle()->isExposed(); })) {
      return ::testing::AssertionFailure() << "the window was never shown";
    }
    for (QWidget* v : views) PresentFrom(RegisterWidget(v), 0x808080, v->width(), v->height());
    if (!ProcessUntil([&] { return std::all_of(views.begin(), views.end(), PicturesDrawnDirectly); })) {
      return ::testing::AssertionFailure() << "not every view got a native window to draw into";
    }
    for (int i = 0; i < 5; ++i) test::ProcessEvents();
    return ::testing::AssertionSuccess();
  }
  // The placements a change and the events it causes make.
  uint64_t PlacementsOf(const std::function<void()>& change) {
    const uint64_t before = VideoWindowPlacements();
    change();
    for (int i = 0; i < 5; ++i) test::ProcessEvents();
    return VideoWindowPlacements() - before;
  }
};

class X11GridTest : public X11Screen {};

// Laid out again, every view of the grid moves and changes size: the work of
// placing their windows grows with their number, not with its square.
TEST_F(X11GridTest, ARelayoutPlacesEachVideoWindowAFewTimesWhateverTheirNumber) {
  uint64_t placements[2] = {};
  const int sides[2] = {4, 8};
  for (int i = 0; i < 2; ++i) {
    VideoGrid grid(sides[i]);
    ASSERT_TRUE(grid.Show());
    placements[i] = grid.PlacementsOf([&] { grid.box->resize(600, 440); });
    EXPECT_GE(placements[i], grid.views.size()) << "not every moved window was placed";
    EXPECT_LE(placements[i], 4 * grid.views.size()) << "placements of one relayout of " << grid.views.size();
  }
  EXPECT_LE(placements[1], 6 * placements[0]) << "16 views: " << placements[0] << ", 64 views: " << placements[1];
}

// A widget that neither covered nor covers a video window changes nothing of it.
TEST_F(X11GridTest, AWidgetAwayFromTheVideoWindowsMovesWithoutPlacingThem) {
  VideoGrid grid(4);
  ASSERT_TRUE(grid.Show());
  EXPECT_EQ(grid.PlacementsOf([&] { grid.aside->move(665, 200); }), 0u) << "moved";
  EXPECT_EQ(grid.PlacementsOf([&] { grid.aside->resize(80, 40); }), 0u) << "resized";
  EXPECT_EQ(grid.PlacementsOf([&] { grid.aside->raise(); }), 0u) << "raised";
  EXPECT_EQ(grid.PlacementsOf([&] {
    grid.aside->hide();
    grid.aside->show();
  }),
            0u)
      << "hidden and shown";
  // Over the first view: that one is placed again.
  EXPECT_GE(grid.PlacementsOf([&] { grid.aside->move(10, 10); }), 1u) << "moved over a view";
}

// The tests above again at two device pixels a point: the scale factor is read
// when the application starts, so they run in a program of their own.
constexpr const char* kScaledChild = "QEL_X11_TEST_SCALED_PASSED";

TEST(X11ScaleFactor, PicturesFillTheWindowAtTwoDevicePixelsAPoint) {
  if (std::getenv(kScaledChild) != nullptr) GTEST_SKIP() << "the scaled run itself";
  const std::string passed = ::testing::TempDir() + "x11_scaled_passed." + std::to_string(::getpid());
  std::remove(passed.c_str());
  std::string why;
  const int code = qel::test::RunThisProgramAgain(
      "Windows/X11PresentTest.*:Changes/X11PlacementTest.*:X11NoEventRun.*:Labels/X11SiblingTest.*:Covers/X11CoverTest.*:"
      "X11ScaledRun.*", kScaledChild,
      passed,
      [] {
        ::setenv("QT_SCALE_FACTOR", "2", 1);
        return std::string();
      },
      &why);
  if (code == qel::test::kRunSkipped) GTEST_SKIP() << why;
  EXPECT_EQ(code, 0) << why << " (the scaled run failed; its output is above)";
  EXPECT_TRUE(std::ifstream(passed).good()) << "the scaled run did not reach its end";
  std::remove(passed.c_str());
}

// Last in the scaled run: it did run at two device pixels a point, and everything passed.
class X11ScaledRun : public X11Screen {};

TEST_F(X11ScaledRun, RanAtTwoDevicePixelsAPoint) {
  const char* passed = std::getenv(kScaledChild);
  if (passed == nullptr) GTEST_SKIP() << "runs in X11ScaleFactor's program";
  QWidget w;
  w.show();
  EXPECT_EQ(w.devicePixelRatioF(), 2.0);
  if (::testing::UnitTest::GetInstance()->failed_test_count() == 0 && !HasFailure()) {
    std::ofstream(passed) << "passed\n";
  }
}

}  // namespace
}  // namespace qel::ui
