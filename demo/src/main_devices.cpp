// Logging in to and out of the devices of the list, and the device menus of
// the log-in and log-out buttons.
#include <cstdio>

#include "demo_texts.h"
#include "main_dlg.h"
#include "main_dlg_ids.h"
#include "video_wnd.h"

namespace qel::demo {

namespace {

const char* YesNo(DWORD flag) { return flag ? "是" : "否"; }

// The capability flags of DVR_BRIEF_INFO, by their position there.
enum Capability { kNewAlarm = 0, kNewTalk = 1, kSata = 2, kAnalysis = 3, kDualStream = 4, kMultiMask = 5 };

}  // namespace

void CQELDemoDlg::LoginAll() {
  for (int i = 0; i < list_->Count(); ++i) LoginDevice(i);
  AddLog("批量登录操作执行完毕!");
  AddLog("");
}

void CQELDemoDlg::LoginDevice(int index) {
  tagDVR_CONNINFO* d = list_->Device(index);
  if (!d || d->loginHandle) return;
  const std::string ip = FieldText(d->ip);
  AddLog("正在登录" + ip + "......");
  const DVR_USER_HANDLE h = QEL_DVR_Login(d->ip, d->cmdport, d->user, d->passwd, &d->devInfo);
  if (!h) {
    AddLog("设备 " + ip + " 登录失败! 错误原因=" + LoginFailureText(QEL_DVR_GetLastError()));
  } else {
    d->loginHandle = h;
    const DVR_BRIEF_INFO& info = d->devInfo;
    char line[512];
    AddLog("设备 " + ip + " 登录成功,设备信息:");
    std::snprintf(line, sizeof line, "硬件版本号:%u, 读版本号:0x%x, 写版本号:0x%x, 系统版本号:%.40s, 软件版本号%u",
                  info.dwHardwareVersion, info.dwReadVersion, info.dwWriteVersion, info.szFirmwareVersion,
                  info.dwSoftwareVersion);
    AddLog(line);
    std::snprintf(line, sizeof line, "SATA机型:%s, 新报警结构:%s, 新对讲机制:%s, 智能机型:%s, 双码流:%s, 多遮盖区域:%s",
                  YesNo(info.dwCapability[kSata]), YesNo(info.dwCapability[kNewAlarm]),
                  YesNo(info.dwCapability[kNewTalk]), YesNo(info.dwCapability[kAnalysis]),
                  YesNo(info.dwCapability[kDualStream]), YesNo(info.dwCapability[kMultiMask]));
    AddLog(line);
    std::snprintf(line, sizeof line, "设备类型:%u, 子类型:%s, 录像机状态:%s, 多画面状态:%u, 当前画质%u",
                  info.dwDeviceType, SubtypeName(info.dwDeviceSubType).c_str(),
                  RecorderStateName(info.dwRecorderState).c_str(), info.dwMultiPicture, info.dwPictureQuality);
    AddLog(line);
    std::snprintf(line, sizeof line,
                  "从CPU的个数:%u, 通道数:%u, 视频输入个数:%u, 最大硬盘个数:%u, 网卡数目:%u, 串口数目:%u",
                  info.dwSlaveProcessors, info.dwChannels, info.dwVideoInputs, info.dwMaxDisks, info.dwNetworkCards,
                  info.dwSerialPorts);
    AddLog(line);
    d->chanNum = static_cast<uint16_t>(info.dwChannels);
  }
  AddLog("");
}

void CQELDemoDlg::LogoutAll() {
  for (int i = 0; i < list_->Count(); ++i) LogoutDevice(i);
  AddLog("批量注销操作执行完毕!");
  AddLog("");
}

void CQELDemoDlg::LogoutDevice(int index) {
  tagDVR_CONNINFO* d = list_->Device(index);
  if (!d || !d->loginHandle) return;
  const std::string ip = FieldText(d->ip);
  AddLog("正在退出登录 " + ip + "......");
  if (standaloneTalk_ && standaloneDevice_ == ip) {
    QEL_DVR_VoiceComStop(standaloneTalk_);
    standaloneTalk_ = nullptr;
    standaloneDevice_.clear();
    SetDlgItemText(IDC_STANDALONE_TALK, "独立对讲");
    TalksChanged();
  }
  // The logout frees the device's previews and talks in the library: the
  // windows bound to it let go of their handles and of the device, so that no
  // later action names a freed object.
  for (int w = 0; w < kVideoWindows; ++w) {
    if (list_->Play(w).devIndex == index) StopWindow(w);
  }
  // An upgrade of the device ends with its login.
  if (d->upgradeHandle && !d->upgradeFailed) QEL_DVR_CloseUpgradeHandle(d->upgradeHandle);
  d->upgradeHandle = nullptr;
  d->upgradeFailed = false;
  QEL_DVR_Logout(d->loginHandle);
  d->loginHandle = nullptr;
  AddLog("已从 " + ip + " 退出登录!");
  AddLog("");
  UpdateControls();
}

void CQELDemoDlg::BuildDeviceMenu(int kind) {
  if (kind < 1 || kind > 6 || !HasWindow()) return;
  CCoolBtn& button = dropDowns_[kind - 1];
  ui::Menu& menu = button.menu();
  menu.RemoveAll();
  static constexpr int kFirst[6] = {kLoginAllCommand,    kLogoutAllCommand, kRemoteConfigCommand,
                                    kRemotePanelCommand, kTimeSyncCommand,  kRunStatusCommand};
  const int first = kFirst[kind - 1];
  if (kind <= 2) {
    menu.AppendMenu(ui::MF_STRING, first, "全部");
    menu.AppendMenu(ui::MF_SEPARATOR);
  }
  // Kind 1 lists the devices not logged in, the others the logged-in ones.
  bool any = false;
  // The menu's command range has room for the first 64 devices; ids past it
  // would run into the next range ("全部" of log-out is 4000).
  for (int i = 0; i < list_->Count() && i < kMenuDevices; ++i) {
    const tagDVR_CONNINFO* d = list_->Device(i);
    const bool loggedIn = d->loginHandle != nullptr;
    // A record without a name is listed by its address: an item needs a text.
    std::string text = FieldText(d->name);
    if (text.empty()) text = FieldText(d->ip);
    if (loggedIn == (kind != 1)) {
      menu.AppendMenu(ui::MF_STRING, first + 1 + i, text);
      any = true;
    }
  }
  if (kind > 2 && !any) menu.AppendMenu(ui::MF_STRING, first, "无登录");
}

}  // namespace qel::demo
