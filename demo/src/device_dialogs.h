// The demo's dialogs for one or more logged-in devices and for the device
// list: the remote key panel, the run status, the remote upgrade, the local
// settings and the combined configuration with its embedded sheet.
#pragma once
#include <memory>
#include <string>

#include "QELClient.h"
#include "device_list.h"
#include "qel/ui/dialog.h"

namespace qel::demo {

// The front panel and remote control of a recorder: each key button sends
// one virtual key; every outcome is logged in the list box.
class CRemoteBoard : public ui::Dialog {
 public:
  explicit CRemoteBoard(DVR_USER_HANDLE login);
  bool OnInitDialog() override;

  // The log line of a key (or of the factory restore, key 0) with result r
  // (0 success, else a result code).
  static std::string KeyLogText(int key, int result);
  // The name of a key code in the key table, nullptr for a code it lacks.
  static const char* KeyName(int key);

 private:
  DVR_USER_HANDLE login_;
  void SendKey(int key);
  void Restore();
  void Reboot();
  void AddLine(const std::string& text);
};

// A device's run status: identity, time, load, one disk and one channel.
class CDlgShowRunStatus : public ui::Dialog {
 public:
  CDlgShowRunStatus();
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;

  // Reads the run information and shows it; false (fields as they were) when
  // the handle is null or the read fails.
  static bool RefreshRunStatus(CDlgShowRunStatus* dlg, DVR_USER_HANDLE login);
  // Formats every field from the last record into the members.
  void FormatFields();

  DVR_USER_HANDLE login_ = nullptr;
  DVR_RUN_INFO run_ = {};
  int diskIndex_ = 0;
  int channelIndex_ = 0;

  // Display members.
  unsigned serial_ = 0;
  std::string version_, deviceTime_, runningTime_;
  unsigned cpuLoad_ = 0, streams_ = 0, channels_ = 0, disks_ = 0;
  std::string diskState_, diskTotal_, diskFree_, diskEarliest_, diskLatest_;
  std::string recordType_, codec_, resolution_, preAudio_, picture_, audio_, chanEarliest_, chanLatest_;

 private:
  void Refresh();
};

// Texts of the run status fields.
std::string RunTimeText(uint32_t unixSeconds);  // "%04d-%02d-%02d %02d:%02d:%02d", zeros when negative
std::string UptimeText(uint32_t seconds);       // "%d:%02d:%02d", hours not limited
std::string RecordKindsText(uint8_t bits);
std::string CodecText(uint8_t codec);
std::string ResolutionText(uint8_t resolution);
std::string PreRecordAudioText(uint8_t bits);
std::string CapacityText(uint32_t value);       // value / 1000 as "%.2f G"

// Sends firmware images to the logged-in devices and follows their progress.
// An upgrade belongs to its device record, not to the dialog: it goes on
// when the dialog closes and shows again when the dialog is opened again.
class CDlgRemoteUpgrade : public ui::Dialog {
 public:
  explicit CDlgRemoteUpgrade(CDvrConnManager* list);
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnDestroy() override;

  // The progress update of timer 0.
  void UpdateProgress();

 private:
  CDvrConnManager* list_;
  std::string path_;
  tagDVR_CONNINFO* RowDevice(int row) const;
  void StartRow(int row, bool quiet);
  void StopRow(int row);
  void SelectionChanged();
};

// The device list: add, edit, delete, and the configuration sheet of one
// device by address. Opened only while no device is logged in.
class CDlgLocalSetting : public ui::Dialog {
 public:
  explicit CDlgLocalSetting(CDvrConnManager* list);
  bool OnInitDialog() override;
  void FillDeviceList();
  bool IpExists(const std::string& ip, int exceptRow = -1) const;

 private:
  CDvrConnManager* list_;
  void SetRow(int row, const tagDVR_CONNINFO& d, int number);
  void SelectionChanged();
  void Add();
  void Edit();
  void Delete();
  void RemoteConfig(int language);
};

// The configuration sheet of the device chosen in the tree, embedded in
// place of static 1146 (in a child window of its own, made anew for each
// choice). Its login is its own and ends with the dialog.
class CDlgConfig : public ui::Dialog {
 public:
  explicit CDlgConfig(CDvrConnManager* list);
  ~CDlgConfig() override;
  bool OnInitDialog() override;
  void OnDestroy() override;
  DVR_USER_HANDLE ConfigLogin() const { return login_; }

 private:
  CDvrConnManager* list_;
  DVR_USER_HANDLE login_ = nullptr;
  std::unique_ptr<ui::Dialog> place_;
  void DeviceChosen();
  void Logout();
  void RenewSheetPlace();
};

// The mask shown for a password in the device lists.
inline constexpr const char* kPasswordMask = "******";

}  // namespace qel::demo
