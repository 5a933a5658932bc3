// The pre-dispatch hook of dialogs and the notices the window system gives a
// dialog besides its controls' notifications: key-downs that reach its own
// window, its deactivation, and the loss of the capture a pressed control holds.
//
// One application-wide event filter sees every key press and left-button
// press and release before the receiving widget does. It walks from the
// receiver up to its top-level window and offers the message to each dialog
// on the way, innermost first; a dialog that returns true swallows it.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "dispatch_internal.h"
#include "qel/ui/constants.h"

namespace qel::ui {

bool Dialog::PreTranslateMessage(const PreMessage&) { return false; }

namespace {

struct KeyCode {
  int qt;
  UINT vk;
};
constexpr KeyCode kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
};

}  // namespace

UINT VirtualKeyOf(int qtKey) {
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) {
    return static_cast<UINT>(qtKey);  // the same codes
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return VK_F1 + static_cast<UINT>(qtKey - Qt::Key_F1);
  for (const KeyCode& k : kKeys) {
    if (k.qt == qtKey) return k.vk;
  }
  return 0;
}

int QtKeyOf(UINT vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<int>(vk);
  if (vk >= VK_F1 && vk < VK_F1 + 12) return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
  for (const KeyCode& k : kKeys) {
    if (k.vk == vk) return k.qt;
  }
  return Qt::Key_unknown;
}

class PreDispatch : public QObject {
 public:
  explicit PreDispatch(QObject* parent) : QObject(parent) {}

  static PreDispatch* instance;

  void TakeHeld(HWND gaining) {
    Held held = held_;
    held_ = Held{};
    if (!held.widget || held.dialog == nullptr) return;
    auto alive = held.alive.lock();
    if (!alive || !*alive) return;
    // The button no longer counts as pressed: a later release over it is no click.
    if (auto* b = qobject_cast<QAbstractButton*>(held.widget.data())) b->setDown(false);
    held.dialog->DispatchMessage(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(gaining));
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    switch (e->type()) {
      case QEvent::KeyPress:
        return Key(w, static_cast<QKeyEvent*>(e));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        return LeftButton(w, static_cast<QMouseEvent*>(e));
      case QEvent::WindowDeactivate:
        if (w->isWindow()) Deactivated(w);
        return false;
      case QEvent::WindowBlocked:
        // A modal window opened over it takes the mouse.
        if (held_.widget && held_.widget->window() == w) TakeHeld(nullptr);
        return false;
      default:
        return false;
    }
  }

 private:
  struct Held {
    QPointer<QWidget> widget;
    Dialog* dialog = nullptr;
    std::weak_ptr<bool> alive;
  };
  Held held_;
  // The input event last offered and its first receiver. Qt hands an event
  // that a widget ignores on to the widget's parent (a key event itself, a
  // mouse event as a copy with the same global position and time); that is no
  // new message.
  struct Seen {
    const QEvent* event = nullptr;
    QEvent::Type type = QEvent::None;
    QPointF global;
    quint64 time = 0;
    QPointer<QWidget> receiver;
  };
  Seen seen_;

  bool Propagated(QWidget* w, const QInputEvent* e) {
    Seen now{e, e->type(), {}, e->timestamp(), w};
    const bool mouse = e->type() != QEvent::KeyPress;
    if (mouse) now.global = static_cast<const QMouseEvent*>(e)->globalPosition();
    const bool same = now.type == seen_.type && now.time == seen_.time &&
                      (mouse ? now.global == seen_.global : now.event == seen_.event);
    if (same && seen_.receiver && w != seen_.receiver && w->isAncestorOf(seen_.receiver)) return true;
    seen_ = now;
    return false;
  }

  static Control* ControlOf(Dialog* d, const QWidget* w) {
    if (w == nullptr) return nullptr;
    for (const auto& c : d->Controls()) {
      if (c->widget() == w) return c.get();
    }
    return nullptr;
  }

  struct Offer {
    bool swallowed = false;
    Dialog* dialog = nullptr;  // the innermost dialog of the receiver
    Control* control = nullptr;
  };

  // Offers a message to the dialogs from the receiver up to its window.
  static Offer PreTranslate(QWidget* receiver, PreMessage m, const QPoint* global) {
    Offer offer;
    QWidget* below = nullptr;  // the widget on the way up just under x
    for (QWidget* x = receiver; x != nullptr; x = x->parentWidget()) {
      if (Dialog* d = DialogOfWindow(x)) {
        PreMessage mm = m;
        mm.control = ControlOf(d, below);
        if (global != nullptr) {
          const QWidget* origin = mm.control ? mm.control->widget() : x;
          const QPoint p = origin->mapFromGlobal(*global);
          mm.lParam = MakeLParam(p.x(), p.y());
        }
        if (offer.dialog == nullptr) {
          offer.dialog = d;
          offer.control = mm.control;
        }
        std::shared_ptr<bool> alive = d->alive_;
        if (d->PreTranslateMessage(mm) || !*alive) {
          offer.swallowed = true;
          return offer;
        }
      }
      if (x->isWindow()) break;
      below = x;
    }
    return offer;
  }

  bool Key(QWidget* w, QKeyEvent* k) {
    if (Propagated(w, k)) return false;
    const UINT vk = VirtualKeyOf(k->key());
    const Offer offer = PreTranslate(w, PreMessage{WM_KEYDOWN, vk, 1, nullptr}, nullptr);
    if (offer.swallowed) return true;
    // A key the dialog's own window gets first (no control has the focus).
    // Enter and Escape of a top-level dialog end it instead.
    if (Dialog* d = DialogOfWindow(w)) {
      const bool dialogKey = w->isWindow() && (vk == VK_RETURN || vk == VK_ESCAPE);
      if (!dialogKey) d->DispatchMessage(WM_KEYDOWN, vk, 1);
    }
    return false;
  }

  bool LeftButton(QWidget* w, QMouseEvent* m) {
    if (m->button() != Qt::LeftButton || Propagated(w, m)) return false;
    const bool down = m->type() == QEvent::MouseButtonPress;
    const QPoint global = m->globalPosition().toPoint();
    const Offer offer = PreTranslate(w, PreMessage{down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, 0, nullptr}, &global);
    if (offer.swallowed) return true;
    if (!down) {
      held_ = Held{};
    } else if (offer.control != nullptr && qobject_cast<QAbstractButton*>(offer.control->widget()) != nullptr) {
      // A pressed button holds the mouse until the button is released.
      held_ = Held{offer.control->widget(), offer.dialog, offer.dialog->alive_};
    }
    return false;
  }

  void Deactivated(QWidget* window) {
    if (held_.widget && held_.widget->window() == window) TakeHeld(nullptr);
    if (Dialog* d = DialogOfWindow(window)) d->DispatchMessage(WM_ACTIVATE, WA_INACTIVE, 0);
  }
};

PreDispatch* PreDispatch::instance = nullptr;

void InstallPreDispatch() {
  if (PreDispatch::instance != nullptr || qApp == nullptr) return;
  PreDispatch::instance = new PreDispatch(qApp);  // lives as long as the application
  qApp->installEventFilter(PreDispatch::instance);
}

void TakePressedControlCapture(HWND gaining) {
  if (PreDispatch::instance != nullptr) PreDispatch::instance->TakeHeld(gaining);
}

}  // namespace qel::ui
