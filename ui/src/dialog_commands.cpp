// Dialogs: command routing (WM_COMMAND to the notification handlers and the
// command ranges) and the window behaviours of top-level dialogs: styles,
// show states, icon.
#include <QIcon>
#include <QImage>
#include <QPixmap>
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

uint32_t Dialog::GetStyle() const {
  if (!window_) return 0;
  uint32_t style = window_->isVisible() ? WS_VISIBLE : 0;
  if (!window_->isWindow()) return style | WS_CHILD;
  const Qt::WindowFlags f = window_->windowFlags();
  if (!(f & Qt::FramelessWindowHint)) style |= WS_CAPTION;
  if (f & Qt::WindowMinimizeButtonHint) style |= WS_MINIMIZEBOX;
  if (f & Qt::WindowSystemMenuHint) style |= WS_SYSMENU;
  return style;
}

void Dialog::ModifyStyle(uint32_t remove, uint32_t add) {
  if (!window_ || !window_->isWindow()) return;
  Qt::WindowFlags f = window_->windowFlags();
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
  if (f == window_->windowFlags()) return;
  // Qt hides a window whose flags change; a visible one is shown again.
  const bool visible = window_->isVisible();
  const Qt::WindowStates state = window_->windowState();
  window_->setWindowFlags(f);
  window_->setWindowState(state);
  if (visible) window_->show();
}

void Dialog::ShowWindow(int swCommand) {
  if (!window_) return;
  switch (swCommand) {
    case SW_HIDE: window_->hide(); break;
    case SW_SHOWMAXIMIZED: window_->showMaximized(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: window_->showMinimized(); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE: window_->showNormal(); break;
    default: window_->show(); break;
  }
}

bool Dialog::IsZoomed() const { return window_ && (window_->windowState() & Qt::WindowMaximized); }
bool Dialog::IsIconic() const { return window_ && (window_->windowState() & Qt::WindowMinimized); }

void Dialog::SetIcon(const QImage& icon) {
  if (window_) window_->setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

}  // namespace qel::ui
