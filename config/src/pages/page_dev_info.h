// The device information page: the identity record (number, name, address,
// remark) and, in a hidden group, the system parameters.
#pragma once
#include <string>

#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

class COptPageGeneralDevInfo : public ui::PropertyPage {
 public:
  COptPageGeneralDevInfo(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;

  // Whether the last initialisation read both records ("保存" is enabled only then).
  bool Loaded() const { return loaded_; }

 private:
  void Load();
  void OnSave();
  void OnRestore();
  void OnDeviceNumberChange();
  void OnTransparencyChange();
  void OnTransparencyKillFocus();
  void FocusAndSelect(int id);
  void Warn(int focusId, const std::string& text);

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record ident_;
  Record param_;
  bool loaded_ = false;
  bool restorePending_ = false;
  std::string lastGood_;
};

}  // namespace qel::config
