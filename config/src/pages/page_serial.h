// The serial-port page: the baud rates of the device's RS485 and RS232 ports.
#pragma once
#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

class COptPageUartCtrl : public ui::PropertyPage {
 public:
  COptPageUartCtrl(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;
  bool Loaded() const { return loaded_; }

 private:
  void ShowPort();
  void OnApply();

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  Record record_;
  bool loaded_ = false;
};

}  // namespace qel::config
