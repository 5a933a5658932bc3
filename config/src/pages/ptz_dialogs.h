// The preset, track and cruise dialogs of the PTZ page: each shows the live
// picture of one channel and sends every camera action to the device at once.
#pragma once
#include "QELClient.h"
#include "qel/ui/dialog.h"

namespace qel::config {

// What the three dialogs share: the live view in picture 2218 from
// OnInitDialog until the window goes, and the failure reports.
class CPtzLiveDialog : public ui::Dialog {
 public:
  // The channel the opener sets before the run: 1..16, or 0 for "受控".
  int m_nChannel = 1;
  ~CPtzLiveDialog() override;
  bool OnInitDialog() override;
  DVR_REAL_HANDLE LiveView() const { return real_; }

 protected:
  CPtzLiveDialog(const ui::DialogTemplate* tmpl, const char* className);
  // The action's translated message followed by the text of the last error.
  void ReportError(const std::string& message);
  void Inform(const std::string& message);
  // Stops a camera move started by a press of an arrow button.
  void StopMove();
  // Stops the camera when the mouse is taken away from a held arrow or the
  // dialog loses activation (for the dialogs whose arrows move while held).
  void StopMoveOnFocusLoss();
  void CloseLiveView();
  // Arrow buttons: a press sends the move (swallowed after a failure when
  // consumeFailedPress), any left release stops it, Enter and Escape do nothing.
  bool ArrowMessage(const ui::PreMessage& m, bool consumeFailedPress);

  DVR_USER_HANDLE user_ = nullptr;
  DVR_REAL_HANDLE real_ = nullptr;

 private:
  const char* className_;
  bool moving_ = false;  // an arrow press started a move that no stop has ended yet
};

class CDlgPreset : public CPtzLiveDialog {
 public:
  CDlgPreset();
  void DoDataExchange(ui::DataExchange& dx) override;
  bool PreTranslateMessage(const ui::PreMessage& m) override;
  bool OnInitDialog() override;

 private:
  void OnSetPreset();
  void OnDeletePreset();
  std::string preset_ = "1";
};

class CDlgTrack : public CPtzLiveDialog {
 public:
  CDlgTrack();
  void DoDataExchange(ui::DataExchange& dx) override;
  bool PreTranslateMessage(const ui::PreMessage& m) override;

 private:
  void OnTrack(int command, bool recording);
  void OnRunTrack();
  int run_ = 0;
};

class CDlgCruise : public CPtzLiveDialog {
 public:
  CDlgCruise();
  void DoDataExchange(ui::DataExchange& dx) override;
  bool OnInitDialog() override;

 private:
  int Path();
  void OnGoToPreset();
  void OnAddPoint();
  void OnDeletePoint();
  void OnConfirmPaths();
  void OnRunCruise();
  void CheckOnLeave(int id, int max);
  std::string point_ = "1", preset_ = "1", speed_ = "1", dwell_ = "1";
  int run_ = 0;
  int path_ = -1;
  bool checking_ = false;  // a number check is showing its message or giving the focus back
  int refocused_ = 0;      // the edit a check gave the focus back to
};

}  // namespace qel::config
