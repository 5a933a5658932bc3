// A window message queued to a Qt object of the UI thread.
#pragma once
#include <QEvent>

#include "qel/wintypes.h"

namespace qel::ui {

inline const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 0x51);

struct PostedMessageEvent : QEvent {
  PostedMessageEvent(UINT m, WPARAM w, LPARAM l) : QEvent(kPostedMessageEvent), msg(m), wParam(w), lParam(l) {}
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

}  // namespace qel::ui
