// The line and polygon trackers.
#include "region_trackers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "live_picture.h"
#include "qel/draw.h"
#include "qel/ui/mouse.h"

namespace qel::config {

namespace {

// Handles are squares of kHandleSize pixels centred on a point; this is the offset from the centre
// to their left or top side.
constexpr int kHalfHandle = CTrackerBase::kHandleSize / 2;
// The hit code that the SetCursor methods accept. Any other area of the window leaves the cursor
// to the caller.
constexpr int kHtClient = 1;
constexpr COLORREF kRed = 0x0000FF;

// Draws with the context's current pen and leaves the current position at the second end.
void Segment(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

}  // namespace

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN gives 0, and values beyond int's
// range stop at its limits. Every scaled coordinate goes through here, so no out-of-range
// double-to-int conversion happens.
int SaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// ---- CLineList ----------------------------------------------------------------

CLineList::~CLineList() {
  // The list owns its items; destruction deletes each one in order.
  while (head != nullptr) {
    CLineItem* next = head->next;
    delete head;
    head = next;
  }
}

// Walks the pointer-to-next links to the tail, so appending is linear in the list's length.
// Clearing next first makes the item end the list, even if it came from another one.
void CLineList::Append(CLineItem* item) {
  item->next = nullptr;
  CLineItem** at = &head;
  while (*at != nullptr) at = &(*at)->next;
  *at = item;
}

// Returns the first item with this index, so a duplicate index is never found. Returns null when
// no item matches.
CLineItem* CLineList::Find(int index) const {
  for (CLineItem* i = head; i != nullptr; i = i->next) {
    if (i->index == index) return i;
  }
  return nullptr;
}

// ---- CTrackerBase ---------------------------------------------------------------

void CTrackerBase::SetClientSize(int cw, int ch) {
  // Negative sizes become 0. A zero width or height disables Scale, Track and SetCursor.
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  m_cw = std::max(cw, 0);
  m_ch = std::max(ch, 0);
}

int CTrackerBase::ClientWidth() const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  return m_cw;
}

int CTrackerBase::ClientHeight() const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  return m_ch;
}

// Half-open square: with handle size s, a vertex at x covers x - s/2 up to, but not including, x -
// s/2 + s. The same holds for y.
bool CTrackerBase::InHandle(int px, int py, int x, int y) {
  const int left = x - kHalfHandle, top = y - kHalfHandle;
  return px >= left && px < left + kHandleSize && py >= top && py < top + kHandleSize;
}

// Projects the point onto the segment, with t clamped to [0,1], so a point past an end is measured
// to that end. Segments with squared length of 2 or less use t = 0. For (0,0)-(10,0), the point
// (5,3) is 3 away and near; (5,4) is 4 away and not.
bool CTrackerBase::IsNearSegment(int x, int y, int x1, int y1, int x2, int y2) {
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  const double n = dx * dx + dy * dy;
  double t = 0;
  if (n > 2) t = std::clamp(((static_cast<double>(x) - x1) * dx + (static_cast<double>(y) - y1) * dy) / n, 0.0, 1.0);
  const double ex = x - (x1 + t * dx), ey = y - (y1 + t * dy);
  return SaturateToInt(std::sqrt(ex * ex + ey * ey)) < 4;
}

// Factors from the tracker's client pixels to the drawing surface. A client of 352 x 288 drawn at
// 704 x 576 gives 2.0 and 2.0. The result is false when any size is not positive, and the callers
// then draw nothing.
bool CTrackerBase::Scale(int sw, int sh, double* fx, double* fy) const {
  if (sw <= 0 || sh <= 0 || m_cw <= 0 || m_ch <= 0) return false;
  *fx = static_cast<double>(sw) / m_cw;
  *fy = static_cast<double>(sh) / m_ch;
  return true;
}

// Shifts p by the video control's window-rect corner, giving coordinates relative to the video
// window. The dialog argument is not used.
POINT CTrackerBase::ToVideo(ui::Dialog&, const ui::Control& video, POINT p) {
  const RECT r = video.GetWindowRect();
  return POINT{p.x - r.left, p.y - r.top};
}

// The first end's square is built from its top side down; the second end's from y + kHalfHandle,
// with its vertical sides given in the other order.
void CTrackerBase::DrawHandle(HDC dc, int x, int y, bool second) {
  const int left = x - kHalfHandle;
  if (second) {
    qel::Rectangle(dc, left, y + kHalfHandle, left + kHandleSize, y + kHalfHandle - kHandleSize);
  } else {
    qel::Rectangle(dc, left, y - kHalfHandle, left + kHandleSize, y - kHalfHandle + kHandleSize);
  }
}

// ---- CLineTracker ----------------------------------------------------------------

void CLineTracker::DrawLine(HDC dc, int sw, int sh, int x1, int y1, int x2, int y2) const {
  // Holds the lock because the drawing runs on the player's thread while the dialog may be
  // changing the tracker.
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  double fx = 0, fy = 0;
  if (dc == nullptr || !Scale(sw, sh, &fx, &fy)) return;
  DcState keep(dc);
  SelectPen(dc, Pen{kRed, 2});
  Segment(dc, SaturateToInt(x1 * fx), SaturateToInt(y1 * fy), SaturateToInt(x2 * fx), SaturateToInt(y2 * fy));
}

// Builds a bar through the line's midpoint, perpendicular to it and a quarter of its length long.
// For (0,0)-(80,0), it gives a = (40,-10) and b = (40,10). A vertical line has |dx| = 0, so it
// takes |dy| as its length: (0,0)-(0,80) yields (10,40) and (-10,40), swapped so that a is the
// left end.
void CLineTracker::DirectionBar(int x1, int y1, int x2, int y2, POINT* a, POINT* b) {
  const int dx = x1 - x2, dy = y1 - y2;
  const float angle = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
  const float c = std::cos(angle), s = std::sin(angle);
  float len = std::fabs(c) > 0 ? static_cast<float>(std::abs(dx)) / std::fabs(c) : 0.0f;
  if (SaturateToInt(len) == 0) len = static_cast<float>(std::abs(dy));
  const float h = len / 2, q = h / 4;
  *a = POINT{x2 + SaturateToInt(c * h - s * q), y2 + SaturateToInt(s * h + c * q)};
  *b = POINT{x2 + SaturateToInt(c * h + s * q), y2 + SaturateToInt(s * h - c * q)};
  if (x1 == x2 && a->x > b->x) std::swap(*a, *b);
}

// The tip is at t. The base lies z back toward f and is z wide, where z is a quarter of the f-t
// distance clamped to [2,10]. For f = (-10,40) and t = (10,40): z = 5, giving corners (10,40),
// (5,38) and (5,42).
void CLineTracker::ArrowCorners(POINT f, POINT t, POINT corners[3]) {
  const LONG dx = f.x - t.x, dy = f.y - t.y;
  const float angle = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
  const float c = std::cos(angle), s = std::sin(angle);
  float len = std::fabs(c) > 0 ? static_cast<float>(std::abs(dx)) / std::fabs(c) : 0.0f;
  if (SaturateToInt(len) == 0) len = static_cast<float>(std::abs(dy));
  const float z = std::clamp(len / 4, 2.0f, 10.0f);
  corners[0] = t;
  corners[1] = POINT{t.x + SaturateToInt(z * c - z / 2 * s), t.y + SaturateToInt(z * s + z / 2 * c)};
  corners[2] = POINT{t.x + SaturateToInt(z * c + z / 2 * s), t.y + SaturateToInt(z * s - z / 2 * c)};
}

// Draws the arrowhead pointing at t and restores the caller's fill mode afterwards.
void CLineTracker::DrawDirectionArrow(HDC dc, POINT f, POINT t) {
  POINT k[3];
  ArrowCorners(f, t, k);
  // The path holds the triangle twice; filled by winding it stays filled.
  const int fill = SetPolyFillMode(dc, WINDING);
  BeginPath(dc);
  MoveToEx(dc, k[0].x, k[0].y, nullptr);
  LineTo(dc, k[1].x, k[1].y);
  LineTo(dc, k[2].x, k[2].y);
  LineTo(dc, k[0].x, k[0].y);
  MoveToEx(dc, k[1].x, k[1].y, nullptr);
  LineTo(dc, k[2].x, k[2].y);
  LineTo(dc, k[0].x, k[0].y);
  EndPath(dc);
  StrokeAndFillPath(dc);
  SetPolyFillMode(dc, fill);
}

// For each selected line, this draws handles at both ends. When showDirection is set, it also
// draws the crossing bar and an arrowhead: direction 2 points at the bar's a end, and any other
// value points at b.
void CLineTracker::DrawSelection(HDC dc, int sw, int sh) const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  double fx = 0, fy = 0;
  if (dc == nullptr || !Scale(sw, sh, &fx, &fy)) return;
  DcState keep(dc);
  SelectBrush(dc, Brush{kHandleColour, false});
  for (const CLineItem* item : m_selection) {
    const int x1 = SaturateToInt(item->x1 * fx), y1 = SaturateToInt(item->y1 * fy);
    const int x2 = SaturateToInt(item->x2 * fx), y2 = SaturateToInt(item->y2 * fy);
    DrawHandle(dc, x1, y1, false);
    DrawHandle(dc, x2, y2, true);
    if (item->showDirection == 0) continue;
    POINT a{}, b{};
    DirectionBar(x1, y1, x2, y2, &a, &b);
    DcState mark(dc);  // the next line's handles take the context's own pen again
    SelectPen(dc, Pen{kRed, 1});
    Segment(dc, a.x, a.y, b.x, b.y);
    if (item->direction == 2) {
      DrawDirectionArrow(dc, b, a);
    } else {
      DrawDirectionArrow(dc, a, b);
    }
  }
}

// Tests against m_cur, the line that the last HitTest loaded; the caller must have set it.
bool CLineTracker::IsNearLine(int x, int y) const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  return IsNearSegment(x, y, m_cur[0], m_cur[1], m_cur[2], m_cur[3]);
}

// Loads m_cur and m_item from each selected line before testing it, so on a hit they describe that
// line. Within a line, the second end (1) wins over the first end (0), which wins over the body
// (2). A miss clears both and returns -1.
int CLineTracker::HitTest(int x, int y) {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  for (CLineItem* item : m_selection) {
    m_cur[0] = item->x1;
    m_cur[1] = item->y1;
    m_cur[2] = item->x2;
    m_cur[3] = item->y2;
    m_item = item;
    if (InHandle(x, y, item->x2, item->y2)) return 1;
    if (InHandle(x, y, item->x1, item->y1)) return 0;
    if (IsNearLine(x, y)) return 2;
  }
  m_item = nullptr;
  std::fill(std::begin(m_cur), std::end(m_cur), 0);
  return -1;
}

// Returns the vector by value, so the caller can walk it without holding the lock.
std::vector<CLineItem*> CLineTracker::Selection() const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  return m_selection;
}

// Rebuilds the selection from every line near the point; overlapping lines are all selected. The
// lock is released before TrackHandle so that the player's thread can keep drawing during the
// drag. Returns true when a drag was accepted or when anything is selected.
bool CLineTracker::Track(ui::Dialog& dialog, ui::VideoStatic& video, CLineList& list, POINT dialogPoint) {
  int hit = -1;
  POINT p{};
  {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (m_cw <= 0 || m_ch <= 0) return false;
    p = ToVideo(dialog, video, dialogPoint);
    m_selection.clear();
    for (CLineItem* i = list.head; i != nullptr; i = i->next) {
      if (IsNearSegment(p.x, p.y, i->x1, i->y1, i->x2, i->y2)) m_selection.push_back(i);
    }
    hit = HitTest(p.x, p.y);
  }
  if (hit >= 0 && TrackHandle(hit, dialog, video, p) != 0) return true;
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  return !m_selection.empty();
}

// An end drag keeps the cursor 2 pixels inside the window. For a body drag, in a 352 x 288 window
// with the line (100,50)-(200,150) grabbed at (150,100), the cursor is confined to
// (52,52)-(300,236). At x = 52 the left end sits at 2.
void CLineTracker::ClipDragCursor(ui::Dialog& dialog, const ui::Control& video, POINT pos, int hit) const {
  if (hit < 0) return;
  const LONG cw = m_cw, ch = m_ch;
  if (hit == 0 || hit == 1) {
    ConfineToVideo(dialog, video, RECT{2, 2, cw - 2, ch - 2});
    return;
  }
  // The whole line stays 2 pixels inside the window, whichever end is left.
  const LONG minX = std::min(m_cur[0], m_cur[2]), maxX = std::max(m_cur[0], m_cur[2]);
  const LONG minY = std::min(m_cur[1], m_cur[3]), maxY = std::max(m_cur[1], m_cur[3]);
  ConfineToVideo(dialog, video, RECT{pos.x - minX + 2, pos.y - minY + 2, cw + pos.x - maxX - 2, ch + pos.y - maxY - 2});
}

// The drag loop draws this once to show the line and once more to take it away, before each new
// position is drawn.
void CLineTracker::DrawRubberLine(ui::VideoStatic& video) const {
  video.InvertLine(POINT{m_cur[0], m_cur[1]}, POINT{m_cur[2], m_cur[3]});
}

// Returns 0 if the mouse is already captured, the hit code is out of range or no line is loaded.
// m_cur is saved so that a cancel can restore both the tracker and the item.
int CLineTracker::TrackHandle(int hit, ui::Dialog& dialog, ui::VideoStatic& video, POINT start) {
  if (hit < 0 || hit > 2 || ui::GetCapture() != nullptr) return 0;
  int saved[4] = {};
  CLineItem* item = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (m_item == nullptr || m_cw <= 0 || m_ch <= 0) return 0;
    item = m_item;
    std::copy(std::begin(m_cur), std::end(m_cur), saved);
    ClipDragCursor(dialog, video, start, hit);
  }
  POINT last = start;
  bool rubber = false;
  // Escape and the right button cancel. A lost capture or a closed window keeps the line where it
  // is. Each move erases the previous rubber line before drawing the new one.
  const bool accepted = ui::DecidingDragLoop(dialog, [&](ui::DragEvent e, POINT at) {
    switch (e) {
      case ui::DragEvent::Escape:
      case ui::DragEvent::RightDown:
        return ui::DragDecision::Cancel;
      case ui::DragEvent::CaptureLost:
      case ui::DragEvent::WindowGone:
        return ui::DragDecision::Accept;
      case ui::DragEvent::Move:
      case ui::DragEvent::LeftUp:
        break;
    }
    if (rubber) DrawRubberLine(video);
    const POINT p = ToVideo(dialog, video, at);
    {
      std::lock_guard<std::recursive_mutex> lk(m_lock);
      if (hit == 0 || hit == 1) {
        // Hit 0 moves the first end (m_cur[0..1]) and hit 1 the second (m_cur[2..3]).
        m_cur[2 * hit] = p.x;
        m_cur[2 * hit + 1] = p.y;
      } else {
        // A body drag moves both ends by the step since the previous event, so the offset from the
        // grab point is kept.
        const LONG dx = p.x - last.x, dy = p.y - last.y;
        m_cur[0] += dx;
        m_cur[2] += dx;
        m_cur[1] += dy;
        m_cur[3] += dy;
        last = p;
      }
    }
    DrawRubberLine(video);
    rubber = true;
    return e == ui::DragEvent::LeftUp ? ui::DragDecision::Accept : ui::DragDecision::GoOn;
  });
  // A window closed during the drag took its video window with it.
  if (rubber && dialog.HasWindow()) DrawRubberLine(video);
  // Releases the cursor confinement set by ClipDragCursor, on every outcome.
  ui::ClipCursor(nullptr);
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (!accepted) {
    std::copy(std::begin(saved), std::end(saved), m_cur);
    item->x1 = saved[0];
    item->y1 = saved[1];
    item->x2 = saved[2];
    item->y2 = saved[3];
    return 0;
  }
  // Keeps the ends ordered by x. Dragging the first end to x = 300 past a second end at x = 200
  // stores the line as (200,...)-(300,...).
  if (m_cur[0] > m_cur[2]) {
    std::swap(m_cur[0], m_cur[2]);
    std::swap(m_cur[1], m_cur[3]);
  }
  item->x1 = m_cur[0];
  item->y1 = m_cur[1];
  item->x2 = m_cur[2];
  item->y2 = m_cur[3];
  return 1;
}

// Flips the first selected line in list order: 2 becomes 1, and any other value, including 0,
// becomes 2. Returns the new direction, or 0 when no listed line is selected.
int CLineTracker::SwitchDirection(CLineList& list) {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  for (CLineItem* i = list.head; i != nullptr; i = i->next) {
    if (std::find(m_selection.begin(), m_selection.end(), i) == m_selection.end()) continue;
    i->direction = i->direction == 2 ? 1 : 2;
    return i->direction;
  }
  return 0;
}

bool CLineTracker::SetCursor(ui::Dialog& dialog, ui::VideoStatic& video, POINT dialogPoint, int hitCode) {
  // The cursor follows the HitTest code: first end gives NWSE, second end NESW, and the body
  // SizeAll.
  if (hitCode != kHtClient) return false;
  int hit = -1;
  {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (m_cw <= 0 || m_ch <= 0) return false;
    const POINT p = ToVideo(dialog, video, dialogPoint);
    hit = HitTest(p.x, p.y);
  }
  static const ui::DragCursor cursors[] = {ui::DragCursor::SizeNWSE, ui::DragCursor::SizeNESW,
                                           ui::DragCursor::SizeAll};
  return hit >= 0 && ui::SetDialogCursor(dialog, cursors[hit]);
}

// ---- CPolyTracker ----------------------------------------------------------------

void CPolyTracker::SetPolygonLocked(const POINT* points, const int* origins, int count) {
  // A null origins array gives each vertex its own index. Inserted vertices carry -1 instead. The
  // caller holds the lock and has already checked count.
  for (int i = 0; i < count; ++i) {
    m_points[i] = points[i];
    m_origins[i] = origins != nullptr ? origins[i] : i;
  }
  m_count = count;
  ClearHit();
}

void CPolyTracker::ClearHit() {
  m_hitVertex = -1;
  m_hitEdge = -1;
}

// Rejects null or counts outside 3..kMaxPoints and keeps the old polygon. The insertion limit
// m_max is not applied here.
bool CPolyTracker::SetPolygon(const POINT* points, int count) {
  if (points == nullptr || count < 3 || count > kMaxPoints) return false;
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  SetPolygonLocked(points, nullptr, count);
  return true;
}

// The caller's array must hold kMaxPoints entries. origins is optional, and the return value is
// the point count.
int CPolyTracker::GetPolygon(POINT points[kMaxPoints], int* origins) const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  std::copy(m_points, m_points + m_count, points);
  if (origins != nullptr) std::copy(m_origins, m_origins + m_count, origins);
  return m_count;
}

int CPolyTracker::PointCount() const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  return m_count;
}

void CPolyTracker::SetMaxPoints(int max) {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  // A limit of 20 becomes kMaxPoints and a limit of 1 becomes 3. The limit only stops edge hits
  // (and so insertions); it never trims existing points.
  m_max = std::clamp(max, 3, kMaxPoints);
}

void CPolyTracker::SetPenColour(COLORREF colour) {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  m_pen = colour;
}

// The hit edge gives 2. The edge starting at the hit vertex gives 0 and the edge ending at it
// gives 1. With 5 points and vertex 0 hit, edge 0 gives 0, edge 4 gives 1 and the others give -1.
int CPolyTracker::HitState(int edge) const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (edge < 0 || edge >= m_count) return -1;
  if (edge == m_hitEdge) return 2;
  if (m_hitVertex < 0) return -1;
  if (edge == m_hitVertex) return 0;
  return edge == (m_hitVertex + m_count - 1) % m_count ? 1 : -1;
}

// Walks the edges in order. Within one edge, its two vertex handles win over the edge itself. When
// the polygon has reached m_max points, a point near an edge returns -1 and ends the test there.
int CPolyTracker::HitTest(int x, int y) {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  ClearHit();
  for (int i = 0; i < m_count; ++i) {
    const int next = (i + 1) % m_count;
    const POINT a = m_points[i], b = m_points[next];
    if (InHandle(x, y, a.x, a.y)) {
      m_hitVertex = i;
      return 0;
    }
    if (InHandle(x, y, b.x, b.y)) {
      m_hitVertex = next;
      return 0;
    }
    if (IsNearSegment(x, y, a.x, a.y, b.x, b.y)) {
      if (m_count >= m_max) return -1;
      m_hitEdge = i;
      return 2;
    }
  }
  return -1;
}

// Removes the hit vertex only while at least 4 points exist, so a polygon never drops below 3.
// Origins of the survivors are kept, and the hit is cleared.
void CPolyTracker::DeletePoint() {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (m_count < 4 || m_hitVertex < 0) return;
  POINT points[kMaxPoints];
  int origins[kMaxPoints];
  int n = 0;
  for (int i = 0; i < m_count; ++i) {
    if (i == m_hitVertex) continue;
    points[n] = m_points[i];
    origins[n++] = m_origins[i];
  }
  SetPolygonLocked(points, origins, n);
}

// Needs a non-zero client size and a polygon, and a hit under the mouse. The drag runs without the
// lock held.
bool CPolyTracker::Track(ui::Dialog& dialog, ui::VideoStatic& video, POINT dialogPoint) {
  {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (m_cw <= 0 || m_ch <= 0 || m_count == 0) return false;
    const POINT p = ToVideo(dialog, video, dialogPoint);
    if (HitTest(p.x, p.y) < 0) return false;
  }
  return TrackLoop(dialog, video);
}

bool CPolyTracker::TrackLoop(ui::Dialog& dialog, ui::VideoStatic& video) {
  // Returns false only when the mouse is already captured; a cancelled drag still returns true.
  if (ui::GetCapture() != nullptr) return false;
  POINT saved[kMaxPoints];
  // The copy to go back to, taken again after an insertion.
  const auto begin = [&] {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    std::copy(std::begin(m_points), std::end(m_points), saved);
    ConfineToVideo(dialog, video, RECT{2, 2, m_cw - 2, m_ch - 2});
  };
  begin();
  // Escape and the right button put the saved points back but keep the drag going. Only LeftUp, a
  // lost capture or a closed window ends it.
  ui::DecidingDragLoop(dialog, [&](ui::DragEvent e, POINT at) {
    switch (e) {
      case ui::DragEvent::CaptureLost:
      case ui::DragEvent::WindowGone:
        return ui::DragDecision::Accept;
      case ui::DragEvent::Escape:
      case ui::DragEvent::RightDown: {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        std::copy(std::begin(saved), std::end(saved), m_points);
        return ui::DragDecision::GoOn;
      }
      case ui::DragEvent::Move:
      case ui::DragEvent::LeftUp:
        break;
    }
    const POINT p = ToVideo(dialog, video, at);
    std::unique_lock<std::recursive_mutex> lk(m_lock);
    if (m_hitEdge >= 0) {
      // The first step from an edge inserts a vertex after the edge's first
      // one; the new vertex is the one that moves from then on.
      if (m_count >= kMaxPoints) return ui::DragDecision::Cancel;
      const int k = m_hitEdge;
      // Opens a slot after the edge's first vertex. With 4 points and edge 2 hit, vertex 3 moves
      // to index 4, the new point takes index 3 and the count becomes 5.
      std::copy_backward(m_points + k + 1, m_points + m_count, m_points + m_count + 1);
      std::copy_backward(m_origins + k + 1, m_origins + m_count, m_origins + m_count + 1);
      m_points[k + 1] = p;
      m_origins[k + 1] = -1;
      ++m_count;
      ClearHit();
      m_hitVertex = k + 1;
      lk.unlock();
      // Takes the saved copy again, so Escape now returns the new vertex to where it was inserted
      // rather than dropping it.
      begin();
      return ui::DragDecision::GoOn;
    }
    // Moves only the hit vertex to the cursor. LeftUp ends the drag with the polygon as it now is.
    if (m_hitVertex >= 0 && m_hitVertex < m_count) m_points[m_hitVertex] = p;
    return e == ui::DragEvent::LeftUp ? ui::DragDecision::Accept : ui::DragDecision::GoOn;
  });
  ui::ClipCursor(nullptr);
  return true;
}

// Draws the closed outline with the tracker's pen colour at width 2; the last edge joins the last
// point back to the first.
void CPolyTracker::DrawLines(HDC dc, int sw, int sh) const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  double fx = 0, fy = 0;
  if (dc == nullptr || !Scale(sw, sh, &fx, &fy)) return;
  DcState keep(dc);
  SelectPen(dc, Pen{m_pen, 2});
  for (int i = 0; i < m_count; ++i) {
    const POINT a = m_points[i], b = m_points[(i + 1) % m_count];
    Segment(dc, SaturateToInt(a.x * fx), SaturateToInt(a.y * fy), SaturateToInt(b.x * fx), SaturateToInt(b.y * fy));
  }
}

void CPolyTracker::DrawHandles(HDC dc, int sw, int sh) const {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  double fx = 0, fy = 0;
  if (dc == nullptr || !Scale(sw, sh, &fx, &fy)) return;
  DcState keep(dc);
  SelectBrush(dc, Brush{kHandleColour, false});
  // A vertex under the mouse shows its own handle and its neighbours'; an
  // edge under the mouse shows its two ends.
  for (int i = 0; i < m_count; ++i) {
    // Each involved edge draws both of its ends, so a hit vertex also shows the handles of its two
    // neighbours.
    if (HitState(i) == -1) continue;
    const POINT a = m_points[i], b = m_points[(i + 1) % m_count];
    DrawHandle(dc, SaturateToInt(a.x * fx), SaturateToInt(a.y * fy), false);
    DrawHandle(dc, SaturateToInt(b.x * fx), SaturateToInt(b.y * fy), true);
  }
}

// A vertex gives NWSE. An edge gives NESW only when the polygon has room for another point, since
// HitTest reports a full polygon's edges as -1.
bool CPolyTracker::SetCursor(ui::Dialog& dialog, ui::VideoStatic& video, POINT dialogPoint, int hitCode) {
  if (hitCode != kHtClient) return false;
  int hit = -1;
  {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (m_cw <= 0 || m_ch <= 0 || m_count == 0) return false;
    const POINT p = ToVideo(dialog, video, dialogPoint);
    hit = HitTest(p.x, p.y);
  }
  if (hit == 0) return ui::SetDialogCursor(dialog, ui::DragCursor::SizeNWSE);
  if (hit == 2) return ui::SetDialogCursor(dialog, ui::DragCursor::SizeNESW);
  return false;
}

}  // namespace qel::config
