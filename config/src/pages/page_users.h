// The user management page: the device's user table, the logged-in sessions
// and the open video streams; the user dialog fills, changes and clears users.
#pragma once
#include <string>

#include "QELClient.h"
#include "qel/ui/sheet.h"

namespace qel::config {

// The dialog in which a user's name, password and level are entered.
class CSubPageGeneralUserPara : public ui::Dialog {
 public:
  CSubPageGeneralUserPara();
  bool OnInitDialog() override;
  void DoDataExchange(ui::DataExchange& dx) override;
  void OnOK() override;

  std::string m_strCaption;
  std::string m_strName;
  std::string m_strPassword;
  int m_nLevel = 0;
  int m_nUserId = 0;
  // Set when the user typed into the password field.
  bool passwordTyped = false;
};

class COptPageGenralManUser : public ui::PropertyPage {
 public:
  COptPageGenralManUser(DVR_USER_HANDLE user, uint32_t reserved);
  bool OnInitDialog() override;

  void FillUserList();
  void FillLoginList();
  void FillStreamList();

 private:
  int SelectedRow(int listId) const;
  void EditUser(bool adding);
  void OnDeleteUser();
  void OnUserListChanged();
  void EnableForSelection(int listId, std::initializer_list<int> buttons);
  // Runs a device action; refreshes with fill on success, else shows the failure.
  void Act(bool ok, void (COptPageGenralManUser::*fill)());

  DVR_USER_HANDLE user_;
  [[maybe_unused]] uint32_t reserved_;
  DVR_USER_INFO users_[10] = {};
  int rowIds_[10] = {};  // the user id of each row of the user list
  DVR_LOGIN_USER logins_[5] = {};
  DVR_STREAM_INFO streams_[18] = {};
};

// Whether a program's own session is left out of the session list: its file
// name (not its folder), in lower case, contains the fragment.
bool HidesOwnSession(const std::string& programPath, const std::string& fragment);
// A code's name from a table, or the code as a number when the table has no entry for it.
std::string CodeName(const std::vector<std::string>& names, long code);

}  // namespace qel::config
