// Dialogs: windows built from templates, handler maps, modal and modeless
// runs, posted messages and timers on the platform clock.
#include "qel/ui/dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <deque>

#include "dispatch_internal.h"
#include "message_event.h"
#include "picture_host.h"
#include "qel/clock.h"
#include "qel/ui/mouse.h"
#include "qel/ui/services.h"
#include "qel/ui/window_host.h"
#include "x11_present.h"

namespace qel::ui {

namespace {

std::deque<std::function<void(Dialog&)>>& ModalActions() {
  static std::deque<std::function<void(Dialog&)>> q;
  return q;
}

std::function<void(Dialog&)>& ModalWatch() {
  static std::function<void(Dialog&)> watch;
  return watch;
}

}  // namespace

// The dialog font: 9 points in a face made for Chinese text, whatever Qt's
// application font is.
const QFont& DialogFont() {
  static const QFont font = [] {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSize(9);
    return f;
  }();
  return font;
}

namespace {

// The dialog base units of the dialog font, as the dialog manager takes them:
// the average width of the Latin letters (rounded) and the font's height.
struct BaseUnits {
  int cx;
  int cy;
};

BaseUnits DialogBaseUnits() {
  static const BaseUnits measured = [] {
    if (QGuiApplication::instance() == nullptr) return BaseUnits{0, 0};
    const QFontMetrics fm(DialogFont());
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{(letters / 26 + 1) / 2, fm.height()};
  }();
  // Before the application exists: the classic 8-point units.
  return measured.cx > 0 ? measured : BaseUnits{6, 13};
}

}  // namespace

int DluToPixelsX(int dlu) { return (dlu * DialogBaseUnits().cx + 2) / 4; }
int DluToPixelsY(int dlu) { return (dlu * DialogBaseUnits().cy + 4) / 8; }

void QueueModalAction(std::function<void(Dialog&)> action) { ModalActions().push_back(std::move(action)); }

void SetModalWatch(std::function<void(Dialog&)> watch) { ModalWatch() = std::move(watch); }

bool EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
  }
  // Without a display Qt would stop the process. Windows nobody can see are
  // drawn offscreen only when asked for (QT_QPA_PLATFORM, as the tests set it);
  // otherwise the caller learns that there is no display and says so.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    return false;
  }
  static int argc = 1;
  static char name[] = "qel";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
  return true;
}

// ---- timers -----------------------------------------------------------------------

class TimerService {
 public:
  static TimerService& Get() {
    static TimerService s;
    return s;
  }
  struct Entry {
    Dialog* dialog;
    uintptr_t id;
    uint32_t period;
    uint64_t due;
  };
  void Set(Dialog* d, uintptr_t id, uint32_t period) {
    Kill(d, id);
    entries_.push_back({d, id, period == 0 ? 1 : period, NowMs() + (period == 0 ? 1 : period)});
    Rearm();
  }
  bool Kill(Dialog* d, uintptr_t id) {
    return std::erase_if(entries_, [&](const Entry& e) { return e.dialog == d && e.id == id; }) > 0;
  }
  void KillAll(Dialog* d) {
    std::erase_if(entries_, [&](const Entry& e) { return e.dialog == d; });
  }
  // Each due timer fires once per call (a late timer does not catch up).
  void FireDue() {
    const uint64_t now = NowMs();
    std::vector<std::pair<Dialog*, uintptr_t>> due;
    for (Entry& e : entries_) {
      if (e.due <= now) {
        due.emplace_back(e.dialog, e.id);
        e.due = now + e.period;
      }
    }
    for (const auto& timer : due) {
      Dialog* d = timer.first;
      const uintptr_t id = timer.second;
      const bool still = std::any_of(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.dialog == d && e.id == id; });
      if (still) d->DispatchMessage(WM_TIMER, id, 0);
    }
    Rearm();
  }

 private:
  std::vector<Entry> entries_;
  QTimer* timer_ = nullptr;

  void Rearm() {
    if (entries_.empty() || QCoreApplication::instance() == nullptr) {
      if (timer_) timer_->stop();
      return;
    }
    if (!timer_) {
      timer_ = new QTimer(QCoreApplication::instance());
      timer_->setSingleShot(true);
      timer_->setTimerType(Qt::PreciseTimer);
      QObject::connect(timer_, &QTimer::timeout, [this] { FireDue(); });
    }
    uint64_t next = UINT64_MAX;
    for (const Entry& e : entries_) next = std::min(next, e.due);
    const uint64_t now = NowMs();
    timer_->start(static_cast<int>(next > now ? std::min<uint64_t>(next - now, 1u << 30) : 0));
  }
};

void FireDueTimers() { TimerService::Get().FireDue(); }

// ---- the dialog window ------------------------------------------------------------

class DialogWindow : public QWidget {
 public:
  DialogWindow(Dialog* owner, QWidget* parent, bool topLevel)
      : QWidget(parent, topLevel ? Qt::Dialog : Qt::Widget), owner_(owner), topLevel_(topLevel) {
    setAutoFillBackground(true);
    setFont(DialogFont());
    // Moves without a button reach the dialog too, as they do a classic window.
    setMouseTracking(true);
    setProperty(kPaintsPicturesProperty, true);
  }
  Dialog* owner_;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kPostedMessageEvent && owner_) {
      auto* m = static_cast<PostedMessageEvent*>(e);
      owner_->DispatchMessage(m->msg, m->wParam, m->lParam);
      return true;
    }
    return QWidget::event(e);
  }
  void paintEvent(QPaintEvent*) override {
    if (!owner_) return;
    QPainter p(this);
    QImage picture;
    if (LatestPicture(this, &picture)) {
      p.drawImage(rect(), picture);
      NotePicturePainted(this);
    }
    if (PicturesDrawnDirectly(this)) {
      // Pictures reach the window from the presenting thread, which draws
      // what the dialog paints over them on top of each one: the dialog's
      // painting is made once here, as that overlay.
      // In the window's own pixels, which the presenting thread fills.
      const qreal ratio = devicePixelRatioF();
      QImage overlay(qRound(width() * ratio), qRound(height() * ratio), QImage::Format_ARGB32_Premultiplied);
      overlay.setDevicePixelRatio(ratio);
      overlay.fill(Qt::transparent);
      {
        QPainter op(&overlay);
        op.setFont(font());
        owner_->OnPaint(op);
      }
      p.drawImage(0, 0, overlay);
      SetPictureOverlay(this, PictureOverlay::FromImage(overlay));
    } else {
      owner_->OnPaint(p);
    }
    owner_->DispatchMessage(WM_PAINT, 0, 0);
  }
  // A new size, from the program or the window manager, reaches the dialog
  // when it arrives, as WM_SIZE with the new client size; so does a maximise,
  // minimise or restore that keeps the size.
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    SendSize(e->size());
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) SendSize(size());
  }
  void closeEvent(QCloseEvent* e) override {
    e->ignore();  // the dialog decides: OnCancel ends it or not
    if (owner_ && topLevel_) owner_->OnCancel();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // A child dialog (a page) leaves Enter and Escape to the dialog it sits in.
    if (!owner_ || !topLevel_) return QWidget::keyPressEvent(e);
    if (e->key() == Qt::Key_Escape) {
      owner_->PressEscape();
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      owner_->PressEnter();
    } else {
      QWidget::keyPressEvent(e);
    }
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(e, e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, e->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e, WM_LBUTTONDBLCLK); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, WM_MOUSEMOVE); }

 private:
  bool topLevel_;
  void SendSize(const QSize& client) {
    if (!owner_) return;
    const Qt::WindowStates state = windowState();
    const WPARAM kind = (state & Qt::WindowMinimized)   ? SIZE_MINIMIZED
                        : (state & Qt::WindowMaximized) ? SIZE_MAXIMIZED
                                                        : SIZE_RESTORED;
    owner_->DispatchMessage(WM_SIZE, kind, MakeLParam(client.width(), client.height()));
  }
  void Mouse(QMouseEvent* e, UINT msg) {
    if (!owner_) return;
    // Positions are confined like the cursor (ClipCursor) before the dialog sees them.
    const QPoint g = e->globalPosition().toPoint();
    const POINT clamped = ClampToClip(POINT{g.x(), g.y()});
    const QPoint p = mapFromGlobal(QPoint(clamped.x, clamped.y));
    const WPARAM held = ((e->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0) | ((e->buttons() & Qt::RightButton) ? MK_RBUTTON : 0);
    // Every move starts from the window's own cursor; a handler may set
    // another (the tracker's sizing cursors) for the place it is over.
    if (msg == WM_MOUSEMOVE) unsetCursor();
    owner_->DispatchMessage(msg, held, MakeLParam(p.x(), p.y()));
  }
};

// ---- Dialog -----------------------------------------------------------------------

Dialog::Dialog(const DialogTemplate* tmpl) : tmpl_(tmpl), ownId_(tmpl ? tmpl->id : 0), alive_(std::make_shared<bool>(true)) {
  if (tmpl) caption_ = tmpl->caption;
}

Dialog::~Dialog() {
  *alive_ = false;
  TimerService::Get().KillAll(this);
  DropCapture(this);
  if (window_) {
    auto* w = static_cast<DialogWindow*>(window_);
    w->owner_ = nullptr;
    QObject::disconnect(w, &QObject::destroyed, nullptr, nullptr);
    // The window goes before its controls: taking down an active window moves
    // the focus out of its edit, and that focus-out must find the control alive.
    // Nothing it notifies reaches this dialog any more (alive_ is false).
    delete w;
    window_ = nullptr;
    controls_.clear();
  }
}

bool Dialog::BuildWindow(QWidget* parent, bool topLevel) {
  if (window_ || !EnsureApplication()) return false;
  InstallPreDispatch();
  auto* w = new DialogWindow(this, parent, topLevel);
  window_ = w;
  ended_ = false;
  result_ = 0;
  if (!caption_.empty()) w->setWindowTitle(FromUtf8(caption_));
  std::weak_ptr<bool> alive = alive_;
  QObject::connect(w, &QObject::destroyed, [this, alive] {
    if (auto a = alive.lock(); a && *a) WindowGone();
  });
  int width = 0, height = 0;
  InitialSize(&width, &height);
  w->resize(width, height);
  CreateControls();
  return true;
}

// The window was destroyed under the dialog (its parent went): forget it.
void Dialog::WindowGone() {
  TimerService::Get().KillAll(this);
  controls_.clear();
  window_ = nullptr;
  hwnd_ = nullptr;
  DropCapture(this);
  if (loop_) loop_->exit();
}

void Dialog::InitialSize(int* width, int* height) const {
  *width = tmpl_ ? DluToPixelsX(tmpl_->cx) : 200;
  *height = tmpl_ ? DluToPixelsY(tmpl_->cy) : 150;
}

void Dialog::CreateControls() {
  if (!tmpl_) return;
  for (const ControlTemplate& t : tmpl_->controls) {
    CreateControl(t, RECT{DluToPixelsX(t.x), DluToPixelsY(t.y), DluToPixelsX(t.x + t.cx), DluToPixelsY(t.y + t.cy)});
  }
}

std::unique_ptr<Control> Dialog::MakeControl(const ControlTemplate& t) {
  switch (t.kind) {
    case Kind::Static: return std::make_unique<Static>(this, t.id, t.text, t.style);
    case Kind::Group: return std::make_unique<GroupBox>(this, t.id, t.text, t.style);
    case Kind::Button: return std::make_unique<Button>(this, t.id, t.text, t.style);
    case Kind::Check: return std::make_unique<CheckBox>(this, t.id, t.text, t.style, false);
    case Kind::Radio: return std::make_unique<CheckBox>(this, t.id, t.text, t.style, true);
    case Kind::Edit: return std::make_unique<Edit>(this, t.id, t.text, t.style);
    case Kind::UpDown: {
      Edit* buddy = controls_.empty() ? nullptr : dynamic_cast<Edit*>(controls_.back().get());
      return std::make_unique<UpDown>(this, t.id, t.style, buddy);
    }
    case Kind::Combo: return std::make_unique<ComboBox>(this, t.id, t.style, t.items);
    case Kind::ListBox: return std::make_unique<ListBox>(this, t.id, t.style);
    case Kind::List: return std::make_unique<ListCtrl>(this, t.id, t.style);
    case Kind::Tree: return std::make_unique<TreeCtrl>(this, t.id, t.style);
    case Kind::Tab: return std::make_unique<TabCtrl>(this, t.id, t.style, t.items);
    case Kind::Progress: return std::make_unique<Progress>(this, t.id, t.style);
    case Kind::Trackbar: return std::make_unique<Trackbar>(this, t.id, t.style);
    case Kind::IpAddress: return std::make_unique<IpAddress>(this, t.id, t.style);
    case Kind::DateTime: return std::make_unique<DateTimePicker>(this, t.id, t.style);
    case Kind::Video: return std::make_unique<VideoStatic>(this, t.id, t.style);
  }
  return nullptr;
}

Control* Dialog::CreateControl(const ControlTemplate& t, const RECT& r) {
  if (!window_) return nullptr;
  std::unique_ptr<Control> c = MakeControl(t);
  if (!c) return nullptr;
  QWidget* w = c->widget();
  w->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  if (t.kind == Kind::Group) w->lower();  // a frame behind the controls it surrounds
  if (t.kind == Kind::Combo) {
    // The template height of a combo includes its drop-down list; the box shows one line.
    w->resize(w->width(), std::max(w->sizeHint().height(), 20));
  }
  if (t.style & kDisabled) w->setEnabled(false);
  w->setVisible(!(t.style & kHidden));
  controls_.push_back(std::move(c));
  return controls_.back().get();
}

int Dialog::DoModal(Dialog* parent) {
  QWidget* parentWidget = parent ? parent->window() : nullptr;
  if (!BuildWindow(parentWidget, true)) return -1;
  window_->setWindowModality(Qt::ApplicationModal);
  // Centred over the owner before the initialisation, which may move it.
  CenterWindow();
  const bool defaultFocus = OnInitDialog();
  if (!ended_ && window_) {
    window_->show();
    if (defaultFocus) FocusFirstControl();
    if (!ModalActions().empty()) {
      auto action = std::move(ModalActions().front());
      ModalActions().pop_front();
      QTimer::singleShot(0, window_, [this, action] { action(*this); });
    }
    if (ModalWatch()) ModalWatch()(*this);
    QEventLoop loop;
    loop_ = &loop;
    if (!ended_) loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
  }
  const int result = window_ ? result_ : (ended_ ? result_ : IDCANCEL);
  DestroyWindow();
  return result;
}

bool Dialog::Create(Dialog* parent, bool show) {
  if (!BuildWindow(parent ? parent->window() : nullptr, true)) return false;
  const bool defaultFocus = OnInitDialog();
  if (window_ && !ended_ && show) {
    window_->show();
    if (defaultFocus) FocusFirstControl();
  }
  return window_ != nullptr;
}

bool Dialog::CreateChild(QWidget* parent, const RECT& r) {
  if (parent == nullptr || !BuildWindow(parent, false)) return false;
  window_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
  OnInitDialog();
  if (window_) window_->show();
  return window_ != nullptr;
}

bool Dialog::CreateChild(Dialog* parent, const RECT& r) { return parent && CreateChild(parent->window(), r); }

void Dialog::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  if (loop_) {
    loop_->exit();
  } else if (window_ && window_->isWindow()) {
    window_->hide();  // a modeless dialog ends hidden, as the classic one does
  }
}

void Dialog::DestroyWindow() {
  if (!window_) return;
  DispatchMessage(WM_DESTROY, 0, 0);
  OnDestroy();
  TimerService::Get().KillAll(this);
  auto* w = static_cast<DialogWindow*>(window_);
  QObject::disconnect(w, &QObject::destroyed, nullptr, nullptr);
  w->owner_ = nullptr;
  w->hide();
  controls_.clear();
  window_ = nullptr;
  hwnd_ = nullptr;
  DropCapture(this);
  if (loop_) loop_->exit();
  // Inside a handler the window's widgets may still be on the call stack.
  if (dispatchDepth_ > 0) {
    w->deleteLater();
  } else {
    delete w;
  }
}

HWND Dialog::GetSafeHwnd() {
  if (!window_) return nullptr;
  if (!hwnd_) {
    hwnd_ = RegisterWidget(window_);
    std::weak_ptr<bool> alive = alive_;
    SetMessageSink(window_, [this, alive](UINT m, WPARAM w, LPARAM l) {
      if (auto a = alive.lock(); a && *a) DispatchMessage(m, w, l);
    });
  }
  return hwnd_;
}

bool Dialog::OnInitDialog() {
  RefillTemplateCombos();
  UpdateData(false);
  return true;
}

// A combo whose items come from the template and that was emptied gets them
// back; a combo that holds items keeps them.
void Dialog::RefillTemplateCombos() {
  if (!tmpl_) return;
  for (const ControlTemplate& t : tmpl_->controls) {
    if (t.kind != Kind::Combo || t.items.empty()) continue;
    auto* combo = Item<ComboBox>(t.id);
    if (combo == nullptr || combo->GetCount() != 0) continue;
    for (const std::string& item : t.items) combo->AddString(item);
  }
}

// Enter as the dialog manager takes it: the default push button is clicked
// when it is enabled; without one, IDOK goes to the dialog when it has no
// control with id 1 or that control is enabled. A disabled default button or
// OK button makes Enter do nothing.
void Dialog::PressEnter() {
  for (const auto& c : controls_) {
    auto* b = dynamic_cast<Button*>(c.get());
    if (b && b->IsDefault()) {
      if (b->IsWindowEnabled()) b->Click();
      return;
    }
  }
  const Control* ok = GetDlgItem(IDOK);
  if (ok == nullptr || ok->IsWindowEnabled()) Dispatch(Notification{BN_CLICKED, IDOK, -1, -1, 0, 0, 0, true});
}

// Escape sends IDCANCEL only when the control with id 2 is enabled or absent.
void Dialog::PressEscape() {
  const Control* cancel = GetDlgItem(IDCANCEL);
  if (cancel == nullptr || cancel->IsWindowEnabled()) Dispatch(Notification{BN_CLICKED, IDCANCEL, -1, -1, 0, 0, 0, true});
}

// The first control in tab order that is shown, enabled and takes input; a
// read-only edit, a static or a frame is passed over.
void Dialog::FocusFirstControl() {
  for (const auto& c : controls_) {
    QWidget* w = c->widget();
    if (!c->IsWindowVisible() || !c->IsWindowEnabled()) continue;
    if (!(w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr) continue;
    if (auto* e = dynamic_cast<Edit*>(c.get()); e && e->IsReadOnly()) continue;
    c->SetFocus();
    return;
  }
}

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::OnPaint(QPainter&) {}

void Dialog::OnNotify(int code, int id, std::function<void()> handler) {
  notifyMap_[{code, id}].push_back([h = std::move(handler)](const Notification&) { h(); });
}

void Dialog::OnNotifyEx(int code, int id, NotifyHandler handler) {
  notifyMap_[{code, id}].push_back(std::move(handler));
}

void Dialog::OnMessage(UINT message, MessageHandler handler) { messageMap_[message].push_back(std::move(handler)); }

void Dialog::Dispatch(const Notification& n) {
  if (!*alive_) return;  // the dialog object is being destroyed
  auto it = notifyMap_.find({n.code, n.id});
  if (it == notifyMap_.end()) {
    // A click on the OK or Cancel button that no handler takes goes to the
    // dialog's own OnOK / OnCancel, as Enter and Escape do.
    if (n.code == BN_CLICKED && n.id == IDOK) OnOK();
    if (n.code == BN_CLICKED && n.id == IDCANCEL) OnCancel();
    return;
  }
  std::shared_ptr<bool> alive = alive_;
  ++dispatchDepth_;
  const std::vector<NotifyHandler> handlers = it->second;  // a handler may add handlers
  for (const NotifyHandler& h : handlers) {
    h(n);
    if (!*alive) return;  // the handler deleted the dialog
  }
  --dispatchDepth_;
}

LRESULT Dialog::DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && RouteCommand(wParam)) return 0;
  auto it = messageMap_.find(message);
  if (it == messageMap_.end()) return 0;
  std::shared_ptr<bool> alive = alive_;
  ++dispatchDepth_;
  LRESULT r = 0;
  const std::vector<MessageHandler> handlers = it->second;
  for (const MessageHandler& h : handlers) {
    r = h(wParam, lParam);
    if (!*alive) return r;
  }
  --dispatchDepth_;
  return r;
}

bool Dialog::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window_) return false;
  QCoreApplication::postEvent(window_, new PostedMessageEvent(message, wParam, lParam));
  return true;
}

LRESULT Dialog::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return DispatchMessage(message, wParam, lParam);
}

bool Dialog::SetTimer(uintptr_t id, uint32_t periodMs) {
  if (!window_) return false;
  TimerService::Get().Set(this, id, periodMs);
  return true;
}

bool Dialog::KillTimer(uintptr_t id) { return TimerService::Get().Kill(this, id); }

Control* Dialog::GetDlgItem(int id) const {
  for (const auto& c : controls_) {
    if (c->GetDlgCtrlID() == id) return c.get();
  }
  return nullptr;
}

int Dialog::GetDlgCtrlID() const { return ownId_; }

std::string Dialog::GetWindowText() const { return caption_; }

void Dialog::SetWindowText(const std::string& text) {
  caption_ = text;
  if (window_) {
    window_->setWindowTitle(FromUtf8(text));
    window_->update();
  }
}

std::string Dialog::GetDlgItemText(int id) const {
  Control* c = GetDlgItem(id);
  return c ? c->GetWindowText() : std::string();
}

void Dialog::SetDlgItemText(int id, const std::string& text) {
  if (Control* c = GetDlgItem(id)) c->SetWindowText(text);
}

int Dialog::GetDlgItemInt(int id, bool* ok, bool isSigned) const {
  const QString t = FromUtf8(GetDlgItemText(id)).trimmed();
  bool good = false;
  long long v = t.toLongLong(&good);
  if (good && !isSigned && v < 0) good = false;
  if (good && (v > (isSigned ? INT32_MAX : static_cast<long long>(UINT32_MAX)) || v < INT32_MIN)) good = false;
  if (ok) *ok = good;
  return good ? static_cast<int>(v) : 0;
}

void Dialog::SetDlgItemInt(int id, int value, bool isSigned) {
  SetDlgItemText(id, isSigned ? std::to_string(value) : std::to_string(static_cast<unsigned>(value)));
}

void Dialog::CheckDlgButton(int id, int state) {
  if (auto* b = Item<CheckBox>(id)) b->SetCheck(state);
}

int Dialog::IsDlgButtonChecked(int id) const {
  auto* b = Item<CheckBox>(id);
  return b ? b->GetCheck() : 0;
}

void Dialog::CheckRadioButton(int first, int last, int checked) {
  for (const auto& c : controls_) {
    auto* b = dynamic_cast<CheckBox*>(c.get());
    const int id = c->GetDlgCtrlID();
    if (b && id >= first && id <= last) b->SetCheck(id == checked ? 1 : 0);
  }
}

int Dialog::GetCheckedRadioButton(int first, int last) const {
  for (const auto& c : controls_) {
    auto* b = dynamic_cast<CheckBox*>(c.get());
    const int id = c->GetDlgCtrlID();
    if (b && id >= first && id <= last && b->GetCheck()) return id;
  }
  return 0;
}

// A radio's group: the run of radios around it in creation order, bounded by
// other controls and by a radio that starts a group.
std::vector<CheckBox*> Dialog::RadioGroup(const CheckBox* radio) const {
  size_t at = 0;
  while (at < controls_.size() && controls_[at].get() != radio) ++at;
  if (at == controls_.size()) return {};
  auto isRadio = [this](size_t i) {
    auto* b = dynamic_cast<CheckBox*>(controls_[i].get());
    return b && b->IsRadio() ? b : nullptr;
  };
  size_t first = at;
  while (first > 0 && !isRadio(first)->StartsGroup() && isRadio(first - 1)) --first;
  std::vector<CheckBox*> group;
  for (size_t i = first; i < controls_.size() && isRadio(i); ++i) {
    if (i > first && isRadio(i)->StartsGroup()) break;
    group.push_back(isRadio(i));
  }
  return group;
}

void Dialog::CheckRadioInGroup(CheckBox* radio) {
  for (CheckBox* b : RadioGroup(radio)) {
    b->state_ = b == radio ? 1 : 0;
    b->Show();
  }
}

bool Dialog::UpdateData(bool save) {
  if (!window_) return false;
  DataExchange dx(this, save);
  DoDataExchange(dx);
  return !dx.failed();
}

int Dialog::MessageBox(const std::string& text, const std::string& caption, UINT type) {
  return ui::MessageBox(window_, text, caption, type);
}

RECT Dialog::GetClientRect() const {
  if (!window_) return RECT{};
  return RECT{0, 0, window_->width(), window_->height()};
}

void Dialog::MoveWindow(const RECT& r) {
  if (window_) window_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void Dialog::ShowWindow(bool show) {
  if (window_) window_->setVisible(show);
}

bool Dialog::IsWindowVisible() const { return window_ && window_->isVisible(); }

void Dialog::EnableWindow(bool enable) {
  if (window_) window_->setEnabled(enable);
}

void Dialog::Invalidate() {
  if (window_) window_->update();
}

void Dialog::SetTopMost(bool topMost) {
  if (window_ && window_->isWindow()) window_->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
}

void Dialog::CenterWindow() {
  if (!window_) return;
  QRect area;
  if (window_->parentWidget()) {
    area = window_->isWindow() ? window_->parentWidget()->window()->geometry() : window_->parentWidget()->rect();
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    area = s->availableGeometry();
  }
  if (area.isValid()) window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
}

// ---- DataExchange -----------------------------------------------------------------

namespace {

const char* const kIntegerMessage = "请输入一个整数。";
const char* const kNumberMessage = "请输入一个数字。";

}  // namespace

void DataExchange::Fail(int id, const std::string& message) {
  if (failed_) return;
  failed_ = true;
  dialog_->MessageBox(message, "", MB_OK | MB_ICONWARNING);
  if (Control* c = dialog_->GetDlgItem(id)) {
    c->SetFocus();
    if (auto* e = dynamic_cast<Edit*>(c)) e->SetSel(0, -1);
  }
}

void DataExchange::Text(int id, std::string& value) {
  if (Skip()) return;
  Control* c = dialog_->GetDlgItem(id);
  if (!c) return;
  if (saving_) {
    value = c->GetWindowText();
  } else {
    c->SetWindowText(value);
  }
}

void DataExchange::Text(int id, int& value) {
  if (Skip()) return;
  if (!saving_) return dialog_->SetDlgItemInt(id, value, true);
  bool ok = false;
  const int v = dialog_->GetDlgItemInt(id, &ok, true);
  if (!ok) return Fail(id, kIntegerMessage);
  value = v;
}

void DataExchange::Text(int id, unsigned& value) {
  if (Skip()) return;
  if (!saving_) return dialog_->SetDlgItemText(id, std::to_string(value));
  bool ok = false;
  const QString t = FromUtf8(dialog_->GetDlgItemText(id)).trimmed();
  const unsigned long long v = t.toULongLong(&ok);
  if (!ok || v > UINT32_MAX) return Fail(id, kIntegerMessage);
  value = static_cast<unsigned>(v);
}

void DataExchange::Text(int id, double& value) {
  if (Skip()) return;
  if (!saving_) return dialog_->SetDlgItemText(id, ToUtf8(QString::number(value, 'g', 15)));
  bool ok = false;
  const double v = FromUtf8(dialog_->GetDlgItemText(id)).trimmed().toDouble(&ok);
  if (!ok) return Fail(id, kNumberMessage);
  value = v;
}

// Moves one value between a member and a control of type C with the
// control's own getter and setter.
template <class C, class V, class Get, class Set>
void DataExchange::Exchange(int id, V& value, Get get, Set set) {
  if (Skip()) return;
  auto* c = dialog_->Item<C>(id);
  if (!c) return;
  if (saving_) {
    get(*c, value);
  } else {
    set(*c, value);
  }
}

void DataExchange::Check(int id, int& value) {
  Exchange<CheckBox>(id, value, [](CheckBox& c, int& v) { v = c.GetCheck(); },
                     [](CheckBox& c, int v) { c.SetCheck(v); });
}

void DataExchange::Radio(int id, int& value) {
  Exchange<CheckBox>(
      id, value,
      [this](CheckBox& first, int& v) {
        const std::vector<CheckBox*> group = dialog_->RadioGroup(&first);
        v = -1;
        for (size_t i = 0; i < group.size(); ++i) {
          if (group[i]->GetCheck()) v = static_cast<int>(i);
        }
      },
      [this](CheckBox& first, int v) {
        const std::vector<CheckBox*> group = dialog_->RadioGroup(&first);
        for (size_t i = 0; i < group.size(); ++i) group[i]->SetCheck(static_cast<int>(i) == v ? 1 : 0);
      });
}

void DataExchange::CBIndex(int id, int& value) {
  Exchange<ComboBox>(id, value, [](ComboBox& c, int& v) { v = c.GetCurSel(); },
                     [](ComboBox& c, int v) { c.SetCurSel(v); });
}

void DataExchange::LBIndex(int id, int& value) {
  Exchange<ListBox>(id, value, [](ListBox& c, int& v) { v = c.GetCurSel(); },
                    [](ListBox& c, int v) { c.SetCurSel(v); });
}

void DataExchange::Slider(int id, int& value) {
  Exchange<Trackbar>(id, value, [](Trackbar& c, int& v) { v = c.GetPos(); },
                     [](Trackbar& c, int v) { c.SetPos(v); });
}

void DataExchange::IPAddress(int id, uint32_t& networkOrder) {
  Exchange<IpAddress>(id, networkOrder, [](IpAddress& c, uint32_t& v) { c.GetAddress(&v); },
                      [](IpAddress& c, uint32_t v) { c.SetAddress(v); });
}

void DataExchange::DateTime(int id, SYSTEMTIME& value) {
  Exchange<DateTimePicker>(id, value, [](DateTimePicker& c, SYSTEMTIME& v) { c.GetTime(&v); },
                           [](DateTimePicker& c, const SYSTEMTIME& v) { c.SetTime(v); });
}

void DataExchange::MinMax(int id, int value, int min, int max) {
  if (Skip() || !saving_) return;
  if (value < min || value > max) {
    Fail(id, "请输入一个介于 " + std::to_string(min) + " 和 " + std::to_string(max) + " 之间的整数。");
  }
}

void DataExchange::MaxChars(int id, const std::string& value, int count) {
  if (Skip() || !saving_) return;
  if (GbkLength(value) > count) Fail(id, "请输入不超过 " + std::to_string(count) + " 个字符。");
}

// ---- the dialog of a window ---------------------------------------------------------

Dialog* DialogOfWindow(const QWidget* w) {
  const auto* window = dynamic_cast<const DialogWindow*>(w);
  return window ? window->owner_ : nullptr;
}

}  // namespace qel::ui
