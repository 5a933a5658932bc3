// The Qt host of the platform window registry.
//
// Each registered widget gets an agent object (a child of the widget, so it
// dies with it) and a host that the registry holds. The host's state is shared
// under a mutex between the UI thread and callers on other threads:
//  - geometry and visibility are copied in by the agent's event filter on the
//    UI thread, so queries never touch the widget from another thread;
//  - a presented picture is copied in (or written in place into the host's
//    surface) and, unless a repaint is already queued, a repaint is queued to
//    the widget's thread; nothing waits on the UI thread;
//  - on X11, a widget that receives pictures and has no child widgets is
//    given a native window at its first picture; from then on the presenting
//    thread draws each picture into that window itself (x11_present.h), with
//    what the widget paints over its pictures (its overlay) on top, and no
//    repaint is queued: pictures keep reaching the screen while the UI thread
//    is busy. Qt's own paint (exposes, grabs) draws the same latest picture;
//  - a posted message is queued as an event to the agent.
// When the widget is destroyed the agent marks the state dead under the same
// mutex and withdraws the handle, so no event is queued to a dead object.
#include "qel/ui/window_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <mutex>
#include <vector>

#include "message_event.h"
#include "picture_host.h"
#include "qel/window.h"
#include "x11_present.h"

namespace qel::ui {

namespace {

struct HostState {
  std::mutex mu;
  QObject* agent = nullptr;  // null once the widget is gone
  QWidget* widget = nullptr;
  int width = 0, height = 0;
  // The widget's size in the screen's pixels (its device pixel ratio applied):
  // the size its native window has and pictures are scaled to there.
  int deviceWidth = 0, deviceHeight = 0;
  RECT screen{};
  bool visible = false;
  QImage picture;
  // The image the next present fills, outside the state lock; it trades
  // places with the picture, so that presents of one size reuse two images
  // instead of allocating one each. A painter still holding the old picture
  // shares it: writing its lines then detaches (copies) it first.
  // presentMu keeps two presenting threads off it; a locked surface (the
  // spare image written in place) holds it until unlock (surfaceLocked).
  std::mutex presentMu;
  std::unique_lock<std::mutex> surfaceLocked;
  QImage spare;
  bool repaintQueued = false;
  int painted = 0;
  // The native X11 window the presenting thread draws into (0: pictures go
  // through Qt's paint), and what is drawn over every picture there.
  uint32_t nativeWindow = 0;
  std::shared_ptr<const PictureOverlay> overlay;
  // Off while the widget draws something over its pictures that depends on
  // them (inverted lines), which only its own paint can do.
  bool directAllowed = true;
  // The kit's drawing state for nativeWindow; presentMu held.
  std::unique_ptr<X11Target> x11;
};

void GoNative(QWidget* w, HostState* s);

// UI thread, state lock held.
void CopyGeometry(QWidget* w, HostState* s) {
  const QPoint tl = w->mapToGlobal(QPoint(0, 0));
  s->width = w->width();
  s->height = w->height();
  const qreal ratio = w->devicePixelRatioF();
  s->deviceWidth = qRound(w->width() * ratio);
  s->deviceHeight = qRound(w->height() * ratio);
  s->screen = RECT{tl.x(), tl.y(), tl.x() + w->width(), tl.y() + w->height()};
  s->visible = w->isVisible();
}

class QtHost : public WindowHost {
 public:
  explicit QtHost(std::shared_ptr<HostState> s) : s_(std::move(s)) {}

  void Post(UINT msg, WPARAM wParam, LPARAM lParam) override {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (s_->agent) QCoreApplication::postEvent(s_->agent, new PostedMessageEvent(msg, wParam, lParam));
  }
  bool ClientSize(int* width, int* height) override {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (!s_->agent) return false;
    RefreshOnUiThread();
    *width = s_->width;
    *height = s_->height;
    return true;
  }
  bool ScreenRect(RECT* rect) override {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (!s_->agent) return false;
    RefreshOnUiThread();
    *rect = s_->screen;
    return true;
  }
  bool Visible() override {
    std::lock_guard<std::mutex> lock(s_->mu);
    if (!s_->agent) return false;
    RefreshOnUiThread();
    return s_->visible;
  }
  void Present(const uint32_t* pixels, int width, int height, int strideBytes) override {
    if (pixels == nullptr || width <= 0 || height <= 0 || strideBytes < width * 4) return;
    std::lock_guard<std::mutex> presenting(s_->presentMu);
    QImage& copy = Spare(width, height);
    for (int y = 0; y < height; ++y) {
      const auto* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) +
                                                          static_cast<size_t>(y) * strideBytes);
      auto* dst = reinterpret_cast<uint32_t*>(copy.scanLine(y));
      for (int x = 0; x < width; ++x) dst[x] = src[x] | kOpaque;
    }
    Show();
  }
  // The spare image itself, written in place; presentMu stays held until unlock.
  uint32_t* LockSurface(int width, int height, int* strideBytes, uint32_t* alphaMask) override {
    std::unique_lock<std::mutex> presenting(s_->presentMu);
    QImage& image = Spare(width, height);
    auto* pixels = reinterpret_cast<uint32_t*>(image.bits());  // detaches from a painter's copy
    if (pixels == nullptr) return nullptr;
    *strideBytes = static_cast<int>(image.bytesPerLine());
    *alphaMask = kOpaque;
    s_->surfaceLocked = std::move(presenting);
    return pixels;
  }
  // Called by the thread that locked.
  void UnlockSurface(bool presented) override {
    if (!s_->surfaceLocked) return;
    if (presented) Show();
    // Emptied while still held: the next locker writes the member only once
    // the mutex is released.
    std::unique_lock<std::mutex> release = std::move(s_->surfaceLocked);
  }

 private:
  // Format_RGB32 pixels carry 0xFF in the top byte.
  static constexpr uint32_t kOpaque = 0xFF000000u;
  std::shared_ptr<HostState> s_;

  // presentMu held. The spare image at the picture's size.
  QImage& Spare(int width, int height) {
    QImage& image = s_->spare;
    if (image.width() != width || image.height() != height) image = QImage(width, height, QImage::Format_RGB32);
    return image;
  }
  // presentMu held. The filled spare image becomes the picture; it is drawn
  // into the native window here, or else a repaint is queued to the widget's
  // thread (unless one is already).
  void Show() {
    uint32_t window = 0;
    int width = 0, height = 0;
    QImage picture;
    std::shared_ptr<const PictureOverlay> overlay;
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      if (!s_->agent) return;
      s_->picture.swap(s_->spare);
      window = s_->directAllowed ? s_->nativeWindow : 0;
      if (window != 0) {
        picture = s_->picture;
        overlay = s_->overlay;
        width = s_->deviceWidth;
        height = s_->deviceHeight;
      }
    }
    if (window != 0) {
      if (!s_->x11) s_->x11 = std::make_unique<X11Target>();
      if (s_->x11->Put(window, picture, width, height, overlay.get())) {
        std::lock_guard<std::mutex> lock(s_->mu);
        ++s_->painted;
        return;
      }
    }
    std::lock_guard<std::mutex> lock(s_->mu);
    if (!s_->agent || s_->repaintQueued) return;
    s_->repaintQueued = true;
    std::shared_ptr<HostState> s = s_;
    QMetaObject::invokeMethod(
        s_->agent,
        [s] {
          QWidget* w = nullptr;
          {
            std::lock_guard<std::mutex> l(s->mu);
            s->repaintQueued = false;
            w = s->widget;
          }
          if (w == nullptr) return;
          GoNative(w, s.get());
          w->update();
        },
        Qt::QueuedConnection);
  }

  // On the UI thread the widget itself is read (a hidden widget gets no resize
  // events); other threads read what the UI thread copied last. Lock held.
  void RefreshOnUiThread() {
    QWidget* w = s_->widget;
    if (w == nullptr || QThread::currentThread() != w->thread()) return;
    CopyGeometry(w, s_.get());
  }
};

class Agent : public QObject {
 public:
  Agent(QWidget* w, std::shared_ptr<HostState> s) : QObject(w), w_(w), s_(std::move(s)) {
    setObjectName("qel-window-host");
    paintsPictures = w->property(kPaintsPicturesProperty).toBool();
    w->installEventFilter(this);
    Refresh();
    QObject::connect(w, &QObject::destroyed, [this] { Gone(); });
  }
  ~Agent() override { Gone(); }

  HWND hwnd = nullptr;
  std::function<void(UINT, WPARAM, LPARAM)> sink;
  // The widget's own paint draws its pictures (the kit's windows); an
  // application's widget gets them painted under its own paint.
  bool paintsPictures = false;
  // The widget was given a native window to draw pictures into.
  bool native = false;
  std::shared_ptr<HostState> state() const { return s_; }

  // UI thread. Reads the native window (when the widget has one and no child
  // widgets) into the state and watches its exposes.
  void Refresh() {
    uint32_t window = 0;
    if (native && w_->testAttribute(Qt::WA_WState_Created) &&
        w_->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) == nullptr) {
      window = static_cast<uint32_t>(w_->internalWinId());
      // An exposed native window shows what Qt's backing store holds, which
      // the presenting thread does not update: repaint it with the latest
      // picture first.
      if (QWindow* handle = w_->windowHandle()) handle->installEventFilter(this);
    }
    bool made = false;
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      made = window != 0 && window != s_->nativeWindow;
    }
    // Qt makes a native window where the widget lies in its parent widget,
    // which is not its place in its native parent when an ancestor between
    // them lies elsewhere than at the native parent's origin: a new window
    // is placed (and shaped) here, before the presenting thread may draw
    // into it, as the UI thread may run no further event for a while.
    if (made) Place();
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      CopyGeometry(w_, s_.get());
      s_->nativeWindow = window;
    }
    if (window != 0 && !made) PlaceSoon();
  }

  // UI thread. Places the native window over the widget again once the
  // events of this round are handled (several changes of the widget, its
  // ancestors or the widgets around it make one placing).
  void PlaceSoon() {
    if (placeQueued_) return;
    placeQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { Place(); }, Qt::QueuedConnection);
  }

  bool event(QEvent* e) override {
    if (e->type() == kPostedMessageEvent) {
      auto* m = static_cast<PostedMessageEvent*>(e);
      if (sink) sink(m->msg, m->wParam, m->lParam);
      return true;
    }
    return QObject::event(e);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != w_) {
      if (o == w_->windowHandle()) {
        if (e->type() == QEvent::Expose) w_->update();
        return QObject::eventFilter(o, e);
      }
      // An ancestor of the widget or a widget beside one of them (watched
      // while the widget has its native window). A move or a new size places
      // the window at once: the presenting thread draws into it while the UI
      // thread may run no further event for a while (a page moved, then work
      // that holds the UI thread).
      switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
          if (native) Place();
          break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
          if (native) PlaceSoon();
          break;
        default:
          break;
      }
      return QObject::eventFilter(o, e);
    }
    switch (e->type()) {
      case QEvent::ParentChange:
      case QEvent::ZOrderChange:
        if (native) PlaceSoon();
        break;
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WinIdChange:
      case QEvent::ChildAdded:
      case QEvent::ChildPolished:
      case QEvent::ChildRemoved:
        Refresh();
        break;
      case QEvent::Paint:
        if (!paintsPictures) PaintPicture();
        break;
      default:
        break;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  QWidget* w_;
  std::shared_ptr<HostState> s_;
  bool gone_ = false;
  bool placeQueued_ = false;
  // The widgets Place() watches.
  std::vector<QPointer<QWidget>> watched_;

  // UI thread. Puts the native window where the widget is and cuts out of it
  // what must stay on top of the pictures; keeps watching what can change that.
  //
  // Qt moves a native child window with the widget itself, but not always
  // when an ancestor without a native window of its own moves, shows or is
  // laid out before the widget becomes native: the window's place in its
  // native parent is set here from the widget's place, as Qt sets it when
  // the widget moves. The presenting thread draws over the window's whole
  // area, and the X server clips that drawing only to the window's shape:
  // the parts of the widget that lie under a widget stacked above it (a
  // sibling of the widget or of one of its ancestors) or outside an
  // ancestor's area are cut out of the shape, so that what Qt paints there
  // stays on the screen.
  void Place() {
    placeQueued_ = false;
    QWindow* handle = native ? w_->windowHandle() : nullptr;
    if (handle == nullptr || w_->isWindow()) return;
    QWidget* nativeParent = w_->nativeParentWidget();
    if (nativeParent == nullptr) return;
    const QRect want(w_->mapTo(nativeParent, QPoint(0, 0)), w_->size());
    if (handle->geometry() != want) handle->setGeometry(want);

    QRegion shape(w_->rect());
    std::vector<QPointer<QWidget>> watch;
    for (QWidget* c = w_; c != nativeParent && c->parentWidget() != nullptr; c = c->parentWidget()) {
      QWidget* parent = c->parentWidget();
      watch.emplace_back(parent);
      const QPoint origin = w_->mapFrom(parent, QPoint(0, 0));
      shape &= QRect(origin, parent->size());
      bool above = false;
      for (QObject* o : parent->children()) {
        auto* sibling = qobject_cast<QWidget*>(o);
        if (sibling == nullptr || sibling->isWindow()) continue;
        watch.emplace_back(sibling);
        if (sibling == c) {
          above = true;
        } else if (above && sibling->isVisibleTo(parent)) {
          const QRegion area = sibling->mask().isEmpty() ? QRegion(sibling->rect()) : sibling->mask();
          shape -= area.translated(origin + sibling->pos());
        }
      }
    }
    for (const QPointer<QWidget>& o : watch) {
      if (std::find(watched_.begin(), watched_.end(), o) == watched_.end()) o->installEventFilter(this);
    }
    for (const QPointer<QWidget>& o : watched_) {
      if (o && std::find(watch.begin(), watch.end(), o) == watch.end()) o->removeEventFilter(this);
    }
    watched_ = std::move(watch);
    // An empty mask is no shape (the whole window); nothing left of the
    // window is a single pixel outside it.
    const QRegion mask = shape == QRegion(w_->rect()) ? QRegion() : shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape;
    if (mask != handle->mask()) handle->setMask(mask);
  }

  // An application's widget: the latest picture over the whole widget, before
  // the widget's own paint event draws whatever it draws on top.
  void PaintPicture() {
    QImage picture;
    if (!LatestPicture(w_, &picture)) return;
    QPainter p(w_);
    p.drawImage(w_->rect(), picture);
    NotePicturePainted(w_);
  }
  void Gone() {
    if (gone_) return;
    gone_ = true;
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      s_->agent = nullptr;
      s_->widget = nullptr;
    }
    if (hwnd) UnregisterWindow(hwnd);
  }
};

Agent* AgentOf(QWidget* w) {
  return w ? w->findChild<Agent*>("qel-window-host", Qt::FindDirectChildrenOnly) : nullptr;
}

// UI thread, at a picture shown through Qt's paint. On X11 a widget without
// child widgets gets a native window of its own (its ancestors and siblings
// stay as they are), so that later pictures can be drawn into it directly.
void GoNative(QWidget* w, HostState* s) {
  Agent* a = AgentOf(w);
  if (a == nullptr || a->native) return;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    if (!s->directAllowed) return;
  }
  if (w->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) != nullptr || !X11PresentAvailable()) return;
  a->native = true;
  // Qt would make the widget's siblings native too (to keep their stacking);
  // the host keeps what stands above the widget visible by shaping the
  // widget's own window instead (Agent::Place). The application's own
  // setting is given back at once, so that no other widget it makes changes.
  const bool siblings = QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  w->setAttribute(Qt::WA_DontCreateNativeAncestors);
  w->setAttribute(Qt::WA_NativeWindow);
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, siblings);
  a->Refresh();
}

std::mutex& MapMutex() {
  static std::mutex m;
  return m;
}
// Handle to widget, read on the UI thread only; a QPointer turns null with its widget.
std::map<HWND, QPointer<QWidget>>& Widgets() {
  static auto* m = new std::map<HWND, QPointer<QWidget>>;
  return *m;
}

}  // namespace

HWND RegisterWidget(QWidget* widget) {
  if (widget == nullptr) return nullptr;
  if (Agent* a = AgentOf(widget)) return a->hwnd;
  auto state = std::make_shared<HostState>();
  auto* agent = new Agent(widget, state);
  {
    std::lock_guard<std::mutex> lock(state->mu);
    state->agent = agent;
    state->widget = widget;
  }
  agent->hwnd = RegisterWindow(std::make_shared<QtHost>(state));
  std::lock_guard<std::mutex> lock(MapMutex());
  auto& m = Widgets();
  for (auto it = m.begin(); it != m.end();) it = it->second.isNull() ? m.erase(it) : std::next(it);
  m[agent->hwnd] = widget;
  return agent->hwnd;
}

QWidget* WidgetFromHwnd(HWND hwnd) {
  if (!IsWindow(hwnd)) return nullptr;
  std::lock_guard<std::mutex> lock(MapMutex());
  auto it = Widgets().find(hwnd);
  return it == Widgets().end() ? nullptr : it->second.data();
}

void SetMessageSink(QWidget* widget, std::function<void(UINT, WPARAM, LPARAM)> sink) {
  RegisterWidget(widget);
  if (Agent* a = AgentOf(widget)) a->sink = std::move(sink);
}

bool LatestPicture(QWidget* widget, QImage* picture) {
  Agent* a = AgentOf(widget);
  if (!a) return false;
  auto s = a->state();
  std::lock_guard<std::mutex> lock(s->mu);
  if (s->picture.isNull()) return false;
  *picture = s->picture;
  return true;
}

void DropPicture(QWidget* widget) {
  Agent* a = AgentOf(widget);
  if (!a) return;
  {
    auto s = a->state();
    std::lock_guard<std::mutex> lock(s->mu);
    s->picture = QImage();
  }
  widget->update();
}

int PicturesPainted(QWidget* widget) {
  Agent* a = AgentOf(widget);
  if (!a) return 0;
  auto s = a->state();
  std::lock_guard<std::mutex> lock(s->mu);
  return s->painted;
}

void NotePicturePainted(QWidget* widget) {
  if (Agent* a = AgentOf(widget)) {
    auto s = a->state();
    std::lock_guard<std::mutex> lock(s->mu);
    ++s->painted;
  }
}

bool PicturesDrawnDirectly(QWidget* widget) {
  Agent* a = AgentOf(widget);
  if (!a) return false;
  auto s = a->state();
  std::lock_guard<std::mutex> lock(s->mu);
  return s->directAllowed && s->nativeWindow != 0;
}

void SetPictureOverlay(QWidget* widget, std::shared_ptr<const PictureOverlay> overlay) {
  if (Agent* a = AgentOf(widget)) {
    auto s = a->state();
    std::lock_guard<std::mutex> lock(s->mu);
    s->overlay = std::move(overlay);
  }
}

void AllowDirectPictures(QWidget* widget, bool allow) {
  if (Agent* a = AgentOf(widget)) {
    auto s = a->state();
    std::lock_guard<std::mutex> lock(s->mu);
    s->directAllowed = allow;
  }
}

}  // namespace qel::ui
