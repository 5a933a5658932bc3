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
  uint16_t year, month, day, hour, minute, second;
  uint8_t reserved[4];
};
#pragma pack(pop)
static_assert(sizeof(DvrTime) == 16);

std::string DvrTimeText(const DvrTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// The live parameters: code of the stream parameter and its help text, in
// the order of the combo's names.
struct LiveParameter {
  int code;
  const char* help;
};
const LiveParameter kLiveParameters[kLiveParameterCount] = {
    {1, "通道切换(1~16; 0-当前现场; <0 表示现场切换到相应的多画面组合)"},
    {2, "空闲时间,0为不超时(0~3600)"},
    {3, "会话结束后是否保持(0-不保持 1-保持)"},
    {4, "带宽(字节/秒)"},
    {5, "0-主码流, 1-子码流[设置时无参,填0即可]"},
    {10, "视频的打开/关闭(0-关闭 1-打开)"},
    {11, "视频帧率(PAL:1-25, NTSC:1-30)"},
    {12, "视频码率(64~4096 KBPS)"},
    {13, "视频分辨率(0-CIF, 1-DCIF, 2-1/2D1, 3-2CIF 4-D1)"},
    {14, "滤波(0, 1, 2)"},
    {15, "I帧间隔(25-200)"},
    {16, "量化值(2-31)"},
    {20, "无参,填0即可"},
    {21, "视频亮度(0~255)"},
    {22, "视频对比度(0~255)"},
    {23, "视频色度(0~255)"},
    {30, "伴音的打开/关闭(0-打开 1-关闭)"},
    {31, "伴音的采样率"},
    {32, "伴音的码率"},
    {51, "云台PTZ控制\n\n\r\t0-向上移动\n\t1-向下移动\n\t2-向左移动\n\t3-向右移动\n\t4-光圈缩小\n\t5-光圈放大\n"
         "\t6-焦距靠近\n\t7-焦距拉远\n\t8-变倍增大\n\t9-变倍减小\n\t10-自动状态\n\t11-停止控制\n\n"
         "\t12-设置预置位\n\t13-转到预置位\n\t14-删除预置位\n\n\t15-启动轨迹\n\t16-停止轨迹\n\t17-运行轨迹\n\n"
         "\t18-设置辅助\n\t19-删除辅助\n\n\t20-添加巡航点\n\t21-删除巡航点\n\n\t22-开始巡航\n\t23-结束巡航\n"},
    {52, "云台预置位(1-n)"},
    {53, "云台巡航路径(0-n, 0为停止)"},
    {54, "云台轨迹 (0-1)"},
    {55, "云台辅助(1启动灯光,2停止灯光,3启动雨刷,4停止雨刷...)"},
};

constexpr int kPtzParameterCode = 51;

}  // namespace

int LiveParameterCode(int row) { return row >= 0 && row < kLiveParameterCount ? kLiveParameters[row].code : 0; }
const char* LiveParameterHelp(int row) { return row >= 0 && row < kLiveParameterCount ? kLiveParameters[row].help : ""; }

void CQELDemoDlg::WireSettingCommands() {
  OnCommand(IDC_REMOTE_CONFIG, [this] {
    CDlgConfig config(list_);
    config.DoModal(this);
  });
  // The text parts of these three only rebuild their menus.
  OnCommand(IDC_REMOTE_PANEL, [] {});
  OnCommand(IDC_TIME_SYNC, [] {});
  OnCommand(IDC_RUN_STATUS, [] {});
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
    UpdateData(true);
    MessageBox(LiveParameterHelp(liveParameter_), "", ui::MB_ICONINFORMATION);
  });
  OnCommand(IDC_ERROR_QUERY, [this] {
    UpdateData(true);
    AddLog("err=" + std::to_string(static_cast<int32_t>(errorNumber_)) + ", info=" +
           GetErrorText(static_cast<int32_t>(errorNumber_)));
  });
}

tagDVR_CONNINFO* CQELDemoDlg::LoggedInDevice(int index) {
  tagDVR_CONNINFO* d = list_->Device(index);
  if (d && !d->loginHandle) {
    AddLog("当前设备 " + FieldText(d->ip) + " 未登录......");
    return nullptr;
  }
  return d;
}

void CQELDemoDlg::RemoteConfig(int index) {
  if (tagDVR_CONNINFO* d = LoggedInDevice(index)) {
    QEL_CONFIG_DoConfigByUserHandle(d->loginHandle, nullptr, 0, 1, 0, nullptr, 5);
  }
}

void CQELDemoDlg::RemotePanel(int index) {
  if (tagDVR_CONNINFO* d = LoggedInDevice(index)) {
    CRemoteBoard board(d->loginHandle);
    board.DoModal();
  }
}

void CQELDemoDlg::RunStatus(int index) {
  if (tagDVR_CONNINFO* d = LoggedInDevice(index)) {
    CDlgShowRunStatus status;
    status.login_ = d->loginHandle;
    status.DoModal(this);
  }
}

void CQELDemoDlg::TimeSync(int index) {
  if (!list_->Device(index)) {
    AddLog("设备连接信息获取失败......");
    return;
  }
  tagDVR_CONNINFO* d = LoggedInDevice(index);
  if (!d) return;
  DvrTime now{};
  int returned = 0;
  if (!QEL_DVR_GetDVRConfig(d->loginHandle, DVR_GET_TIME, &now, sizeof now, &returned)) {
    MessageBox("DVR时间获取失败!" + LastErrorText());
    return;
  }
  if (MessageBox("DVR当前时间为" + DvrTimeText(now) + ", 是否确定同步当前PC时间到DVR?", "询问",
                 ui::MB_OKCANCEL | ui::MB_ICONQUESTION) != ui::IDOK) {
    return;
  }
  const std::time_t pcNow = std::time(nullptr);
  std::tm local{};
  localtime_r(&pcNow, &local);
  DvrTime set{};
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

DVR_REAL_HANDLE CQELDemoDlg::LiveParameterPreview() {
  const DVR_REAL_HANDLE h = SelectedReal();
  if (!h) {
    MessageBox("未开启预览");
    return nullptr;
  }
  UpdateData(true);
  return h;
}

void CQELDemoDlg::LiveParameterGet() {
  const DVR_REAL_HANDLE h = LiveParameterPreview();
  if (!h) return;
  LONG value = 0;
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
  MessageBox(QEL_DVR_SetVideoStreamPara(h, code, static_cast<LONG>(value)) ? "设置成功" : "设置失败");
}

}  // namespace qel::demo
