// Mouse capture, cursor confinement, the local drag loop and the rectangle
// tracker that the live-picture editors use.
//
// Confinement clamps the positions the kit hands to dialogs (mouse messages
// and drag-loop positions) to a rectangle of screen coordinates; the pointer
// itself is left to the window system.
#pragma once
#include <functional>
#include <utility>

#include "qel/ui/dialog.h"

class QPainter;

namespace qel::ui {

// Mouse messages go to the dialog's window until ReleaseCapture. The dialog
// that loses the capture (to another dialog or to ReleaseCapture) gets
// WM_CAPTURECHANGED, as does a dialog whose button was held down.
void SetCapture(Dialog* dialog);
void ReleaseCapture();
Dialog* GetCapture();

// Screen coordinates; null ends the confinement.
void ClipCursor(const RECT* screen);
bool GetClipCursor(RECT* screen);
// A screen point moved into the confinement rectangle (unchanged without one).
POINT ClampToClip(POINT screen);
// Client coordinates of a dialog's window to screen coordinates and back.
POINT ClientToScreen(const Dialog& dialog, POINT client);
POINT ScreenToClient(const Dialog& dialog, POINT screen);

// Runs a local loop for a drag in a dialog's window: every mouse move calls
// onMove with the position in the window's client coordinates (confined);
// releasing the left button ends it with true and the release position in
// *end; Escape, a lost window or another capture (SetCapture of another
// dialog, ReleaseCapture, the window deactivated or blocked by a modal
// window) end it with false.
bool DragLoop(Dialog& dialog, const std::function<void(POINT)>& onMove, POINT* end = nullptr);

// A drag loop whose caller decides at every event what happens: the loop
// captures the mouse for the dialog's window and keeps pictures and timers
// going, as DragLoop does. Positions are the dialog's client coordinates
// (confined); for Escape, CaptureLost and WindowGone they are the last
// position seen. Other presses of the mouse are swallowed.
enum class DragEvent { Move, LeftUp, RightDown, Escape, CaptureLost, WindowGone };
enum class DragDecision { GoOn, Accept, Cancel };
// True when the loop ended with Accept. After CaptureLost or WindowGone the
// loop ends whatever the decision (GoOn counts as Accept); the capture, when
// the loop still holds it, is released at the end.
bool DecidingDragLoop(Dialog& dialog, const std::function<DragDecision(DragEvent, POINT)>& decide);
// Ends, as a lost capture does, every drag loop running in the window of
// dialog or in a window inside it (the pages of a sheet); the test kit's
// modal deadline ends a run stuck in a drag this way.
void EndDragLoopsWithin(const Dialog& dialog);

// The cursors a dialog shows over what can be dragged on it.
enum class DragCursor { Arrow, SizeNWSE, SizeNESW, SizeAll };
// Sets the cursor over the dialog's window; false without a window.
bool SetDialogCursor(Dialog& dialog, DragCursor cursor);

// A rectangle with a frame and eight resize handles that the user moves and resizes.
class RectTracker {
 public:
  enum StyleFlags : unsigned {
    solidLine = 1,
    dottedLine = 2,
    hatchedBorder = 4,
    resizeInside = 8,
    resizeOutside = 16,
    hatchInside = 32,
  };
  enum TrackerHit {
    hitNothing = -1,
    hitTopLeft = 0,
    hitTopRight = 1,
    hitBottomRight = 2,
    hitBottomLeft = 3,
    hitTop = 4,
    hitRight = 5,
    hitBottom = 6,
    hitLeft = 7,
    hitMiddle = 8,
  };

  RectTracker() = default;
  RectTracker(const RECT& rect, unsigned style) : m_rect(rect), m_nStyle(style) {}

  RECT m_rect{};
  unsigned m_nStyle = 0;
  int m_nHandleSize = 4;

  // The part of the tracker under a point (client coordinates).
  int HitTest(POINT point) const;
  // The handle rectangle of a hit code (0-7).
  RECT HandleRect(int hit) const;
  // The rectangle with its outside handles.
  RECT GetTrueRect() const;
  void Draw(QPainter& painter) const;
  // Moves or resizes by the part hit at start, in a drag loop in the dialog's
  // window; true when the rectangle changed, false when the drag was cancelled
  // (the rectangle is then restored) or nothing was hit.
  bool Track(Dialog& dialog, POINT start, bool allowInvert = false);
  // Shows the move or sizing cursor of a hit code over the dialog; false when nothing is hit.
  bool SetCursor(Dialog& dialog, int hit) const;

  // Track for a rectangle kept in the client coordinates of a control of the
  // dialog (a video window): start is in the control's coordinates, and the
  // dialog's positions are taken into them before they move the rectangle.
  bool Track(Dialog& dialog, const Control& window, POINT start, bool allowInvert = false);
  // Called with the new rectangle at every step of a track, and with the
  // restored one when the track is cancelled; null for none.
  void SetStepHook(std::function<void(const RECT& rect)> hook) { m_stepHook = std::move(hook); }
  // Draws into a drawing context at rect (not m_rect; a picture's scale of
  // it): a black frame one pixel outside the rectangle for the line styles
  // and the black handles of the handle styles.
  void Draw(HDC dc, const RECT& rect) const;

 private:
  void Adjust(int hit, int dx, int dy, const RECT& from, bool allowInvert);
  // Track with the rectangle's coordinates at origin of the dialog's client area.
  bool TrackFrom(Dialog& dialog, POINT origin, POINT start, bool allowInvert);
  RECT HandleRectAt(const RECT& rect, int hit) const;
  std::function<void(const RECT&)> m_stepHook;
};

}  // namespace qel::ui
