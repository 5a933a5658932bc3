// The demo's main window: the video grid, the device buttons and menus, the
// preview actions, talk, the log list, and what the client library reports
// (notification messages, alarms, the PC's microphone).
#pragma once
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QELClient.h"
#include "device_list.h"
#include "qel/ui/dialog.h"
#include "qel/ui/menu.h"

namespace qel::demo {

class CVideoWnd;
class CAlarmInfoDlg;

// Window message of the client library's notifications (DVR_NOTIFY codes).
inline constexpr UINT kDvrNotifyMessage = 2024;
// Window message that tells the main window alarms are waiting in its inbox.
inline constexpr UINT kAlarmsWaitingMessage = ui::WM_USER + 101;

// The main window's drop-down button: a push button whose arrow part opens
// its menu. The callback gets the button's user value (the demo's menu kind)
// before every press, so that the menu is built as the press comes.
class CCoolBtn : public ui::DropDownButton {
 public:
  void SetCallback(std::function<void(int)> callback, int user) {
    ui::DropDownButton::SetCallback([callback = std::move(callback), user] { callback(user); });
  }
};

// Where the demo listens and which ports its previews ask for. The defaults
// are the program's; tests use ports of their own on the loopback address.
struct DemoOptions {
  std::string alarmAddress;          // empty: every local address
  uint16_t alarmPort = 2134;
  uint16_t deviceDataPort = 3720;    // device data port of every preview
  uint16_t previewPortBase = 9000;   // window i receives its previews on base + 2i
  uint16_t talkPortBase = 10000;     // a standalone talk on base + 2 x the selected window
  bool captureAudio = true;          // start the PC's microphone for talks
  std::vector<std::string> startNotes;  // lines the log starts with (what loading the list found)
};

class CQELDemoDlg : public ui::Dialog {
 public:
  explicit CQELDemoDlg(CDvrConnManager* list, DemoOptions options = {});
  ~CQELDemoDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnDestroy() override;

  // One log line, with the local time in front when withTime is set.
  void AddLog(const std::string& text, bool withTime = false);
  void UpdateControls();
  void ArrangeVideoWnds(int n, int fullView);
  void LayoutVideoWnds();

  // The device list's login flows.
  void LoginAll();
  void LoginDevice(int index);
  void LogoutAll();
  void LogoutDevice(int index);
  // Rebuilds the menu of the drop-down button of kind 1 (log in), 2 (log
  // out), 3 (remote configuration), 4 (remote key panel), 5 (time
  // synchronisation) or 6 (run status).
  void BuildDeviceMenu(int kind);
  ui::Menu& DeviceMenu(int kind) { return dropDowns_[kind - 1].menu(); }

  // What the client library reports.
  ui::LRESULT OnDvrMessage(WPARAM code, LPARAM handle);
  void AddAlarmFromListener(const DVR_ALARM_INFO& info);
  void SendVoiceFrame(const char* data, int32_t length);

  // Shared with the video windows.
  int selected_ = 0;
  int previous_ = 0;
  int fullView_ = 0;
  int splitIndex_ = 3;
  int gridSize_ = 4;  // rows and columns of the grid laid out last
  CDvrConnManager* DeviceList() const { return list_; }
  const DemoOptions& Options() const { return options_; }
  CVideoWnd& VideoWnd(int i) { return *videos_[i]; }
  CAlarmInfoDlg& AlarmView() { return *alarmView_; }
  DVR_TALK_HANDLE StandaloneTalk() const { return standaloneTalk_; }

  // The device-setting commands of device index (menus of kinds 3 to 6).
  void RemoteConfig(int index);
  void RemotePanel(int index);
  void TimeSync(int index);
  void RunStatus(int index);

  // Window talks and the standalone talk have changed: the set the
  // microphone's frames go to is taken again.
  void TalksChanged();
  // Starts the PC's microphone for the talks; false when it cannot run.
  bool StartMicrophone();
  // True when talks can carry the operator's voice: the microphone runs (it
  // is started again when it could not run before) or the program was told
  // not to use one.
  bool MicrophoneReady();

 private:
  CDvrConnManager* list_;
  DemoOptions options_;
  std::unique_ptr<CAlarmInfoDlg> alarmView_;
  std::array<std::unique_ptr<CVideoWnd>, kVideoWindows> videos_;
  std::array<CCoolBtn, 6> dropDowns_;
  RECT videoArea_ = {};

  // Members exchanged with the controls.
  int debugLevel_ = 1;
  int rangeFlag_ = 0;
  int presetNumber_ = 0;
  int networkDelay_ = 1;
  int liveParameter_ = 0;
  int liveValue_ = 0;
  int alarmReceiving_ = 0;
  std::string channelTitle_;
  unsigned errorNumber_ = 0;
  std::string standaloneDevice_;
  DVR_TALK_HANDLE standaloneTalk_ = nullptr;
  bool microphoneOn_ = false;

  // Read by the listener's and the capture thread.
  std::atomic<int> alarmFlag_{0};
  std::mutex inboxLock_;
  std::deque<DVR_ALARM_INFO> inbox_;
  HWND hwnd_ = nullptr;
  std::mutex talkLock_;
  std::vector<DVR_TALK_HANDLE> talks_;

  void ApplyDebugLevel();
  void WireSettingCommands();
  // The record of a logged-in device; null (and a log line for a record
  // that is not logged in) otherwise.
  tagDVR_CONNINFO* LoggedInDevice(int index);
  // The same, and a missing record is logged too ("设备连接信息获取失败......").
  tagDVR_CONNINFO* ListedLoggedInDevice(int index);
  // The selected window's preview, the controls read; null (and a box) without one.
  DVR_REAL_HANDLE LiveParameterPreview();
  void LiveParameterGet();
  void LiveParameterSet();
  void SaveLog();
  bool ConfirmExit();
  void TakeAlarms();
  void LostLiveStream(DVR_REAL_HANDLE handle);

  // Preview actions on the selected window.
  DVR_REAL_HANDLE SelectedReal() const;
  void PreviewButton();
  void StopAllPreviews();
  void Ptz(int command);
  void PtzAssist(int assist, int on);
  void GotoPreset();
  void Capture();
  void Record();
  void Overlay();
  void ChannelTitle();
  void WindowTalk();
  void StandaloneTalkButton();
  // Ends the window's talk, if any, and clears its handle and talk icon.
  void EndWindowTalk(int window);
  // Stops a window's preview and talk and unbinds it.
  void StopWindow(int window);
};

}  // namespace qel::demo
