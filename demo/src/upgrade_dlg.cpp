// Remote upgrade: firmware images sent to logged-in devices, progress every
// 500 ms. The upgrade handle and image of each device live in its record.
#include <cstdio>

#include "demo_texts.h"
#include "device_dialogs.h"
#include "qel/ui/services.h"

namespace qel::demo {

namespace {

using ui::Kind;

// Lists each logged-in device of the connection list in a table. The operator picks a firmware
// file for a row, then starts or stops its upgrade for one row or for all rows. Progress is polled
// by a 500 ms timer with id 0. Each row's item data holds the device's index in the list, and
// RowDevice maps a row back to that device record. The upgrade handle, the chosen file and the
// failure flag all live in that record. Closing the dialog therefore leaves an upgrade running,
// and a dialog opened again shows it. StartRow opens the handle; StopRow and UpdateProgress close
// and clear it.
enum : int {
  IDC_UP_LIST = 1000,
  IDC_UP_PATH = 1108,
  IDC_UP_BROWSE = 1109,
  IDC_UP_START = 1110,
  IDC_UP_SET = 1111,
  IDC_UP_PROGRESS = 1112,
  IDC_UP_STOP = 1113,
  IDC_UP_START_ALL = 1135,
  IDC_UP_STOP_ALL = 1136,
};

// Column indexes in the order OnInitDialog inserts them; handlers rewrite only kColFile and
// kColState after filling.
enum Column { kColRow, kColDevice, kColName, kColIp, kColFile, kColState };

// Set and Stop start disabled and are enabled only by SelectionChanged once a row is selected.
const ui::DialogTemplate kUpgradeTemplate = {108, "远程升级", 420, 230, {
    {Kind::List, IDC_UP_LIST, "", 5, 5, 410, 150},
    {Kind::Static, ui::IDC_STATIC, "升级文件", 5, 164, 35, 10},
    {Kind::Edit, IDC_UP_PATH, "", 42, 162, 270, 13},
    {Kind::Button, IDC_UP_BROWSE, "浏览", 316, 161, 45, 14},
    {Kind::Button, IDC_UP_SET, "设置", 366, 161, 45, 14, ui::kDisabled},
    {Kind::Progress, IDC_UP_PROGRESS, "", 5, 182, 410, 10},
    {Kind::Button, IDC_UP_START, "升级", 5, 200, 50, 15},
    {Kind::Button, IDC_UP_STOP, "停止", 60, 200, 50, 15, ui::kDisabled},
    {Kind::Button, IDC_UP_START_ALL, "全部开始", 115, 200, 50, 15},
    {Kind::Button, IDC_UP_STOP_ALL, "全部停止", 170, 200, 50, 15},
    {Kind::Button, ui::IDCANCEL, "关闭", 365, 200, 50, 15},
}};

// Zero-pads to at least two digits: 3 gives "03", but 123 stays "123" because %02d sets only a
// minimum width.
std::string Two(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

}  // namespace

// Controls do not exist yet, so each handler looks the list up when it runs rather than here.
CDlgRemoteUpgrade::CDlgRemoteUpgrade(CDvrConnManager* list) : Dialog(&kUpgradeTemplate), list_(list) {
  OnCommand(IDC_UP_BROWSE, [this] {
    std::string path;
    // Only a confirmed choice reaches path_; UpdateData(false) then copies it into the path edit,
    // and a cancelled dialog changes nothing.
    if (ui::OpenFileDialog(window(), "All Files (*.*)|*.*||", &path)) {
      path_ = path;
      UpdateData(false);
    }
  });
  OnCommand(IDC_UP_SET, [this] {
    // Reading the edit back first means a path typed by hand is applied as well, not only one
    // chosen through Browse.
    UpdateData(true);
    const int row = Item<ui::ListCtrl>(IDC_UP_LIST)->GetSelectionMark();
    if (row < 0) return;
    Item<ui::ListCtrl>(IDC_UP_LIST)->SetItemText(row, kColFile, path_);
    // The row text always changes, but the record keeps its file while an upgrade runs; StartRow
    // reads the file from the row, not from the record.
    if (tagDVR_CONNINFO* d = RowDevice(row); d && !d->upgradeHandle) d->upgradeFile = path_;
  });
  OnCommand(IDC_UP_START, [this] {
    const int row = Item<ui::ListCtrl>(IDC_UP_LIST)->GetSelectionMark();
    // quiet false: each refusal appears as a message box.
    if (row >= 0) StartRow(row, false);
  });
  OnCommand(IDC_UP_START_ALL, [this] {
    auto* list = Item<ui::ListCtrl>(IDC_UP_LIST);
    // Every row is tried in quiet mode, so a refusal lands in that row's state column instead of
    // one box per row.
    for (int row = 0; row < list->GetItemCount(); ++row) StartRow(row, true);
  });
  OnCommand(IDC_UP_STOP, [this] {
    const int row = Item<ui::ListCtrl>(IDC_UP_LIST)->GetSelectionMark();
    if (row >= 0) StopRow(row);
  });
  OnCommand(IDC_UP_STOP_ALL, [this] {
    auto* list = Item<ui::ListCtrl>(IDC_UP_LIST);
    // StopRow returns at once for rows without a running upgrade, so stopping all touches only
    // active rows.
    for (int row = 0; row < list->GetItemCount(); ++row) StopRow(row);
  });
  OnNotify(ui::LVN_ITEMCHANGED, IDC_UP_LIST, [this] { SelectionChanged(); });
  // Only timer 0, the one OnInitDialog sets, triggers a refresh; other timer ids are ignored but
  // still answered with 0.
  OnMessage(ui::WM_TIMER, [this](WPARAM id, LPARAM) {
    if (id == 0) UpdateProgress();
    return 0;
  });
}

bool CDlgRemoteUpgrade::OnInitDialog() {
  Dialog::OnInitDialog();
  auto* list = Item<ui::ListCtrl>(IDC_UP_LIST);
  list->SetExtendedStyle(kListStyle);
  // The state column holds "100%[升级文件发送完毕,请耐心等待]" whole.
  const std::pair<const char*, int> columns[] = {{"#", 40},       {"DVR#", 40},      {"名称", 100},
                                                 {"设备IP", 120}, {"升级文件", 300}, {"状态信息", 220}};
  for (int c = 0; c < 6; ++c) list->InsertColumn(c, columns[c].first, columns[c].second);
  // The row's item data is the index of its device in the list; the upgrade
  // itself is kept in the device's record.
  for (int i = 0; i < list_->Count(); ++i) {
    const tagDVR_CONNINFO* d = list_->Device(i);
    // Devices not logged in get no row, so row and device indexes can differ: with devices 0 and 2
    // logged in, rows 0 and 1 show "00" and "02".
    if (!d->loginHandle) continue;
    // The row-number text is the count before insertion, which equals the new row's index.
    const int row = list->InsertItem(list->GetItemCount(), Two(list->GetItemCount()));
    list->SetItemText(row, kColDevice, Two(i));
    list->SetItemText(row, kColName, FieldText(d->name));
    list->SetItemText(row, kColIp, FieldText(d->ip));
    // Shows a file remembered in the record from an earlier dialog or upgrade.
    list->SetItemText(row, kColFile, d->upgradeFile);
    list->SetItemData(row, static_cast<uintptr_t>(i));
  }
  // Selecting the first row gives the single-row buttons a target without a click.
  if (list->GetItemCount() > 0) list->SetItemSelected(0, true);
  auto* progress = Item<ui::Progress>(IDC_UP_PROGRESS);
  progress->SetRange(0, 100);
  progress->SetPos(0);
  // An immediate refresh shows a running upgrade's state before the first 500 ms tick.
  UpdateProgress();
  SetTimer(0, 500);
  return true;
}

void CDlgRemoteUpgrade::DoDataExchange(ui::DataExchange& dx) { dx.Text(IDC_UP_PATH, path_); }

// Killing timer 0 stops ticks from reaching a list that is being destroyed.
void CDlgRemoteUpgrade::OnDestroy() { KillTimer(0); }

tagDVR_CONNINFO* CDlgRemoteUpgrade::RowDevice(int row) const {
  // The row's item data is the device index stored by OnInitDialog; callers treat a null result as
  // no device.
  return list_->Device(static_cast<int>(Item<ui::ListCtrl>(IDC_UP_LIST)->GetItemData(row)));
}

void CDlgRemoteUpgrade::SelectionChanged() {
  // GetSelectionMark returns a negative value when no row is selected, which disables both
  // buttons.
  const bool selected = Item<ui::ListCtrl>(IDC_UP_LIST)->GetSelectionMark() >= 0;
  GetDlgItem(IDC_UP_SET)->EnableWindow(selected);
  GetDlgItem(IDC_UP_STOP)->EnableWindow(selected);
}

void CDlgRemoteUpgrade::StartRow(int row, bool quiet) {
  auto* list = Item<ui::ListCtrl>(IDC_UP_LIST);
  tagDVR_CONNINFO* d = RowDevice(row);
  // A refusal is a message box for one row and the row's state text when
  // all rows start, so that a skipped row says why.
  const auto refuse = [&](const char* text) {
    if (quiet) {
      list->SetItemText(row, kColState, text);
    } else {
      MessageBox(text);
    }
  };
  // A running upgrade is reported only in loud mode; in quiet mode the row keeps its progress
  // text.
  if (d && d->upgradeHandle) {
    if (!quiet) MessageBox("已在升级过程中");
    return;
  }
  // return of a void call: refuse reports and the function ends.
  if (!d || !d->loginHandle) return refuse("无效用户句柄");
  // The file comes from the row text, which holds either Set's path or the record's file.
  const std::string file = list->GetItemText(row, kColFile);
  if (file.empty()) return refuse("请先选择文件");
  // Storing the file before starting lets a reopened dialog show it even if the start fails.
  d->upgradeFile = file;
  // The upgrade goes to the device's own downport, not a shared port.
  d->upgradeHandle = QEL_DVR_RemoteUpgrade(d->loginHandle, d->downport, file.c_str());
  if (!d->upgradeHandle) {
    // The handle stays null, so the row can be started again after the failure.
    list->SetItemText(row, kColState, "当前升级执行失败," + LastErrorText());
  } else {
    // Placeholder until the next UpdateProgress replaces it with the real percentage.
    list->SetItemText(row, kColState, "00%");
  }
}

void CDlgRemoteUpgrade::StopRow(int row) {
  tagDVR_CONNINFO* d = RowDevice(row);
  if (!d || !d->upgradeHandle) return;
  QEL_DVR_CloseUpgradeHandle(d->upgradeHandle);
  // Clearing the handle lets the row start again and makes UpdateProgress skip it.
  d->upgradeHandle = nullptr;
  Item<ui::ListCtrl>(IDC_UP_LIST)->SetItemText(row, kColState, "当前升级已关闭");
}

void CDlgRemoteUpgrade::UpdateProgress() {
  auto* list = Item<ui::ListCtrl>(IDC_UP_LIST);
  const int selected = list->GetSelectionMark();
  int selectedPercent = 0;
  for (int row = 0; row < list->GetItemCount(); ++row) {
    tagDVR_CONNINFO* d = RowDevice(row);
    if (!d || !d->upgradeHandle) continue;
    // A device already flagged as failed is treated as -1 without querying the library.
    const int p = d->upgradeFailed ? -1 : QEL_DVR_GetUpgradeState(d->upgradeHandle);
    char text[96];
    if (p < 0) {
      // The upgrade failed: the main window has closed the handle on the
      // library's failure notice, or the library no longer knows it.
      if (!d->upgradeFailed) QEL_DVR_CloseUpgradeHandle(d->upgradeHandle);
      d->upgradeHandle = nullptr;
      // Resetting the flag lets a later upgrade of the same device start fresh.
      d->upgradeFailed = false;
      std::snprintf(text, sizeof text, "升级失败");
    } else if (p == 100) {
      // At 100 the state column (220 wide) shows the longer completion text.
      std::snprintf(text, sizeof text, "%02d%%[升级文件发送完毕,请耐心等待]", p);
    } else {
      std::snprintf(text, sizeof text, "%02d%%", p);
    }
    list->SetItemText(row, kColState, text);
    // Only a positive percent of the selected row moves the bar, so a failed or idle selection
    // leaves it at 0.
    if (row == selected && p > 0) selectedPercent = p;
  }
  Item<ui::Progress>(IDC_UP_PROGRESS)->SetPos(selectedPercent);
}

}  // namespace qel::demo
