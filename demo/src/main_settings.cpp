// The main window's device-setting commands: the device menus of the six
// drop-down buttons, remote configuration, the remote key panel, time
// synchronisation, run status, upgrade, local settings, live parameters,
// the error query and playback.
#include <cstdio>
#include <ctime>

#include "QELConfig.h"
#include "demo_texts.h"
#include "device_dialogs.h"
#include "main_dlg.h"
#include "main_dlg_ids.h"
#include "playback_dlg.h"

namespace qel::demo {

namespace {

// The device clock as configuration types 105 and 106 carry it (16 bytes).
#pragma pack(push, 1)
struct DvrTime {
  // Six 16-bit fields make 12 bytes plus 4 reserved; pack(1) keeps them contiguous for the device.
  uint16_t year, month, day, hour, minute, second;
  uint8_t reserved[4];
};
#pragma pack(pop)
// Guards the layout the get and set calls pass by size.
static_assert(sizeof(DvrTime) == 16);

// Formats a device time for the confirmation and result boxes, date and time in zero-padded
// fields.
std::string DvrTimeText(const DvrTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// The live-parameter code whose value is shifted in LiveParameterSet.
constexpr int kPtzParameterCode = 51;

}  // namespace

void CQELDemoDlg::WireSettingCommands() {
  OnCommand(IDC_REMOTE_CONFIG, [this] {
    CDlgConfig config(list_);
    config.DoModal(this);
  });
  // The text parts of these three only rebuild their menus.
  OnCommand(IDC_REMOTE_PANEL, [] {});
  OnCommand(IDC_TIME_SYNC, [] {});
  OnCommand(IDC_RUN_STATUS, [] {});
  // Registers a range of menu ids starting at first: the id equal to first does nothing, first+1
  // calls the action for device 0, first+3 for device 2.
  const auto deviceCommand = [this](int first, void (CQELDemoDlg::*action)(int)) {
    OnCommandRange(first, first + kMenuDevices, [this, first, action](int id) {
      if (id > first) (this->*action)(id - first - 1);
    });
  };
  deviceCommand(kRemoteConfigCommand, &CQELDemoDlg::RemoteConfig);
  deviceCommand(kRemotePanelCommand, &CQELDemoDlg::RemotePanel);
  deviceCommand(kTimeSyncCommand, &CQELDemoDlg::TimeSync);
  deviceCommand(kRunStatusCommand, &CQELDemoDlg::RunStatus);
  OnCommand(IDC_LOCAL_SETTINGS, [this] {
    // Local settings are refused while any device is logged in.
    if (list_->AnyLoggedIn()) {
      MessageBox("进行本地配置前请先注销所有DVR连接!");
      return;
    }
    CDlgLocalSetting settings(list_);
    settings.DoModal(this);
  });
  OnCommand(IDC_UPGRADE, [this] {
    CDlgRemoteUpgrade upgrade(list_);
    upgrade.DoModal(this);
  });
  OnCommand(IDC_PLAYBACK, [this] {
    CDlgPlayBack playback(this);
    playback.DoModal(this);
  });
  OnCommand(IDC_LIVE_GET, [this] { LiveParameterGet(); });
  OnCommand(IDC_LIVE_SET, [this] { LiveParameterSet(); });
  OnCommand(IDC_LIVE_HELP, [this] {
    if (!UpdateData(true)) return;
    MessageBox(LiveParameterHelp(liveParameter_), "", ui::MB_ICONINFORMATION);
  });
  OnCommand(IDC_ERROR_QUERY, [this] {
    if (!UpdateData(true)) return;
    // errorNumber_ comes from the field just read; its text is looked up with the same table the
    // preview failures use.
    AddLog("err=" + std::to_string(static_cast<int32_t>(errorNumber_)) + ", info=" +
           GetErrorText(static_cast<int32_t>(errorNumber_)));
  });
}

// Returns null in two cases: no device at the index (silently) or a device not logged in (logged).
tagDVR_CONNINFO* CQELDemoDlg::LoggedInDevice(int index) {
  tagDVR_CONNINFO* d = list_->Device(index);
  if (d && !d->loginHandle) {
    AddLog("当前设备 " + FieldText(d->ip) + " 未登录......");
    return nullptr;
  }
  return d;
}

// Adds the log line for a missing device before the login check, so every null from here is
// logged.
tagDVR_CONNINFO* CQELDemoDlg::ListedLoggedInDevice(int index) {
  if (!list_->Device(index)) {
    AddLog("设备连接信息获取失败......");
    return nullptr;
  }
  return LoggedInDevice(index);
}

void CQELDemoDlg::RemoteConfig(int index) {
  if (tagDVR_CONNINFO* d = LoggedInDevice(index)) {
    QEL_CONFIG_DoConfigByUserHandle(d->loginHandle, nullptr, 0, 1, 0, nullptr, 5);
  }
}

void CQELDemoDlg::RemotePanel(int index) {
  if (tagDVR_CONNINFO* d = LoggedInDevice(index)) {
    // Runs modally on the device's login handle.
    CRemoteBoard board(d->loginHandle);
    board.DoModal();
  }
}

void CQELDemoDlg::RunStatus(int index) {
  if (tagDVR_CONNINFO* d = ListedLoggedInDevice(index)) {
    CDlgShowRunStatus status;
    status.login_ = d->loginHandle;
    status.DoModal(this);
  }
}

void CQELDemoDlg::TimeSync(int index) {
  tagDVR_CONNINFO* d = ListedLoggedInDevice(index);
  if (!d) return;
  // Zeroed so any bytes the device does not fill read as zero.
  DvrTime now{};
  int returned = 0;
  // The device time is read first to show it; a failed read ends the action with the error text.
  if (!QEL_DVR_GetDVRConfig(d->loginHandle, DVR_GET_TIME, &now, sizeof now, &returned)) {
    MessageBox("DVR时间获取失败!" + LastErrorText());
    return;
  }
  // Any answer but OK leaves the device clock unchanged.
  if (MessageBox("DVR当前时间为" + DvrTimeText(now) + ", 是否确定同步当前PC时间到DVR?", "询问",
                 ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK) {
    return;
  }
  const std::time_t pcNow = std::time(nullptr);
  std::tm local{};
  // The PC's local time, not UTC, is what the device receives.
  localtime_r(&pcNow, &local);
  // Value-initialised so the reserved bytes go out as zeros.
  DvrTime set{};
  // tm_year counts from 1900 and tm_mon from 0, so month 0 becomes 1.
  set.year = static_cast<uint16_t>(local.tm_year + 1900);
  set.month = static_cast<uint16_t>(local.tm_mon + 1);
  set.day = static_cast<uint16_t>(local.tm_mday);
  set.hour = static_cast<uint16_t>(local.tm_hour);
  set.minute = static_cast<uint16_t>(local.tm_min);
  set.second = static_cast<uint16_t>(local.tm_sec);
  if (QEL_DVR_SetDVRConfig(d->loginHandle, DVR_SET_TIME, &set, sizeof set)) {
    MessageBox("DVR时间已同步为" + DvrTimeText(set), "", ui::MB_ICONINFORMATION);
  } else {
    MessageBox("DVR时间设置失败!" + LastErrorText());
  }
}

// Returns the stream only when a preview exists and the field exchange succeeded; callers stop on
// null.
DVR_REAL_HANDLE CQELDemoDlg::LiveParameterPreview() {
  const DVR_REAL_HANDLE h = SelectedReal();
  if (!h) {
    MessageBox("未开启预览");
    return nullptr;
  }
  // A field the exchange refuses (its box has been shown) stops the action.
  return UpdateData(true) ? h : nullptr;
}

void CQELDemoDlg::LiveParameterGet() {
  const DVR_REAL_HANDLE h = LiveParameterPreview();
  if (!h) return;
  LONG value = 0;
  // The value is narrowed to int and shown through UpdateData(false).
  if (QEL_DVR_GetVideoStreamPara(h, LiveParameterCode(liveParameter_), &value)) {
    liveValue_ = static_cast<int>(value);
    UpdateData(false);
    MessageBox("获取成功");
  } else {
    MessageBox("获取失败");
  }
}

void CQELDemoDlg::LiveParameterSet() {
  const DVR_REAL_HANDLE h = LiveParameterPreview();
  if (!h) return;
  const int code = LiveParameterCode(liveParameter_);
  // The PTZ command goes in the upper half of the value.
  const uint32_t value = code == kPtzParameterCode ? static_cast<uint32_t>(liveValue_) << 16
                                                   : static_cast<uint32_t>(liveValue_);
  // With code 51 and a value of 3 the device gets 3 << 16 = 196608; any other code sends 3
  // unchanged.
  MessageBox(QEL_DVR_SetVideoStreamPara(h, code, static_cast<LONG>(value)) ? "设置成功" : "设置失败");
}

}  // namespace qel::demo
