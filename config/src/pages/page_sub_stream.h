// The sub-stream page: the second stream's encoder settings of each channel.
#pragma once
#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

class COptPageSceneSubStream : public ui::PropertyPage {
 public:
  COptPageSceneSubStream(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;
  bool Loaded() const { return loaded_; }

 private:
  void ShowSubStreamItem(int entry);
  void StoreSubStreamItem(int entry);
  void OnChannelChanged();
  void OnRestore();
  void OnSave();
  // The first range check that the entry fails, as (control, name, min, max); false when it passes all.
  bool FindRangeFault(int entry, int* id, const char** name, uint32_t* lo, uint32_t* hi) const;

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record record_;
  bool loaded_ = false;
  int channels_ = 0;
  int current_ = 1;
};

}  // namespace qel::config
