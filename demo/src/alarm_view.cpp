// The alarm view: one row per alarm the listener received, newest first.
#include <cstdio>

#include "demo_dialogs.h"
#include "demo_texts.h"

namespace qel::demo {

namespace {

using ui::Kind;

enum : int { IDC_ALARM_LIST = 1175, IDC_CLEAR = 1135, IDC_BACK = 1136 };

const ui::DialogTemplate kAlarmView = {106, "报警信息查看", 310, 200, {
    {Kind::List, IDC_ALARM_LIST, "", 5, 5, 300, 170, ui::kSingleSel},
    {Kind::Button, IDC_CLEAR, "清除", 190, 180, 50, 14},
    {Kind::Button, IDC_BACK, "返回", 250, 180, 50, 14},
}};

}  // namespace

// Back only hides the window, so the rows stay and alarms keep arriving. Clear empties the list
// but leaves rowCounter_ as it is, so numbering goes on from where it was.
CAlarmInfoDlg::CAlarmInfoDlg() : Dialog(&kAlarmView) {
  OnCommand(IDC_CLEAR, [this] { Item<ui::ListCtrl>(IDC_ALARM_LIST)->DeleteAllItems(); });
  OnCommand(IDC_BACK, [this] { ShowWindow(false); });
}

bool CAlarmInfoDlg::OnInitDialog() {
  // Sets alive_ again so a dialog recreated after OnDestroy (which sets it to 0) accepts alarms
  // again. The six columns match the subitem indices AddAlarmInfo fills.
  alive_ = 1;
  auto* list = Item<ui::ListCtrl>(IDC_ALARM_LIST);
  list->SetExtendedStyle(kListStyle);
  list->InsertColumn(0, "#", 35);
  list->InsertColumn(1, "报警时间", 130);
  list->InsertColumn(2, "报警事件", 80);
  list->InsertColumn(3, "设备IP", 105);
  list->InsertColumn(4, "设备编号", 60);
  list->InsertColumn(5, "通道号", 50);
  return Dialog::OnInitDialog();
}

void CAlarmInfoDlg::AddAlarmInfo(const DVR_ALARM_INFO& info) {
  // Alarms that arrive after destruction or before the window exists are dropped and do not
  // advance the counter.
  if (!alive_ || !HasWindow()) return;
  auto* list = Item<ui::ListCtrl>(IDC_ALARM_LIST);
  ++rowCounter_;
  // Inserting at index 0 puts the newest alarm on top; the returned row index is used for the
  // subitems.
  const int row = list->InsertItem(0, std::to_string(rowCounter_));
  char text[64];
  // With year 2026, month 5, day 6 this gives "2026-05-06 08:30:00"; 64 bytes holds the longest
  // 32-bit values.
  std::snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u:%02u", info.dwYear, info.dwMonth, info.dwDay,
                info.dwHour, info.dwMinute, info.dwSecond);
  list->SetItemText(row, 1, text);
  list->SetItemText(row, 2, AlarmTypeText(info.dwAlarmType, info.dwChannel));
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", info.byDeviceIP[0], info.byDeviceIP[1], info.byDeviceIP[2],
                info.byDeviceIP[3]);
  list->SetItemText(row, 3, text);
  // Pads to at least three digits: 7 gives "007", 1234 gives "1234".
  std::snprintf(text, sizeof text, "%03u", info.dwDeviceNumber);
  list->SetItemText(row, 4, text);
  list->SetItemText(row, 5, std::to_string(info.dwChannel));
}

}  // namespace qel::demo
