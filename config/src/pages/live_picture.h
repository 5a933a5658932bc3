// What the dialogs that work over a channel's live picture share: opening
// the live view in their video window, confining the cursor while something
// is dragged over it, and drawing a tracked rectangle into the pictures.
#pragma once
#include <cstdint>

#include "QELClient.h"
#include "qel/draw.h"
#include "qel/ui/dialog.h"
#include "qel/ui/mouse.h"

namespace qel::config {

// How a dialog's live view is opened.
struct LiveViewRequest {
  int channel = 1;          // 1-based
  HWND window = nullptr;    // the video window it plays in
  int32_t stream = 0;       // 0 main stream, 1 sub stream
  int32_t buffers = 0;      // the player's buffer count (0: the library's default)
  void* user = nullptr;
};

// Opens a live view fetched by the library over TCP from the data port
// ports[0] of the option context, with the library's time and title
// overlays off. A refused view shows "预览通道失败:" with the error text and
// ends the dialog with IDCANCEL; null is returned then.
DVR_REAL_HANDLE StartDialogLiveView(ui::Dialog& dialog, DVR_USER_HANDLE user, const LiveViewRequest& request);

// Confines the cursor to a rectangle of the video window's client pixels.
void ConfineToVideo(ui::Dialog& dialog, const ui::Control& video, const RECT& r);

// The confinement, in the video window's pixels, for a drag of part hit
// (a rectangle tracker's hit code) of r pressed at p: the edges that move
// stay within bounds, the others hold the cursor where they are.
RECT DragConfinement(int hit, const RECT& r, POINT p, const RECT& bounds);

// A rectangle of the video window (cw x ch) scaled to a picture of pw x ph.
RECT ScaleRect(const RECT& r, int pw, int ph, int cw, int ch);

// Keeps a drawing context's pen, brush and raster operation and restores
// them on leaving; in between the raster operation is the copy one.
class DcState {
 public:
  explicit DcState(HDC dc);
  ~DcState();
  DcState(const DcState&) = delete;
  DcState& operator=(const DcState&) = delete;

 private:
  HDC dc_;
  Pen pen_;
  Brush brush_;
  int rop_;
};

// Draws a tracker at a rectangle of the picture (its black frame and
// handles) and outlines the rectangle in red with the copy raster operation;
// the red pen and the null brush stay selected for what the caller draws next.
void DrawTrackedRect(HDC dc, const ui::RectTracker& tracker, const RECT& picture);

}  // namespace qel::config
