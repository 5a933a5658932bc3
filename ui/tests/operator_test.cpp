// The kit as an operator meets it: Enter and Escape, typing addresses, list
// selections that stay readable and notify after a refill, texts that fit
// their rectangles in the dialog font, standard buttons in the language in
// force, template combos after a second initialisation, where a modal dialog
// opens and which control has the focus.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "qel/ui/dialog.h"
#include "qel/ui/menu.h"
#include "qel/ui/mouse.h"
#include "qel/ui/services.h"
#include "qel/ui/sheet.h"
#include "qel/ui/testing.h"

namespace qel::ui {
namespace {

void Key(QWidget* w, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

// ---- Enter and Escape -------------------------------------------------------------

enum class Has { Enabled, Disabled, Absent };

struct KeyCase {
  const char* name;
  Has defaultButton;  // a default push button that is not OK (id 10)
  Has ok;             // the control with id 1
  Has cancel;         // the control with id 2
  std::vector<int> enter;   // the clicks Enter sends
  std::vector<int> escape;  // the clicks Escape sends
};

// Records the commands that reach the dialog; neither OK nor Cancel ends it.
class KeyDialog : public Dialog {
 public:
  explicit KeyDialog(const DialogTemplate* t) : Dialog(t) {
    for (int id : {IDOK, IDCANCEL, 10}) OnCommand(id, [this, id] { commands.push_back(id); });
  }
  std::vector<int> commands;
};

DialogTemplate KeyTemplate(const KeyCase& c) {
  DialogTemplate t{600, "键", 200, 100, {{Kind::Edit, 20, "", 5, 5, 80, 12}}};
  auto add = [&t](Has h, int id, const char* text, uint32_t style, int x) {
    if (h == Has::Absent) return;
    t.controls.push_back({Kind::Button, id, text, x, 60, 50, 14, style | (h == Has::Disabled ? kDisabled : 0u)});
  };
  add(c.defaultButton, 10, "执行", kDefault, 5);
  add(c.ok, IDOK, "确定", c.defaultButton == Has::Absent ? kDefault : kStyleNone, 60);
  add(c.cancel, IDCANCEL, "取消", kStyleNone, 115);
  return t;
}

class EnterAndEscape : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
};

TEST_P(EnterAndEscape, FollowTheDialogManagersRules) {
  const KeyCase& c = GetParam();
  const DialogTemplate t = KeyTemplate(c);
  KeyDialog d(&t);
  ASSERT_TRUE(d.Create());
  // The keys reach the dialog from its edit, as typing there sends them.
  QWidget* edit = d.GetDlgItem(20)->widget();
  Key(edit, Qt::Key_Return);
  EXPECT_EQ(d.commands, c.enter) << "Enter";
  d.commands.clear();
  Key(edit, Qt::Key_Escape);
  EXPECT_EQ(d.commands, c.escape) << "Escape";
  d.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnterAndEscape,
    ::testing::Values(
        KeyCase{"default_enabled", Has::Enabled, Has::Enabled, Has::Enabled, {10}, {IDCANCEL}},
        KeyCase{"default_disabled", Has::Disabled, Has::Enabled, Has::Enabled, {}, {IDCANCEL}},
        KeyCase{"ok_is_default", Has::Absent, Has::Enabled, Has::Enabled, {IDOK}, {IDCANCEL}},
        KeyCase{"ok_default_disabled", Has::Absent, Has::Disabled, Has::Disabled, {}, {}},
        KeyCase{"no_ok_no_cancel", Has::Absent, Has::Absent, Has::Absent, {IDOK}, {IDCANCEL}},
        KeyCase{"cancel_disabled", Has::Enabled, Has::Absent, Has::Disabled, {10}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A page of a sheet whose OK and Cancel are disabled and hidden: neither key ends the run.
const DialogTemplate kKeyPage = {601, "页", 150, 80, {{Kind::Edit, 30, "", 5, 5, 80, 12}}};

TEST(SheetKeys, EnterAndEscapeInAPageLeaveASheetWithoutOkAndCancelOpen) {
  ASSERT_TRUE(EnsureApplication());
  PropertyPage page(&kKeyPage);
  PropertySheet sheet("设置", 0);
  sheet.AddPage(&page);
  bool open = false;
  test::OnNextModal([&](Dialog& d) {
    for (int id : {IDOK, IDCANCEL}) {
      d.GetDlgItem(id)->EnableWindow(false);
      d.GetDlgItem(id)->ShowWindow(false);
    }
    QWidget* edit = page.GetDlgItem(30)->widget();
    test::Type(page, 30, "45");
    Key(edit, Qt::Key_Return);
    Key(edit, Qt::Key_Escape);
    Key(d.window(), Qt::Key_Enter);
    // Still running: the run is ended from its own loop (a run the keys ended never gets there).
    QTimer::singleShot(0, d.window(), [&d, &open] {
      open = true;
      d.EndDialog(77);
    });
  });
  sheet.DoModal();
  EXPECT_TRUE(open);
}

// ---- the IP address control -------------------------------------------------------

struct IpCase {
  const char* name;
  const char* start;
  // "\b" is Backspace, "<" Home, ">" a click into the edit beside, "~" another window becoming active
  std::vector<QString> keys;
  const char* shown;
  int focus;  // the field that has the caret at the end
  std::vector<std::string> boxes;
};

class IpTyping : public ::testing::TestWithParam<IpCase> {};

TEST_P(IpTyping, DotsAndThirdDigitsMoveOnBackspaceGoesBackAFieldAbove255IsCorrectedWithABox) {
  ASSERT_TRUE(EnsureApplication());
  RecordingDialogService boxes;
  const DialogTemplate t{602, "地址", 150, 40,
                         {{Kind::IpAddress, 40, "", 5, 5, 100, 12}, {Kind::Edit, 41, "", 110, 5, 35, 12}}};
  Dialog d(&t);
  ASSERT_TRUE(d.Create());
  QApplication::setActiveWindow(d.window());  // focus changes send their events
  auto* ip = d.Item<IpAddress>(40);
  ip->SetWindowText(GetParam().start);
  // The operator clicks into the first field: its text is selected.
  const QList<QLineEdit*> fields = ip->widget()->findChildren<QLineEdit*>();
  ASSERT_EQ(fields.size(), 4);
  fields.front()->setFocus();
  fields.front()->selectAll();
  QWidget other;
  for (const QString& k : GetParam().keys) {
    QWidget* at = d.window()->focusWidget();
    ASSERT_NE(at, nullptr);
    if (k == "\b") {
      Key(at, Qt::Key_Backspace);
    } else if (k == "<") {
      Key(at, Qt::Key_Home);
    } else if (k == ">") {
      d.GetDlgItem(41)->widget()->setFocus(Qt::MouseFocusReason);
    } else if (k == "~") {
      other.show();
      QApplication::setActiveWindow(&other);
    } else {
      Key(at, k == "." ? int(Qt::Key_Period) : int(k.at(0).unicode()), k);
    }
  }
  QStringList texts;
  for (QLineEdit* f : fields) texts << f->text();
  EXPECT_EQ(texts.join('.').toStdString(), GetParam().shown) << "as the fields show it";
  EXPECT_EQ(fields.indexOf(qobject_cast<QLineEdit*>(d.window()->focusWidget())), GetParam().focus);
  std::vector<std::string> shownBoxes;
  for (const auto& b : boxes.boxes) shownBoxes.push_back(b.text);
  EXPECT_EQ(shownBoxes, GetParam().boxes);
  d.DestroyWindow();
}

std::vector<QString> Keys(const char* text) {
  std::vector<QString> keys;
  for (const char* p = text; *p; ++p) keys.emplace_back(QString(QChar(*p)));
  return keys;
}

const std::string kAbove255 = " 是无效项。请指定一个介于 0 和 255 之间的值。";

INSTANTIATE_TEST_SUITE_P(
    Table, IpTyping,
    ::testing::Values(IpCase{"dots", "192.168.1.100", Keys("10.20.30.40"), "10.20.30.40", 3, {}},
                      IpCase{"third_digits", "0.0.0.0", Keys("192168001100"), "192.168.001.100", 3, {}},
                      IpCase{"dot_after_three_digits_is_no_extra_move", "1.2.3.4", Keys("172.16.0.9"),
                             "172.16.0.9", 3, {}},
                      IpCase{"dot_in_an_empty_field_stays", "", Keys("..5"), "5...", 0, {}},
                      IpCase{"backspace_goes_back", "1.2.3.4", Keys("10.2\b\b\b7"), "17..3.4", 0, {}},
                      IpCase{"third_digit_255_moves_on", "0.0.0.0", Keys("255"), "255.0.0.0", 1, {}},
                      // The field is complete: it shows 255, selected, and the caret stays for another value.
                      IpCase{"third_digit_above_255_is_corrected_and_stays", "0.0.0.0", Keys("300"), "255.0.0.0",
                             0, {"300" + kAbove255}},
                      IpCase{"the_corrected_field_takes_another_value", "0.0.0.0", Keys("30012.7"), "12.7.0.0", 1,
                             {"300" + kAbove255}},
                      IpCase{"last_field", "1.2.3.4", Keys("1.2.3.999"), "1.2.3.255", 3, {"999" + kAbove255}},
                      // A third digit typed before the others completes nothing: the dot that leaves corrects.
                      IpCase{"a_field_left_above_255_is_corrected", "25.1.1.1", Keys("<9.7"), "255.7.1.1", 1,
                             {"925" + kAbove255}},
                      IpCase{"a_field_left_by_backspace", "1.25.1.1", Keys("1.<9<\b"), "1.255.1.1", 0,
                             {"925" + kAbove255}},
                      IpCase{"the_control_left", "25.1.1.1", Keys("<9>"), "255.1.1.1", -1, {"925" + kAbove255}},
                      // The caret stays in the field while another window has the focus.
                      IpCase{"another_window_active", "25.1.1.1", Keys("<9~"), "925.1.1.1", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The window going away takes the focus from a field that holds 925: the
// closing dialog shows no box.
TEST(IpClosing, AFieldAbove255ShowsNoBoxWhenTheDialogCloses) {
  ASSERT_TRUE(EnsureApplication());
  RecordingDialogService boxes;
  const DialogTemplate t{602, "地址", 150, 40, {{Kind::IpAddress, 40, "", 5, 5, 100, 12}}};
  Dialog d(&t);
  ASSERT_TRUE(d.Create());
  QApplication::setActiveWindow(d.window());
  d.Item<IpAddress>(40)->SetWindowText("25.1.1.1");
  QLineEdit* first = d.GetDlgItem(40)->widget()->findChildren<QLineEdit*>().front();
  first->setFocus();
  Key(first, Qt::Key_Home);
  Key(first, '9', "9");
  ASSERT_EQ(first->text(), "925");
  d.DestroyWindow();
  EXPECT_TRUE(boxes.boxes.empty());
}

// ---- report lists -----------------------------------------------------------------

const DialogTemplate kListDialog = {603, "列表", 200, 120, {{Kind::List, 50, "", 5, 5, 190, 110, kSingleSel}}};

class ListDialog : public Dialog {
 public:
  ListDialog() : Dialog(&kListDialog) {
    OnNotifyEx(LVN_ITEMCHANGED, 50, [this](const Notification& n) { changed.push_back(n.item); });
  }
  ListCtrl* list() const { return Item<ListCtrl>(50); }
  void Fill(int rows) {
    list()->DeleteAllItems();
    for (int r = 0; r < rows; ++r) {
      list()->InsertItem(r, "第" + std::to_string(r) + "行");
      list()->SetItemText(r, 1, "admin");
    }
  }
  // A press and release of the mouse on a row, as the operator clicks it.
  void MouseClick(int row) const {
    auto* v = static_cast<QTreeWidget*>(list()->widget());
    const QPoint at = v->visualItemRect(v->topLevelItem(row)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, QPointF(at), v->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(v->viewport(), &e);
    }
  }
  std::vector<int> changed;
};

TEST(ReportList, ClickingARowSelectedBeforeAlwaysNotifies) {
  ASSERT_TRUE(EnsureApplication());
  ListDialog d;
  ASSERT_TRUE(d.Create());
  d.list()->InsertColumn(0, "#", 60);
  d.list()->InsertColumn(1, "名称", 80);
  for (bool byMouse : {false, true}) {
    SCOPED_TRACE(byMouse ? "mouse" : "helper");
    for (int row : {2, 1}) {
      d.Fill(4);
      if (row == 2) {
        byMouse ? d.MouseClick(2) : test::ClickRow(d, 50, 2);
      } else {
        d.list()->SetItemSelected(1, true);  // by code, as a page does after a change
      }
      d.Fill(4);
      d.changed.clear();
      byMouse ? d.MouseClick(row) : test::ClickRow(d, 50, row);
      EXPECT_EQ(d.changed, std::vector<int>{row});
      EXPECT_EQ(d.list()->GetSelectionMark(), row);
    }
  }
  // A single-selection list drops the row selected before when code selects
  // another: that row is reported, and a click on it later is reported too.
  d.Fill(4);
  d.list()->SetItemSelected(1, true);
  d.changed.clear();
  d.list()->SetItemSelected(2, true);
  EXPECT_EQ(d.changed, (std::vector<int>{1, 2}));
  d.changed.clear();
  test::ClickRow(d, 50, 1);
  EXPECT_EQ(d.changed, (std::vector<int>{1, 2}));
  d.DestroyWindow();
}

// The WCAG contrast ratio of two colours.
double Contrast(QRgb a, QRgb b) {
  auto lum = [](QRgb c) {
    auto ch = [](int v) {
      const double s = v / 255.0;
      return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
  };
  const double x = lum(a), y = lum(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(ReportList, SelectedRowsStayReadableInEveryListStyle) {
  ASSERT_TRUE(EnsureApplication());
  const uint32_t styles[] = {0, LVS_EX_GRIDLINES, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_FLATSB,
                             LVS_EX_CHECKBOXES};
  for (uint32_t style : styles) {
    SCOPED_TRACE(style);
    ListDialog d;
    ASSERT_TRUE(d.Create());
    d.list()->SetExtendedStyle(style);
    d.list()->InsertColumn(0, "#", 90);
    d.list()->InsertColumn(1, "名称", 90);
    d.Fill(3);
    test::ClickRow(d, 50, 1);
    auto* v = static_cast<QTreeWidget*>(d.list()->widget());
    const QImage image = v->viewport()->grab().toImage();
    const QRect row = v->visualItemRect(v->topLevelItem(1)).adjusted(2, 2, -2, -2);
    // The row's background is its most common colour, its text the colour farthest
    // from it; 3:1 is the least contrast that still reads.
    std::map<QRgb, int> counts;
    for (int y = row.top(); y <= row.bottom(); ++y) {
      for (int x = row.left(); x <= row.right(); ++x) ++counts[image.pixel(x, y)];
    }
    ASSERT_FALSE(counts.empty());
    QRgb background = counts.begin()->first;
    for (const auto& [c, n] : counts) {
      if (n > counts[background]) background = c;
    }
    double best = 1;
    for (const auto& [c, n] : counts) best = std::max(best, Contrast(c, background));
    EXPECT_GE(best, 3.0) << "background " << std::hex << background;
    d.DestroyWindow();
  }
}

// ---- texts in the dialog font -----------------------------------------------------

TEST(DialogFont, IsTheKitsCjkFaceAndGivesTheBaseUnits) {
  ASSERT_TRUE(EnsureApplication());
  EXPECT_EQ(QFontInfo(DialogFont()).family(), "WenQuanYi Micro Hei");
  const QFontMetrics fm(DialogFont());
  const int cx = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  EXPECT_EQ(DluToPixelsX(400), cx * 100);
  EXPECT_EQ(DluToPixelsY(800), fm.height() * 100);
  // The widgets of a dialog draw in it, whatever the application font is.
  const DialogTemplate t{604, "字体", 100, 40, {{Kind::Static, IDC_STATIC, "IP地址设置模式", 5, 5, 60, 8}}};
  Dialog d(&t);
  ASSERT_TRUE(d.Create());
  EXPECT_EQ(d.Controls()[0]->widget()->font(), DialogFont());
  d.DestroyWindow();
}

TEST(DialogFont, TheSheetsOwnTextsFitTheirRectangles) {
  ASSERT_TRUE(EnsureApplication());
  PropertyPage page(&kKeyPage);
  PropertySheet sheet("设置", 0);
  sheet.AddPage(&page);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(test::ClippedTexts(sheet), std::vector<std::string>{});
  EXPECT_EQ(test::ClippedTexts(page), std::vector<std::string>{});
  sheet.DestroyWindow();
}

// ---- standard buttons -------------------------------------------------------------

TEST(StandardButtons, MessageBoxesUseTheTextsInForce) {
  ASSERT_TRUE(EnsureApplication());
  struct Case {
    UINT type;
    std::vector<std::string> texts;
  };
  const StandardButtonTexts english{"OK!", "Cancel!", "Yes!", "No!", "Retry!"};
  const Case cases[] = {{MB_OK, {"确定"}}, {MB_YESNOCANCEL, {"是", "否", "取消"}}, {MB_RETRYCANCEL, {"重试", "取消"}}};
  for (bool chinese : {true, false}) {
    SetStandardButtonTexts(chinese ? StandardButtonTexts{} : english);
    for (const Case& c : cases) {
      std::vector<std::string> shown;
      bool found = false;
      // The box runs its own loop; a timer looks for it there (and gives up after a deadline).
      QTimer look;
      int tries = 0;
      QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
          if (++tries > 2000) QApplication::closeAllWindows();  // 20 s: fail below instead of hanging
          return;
        }
        look.stop();
        found = true;
        for (QAbstractButton* b : box->buttons()) shown.push_back(b->text().toStdString());
        box->buttons().front()->click();
      });
      look.start(10);
      MessageBox(nullptr, "文字", "标题", c.type);
      ASSERT_TRUE(found) << "no message box appeared within 20 s";
      std::vector<std::string> want = c.texts;
      if (!chinese) {
        for (std::string& w : want) {
          w = w == "确定" ? english.ok : w == "取消" ? english.cancel : w == "是" ? english.yes
              : w == "否" ? english.no : english.retry;
        }
      }
      std::sort(shown.begin(), shown.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(shown, want);
    }
  }
  SetStandardButtonTexts(StandardButtonTexts{});
  // A sheet's own OK and Cancel too.
  PropertySheet sheet("设置", 0);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.GetDlgItemText(IDOK), "确定");
  EXPECT_EQ(sheet.GetDlgItemText(IDCANCEL), "取消");
  sheet.DestroyWindow();
}

// ---- template combos --------------------------------------------------------------

const DialogTemplate kComboDialog = {605, "组合框", 150, 60, {
    {Kind::Combo, 60, "", 5, 5, 80, 60, kStyleNone, {"TCP", "UDP", "多播"}},
    {Kind::Combo, 61, "", 5, 25, 80, 60, kStyleNone, {"甲", "乙"}},
}};

TEST(TemplateCombos, ASecondInitialisationRefillsAnEmptiedComboButNoFilledOne) {
  ASSERT_TRUE(EnsureApplication());
  Dialog d(&kComboDialog);
  ASSERT_TRUE(d.Create());
  auto* emptied = d.Item<ComboBox>(60);
  auto* filled = d.Item<ComboBox>(61);
  emptied->ResetContent();
  filled->ResetContent();
  filled->AddString("丙");
  for (int run = 0; run < 2; ++run) {
    d.OnInitDialog();
    ASSERT_EQ(emptied->GetCount(), 3);
    EXPECT_EQ(emptied->GetLBText(2), "多播");
    EXPECT_EQ(emptied->GetCurSel(), -1);
    ASSERT_EQ(filled->GetCount(), 1);
    EXPECT_EQ(filled->GetLBText(0), "丙");
  }
  d.DestroyWindow();
}

// ---- where a modal dialog opens ---------------------------------------------------

const DialogTemplate kOwner = {606, "主窗口", 300, 200, {}};
const DialogTemplate kFocusDialog = {607, "用户", 120, 80, {
    {Kind::Static, IDC_STATIC, "编号", 5, 5, 30, 8},
    {Kind::Edit, 70, "3", 40, 5, 60, 12, kReadOnly},
    {Kind::Edit, 71, "", 40, 20, 60, 12, kDisabled},
    {Kind::Group, IDC_STATIC, "名称", 5, 35, 110, 30},
    {Kind::Edit, 72, "", 40, 45, 60, 12},
    {Kind::Button, IDOK, "确定", 60, 65, 50, 14, kDefault},
}};

TEST(ModalDialog, OpensCentredOverItsOwnerWithFocusOnTheFirstEditableControl) {
  ASSERT_TRUE(EnsureApplication());
  Dialog owner(&kOwner);
  ASSERT_TRUE(owner.Create());
  owner.window()->move(200, 150);
  Dialog d(&kFocusDialog);
  QPoint centre, ownerCentre;
  bool focusOnName = false;
  test::OnNextModal([&](Dialog& m) {
    centre = m.window()->frameGeometry().center();
    ownerCentre = owner.window()->frameGeometry().center();
    focusOnName = m.window()->focusWidget() == m.GetDlgItem(72)->widget();
    m.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(&owner), IDOK);
  EXPECT_LE((centre - ownerCentre).manhattanLength(), 2)
      << "dialog centre " << centre.x() << "," << centre.y() << ", owner's " << ownerCentre.x() << ","
      << ownerCentre.y();
  EXPECT_TRUE(focusOnName);
  owner.DestroyWindow();
}

// ---- time picker: a click selects the field under it -------------------------

struct TimeClickCase {
  int field;  // 0 hours, 1 minutes, 2 seconds
  int offset;  // where in the field: 0 before its first digit, 1 between them, 2 after the second
  const char* typed;
  const char* shown;
};

class TimeClick : public ::testing::TestWithParam<TimeClickCase> {};

// The operator clicks into a field of the time "12:34:56" and types two digits
// at once: they replace that field, as in the classic time picker.
TEST_P(TimeClick, DigitsTypedAfterAClickReplaceTheFieldClicked) {
  ASSERT_TRUE(EnsureApplication());
  const DialogTemplate t{603, "时间", 150, 40, {{Kind::DateTime, 41, "", 5, 5, 60, 12, kTimeFormat}}};
  Dialog d(&t);
  ASSERT_TRUE(d.Create());
  auto* picker = d.Item<DateTimePicker>(41);
  ASSERT_TRUE(picker->SetTime(SYSTEMTIME{2024, 1, 1, 1, 12, 34, 56, 0}));
  auto* edit = picker->widget()->findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  // The point of the field where the click lands.
  QPoint at(0, edit->height() / 2);
  const int position = GetParam().field * 3 + GetParam().offset;
  while (at.x() < edit->width() && edit->cursorPositionAt(at) != position) at.rx()++;
  ASSERT_LT(at.x(), edit->width());
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), QPointF(edit->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &e);
  }
  for (const char* c = GetParam().typed; *c; ++c) Key(edit, *c, QString(QChar(*c)));
  SYSTEMTIME now{};
  ASSERT_TRUE(picker->GetTime(&now));
  char shown[24];
  std::snprintf(shown, sizeof shown, "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
  EXPECT_EQ(std::string(shown), GetParam().shown);
  d.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Table, TimeClick,
                         ::testing::Values(TimeClickCase{0, 0, "09", "09:34:56"}, TimeClickCase{0, 1, "09", "09:34:56"},
                                           TimeClickCase{1, 1, "05", "12:05:56"}, TimeClickCase{1, 2, "05", "12:05:56"},
                                           TimeClickCase{2, 0, "07", "12:34:07"}, TimeClickCase{2, 2, "07", "12:34:07"}));

// ---- the deadline of modal runs in tests -----------------------------------------

TEST(ModalDeadline, ARunNothingEndsIsEndedAndReported) {
  ASSERT_TRUE(EnsureApplication());
  Dialog d(&kComboDialog);
  std::vector<std::string> reports;
  test::SetModalDeadline(50, [&reports](const std::string& m) { reports.push_back(m); });
  const int result = d.DoModal();
  test::SetModalDeadline(0);
  EXPECT_EQ(result, IDABORT);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("\"组合框\" was still open after 50 ms"), std::string::npos) << reports[0];
}

// A run stuck in a loop nested in it: the deadline ends that loop too, the
// run returns IDABORT and the report names the dialog.
enum class Nested { DragLoop, Tracker, DecidingGoesOn, DragInChildDialog, PopupMenu };

class ModalDeadlineNested : public ::testing::TestWithParam<Nested> {};

TEST_P(ModalDeadlineNested, EndsTheNestedLoopAndTheRun) {
  ASSERT_TRUE(EnsureApplication());
  Dialog d(&kComboDialog);
  Dialog child(&kComboDialog);
  bool returned = false;
  bool result = true;
  test::OnNextModal([&](Dialog& m) {
    switch (GetParam()) {
      case Nested::DragLoop: result = DragLoop(m, [](POINT) {}); break;
      case Nested::Tracker: {
        RectTracker tracker{RECT{10, 10, 60, 40}, RectTracker::solidLine | RectTracker::resizeOutside};
        result = tracker.Track(m, POINT{30, 20});
        break;
      }
      case Nested::DecidingGoesOn:
        result = DecidingDragLoop(m, [](DragEvent, POINT) { return DragDecision::GoOn; });
        break;
      case Nested::DragInChildDialog:
        ASSERT_TRUE(child.CreateChild(&m, RECT{0, 0, 80, 40}));
        result = DragLoop(child, [](POINT) {});
        break;
      case Nested::PopupMenu: {
        Menu menu;
        menu.AppendMenu(0, 100, "一");
        result = menu.TrackPopupMenu(0, 10, 10, &m) != 0;
        break;
      }
    }
    returned = true;
  });
  std::vector<std::string> reports;
  test::SetModalDeadline(50, [&reports](const std::string& m) { reports.push_back(m); });
  const int code = d.DoModal();
  test::SetModalDeadline(0);
  EXPECT_EQ(code, IDABORT);
  EXPECT_TRUE(returned);
  if (GetParam() == Nested::PopupMenu || GetParam() == Nested::Tracker) {
    EXPECT_FALSE(result);  // no choice made, no rectangle changed
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("\"组合框\" was still open after 50 ms"), std::string::npos) << reports[0];
}

INSTANTIATE_TEST_SUITE_P(Kit, ModalDeadlineNested,
                         ::testing::Values(Nested::DragLoop, Nested::Tracker, Nested::DecidingGoesOn,
                                           Nested::DragInChildDialog, Nested::PopupMenu));

}  // namespace
}  // namespace qel::ui
