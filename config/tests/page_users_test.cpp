// The user management page against the simulator's user table: the lists,
// filling an empty slot, changing and clearing users, the user dialog's
// password rule and the failure message.
#include "pages/page_users.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "page_fixture.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

class UsersPage : public PageTest {
 protected:
  void SetUp() override {
    // Each entry is name, password, id, level, as SimUser's fields show. The ids 0, 4, 2 and 6 are
    // listed as 1, 5, 3 and 7, and the six ids no user holds fill the rest of the ten rows. Level
    // 7 has no level name, and the two-character password still lists as six stars.
    profile_.users = {{"admin", "123456", 0, 3}, {"guard", "654321", 4, 1}, {"odd", "135790", 2, 7}, {"short", "12", 6, 0}};
    // The users are assigned before the base SetUp runs; GbkUsersPage keeps the same order.
    PageTest::SetUp();
  }
  // Control 2001 is the user list; the session list is 2002.
  ui::ListCtrl* Users(ui::Dialog& page) { return page.Item<ui::ListCtrl>(2001); }
  // Scans column 2, the name column, top to bottom and returns the first matching row or -1; empty
  // slots hold an empty name, so a search for "" would find the first of them.
  int RowOf(ui::Dialog& page, const std::string& name) {
    for (int r = 0; r < Users(page)->GetItemCount(); ++r) {
      if (Users(page)->GetItemText(r, 2) == name) return r;
    }
    return -1;
  }
  // Reads the simulator's current profile rather than the page, so a test sees what a request
  // changed on the device; nullopt when no user carries the name, which is how deletion is
  // checked.
  std::optional<sim::SimUser> SimUser(const std::string& name) const {
    for (const sim::SimUser& u : sim_->Profile().users) {
      if (u.name == name) return u;
    }
    return std::nullopt;
  }
  // Runs one user dialog: act on it, then press a button.
  void NextDialog(std::function<void(ui::Dialog&)> act, int button = ui::IDOK) {
    // The callback is only queued here and runs later inside the dialog's DoModal, so it must be
    // set before the click that opens the dialog; act and button are captured by value because
    // NextDialog has returned by the time it runs.
    ui::test::OnNextModal([act, button](ui::Dialog& d) {
      act(d);
      // A refused OK leaves the dialog open, so a test that expects refusals passes IDCANCEL as
      // the button instead.
      ui::test::Click(d, button);
    });
  }
};

TEST_F(UsersPage, ListsUsersWithoutPasswordLengthsAndLevelsOutsideTheTableAsNumbers) {
  auto& page = Open<COptPageGenralManUser>();
  ui::ListCtrl* list = Users(page);
  // Four users plus six empty slots make the ten rows.
  ASSERT_EQ(list->GetItemCount(), 10);
  auto row = [&](int r) {
    std::vector<std::string> cells;
    for (int c = 0; c < 4; ++c) cells.push_back(list->GetItemText(r, c));
    return cells;
  };
  // Column 0 is the id plus one, column 1 the level's name, column 2 the user name and column 3
  // six stars whatever the password's length.
  EXPECT_EQ(row(0), (std::vector<std::string>{"1", "超级管理员", "admin", "******"}));
  EXPECT_EQ(row(1), (std::vector<std::string>{"5", "操作员", "guard", "******"}));
  // Level 7 has no name, so CodeName's fallback shows the number itself.
  EXPECT_EQ(row(2), (std::vector<std::string>{"3", "7", "odd", "******"}));
  EXPECT_EQ(row(3), (std::vector<std::string>{"7", "普通用户", "short", "******"}));
  // Empty slots show only their ids, the ids no user holds.
  EXPECT_EQ(row(4), (std::vector<std::string>{"2", "", "", ""}));
  EXPECT_EQ(row(5), (std::vector<std::string>{"4", "", "", ""}));
  // The last slot is id 9, shown as 10.
  EXPECT_EQ(list->GetItemText(9, 0), "10");
  // The own session is listed (the program's file name lacks the fragment).
  ui::ListCtrl* logins = page.Item<ui::ListCtrl>(2002);
  ASSERT_EQ(logins->GetItemCount(), 1);
  EXPECT_EQ(logins->GetItemText(0, 1), "超级管理员");
  // Column 2 of the session list holds the id QEL_DVR_GetSessionID reports for the fixture's user_
  // handle.
  EXPECT_EQ(logins->GetItemText(0, 2), std::to_string(QEL_DVR_GetSessionID(user_)));
}

TEST_F(UsersPage, SelectionEnablesTheUserButtons) {
  auto& page = Open<COptPageGenralManUser>();
  // Row 4 is an empty slot: only 2005 is enabled. Row 1 holds guard: 2006 and 2007 are enabled and
  // 2005 is not.
  ui::test::ClickRow(page, 2001, 4);
  EXPECT_TRUE(page.GetDlgItem(2005)->IsWindowEnabled());
  EXPECT_FALSE(page.GetDlgItem(2006)->IsWindowEnabled());
  EXPECT_FALSE(page.GetDlgItem(2007)->IsWindowEnabled());
  ui::test::ClickRow(page, 2001, 1);
  EXPECT_FALSE(page.GetDlgItem(2005)->IsWindowEnabled());
  EXPECT_TRUE(page.GetDlgItem(2006)->IsWindowEnabled());
  EXPECT_TRUE(page.GetDlgItem(2007)->IsWindowEnabled());
}

TEST_F(UsersPage, NothingSelectedDoesNothing) {
  auto& page = Open<COptPageGenralManUser>();
  // Requests made while opening the page are cleared so that only the clicks below could add any.
  sim_->ClearRequests();
  // Dispatched as notifications rather than through ui::test::Click, so they reach the handlers
  // even though the buttons are disabled with no row selected; the handlers themselves must send
  // nothing and show no box.
  for (int id : {2005, 2006, 2007}) page.Dispatch(ui::Notification{ui::BN_CLICKED, id});
  EXPECT_TRUE(sim_->RequestsFor(proto::CMD_MODIFY_USER).empty());
  EXPECT_TRUE(sim_->RequestsFor(proto::CMD_DELETE_USER).empty());
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(UsersPage, AddFillsTheSelectedEmptySlot) {
  auto& page = Open<COptPageGenralManUser>();
  // Row 4 is the first empty slot, stored id 1, which the list shows as 2.
  ui::test::ClickRow(page, 2001, 4);
  std::string caption, id;
  int level = -1;
  NextDialog([&](ui::Dialog& d) {
    caption = d.GetWindowText();
    id = d.GetDlgItemText(1022);
    level = d.Item<ui::ComboBox>(1040)->GetCurSel();
    ui::test::Type(d, 1013, "night");
    ui::test::Type(d, 1014, "111111");
    ui::test::Pick(d, 1040, 0);
  });
  ui::test::Click(page, 2005);
  EXPECT_EQ(caption, "添加用户");
  EXPECT_EQ(id, "2");
  // The level combo starts at index 2 for a new user, and index 0 stores level 0.
  EXPECT_EQ(level, 2);
  const auto night = SimUser("night");
  ASSERT_TRUE(night);
  // The shown id 2 goes out as stored id 1, the same offset of one as the list.
  EXPECT_EQ(night->id, 1);
  EXPECT_EQ(night->password, "111111");
  EXPECT_EQ(night->level, 0);
  // admin is still present: filling the slot replaced no other user.
  EXPECT_TRUE(SimUser("admin"));
  const int row = RowOf(page, "night");
  ASSERT_GE(row, 0);
  EXPECT_EQ(Users(page)->GetItemText(row, 0), "2");
}

TEST_F(UsersPage, ChangeKeepsTheStoredPasswordAndLevelWhenLeftAlone) {
  auto& page = Open<COptPageGenralManUser>();
  // odd has id 2 and level 7, a level the combo has no entry for.
  ui::test::ClickRow(page, 2001, RowOf(page, "odd"));
  std::string shown;
  NextDialog([&](ui::Dialog& d) {
    shown = d.GetDlgItemText(1014);
    ui::test::Retype(d, 1013, "even");
  });
  ui::test::Click(page, 2006);
  // The password edit shows the mask, not the stored password.
  EXPECT_EQ(shown, "******");
  const auto even = SimUser("even");
  ASSERT_TRUE(even);
  // Only the name was retyped, so the stored password and the out-of-table level 7 go back
  // unchanged under the same id.
  EXPECT_EQ(even->password, "135790");
  EXPECT_EQ(even->level, 7);
  EXPECT_EQ(even->id, 2);
}

TEST_F(UsersPage, ChangeSendsATypedPassword) {
  auto& page = Open<COptPageGenralManUser>();
  ui::test::ClickRow(page, 2001, RowOf(page, "guard"));
  NextDialog([](ui::Dialog& d) {
    // Retype replaces the mask, so the typed six characters are sent instead of the stored ones.
    ui::test::Retype(d, 1014, "222222");
    ui::test::Pick(d, 1040, 2);
  });
  ui::test::Click(page, 2006);
  const auto guard = SimUser("guard");
  ASSERT_TRUE(guard);
  EXPECT_EQ(guard->password, "222222");
  EXPECT_EQ(guard->level, 2);
}

TEST_F(UsersPage, DialogRefusesPasswordsThatAreNotSixCharacters) {
  auto& page = Open<COptPageGenralManUser>();
  ui::test::ClickRow(page, 2001, 4);
  bool stillOpen = false;
  NextDialog(
      [&](ui::Dialog& d) {
        ui::test::Type(d, 1013, "x");
        // Five and seven characters, one on each side of six; each OK shows the length message and
        // leaves the dialog open.
        for (const char* p : {"12345", "1234567"}) {
          ui::test::Retype(d, 1014, p);
          ui::test::Click(d, ui::IDOK);
        }
        stillOpen = d.HasWindow() && d.IsWindowVisible();
      },
      ui::IDCANCEL);
  ui::test::Click(page, 2005);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"密码长度必须为6位!", "密码长度必须为6位!"}));
  // Neither refusal nor the cancel sent a modify request.
  EXPECT_TRUE(sim_->RequestsFor(proto::CMD_MODIFY_USER).empty());
}

TEST_F(UsersPage, DeleteClearsTheUserAndARefusalShowsTheResultText) {
  auto& page = Open<COptPageGenralManUser>();
  ui::test::ClickRow(page, 2001, RowOf(page, "guard"));
  // The scripted status answers the next delete; the second click below is answered normally, so
  // the fault covers one request.
  sim_->Script(proto::CMD_DELETE_USER, sim::Fault::Status(sim::kStatusNoSuchUser));
  ui::test::Click(page, 2007);
  // The failure box joins a fixed prefix with GetErrorText of the returned status.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"操作失败! " + GetErrorText(sim::kStatusNoSuchUser)});
  EXPECT_TRUE(SimUser("guard"));
  ui::test::Click(page, 2007);
  EXPECT_FALSE(SimUser("guard"));
  // The list is refilled after the second delete and guard's row is gone.
  EXPECT_EQ(RowOf(page, "guard"), -1);
}

TEST(UsersNames, CodesOutsideTheirTablesShowAsNumbers) {
  // CodeName returns the table entry for an index inside it and the decimal number otherwise: 1
  // gives "b", while 2, one past the end, and -1 give "2" and "-1".
  const std::vector<std::string> t = {"a", "b"};
  EXPECT_EQ(CodeName(t, 1), "b");
  EXPECT_EQ(CodeName(t, 2), "2");
  EXPECT_EQ(CodeName(t, -1), "-1");
}

TEST(UsersNames, OwnSessionHiddenByTheProgramFileNameOnly) {
  // The fragment matches the file name despite differing letter case, the same word as a directory
  // hides nothing, and an empty fragment hides nothing.
  EXPECT_TRUE(HidesOwnSession("/opt/apps/MyVEXOLANClient", "vexolan"));
  EXPECT_FALSE(HidesOwnSession("/opt/vexolan/bin/client", "vexolan"));
  EXPECT_FALSE(HidesOwnSession("/opt/apps/client", ""));
}

// The device's names are GBK: "前门", and one with a byte that starts no GBK character.
class GbkUsersPage : public UsersPage {
 protected:
  void SetUp() override {
    // Ids 0, 7 and 8; the second and third names are raw device bytes, stored as given.
    profile_.users = {{"admin", "123456", 0, 3}, {"\xC7\xB0\xC3\xC5", "333333", 7, 1}, {"a\xFF", "444444", 8, 1}};
    PageTest::SetUp();
  }
};

TEST_F(GbkUsersPage, NamesShowDecodedAndGoBackAsTheDeviceHasThem) {
  auto& page = Open<COptPageGenralManUser>();
  ASSERT_GE(RowOf(page, "前门"), 0);
  // The name with a byte that cannot be decoded is found under its shown form, which differs from
  // its bytes.
  ASSERT_GE(RowOf(page, "a\xEF\xBF\xBD"), 0);
  // Changing only the level sends the names as they were read.
  for (const char* shown : {"前门", "a\xEF\xBF\xBD"}) {
    SCOPED_TRACE(shown);
    ui::test::ClickRow(page, 2001, RowOf(page, shown));
    NextDialog([](ui::Dialog& d) { ui::test::Pick(d, 1040, 2); });
    ui::test::Click(page, 2006);
  }
  // The simulator still holds the original bytes, now with level 2: neither shown text was sent
  // back in place of the name.
  ASSERT_TRUE(SimUser("\xC7\xB0\xC3\xC5"));
  EXPECT_EQ(SimUser("\xC7\xB0\xC3\xC5")->level, 2);
  ASSERT_TRUE(SimUser("a\xFF"));
  EXPECT_EQ(SimUser("a\xFF")->level, 2);
  // A typed name goes out as GBK, cut at a character boundary to 15 bytes.
  ui::test::ClickRow(page, 2001, RowOf(page, "前门"));
  // Eight characters of two GBK bytes each make 16 bytes; cutting at 15 would split the eighth, so
  // seven characters, 14 bytes, go out and the list shows those seven.
  NextDialog([](ui::Dialog& d) { ui::test::Retype(d, 1013, "后门一号机房监控"); });
  ui::test::Click(page, 2006);
  EXPECT_TRUE(SimUser("\xBA\xF3\xC3\xC5\xD2\xBB\xBA\xC5\xBB\xFA\xB7\xBF\xBC\xE0"));
  EXPECT_GE(RowOf(page, "后门一号机房监"), 0);
}

TEST_F(UsersPage, AfterADeleteTheRowClickedBeforeIsSelectedAgain) {
  auto& page = Open<COptPageGenralManUser>();
  // The users are listed in table order, so short, the fourth, is row 3.
  const int row = RowOf(page, "short");
  ASSERT_EQ(row, 3);
  ui::test::ClickRow(page, 2001, row);
  ui::test::Click(page, 2007);
  ASSERT_FALSE(SimUser("short"));
  // The list was emptied and refilled: the last user's row is now an empty slot.
  ASSERT_EQ(Users(page)->GetItemText(row, 2), "");
  // The same index is clicked again after the refill; it must be selected again and the buttons
  // must follow the empty slot now there.
  ui::test::ClickRow(page, 2001, row);
  EXPECT_TRUE(Users(page)->IsSelected(row));
  EXPECT_TRUE(page.GetDlgItem(2005)->IsWindowEnabled());
  EXPECT_FALSE(page.GetDlgItem(2007)->IsWindowEnabled());
}

TEST_F(UsersPage, EscapeCancelsTheUserDialogAndEnterConfirmsIt) {
  auto& page = Open<COptPageGenralManUser>();
  ui::test::ClickRow(page, 2001, 4);
  auto key = [](ui::Dialog& d, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    // The key press goes to the name edit's widget through Qt, taking the path a real keystroke
    // does instead of a button click.
    QApplication::sendEvent(d.GetDlgItem(1013)->widget(), &press);
  };
  int runs = 0;
  // OnNextModal is used directly, not NextDialog, because this dialog must end by key with no
  // button clicked after it.
  ui::test::OnNextModal([&](ui::Dialog& d) {
    ++runs;
    ui::test::Type(d, 1013, "night");
    key(d, Qt::Key_Escape);
  });
  ui::test::Click(page, 2005);
  EXPECT_FALSE(SimUser("night"));
  // The dialog opens again, and Enter clicks its default button (OK).
  ui::test::OnNextModal([&](ui::Dialog& d) {
    ++runs;
    ui::test::Type(d, 1013, "night");
    ui::test::Type(d, 1014, "111111");
    key(d, Qt::Key_Return);
  });
  ui::test::Click(page, 2005);
  // Two runs show the first dialog closed and a second one opened.
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(SimUser("night"));
}

}  // namespace
}  // namespace qel::config
