// An application of the installed kit, in C++ on Qt: the README's example of
// giving the kit a window, run against the installed device simulator. Live
// video of channel 1 must reach a headless window and then a registered Qt
// widget. Arguments: the simulator's command port and stream data port.
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "readme_window_example.h"

namespace {

constexpr int kWaitMs = 20000;

int Fail(const char* what) {
  std::fprintf(stderr, "%s (client error %u)\n", what, static_cast<unsigned>(QEL_DVR_GetLastError()));
  return 1;
}

// A headless window offers no wait for pictures: its count is read until the
// first one is there or the deadline passes.
bool HeadlessShowsLive(DVR_USER_HANDLE user, WORD dataPort) {
  qel::HeadlessWindow window(704, 576);
  DVR_REAL_HANDLE live = ShowLive(user, dataPort, window.hwnd());
  if (live == nullptr) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (window.PresentedCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool shown = window.PresentedCount() > 0;
  QEL_DVR_StopRealPlay(live);
  return shown;
}

// The share of the widget's pixels that are the picture's: what a user sees
// of it in the widget, with nothing drawn by the application.
double PictureShare(const QImage& shot, const QImage& picture) {
  const QImage a = shot.convertToFormat(QImage::Format_RGB32);
  const QImage b = picture.convertToFormat(QImage::Format_RGB32);
  if (a.size() != b.size()) return 0;
  long same = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) same += pa[x] == pb[x];
  }
  return static_cast<double>(same) / (static_cast<double>(a.width()) * a.height());
}

// A picture presented to a widget queues its repaint to the UI thread, so the
// event loop wakes for it; a timer wakes it at the deadline. The plain widget
// must then show the picture: its grab holds the picture's pixels.
bool WidgetShowsLive(QApplication& app, DVR_USER_HANDLE user, WORD dataPort) {
  QWidget widget;
  widget.resize(352, 288);
  widget.show();
  DVR_REAL_HANDLE live = ShowLive(user, dataPort, qel::ui::RegisterWidget(&widget));
  if (live == nullptr) return false;
  bool expired = false;
  QTimer::singleShot(kWaitMs, [&expired] { expired = true; });
  QImage picture;
  while (!qel::ui::LatestPicture(&widget, &picture) && !expired) {
    app.processEvents(QEventLoop::WaitForMoreEvents);
  }
  QEL_DVR_StopRealPlay(live);
  if (picture.isNull()) return false;
  qel::ui::LatestPicture(&widget, &picture);  // the last one, now that none follows
  const double share = PictureShare(widget.grab().toImage(), picture);
  if (share < 0.99) {
    std::fprintf(stderr, "the widget shows %.0f %% of the picture's pixels\n", share * 100);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_app COMMAND_PORT DATA_PORT\n");
    return 2;
  }
  const WORD port = static_cast<WORD>(std::atoi(argv[1]));
  const WORD dataPort = static_cast<WORD>(std::atoi(argv[2]));
  QApplication app(argc, argv);
  if (!QEL_DVR_InitSDK()) return Fail("QEL_DVR_InitSDK failed");
  DVR_USER_HANDLE user = QEL_DVR_Login("127.0.0.1", port, "admin", "123456", nullptr);
  if (user == nullptr) return Fail("the login to the simulator failed");
  if (!HeadlessShowsLive(user, dataPort)) return Fail("no live picture reached the headless window");
  if (!WidgetShowsLive(app, user, dataPort)) return Fail("no live picture shown in the Qt widget");
  QEL_DVR_Logout(user);
  QEL_DVR_DeInitSDK();
  return 0;
}
