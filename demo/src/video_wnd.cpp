// One video window of the grid.
#include "video_wnd.h"

#include <QColor>
#include <QPainter>

#include "demo_texts.h"
#include "main_dlg.h"
#include "qel/ui/window_host.h"

namespace qel::demo {

namespace {

// Each cell of the main window's video grid is a child dialog built from an empty template. Its
// mouse handlers write the main window's selection fields directly, then ask it to rearrange or
// refresh its controls. Its preview state lives in the play record the device list keeps for its
// index, reached through Play(). StartRealPlay fills a request from that record and the main
// options, then stores the returned handle there. StopRealPlay closes the preview, unbinds the
// record and drops the painted picture.
const ui::DialogTemplate kVideoWndTemplate = {103, "", 80, 60, {}};

// COLORREF keeps red in the low byte: 0x0000FF becomes (255, 0, 0), and 0x808000 becomes (0, 128,
// 128).
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The data callback every preview request names: the demo only shows the video.
void QEL_CALL IgnoreData(DVR_REAL_HANDLE, int32_t, const void*, int32_t, void*) {}

}  // namespace

// Local ports are spaced by two per window: with previewPortBase 6000, window 3 uses 6006.
CVideoWnd::CVideoWnd(CQELDemoDlg* main, int index)
    : Dialog(&kVideoWndTemplate),
      main_(main),
      index_(index),
      localPort_(static_cast<uint16_t>(main->Options().previewPortBase + 2 * index)) {
  OnMessage(ui::WM_LBUTTONDOWN, [this](WPARAM, LPARAM) {
    Select();
    return 0;
  });
  OnMessage(ui::WM_RBUTTONDOWN, [this](WPARAM, LPARAM) {
    Select();
    return 0;
  });
  OnMessage(ui::WM_LBUTTONDBLCLK, [this](WPARAM, LPARAM) {
    // Toggles enlargement, shifts the selection the way Select does, then rearranges the grid with
    // the main window's current split and view.
    enlarged_ = !enlarged_;
    main_->previous_ = main_->selected_;
    main_->selected_ = index_;
    main_->ArrangeVideoWnds(main_->splitIndex_ + 1, main_->fullView_);
    main_->UpdateControls();
    return 0;
  });
}

bool CVideoWnd::OnInitDialog() { return Dialog::OnInitDialog(); }

tagWND_PLAYINFO& CVideoWnd::Play() { return main_->DeviceList()->Play(index_); }

void CVideoWnd::Select() {
  main_->previous_ = main_->selected_;
  main_->selected_ = index_;
  main_->UpdateControls();
}

void CVideoWnd::OnPaint(QPainter& painter) {
  const RECT r = GetClientRect();
  painter.setPen(ToQColor(border_));
  // With a live preview the face is not filled, so the video shows through the border.
  if (Play().realHandle) {
    painter.setBrush(Qt::NoBrush);
  } else {
    painter.setBrush(ToQColor(kEmptyFace));
  }
  // Width and height minus one keep the right and bottom edges inside the client rectangle.
  painter.drawRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1);
}

int CVideoWnd::StartRealPlay(int networkDelay) {
  tagWND_PLAYINFO& play = Play();
  // Returns 0 when a preview already runs or the record is unbound (devIndex -1).
  if (play.realHandle || play.devIndex == -1) return 0;
  const tagDVR_CONNINFO* device = main_->DeviceList()->Device(play.devIndex);
  DVR_CLIENT_INFO request = {};
  request.channel = play.channel;
  request.recvMode = play.recvMode;
  request.transport = play.transport;
  request.playWnd = GetSafeHwnd();
  request.dataPort = main_->Options().deviceDataPort;
  request.streamType = play.streamType;
  // The buffer count is derived from the network delay by BufferCountForDelay.
  request.bufferCount = static_cast<uint32_t>(BufferCountForDelay(networkDelay));
  request.localPort = localPort_;
  // A local address is passed only for RTP; other transports send none.
  request.localIp = play.transport == DVR_TRANSPORT_RTP ? play.localIp : nullptr;
  request.dataCallback = IgnoreData;
  request.user = this;
  // A missing device sends a null login, and the library's answer decides the result.
  const DVR_REAL_HANDLE h = QEL_DVR_StartRealPlay(device ? device->loginHandle : nullptr, &request);
  if (!h) return 0;
  play.realHandle = h;
  // Repaints so the grey face gives way to the video.
  Invalidate();
  return 1;
}

int CVideoWnd::StopRealPlay() {
  tagWND_PLAYINFO& play = Play();
  if (!play.realHandle) return 0;
  QEL_DVR_StopRealPlay(play.realHandle);
  play.realHandle = nullptr;
  // Unbinding means StartRealPlay returns 0 until the window is bound again.
  play.devIndex = -1;
  ForgetPicture();
  return 1;
}

void CVideoWnd::ForgetPicture() {
  // The picture is dropped only if the window exists, but a repaint is still requested.
  if (window()) ui::DropPicture(window());
  Invalidate();
}

}  // namespace qel::demo
