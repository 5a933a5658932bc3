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
#include <QMoveEvent>
#include <QResizeEvent>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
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

class ChildWatch;

// Times a native video window's place and shape were worked out.
std::atomic<uint64_t> g_placements{0};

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
  QWidget* widget() const { return w_; }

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
  void Place();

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
      // The native window: exposed, it shows what Qt's backing store holds.
      if (o == w_->windowHandle() && e->type() == QEvent::Expose) w_->update();
      return QObject::eventFilter(o, e);
    }
    switch (e->type()) {
      case QEvent::ParentChange:
        if (native) PlaceSoon();
        break;
      case QEvent::ZOrderChange:
        // Lowered under a widget beside it: cut that out before the next picture.
        if (native) Place();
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
  // The watches of the widgets from the widget's parent up to its native
  // parent, each with the child of it the widget lies in.
  struct Link {
    QPointer<ChildWatch> watch;
    QPointer<QWidget> via;
    bool operator==(const Link&) const = default;
  };
  std::vector<Link> links_;
  // The shape last given to the native window (empty: none).
  uint32_t shapedWindow_ = 0;
  QRegion shape_;

  void Watch(std::vector<Link> links);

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
    Watch({});
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      s_->agent = nullptr;
      s_->widget = nullptr;
    }
    if (hwnd) UnregisterWindow(hwnd);
  }
};

// Watches the child widgets of one widget for every agent whose native video
// window lies below it (up to the window's native parent), and places only
// the windows an event can touch. One filter on each child, whatever the
// number of video windows below: a grid of n video windows laid out again
// costs work that grows with n, not with its square.
//
// For each agent it knows the child (`via`) the agent's widget lies in (the
// widget itself, or the ancestor of it that is a child here). A child that
// moves, changes size, shows, hides or is restacked:
//  - is `via` of an agent: the agent's window moved with it or may now be
//    covered differently (the agent's own widget tells its agent itself);
//  - has or had its area over `via`'s area: it may cover the window now, or
//    covered it before;
//  - or else changes nothing of the agent's window, which is left alone.
// The window is placed at once (not after the round of events), as the
// presenting thread draws into it while the UI thread may run no further
// event for a while. A child added or removed, or the container itself
// reparented, places every agent here once the round of events is handled.
class ChildWatch : public QObject {
 public:
  // The watch of `container`, made (a child object of it, so it dies with it)
  // on first use. UI thread.
  static ChildWatch* Of(QWidget* container) {
    auto& all = All();
    auto it = all.find(container);
    if (it != all.end()) return it->second;
    auto* watch = new ChildWatch(container);
    all.emplace(container, watch);
    return watch;
  }
  ~ChildWatch() override { All().erase(container_); }

  void Add(Agent* a, QWidget* via) { agents_[a] = via; }
  void Remove(Agent* a) { agents_.erase(a); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == container_) {
      OnContainer(e);
    } else if (o->isWidgetType()) {
      OnChild(static_cast<QWidget*>(o), e);
    }
    return QObject::eventFilter(o, e);
  }

 private:
  explicit ChildWatch(QWidget* container) : QObject(container), container_(container) {
    setObjectName("qel-child-watch");
    container->installEventFilter(this);
    for (QObject* o : container->children()) {
      if (o->isWidgetType()) Follow(o, static_cast<QWidget*>(o)->geometry());
    }
  }
  static std::unordered_map<const QWidget*, ChildWatch*>& All() {
    static auto* all = new std::unordered_map<const QWidget*, ChildWatch*>;
    return *all;
  }

  // Filters a child widget's events from now on; `area` is where it lies.
  void Follow(QObject* child, const QRect& area) {
    if (child->isWidgetType() && areas_.emplace(child, area).second) child->installEventFilter(this);
  }

  void OnContainer(QEvent* e) {
    switch (e->type()) {
      case QEvent::ChildAdded: {
        QObject* child = static_cast<QChildEvent*>(e)->child();
        if (!child->isWidgetType()) return;
        // Not yet fully made: its area is taken at its first event.
        Follow(child, QRect());
        PlaceAllLater();
        break;
      }
      case QEvent::ChildRemoved:
        // The child may be half destroyed: only its address is used.
        if (areas_.erase(static_cast<QChildEvent*>(e)->child()) != 0) PlaceAllLater();
        break;
      case QEvent::ParentChange:
      case QEvent::Show:
        PlaceAllLater();
        break;
      default:
        break;
    }
  }

  void OnChild(QWidget* child, QEvent* e) {
    const QEvent::Type type = e->type();
    if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Show && type != QEvent::Hide &&
        type != QEvent::ZOrderChange) {
      return;
    }
    if (child->isWindow() || child->parentWidget() != container_) return;
    // Where the child lay (as last seen, and as the event says) and lies now.
    auto it = areas_.find(child);
    if (it == areas_.end()) return;
    QRect touched = it->second | child->geometry();
    if (type == QEvent::Move) touched |= QRect(static_cast<QMoveEvent*>(e)->oldPos(), child->size());
    if (type == QEvent::Resize) touched |= QRect(child->pos(), static_cast<QResizeEvent*>(e)->oldSize());
    it->second = child->geometry();
    std::vector<QPointer<Agent>> place;
    for (const auto& [agent, via] : agents_) {
      // (A child gone since the agent was last placed: placed again already.)
      if (via != nullptr && (via == child ? agent->widget() != child : via->geometry().intersects(touched))) {
        place.emplace_back(agent);
      }
    }
    // Placing may change what this watch holds.
    for (const QPointer<Agent>& a : place) {
      if (a) a->Place();
    }
  }

  void PlaceAllLater() {
    for (const auto& entry : agents_) entry.first->PlaceSoon();
  }

  QWidget* container_;
  std::unordered_map<Agent*, QPointer<QWidget>> agents_;
  // The watched children and the area each had at its last event.
  std::unordered_map<const QObject*, QRect> areas_;
};

void Agent::Place() {
  placeQueued_ = false;
  QWindow* handle = native ? w_->windowHandle() : nullptr;
  if (handle == nullptr || w_->isWindow()) return;
  QWidget* nativeParent = w_->nativeParentWidget();
  if (nativeParent == nullptr) return;
  g_placements.fetch_add(1, std::memory_order_relaxed);
  const QRect want(w_->mapTo(nativeParent, QPoint(0, 0)), w_->size());
  if (handle->geometry() != want) handle->setGeometry(want);

  QRegion shape(w_->rect());
  std::vector<Link> links;
  for (QWidget* c = w_; c != nativeParent && c->parentWidget() != nullptr; c = c->parentWidget()) {
    QWidget* parent = c->parentWidget();
    links.push_back(Link{ChildWatch::Of(parent), c});
    const QPoint origin = w_->mapFrom(parent, QPoint(0, 0));
    shape &= QRect(origin, parent->size());
    // The widgets stacked above c: the children after it.
    const QRect bounds = shape.boundingRect();
    const QObjectList& children = parent->children();
    for (qsizetype i = children.indexOf(c) + 1; i > 0 && i < children.size(); ++i) {
      if (!children.at(i)->isWidgetType()) continue;
      auto* sibling = static_cast<QWidget*>(children.at(i));
      if (sibling->isWindow() || !sibling->geometry().translated(origin).intersects(bounds) ||
          !sibling->isVisibleTo(parent)) {
        continue;
      }
      const QRegion area = sibling->mask().isEmpty() ? QRegion(sibling->rect()) : sibling->mask();
      shape -= area.translated(origin + sibling->pos());
    }
  }
  Watch(std::move(links));
  // An empty region is no shape (the whole window); nothing left of the
  // window is a single pixel outside it.
  const QRegion mask = shape == QRegion(w_->rect()) ? QRegion() : shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape;
  const auto window = static_cast<uint32_t>(w_->internalWinId());
  if (window == shapedWindow_ && mask == shape_) return;
  const bool made = window != shapedWindow_;
  shapedWindow_ = window;
  shape_ = mask;
  if (made && mask.isEmpty()) return;  // a new window has no shape
  // A window Qt has just made may not have reached the server yet.
  if (made) WaitForQtRequests();
  // In the window's device pixels, on the connection the pictures are put
  // on, so that the next picture is clipped to it whatever the UI thread
  // does next.
  const qreal ratio = w_->devicePixelRatioF();
  QRegion device;
  for (const QRect& r : mask) {
    const int left = qRound(r.x() * ratio), top = qRound(r.y() * ratio);
    device += QRect(left, top, qRound((r.x() + r.width()) * ratio) - left, qRound((r.y() + r.height()) * ratio) - top);
  }
  ShapeX11Window(window, device);
}

// Registers the agent with the watches it needs and leaves the others.
void Agent::Watch(std::vector<Link> links) {
  if (links == links_) return;
  for (const Link& l : links_) {
    if (l.watch) l.watch->Remove(this);
  }
  for (const Link& l : links) l.watch->Add(this, l.via);
  links_ = std::move(links);
}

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

uint64_t VideoWindowPlacements() { return g_placements.load(std::memory_order_relaxed); }

void AllowDirectPictures(QWidget* widget, bool allow) {
  if (Agent* a = AgentOf(widget)) {
    auto s = a->state();
    std::lock_guard<std::mutex> lock(s->mu);
    s->directAllowed = allow;
  }
}

}  // namespace qel::ui
