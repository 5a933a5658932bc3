// The system status page: read-only facts of the device and a running device clock.
#pragma once
#include <cstdint>
#include <string>

#include "page_records.h"
#include "qel/ui/sheet.h"

namespace qel::config {

class COptPageGeneralSysStatus : public ui::PropertyPage {
 public:
  COptPageGeneralSysStatus(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;

 private:
  void ShowClock();
  void ShowRecordTimes();

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  // The device clock: its time (seconds since 1970, no time zone) at the
  // platform-clock instant it was read.
  int64_t deviceSeconds_ = 0;
  uint64_t readAtMs_ = 0;
};

// The name of a device kind; a kind without a name shows as its number.
std::string DeviceKindName(uint32_t kind);
// The name of the first recorder state whose bit is set, or "未知状态".
std::string RecorderStateName(uint32_t state);
// Fills a time format with year, month, day, hour, minute, second: each
// "%d" or "%0Nd" takes the next value, "%%" gives "%", other text is copied.
// The format comes from the language file, so it is never handed to printf.
std::string FormatTime(const std::string& format, const SYSTEMTIME& t);

}  // namespace qel::config
