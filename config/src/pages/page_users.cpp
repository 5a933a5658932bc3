// The user management page. Users are read with QEL_DVR_GetAllUsers into a
// fixed table of ten slots; a new user is written into an empty slot with
// QEL_DVR_ModifyUser. Passwords never show: every user's password column
// holds the same mask, and a change that leaves the masked password
// untouched sends the password the device already has.
#include "page_users.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "app.h"
#include "language.h"
#include "page_records.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kUsers = 2001, kLogins = 2002, kStreams = 2003;
constexpr int kAdd = 2005, kModify = 2006, kDelete = 2007, kKick = 2008;
constexpr int kRefreshUsers = 2009, kRefreshLogins = 2010, kRefreshStreams = 2011;
constexpr int kForceClose = 2012, kCloseSession = 2013, kCloseAll = 2014;
constexpr int kName = 1013, kPassword = 1014, kLevel = 1040, kId = 1022;

const ui::DialogTemplate kPageTemplate = {121, "用户管理", 330, 250, {
    {Kind::Group, ui::IDC_STATIC, "所有用户", 5, 5, 320, 80},
    {Kind::List, kUsers, "", 10, 15, 250, 65, ui::kSingleSel},
    {Kind::Button, kAdd, "添加用户", 265, 15, 55, 14},
    {Kind::Button, kModify, "修改用户", 265, 31, 55, 14},
    {Kind::Button, kDelete, "删除用户", 265, 47, 55, 14},
    {Kind::Button, kRefreshUsers, "刷新状态", 265, 63, 55, 14},
    {Kind::Group, ui::IDC_STATIC, "在线用户", 5, 88, 320, 70},
    {Kind::List, kLogins, "", 10, 98, 250, 55, ui::kSingleSel},
    {Kind::Button, kKick, "踢出用户", 265, 98, 55, 14, ui::kHidden},
    {Kind::Button, kCloseSession, "关闭指定流", 265, 114, 55, 14, ui::kHidden},
    {Kind::Button, kRefreshLogins, "刷新状态", 265, 139, 55, 14},
    {Kind::Group, ui::IDC_STATIC, "所有视频流", 5, 161, 320, 84},
    {Kind::List, kStreams, "", 10, 171, 250, 69, ui::kSingleSel},
    {Kind::Button, kForceClose, "强制关闭", 265, 171, 55, 14, ui::kHidden},
    {Kind::Button, kCloseAll, "关闭所有流", 265, 187, 55, 14, ui::kHidden},
    {Kind::Button, kRefreshStreams, "刷新状态", 265, 226, 55, 14},
}};

const ui::DialogTemplate kUserTemplate = {105, "添加用户", 170, 110, {
    {Kind::Group, ui::IDC_STATIC, "用户参数", 5, 5, 160, 70},
    {Kind::Static, ui::IDC_STATIC, "ID", 12, 17, 40, 8},
    {Kind::Edit, kId, "", 55, 15, 100, 12, ui::kReadOnly},
    {Kind::Static, ui::IDC_STATIC, "用户名", 12, 32, 40, 8},
    {Kind::Edit, kName, "", 55, 30, 100, 12},
    {Kind::Static, ui::IDC_STATIC, "密码", 12, 47, 40, 8},
    {Kind::Edit, kPassword, "", 55, 45, 100, 12, ui::kPassword},
    {Kind::Static, ui::IDC_STATIC, "级  别", 12, 62, 40, 8},
    {Kind::Combo, kLevel, "", 55, 60, 100, 60, ui::kStyleNone, {"普通用户", "操作员", "管理员", "超级管理员"}},
    {Kind::Static, ui::IDC_STATIC, "提示：密码长度必须是6位", 5, 80, 160, 8},
    {Kind::Button, ui::IDOK, "确定", 55, 92, 50, 14, ui::kDefault},
    {Kind::Button, ui::IDCANCEL, "取消", 112, 92, 50, 14},
}};

// What the password field shows for a user that has a password; it says nothing of its length.
const char kPasswordMask[] = "******";

std::vector<std::string> Translated(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) out.push_back(Language().GetString(n));
  return out;
}

std::vector<std::string> LevelNames() { return Translated(UserLevelNames()); }

void SetColumns(ui::ListCtrl* list, const std::vector<std::pair<const char*, int>>& columns) {
  list->SetExtendedStyle(ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_ONECLICKACTIVATE |
                         ui::LVS_EX_FLATSB);
  while (list->GetColumnCount() > 0) list->DeleteColumn(0);
  int i = 0;
  for (const auto& [header, width] : columns) list->InsertColumn(i++, Language().GetString(header), width);
}

int CellNumber(const ui::ListCtrl* list, int row, int column) {
  return static_cast<int>(LeadingNumber(list->GetItemText(row, column), INT32_MIN, INT32_MAX));
}

}  // namespace

std::string CodeName(const std::vector<std::string>& names, long code) {
  // The sign test comes before the cast, so a negative code never wraps into a huge index. With
  // four level names, code 2 gives names[2], while code 7 or -1 gives "7" or "-1".
  if (code >= 0 && static_cast<size_t>(code) < names.size()) return names[static_cast<size_t>(code)];
  return std::to_string(code);
}

// Only the file name is lowered, so the fragment must already be lower case to match:
// "/opt/Tools/MyCfg" becomes "mycfg", which contains "cfg". An empty fragment never hides, because
// find of an empty string would match at 0.
bool HidesOwnSession(const std::string& programPath, const std::string& fragment) {
  std::string file = std::filesystem::path(programPath).filename().string();
  std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
  return !fragment.empty() && file.find(fragment) != std::string::npos;
}

// ---- the user dialog ----------------------------------------------------------------------

CSubPageGeneralUserPara::CSubPageGeneralUserPara() : Dialog(&kUserTemplate) {
  m_strCaption = Language().GetString("");
  // The kit routes only Enter and Escape to OnOK / OnCancel; the buttons go the same way.
  OnCommand(ui::IDOK, [this] { OnOK(); });
  OnCommand(ui::IDCANCEL, [this] { OnCancel(); });
  // Only edits the user makes set the flag. The mask that EditUser places in the field therefore
  // does not count as a change, and EditUser can tell a kept password from a new one.
  OnNotifyEx(ui::EN_CHANGE, kPassword, [this](const ui::Notification& n) {
    if (n.byUser) passwordTyped = true;
  });
}

bool CSubPageGeneralUserPara::OnInitDialog() {
  Language().TranslateDialog("CSubPageGeneralUserPara", *this);
  Dialog::OnInitDialog();
  // The caption comes last, so the one chosen by EditUser replaces the template's translated
  // title.
  SetWindowText(m_strCaption);
  return true;
}

void CSubPageGeneralUserPara::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(kName, m_strName);
  dx.Text(kPassword, m_strPassword);
  dx.CBIndex(kLevel, m_nLevel);
  // The id field shows the 1-based id, and EditUser subtracts 1 before sending it.
  dx.Text(kId, m_nUserId);
}

void CSubPageGeneralUserPara::OnOK() {
  if (!UpdateData(true)) return;
  // size() counts the string's bytes. The untouched mask is six characters long and always passes.
  if (m_strPassword.size() == 6) {
    EndDialog(ui::IDOK);
    return;
  }
  // A wrong length leaves the dialog open with the values as typed.
  MessageBox(Language().GetString("密码长度必须为6位!"));
}

// ---- the page ----------------------------------------------------------------------------

COptPageGenralManUser::COptPageGenralManUser(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kPageTemplate), user_(user), reserved_(reserved) {
  OnCommand(kAdd, [this] { EditUser(true); });
  OnCommand(kModify, [this] { EditUser(false); });
  OnCommand(kDelete, [this] { OnDeleteUser(); });
  OnCommand(kRefreshUsers, [this] { FillUserList(); });
  OnCommand(kRefreshLogins, [this] { FillLoginList(); });
  OnCommand(kRefreshStreams, [this] { FillStreamList(); });
  // Column 2 of the login list holds the session id, so kicking acts on that session and then
  // refills the session list.
  OnCommand(kKick, [this] {
    const int row = SelectedRow(kLogins);
    if (row >= 0) Act(QEL_DVR_KickNetUser(user_, CellNumber(Item<ui::ListCtrl>(kLogins), row, 2)),
                      &COptPageGenralManUser::FillLoginList);
  });
  // The selected login's session id is purged, and the stream list is refilled because that is the
  // list the purge changes.
  OnCommand(kCloseSession, [this] {
    const int row = SelectedRow(kLogins);
    if (row >= 0) Act(QEL_DVR_PurgeVideoStream(user_, CellNumber(Item<ui::ListCtrl>(kLogins), row, 2)),
                      &COptPageGenralManUser::FillStreamList);
  });
  OnCommand(kForceClose, [this] {
    const int row = SelectedRow(kStreams);
    if (row >= 0) Act(QEL_DVR_CloseVideoStream(user_, CellNumber(Item<ui::ListCtrl>(kStreams), row, 0)),
                      &COptPageGenralManUser::FillStreamList);
  });
  OnCommand(kCloseAll, [this] { Act(QEL_DVR_PurgeVideoStream(user_, -1), &COptPageGenralManUser::FillStreamList); });
  OnNotify(ui::LVN_ITEMCHANGED, kUsers, [this] { OnUserListChanged(); });
  // The login and stream buttons follow their own list's selection. On a failed action or refill,
  // the list keeps its rows.
  OnNotify(ui::LVN_ITEMCHANGED, kLogins, [this] { EnableForSelection(kLogins, {kKick, kCloseSession}); });
  OnNotify(ui::LVN_ITEMCHANGED, kStreams, [this] { EnableForSelection(kStreams, {kForceClose}); });
}

bool COptPageGenralManUser::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageGenralManUser", *this);
  // SetColumns translates these headers. The three fills run only after the columns exist, because
  // they write into columns up to 8.
  SetColumns(Item<ui::ListCtrl>(kUsers), {{"ID", 30}, {"权限级别", 80}, {"用户名", 70}, {"密码", 70}});
  SetColumns(Item<ui::ListCtrl>(kLogins), {{"ID", 30}, {"权限级别", 80}, {"会话ID", 60}});
  SetColumns(Item<ui::ListCtrl>(kStreams), {{"ID", 25}, {"会话ID", 50}, {"通道", 40}, {"协议", 40}, {"目标IP", 100},
                                            {"目标PORT", 60}, {"源IP", 100}, {"源PORT", 50}, {"状态", 40}});
  FillUserList();
  FillLoginList();
  FillStreamList();
  return true;
}

int COptPageGenralManUser::SelectedRow(int listId) const {
  const auto* list = Item<ui::ListCtrl>(listId);
  // The lists are single-select, so the first selected row is the only one. The result is -1 when
  // nothing is selected.
  for (int row = 0; row < list->GetItemCount(); ++row) {
    if (list->IsSelected(row)) return row;
  }
  return -1;
}

void COptPageGenralManUser::FillUserList() {
  DVR_USER_INFO users[10] = {};
  // The device is read into a local table and copied only on success, so a failed read leaves
  // users_, rowIds_ and the list as they were.
  if (!QEL_DVR_GetAllUsers(user_, users)) return;
  std::memcpy(users_, users, sizeof users_);
  // Entries the device did not send come zeroed: an empty slot takes the
  // lowest id that no user holds, so that filling it never overwrites a user.
  bool used[10] = {};
  for (const DVR_USER_INFO& u : users_) {
    // Ids of 10 or more are skipped, so they cannot index past used.
    if (u.szUserName[0] != 0 && u.byUserID < 10) used[u.byUserID] = true;
  }
  auto* list = Item<ui::ListCtrl>(kUsers);
  list->DeleteAllItems();
  const std::vector<std::string> levels = LevelNames();
  for (int i = 0; i < 10; ++i) {
    const DVR_USER_INFO& u = users_[i];
    int id = u.byUserID;
    if (u.szUserName[0] == 0) {
      id = -1;
      // Each free id is marked as taken, so two empty rows never share one. Example: named users
      // hold ids 0 and 3, so the first empty row gets 1, the next gets 2, then 4. When all ten ids
      // are taken, id stays -1: the row shows no id, and EditUser and OnDeleteUser ignore it.
      for (int free = 0; free < 10 && id < 0; ++free) {
        if (!used[free]) id = free, used[free] = true;
      }
    }
    rowIds_[i] = id;
    list->InsertItem(i, "");
    if (id >= 0) list->SetItemText(i, 0, std::to_string(id + 1));
    // Empty rows keep a blank name column, which OnUserListChanged reads as a free slot.
    if (u.szUserName[0] == 0) continue;
    list->SetItemText(i, 1, CodeName(levels, u.byLevel));
    list->SetItemText(i, 2, DeviceText(u.szUserName, sizeof u.szUserName));
    list->SetItemText(i, 3, kPasswordMask);
  }
}

void COptPageGenralManUser::FillLoginList() {
  DVR_LOGIN_USER logins[5] = {};
  if (!QEL_DVR_GetLoginUsers(user_, logins)) return;
  std::memcpy(logins_, logins, sizeof logins_);
  auto* list = Item<ui::ListCtrl>(kLogins);
  list->DeleteAllItems();
  const std::vector<std::string> levels = LevelNames();
  const int own = QEL_DVR_GetSessionID(user_);
  std::error_code ec;
  // On failure, ec is set and the path is empty. An empty path has no file name, so the own
  // session stays in the list unless the fragment is empty.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  int row = 0;
  for (const DVR_LOGIN_USER& l : logins_) {
    // A session id of 0 marks an unused slot. The separate row counter keeps skipped slots from
    // leaving gaps.
    if (l.lSessionID == 0) continue;
    if (l.lSessionID == own && HidesOwnSession(program, Language().GetString("vexolan"))) continue;
    list->InsertItem(row, "");
    list->SetItemText(row, 0, std::to_string(l.byUserID + 1));
    list->SetItemText(row, 1, CodeName(levels, l.byLevel));
    list->SetItemText(row, 2, std::to_string(l.lSessionID));
    ++row;
  }
}

void COptPageGenralManUser::FillStreamList() {
  // Transport codes start at 1 and are shifted to index the table. A code of 3 shows the third
  // name, while 0 or a negative code shows as a number. State codes index their table directly
  // from 0.
  const std::vector<std::string> transports = Translated({"TCP", "单播", "组播", "RTP"});  // from 1
  const std::vector<std::string> states = Translated({"未用", "打开", "传输", "暂停", "关闭"});
  DVR_STREAM_INFO streams[18] = {};
  const int n = QEL_DVR_GetVideoStreamList(user_, streams);
  // A count of -1 means the read failed, and the old list stays. Capping at 18 keeps a larger
  // count from reading past streams_, and a count of 0 empties the list.
  if (n == -1) return;
  std::memcpy(streams_, streams, sizeof streams_);
  auto* list = Item<ui::ListCtrl>(kStreams);
  list->DeleteAllItems();
  for (int i = 0; i < std::min(n, 18); ++i) {
    const DVR_STREAM_INFO& s = streams_[i];
    list->InsertItem(i, "");
    list->SetItemText(i, 0, std::to_string(s.lStreamID + 1));
    list->SetItemText(i, 1, std::to_string(s.lSessionID));
    list->SetItemText(i, 2, std::to_string(s.lChannel));
    list->SetItemText(i, 3, s.lTransport >= 1 ? CodeName(transports, s.lTransport - 1) : std::to_string(s.lTransport));
    list->SetItemText(i, 4, DeviceText(s.szDestIP, sizeof s.szDestIP));
    list->SetItemText(i, 5, std::to_string(s.dwDestPort));
    list->SetItemText(i, 6, DeviceText(s.szSourceIP, sizeof s.szSourceIP));
    list->SetItemText(i, 7, std::to_string(s.dwSourcePort));
    list->SetItemText(i, 8, CodeName(states, static_cast<long>(s.dwState)));
  }
}

// Success refills only the list the action changed. Failure leaves the lists untouched and shows
// the device's error text in the translated message.
void COptPageGenralManUser::Act(bool ok, void (COptPageGenralManUser::*fill)()) {
  if (ok) {
    (this->*fill)();
    return;
  }
  const std::string result = LastErrorText();
  MessageBox(FillFormat(Language().GetString("操作失败! %s"), {result}), "", ui::MB_OK);
}

void COptPageGenralManUser::EditUser(bool adding) {
  const int row = SelectedRow(kUsers);
  // Add and Modify both need a selected row with an id. Adding writes into the empty slot through
  // the same ModifyUser call.
  if (row < 0 || rowIds_[row] < 0) return;
  const DVR_USER_INFO& stored = users_[row];
  CSubPageGeneralUserPara dlg;
  dlg.m_strCaption = Language().GetString(adding ? "添加用户" : "修改用户");
  // The dialog shows id + 1, and the call below sends it back minus 1. A row with id 4 shows "5"
  // and sends 4, cut to eight bits.
  dlg.m_nUserId = rowIds_[row] + 1;
  // A new user starts with combo entry 2.
  dlg.m_nLevel = 2;
  // The mask appears only when modifying a user whose stored password is not empty. A new user, or
  // one without a password, starts with an empty field that OnOK will not accept.
  const bool hasPassword = !adding && stored.szPassword[0] != 0;
  if (!adding) {
    dlg.m_strName = Item<ui::ListCtrl>(kUsers)->GetItemText(row, 2);
    // A level outside the list leaves the combo without a selection and is kept.
    dlg.m_nLevel = stored.byLevel < 4 ? stored.byLevel : -1;
    if (hasPassword) dlg.m_strPassword = kPasswordMask;
  }
  if (dlg.DoModal(this) != ui::IDOK) return;
  // The device keeps GBK texts: a name left as shown goes back as the bytes
  // read, a new one as GBK cut to the field's characters.
  std::string name = ToDeviceText(dlg.m_strName, sizeof stored.szUserName - 1);
  if (!adding && dlg.m_strName == DeviceText(stored.szUserName, sizeof stored.szUserName)) {
    name.assign(stored.szUserName, strnlen(stored.szUserName, sizeof stored.szUserName));
  }
  std::string password = ToDeviceText(dlg.m_strPassword, sizeof stored.szPassword - 1);
  // When the masked field was not typed into, the password the device already holds is sent byte
  // for byte.
  if (hasPassword && !dlg.passwordTyped) {
    password.assign(stored.szPassword, strnlen(stored.szPassword, sizeof stored.szPassword));
  }
  // A combo left without a selection, at -1, keeps the stored level.
  const DWORD level = dlg.m_nLevel >= 0 ? static_cast<DWORD>(dlg.m_nLevel) : stored.byLevel;
  Act(QEL_DVR_ModifyUser(user_, static_cast<DWORD>(dlg.m_nUserId - 1) & 0xFF, name.c_str(),
                         password.c_str(), level & 0xFF),
      &COptPageGenralManUser::FillUserList);
}

void COptPageGenralManUser::OnDeleteUser() {
  const int row = SelectedRow(kUsers);
  if (row < 0 || rowIds_[row] < 0) return;
  // The row's 0-based id is passed, the same value that EditUser sends.
  Act(QEL_DVR_DeleteUser(user_, static_cast<DWORD>(rowIds_[row])), &COptPageGenralManUser::FillUserList);
}

void COptPageGenralManUser::OnUserListChanged() {
  const int row = SelectedRow(kUsers);
  // A row counts as a user when its name column has text. Add is enabled only on an empty row,
  // while Modify and Delete are enabled only on a named row. With no selection, all three are off.
  const bool named = row >= 0 && !Item<ui::ListCtrl>(kUsers)->GetItemText(row, 2).empty();
  GetDlgItem(kAdd)->EnableWindow(row >= 0 && !named);
  GetDlgItem(kModify)->EnableWindow(named);
  GetDlgItem(kDelete)->EnableWindow(named);
}

void COptPageGenralManUser::EnableForSelection(int listId, std::initializer_list<int> buttons) {
  const bool selected = SelectedRow(listId) >= 0;
  // Each listed button is enabled only while its list has a selected row.
  for (int id : buttons) GetDlgItem(id)->EnableWindow(selected);
}

}  // namespace qel::config
