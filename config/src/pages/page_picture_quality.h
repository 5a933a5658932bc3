// The picture-quality page: the network transmission entry of the device's
// encoder quality record.
#pragma once
#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

class COptPageRecordAdvance : public ui::PropertyPage {
 public:
  COptPageRecordAdvance(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;
  bool Loaded() const { return loaded_; }

 private:
  void FillResolutionCombo();
  void ShowQualityItem();
  void StoreQualityItem();
  // Whether the edit's text is a number in [lo, hi].
  bool Fits(int id, uint32_t lo, uint32_t hi) const;
  // Shows text and gives the edit the focus.
  void Refuse(int id, const std::string& text);
  void OnFrameRateChanged();
  void OnRestore();
  void OnSave();

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record record_;
  bool loaded_ = false;
};

}  // namespace qel::config
