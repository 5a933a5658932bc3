// An X server of the program's own for tests and benchmarks that need one.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <QWidget>

#include "qel/ui/testing.h"

namespace qel::ui::test {

namespace {

// Walks PATH split at each colon, testing "<entry>/program" for execute permission. An unset PATH
// searches /usr/bin and /bin. For "a:b" it tries a/Xvfb and then b/Xvfb; start then becomes 4,
// past the size of 3, which ends the loop. An empty entry, such as a trailing colon, yields
// "/program".
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct Server : OwnXServer {
  // Runs at program exit for the static server. Only a started child (positive pid) gets SIGTERM
  // and is then reaped.
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Xvfb picks a free display and writes its number to the pipe once it
// accepts connections.
void Start(Server* s, int width, int height) {
  s->installed = OnPath("Xvfb");
  if (!s->installed) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // A failed fork leaves pid at -1, so the read loop below never runs and display stays empty.
  s->pid = ::fork();
  if (s->pid == 0) {
    ::close(fds[0]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  // Each poll waits at most 100 ms, so the 20-second deadline is checked even when Xvfb writes
  // nothing. The number ends at a newline, at end of file or on a read error.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s->pid > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  // The display stays empty when Xvfb was missing, failed to start or never reported a number.
  if (!number.empty()) s->display = ":" + number;
}

}  // namespace

const OwnXServer& StartOwnXServer(int width, int height) {
  static Server s;
  // The comma expression runs Start only on the first call. Later calls get the same server and
  // their width and height are ignored.
  static const bool started = (Start(&s, width, height), true);
  (void)started;
  return s;
}

QImage ScreenPixels(const std::string& display, const QRect& rect) {
  QImage out(rect.size(), QImage::Format_RGB32);
  // Pixels outside the screen keep this fill value.
  out.fill(0xDEADBEEFu);
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (!xcb_connection_has_error(c)) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Only the part of rect that lies on the root window is requested. An empty intersection skips
    // the request and returns the fill.
    const QRect on = rect.intersected(QRect(0, 0, s->width_in_pixels, s->height_in_pixels));
    xcb_get_image_reply_t* g =
        on.isEmpty() ? nullptr
                     : xcb_get_image_reply(c,
                                           xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root,
                                                         static_cast<int16_t>(on.x()), static_cast<int16_t>(on.y()),
                                                         static_cast<uint16_t>(on.width()),
                                                         static_cast<uint16_t>(on.height()), ~0u),
                                           nullptr);
    // A 24-bit screen comes back as 32-bit pixels, one line after another.
    if (g != nullptr && xcb_get_image_data_length(g) >= on.width() * on.height() * 4) {
      const uint8_t* px = xcb_get_image_data(g);
      for (int y = 0; y < on.height(); ++y) {
        // Each reply line is written at on's offset within rect. For rect at (-10, 0) and on at
        // (0, 0), writing starts at column 10 of out's first row.
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(on.y() - rect.y() + y)) + (on.x() - rect.x());
        for (int x = 0; x < on.width(); ++x) {
          uint32_t pixel = 0;
          std::memcpy(&pixel, px + (static_cast<size_t>(y) * on.width() + x) * 4, 4);
          // ORing sets the top byte to 0xFF, as Format_RGB32 expects.
          line[x] = 0xFF000000u | pixel;
        }
      }
    }
    // xcb replies are released with free, and a null g does nothing.
    std::free(g);
  }
  xcb_disconnect(c);
  return out;
}

QRect ScreenArea(const QWidget* widget, const QRect& part) {
  // An empty part means the whole widget.
  const QRect r = part.isEmpty() ? widget->rect() : part;
  const QWidget* top = widget->window();
  const QPoint at = top->mapToGlobal(widget->mapTo(top, r.topLeft()));
  const qreal ratio = widget->devicePixelRatioF();
  // Logical coordinates become screen pixels. With a ratio of 1.5, x 10 and width 101 become x 15
  // and width 152 (151.5 rounded).
  return QRect(qRound(at.x() * ratio), qRound(at.y() * ratio), qRound(r.width() * ratio), qRound(r.height() * ratio));
}

}  // namespace qel::ui::test
