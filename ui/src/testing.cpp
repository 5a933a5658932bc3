// Test helpers acting as a user. Typing goes through real key events to the
// Qt widget, so the widget's own handling and the kit's filters both run.
#include "qel/ui/testing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenu>
#include <QMetaObject>
#include <memory>

#include "qel/ui/menu.h"

namespace qel::ui::test {

namespace {

QLineEdit* LineEditOf(Dialog& dialog, int id) {
  Control* c = dialog.GetDlgItem(id);
  return c ? qobject_cast<QLineEdit*>(c->widget()) : nullptr;
}

void SendKey(QWidget* w, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

}  // namespace

void Click(Dialog& dialog, int id) {
  if (auto* b = dialog.Item<Button>(id)) return b->Click();
  if (auto* c = dialog.Item<CheckBox>(id)) return c->UserClick();
}

void Pick(Dialog& dialog, int id, int index) {
  if (auto* c = dialog.Item<ComboBox>(id)) return c->UserSelect(index);
  if (auto* l = dialog.Item<ListBox>(id)) return l->UserSelect(index);
}

void Type(Dialog& dialog, int id, const std::string& text) {
  QLineEdit* e = LineEditOf(dialog, id);
  if (!e || !e->isEnabled()) return;
  if (!e->hasSelectedText()) e->end(false);
  for (char32_t c : FromUtf8(text).toStdU32String()) {
    const QString s = QString::fromStdU32String(std::u32string(1, c));
    const int key = c < 0x80 ? QChar(static_cast<char16_t>(c)).toUpper().unicode() : 0;
    SendKey(e, key, s);
  }
}

void Retype(Dialog& dialog, int id, const std::string& text) {
  if (QLineEdit* e = LineEditOf(dialog, id)) e->selectAll();
  Type(dialog, id, text);
}

void Backspace(Dialog& dialog, int id, int count) {
  QLineEdit* e = LineEditOf(dialog, id);
  if (!e || !e->isEnabled()) return;
  for (int i = 0; i < count; ++i) SendKey(e, Qt::Key_Backspace, QString());
}

void Leave(Dialog& dialog, int id) {
  Control* c = dialog.GetDlgItem(id);
  if (!c) return;
  QWidget* w = c->widget();
  if (auto* ip = dynamic_cast<IpAddress*>(c)) return ip->UserFocusOut();
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(w, &out);
}

void PickTreeItem(Dialog& dialog, int id, TreeItem item) {
  if (auto* t = dialog.Item<TreeCtrl>(id)) t->UserSelect(item);
}

void PickTab(Dialog& dialog, int id, int index) {
  if (auto* t = dialog.Item<TabCtrl>(id)) t->UserSelect(index);
}

void ClickRow(Dialog& dialog, int id, int row) {
  if (auto* l = dialog.Item<ListCtrl>(id)) l->UserClick(row);
}

void DoubleClickRow(Dialog& dialog, int id, int row) {
  if (auto* l = dialog.Item<ListCtrl>(id)) return l->UserDoubleClick(row);
  if (auto* b = dialog.Item<ListBox>(id)) return b->UserDoubleClick(row);
}

void DragTrackbar(Dialog& dialog, int id, int pos) {
  if (auto* t = dialog.Item<Trackbar>(id)) t->UserDrag(pos);
}

void StepUpDown(Dialog& dialog, int id, int delta) {
  if (auto* u = dialog.Item<UpDown>(id)) u->UserStep(delta);
}

namespace {

QMouseEvent* MouseEvent(Dialog& d, QEvent::Type type, POINT at, Qt::MouseButton button, Qt::MouseButtons held) {
  const QPointF local(at.x, at.y);
  const QPointF global = d.window()->mapToGlobal(local);
  return new QMouseEvent(type, local, global, button, held, Qt::NoModifier);
}

}  // namespace

void Mouse(Dialog& dialog, UINT message, POINT at) {
  if (!dialog.window()) return;
  QEvent::Type type = QEvent::MouseMove;
  Qt::MouseButton button = Qt::NoButton;
  switch (message) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case WM_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    default: break;
  }
  std::unique_ptr<QMouseEvent> e(MouseEvent(dialog, type, at, button, button));
  QApplication::sendEvent(dialog.window(), e.get());
}

void Drag(Dialog& dialog, POINT from, const std::vector<POINT>& moves, bool release) {
  QWidget* w = dialog.window();
  if (!w) return;
  // Each event is made when it is delivered: Qt keeps one state per pointer,
  // so events made ahead of time would all carry the last position.
  auto queue = [w](std::function<void()> send) { QMetaObject::invokeMethod(w, std::move(send), Qt::QueuedConnection); };
  for (POINT p : moves) {
    queue([&dialog, p] {
      std::unique_ptr<QMouseEvent> e(MouseEvent(dialog, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton));
      QApplication::sendEvent(dialog.window(), e.get());
    });
  }
  const POINT last = moves.empty() ? from : moves.back();
  queue([&dialog, last, release] {
    if (release) {
      std::unique_ptr<QMouseEvent> e(MouseEvent(dialog, QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton));
      QApplication::sendEvent(dialog.window(), e.get());
    } else {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dialog.window(), &esc);
    }
  });
  Mouse(dialog, WM_LBUTTONDOWN, from);
}

void OnNextModal(std::function<void(Dialog&)> action) { QueueModalAction(std::move(action)); }

namespace {

// A left-button event at a point of any widget, as the window system delivers it.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void PressAndRelease(QWidget* w, QPoint at) {
  SendMouse(w, QEvent::MouseMove, at);
  SendMouse(w, QEvent::MouseButtonPress, at);
  SendMouse(w, QEvent::MouseButtonRelease, at);
}

QWidget* WidgetOf(Dialog& dialog, int id) {
  Control* c = dialog.GetDlgItem(id);
  return c ? c->widget() : nullptr;
}

}  // namespace

void ChooseMenuCommand(UINT id) {
  QueueMenuAction([id](QMenu& menu) {
    for (QAction* a : menu.actions()) {
      if (a->isSeparator() || a->data().toUInt() != id) continue;
      PressAndRelease(&menu, menu.actionGeometry(a).center());
      return;
    }
  });
}

void PressDropDownArrow(Dialog& dialog, int id) {
  if (QWidget* w = WidgetOf(dialog, id)) PressAndRelease(w, QPoint(w->width() - DropDownButton::kArrowWidth / 2, w->height() / 2));
}

void ClickDropDownText(Dialog& dialog, int id) {
  if (QWidget* w = WidgetOf(dialog, id)) PressAndRelease(w, QPoint(4, w->height() / 2));
}

void DoubleClick(Dialog& dialog, int id) {
  QWidget* w = WidgetOf(dialog, id);
  if (!w) return;
  const QPoint at(w->width() / 2, w->height() / 2);
  SendMouse(w, QEvent::MouseButtonPress, at);
  SendMouse(w, QEvent::MouseButtonRelease, at);
  SendMouse(w, QEvent::MouseButtonDblClick, at);
  SendMouse(w, QEvent::MouseButtonRelease, at);
}

void ProcessEvents() {
  QCoreApplication::sendPostedEvents(nullptr, 0);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qel::ui::test
