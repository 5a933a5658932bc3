// The basic network page: the device's network record.
#pragma once
#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

// Declares the page's load, save and multicast-port handlers as private, so they are reached only
// from within the page.
class COptPageGeneralNetBasicSet : public ui::PropertyPage {
 public:
  COptPageGeneralNetBasicSet(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;
  bool Loaded() const { return loaded_; }

 private:
  void Load();
  void OnSave();
  void OnMulticastPortChange();

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record net_;
  // Starts false, so Loaded() reports no record until the page itself sets it.
  bool loaded_ = false;
  bool restorePending_ = false;
};

}  // namespace qel::config
