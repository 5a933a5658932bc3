// The preview actions of the main window on the selected video window:
// preview and stop, stop all, PTZ, presets, capture, recording, the
// window-number overlay and the channel title; and the controls' state.
#include <cstdio>

#include "demo_dialogs.h"
#include "demo_texts.h"
#include "main_dlg.h"
#include "main_dlg_ids.h"
#include "qel/draw.h"
#include "qel/text.h"
#include "qel/ui/services.h"
#include "video_wnd.h"

namespace qel::demo {

namespace {

// Message shared by Capture, Record and Overlay when the selected window has no real-play handle.
constexpr const char* kNoPreview = "当前未开启预览!";
// Bytes a channel title may take (GBK, as the device stores it).
constexpr size_t kMaxTitleBytes = 16;

// Writes the window's number on its picture (the player's drawing thread).
void QEL_CALL DrawWndNumber(DVR_REAL_HANDLE, HDC dc, int32_t, int32_t, void* user) {
  // Transparent background so the number sits on the picture without a filled box behind it.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0x0000FF);
  // The user pointer carries the window index as an integer, set by Overlay, so it is cast back
  // and never dereferenced: window 3 registered with the value 3 draws 3.
  TextOut(dc, 10, 40, "窗口号[" + std::to_string(reinterpret_cast<intptr_t>(user)) + "]");
}

// Log prefix shared by the start and stop messages of one window.
std::string DeviceChannel(const std::string& ip, int channel) {
  return "设备[" + ip + "]通道[" + std::to_string(channel) + "]";
}

// The reason of a failed start. A connection the device has closed (it was
// restarted, say) or a session its keep-alive gave up on is never repaired,
// so the line tells the operator to log in again.
std::string PreviewFailureReason() {
  // Called right after the failed start, so the last error read here is the one that start left.
  const DWORD error = QEL_DVR_GetLastError();
  std::string text = GetErrorText(static_cast<int32_t>(error));
  if (error == DVR_ERR_SOCKET_CLOSED || error == DVR_ERR_SESSION_BROKEN) text += ", 请注销后重新登录";
  return text;
}

}  // namespace

// Null when the selected window is not previewing; Ptz, PtzAssist, Capture, Record, Overlay and
// ChannelTitle use that as their guard.
DVR_REAL_HANDLE CQELDemoDlg::SelectedReal() const { return list_->Play(selected_).realHandle; }

// Rebuilds the title bar and button captions from the selected window's play record; the actions
// below call it after changing that record.
void CQELDemoDlg::UpdateControls() {
  const tagWND_PLAYINFO& s = list_->Play(selected_);
  // A device index of -1 marks a window with no device chosen.
  if (s.devIndex == -1) {
    SetWindowText("QELDemo 窗口未预览");
  } else {
    const tagDVR_CONNINFO* d = list_->Device(s.devIndex);
    // If the index no longer finds a device the IP part is left empty rather than dereferencing
    // null.
    SetWindowText("QELDemo [" + (d ? FieldText(d->ip) : std::string()) + "]-通道[" + std::to_string(s.channel) +
                  "]-[" + TransportText(s.transport) + ":" + (s.recvMode ? "被动模式" : "主动模式") + "] " +
                  (s.realHandle ? "预览中" : "未开启预览"));
  }
  SetDlgItemText(IDC_PREVIEW, s.realHandle ? "停止" : "预览");
  SetDlgItemText(IDC_TALK, s.talkHandle ? "停讲" : "对讲");
  SetDlgItemText(IDC_OVERLAY, s.drawFlag ? "取消" : "叠加");
  // The record caption is only refreshed while a stream exists; status 1 is the same recording
  // test Record uses to choose between stop and start.
  if (s.realHandle) SetDlgItemText(IDC_RECORD, QEL_DVR_GetRealSaveStat(s.realHandle) == 1 ? "停录" : "录像");
  // Only when the selection differs from previous_ are the two borders swapped and both windows
  // repainted.
  if (selected_ != previous_) {
    videos_[previous_]->SetBorder(kBorderNormal);
    videos_[selected_]->SetBorder(kBorderSelected);
    videos_[previous_]->Invalidate();
    videos_[selected_]->Invalidate();
  }
}

// Talk and stream are ended before ClearPlay wipes the window's record, then the last picture is
// dropped.
void CQELDemoDlg::StopWindow(int window) {
  EndWindowTalk(window);
  videos_[window]->StopRealPlay();
  list_->ClearPlay(window);
  videos_[window]->ForgetPicture();
}

void CQELDemoDlg::PreviewButton() {
  if (!list_->AnyLoggedIn()) {
    MessageBox("当前无登录的DVR");
    return;
  }
  if (!UpdateData(true)) return;
  tagWND_PLAYINFO& play = list_->Play(selected_);
  CVideoWnd& w = *videos_[selected_];
  // The caption decides the direction; UpdateControls sets it from realHandle, so it follows the
  // selected window.
  if (GetDlgItemText(IDC_PREVIEW) != "预览") {
    const tagDVR_CONNINFO* d = list_->Device(play.devIndex);
    // Nothing to stop without a stream or a listed device with an IP.
    if (!play.realHandle || !d || !d->ip[0]) return;
    const std::string what = DeviceChannel(FieldText(d->ip), play.channel);
    AddLog(what + " 正在关闭预览......", true);
    EndWindowTalk(selected_);
    // Unlike StopWindow, the play record is kept, so the title still names the device and channel
    // after the stop.
    w.StopRealPlay();
    AddLog(what + " 已停止预览", true);
    Invalidate();
    UpdateControls();
    return;
  }
  // A window that already streams while showing the start caption is left alone.
  if (play.realHandle) return;
  CPreviewSelDlg sel(list_);
  // A cancelled choice, or an index that finds no device, leaves the window's record untouched.
  if (sel.DoModal(this) != ui::IDOK || !list_->Device(sel.deviceIndex_)) return;
  // Cleared first so no field of the previous preview, such as drawFlag, carries over to the new
  // one.
  list_->ClearPlay(selected_);
  play.devIndex = sel.deviceIndex_;
  play.channel = sel.channel_;
  play.transport = sel.transport_;
  play.recvMode = sel.recvModeChoice_;
  play.streamType = sel.streamChoice_;
  CopyField(play.localIp, sel.localIp_);
  const tagDVR_CONNINFO* d = list_->Device(play.devIndex);
  // With an empty IP the choices are stored but no start is tried; the title still shows them.
  if (d->ip[0]) {
    const std::string what = DeviceChannel(FieldText(d->ip), play.channel);
    AddLog(what + " 正在开启预览......", true);
    if (w.StartRealPlay(networkDelay_)) {
      AddLog(what + " 预览成功!", true);
    } else {
      AddLog(what + " 预览失败! 错误原因=" + PreviewFailureReason(), true);
    }
  }
  UpdateControls();
}

void CQELDemoDlg::StopAllPreviews() {
  for (int i = 0; i < kVideoWindows; ++i) {
    tagWND_PLAYINFO& play = list_->Play(i);
    // Windows without a stream only have their record cleared.
    if (!play.realHandle) {
      list_->ClearPlay(i);
      continue;
    }
    const tagDVR_CONNINFO* d = list_->Device(play.devIndex);
    // A stream whose device is gone, logged out or has no IP is left running and its record kept.
    if (!d || !d->loginHandle || !d->ip[0]) continue;
    const std::string what = DeviceChannel(FieldText(d->ip), play.channel);
    AddLog(what + " 正在关闭预览......");
    StopWindow(i);
    AddLog(what + " 已停止预览");
  }
  AddLog("批量停止预览操作完毕!");
  // An empty line separates the batch in the log.
  AddLog("");
  UpdateControls();
  Invalidate();
}

void CQELDemoDlg::Ptz(int command) {
  if (DVR_REAL_HANDLE h = SelectedReal()) QEL_DVR_PTZControl(h, command);
}

void CQELDemoDlg::PtzAssist(int assist, int on) {
  if (DVR_REAL_HANDLE h = SelectedReal()) QEL_DVR_PTZAssistCtrl(h, assist, on);
}

void CQELDemoDlg::GotoPreset() {
  if (!UpdateData(true)) return;
  const tagWND_PLAYINFO& play = list_->Play(selected_);
  const tagDVR_CONNINFO* d = list_->Device(play.devIndex);
  // Uses the login handle and channel rather than the stream, so it needs a logged-in device, not
  // a preview; presetNumber_ comes from the field just read.
  if (d && d->loginHandle) QEL_DVR_PTZPresetOther(d->loginHandle, play.channel, 3, presetNumber_);
}

void CQELDemoDlg::Capture() {
  const DVR_REAL_HANDLE h = SelectedReal();
  if (!h) {
    MessageBox(kNoPreview);
    return;
  }
  std::string path;
  // A cancelled file dialog ends the action silently.
  if (!ui::SaveFileDialog(window(), "bmp", "BMP Files (*.bmp)|*.bmp|All Files (*.*)|*.*||", &path)) return;
  if (!QEL_DVR_CaptureBMPPicture(h, path.c_str())) MessageBox("本地抓取操作失败");
}

void CQELDemoDlg::Record() {
  const DVR_REAL_HANDLE h = SelectedReal();
  if (!h) {
    MessageBox(kNoPreview);
    return;
  }
  // The icon stays 0 after a stop or a failed start and becomes 1 only when recording began; a
  // cancelled dialog returns before the icon is touched.
  int icon = 0;
  if (QEL_DVR_GetRealSaveStat(h) == 1) {
    QEL_DVR_StopSaveRealData(h);
  } else {
    std::string path;
    if (!ui::SaveFileDialog(window(), "qel", "QEL Files (*.qel)|*.qel|All Files (*.*)|*.*||", &path)) return;
    icon = QEL_DVR_SaveRealData(h, path.c_str()) ? 1 : 0;
    if (!icon) MessageBox("本地录像操作失败");
  }
  QEL_DVR_SetIconState(h, &icon, nullptr);
  UpdateControls();
}

void CQELDemoDlg::Overlay() {
  const DVR_REAL_HANDLE h = SelectedReal();
  if (!h) {
    MessageBox(kNoPreview);
    return;
  }
  tagWND_PLAYINFO& play = list_->Play(selected_);
  // Registering a null function removes the overlay; drawFlag records which state the stream is
  // in.
  if (play.drawFlag) {
    QEL_DVR_RegistDrawFunc(h, nullptr, nullptr);
    play.drawFlag = 0;
  } else {
    QEL_DVR_RegistDrawFunc(h, DrawWndNumber, reinterpret_cast<void*>(static_cast<intptr_t>(selected_)));
    play.drawFlag = 1;
  }
  UpdateControls();
}

void CQELDemoDlg::ChannelTitle() {
  const DVR_REAL_HANDLE h = SelectedReal();
  if (!h) {
    MessageBox("当前未开启预览,无法进行设置");
    return;
  }
  if (!UpdateData(true)) return;
  // Both a text that cannot be converted and one over 16 bytes are refused: in GBK a Chinese
  // character takes 2 bytes, so 8 fit and a ninth does not, while 16 ASCII letters fit.
  const std::optional<std::string> gbk = Utf8ToGbk(channelTitle_);
  if (!gbk || gbk->size() > kMaxTitleBytes) {
    MessageBox("超出字符个数,请重新设置!");
    return;
  }
  if (QEL_DVR_SetChannelTitle(h, gbk->c_str(), 1)) {
    MessageBox("设置成功");
  } else {
    MessageBox("设置失败!" + LastErrorText());
  }
}

}  // namespace qel::demo
