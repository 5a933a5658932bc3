// Each control kind against the notifications that user actions and code
// actions raise, and the control behaviours that differ from Qt's defaults.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "qel/ui/dialog.h"
#include "qel/ui/services.h"
#include "qel/ui/testing.h"

namespace qel::ui {
namespace {

// Tests the dialog controls against the notifications user and code actions raise, and the
// behaviours that differ from Qt's defaults. One template holds a control of each kind; Recorder
// registers a handler on every control for a fixed list of notification codes and logs each as a
// Seen, and it logs horizontal scroll messages under negative codes. The fixture creates the
// dialog, fills the tree, report list, list box and up-down range, then empties the log, so each
// case sees only its own action. A table of action cases compares the whole log with an expected
// sequence, and single tests check each control's own rules.
enum Id {
  kButton = 10, kDisabledButton, kCheck, kThree, kRadio1, kRadio2, kRadio3, kEdit, kDigitsEdit, kSpinEdit, kSpin,
  kCombo, kListBox, kList, kTree, kTab, kTrack, kIp, kTime, kGroup, kInGroup, kPushCheck, kPasswordEdit, kVideo,
};

// Entries are created in this order, which the class-name walk test checks one by one; kSpinEdit
// sits right before kSpin and is the spin's expected buddy, and the combo's three strings give the
// count of 3 checked later.
const DialogTemplate kAll = {500, "控件", 400, 300, {
    {Kind::Button, kButton, "按钮", 5, 5, 50, 14},
    {Kind::Button, kDisabledButton, "禁用", 60, 5, 50, 14, kDisabled},
    {Kind::Check, kCheck, "选择", 5, 25, 50, 10},
    {Kind::Check, kThree, "三态", 60, 25, 50, 10, kThreeState},
    {Kind::Radio, kRadio1, "一", 5, 40, 30, 10, kGroup},
    {Kind::Radio, kRadio2, "二", 40, 40, 30, 10},
    {Kind::Radio, kRadio3, "三", 75, 40, 30, 10},
    {Kind::Edit, kEdit, "", 5, 55, 80, 12},
    {Kind::Edit, kDigitsEdit, "", 90, 55, 40, 12, kDigits},
    {Kind::Edit, kSpinEdit, "5", 140, 55, 30, 12, kDigits},
    {Kind::UpDown, kSpin, "", 170, 55, 10, 12},
    {Kind::Combo, kCombo, "", 5, 72, 80, 60, kStyleNone, {"PAL", "NTSC", "SECAM"}},
    {Kind::ListBox, kListBox, "", 90, 72, 80, 40},
    {Kind::List, kList, "", 5, 120, 150, 60, kSingleSel},
    {Kind::Tree, kTree, "", 160, 120, 100, 60},
    {Kind::Tab, kTab, "", 270, 5, 120, 14, kStyleNone, {"甲", "乙", "丙"}},
    {Kind::Trackbar, kTrack, "", 270, 25, 120, 14},
    {Kind::IpAddress, kIp, "", 270, 45, 80, 12},
    {Kind::DateTime, kTime, "", 270, 62, 60, 12, kTimeFormat},
    {Kind::Group, kGroup, "分组", 5, 190, 120, 40},
    {Kind::Check, kInGroup, "组内", 10, 200, 60, 10},
    {Kind::Check, kPushCheck, "预览", 130, 190, 40, 14, kPushLike},
    {Kind::Edit, kPasswordEdit, "", 180, 190, 60, 12, kPassword},
    {Kind::Video, kVideo, "", 250, 190, 100, 80},
}};

// A notification or scroll message as the dialog saw it; byUser tells an
// action of the user from one of code (scroll messages come from users only).
struct Seen {
  // The code the handler was registered for, or -1000 minus the scroll request for a scroll
  // message.
  int code;
  // The control id, or the scroll message's lParam as an int, which the trackbar cases expect to
  // be kTrack.
  int id;
  bool byUser;
  // All three fields count, so EXPECT_EQ on vectors of Seen checks order, count and origin of
  // every entry.
  bool operator==(const Seen& o) const { return code == o.code && id == o.id && byUser == o.byUser; }
};
// Lets gtest print a failing log as {code,id,user} or {code,id,code}.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.code << "," << s.id << (s.byUser ? ",user}" : ",code}");
}

// A dialog that records every notification of its controls and every scroll message.
class Recorder : public Dialog {
 public:
  // Every code is registered on every control, so an unexpected notification from any control
  // shows up in the log.
  Recorder() : Dialog(&kAll) {
    // CBN_SELCHANGE and LBN_SELCHANGE share their value.
    const int codes[] = {BN_CLICKED, EN_CHANGE, EN_KILLFOCUS, CBN_SELCHANGE, NM_CLICK, NM_DBLCLK,
                         LVN_ITEMCHANGED, TVN_SELCHANGED, TCN_SELCHANGE, UDN_DELTAPOS, DTN_DATETIMECHANGE,
                         IPN_FIELDCHANGED};
    for (const ControlTemplate& c : kAll.controls) {
      for (int code : codes) {
        // The entry takes the registered code, not one read from n; since CBN_SELCHANGE and
        // LBN_SELCHANGE are the same value, the one registration also logs the list box case.
        OnNotifyEx(code, c.id, [this, code](const Notification& n) {
          seen.push_back({code, n.id, n.byUser});
          // The whole notification is kept so the tree test can read its item fields.
          last = n;
        });
      }
    }
    // The request is the low word of wParam and the position the high word; with request r the
    // entry's code is -1000 - r, which the table writes as kTrackCode - r.
    OnMessage(WM_HSCROLL, [this](WPARAM w, LPARAM l) {
      scrolls.push_back({LoWord(w), HiWord(w)});
      seen.push_back({-1000 - LoWord(w), static_cast<int>(l), true});
      return 0;
    });
  }
  // Entries in arrival order; ControlActions compares it whole.
  std::vector<Seen> seen;
  // (request, position) pairs of the scroll messages.
  std::vector<std::pair<int, int>> scrolls;
  Notification last;
};

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT here ends the test before its body runs when the application or dialog cannot be
    // made.
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(d.Create());
    auto* tree = d.Item<TreeCtrl>(kTree);
    // Root a and its child b, used by the tree cases through the fixture.
    a = tree->InsertItem("系统", 0, 0);
    b = tree->InsertItem("状态", 0, 0, a);
    auto* list = d.Item<ListCtrl>(kList);
    list->InsertColumn(0, "#", 30);
    list->InsertColumn(1, "名称", 80);
    // Three rows with texts "0", "1" and "2" under two columns.
    for (int i = 0; i < 3; ++i) list->InsertItem(i, std::to_string(i));
    d.Item<ListBox>(kListBox)->AddString("a");
    d.Item<ListBox>(kListBox)->AddString("b");
    // The top of 10 is where the up-down test stops.
    d.Item<UpDown>(kSpin)->SetRange(0, 10);
    // Drops whatever the filling above logged, so an empty expected list means the action raised
    // nothing.
    d.seen.clear();
  }
  void TearDown() override { d.DestroyWindow(); }

 public:
  Recorder d;
  TreeItem a = 0, b = 0;
  RecordingDialogService boxes;
};

// name labels the generated test and its failure message; act runs on the fixture and its
// Recorder.
struct ActionCase {
  const char* name;
  std::function<void(ControlsTest&, Recorder&)> act;
  std::vector<Seen> expected;
};

class ControlActions : public ControlsTest, public ::testing::WithParamInterface<ActionCase> {};

// The log must match exactly, so an extra, missing or reordered notification fails the case.
TEST_P(ControlActions, RaiseTheClassicNotifications) {
  GetParam().act(*this, d);
  EXPECT_EQ(d.seen, GetParam().expected) << GetParam().name;
}

// Must stay equal to the -1000 in Recorder's WM_HSCROLL handler, or every trackbar case fails.
const int kTrackCode = -1000;
INSTANTIATE_TEST_SUITE_P(
    Table, ControlActions,
    ::testing::Values(
        ActionCase{"button click", [](auto&, Recorder& d) { test::Click(d, kButton); }, {{BN_CLICKED, kButton, true}}},
        ActionCase{"disabled button click", [](auto&, Recorder& d) { test::Click(d, kDisabledButton); }, {}},
        ActionCase{"check set by code", [](auto&, Recorder& d) { d.CheckDlgButton(kCheck, 1); }, {}},
        ActionCase{"check click", [](auto&, Recorder& d) { test::Click(d, kCheck); }, {{BN_CLICKED, kCheck, true}}},
        ActionCase{"radio click", [](auto&, Recorder& d) { test::Click(d, kRadio2); }, {{BN_CLICKED, kRadio2, true}}},
        ActionCase{"combo select by code", [](auto&, Recorder& d) { d.Item<ComboBox>(kCombo)->SetCurSel(1); }, {}},
        ActionCase{"combo pick", [](auto&, Recorder& d) { test::Pick(d, kCombo, 2); }, {{CBN_SELCHANGE, kCombo, true}}},
        ActionCase{"combo filled by code",
                   [](auto&, Recorder& d) {
                     // Emptying and filling the combo from code raises no CBN_SELCHANGE.
                     d.Item<ComboBox>(kCombo)->ResetContent();
                     d.Item<ComboBox>(kCombo)->AddString("x");
                   },
                   {}},
        ActionCase{"edit set by code", [](auto&, Recorder& d) { d.SetDlgItemText(kEdit, "abc"); }, {{EN_CHANGE, kEdit, false}}},
        ActionCase{"edit set twice to the same text",
                   [](auto&, Recorder& d) {
                     // The second call sets the same text and still adds an EN_CHANGE, hence two
                     // entries.
                     d.SetDlgItemText(kEdit, "abc");
                     d.SetDlgItemText(kEdit, "abc");
                   },
                   {{EN_CHANGE, kEdit, false}, {EN_CHANGE, kEdit, false}}},
        ActionCase{"edit typing", [](auto&, Recorder& d) { test::Type(d, kEdit, "中a"); },
                   {{EN_CHANGE, kEdit, true}, {EN_CHANGE, kEdit, true}}},
        ActionCase{"edit refused key", [](auto&, Recorder& d) { test::Type(d, kDigitsEdit, "x"); }, {}},
        ActionCase{"edit left", [](auto&, Recorder& d) { test::Leave(d, kEdit); }, {{EN_KILLFOCUS, kEdit, true}}},
        ActionCase{"up-down arrow", [](auto&, Recorder& d) { test::StepUpDown(d, kSpin, 1); },
                   {{UDN_DELTAPOS, kSpin, true}, {EN_CHANGE, kSpinEdit, false}}},
        ActionCase{"list box select by code", [](auto&, Recorder& d) { d.Item<ListBox>(kListBox)->SetCurSel(1); }, {}},
        ActionCase{"list box pick", [](auto&, Recorder& d) { test::Pick(d, kListBox, 1); },
                   {{LBN_SELCHANGE, kListBox, true}}},
        ActionCase{"report select by code", [](auto&, Recorder& d) { d.Item<ListCtrl>(kList)->SetItemSelected(1, true); },
                   {{LVN_ITEMCHANGED, kList, false}}},
        ActionCase{"report click", [](auto&, Recorder& d) { test::ClickRow(d, kList, 2); },
                   {{LVN_ITEMCHANGED, kList, true}, {NM_CLICK, kList, true}}},
        ActionCase{"report emptied",
                   [](auto&, Recorder& d) {
                     // A selection is made first so that emptying the list has one to drop; the
                     // log is cleared so that only DeleteAllItems counts.
                     d.Item<ListCtrl>(kList)->SetItemSelected(0, true);
                     d.seen.clear();
                     d.Item<ListCtrl>(kList)->DeleteAllItems();
                   },
                   {}},
        ActionCase{"tree select by code", [](ControlsTest& t, Recorder& d) { d.Item<TreeCtrl>(kTree)->SelectItem(t.b); },
                   {{TVN_SELCHANGED, kTree, false}}},
        ActionCase{"tree select the selected item again",
                   [](ControlsTest& t, Recorder& d) {
                     // b is selected first; selecting it again must log nothing.
                     d.Item<TreeCtrl>(kTree)->SelectItem(t.b);
                     d.seen.clear();
                     d.Item<TreeCtrl>(kTree)->SelectItem(t.b);
                   },
                   {}},
        ActionCase{"tree click", [](ControlsTest& t, Recorder& d) { test::PickTreeItem(d, kTree, t.a); },
                   {{TVN_SELCHANGED, kTree, true}}},
        ActionCase{"tree emptied",
                   [](ControlsTest& t, Recorder& d) {
                     // As with the report list, only the deletion of a tree with a selected item
                     // is under test.
                     d.Item<TreeCtrl>(kTree)->SelectItem(t.b);
                     d.seen.clear();
                     d.Item<TreeCtrl>(kTree)->DeleteAllItems();
                   },
                   {}},
        ActionCase{"tab select by code", [](auto&, Recorder& d) { d.Item<TabCtrl>(kTab)->SetCurSel(2); }, {}},
        ActionCase{"tab click", [](auto&, Recorder& d) { test::PickTab(d, kTab, 1); }, {{TCN_SELCHANGE, kTab, true}}},
        ActionCase{"trackbar set by code", [](auto&, Recorder& d) { d.Item<Trackbar>(kTrack)->SetPos(40); }, {}},
        ActionCase{"trackbar drag", [](auto&, Recorder& d) { test::DragTrackbar(d, kTrack, 40); },
                   {{kTrackCode - TB_THUMBTRACK, kTrack, true},
                    {kTrackCode - TB_THUMBPOSITION, kTrack, true},
                    {kTrackCode - TB_ENDTRACK, kTrack, true}}},
        ActionCase{"trackbar step", [](auto&, Recorder& d) { d.Item<Trackbar>(kTrack)->UserStep(TB_PAGEDOWN); },
                   {{kTrackCode - TB_PAGEDOWN, kTrack, true}, {kTrackCode - TB_ENDTRACK, kTrack, true}}},
        ActionCase{"ip set by code", [](auto&, Recorder& d) { d.Item<IpAddress>(kIp)->SetAddress(0x0100A8C0); },
                   {{EN_CHANGE, kIp, false}}},
        ActionCase{"ip typing", [](auto&, Recorder& d) { d.Item<IpAddress>(kIp)->UserTypeField(0, "10"); },
                   {{IPN_FIELDCHANGED, kIp, true}, {EN_CHANGE, kIp, true}}},
        ActionCase{"ip left", [](auto&, Recorder& d) { test::Leave(d, kIp); }, {{EN_KILLFOCUS, kIp, true}}},
        ActionCase{"time set by code",
                   [](auto&, Recorder& d) {
                     // In SYSTEMTIME order: year, month, day of week, day, hour, minute, second,
                     // millisecond.
                     SYSTEMTIME t{2024, 5, 0, 6, 7, 8, 9, 0};
                     d.Item<DateTimePicker>(kTime)->SetTime(t);
                   },
                   {}},
        ActionCase{"time changed by the user",
                   [](auto&, Recorder& d) {
                     SYSTEMTIME t{2024, 5, 0, 6, 10, 11, 12, 0};
                     d.Item<DateTimePicker>(kTime)->UserSetTime(t);
                   },
                   {{DTN_DATETIMECHANGE, kTime, true}}}),
    [](const ::testing::TestParamInfo<ActionCase>& info) {
      // Test names may hold only letters, digits and '_', so "up-down arrow" becomes
      // "up_down_arrow".
      std::string s = info.param.name;
      for (char& c : s) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return s;
    });

TEST_F(ControlsTest, ThreeStateBoxCyclesUncheckedCheckedIndeterminate) {
  std::vector<int> states;
  // From unchecked, four clicks go 1, 2, 0 and back to 1.
  for (int i = 0; i < 4; ++i) {
    test::Click(d, kThree);
    states.push_back(d.IsDlgButtonChecked(kThree));
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 0, 1}));
  // A two-state box never takes the third state, even from code.
  d.CheckDlgButton(kCheck, 2);
  EXPECT_EQ(d.IsDlgButtonChecked(kCheck), 1);
  // A push-like check box is still two-state, so one click gives 1.
  test::Click(d, kPushCheck);
  EXPECT_EQ(d.IsDlgButtonChecked(kPushCheck), 1);
}

TEST_F(ControlsTest, RadioClickClearsItsGroupButCodeSetsDoNot) {
  test::Click(d, kRadio1);
  test::Click(d, kRadio3);
  EXPECT_EQ(d.IsDlgButtonChecked(kRadio1), 0);
  EXPECT_EQ(d.IsDlgButtonChecked(kRadio3), 1);
  // Setting one radio from code leaves kRadio3 checked as well.
  d.CheckDlgButton(kRadio2, 1);
  EXPECT_EQ(d.IsDlgButtonChecked(kRadio3), 1);  // BM_SETCHECK leaves the others
  // CheckRadioButton clears the others of the range, so kRadio2 is unchecked again.
  d.CheckRadioButton(kRadio1, kRadio3, kRadio1);
  EXPECT_EQ(d.GetCheckedRadioButton(kRadio1, kRadio3), kRadio1);
  EXPECT_EQ(d.IsDlgButtonChecked(kRadio2), 0);
}

TEST_F(ControlsTest, ComboKeepsNoSelectionUntilOneIsMadeAndDropsADeletedOne) {
  auto* c = d.Item<ComboBox>(kCombo);
  EXPECT_EQ(c->GetCount(), 3);
  EXPECT_EQ(c->GetCurSel(), -1);
  c->ResetContent();
  c->AddString("one");
  EXPECT_EQ(c->GetCurSel(), -1);
  EXPECT_EQ(c->GetWindowText(), "");
  c->AddString("two");
  c->AddString("three");
  c->SetItemData(2, 0xABCD);
  c->SetCurSel(2);
  // The list is "one", "two", "three" with "three" selected; deleting index 0 moves it and its
  // data to index 1.
  c->DeleteString(0);  // an item before the selection: the selected item stays selected
  EXPECT_EQ(c->GetCurSel(), 1);
  EXPECT_EQ(c->GetItemData(1), 0xABCDu);
  c->DeleteString(1);  // the selected item: no selection
  EXPECT_EQ(c->GetCurSel(), -1);
  // An index past the end selects nothing and returns -1.
  EXPECT_EQ(c->SetCurSel(7), -1);
  EXPECT_EQ(c->GetItemData(9), 0u);
  // After both deletions only "two" is left; the match ignores case and -1 searches from the
  // start.
  EXPECT_EQ(c->FindStringExact(-1, "TWO"), 0);
}

TEST_F(ControlsTest, EditLimitCountsGbkBytesAndAppliesToTypingOnly) {
  auto* e = d.Item<Edit>(kEdit);
  e->LimitText(5);
  // The limit is 5 bytes: 中文 takes 4, and 字 would make 6.
  test::Type(d, kEdit, "中文字");  // 2 bytes each: the third does not fit
  EXPECT_EQ(e->GetWindowText(), "中文");
  // "a" fills the fifth byte; "b" is refused.
  test::Type(d, kEdit, "ab");  // one byte left
  EXPECT_EQ(e->GetWindowText(), "中文a");
  e->SetWindowText("一二三四五六");  // code is not cut
  EXPECT_EQ(e->GetWindowText(), "一二三四五六");
  test::Type(d, kEdit, "x");  // over the limit already: typing refused
  EXPECT_EQ(e->GetWindowText(), "一二三四五六");
  test::Backspace(d, kEdit, 1);  // deleting still works
  EXPECT_EQ(e->GetWindowText(), "一二三四五");
  e->SetWindowText("");
  // From empty the text is cut to fit: 粘贴 takes 4 bytes, and 的 would make 6.
  test::Retype(d, kEdit, "粘贴的文字");
  EXPECT_EQ(e->GetWindowText(), "粘贴");
}

TEST_F(ControlsTest, DigitsOnlyEditFiltersTypingButNotCode) {
  // The letter and the '-' are both refused.
  test::Type(d, kDigitsEdit, "1a2-3");
  EXPECT_EQ(d.GetDlgItemText(kDigitsEdit), "123");
  d.SetDlgItemText(kDigitsEdit, "x9");
  EXPECT_EQ(d.GetDlgItemText(kDigitsEdit), "x9");
  EXPECT_TRUE(d.Item<Edit>(kPasswordEdit)->IsPassword());
  d.Item<Edit>(kEdit)->SetReadOnly(true);
  // A read-only edit refuses typing.
  test::Type(d, kEdit, "z");
  EXPECT_EQ(d.GetDlgItemText(kEdit), "");
}

TEST_F(ControlsTest, UpDownStepsItsBuddyWithinTheRange) {
  auto* s = d.Item<UpDown>(kSpin);
  EXPECT_EQ(s->GetBuddy(), d.Item<Edit>(kSpinEdit));
  s->SetPos(9);
  // From 9, the first step reaches 10 and the second stays at the range's top.
  test::StepUpDown(d, kSpin, 1);
  test::StepUpDown(d, kSpin, 1);
  EXPECT_EQ(d.GetDlgItemText(kSpinEdit), "10");
  d.SetDlgItemText(kSpinEdit, "abc");
  // Buddy text that is not a number reads as position 0.
  EXPECT_EQ(s->GetPos(), 0);
}

TEST_F(ControlsTest, GroupBoxHidesAndDisablesOnlyItsFrame) {
  auto* g = d.GetDlgItem(kGroup);
  g->ShowWindow(false);
  g->EnableWindow(false);
  EXPECT_FALSE(g->IsWindowVisible());
  EXPECT_TRUE(d.GetDlgItem(kInGroup)->IsWindowVisible());
  EXPECT_TRUE(d.GetDlgItem(kInGroup)->IsWindowEnabled());
  // Controls inside a group box are children of the dialog window, not of the frame, which is why
  // hiding and disabling it leaves them alone.
  EXPECT_EQ(d.GetDlgItem(kInGroup)->widget()->parentWidget(), d.window());
}

TEST_F(ControlsTest, IpAddressShowsTheLowestByteFirst) {
  auto* ip = d.Item<IpAddress>(kIp);
  EXPECT_TRUE(ip->IsBlank());
  ip->SetAddress(0x0100A8C0);  // C0 A8 00 01 in memory
  EXPECT_EQ(ip->GetWindowText(), "192.168.0.1");
  // 300 is corrected to 255, so the top byte becomes 0xFF and 0x0100A8C0 turns into 0xFF00A8C0.
  ip->UserTypeField(3, "300");
  uint32_t a = 0;
  EXPECT_EQ(ip->GetAddress(&a), 4);
  EXPECT_EQ(a, 0xFF00A8C0u);
  ASSERT_EQ(boxes.boxes.size(), 1u) << "a corrected field says so";
  EXPECT_EQ(boxes.boxes[0].text, "300 是无效项。请指定一个介于 0 和 255 之间的值。");
  ip->SetWindowText("10.1.2.3");
  ip->GetAddress(&a);
  // The first field goes to the lowest byte: 10, 1, 2, 3 give 0x0302010A.
  EXPECT_EQ(a, 0x0302010Au);
  ip->ClearAddress();
  EXPECT_TRUE(ip->IsBlank());
}

TEST_F(ControlsTest, ReportListColumnsRowsAndData) {
  auto* l = d.Item<ListCtrl>(kList);
  EXPECT_EQ(l->GetColumnCount(), 2);
  // Inserting at 1 moves "名称" to column 2.
  l->InsertColumn(1, "中", 20);
  EXPECT_EQ(l->GetColumnText(1), "中");
  EXPECT_EQ(l->GetColumnText(2), "名称");
  l->SetItemText(0, 2, "x");
  l->SetItemData(0, 77);
  // A row inserted at 0 moves row 0, with its text and data, to row 1.
  l->InsertItem(0, "new");
  EXPECT_EQ(l->GetItemText(1, 2), "x");
  EXPECT_EQ(l->GetItemData(1), 77u);
  EXPECT_EQ(l->GetSelectionMark(), -1);
  // There are four rows now, and row 3 becomes the mark.
  test::ClickRow(d, kList, 3);
  EXPECT_EQ(l->GetSelectionMark(), 3);
  l->DeleteItem(0);
  // Deleting row 0 shifts the mark down from 3 to 2.
  EXPECT_EQ(l->GetSelectionMark(), 2);
  l->SetExtendedStyle(LVS_EX_FLATSB | LVS_EX_ONECLICKACTIVATE | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES |
                      LVS_EX_CHECKBOXES);
  EXPECT_TRUE(l->SetCheck(1, true));
  EXPECT_TRUE(l->GetCheck(1));
  EXPECT_FALSE(l->GetCheck(0));
  // Using the usual values of these styles, 0x100 + 0x40 + 0x20 + 0x4 + 0x1 = 0x165.
  EXPECT_EQ(l->GetExtendedStyle(), 0x165u);
}

TEST_F(ControlsTest, TreeWalksAndSelectionNotificationCarriesTheItems) {
  auto* t = d.Item<TreeCtrl>(kTree);
  t->SetItemData(b, 5);
  t->SelectItem(b);
  // A selection from code carries the new item and byUser false.
  EXPECT_EQ(d.last.treeItem, b);
  EXPECT_FALSE(d.last.byUser);
  test::PickTreeItem(d, kTree, a);
  // A click carries the item it moves away from as oldTreeItem.
  EXPECT_EQ(d.last.oldTreeItem, b);
  EXPECT_TRUE(d.last.byUser);
  EXPECT_EQ(t->GetChildItem(a), b);
  EXPECT_EQ(t->GetParentItem(b), a);
  EXPECT_EQ(t->GetItemData(b), 5u);
  EXPECT_EQ(t->ItemsInInsertionOrder(), (std::vector<TreeItem>{a, b}));
  t->SetItemHeight(t->GetItemHeight() + 7);
  // Deleting a also removes its child b, leaving no items.
  EXPECT_TRUE(t->DeleteItem(a));
  EXPECT_EQ(t->GetCount(), 0);
  EXPECT_EQ(t->GetItemData(b), 0u);  // a stale handle is refused
}

TEST_F(ControlsTest, ControlWalkIsInCreationOrderWithClassicClassNames) {
  std::vector<std::string> names;
  // Button, check, radio and group all report "Button", and the video control reports "Static".
  for (const auto& c : d.Controls()) names.push_back(c->ClassName());
  const std::vector<std::string> expected = {
      "Button", "Button", "Button", "Button", "Button", "Button", "Button", "Edit", "Edit", "Edit",
      "msctls_updown32", "ComboBox", "ListBox", "SysListView32", "SysTreeView32", "SysTabControl32",
      "msctls_trackbar32", "SysIPAddress32", "SysDateTimePick32", "Button", "Button", "Button", "Edit", "Static"};
  EXPECT_EQ(names, expected);
}

// A static's text colour paints its text only; the fill colour paints all of it.
TEST(StaticColours, TextColourPaintsTheTextAndFillPaintsTheWhole) {
  ASSERT_TRUE(EnsureApplication());
  const DialogTemplate tmpl = {501, "颜色", 120, 40, {
      {Kind::Static, 30, "该机器不支持此项配置。", 5, 5, 110, 10},
  }};
  Dialog d(&tmpl);
  ASSERT_TRUE(d.Create());
  auto* s = d.Item<Static>(30);
  // Returns the number of pure red pixels in a fresh grab of the static, and the grab's total
  // pixel count.
  auto count = [&] {
    const QImage image = s->widget()->grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) red += image.pixelColor(x, y) == QColor(255, 0, 0) ? 1 : 0;
    }
    return std::pair{red, image.width() * image.height()};
  };
  EXPECT_EQ(count().first, 0);
  s->SetTextColour(Rgb(255, 0, 0));
  const auto [text, all] = count();
  EXPECT_GT(text, 0);
  // Only the glyphs turn red, which cover under half of the area.
  EXPECT_LT(text, all / 2) << "the background stays the dialog's";
  s->SetFillColour(Rgb(255, 0, 0));
  // With the fill colour set as well, every pixel of the grab is red.
  EXPECT_EQ(count().first, count().second);
}

}  // namespace
}  // namespace qel::ui
