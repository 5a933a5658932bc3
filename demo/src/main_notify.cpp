// What the client library reports to the main window: notification messages,
// alarms from the listener and the PC microphone's frames; and the two talks.
//
// Alarms arrive on a listener thread while the listener holds its lock, and
// microphone frames on the capture thread. Neither waits for the UI thread:
// an alarm is copied into the window's inbox and the window is told by a
// posted message; frames go to the talks of a set the UI thread keeps under a
// lock of its own.
#include "demo_dialogs.h"
#include "demo_texts.h"
#include "main_dlg.h"
#include "main_dlg_ids.h"
#include "qel/window.h"
#include "video_wnd.h"

namespace qel::demo {

namespace {

// The reason of a talk refused for want of the PC's microphone.
constexpr const char* kNoMicrophone = "本地音频采集启动失败, 设备听不到本地声音";

}  // namespace

ui::LRESULT CQELDemoDlg::OnDvrMessage(WPARAM code, LPARAM handle) {
  void* const h = reinterpret_cast<void*>(handle);
  switch (code) {
    case DVR_NOTIFY_SESSION_LOST: {
      const char* ip = QEL_DVR_GetObjectIP(static_cast<DVR_USER_HANDLE>(h));
      AddLog(std::string(ip ? ip : "") + " 网络连接异常", true);
      break;
    }
    case DVR_NOTIFY_LIVE_LOST:
      LostLiveStream(static_cast<DVR_REAL_HANDLE>(h));
      break;
    case DVR_NOTIFY_TALK_LOST: {
      AddLog("语音对讲异常,正在停止对讲......", true);
      QEL_DVR_VoiceComStop(static_cast<DVR_TALK_HANDLE>(h));
      // The lost talk lets go of its handle and its button shows the start text again.
      if (standaloneTalk_ == h) {
        standaloneTalk_ = nullptr;
        standaloneDevice_.clear();
        SetDlgItemText(IDC_STANDALONE_TALK, "独立对讲");
      }
      for (int w = 0; w < kVideoWindows; ++w) {
        tagWND_PLAYINFO& play = list_->Play(w);
        if (play.talkHandle == h) {
          play.talkHandle = nullptr;
          if (play.realHandle) {
            const int off = 0;
            QEL_DVR_SetIconState(play.realHandle, nullptr, &off);
          }
        }
      }
      TalksChanged();
      UpdateControls();
      AddLog("已停止对讲!", true);
      break;
    }
    case DVR_NOTIFY_UPGRADE_FAILED:
      AddLog("升级发送异常,正在关闭升级......", true);
      QEL_DVR_CloseUpgradeHandle(static_cast<DVR_UPGRADE_HANDLE>(h));
      // The device's record keeps the closed handle marked as failed until
      // the upgrade dialog shows it; it is never used again.
      for (int i = 0; i < list_->Count(); ++i) {
        tagDVR_CONNINFO* d = list_->Device(i);
        if (d->upgradeHandle == static_cast<DVR_UPGRADE_HANDLE>(h)) d->upgradeFailed = true;
      }
      AddLog("已关闭升级!", true);
      break;
    case DVR_NOTIFY_UPGRADE_SENT:
      AddLog("升级发送完毕,录像机端正在擦除写入,请等待......", true);
      break;
    case DVR_NOTIFY_SESSION_LOST + 1:  // 0x8002
    case DVR_NOTIFY_SESSION_LOST + 2:  // 0x8003
    case DVR_NOTIFY_NO_VIDEO:
      break;
    default:
      AddLog("未知消息!", true);
      break;
  }
  return 0;
}

void CQELDemoDlg::LostLiveStream(DVR_REAL_HANDLE handle) {
  if (!handle) return;
  int w = 0;
  while (w < kVideoWindows && list_->Play(w).realHandle != handle) ++w;
  if (w == kVideoWindows) return;
  const tagWND_PLAYINFO& play = list_->Play(w);
  const tagDVR_CONNINFO* d = list_->Device(play.devIndex);
  if (!d || !d->ip[0]) return;
  const std::string what =
      "窗口" + std::to_string(w) + " [" + FieldText(d->ip) + "-CH" + std::to_string(play.channel) + "]";
  AddLog(what + " 网络预览异常,正在关闭预览......", true);
  EndWindowTalk(w);
  videos_[w]->StopRealPlay();
  AddLog(what + " 已关闭异常预览!", true);
  Invalidate();
  UpdateControls();
}

void CQELDemoDlg::AddAlarmFromListener(const DVR_ALARM_INFO& info) {
  if (!alarmFlag_.load()) return;
  {
    std::lock_guard<std::mutex> lock(inboxLock_);
    inbox_.push_back(info);
  }
  PostWindowMessage(hwnd_, kAlarmsWaitingMessage, 0, 0);
}

void CQELDemoDlg::TakeAlarms() {
  std::deque<DVR_ALARM_INFO> alarms;
  {
    std::lock_guard<std::mutex> lock(inboxLock_);
    alarms.swap(inbox_);
  }
  for (const DVR_ALARM_INFO& a : alarms) alarmView_->AddAlarmInfo(a);
}

void CQELDemoDlg::TalksChanged() {
  std::vector<DVR_TALK_HANDLE> talks;
  if (standaloneTalk_) talks.push_back(standaloneTalk_);
  for (int w = 0; w < kVideoWindows; ++w) {
    if (list_->Play(w).talkHandle) talks.push_back(list_->Play(w).talkHandle);
  }
  std::lock_guard<std::mutex> lock(talkLock_);
  talks_.swap(talks);
}

void CQELDemoDlg::SendVoiceFrame(const char* data, int32_t length) {
  std::vector<DVR_TALK_HANDLE> talks;
  {
    std::lock_guard<std::mutex> lock(talkLock_);
    talks = talks_;
  }
  // A talk stopped meanwhile is refused by the library: its handle is never reused.
  for (DVR_TALK_HANDLE t : talks) QEL_DVR_VoiceComSendData(t, data, length);
}

void CQELDemoDlg::EndWindowTalk(int window) {
  tagWND_PLAYINFO& play = list_->Play(window);
  if (!play.talkHandle) return;
  const DVR_TALK_HANDLE old = play.talkHandle;
  play.talkHandle = nullptr;
  TalksChanged();
  QEL_DVR_VoiceComStop(old);
  if (play.realHandle) {
    const int off = 0;
    QEL_DVR_SetIconState(play.realHandle, nullptr, &off);
  }
}

void CQELDemoDlg::WindowTalk() {
  tagWND_PLAYINFO& play = list_->Play(selected_);
  // The window's own record names its device: two records may share an address.
  const tagDVR_CONNINFO* d = list_->Device(play.devIndex);
  if (!d || !d->loginHandle) {
    MessageBox("当前未登录!");
    return;
  }
  if (play.talkHandle) {
    EndWindowTalk(selected_);
    UpdateControls();
    return;
  }
  if (!MicrophoneReady()) {
    MessageBox(std::string("对讲失败!") + kNoMicrophone);
    return;
  }
  const DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByReal(play.realHandle, d->audioport);
  if (!talk) {
    MessageBox("对讲失败!" + LastErrorText());
    return;
  }
  const int on = 1;
  QEL_DVR_SetIconState(play.realHandle, nullptr, &on);
  play.talkHandle = talk;
  TalksChanged();
  UpdateControls();
}

void CQELDemoDlg::StandaloneTalkButton() {
  if (standaloneTalk_) {
    const DVR_TALK_HANDLE old = standaloneTalk_;
    standaloneTalk_ = nullptr;
    TalksChanged();
    QEL_DVR_VoiceComStop(old);
    MessageBox("已关闭 [" + standaloneDevice_ + "] 的独立对讲", "", ui::MB_OK | ui::MB_ICONINFORMATION);
    standaloneDevice_.clear();
    SetDlgItemText(IDC_STANDALONE_TALK, "独立对讲");
    return;
  }
  if (!list_->AnyLoggedIn()) {
    MessageBox("当前无登录的DVR");
    return;
  }
  CPreviewSelDlg sel(list_);
  if (sel.DoModal(this) != ui::IDOK) return;
  const tagDVR_CONNINFO* d = list_->Device(sel.deviceIndex_);
  if (!d) return;
  if (!MicrophoneReady()) {
    MessageBox("设备[" + FieldText(d->ip) + "]独立对讲失败! 错误原因=" + kNoMicrophone);
    return;
  }
  char localIp[32] = {};
  CopyField(localIp, sel.localIp_);
  DVR_CLIENT_INFO request = {};
  request.channel = sel.channel_;
  request.recvMode = sel.recvModeChoice_;
  request.transport = sel.transport_;
  request.dataPort = d->audioport;
  request.localPort = static_cast<uint32_t>(options_.talkPortBase + 2 * selected_);
  request.localIp = localIp;
  const DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByUser(d->loginHandle, &request);
  if (!talk) {
    MessageBox("设备[" + FieldText(d->ip) + "]独立对讲失败! 错误原因=" + LastErrorText());
    return;
  }
  standaloneTalk_ = talk;
  standaloneDevice_ = FieldText(d->ip);
  SetDlgItemText(IDC_STANDALONE_TALK, "停止对讲");
  TalksChanged();
}

}  // namespace qel::demo
