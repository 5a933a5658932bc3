// The arming schedule editor (four segments a day, copied between days) and
// the channel and weekday selectors.
#include "selectors.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "language.h"
#include "option_context.h"
#include "qel/ui/controls.h"

namespace qel::config {

namespace {

using ui::Kind;

// ---- schedule editor ----
constexpr int kDay = 2254, kOk = 2253, kCancel = 2252, kCopy = 2268;
constexpr int kOn[kDaySegments] = {2059, 2255, 2256, 2257};
constexpr int kStart[kDaySegments] = {2260, 2261, 2262, 2263};
constexpr int kEnd[kDaySegments] = {2264, 2265, 2266, 2267};

// Lays out the schedule dialog: the day combo and a header row, then one row per segment 18 units
// below the previous one (row 0 at y 44, row 3 at y 98), then the copy, OK and cancel buttons at y
// 122 below the last row.
std::vector<ui::ControlTemplate> ScheduleControls() {
  std::vector<ui::ControlTemplate> c = {
      {Kind::Static, ui::IDC_STATIC, "日期", 10, 12, 30, 8},
      {Kind::Combo, kDay, "", 45, 10, 70, 100, ui::kStyleNone,
       {"星期天", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"}},
      {Kind::Static, ui::IDC_STATIC, "启动", 60, 30, 28, 8},
      {Kind::Static, ui::IDC_STATIC, "开始时间", 95, 30, 60, 8},
      {Kind::Static, ui::IDC_STATIC, "结束时间", 165, 30, 60, 8},
  };
  for (int i = 0; i < kDaySegments; ++i) {
    const int y = 44 + i * 18;
    // Each row's label is numbered from 1, so row index i shows i + 1.
    c.push_back({Kind::Static, ui::IDC_STATIC, "时间段" + std::to_string(i + 1), 10, y + 2, 45, 8});
    c.push_back({Kind::Check, kOn[i], "", 62, y + 1, 14, 10});
    c.push_back({Kind::DateTime, kStart[i], "", 95, y, 60, 13, ui::kTimeFormat});
    c.push_back({Kind::DateTime, kEnd[i], "", 165, y, 60, 13, ui::kTimeFormat});
  }
  c.push_back({Kind::Button, kCopy, "复制到...", 10, 122, 55, 14});
  c.push_back({Kind::Button, kOk, "确　定", 115, 122, 50, 14});
  c.push_back({Kind::Button, kCancel, "取　消", 175, 122, 50, 14, ui::kDefault});
  return c;
}

const ui::DialogTemplate kScheduleTemplate = {2030, "布防时间", 235, 145, ScheduleControls()};

// ---- channel selector ----
constexpr int kAll = 2059;
constexpr int kFirstChannelBox = 2060, kFirstChannelLabel = 2225;

// Lays out the channel selector as a grid of eight boxes per row, 34 units apart and 16 units
// between rows. For example, box 9 sits at x 44, y 42, and box 16, the seventeenth, starts a third
// row at y 58.
std::vector<ui::ControlTemplate> ChannelControls() {
  std::vector<ui::ControlTemplate> c = {{Kind::Check, kAll, "全部", 10, 8, 50, 10}};
  for (int i = 0; i < CDlgSelChn::kBoxes; ++i) {
    const int x = 10 + (i % 8) * 34, y = 26 + (i / 8) * 16;
    c.push_back({Kind::Check, kFirstChannelBox + i, "", x, y, 14, 10});
    // Boxes 0 to 15 are labelled with channel numbers 1 to 16. Box 16 gets the "受控" text, which
    // OnInitDialog also writes on the box right after the last channel.
    c.push_back({Kind::Static, kFirstChannelLabel + i, i < 16 ? std::to_string(i + 1) : "受控", x + 15, y + 1, 18, 8});
  }
  c.push_back({Kind::Button, ui::IDOK, "确定", 160, 82, 50, 14, ui::kDefault});
  c.push_back({Kind::Button, ui::IDCANCEL, "取消", 220, 82, 50, 14});
  return c;
}

const ui::DialogTemplate kChannelTemplate = {2019, "选择通道", 285, 104, ChannelControls()};

// ---- weekday selector ----
constexpr int kFirstDayBox = 2063;

// Lays out the weekday selector with four boxes per row: Sunday to Wednesday at y 26, Thursday to
// Saturday at y 42.
std::vector<ui::ControlTemplate> WeekControls() {
  // Sunday comes first, matching bit 0 of WEEKDAY_MASK and row 0 of ALARM_SCHEDULE.
  static const char* const kNames[kScheduleDays] = {"星期日", "星期一", "星期二", "星期三",
                                                    "星期四", "星期五", "星期六"};
  std::vector<ui::ControlTemplate> c = {{Kind::Check, kAll, "全部", 10, 8, 50, 10}};
  for (int i = 0; i < kScheduleDays; ++i) {
    c.push_back({Kind::Check, kFirstDayBox + i, kNames[i], 10 + (i % 4) * 55, 26 + (i / 4) * 16, 50, 10});
  }
  c.push_back({Kind::Button, ui::IDOK, "确定", 110, 64, 50, 14, ui::kDefault});
  c.push_back({Kind::Button, ui::IDCANCEL, "取消", 170, 64, 50, 14});
  return c;
}

const ui::DialogTemplate kWeekTemplate = {2020, "选择时间", 230, 86, WeekControls()};

// Builds a fixed date so that only hour and minute vary. The one caller, PickerTime, passes values
// already clamped to 23:59, so the WORD casts hold them.
SYSTEMTIME TimeOfDay(uint32_t hour, uint32_t minute) {
  SYSTEMTIME t{};
  t.wYear = 2000;
  t.wMonth = 1;
  t.wDay = 1;
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  return t;
}

// The boxes firstId .. firstId + count - 1 as bits, bit 0 the first.
uint32_t TickedBoxes(const ui::Dialog& d, int firstId, int count) {
  // Bit i is set when box firstId + i is ticked. With at most 17 boxes, the result fits in 32
  // bits.
  uint32_t bits = 0;
  for (int i = 0; i < count; ++i) {
    if (d.IsDlgButtonChecked(firstId + i)) bits |= 1u << i;
  }
  return bits;
}

// Every enabled box of the range takes the state of the "全部" box.
void GiveAllState(ui::Dialog& d, int firstId, int count) {
  // Disabled boxes are skipped, so a box the selector preset and disabled stays ticked even when
  // "全部" is cleared.
  const int state = d.IsDlgButtonChecked(kAll);
  for (int i = 0; i < count; ++i) {
    if (d.GetDlgItem(firstId + i)->IsWindowEnabled()) d.CheckDlgButton(firstId + i, state);
  }
}

}  // namespace

SYSTEMTIME PickedTime(const ui::Dialog& d, int id) {
  SYSTEMTIME t{};
  d.Item<ui::DateTimePicker>(id)->GetTime(&t);
  return t;
}

SYSTEMTIME PickerTime(uint32_t hour, uint32_t minute) {
  // Any hour above 23 shows as 23:59, whatever the minute. Otherwise only the minute is clamped,
  // so 10:75 shows as 10:59 and a stored end of 24:00 shows as 23:59.
  if (hour > 23) return TimeOfDay(23, 59);
  return TimeOfDay(hour, std::min<uint32_t>(minute, 59));
}

void StoreEndTime(const SYSTEMTIME& t, uint32_t* hour, uint32_t* minute) {
  // The picker cannot hold 24:00, so an end of 23:59 is read as the end of the day and stored as
  // hour 24, minute 0.
  const bool lastMinute = t.wHour == 23 && t.wMinute == 59;
  *hour = lastMinute ? 24 : t.wHour;
  *minute = lastMinute ? 0 : t.wMinute;
}

void StorePickedTime(const SYSTEMTIME& picked, bool end, uint32_t* hour, uint32_t* minute) {
  // For example, a stored start of 25:10 shows as 23:59. If the picker still holds 23:59, the
  // 25:10 stays. If the user picks 22:00, 22:00 replaces it.
  const SYSTEMTIME shown = PickerTime(*hour, *minute);
  const bool outside = *hour > 23 || *minute > 59;
  if (outside && shown.wHour == picked.wHour && shown.wMinute == picked.wMinute) return;
  if (end) {
    StoreEndTime(picked, hour, minute);
  } else {
    *hour = picked.wHour;
    *minute = picked.wMinute;
  }
}

// Each field is clamped on its own, so a start of 24:30 becomes 23:30, although PickerTime would
// show it as 23:59.
void ClampStart(SCHEDULE_SEGMENT& s) {
  s.startHour = std::min<uint32_t>(s.startHour, 23);
  s.startMinute = std::min<uint32_t>(s.startMinute, 59);
}

// ---- COptpageAlarmSchedule ----

COptpageAlarmSchedule::COptpageAlarmSchedule(ui::Dialog* owner) : Dialog(&kScheduleTemplate), owner_(owner) {
  OnNotify(ui::CBN_SELCHANGE, kDay, [this] { OnScheduleDayChanged(); });
  OnCommand(kOk, [this] { OnScheduleOK(); });
  OnCommand(kCancel, [this] { EndDialog(ui::IDCANCEL); });
  OnCommand(kCopy, [this] { OnCopyScheduleDay(); });
}

// kind picks both the caller's buffer and which of the two schedules_ is edited. A too-small count
// or a null buffer returns 3 before anything is read. The whole 672-byte week is copied in and
// back.
int COptpageAlarmSchedule::EditSchedule(int kind, void* scheduleKind1, void* scheduleKind0, int count) {
  void* caller = kind != 0 ? scheduleKind1 : scheduleKind0;
  if (count < kScheduleSegments || caller == nullptr) return 3;
  m_nKind = kind;
  ALARM_SCHEDULE& s = Current();
  s = ALARM_SCHEDULE{};
  std::memcpy(&s, caller, sizeof s);
  // On any other result the edits stay in schedules_, where Schedule(kind) still sees them, but
  // the caller's buffer is not written.
  if (DoModal(owner_) != ui::IDOK) return 2;
  std::memcpy(caller, &s, sizeof s);
  return 1;
}

bool COptpageAlarmSchedule::OnInitDialog() {
  Dialog::OnInitDialog();
  // The pickers start on Sunday, so the first day change stores into day 0.
  m_nDay = 0;
  Language().TranslateDialog("COptpageAlarmSchedule", *this);
  Item<ui::ComboBox>(kDay)->SetCurSel(0);
  ShowScheduleDay(0);
  return true;
}

void COptpageAlarmSchedule::ShowScheduleDay(int day) {
  // This changes the stored segments as well as the pickers: an end of hour 24 is rewritten as
  // 23:59, which StoreScheduleDay turns back into 24:00 when the day is stored.
  if (day < 0 || day >= kScheduleDays) return;
  SCHEDULE_SEGMENT* segs = Current().day[day];
  for (int i = 0; i < kDaySegments; ++i) {
    SCHEDULE_SEGMENT& s = segs[i];
    // Only a nonzero kind has its starts clamped. Kind 0 keeps an out-of-range start, which the
    // picker shows clamped and StorePickedTime keeps while it is unchanged.
    if (m_nKind != 0) ClampStart(s);
    if (s.endHour == 24) {
      s.endHour = 23;
      s.endMinute = 59;
    }
    Item<ui::DateTimePicker>(kStart[i])->SetTime(PickerTime(s.startHour, s.startMinute));
    Item<ui::DateTimePicker>(kEnd[i])->SetTime(PickerTime(s.endHour, s.endMinute));
    // The box is ticked only for exactly 1. Because StoreScheduleDay writes back 0 or 1, an output
    // bit mask in enabled becomes 0 or 1 once its day is stored.
    CheckDlgButton(kOn[i], s.enabled == 1 ? 1 : 0);
  }
}

void COptpageAlarmSchedule::StoreScheduleDay(int day) {
  if (day < 0 || day >= kScheduleDays) return;
  SCHEDULE_SEGMENT* segs = Current().day[day];
  for (int i = 0; i < kDaySegments; ++i) {
    SCHEDULE_SEGMENT& s = segs[i];
    StorePickedTime(PickedTime(*this, kStart[i]), false, &s.startHour, &s.startMinute);
    StorePickedTime(PickedTime(*this, kEnd[i]), true, &s.endHour, &s.endMinute);
    s.enabled = IsDlgButtonChecked(kOn[i]) ? 1 : 0;
  }
}

void COptpageAlarmSchedule::OnScheduleDayChanged() {
  const int day = Item<ui::ComboBox>(kDay)->GetCurSel();
  if (day < 0) return;
  // The combo already shows the new day, but the pickers still hold m_nDay. They must be stored
  // before the new day is shown, or the edits would be lost.
  StoreScheduleDay(m_nDay);
  m_nDay = day;
  ShowScheduleDay(m_nDay);
}

void COptpageAlarmSchedule::OnScheduleOK() {
  // This is the combo's day, which m_nDay follows. With no selection (-1), StoreScheduleDay stores
  // nothing.
  StoreScheduleDay(Item<ui::ComboBox>(kDay)->GetCurSel());
  EndDialog(ui::IDOK);
}

void COptpageAlarmSchedule::OnCopyScheduleDay() {
  const int day = Item<ui::ComboBox>(kDay)->GetCurSel();
  if (day < 0) return;
  // The day is stored first so that the copy takes what the pickers show. Its own bit is preset in
  // the mask, so CDlgSelWeek shows it ticked and disabled.
  StoreScheduleDay(day);
  CDlgSelWeek week;
  week.m_dwDayMask = 1u << day;
  if (week.DoModal(this) != ui::IDOK) return;
  ALARM_SCHEDULE& s = Current();
  for (int k = 0; k < kScheduleDays; ++k) {
    // Days that are not ticked are skipped, and so is the source day itself.
    if ((week.m_dwDayMask & (1u << k)) == 0 || k == day) continue;
    for (int i = 0; i < kDaySegments; ++i) {
      // Each target segment keeps its own kept field; every other field comes from the source day.
      const uint32_t kept = s.day[k][i].kept;
      s.day[k][i] = s.day[day][i];
      s.day[k][i].kept = kept;
    }
  }
}

// ---- CDlgSelChn ----

CDlgSelChn::CDlgSelChn() : Dialog(&kChannelTemplate) {
  OnCommand(kAll, [this] { OnCheckAll(); });
}

bool CDlgSelChn::OnInitDialog() {
  Dialog::OnInitDialog();
  Language().TranslateDialog("CDlgSelChn", *this);
  const OPTION_CONTEXT* ctx = GetOptionContext();
  // The dialog has 16 channel boxes; a larger device still shows only those.
  const int channels = ctx && ctx->briefValid ? UsableBoxes(static_cast<int>(ctx->brief.dwChannels)) : 0;
  // In outputs mode, a 16-channel device shows 4 boxes and any other device shows 2. Otherwise the
  // caller's count is used, or the channel count when that is 0; either way at most 16. For
  // example, an 8-channel device with count 0 shows boxes 0 to 7.
  int shown = m_bOutputs ? OutputBoxes(channels) : (m_nCount != 0 ? m_nCount : channels);
  shown = UsableBoxes(shown);
  // Box 16 is always hidden here; the step below may show the controlled-device box again.
  for (int i = shown; i < kBoxes; ++i) {
    GetDlgItem(kFirstChannelBox + i)->ShowWindow(false);
    GetDlgItem(kFirstChannelLabel + i)->ShowWindow(false);
  }
  // The box after the last channel is the controlled-device choice; where the
  // caller asked for more boxes than channels it stays one of them.
  if (channels > 0 && channels >= shown) {
    // channels is at most 16, so this is at most box 16, the last of kBoxes.
    GetDlgItem(kFirstChannelBox + channels)->ShowWindow(m_bShowCtrl != 0);
    GetDlgItem(kFirstChannelLabel + channels)->ShowWindow(m_bShowCtrl != 0);
    SetDlgItemText(kFirstChannelLabel + channels, Language().GetString("受控"));
  }
  // Only the lowest set bit is ticked and disabled, then the loop stops. Higher preset bits are
  // not shown, but OnOK's OR keeps them in the mask.
  for (int i = 0; i < kBoxes; ++i) {
    if (m_dwChanMask & (1u << i)) {
      CheckDlgButton(kFirstChannelBox + i, 1);
      GetDlgItem(kFirstChannelBox + i)->EnableWindow(false);
      break;
    }
  }
  return true;
}

void CDlgSelChn::OnOK() {
  // Every box is read, shown or hidden, and ORed in, so no bit set before the dialog opened is
  // ever cleared.
  m_dwChanMask |= TickedBoxes(*this, kFirstChannelBox, kBoxes);
  Dialog::OnOK();
}

void CDlgSelChn::OnCheckAll() { GiveAllState(*this, kFirstChannelBox, kBoxes); }

// ---- CDlgSelWeek ----

CDlgSelWeek::CDlgSelWeek() : Dialog(&kWeekTemplate) {
  OnCommand(kAll, [this] { OnCheckAll(); });
}

bool CDlgSelWeek::OnInitDialog() {
  Dialog::OnInitDialog();
  Language().TranslateDialog("CDlgSelWeek", *this);
  // Keeps only the seven day bits.
  m_dwDayMask &= 0x7F;
  // Unlike the channel selector, every preset day is ticked and disabled, and OnOK's OR keeps them
  // all.
  for (int i = 0; i < kScheduleDays; ++i) {
    if (m_dwDayMask & (1u << i)) {
      CheckDlgButton(kFirstDayBox + i, 1);
      GetDlgItem(kFirstDayBox + i)->EnableWindow(false);
    }
  }
  return true;
}

void CDlgSelWeek::OnOK() {
  m_dwDayMask |= TickedBoxes(*this, kFirstDayBox, kScheduleDays);
  Dialog::OnOK();
}

void CDlgSelWeek::OnCheckAll() { GiveAllState(*this, kFirstDayBox, kScheduleDays); }

}  // namespace qel::config
