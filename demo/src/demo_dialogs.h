// The demo's smaller dialogs: the preview selection, the alarm view, the
// connection parameters of one device and the about box.
#pragma once
#include <functional>
#include <string>

#include "QELClient.h"
#include "device_list.h"
#include "qel/ui/dialog.h"

namespace qel::demo {

// Chooses device, channel, transport and stream of a preview (or of a
// standalone talk) among the logged-in devices.
class CPreviewSelDlg : public ui::Dialog {
 public:
  explicit CPreviewSelDlg(CDvrConnManager* list);
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnOK() override;

  // Results, read after IDOK.
  int deviceIndex_ = 0;
  int channel_ = 0;
  int transport_ = DVR_TRANSPORT_TCP;
  int transportChoice_ = 0;   // 0 TCP, 1 RTP
  int streamChoice_ = 0;      // 0 main, 1 sub
  int recvModeChoice_ = 1;    // 0 the device sends, 1 the library fetches
  std::string localIp_ = "127.0.0.1";

 private:
  CDvrConnManager* list_;
  void FillChannels();
  void TransportClicked();
};

// The alarms the listener received, newest first.
class CAlarmInfoDlg : public ui::Dialog {
 public:
  CAlarmInfoDlg();
  bool OnInitDialog() override;
  void OnOK() override { ShowWindow(false); }
  void OnCancel() override { ShowWindow(false); }
  void OnDestroy() override { alive_ = 0; }
  void AddAlarmInfo(const DVR_ALARM_INFO& info);
  int rowCounter() const { return rowCounter_; }

 private:
  int rowCounter_ = 0;
  int alive_ = 1;
};

// The connection parameters of one device, to add (edit 0) or change (edit 1)
// a record. The owner's check refuses an address another record has.
class CDlgConnParas : public ui::Dialog {
 public:
  explicit CDlgConnParas(int edit);
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnOK() override;

  // Answers whether another record of the list already has the address.
  std::function<bool(const std::string& ip)> ipExists;

  int number_ = 0;
  std::string name_;
  std::string ip_;
  unsigned cmdPort_ = kDefaultCmdPort;
  unsigned scenePort_ = kDefaultScenePort;
  unsigned audioPort_ = kDefaultAudioPort;
  unsigned downPort_ = kDefaultDownPort;
  std::string user_ = "admin";
  std::string password_;  // the caller gives the default-password setting, if any

  // The members as a record (texts cut to their fields; ports, which OK
  // takes only from 1 to 65535, in their 16 bits).
  tagDVR_CONNINFO ToRecord() const;
  void FromRecord(const tagDVR_CONNINFO& record);

 private:
  int edit_;
};

class CAboutDlg : public ui::Dialog {
 public:
  CAboutDlg();
  bool OnInitDialog() override;
};

// "%d.%d.%d" of a version word: bits 31..24, 23..16 and 15..0.
std::string VersionText(uint32_t version);

}  // namespace qel::demo
