// Capture, confinement, the drag loop and the rectangle tracker.
#include "qel/ui/mouse.h"

#include "qel/draw.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <vector>

#include "dispatch_internal.h"

namespace qel::ui {

namespace {

// The one dialog holding the kit capture, or null when none does; SetCapture, ReleaseCapture and
// DropCapture are the only code here that changes it.
Dialog* g_capture = nullptr;
// The confinement rectangle in screen coordinates, stored normalised; an empty optional means no
// confinement. Every drag-loop mouse position goes through ClampToClip.
std::optional<RECT> g_clip;

QPoint ToQ(POINT p) { return QPoint(p.x, p.y); }
POINT FromQ(QPoint p) { return POINT{p.x(), p.y()}; }

// Swaps reversed edges, so {10,20,4,5} becomes {4,5,10,20}; trackers and the clip rely on left <=
// right and top <= bottom afterwards.
RECT Normalised(const RECT& r) {
  return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
              std::max(r.top, r.bottom)};
}

// Half-open test: left and top count as inside, right and bottom do not, so for {0,0,10,10} the
// point (10,5) misses.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

class DecidingFilter;
// The drag loops running now, innermost last.
std::vector<DecidingFilter*> g_decidingDrags;
// The drag loops in dialog's window end as their capture is lost.
void EndDragLoops(Dialog* dialog);

// The capture went from losing to another window (or to none): a drag in
// losing's window ends, and losing is told.
void CaptureLost(Dialog* losing, HWND gaining) {
  EndDragLoops(losing);
  losing->SendMessage(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(gaining));
}

}  // namespace

// The previous holder's grab is released before the new one is taken, so the kit holds at most one
// Qt mouse grab. A hidden window records the capture without grabbing. A pressed control loses its
// capture first, then the previous dialog is told. Setting the same dialog again re-grabs but
// sends it no WM_CAPTURECHANGED.
void SetCapture(Dialog* dialog) {
  Dialog* losing = g_capture;
  if (g_capture && g_capture->window()) g_capture->window()->releaseMouse();
  g_capture = dialog;
  if (dialog && dialog->window() && dialog->window()->isVisible()) dialog->window()->grabMouse();
  const HWND gaining = dialog ? dialog->GetSafeHwnd() : nullptr;
  TakePressedControlCapture(gaining);
  if (losing && losing != dialog) CaptureLost(losing, gaining);
}

// With no holder nothing is sent; otherwise the holder's drag loops end and it gets
// WM_CAPTURECHANGED with a null gaining window. A pressed control's capture is not touched here.
void ReleaseCapture() {
  Dialog* losing = g_capture;
  if (g_capture && g_capture->window()) g_capture->window()->releaseMouse();
  g_capture = nullptr;
  if (losing) CaptureLost(losing, nullptr);
}

// Only acts when dialog holds the capture. No WM_CAPTURECHANGED is sent, but its drag loops still
// end as on a lost capture.
void DropCapture(Dialog* dialog) {
  if (g_capture != dialog || dialog == nullptr) return;
  if (dialog->window()) dialog->window()->releaseMouse();
  g_capture = nullptr;
  EndDragLoops(dialog);
}

Dialog* GetCapture() { return g_capture; }

void ClipCursor(const RECT* screen) {
  if (screen) {
    g_clip = Normalised(*screen);
  } else {
    g_clip.reset();
  }
}

// Returns false and leaves *screen untouched when no confinement is set.
bool GetClipCursor(RECT* screen) {
  if (!g_clip) return false;
  *screen = *g_clip;
  return true;
}

// Example: clip {0,0,100,50} turns (120,-3) into (99,0). The std::max keeps the upper bound from
// falling below the lower one for an empty clip such as right == left, which std::clamp requires.
POINT ClampToClip(POINT p) {
  if (!g_clip) return p;
  // The right and bottom edges are outside the rectangle, as for the classic confinement.
  p.x = std::clamp<LONG>(p.x, g_clip->left, std::max(g_clip->left, g_clip->right - 1));
  p.y = std::clamp<LONG>(p.y, g_clip->top, std::max(g_clip->top, g_clip->bottom - 1));
  return p;
}

// Without a window the point comes back unchanged; the same holds for ScreenToClient.
POINT ClientToScreen(const Dialog& d, POINT client) {
  return d.window() ? FromQ(d.window()->mapToGlobal(ToQ(client))) : client;
}

POINT ScreenToClient(const Dialog& d, POINT screen) {
  return d.window() ? FromQ(d.window()->mapFromGlobal(ToQ(screen))) : screen;
}

// last stays {0,0} unless a left release accepted, so a cancelled drag writes {0,0} to *end.
bool DragLoop(Dialog& dialog, const std::function<void(POINT)>& onMove, POINT* end) {
  // Moves go to the caller, the left release accepts, right presses are
  // swallowed; Escape, a lost capture and a destroyed window cancel.
  POINT last{};
  const bool ok = DecidingDragLoop(dialog, [&](DragEvent why, POINT p) {
    switch (why) {
      case DragEvent::Move:
        onMove(p);
        return DragDecision::GoOn;
      case DragEvent::LeftUp:
        last = p;
        return DragDecision::Accept;
      case DragEvent::RightDown:
        return DragDecision::GoOn;
      // Escape, CaptureLost and WindowGone all land here and cancel.
      default:
        return DragDecision::Cancel;
    }
  });
  if (end) *end = last;
  return ok;
}

namespace {

// Hands every event of a deciding drag loop to its caller and ends the loop
// as the caller decides.
class DecidingFilter : public QObject {
 public:
  // Registering here and removing in the destructor keeps g_decidingDrags ordered outer to inner
  // for nested loops. decide_ and loop_ are references, valid because DecidingDragLoop owns both
  // for the filter's whole life.
  DecidingFilter(Dialog& d, const std::function<DragDecision(DragEvent, POINT)>& decide, QEventLoop& loop)
      : d_(d), decide_(decide), loop_(loop) {
    g_decidingDrags.push_back(this);
  }
  ~DecidingFilter() override { std::erase(g_decidingDrags, this); }
  Dialog* dialog() const { return &d_; }
  bool accepted() const { return accepted_; }
  // The capture or the window is gone: the loop ends, as the caller decides
  // between keeping and cancelling.
  void End(DragEvent why) {
    // done_ makes each loop decide only once: a destroyed window and a lost capture arriving
    // together call decide_ just once.
    if (done_) return;
    Decide(why, last_, true);
  }

 protected:
  // Installed on the application, so it sees events for every object. Every mouse event is
  // swallowed while the loop runs, including the ones not reported (left press, right release,
  // middle button). Positions are clamped in screen coordinates, then made client-relative to the
  // dialog.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (done_) return QObject::eventFilter(o, e);
    switch (e->type()) {
      case QEvent::MouseMove:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        const POINT p = ScreenToClient(d_, ClampToClip(FromQ(m->globalPosition().toPoint())));
        if (e->type() == QEvent::MouseMove) {
          last_ = p;
          Decide(DragEvent::Move, p, false);
        } else if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::LeftButton) {
          last_ = p;
          Decide(DragEvent::LeftUp, p, false);
        } else if (e->type() == QEvent::MouseButtonPress && m->button() == Qt::RightButton) {
          Decide(DragEvent::RightDown, p, false);
        }
        return true;
      }
      case QEvent::KeyPress:
        // Only Escape is swallowed; other keys reach their widgets during the drag.
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
          Decide(DragEvent::Escape, last_, false);
          return true;
        }
        break;
      case QEvent::WindowDeactivate:
      case QEvent::WindowBlocked:
        // Only the dialog's own top-level window counts. The decision gets the last move or
        // release position.
        if (o == d_.window()) End(DragEvent::CaptureLost);
        break;
      default:
        break;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  // GoOn keeps the loop running unless mustEnd. When the loop must end, only Cancel rejects, so a
  // caller answering GoOn to CaptureLost ends the loop with accepted() true.
  void Decide(DragEvent why, POINT p, bool mustEnd) {
    const DragDecision d = decide_(why, p);
    if (d == DragDecision::GoOn && !mustEnd) return;
    accepted_ = d != DragDecision::Cancel;
    done_ = true;
    // exit makes loop.exec() return once the current event is done; the filter stays installed
    // until then but ignores events.
    loop_.exit();
  }
  bool done_ = false;
  bool accepted_ = false;
  POINT last_{};
  Dialog& d_;
  const std::function<DragDecision(DragEvent, POINT)>& decide_;
  QEventLoop& loop_;
};

// Iterates over a copy because a decision callback may start or end a nested loop and so change
// g_decidingDrags.
void EndDragLoops(Dialog* dialog) {
  for (DecidingFilter* f : std::vector<DecidingFilter*>(g_decidingDrags)) {
    if (f->dialog() == dialog) f->End(DragEvent::CaptureLost);
  }
}

}  // namespace

// Without a window it returns false without calling decide. The destroyed connection uses the loop
// as its context, so it is dropped when the loop goes out of scope. SetCapture runs after the
// filter registers, and may end loops in another dialog that held the capture.
bool DecidingDragLoop(Dialog& dialog, const std::function<DragDecision(DragEvent, POINT)>& decide) {
  if (!dialog.window()) return false;
  QEventLoop loop;
  DecidingFilter filter(dialog, decide, loop);
  QPointer<QWidget> window = dialog.window();
  QObject::connect(window, &QObject::destroyed, &loop, [&filter] { filter.End(DragEvent::WindowGone); });
  SetCapture(&dialog);
  qApp->installEventFilter(&filter);
  loop.exec();
  qApp->removeEventFilter(&filter);
  // Capture is released only if this dialog still holds it. ReleaseCapture ends this dialog's
  // remaining loops, so an outer loop in the same dialog ends too.
  if (GetCapture() == &dialog) ReleaseCapture();
  return filter.accepted();
}

// Ends every loop whose dialog window is dialog's own window or lies inside it; loops of unrelated
// windows keep running.
void EndDragLoopsWithin(const Dialog& dialog) {
  const QWidget* top = dialog.window();
  if (top == nullptr) return;
  // Innermost first, so each loop returns into the one around it.
  std::vector<DecidingFilter*> running(g_decidingDrags.rbegin(), g_decidingDrags.rend());
  for (DecidingFilter* f : running) {
    const QWidget* w = f->dialog()->window();
    if (w != nullptr && (w == top || top->isAncestorOf(w))) f->End(DragEvent::CaptureLost);
  }
}

bool SetDialogCursor(Dialog& dialog, DragCursor cursor) {
  if (!dialog.window()) return false;
  // The DragCursor value indexes this table directly, without a range check, so enumerator order
  // maps to these shapes in turn.
  static const Qt::CursorShape shapes[] = {Qt::ArrowCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                           Qt::SizeAllCursor};
  dialog.window()->setCursor(shapes[static_cast<int>(cursor)]);
  return true;
}

// ---- RectTracker ------------------------------------------------------------------

RECT RectTracker::HandleRect(int hit) const { return HandleRectAt(m_rect, hit); }

// Example: rect {10,10,50,30}, size 6, inside style: hitTopRight gives {44,10,50,16}, hitTop gives
// x = (10+50-6)/2 = 27, so {27,10,33,16}. The outside style makes hitTopLeft {4,4,10,10}. An
// unknown hit gives an empty RECT.
RECT RectTracker::HandleRectAt(const RECT& rect, int hit) const {
  const RECT r = Normalised(rect);
  const int s = m_nHandleSize;
  const bool outside = (m_nStyle & resizeOutside) != 0;
  // Corner and edge handles sit outside the rectangle or just inside it.
  const LONG xl = outside ? r.left - s : r.left, xr = outside ? r.right : r.right - s;
  const LONG yt = outside ? r.top - s : r.top, yb = outside ? r.bottom : r.bottom - s;
  const LONG xm = (r.left + r.right - s) / 2, ym = (r.top + r.bottom - s) / 2;
  LONG x = 0, y = 0;
  switch (hit) {
    case hitTopLeft: x = xl; y = yt; break;
    case hitTopRight: x = xr; y = yt; break;
    case hitBottomRight: x = xr; y = yb; break;
    case hitBottomLeft: x = xl; y = yb; break;
    case hitTop: x = xm; y = yt; break;
    case hitRight: x = xr; y = ym; break;
    case hitBottom: x = xm; y = yb; break;
    case hitLeft: x = xl; y = ym; break;
    default: return RECT{};
  }
  return RECT{x, y, x + s, y + s};
}

RECT RectTracker::GetTrueRect() const {
  RECT r = Normalised(m_rect);
  if (m_nStyle & resizeOutside) {
    r.left -= m_nHandleSize;
    r.top -= m_nHandleSize;
    r.right += m_nHandleSize;
    r.bottom += m_nHandleSize;
  }
  return r;
}

// Handles are tested first, in hit order, so a handle overlapping the rectangle wins over
// hitMiddle, and an outside handle hits even beyond the rectangle. Handles only count when a
// resize style is set.
int RectTracker::HitTest(POINT p) const {
  if (m_nStyle & (resizeInside | resizeOutside)) {
    for (int hit = hitTopLeft; hit <= hitLeft; ++hit) {
      if (Inside(HandleRect(hit), p)) return hit;
    }
  }
  return Inside(Normalised(m_rect), p) ? hitMiddle : hitNothing;
}

void RectTracker::Draw(QPainter& painter) const {
  const RECT r = Normalised(m_rect);
  painter.save();
  QPen pen(Qt::black);
  pen.setStyle((m_nStyle & dottedLine) ? Qt::DotLine : Qt::SolidLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // With a one-pixel pen, width right-left-1 covers pixels left to right-1, the rectangle's own
  // edge pixels. dottedLine takes precedence over solidLine for the pen style.
  if (m_nStyle & (solidLine | dottedLine)) painter.drawRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
  if (m_nStyle & (resizeInside | resizeOutside)) {
    for (int hit = hitTopLeft; hit <= hitLeft; ++hit) {
      const RECT h = HandleRect(hit);
      painter.fillRect(h.left, h.top, h.right - h.left, h.bottom - h.top, Qt::black);
    }
  }
  painter.restore();
}

// Each call starts again from the drag's starting rectangle with the total offset, so rounding
// never accumulates. Example: from {10,10,50,30}, hitLeft, dx 60: left becomes 70, then without
// allowInvert is clamped to 50, giving zero width.
void RectTracker::Adjust(int hit, int dx, int dy, const RECT& from, bool allowInvert) {
  RECT r = from;
  const bool left = hit == hitTopLeft || hit == hitBottomLeft || hit == hitLeft;
  const bool right = hit == hitTopRight || hit == hitBottomRight || hit == hitRight;
  const bool top = hit == hitTopLeft || hit == hitTopRight || hit == hitTop;
  const bool bottom = hit == hitBottomLeft || hit == hitBottomRight || hit == hitBottom;
  if (hit == hitMiddle) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
  if (left) r.left += dx;
  if (right) r.right += dx;
  if (top) r.top += dy;
  if (bottom) r.bottom += dy;
  if (!allowInvert) {
    // An edge dragged past the opposite one stops there.
    if (left) r.left = std::min(r.left, r.right);
    if (right) r.right = std::max(r.right, r.left);
    if (top) r.top = std::min(r.top, r.bottom);
    if (bottom) r.bottom = std::max(r.bottom, r.top);
  }
  m_rect = r;
}

bool RectTracker::Track(Dialog& dialog, POINT start, bool allowInvert) {
  return TrackFrom(dialog, POINT{0, 0}, start, allowInvert);
}

// The offset subtracts origin and start. Example: origin {100,40}, start (20,15), pointer at
// (130,60) gives dx 10 and dy 5. A cancel restores the exact saved rectangle and tells the step
// hook. After an accept it returns whether any edge differs from the saved, unnormalised
// rectangle, so normalising a reversed one counts as a change.
bool RectTracker::TrackFrom(Dialog& dialog, POINT origin, POINT start, bool allowInvert) {
  const int hit = HitTest(start);
  if (hit == hitNothing) return false;
  const RECT saved = m_rect;
  const RECT from = Normalised(m_rect);
  // The loop gives the dialog's client coordinates; the rectangle's are origin-based.
  auto move = [&](POINT p) {
    Adjust(hit, p.x - origin.x - start.x, p.y - origin.y - start.y, from, allowInvert);
    if (m_stepHook) m_stepHook(m_rect);
    dialog.Invalidate();
  };
  POINT end{};
  if (!DragLoop(dialog, move, &end)) {
    m_rect = saved;
    if (m_stepHook) m_stepHook(m_rect);
    dialog.Invalidate();
    return false;
  }
  move(end);
  return m_rect.left != saved.left || m_rect.top != saved.top || m_rect.right != saved.right ||
         m_rect.bottom != saved.bottom;
}

bool RectTracker::SetCursor(Dialog& dialog, int hit) const {
  // The hit code indexes the table directly; codes outside hitTopLeft..hitMiddle return false and
  // leave the cursor as it was.
  if (!dialog.window() || hit < hitTopLeft || hit > hitMiddle) return false;
  static const Qt::CursorShape shapes[] = {Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeFDiagCursor,
                                           Qt::SizeBDiagCursor, Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                           Qt::SizeVerCursor,   Qt::SizeHorCursor,   Qt::SizeAllCursor};
  dialog.window()->setCursor(shapes[hit]);
  return true;
}

bool RectTracker::Track(Dialog& dialog, const Control& window, POINT start, bool allowInvert) {
  // Start and loop points are taken relative to the top-left of the control's GetWindowRect.
  const RECT w = window.GetWindowRect();
  return TrackFrom(dialog, POINT{w.left, w.top}, start, allowInvert);
}

// Draws the given rectangle, not m_rect. Pen, brush and raster operation are restored after the
// frame, so the dc keeps its settings.
void RectTracker::Draw(HDC dc, const RECT& rect) const {
  const RECT r = Normalised(rect);
  const COLORREF black = qel::Rgb(0, 0, 0);
  if (m_nStyle & (solidLine | dottedLine)) {
    // The frame is one pixel outside the rectangle, so that it leaves the
    // rectangle's own pixels to what is drawn there.
    const Pen pen = SelectPen(dc, Pen{black, 1});
    const Brush brush = SelectBrush(dc, kNullBrush);
    const int rop = SetROP2(dc, R2_COPYPEN);
    qel::Rectangle(dc, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    SetROP2(dc, rop);
    SelectBrush(dc, brush);
    SelectPen(dc, pen);
  }
  if (m_nStyle & (resizeInside | resizeOutside)) {
    for (int hit = hitTopLeft; hit <= hitLeft; ++hit) FillRect(dc, HandleRectAt(r, hit), black);
  }
}

}  // namespace qel::ui
