// The patrol page: how the device cycles through its channels.
#pragma once
#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

class COptPageScenePatrol : public ui::PropertyPage {
 public:
  COptPageScenePatrol(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;
  bool Loaded() const { return loaded_; }

 private:
  void ShowRecord();
  void OnRestore();
  void OnSave();
  void OnTimeChanged();

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record record_;
  bool loaded_ = false;
  int channels_ = 0;
};

}  // namespace qel::config
