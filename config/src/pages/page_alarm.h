// The alarm pages: per alarm source, the zone settings of each input, the
// arming schedule, the prompts, the alarm outputs to drive, the PTZ linkage
// and the output delays and time windows. One engine serves the video-server
// page and the analysis-device page, whose records hold one alarm type more.
#pragma once
#include <cstddef>
#include <string>

#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

// Where an alarm page finds its fields and how it behaves.
struct AlarmLayout {
  const char* className;
  const ui::DialogTemplate* tmpl;
  int types;  // alarm types; the exception type is 5
  size_t inSize, outSize;
  int readIn, writeIn, readOut, writeOut;  // configuration types of both parts
  size_t scheduleOffset, armingOffset;     // in part 1
  size_t delaysOffset, windowOffset[2];    // in part 3
  bool ptz;                      // the PTZ linkage is shown and edited
  bool sixInputsOnFourChannels;  // alarm input offers terminals 1 to 6 on a 4-channel device
  bool clampTimesOnRead;         // starts clamped when read, window minutes when shown
  bool storeShownOnInit;         // initialisation writes the first source's controls back
  bool delayMessage;             // a refused delay is explained in a box
};

class CAlarmPage : public ui::PropertyPage {
 public:
  CAlarmPage(const AlarmLayout& layout, DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;

 private:
  static constexpr int kExceptionType = 5;
  size_t InEntry(int source) const { return static_cast<size_t>(type_ * 16 + source) * 6; }
  size_t OutEntry(int source) const { return static_cast<size_t>(type_ * 16 + source) * 8; }
  int OutputCount() const;
  void Guarded(int code, int id, void (CAlarmPage::*handler)());

  bool ReadAlarmRecords();
  bool WriteAlarmRecords();
  void SetSourceMode(bool on);
  void ChangeAlarmType();
  void LoadTerminal(int s);
  void StoreTerminal(int s);
  void LoadException(int x);
  void StoreException(int x);
  void LoadPromptsAndOutputs(size_t out);
  void StorePromptsAndOutputs(size_t out);
  void LoadOutput(int o);
  void StoreOutput(int o);
  void StoreShownSource();
  void SyncAllBoxes();
  void GivePromptState();
  void GiveOutputState();
  void OnAlarmTypeChanged();
  // Shows the entry combo comboId now selects, storing the one on show
  // (*shown) first. False when the combo has no selection.
  bool SwitchShown(int comboId, int* shown, void (CAlarmPage::*store)(int), void (CAlarmPage::*load)(int));
  void OnTerminalChanged();
  void OnExceptionChanged();
  void OnOutputChanged();
  void OnZoneTypeChanged();
  void OnPtzKindChanged();
  void CheckDelay(const ui::Notification& n, std::string& lastGood);
  void OnEditSchedule();
  void OnCopySource();
  void OnCopyOutput();
  void OnSave();
  void OnRestore();

  const AlarmLayout& layout_;
  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record in_, out_;
  bool inRead_ = false, outRead_ = false;  // the part holds what the device sent
  bool ready_ = false;                     // initialised on valid device information
  int channels_ = 0;
  int type_ = 0, terminal_ = 0, output_ = 0, exception_ = 0;
  bool restore_ = false;
  bool loading_ = true;
  std::string zoneDelayGood_, outputDelayGood_;
};

// Alarm settings of video servers.
class COptpageAlarmSetDVS : public CAlarmPage {
 public:
  COptpageAlarmSetDVS(DVR_USER_HANDLE user, uint32_t reserved);
};

// Alarm settings of analysis devices (one alarm type more, no PTZ linkage).
class COptpageSentryAlarmSet : public CAlarmPage {
 public:
  COptpageSentryAlarmSet(DVR_USER_HANDLE user, uint32_t reserved);
};

}  // namespace qel::config
