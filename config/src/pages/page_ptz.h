// The PTZ page: the address type, the recorder address and per channel how
// the device drives the channel's camera over its serial bus; it opens the
// preset, track and cruise dialogs for the selected channel.
#pragma once
#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

// The one implementation of both PTZ page classes; the class name keys the
// page's translations.
class CPtzPage : public ui::PropertyPage {
 public:
  bool OnInitDialog() override;
  bool Loaded() const { return loaded_; }
  const Record& PtzRecord() const { return record_; }

 protected:
  CPtzPage(DVR_USER_HANDLE user, uint32_t reserved, const char* className);

 private:
  void ShowRecord();
  void LoadChannelEntry();
  void StoreChannelEntry();
  void UpdateAddressTypeControls();
  void OnAddressEdited(int id);
  void OnRestore();
  void OnSave();
  void OnCopy();
  template <class D>
  void OpenDialog();

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  const char* className_;
  Record record_;
  bool loaded_ = false;
  int channels_ = 0;  // the channel entries the page edits (at most 16)
  int channel_ = 0;   // the entry shown: 0 "受控", i channel i
};

class COptPagePtzCtrlDvs : public CPtzPage {
 public:
  COptPagePtzCtrlDvs(DVR_USER_HANDLE user, uint32_t reserved) : CPtzPage(user, reserved, "COptPagePtzCtrlDvs") {}
};

class COptPagePtzCtrlIA : public CPtzPage {
 public:
  COptPagePtzCtrlIA(DVR_USER_HANDLE user, uint32_t reserved) : CPtzPage(user, reserved, "COptPagePtzCtrlIA") {}
};

}  // namespace qel::config
