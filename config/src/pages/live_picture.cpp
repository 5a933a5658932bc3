// The live picture's shared pieces.
#include "live_picture.h"

#include "language.h"
#include "option_context.h"
#include "result_text.h"

namespace qel::config {

// The handle is returned only when the library accepts the view; on refusal the dialog has already
// been told to end, so the caller must stop setting up on null.
DVR_REAL_HANDLE StartDialogLiveView(ui::Dialog& dialog, DVR_USER_HANDLE user, const LiveViewRequest& request) {
  const OPTION_CONTEXT* ctx = GetOptionContext();
  DVR_CLIENT_INFO info{};
  info.channel = request.channel;
  info.recvMode = 1;  // the library fetches the stream
  info.transport = DVR_TRANSPORT_TCP;
  info.playWnd = request.window;
  // Without an option context the data port passed to the library is 0.
  info.dataPort = ctx != nullptr ? ctx->ports[0] : 0;
  info.streamType = request.stream;
  info.bufferCount = request.buffers;
  info.user = request.user;
  DVR_REAL_HANDLE real = QEL_DVR_StartRealPlay(user, &info);
  if (real == nullptr) {
    dialog.MessageBox(Language().GetString("预览通道失败:") + LastErrorText(), "", ui::MB_OK);
    dialog.EndDialog(ui::IDCANCEL);
    return nullptr;
  }
  QEL_DVR_SetOSDTimePara(real, 0, nullptr, nullptr);
  QEL_DVR_SetOSDTitlePara(real, 0, nullptr, nullptr);
  return real;
}

void ConfineToVideo(ui::Dialog& dialog, const ui::Control& video, const RECT& r) {
  const RECT w = video.GetWindowRect();
  // The control's rectangle is used as dialog client coordinates, so r's offset is added before
  // converting to screen; e.g. a video window at (10,20) and r.left 5 gives dialog x 15.
  const POINT tl = ui::ClientToScreen(dialog, POINT{w.left + r.left, w.top + r.top});
  const POINT br = ui::ClientToScreen(dialog, POINT{w.left + r.right, w.top + r.bottom});
  const RECT screen{tl.x, tl.y, br.x, br.y};
  ui::ClipCursor(&screen);
}

RECT DragConfinement(int hit, const RECT& r, POINT p, const RECT& bounds) {
  using T = ui::RectTracker;
  // Each limit keeps the cursor's offset from the edge it drags; e.g. bounds 0..352, r.left 100
  // pressed at p.x 110 gives toLeft 10, so the left edge cannot pass 0, and r.right 200 gives
  // toRight 262, so the right edge stops at 352.
  const LONG toLeft = bounds.left + p.x - r.left, toTop = bounds.top + p.y - r.top;
  const LONG toRight = bounds.right + p.x - r.right, toBottom = bounds.bottom + p.y - r.bottom;
  switch (hit) {
    case T::hitTopLeft:
    case T::hitTop:
    case T::hitLeft:
      return RECT{toLeft, toTop, r.right, r.bottom};
    case T::hitTopRight:
      return RECT{r.left, toTop, toRight, r.bottom};
    case T::hitBottomRight:
    case T::hitRight:
    case T::hitBottom:
      return RECT{r.left, r.top, toRight, toBottom};
    case T::hitBottomLeft:
      return RECT{toLeft, r.top, r.right, toBottom};
    default:
      // A press on the body or any other part moves all four edges, so the cursor is held on every
      // side.
      return RECT{toLeft, toTop, toRight, toBottom};
  }
}

RECT ScaleRect(const RECT& r, int pw, int ph, int cw, int ch) {
  // The products are taken in 64 bits so large windows cannot overflow; results truncate, e.g.
  // left 176 in a 704-wide window on a 352-wide picture gives 88. cw and ch must be nonzero.
  return RECT{static_cast<LONG>(r.left * int64_t{pw} / cw), static_cast<LONG>(r.top * int64_t{ph} / ch),
              static_cast<LONG>(r.right * int64_t{pw} / cw), static_cast<LONG>(r.bottom * int64_t{ph} / ch)};
}

DcState::DcState(HDC dc)
    : dc_(dc), pen_(SelectPen(dc, Pen{})), brush_(SelectBrush(dc, kNullBrush)), rop_(SetROP2(dc, R2_COPYPEN)) {
  // Selecting the temporary pen and brush returned the previous ones, which are put straight back;
  // only the raster operation is changed by construction.
  SelectPen(dc, pen_);
  SelectBrush(dc, brush_);
}

DcState::~DcState() {
  SelectPen(dc_, pen_);
  SelectBrush(dc_, brush_);
  SetROP2(dc_, rop_);
}

// The tracker is drawn first, so the red outline lies on top of its black frame.
void DrawTrackedRect(HDC dc, const ui::RectTracker& tracker, const RECT& picture) {
  tracker.Draw(dc, picture);
  SelectPen(dc, Pen{Rgb(255, 0, 0), 1});
  SelectBrush(dc, kNullBrush);
  SetROP2(dc, R2_COPYPEN);
  Rectangle(dc, picture.left, picture.top, picture.right, picture.bottom);
}

}  // namespace qel::config
