// The device list dialog and the combined configuration dialog with the
// configuration sheet embedded in place of one of its statics.
#include <cstdlib>

#include "QELConfig.h"
#include "demo_dialogs.h"
#include "demo_texts.h"
#include "device_dialogs.h"
#include "qel/ini.h"
#include "qel/protect.h"

namespace qel::demo {

namespace {

using ui::Kind;

// The control ids of both dialogs. IDC_CFG_SHEET is used twice: for the static in the
// configuration dialog and for the static inside the sheet place.
enum : int {
  IDC_LS_LIST = 1000,
  IDC_LS_ADD = 1001,
  IDC_LS_DELETE = 1003,
  IDC_LS_EDIT = 1010,
  IDC_LS_CONFIG_CHS = 1011,
  IDC_LS_CONFIG_ENG = 1012,
  IDC_LS_DEFAULT_PASSWORD = 1004,
  IDC_LS_SET_DEFAULT = 1005,
  IDC_CFG_TREE = 1145,
  IDC_CFG_SHEET = 1146,
};

// Column indexes of the device list, in the order of the nine headers inserted in OnInitDialog;
// SetRow and IpExists address cells by these.
enum Column { kColNumber, kColName, kColIp, kColCmd, kColScene, kColDown, kColAudio, kColUser, kColPassword };

// Edit, delete and both remote configuration buttons start disabled; SelectionChanged enables them
// once a row is selected.
const ui::DialogTemplate kLocalSettingTemplate = {104, "本地设置", 330, 220, {
    {Kind::Group, ui::IDC_STATIC, "设备列表", 5, 3, 320, 170},
    {Kind::List, IDC_LS_LIST, "", 10, 15, 310, 152},
    {Kind::Button, IDC_LS_ADD, "添加", 5, 180, 40, 15},
    {Kind::Button, IDC_LS_EDIT, "编辑", 50, 180, 40, 15, ui::kDisabled},
    {Kind::Button, IDC_LS_DELETE, "删除", 95, 180, 40, 15, ui::kDisabled},
    {Kind::Button, IDC_LS_CONFIG_CHS, "远程配置(CHS)", 140, 180, 62, 15, ui::kDisabled},
    {Kind::Button, IDC_LS_CONFIG_ENG, "远程配置(ENG)", 207, 180, 62, 15, ui::kDisabled},
    {Kind::Button, ui::IDOK, "退出", 285, 180, 40, 15},
    {Kind::Static, ui::IDC_STATIC, "添加设备的默认密码", 5, 203, 75, 10},
    {Kind::Edit, IDC_LS_DEFAULT_PASSWORD, "", 82, 201, 80, 13, ui::kPassword},
    {Kind::Button, IDC_LS_SET_DEFAULT, "设置", 167, 200, 40, 15},
}};

// The default password of the add dialog is a setting of config.ini, kept
// protected like the records' passwords, in a section of its own that the
// device list's saves leave alone.
constexpr const char* kSettingSection = "Setting";
constexpr const char* kDefaultPasswordKey = "DefaultPasswd";

// Gives an empty text when the file cannot be loaded, so the add dialog then starts with no
// password. The size of the record's password field is passed along with the key.
std::string DefaultPassword(const std::string& path) {
  IniFile ini;
  if (!ini.Load(path)) return {};
  return GetProtectedString(ini, kSettingSection, kDefaultPasswordKey, sizeof(tagDVR_CONNINFO::passwd));
}

// Loads the whole file and saves it back, so the device sections are kept as they stand. An empty
// password deletes the key instead of storing a protected empty value. False when the load, the
// protected write or the save fails.
bool SaveDefaultPassword(const std::string& path, const std::string& password) {
  IniFile ini;
  if (!ini.Load(path)) return false;
  if (password.empty()) {
    ini.DeleteKey(kSettingSection, kDefaultPasswordKey);
  } else if (!WriteProtectedString(ini, kSettingSection, kDefaultPasswordKey, password)) {
    return false;
  }
  return ini.Save();
}

const ui::DialogTemplate kConfigTemplate = {134, "全功能配置(组合模式)", 560, 380, {
    {Kind::Tree, IDC_CFG_TREE, "", 5, 5, 90, 350},
    {Kind::Static, IDC_CFG_SHEET, "", 100, 5, 455, 350},
    {Kind::Button, ui::IDOK, "确定", 505, 360, 50, 15},
}};

// The window the sheet is made in: an empty child over static 1146 holding a
// static of the same number that the sheet takes the place of.
const ui::DialogTemplate kSheetPlaceTemplate = {0, "", 455, 350, {
    {Kind::Static, IDC_CFG_SHEET, "", 0, 0, 455, 350},
}};

}  // namespace

// Language 1 is passed for the CHS button and 2 for the ENG one. The set button stores whatever
// the password edit holds, and an empty edit clears the setting.
CDlgLocalSetting::CDlgLocalSetting(CDvrConnManager* list) : Dialog(&kLocalSettingTemplate), list_(list) {
  OnNotify(ui::LVN_ITEMCHANGED, IDC_LS_LIST, [this] { SelectionChanged(); });
  OnNotify(ui::NM_DBLCLK, IDC_LS_LIST, [this] { Edit(); });
  OnCommand(IDC_LS_ADD, [this] { Add(); });
  OnCommand(IDC_LS_EDIT, [this] { Edit(); });
  OnCommand(IDC_LS_DELETE, [this] { Delete(); });
  OnCommand(IDC_LS_CONFIG_CHS, [this] { RemoteConfig(1); });
  OnCommand(IDC_LS_CONFIG_ENG, [this] { RemoteConfig(2); });
  OnCommand(IDC_LS_SET_DEFAULT, [this] {
    const std::string password = GetDlgItemText(IDC_LS_DEFAULT_PASSWORD);
    if (!SaveDefaultPassword(list_->Path(), password)) {
      MessageBox("默认密码保存失败!");
    } else {
      MessageBox(password.empty() ? "默认密码已清除" : "默认密码已设置", "", ui::MB_ICONINFORMATION);
    }
  });
}

// The password edit is filled from config.ini before the rows, so every Add starts from the stored
// default.
bool CDlgLocalSetting::OnInitDialog() {
  Dialog::OnInitDialog();
  auto* list = Item<ui::ListCtrl>(IDC_LS_LIST);
  list->SetExtendedStyle(kListStyle);
  // The four port headers need more than 45 pixels in the dialog font.
  const std::pair<const char*, int> columns[] = {{"#", 20},       {"名称", 65},     {"设备IP", 102},
                                                 {"命令端口", 60}, {"现场端口", 60}, {"下载端口", 60},
                                                 {"对讲端口", 60}, {"用户名", 55},   {"密码", 55}};
  for (int c = 0; c < 9; ++c) list->InsertColumn(c, columns[c].first, columns[c].second);
  SetDlgItemText(IDC_LS_DEFAULT_PASSWORD, DefaultPassword(list_->Path()));
  FillDeviceList();
  return true;
}

// Writes all nine cells of a row. The password cell always shows the mask, never the stored
// password. The shown number comes from the caller rather than from the row index.
void CDlgLocalSetting::SetRow(int row, const tagDVR_CONNINFO& d, int number) {
  auto* list = Item<ui::ListCtrl>(IDC_LS_LIST);
  list->SetItemText(row, kColNumber, std::to_string(number));
  list->SetItemText(row, kColName, FieldText(d.name));
  list->SetItemText(row, kColIp, FieldText(d.ip));
  list->SetItemText(row, kColCmd, std::to_string(d.cmdport));
  list->SetItemText(row, kColScene, std::to_string(d.sceneport));
  list->SetItemText(row, kColDown, std::to_string(d.downport));
  list->SetItemText(row, kColAudio, std::to_string(d.audioport));
  list->SetItemText(row, kColUser, FieldText(d.user));
  list->SetItemText(row, kColPassword, kPasswordMask);
}

// Rows are inserted in list order and numbered from 1, so a row's index is its device index; Edit,
// Delete and RemoteConfig rely on this. Selecting the first row and calling SelectionChanged sets
// the button states.
void CDlgLocalSetting::FillDeviceList() {
  auto* list = Item<ui::ListCtrl>(IDC_LS_LIST);
  list->DeleteAllItems();
  for (int i = 0; i < list_->Count(); ++i) {
    const int row = list->InsertItem(i, "");
    SetRow(row, *list_->Device(i), i + 1);
  }
  if (list->GetItemCount() > 0) list->SetItemSelected(0, true);
  SelectionChanged();
  UpdateData(false);
}

// Compares with the IP cells of the list control, that is, the UTF-8 text from FieldText, not with
// the records. AddDevice and UpdateDevice check the records again with FindByIp.
bool CDlgLocalSetting::IpExists(const std::string& ip, int exceptRow) const {
  auto* list = Item<ui::ListCtrl>(IDC_LS_LIST);
  for (int row = 0; row < list->GetItemCount(); ++row) {
    if (row != exceptRow && list->GetItemText(row, kColIp) == ip) return true;
  }
  return false;
}

void CDlgLocalSetting::SelectionChanged() {
  const bool selected = Item<ui::ListCtrl>(IDC_LS_LIST)->GetSelectionMark() >= 0;
  for (int id : {IDC_LS_EDIT, IDC_LS_DELETE, IDC_LS_CONFIG_CHS, IDC_LS_CONFIG_ENG}) {
    GetDlgItem(id)->EnableWindow(selected);
  }
}

void CDlgLocalSetting::Add() {
  auto* list = Item<ui::ListCtrl>(IDC_LS_LIST);
  const int rows = list->GetItemCount();
  // One more than the last row's number, e.g. rows numbered 1, 2, 3 give 4, and an empty list
  // gives 1. Delete renumbers, so this is normally rows + 1.
  const int number = rows == 0 ? 1 : std::atoi(list->GetItemText(rows - 1, kColNumber).c_str()) + 1;
  CDlgConnParas dlg(0);
  dlg.number_ = number;
  dlg.password_ = DefaultPassword(list_->Path());
  dlg.ipExists = [this](const std::string& ip) { return IpExists(ip); };
  if (dlg.DoModal(this) != ui::IDOK) return;
  const tagDVR_CONNINFO record = dlg.ToRecord();
  std::string error;
  // The row appears only once the record is in the saved list.
  if (!list_->AddDevice(record, &error)) {
    MessageBox("设备列表保存失败: " + error);
    return;
  }
  // The new row goes at index rows, the same index that AddDevice gave the appended record.
  SetRow(list->InsertItem(rows, ""), record, number);
}

void CDlgLocalSetting::Edit() {
  auto* list = Item<ui::ListCtrl>(IDC_LS_LIST);
  const int row = list->GetSelectionMark();
  // The selection mark is used as the device index. Device gives null for -1 or an index past the
  // end, so with nothing selected nothing happens.
  const tagDVR_CONNINFO* old = list_->Device(row);
  if (!old) return;
  CDlgConnParas dlg(1);
  dlg.FromRecord(*old);
  dlg.number_ = std::atoi(list->GetItemText(row, kColNumber).c_str());
  // The edited row is skipped, so keeping its own address is not taken as a duplicate.
  dlg.ipExists = [this, row](const std::string& ip) { return IpExists(ip, row); };
  if (dlg.DoModal(this) != ui::IDOK) return;
  const tagDVR_CONNINFO record = dlg.ToRecord();
  std::string error;
  // On failure the manager has put the list back, and the row keeps its old text.
  if (!list_->UpdateDevice(row, record, &error)) {
    MessageBox("设备列表保存失败: " + error);
    return;
  }
  SetRow(row, record, dlg.number_);
}

void CDlgLocalSetting::Delete() {
  auto* list = Item<ui::ListCtrl>(IDC_LS_LIST);
  const int row = list->GetSelectionMark();
  if (row < 0) return;
  std::string error;
  if (!list_->DeleteDevice(row, &error)) {
    MessageBox("设备列表保存失败: " + error);
    return;
  }
  // After a successful save, the row is removed and the rest renumbered 1..n, e.g. deleting the
  // first of three leaves 1, 2. SelectionChanged then sets the buttons again.
  list->DeleteItem(row);
  for (int r = 0; r < list->GetItemCount(); ++r) list->SetItemText(r, kColNumber, std::to_string(r + 1));
  SelectionChanged();
}

void CDlgLocalSetting::RemoteConfig(int language) {
  const tagDVR_CONNINFO* d = list_->Device(Item<ui::ListCtrl>(IDC_LS_LIST)->GetSelectionMark());
  if (!d) return;
  // The record's address, command port, user, password and language are passed. A false result is
  // shown as a connection failure.
  if (!QEL_CONFIG_DoConfig(d->ip, d->cmdport, d->user, d->passwd, 0, language, 0, nullptr, 0)) {
    MessageBox("服务器连接失败,无法打开配置程序!");
  }
}

// place_ exists from the start but gets no window until RenewSheetPlace.
CDlgConfig::CDlgConfig(CDvrConnManager* list)
    : Dialog(&kConfigTemplate), list_(list), place_(std::make_unique<ui::Dialog>(&kSheetPlaceTemplate)) {
  OnNotify(ui::TVN_SELCHANGED, IDC_CFG_TREE, [this] { DeviceChosen(); });
}

// Logout clears login_, so running it here after OnDestroy does nothing more.
CDlgConfig::~CDlgConfig() { Logout(); }

bool CDlgConfig::OnInitDialog() {
  Dialog::OnInitDialog();
  auto* tree = Item<ui::TreeCtrl>(IDC_CFG_TREE);
  for (int i = 0; i < list_->Count(); ++i) {
    // Each tree item stores its device index; DeviceChosen reads it back through Device, which
    // gives null for an index no longer in the list.
    const ui::TreeItem item = tree->InsertItem(FieldText(list_->Device(i)->name), -1, -1);
    tree->SetItemData(item, static_cast<uintptr_t>(i));
  }
  RenewSheetPlace();
  return true;
}

// The sheet of the previous choice goes with its window: its session has been
// logged out, and a choice whose login fails leaves the place empty.
void CDlgConfig::RenewSheetPlace() {
  // The old child window is destroyed before a new one is made over the screen rectangle of static
  // 1146. The inner static is then stretched to the child's client area. If creation fails,
  // HasWindow stays false and DeviceChosen stops after the login.
  if (place_->HasWindow()) place_->DestroyWindow();
  if (!place_->CreateChild(this, GetDlgItem(IDC_CFG_SHEET)->GetWindowRect())) return;
  place_->GetDlgItem(IDC_CFG_SHEET)->MoveWindow(place_->GetClientRect());
}

// The sheet's login ends with the dialog: nothing else uses it, and a
// session left open would hold one of the device's user slots.
void CDlgConfig::OnDestroy() { Logout(); }

void CDlgConfig::Logout() {
  // The null check lets Logout be called any number of times.
  if (!login_) return;
  QEL_DVR_Logout(login_);
  login_ = nullptr;
}

void CDlgConfig::DeviceChosen() {
  auto* tree = Item<ui::TreeCtrl>(IDC_CFG_TREE);
  const ui::TreeItem item = tree->GetSelectedItem();
  if (!item) return;
  const tagDVR_CONNINFO* d = list_->Device(static_cast<int>(tree->GetItemData(item)));
  if (!d) return;
  // The previous session is ended and its sheet destroyed before the new login, so only one sheet
  // login is held at a time.
  Logout();
  RenewSheetPlace();
  DVR_BRIEF_INFO info{};
  login_ = QEL_DVR_Login(d->ip, d->cmdport, d->user, d->passwd, &info);
  // A failed login leaves login_ null and the place empty. A login without a place keeps its
  // session until the next choice or the dialog's end.
  if (!login_ || !place_->HasWindow()) return;
  // The sheet is given the native window of the inner static, so it lives in the child that
  // RenewSheetPlace made.
  if (!QEL_CONFIG_DoConfigByUserHandle(login_, place_->GetDlgItem(IDC_CFG_SHEET)->GetSafeHwnd(), 0, 1, 0, nullptr,
                                       5)) {
    MessageBox("不能连接远程录像机");
  }
}

}  // namespace qel::demo
