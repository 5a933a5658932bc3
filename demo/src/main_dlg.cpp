// The main window: its template, start-up, the log list, the debug settings,
// the grid layout, the exit confirmation and what its destruction stops.
#include "main_dlg.h"

#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cerrno>
#include <ctime>

#include "QELPlayer.h"
#include "demo_dialogs.h"
#include "demo_texts.h"
#include "main_dlg_ids.h"
#include "qel/fd_io.h"
#include "qel/socket.h"
#include "qel/ui/services.h"
#include "video_wnd.h"

namespace qel::demo {

namespace {

// The program's window icon: a white camera on the colour of the video
// windows' frames, drawn at 32 x 32 (the window system scales it down for
// the title bar and the task list).
QImage AppIcon() {
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 128, 128));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(5, 10, 17, 13), 2, 2);
  p.drawPolygon(QPolygonF({QPointF(22, 14), QPointF(28, 10), QPointF(28, 23), QPointF(22, 19)}));
  // Switching back to the frame colour before the circle cuts the lens out of the white body,
  // which spans 5..22 by 10..23.
  p.setBrush(QColor(0, 128, 128));
  p.drawEllipse(QPointF(13.5, 16.5), 3.5, 3.5);
  return icon;
}

using ui::Kind;
using ui::kDisabled;

// Each control of the main window with its id, text and rectangle. DoDataExchange reads controls
// by these ids, and the video area's rectangle is the one LayoutVideoWnds splits outside full
// view. The debug-level items are indices 0 to 5, handed as the level to both libraries. The split
// and live-parameter combos are filled in OnInitDialog.
const ui::DialogTemplate kMainTemplate = {102, "QELDemo", 567, 441, {
    {Kind::Static, IDC_VIDEO_AREA, "", 5, 5, 380, 300, ui::kBorder},
    {Kind::Static, ui::IDC_STATIC, "调试输出", 5, 311, 36, 10},
    {Kind::Combo, IDC_DEBUG_LEVEL, "", 45, 309, 60, 100, ui::kStyleNone,
     {"无输出", "重大错误", "一般错误", "警告信息", "常规提示", "流信息"}},
    {Kind::Check, IDC_RANGE_FLAG, "域模式", 110, 310, 40, 10},
    {Kind::Button, IDC_CLEAR_LOG, "清除日志", 200, 308, 45, 14},
    {Kind::Button, IDC_SAVE_LOG, "保存日志", 250, 308, 45, 14},
    {Kind::Button, IDC_ABOUT, "版本信息", 300, 308, 45, 14},
    {Kind::ListBox, IDC_LOG, "", 5, 325, 380, 111},

    {Kind::Static, ui::IDC_STATIC, "画面个数", 392, 7, 36, 10},
    {Kind::Combo, IDC_SPLIT, "", 430, 5, 40, 120},
    {Kind::Static, ui::IDC_STATIC, "网络延迟", 474, 7, 36, 10},
    {Kind::Combo, IDC_NET_DELAY, "", 511, 5, 52, 100, ui::kStyleNone,
     {"最佳实时性", "较好实时性", "实时流畅中", "较好流畅性", "最佳流畅性"}},

    {Kind::Button, IDC_LOGIN, "登 录", 392, 22, 55, 14},
    {Kind::Button, IDC_LOGOUT, "注 销", 450, 22, 55, 14},
    {Kind::Button, IDC_REMOTE_CONFIG, "远程配置", 508, 22, 55, 14},
    {Kind::Button, IDC_REMOTE_PANEL, "远程面板", 392, 39, 55, 14},
    {Kind::Button, IDC_TIME_SYNC, "远程授时", 450, 39, 55, 14},
    {Kind::Button, IDC_RUN_STATUS, "运行状态", 508, 39, 55, 14},

    {Kind::Button, IDC_PREVIEW, "预览", 392, 58, 40, 14},
    {Kind::Button, IDC_FULL_VIEW, "全屏", 435, 58, 40, 14},
    {Kind::Button, IDC_STOP_ALL, "全停", 478, 58, 40, 14},
    {Kind::Button, IDC_OVERLAY, "叠加", 521, 58, 42, 14},
    {Kind::Button, IDC_CAPTURE, "抓图", 392, 75, 40, 14},
    {Kind::Button, IDC_RECORD, "录像", 435, 75, 40, 14},
    {Kind::Button, IDC_TALK, "对讲", 478, 75, 40, 14},
    {Kind::Button, IDC_STANDALONE_TALK, "独立对讲", 521, 75, 42, 14},
    {Kind::Button, IDC_PLAYBACK, "回放", 392, 92, 40, 14},
    {Kind::Button, IDC_UPGRADE, "远程升级", 435, 92, 40, 14},
    {Kind::Button, IDC_LOCAL_SETTINGS, "本地设置", 478, 92, 40, 14},

    {Kind::Group, ui::IDC_STATIC, "云台控制", 392, 110, 171, 100},
    {Kind::Button, IDC_PTZ_UP, "上", 420, 122, 24, 13},
    {Kind::Button, IDC_PTZ_LEFT, "左", 396, 137, 24, 13},
    {Kind::Button, IDC_PTZ_STOP, "停止", 420, 137, 24, 13},
    {Kind::Button, IDC_PTZ_RIGHT, "右", 444, 137, 24, 13},
    {Kind::Button, IDC_PTZ_DOWN, "下", 420, 152, 24, 13},
    {Kind::Static, ui::IDC_STATIC, "调焦", 474, 124, 20, 10},
    {Kind::Button, IDC_FOCUS_FAR, "伸长", 496, 122, 31, 13},
    {Kind::Button, IDC_FOCUS_NEAR, "缩短", 529, 122, 31, 13},
    {Kind::Static, ui::IDC_STATIC, "聚焦", 474, 139, 20, 10},
    {Kind::Button, IDC_ZOOM_IN, "放大", 496, 137, 31, 13},
    {Kind::Button, IDC_ZOOM_OUT, "缩小", 529, 137, 31, 13},
    {Kind::Static, ui::IDC_STATIC, "光圈", 474, 154, 20, 10},
    {Kind::Button, IDC_IRIS_OPEN, "放大", 496, 152, 31, 13},
    {Kind::Button, IDC_IRIS_CLOSE, "缩小", 529, 152, 31, 13},
    {Kind::Static, ui::IDC_STATIC, "灯光", 396, 173, 20, 10},
    {Kind::Button, IDC_LIGHT_ON, "打开", 418, 171, 28, 13},
    {Kind::Button, IDC_LIGHT_OFF, "关闭", 447, 171, 28, 13},
    {Kind::Static, ui::IDC_STATIC, "雨刷", 480, 173, 20, 10},
    {Kind::Button, IDC_WIPER_ON, "打开", 502, 171, 28, 13},
    {Kind::Button, IDC_WIPER_OFF, "关闭", 531, 171, 28, 13},
    {Kind::Button, IDC_PRESET, "预置位调用", 396, 190, 55, 14},
    {Kind::Edit, IDC_PRESET_NUMBER, "", 455, 190, 35, 13, ui::kDigits},

    {Kind::Group, ui::IDC_STATIC, "现场参数", 392, 214, 171, 36},
    {Kind::Combo, IDC_LIVE_PARAMETER, "", 396, 229, 62, 150},
    {Kind::Edit, IDC_LIVE_VALUE, "", 461, 229, 30, 13},
    {Kind::Button, IDC_LIVE_GET, "获取", 494, 229, 22, 13},
    {Kind::Button, IDC_LIVE_SET, "设置", 517, 229, 22, 13},
    {Kind::Button, IDC_LIVE_HELP, "帮助", 540, 229, 22, 13},

    {Kind::Group, ui::IDC_STATIC, "通道字符设置(不超16个字符)", 392, 254, 171, 34},
    {Kind::Edit, IDC_CHANNEL_TITLE, "", 396, 268, 120, 13},
    {Kind::Button, IDC_CHANNEL_TITLE_SET, "设置", 520, 268, 40, 13},

    {Kind::Check, IDC_ALARM_RECEIVE, "报警接收", 392, 296, 50, 10},
    {Kind::Button, IDC_ALARM_VIEW, "报警查看", 445, 294, 45, 14},
    {Kind::Button, IDC_ERROR_QUERY, "错误查询", 392, 312, 45, 14},
    {Kind::Edit, IDC_ERROR_NUMBER, "", 440, 312, 60, 13, ui::kDigits},

    {Kind::Button, ui::IDOK, "退出程序", 500, 420, 60, 16},
}};

// Index k is the button of menu kind k + 1, the same order as kFirst in BuildDeviceMenu;
// reordering either would attach a button to another kind's menu.
constexpr int kDropDownIds[6] = {IDC_LOGIN, IDC_LOGOUT, IDC_REMOTE_CONFIG, IDC_REMOTE_PANEL, IDC_TIME_SYNC,
                                 IDC_RUN_STATUS};

// Capability bits of the PC and the line each clear bit writes.
struct CapabilityLine {
  // One bit of the mask QEL_DVR_IsSupport returns.
  DWORD bit;
  // Logged at start-up when the bit is clear.
  const char* text;
};
// The bits are distinct, so each clear bit logs its own line. For example, caps 0x7FD has every
// bit here but 0x002 set, and logs only the DirectSound line.
const CapabilityLine kCapabilityLines[] = {
    {0x001, "DirectDraw不支持,播放器将不能正常工作!"},
    {0x002, "DirectSound不支持,音频相关功能将不能正常工作!"},
    {0x004, "YV12图像格式不支持,播放器将不能正常工作!"},
    {0x008, "显卡BLT操作不支持,播放器性能将受影响!"},
    {0x010, "显卡BLT颜色转换不支持,播放器性能将受影响!"},
    {0x020, "显卡BLT X轴缩小不支持,播放器性能将受影响!"},
    {0x040, "显卡BLT Y轴缩小不支持,播放器性能将受影响!"},
    {0x080, "显卡BLT X轴放大不支持,播放器性能将受影响!"},
    {0x100, "显卡BLT Y轴放大不支持,播放器性能将受影响!"},
    {0x200, "SSE指令不支持,播放器将不能正常工作!"},
    {0x400, "MMX指令集不支持,播放器将不能正常工作!"},
};

// Called on the listener's thread with the dialog as user (registered in OnInitDialog). Only the
// alarm record is used; a call with no record or no dialog is dropped.
void QEL_CALL DvrMsgCallBack(int32_t, const char*, const DVR_ALARM_INFO* info, int32_t, void* user) {
  if (info && user) static_cast<CQELDemoDlg*>(user)->AddAlarmFromListener(*info);
}

// Registered for both the raw and the encoded capture callbacks; only encoded frames go on to the
// talks, and raw ones are dropped here.
void QEL_CALL AudioDataCallBack(const char* data, int32_t length, int32_t kind, void* user) {
  if (kind == DVR_AUDIO_ENCODED && user) static_cast<CQELDemoDlg*>(user)->SendVoiceFrame(data, length);
}

// Which sides of the alarm port can be opened now, tried as the listener opens
// them (TCP with address reuse, UDP without): the listener starts with the
// sides it can open and does not say which, so a side that another program
// holds is found here, just before the start, and logged.
struct AlarmSides {
  // Whether a TCP listener could be opened on the port.
  bool tcp;
  // Whether a UDP socket could be bound on the port.
  bool udp;
};
AlarmSides OpenableAlarmSides(const std::string& address, uint16_t port) {
  uint32_t addr = 0;
  // An empty address keeps addr at 0, the same as the null address given to the listener (every
  // local address). An address that does not parse reports both sides as closed.
  if (!address.empty() && !ParseIPv4(address, &addr)) return {false, false};
  // Only valid() of each socket is kept.
  return {TcpListen(addr, port).valid(), UdpBind(addr, port).valid()};
}

}  // namespace

// Only wires handlers and creates the window objects; no control or child window exists until
// OnInitDialog.
CQELDemoDlg::CQELDemoDlg(CDvrConnManager* list, DemoOptions options)
    : Dialog(&kMainTemplate), list_(list), options_(std::move(options)), alarmView_(new CAlarmInfoDlg) {
  // Both debug controls go through ApplyDebugLevel, so the libraries always get the level and the
  // range flag together.
  OnNotify(ui::CBN_SELCHANGE, IDC_DEBUG_LEVEL, [this] { ApplyDebugLevel(); });
  OnCommand(IDC_RANGE_FLAG, [this] { ApplyDebugLevel(); });
  OnCommand(IDC_CLEAR_LOG, [this] { Item<ui::ListBox>(IDC_LOG)->ResetContent(); });
  OnCommand(IDC_SAVE_LOG, [this] { SaveLog(); });
  OnCommand(IDC_ABOUT, [this] {
    CAboutDlg about;
    about.DoModal(this);
  });
  // Every handler that reads the controls stops when the exchange refuses a
  // field: the box has named it, and nothing acts on a stale value.
  OnCommand(IDC_ALARM_RECEIVE, [this] {
    if (!UpdateData(true)) return;
    // alarmFlag_ is the copy the listener thread reads in AddAlarmFromListener. alarmReceiving_ is
    // only touched on the UI thread.
    alarmFlag_.store(alarmReceiving_);
  });
  OnCommand(IDC_ALARM_VIEW, [this] { alarmView_->ShowWindow(true); });
  OnNotify(ui::CBN_SELCHANGE, IDC_SPLIT, [this] {
    if (!UpdateData(true)) return;
    // splitIndex_ is the combo index, 0 to 7, and the grid has one more row. The default 3 gives 4
    // x 4.
    ArrangeVideoWnds(splitIndex_ + 1, fullView_);
  });
  OnCommand(IDC_LOGIN, [this] { LoginAll(); });
  OnCommand(IDC_LOGOUT, [this] { LogoutAll(); });
  // Id kLoginAllCommand means all devices; any higher id is device id - kLoginAllCommand - 1, so
  // 3005 logs in device 4.
  OnCommandRange(kLoginAllCommand, kLoginAllCommand + kMenuDevices, [this](int id) {
    if (id == kLoginAllCommand) {
      LoginAll();
    } else {
      LoginDevice(id - kLoginAllCommand - 1);
    }
  });
  // Same mapping for log-out: 4000 is all devices, and 4003 is device 2.
  OnCommandRange(kLogoutAllCommand, kLogoutAllCommand + kMenuDevices, [this](int id) {
    if (id == kLogoutAllCommand) {
      LogoutAll();
    } else {
      LogoutDevice(id - kLogoutAllCommand - 1);
    }
  });
  OnCommand(IDC_PREVIEW, [this] { PreviewButton(); });
  OnCommand(IDC_FULL_VIEW, [this] { ArrangeVideoWnds(splitIndex_ + 1, 1); });
  OnCommand(IDC_STOP_ALL, [this] { StopAllPreviews(); });
  // Each button id paired with the command code Ptz passes on. The codes do not follow the
  // buttons' order, so each pair must be kept as it is.
  const std::pair<int, int> ptz[] = {{IDC_PTZ_UP, 0},     {IDC_PTZ_DOWN, 1},   {IDC_PTZ_LEFT, 2},
                                     {IDC_PTZ_RIGHT, 3},  {IDC_PTZ_STOP, 11},  {IDC_FOCUS_FAR, 7},
                                     {IDC_FOCUS_NEAR, 6}, {IDC_ZOOM_IN, 8},    {IDC_ZOOM_OUT, 9},
                                     {IDC_IRIS_OPEN, 5},  {IDC_IRIS_CLOSE, 4}};
  for (const auto& p : ptz) {
    const int command = p.second;
    // The code is captured by value, so each handler keeps its own after the loop moves on.
    OnCommand(p.first, [this, command] { Ptz(command); });
  }
  // PtzAssist's first argument picks light (0) or wiper (1); the second is on (1) or off (0).
  OnCommand(IDC_LIGHT_ON, [this] { PtzAssist(0, 1); });
  OnCommand(IDC_LIGHT_OFF, [this] { PtzAssist(0, 0); });
  OnCommand(IDC_WIPER_ON, [this] { PtzAssist(1, 1); });
  OnCommand(IDC_WIPER_OFF, [this] { PtzAssist(1, 0); });
  OnCommand(IDC_PRESET, [this] { GotoPreset(); });
  OnCommand(IDC_CAPTURE, [this] { Capture(); });
  OnCommand(IDC_RECORD, [this] { Record(); });
  OnCommand(IDC_OVERLAY, [this] { Overlay(); });
  OnCommand(IDC_CHANNEL_TITLE_SET, [this] { ChannelTitle(); });
  OnCommand(IDC_TALK, [this] { WindowTalk(); });
  OnCommand(IDC_STANDALONE_TALK, [this] { StandaloneTalkButton(); });
  // Outside full view the window has a fixed size (see OnInitDialog), so only full view needs a
  // new layout.
  OnMessage(ui::WM_SIZE, [this](WPARAM, LPARAM) {
    if (fullView_) LayoutVideoWnds();
    return 0;
  });
  // The library posts this message number, registered in OnInitDialog; wParam carries the
  // DVR_NOTIFY code and lParam the object's handle.
  OnMessage(kDvrNotifyMessage, [this](WPARAM w, LPARAM l) { return OnDvrMessage(w, l); });
  // Posted by AddAlarmFromListener; the inbox is drained on the UI thread.
  OnMessage(kAlarmsWaitingMessage, [this](WPARAM, LPARAM) {
    TakeAlarms();
    return 0;
  });
  WireSettingCommands();
  // LayoutVideoWnds indexes cells up to n * n - 1, so the grid of 8 needs kVideoWindows of at
  // least 64.
  for (int i = 0; i < kVideoWindows; ++i) videos_[i] = std::make_unique<CVideoWnd>(this, i);
}

CQELDemoDlg::~CQELDemoDlg() {
  // Destroying the window here, while videos_ and alarmView_ still exist, lets the window's
  // teardown reach them.
  if (HasWindow()) DestroyWindow();
}

// UpdateData(true) copies the controls into these members, and UpdateData(false) copies them back.
// A refused field makes UpdateData return false.
void CQELDemoDlg::DoDataExchange(ui::DataExchange& dx) {
  dx.CBIndex(IDC_DEBUG_LEVEL, debugLevel_);
  dx.Check(IDC_RANGE_FLAG, rangeFlag_);
  dx.CBIndex(IDC_SPLIT, splitIndex_);
  dx.CBIndex(IDC_NET_DELAY, networkDelay_);
  dx.CBIndex(IDC_LIVE_PARAMETER, liveParameter_);
  dx.Text(IDC_PRESET_NUMBER, presetNumber_);
  dx.Text(IDC_LIVE_VALUE, liveValue_);
  dx.Check(IDC_ALARM_RECEIVE, alarmReceiving_);
  dx.Text(IDC_CHANNEL_TITLE, channelTitle_);
  dx.Text(IDC_ERROR_NUMBER, errorNumber_);
}

// Controls exist only after the base call. The combos are filled before the UpdateData(false) at
// the end, so the member indices select items that exist.
bool CQELDemoDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetIcon(AppIcon());
  // A window of its own with a minimise box, of the template's size: its
  // controls are laid out for that size, so it is not resized (only full
  // view maximises it).
  ModifyStyle(0, ui::WS_MINIMIZEBOX | ui::WS_SYSMENU);
  window()->setFixedSize(window()->size());
  QEL_DVR_SetConnectTime(5000, 0);
  auto* live = Item<ui::ComboBox>(IDC_LIVE_PARAMETER);
  for (int i = 0; i < kLiveParameterCount; ++i) live->AddString(LiveParameterName(i));
  auto* split = Item<ui::ComboBox>(IDC_SPLIT);
  // Item n - 1 is an n x n grid, matching splitIndex_ + 1.
  for (int n = 1; n <= 8; ++n) split->AddString(GridText(n));

  for (const std::string& note : options_.startNotes) AddLog(note);
  const DWORD caps = QEL_DVR_IsSupport();
  for (const CapabilityLine& c : kCapabilityLines) {
    if (!(caps & c.bit)) AddLog(c.text);
  }

  // Kept for the listener thread's PostWindowMessage. It is set before the listener and its
  // callback are started below.
  hwnd_ = GetSafeHwnd();
  // Start-up steps that fail are written to the log: the features that
  // depend on them would otherwise stay silent.
  if (!QEL_DVR_RegistMessage(hwnd_, kDvrNotifyMessage)) {
    AddLog("通知消息注册失败, 错误原因=" + LastErrorText());
  }
  // The placeholder's rectangle, which the grid fills outside full view.
  videoArea_ = GetDlgItem(IDC_VIDEO_AREA)->GetWindowRect();
  for (int i = 0; i < kVideoWindows; ++i) {
    videos_[i]->CreateChild(this, videoArea_);
  }
  // The first window shows as selected, matching selected_ = 0.
  videos_[0]->SetBorder(kBorderSelected);
  // fullView_ is still 0, so this only lays out the default grid, with no style change.
  ArrangeVideoWnds(splitIndex_ + 1, 0);
  UpdateControls();

  for (int k = 0; k < 6; ++k) {
    dropDowns_[k].Attach(this, kDropDownIds[k]);
    // Kind k + 1 is passed back, and the menu is rebuilt just before each press.
    dropDowns_[k].SetCallback([this](int kind) { BuildDeviceMenu(kind); }, k + 1);
  }

  alarmView_->Create(this, false);
  const char* listenAddress = options_.alarmAddress.empty() ? nullptr : options_.alarmAddress.c_str();
  // The probe must run before QEL_DVR_StartListen: once the listener holds the port, the probe's
  // own sockets would fail.
  const AlarmSides sides = OpenableAlarmSides(options_.alarmAddress, options_.alarmPort);
  const std::string port = "报警监听端口 " + std::to_string(options_.alarmPort);
  if (!QEL_DVR_StartListen(listenAddress, options_.alarmPort)) {
    AddLog(port + " 启动失败, 错误原因=" + LastErrorText());
  } else if (!sides.tcp || !sides.udp) {
    // For example, TCP open and UDP taken logs the UDP-side failure and "only TCP alarms".
    AddLog(port + (sides.tcp ? " 的UDP端启动失败, 只接收TCP报警" : " 的TCP端启动失败, 只接收UDP报警"));
  }
  // Alarms that arrive while the receive box is unchecked are dropped by alarmFlag_ in
  // AddAlarmFromListener.
  QEL_DVR_SetDVRMsgCallBack(DvrMsgCallBack, this);
  // A failure is only logged; MicrophoneReady tries again when a talk starts.
  if (options_.captureAudio && !StartMicrophone()) AddLog("本地音频采集启动失败, 对讲时设备听不到本地声音");
  UpdateData(false);
  return true;
}

bool CQELDemoDlg::StartMicrophone() {
  // Zeroed first, so fields not set here are zero. Both callbacks go to one function, which keeps
  // encoded frames only.
  DVR_AUDIO_CAPTURE capture = {};
  capture.rawCallback = AudioDataCallBack;
  capture.rawUser = this;
  capture.encodedCallback = AudioDataCallBack;
  capture.encodedUser = this;
  // A nonzero return means capture started; MicrophoneReady reads this flag.
  microphoneOn_ = QEL_DVR_ClientAudioStart(&capture) != 0;
  return microphoneOn_;
}

bool CQELDemoDlg::MicrophoneReady() {
  // Without the PC's microphone a talk says nothing: it is tried again here
  // (a sound device may have come since the start) and else refused.
  if (!options_.captureAudio || microphoneOn_) return true;
  // A success here sets microphoneOn_, so later talks skip the retry.
  return StartMicrophone();
}

// Video windows go first, then alarm intake. The flag is cleared before QEL_DVR_StopListen, so a
// callback still running on the listener thread drops its alarm instead of posting to a closing
// window.
void CQELDemoDlg::OnDestroy() {
  for (auto& v : videos_) {
    if (v->HasWindow()) v->DestroyWindow();
  }
  alarmReceiving_ = 0;
  alarmFlag_.store(0);
  // Capture is stopped whenever it was requested, even if it never started.
  if (options_.captureAudio) QEL_DVR_ClientAudioStop();
  QEL_DVR_StopListen();
  if (alarmView_->HasWindow()) alarmView_->DestroyWindow();
}

// localtime_r fills a local tm, unlike localtime's shared one. The 32-byte stamp holds the
// 22-character prefix "[YYYY-MM-DD HH:MM:SS] ".
void CQELDemoDlg::AddLog(const std::string& text, bool withTime) {
  std::string line;
  if (withTime) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S] ", &local);
    line = stamp;
  }
  line += text;
  auto* log = Item<ui::ListBox>(IDC_LOG);
  // Without the list box (before the controls exist or after they are gone), the line is dropped.
  if (!log) return;
  const int row = log->AddString(line);
  // Selecting the new row scrolls the list to the latest line.
  log->SetCurSel(row);
}

void CQELDemoDlg::ApplyDebugLevel() {
  // Nothing reaches either library when the exchange refuses a field.
  if (!UpdateData(true)) return;
  QEL_DVR_SetDebugPara(debugLevel_, rangeFlag_);
  QEL_PLAYER_SetDebugPara(debugLevel_, rangeFlag_);
}

void CQELDemoDlg::SaveLog() {
  auto* log = Item<ui::ListBox>(IDC_LOG);
  // An empty log writes nothing and opens no dialog.
  if (log->GetCount() == 0) return;
  std::string path;
  if (!ui::SaveFileDialog(window(), "log", "Log Files (*.log)|*.log|All Files (*.*)|*.*||", &path)) return;
  // An existing file is overwritten (O_TRUNC).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Only the errno number is logged, not its text.
    AddLog("文件打开失败, 错误原因=" + std::to_string(errno));
    return;
  }
  for (int i = 0; i < log->GetCount(); ++i) {
    // Lines end in CR LF.
    const std::string line = log->GetText(i) + "\r\n";
    // Writing stops at the first failed line; the lines before it stay in the file.
    if (!WriteAll(fd, line.data(), line.size())) {
      AddLog("文件写入失败, 错误原因=" + std::to_string(errno));
      break;
    }
  }
  ::close(fd);
}

bool CQELDemoDlg::ConfirmExit() {
  // MB_DEFBUTTON2 makes "No" the default, so pressing Enter does not quit.
  return MessageBox("您是否确信退出程序!", "", ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2) == ui::IDYES;
}

void CQELDemoDlg::OnOK() {
  if (ConfirmExit()) EndDialog(ui::IDOK);
}

void CQELDemoDlg::OnCancel() {
  // Escape in full view returns to the normal layout and does not ask about exiting.
  if (fullView_) {
    ArrangeVideoWnds(splitIndex_ + 1, 0);
    return;
  }
  if (ConfirmExit()) EndDialog(ui::IDCANCEL);
}

// A grid of n x n windows, n from 1 to 8 (other values are ignored). The window style changes only
// when full view is entered or left.
void CQELDemoDlg::ArrangeVideoWnds(int n, int fullView) {
  if (n < 1 || n > 8) return;
  const auto showChildren = [this](bool show) {
    for (const auto& c : Controls()) c->ShowWindow(show);
    for (auto& v : videos_) v->ShowWindow(show);
  };
  // Entering full view hides every control and video window, drops the caption and maximises; the
  // controls stay hidden until full view is left. Leaving restores the caption and normal size,
  // then shows everything again.
  if (fullView && !fullView_) {
    showChildren(false);
    ModifyStyle(ui::WS_CAPTION, 0);
    ShowWindow(ui::SW_SHOWMAXIMIZED);
  } else if (!fullView && fullView_) {
    showChildren(false);
    ModifyStyle(0, ui::WS_CAPTION);
    ShowWindow(ui::SW_SHOWNORMAL);
    showChildren(true);
  }
  // Set before LayoutVideoWnds, which reads both values.
  fullView_ = fullView;
  gridSize_ = n;
  LayoutVideoWnds();
}

// The grid of gridSize_ x gridSize_ cells on the video area, or in full view
// on the client area less 3 pixels on every side: laid out again when the
// maximised size arrives (WM_SIZE), which may come after the maximise asked.
void CQELDemoDlg::LayoutVideoWnds() {
  const int n = gridSize_;
  auto* area = GetDlgItem(IDC_VIDEO_AREA);
  // Every window is hidden first; only the cells of the new grid are shown again, so windows
  // beyond n * n stay hidden.
  area->ShowWindow(false);
  for (auto& v : videos_) v->ShowWindow(false);
  int enlarged = -1;
  // The scan runs from the last window, so if several are enlarged, the highest index wins.
  for (int i = kVideoWindows - 1; i >= 0; --i) {
    if (videos_[i]->enlarged()) {
      enlarged = i;
      break;
    }
  }
  RECT a = videoArea_;
  if (fullView_) {
    // In full view the grid fills the client area inset by 3 pixels on each side.
    a = GetClientRect();
    a.left += 3;
    a.top += 3;
    a.right -= 3;
    a.bottom -= 3;
  }
  area->MoveWindow(a);
  // Integer division leaves a remainder unused: a 380-pixel-wide area in a 3 x 3 grid gives cells
  // 126 wide and 2 spare pixels on the right.
  const int cw = (a.right - a.left) / n;
  const int ch = (a.bottom - a.top) / n;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      // Row-major order: with n = 4, row 1 and column 2 is window 6.
      const int i = r * n + c;
      CVideoWnd& v = *videos_[i];
      const LONG left = a.left + c * cw;
      const LONG top = a.top + r * ch;
      // Every cell is moved even when one window is enlarged, so the others sit in place when the
      // enlargement ends.
      v.MoveWindow(RECT{left, top, left + cw, top + ch});
      v.Invalidate();
      if (enlarged < 0) {
        v.ShowWindow(true);
      } else if (i == enlarged) {
        v.MoveWindow(a);
        v.ShowWindow(true);
      }
    }
  }
}

}  // namespace qel::demo
