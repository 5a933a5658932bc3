// The arming schedule editor and the channel and weekday selectors: small
// modal dialogs that the alarm, PTZ, channel and analysis pages share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qel/ui/dialog.h"

namespace qel::config {

// One time segment of a schedule (24 bytes, little-endian). An end of 23:59
// is stored as hour 24, minute 0.
struct SCHEDULE_SEGMENT {
  uint32_t startMinute;
  uint32_t endMinute;
  uint32_t startHour;
  uint32_t endHour;
  uint32_t enabled;  // 1 on (output windows: one bit per output)
  uint32_t kept;     // never written by the editor
};
static_assert(sizeof(SCHEDULE_SEGMENT) == 24);

inline constexpr int kScheduleDays = 7;
inline constexpr int kDaySegments = 4;
inline constexpr int kScheduleSegments = kScheduleDays * kDaySegments;

// Sunday to Saturday, four segments a day.
struct ALARM_SCHEDULE {
  SCHEDULE_SEGMENT day[kScheduleDays][kDaySegments];
};
static_assert(sizeof(ALARM_SCHEDULE) == 672);

// Bit i: box i of the channel selector (channel, zone or output i + 1).
using CHANNEL_MASK = uint32_t;
// Bit 0 Sunday to bit 6 Saturday.
using WEEKDAY_MASK = uint32_t;

// The time of day a picker shows for a stored hour and minute: out-of-range
// values are shown as the nearest time the picker holds (hour 24 and above
// as 23:59).
SYSTEMTIME PickerTime(uint32_t hour, uint32_t minute);
// The time a dialog's picker holds.
SYSTEMTIME PickedTime(const ui::Dialog& dialog, int id);
// A picker's time as an end time: 23:59 is stored as 24:00.
void StoreEndTime(const SYSTEMTIME& t, uint32_t* hour, uint32_t* minute);

// Stores a picker's time over a stored one. A stored time the picker cannot
// show (hour above 23 or minute above 59) stays while the picker still shows
// what it was shown as; otherwise the picked time goes in, an end of 23:59
// as 24:00.
void StorePickedTime(const SYSTEMTIME& picked, bool end, uint32_t* hour, uint32_t* minute);

// Turns a stored start into one the pickers hold (hour at most 23, minute at most 59).
void ClampStart(SCHEDULE_SEGMENT& s);

class COptpageAlarmSchedule : public ui::Dialog {
 public:
  // The editor opens over owner when one is given.
  explicit COptpageAlarmSchedule(ui::Dialog* owner = nullptr);
  // Edits 28 segments of the caller's buffer (scheduleKind1 for a nonzero
  // kind, else scheduleKind0): 3 when count is below 28 (nothing changed), 2
  // when the dialog ends otherwise than with OK (the buffer untouched), 1 when
  // the edited week was copied back.
  virtual int EditSchedule(int kind, void* scheduleKind1, void* scheduleKind0, int count);
  bool OnInitDialog() override;

  const ALARM_SCHEDULE& Schedule(int kind) const { return schedules_[kind != 0 ? 1 : 0]; }

 private:
  ALARM_SCHEDULE& Current() { return schedules_[m_nKind != 0 ? 1 : 0]; }
  void ShowScheduleDay(int day);
  void StoreScheduleDay(int day);
  void OnScheduleDayChanged();
  void OnScheduleOK();
  void OnCopyScheduleDay();

  ALARM_SCHEDULE schedules_[2] = {};
  ui::Dialog* owner_;
  int m_nKind = 0;
  int m_nDay = 0;
};

class CDlgSelChn : public ui::Dialog {
 public:
  CDlgSelChn();
  bool OnInitDialog() override;
  void OnOK() override;

  CHANNEL_MASK m_dwChanMask = 0;
  int m_bShowCtrl = 0;
  int m_bOutputs = 0;
  int m_nCount = 0;

  static constexpr int kBoxes = 17;
  // The boxes a caller may take after OK: those below its count, and never
  // more than the 16 channel boxes.
  static int UsableBoxes(int count) { return count < 0 ? 0 : count > 16 ? 16 : count; }
  // The boxes shown in the outputs mode on a device with this many channels.
  static int OutputBoxes(int channels) { return UsableBoxes(channels) == 16 ? 4 : 2; }

 private:
  void OnCheckAll();
};

class CDlgSelWeek : public ui::Dialog {
 public:
  CDlgSelWeek();
  bool OnInitDialog() override;
  void OnOK() override;

  WEEKDAY_MASK m_dwDayMask = 0;

 private:
  void OnCheckAll();
};

}  // namespace qel::config
