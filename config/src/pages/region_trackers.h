// The line and polygon trackers of the region editors: pick, drag, insert and
// delete the points of lines and polygons over a channel's live picture, and
// draw them into the pictures.
//
// Geometry is kept in the video window's client pixels, where the mouse
// works; the drawing scales it to the surface the live view hands to its
// drawing callback, so positions stay right whatever the picture's size.
// Nothing is tracked or drawn while the window or the surface has no size.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "qel/ui/controls.h"
#include "qel/ui/dialog.h"
#include "qel/wintypes.h"

namespace qel::config {

// The one conversion of a floating-point value to int: truncates toward zero
// and saturates at the ends of the int range (NaN gives 0).
int SaturateToInt(double v);

// A line: a trip line of the line tracker, or one edge of a polygon.
class CLineItem {
 public:
  virtual ~CLineItem() = default;
  int index = 0;          // the line's place in its region record
  int enabled = 1;        // drawn when non-zero
  CLineItem* next = nullptr;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int showDirection = 0;  // the direction mark is drawn while the line is selected
  int direction = 2;      // 0 off, 1 or 2 the crossing direction
  int hitState = -1;      // -1 none, 0 first point, 1 second point, 2 body (polygon edges)
};

// The lines of an editor, in the order appended; it owns them.
class CLineList {
 public:
  CLineList() = default;
  CLineList(const CLineList&) = delete;
  CLineList& operator=(const CLineList&) = delete;
  virtual ~CLineList();
  void Append(CLineItem* item);
  CLineItem* Find(int index) const;
  CLineItem* head = nullptr;
};

// What the trackers share: the handle size and colour, the video window's
// client size and the lock that guards what the drawing reads.
class CTrackerBase {
 public:
  static constexpr int kHandleSize = 7;
  static constexpr COLORREF kHandleColour = 0x00FF00;
  // The video window's client size; geometry is kept in its pixels.
  void SetClientSize(int cw, int ch);
  int ClientWidth() const;
  int ClientHeight() const;
  // The lock the drawing takes; an owner takes it to change what is drawn.
  std::recursive_mutex& Lock() const { return m_lock; }
  // The handle square around a point: left and top edges inside, right and bottom outside.
  static bool InHandle(int px, int py, int x, int y);
  // Whether (x, y) lies within 4 of the segment (x1, y1)-(x2, y2).
  static bool IsNearSegment(int x, int y, int x1, int y1, int x2, int y2);
  // A dialog position in the video window's client pixels; a position beside
  // the window stays outside it, where nothing is hit.
  static POINT ToVideo(ui::Dialog& dialog, const ui::Control& video, POINT dialogPoint);

 protected:
  // A point of the window scaled to the surface; false when either has no size.
  bool Scale(int sw, int sh, double* fx, double* fy) const;
  // Draws the handle squares of a point (the second end's square as the line tracker places it).
  static void DrawHandle(HDC dc, int x, int y, bool second);

  mutable std::recursive_mutex m_lock;
  int m_cw = 0, m_ch = 0;
};

class CLineTracker : public CTrackerBase {
 public:
  CLineTracker() = default;
  virtual ~CLineTracker() = default;

  // Drawing (the player's thread): one line in red, two pixels wide, at
  // window coordinates scaled to a surface of sw x sh.
  void DrawLine(HDC dc, int sw, int sh, int x1, int y1, int x2, int y2) const;
  // The end handles of every selected line and, where it shows its
  // direction, its direction mark.
  void DrawSelection(HDC dc, int sw, int sh) const;

  // -1 none, 0 first point, 1 second point, 2 body of a selected line; sets
  // the current line and item.
  int HitTest(int x, int y);
  bool IsNearLine(int x, int y) const;
  // Selects the lines near a point of the dialog and drags the one hit;
  // true when a line lay under the point or a drag was accepted.
  bool Track(ui::Dialog& dialog, ui::VideoStatic& video, CLineList& list, POINT dialogPoint);
  // The drag loop from a window position; 1 accepted, 0 cancelled or not started.
  int TrackHandle(int hit, ui::Dialog& dialog, ui::VideoStatic& video, POINT start);
  // Toggles the direction of the first selected line (2 <-> 1, 0 -> 2); the
  // new direction, or 0 with nothing selected.
  int SwitchDirection(CLineList& list);
  // The cursor for the line under a point of the dialog; false when none.
  bool SetCursor(ui::Dialog& dialog, ui::VideoStatic& video, POINT dialogPoint, int hitCode);
  // The lines selected by the last click.
  std::vector<CLineItem*> Selection() const;

  // The direction mark's bar across the middle of (x1, y1)-(x2, y2), and
  // which end the arrow head sits on for a direction.
  static void DirectionBar(int x1, int y1, int x2, int y2, POINT* a, POINT* b);
  // The three corners of an arrow head from f to t (t first).
  static void ArrowCorners(POINT f, POINT t, POINT corners[3]);

 private:
  void ClipDragCursor(ui::Dialog& dialog, const ui::Control& video, POINT pos, int hit) const;
  void DrawRubberLine(ui::VideoStatic& video) const;
  static void DrawDirectionArrow(HDC dc, POINT f, POINT t);

  int m_cur[4] = {0, 0, 0, 0};
  CLineItem* m_item = nullptr;
  std::vector<CLineItem*> m_selection;
};

// A closed polygon kept as its vertices; edge i runs from vertex i to the
// next one and the last edge closes back to vertex 0. The vertices are the
// one copy of the shape: the drawing and GetPolygon read the same points, and
// a drag moves a single vertex, also where several lie on one another.
class CPolyTracker : public CTrackerBase {
 public:
  static constexpr int kMaxPoints = 16;
  CPolyTracker() = default;
  virtual ~CPolyTracker() = default;

  // 3 to 16 points of the window; any other count changes nothing and gives false.
  bool SetPolygon(const POINT* points, int count);
  // The vertices; the count. With origins, origins[k] is the place vertex k
  // had in the last SetPolygon, or -1 for a vertex inserted since.
  int GetPolygon(POINT points[kMaxPoints], int* origins = nullptr) const;
  int PointCount() const;
  void SetMaxPoints(int max);
  void SetPenColour(COLORREF colour);
  // Removes the vertex under the mouse; nothing with fewer than 4 points.
  void DeletePoint();
  // 0 a vertex handle, 2 an edge on which a vertex may be inserted, -1 nothing.
  // The edges are tried in order, each with its first vertex, its second
  // vertex and its body; the first found is the one hit.
  int HitTest(int x, int y);
  // Drags what lies under a point of the dialog; true when a drag took place.
  virtual bool Track(ui::Dialog& dialog, ui::VideoStatic& video, POINT dialogPoint);
  void DrawLines(HDC dc, int sw, int sh) const;
  void DrawHandles(HDC dc, int sw, int sh) const;
  bool SetCursor(ui::Dialog& dialog, ui::VideoStatic& video, POINT dialogPoint, int hitCode);
  // What the last hit test found on an edge: -1 none, 0 its first vertex,
  // 1 its second vertex (a vertex hit marks both its edges), 2 its body.
  int HitState(int edge) const;

 private:
  bool TrackLoop(ui::Dialog& dialog, ui::VideoStatic& video);
  void SetPolygonLocked(const POINT* points, const int* origins, int count);
  void ClearHit();

  POINT m_points[kMaxPoints]{};
  int m_origins[kMaxPoints]{};
  int m_count = 0;
  int m_max = kMaxPoints;
  COLORREF m_pen = 0x0000FF;
  int m_hitVertex = -1;    // the vertex the last hit test found
  int m_hitEdge = -1;      // the edge whose body it found, a vertex to be inserted on it
};

}  // namespace qel::config
