// Dialogs: command routing (WM_COMMAND to the notification handlers and the
// command ranges) and the window behaviours of top-level dialogs: styles,
// show states, icon.
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include "qel/ui/dialog.h"

namespace qel::ui {

void Dialog::OnCommandRange(int first, int last, std::function<void(int id)> handler) {
  commandRanges_.push_back(CommandRange{first, last, std::move(handler)});
}

bool Dialog::RouteCommand(WPARAM wParam) {
  const int id = static_cast<int>(wParam & 0xFFFF);
  const int code = static_cast<int>(static_cast<int16_t>((wParam >> 16) & 0xFFFF));
  // A handler of its own (OnCommand / OnNotify), or OK and Cancel, which end the run without one.
  if (notifyMap_.count({code, id}) != 0 || (code == BN_CLICKED && (id == IDOK || id == IDCANCEL))) {
    Notification n;
    n.code = code;
    n.id = id;
    n.byUser = true;
    Dispatch(n);
    return true;
  }
  if (code != 0) return false;
  for (const CommandRange& r : commandRanges_) {
    if (id >= r.first && id <= r.last) {
      const std::function<void(int)> handler = r.handler;  // the handler may add ranges
      handler(id);
      return true;
    }
  }
  return false;
}

namespace {

// The title-bar parts of a window's flags. Under X11 window managers a
// frameless window still gets a title bar while it has any of them, so a
// window without caption keeps them aside (in this property) until the
// caption comes back.
constexpr char kCaptionHints[] = "qelCaptionHints";
constexpr Qt::WindowFlags kCaptionParts = Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                          Qt::WindowCloseButtonHint;

// The flags as the window's styles say, the parts kept aside included.
Qt::WindowFlags StyleFlags(const QWidget* w) {
  Qt::WindowFlags f = w->windowFlags();
  const QVariant kept = w->property(kCaptionHints);
  if (kept.isValid()) f |= Qt::WindowFlags(kept.toInt());
  return f;
}

}  // namespace

uint32_t Dialog::GetStyle() const {
  if (!window_) return 0;
  uint32_t style = window_->isVisible() ? WS_VISIBLE : 0;
  if (!window_->isWindow()) return style | WS_CHILD;
  const Qt::WindowFlags f = StyleFlags(window_);
  if (!(f & Qt::FramelessWindowHint)) style |= WS_CAPTION;
  if (f & Qt::WindowMinimizeButtonHint) style |= WS_MINIMIZEBOX;
  if (f & Qt::WindowSystemMenuHint) style |= WS_SYSMENU;
  return style;
}

void Dialog::ModifyStyle(uint32_t remove, uint32_t add) {
  if (!window_ || !window_->isWindow()) return;
  Qt::WindowFlags f = StyleFlags(window_);
  if (remove & WS_CAPTION) f |= Qt::FramelessWindowHint;
  if (add & WS_CAPTION) f &= ~Qt::WindowFlags(Qt::FramelessWindowHint);
  if (add & (WS_MINIMIZEBOX | WS_SYSMENU)) {
    // A window of its own rather than a dialog of its owner: window managers
    // give it a taskbar entry, and the buttons follow the hints set here.
    f = (f & ~Qt::WindowType_Mask) | Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
        Qt::WindowCloseButtonHint;
  }
  if (add & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
  if (remove & WS_MINIMIZEBOX) f &= ~Qt::WindowFlags(Qt::WindowMinimizeButtonHint);
  if (add & WS_SYSMENU) f |= Qt::WindowSystemMenuHint;
  if (remove & WS_SYSMENU) f &= ~Qt::WindowFlags(Qt::WindowSystemMenuHint);
  if (f & Qt::FramelessWindowHint) {
    window_->setProperty(kCaptionHints, static_cast<int>(f & kCaptionParts));
    f &= ~kCaptionParts;
  } else {
    window_->setProperty(kCaptionHints, QVariant());
  }
  if (f == window_->windowFlags()) return;
  // Qt hides a window whose flags change; a visible one is shown again.
  const bool visible = window_->isVisible();
  const Qt::WindowStates state = window_->windowState();
  window_->setWindowFlags(f);
  window_->setWindowState(state);
  if (visible) window_->show();
}

namespace {

// What a maximise lifts and the restore gives back: the window's place and
// size before it, and its size limits (a dialog of fixed size is maximised too).
constexpr char kNormalGeometry[] = "qelNormalGeometry";
constexpr char kNormalMinimumSize[] = "qelNormalMinimumSize";
constexpr char kNormalMaximumSize[] = "qelNormalMaximumSize";

void Maximize(QWidget* w) {
  if (!(w->windowState() & Qt::WindowMaximized) && !w->property(kNormalGeometry).isValid()) {
    w->setProperty(kNormalGeometry, w->geometry());
    w->setProperty(kNormalMinimumSize, w->minimumSize());
    w->setProperty(kNormalMaximumSize, w->maximumSize());
  }
  w->setMinimumSize(0, 0);
  w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // Without a window manager nothing maximises a window: it takes the
  // screen's free area itself, which a window manager then maximises to.
  if (QScreen* screen = w->screen()) w->setGeometry(screen->availableGeometry());
  w->showMaximized();
}

void Restore(QWidget* w) {
  w->showNormal();
  const QVariant normal = w->property(kNormalGeometry);
  if (!normal.isValid()) return;
  w->setMinimumSize(w->property(kNormalMinimumSize).toSize());
  w->setMaximumSize(w->property(kNormalMaximumSize).toSize());
  w->setGeometry(normal.toRect());
  for (const char* name : {kNormalGeometry, kNormalMinimumSize, kNormalMaximumSize}) w->setProperty(name, QVariant());
}

}  // namespace

void Dialog::ShowWindow(int swCommand) {
  if (!window_) return;
  const bool topLevel = window_->isWindow();
  switch (swCommand) {
    case SW_HIDE: window_->hide(); break;
    case SW_SHOWMAXIMIZED: topLevel ? Maximize(window_) : window_->showMaximized(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: window_->showMinimized(); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE: topLevel ? Restore(window_) : window_->showNormal(); break;
    default: window_->show(); break;
  }
}

bool Dialog::IsZoomed() const { return window_ && (window_->windowState() & Qt::WindowMaximized); }
bool Dialog::IsIconic() const { return window_ && (window_->windowState() & Qt::WindowMinimized); }

void Dialog::SetIcon(const QImage& icon) {
  if (window_) window_->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

}  // namespace qel::ui
