// The recorder-group page: the network parameters of the recorders behind the
// device and of its second network card, and whether the device may control them.
#pragma once
#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

class OptPageDVSNVRGroup : public ui::PropertyPage {
 public:
  OptPageDVSNVRGroup(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;

 private:
  // Reads both records; true when the table was read.
  bool Read();
  void ShowEntry(int entry);
  void StoreEntry(int entry);
  bool ShownValuesFit(bool withCard);
  void OnRecorderChanged();
  void OnRestore();
  void OnSave();

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record control_;
  Record table_;
  bool controlRead_ = false;
  bool tableRead_ = false;
  int current_ = 1;
};

}  // namespace qel::config
