// Dialog runs, data exchange, handler maps, posted messages, timers on the
// manual clock, property sheets and the message-box service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "qel/clock.h"
#include "qel/ui/dialog.h"
#include "qel/ui/services.h"
#include "qel/ui/sheet.h"
#include "qel/ui/testing.h"

namespace qel::ui {
namespace {

// Exercises the Dialog layer on Qt widgets. A dialog is built from a DialogTemplate and moves data
// between its controls and members through DoDataExchange whenever UpdateData runs. It runs either
// modelessly, with Create and DestroyWindow, or modally with DoModal, whose run test::OnNextModal
// steers from inside. Handlers registered with OnCommand, OnMessage and OnNotify take messages
// that are sent, posted, timed by a ManualClock or raised by widgets. While the fixture's
// RecordingDialogService lives, message boxes and pickers land in its lists, so each test can
// count them. kForm has one control for each kind the exchange covers, ids 1001 to 1010, plus OK
// and Cancel.
const DialogTemplate kForm = {600, "表单", 200, 120, {
    {Kind::Edit, 1001, "", 5, 5, 60, 12},
    {Kind::Edit, 1002, "", 5, 20, 60, 12},
    {Kind::Edit, 1003, "", 5, 35, 60, 12},
    {Kind::Check, 1004, "开", 5, 50, 40, 10, kThreeState},
    {Kind::Radio, 1005, "甲", 5, 62, 30, 10, kGroup},
    {Kind::Radio, 1006, "乙", 40, 62, 30, 10},
    {Kind::Combo, 1007, "", 5, 75, 60, 40, kStyleNone, {"a", "b", "c"}},
    {Kind::IpAddress, 1008, "", 70, 5, 70, 12},
    {Kind::DateTime, 1009, "", 70, 20, 60, 12, kTimeFormat},
    {Kind::Trackbar, 1010, "", 70, 35, 60, 12},
    {Kind::Button, IDOK, "确定", 100, 100, 40, 14, kDefault},
    {Kind::Button, IDCANCEL, "取消", 150, 100, 40, 14},
}};

// Mirrors the form member by member. The defaults (-1 for choice and combo, 0 elsewhere) differ
// from every value the round trip writes, so a member the read-back skipped would fail its check.
struct Values {
  std::string name;
  int count = 0;
  unsigned size = 0;
  int on = 0;
  int choice = -1;
  int combo = -1;
  uint32_t ip = 0;
  SYSTEMTIME time{};
  int slider = 0;
};

// Binds Values to kForm. DoDataExchange keeps one order for both directions, and the parse-failure
// test relies on it: a control after a failing one is never read.
class Form : public Dialog {
 public:
  Form() : Dialog(&kForm) {}
  Values v;
  void DoDataExchange(DataExchange& dx) override {
    dx.Text(1001, v.name);
    dx.Text(1002, v.count);
    // Runs after Text(1002), so it checks the count just parsed against -100..100; that is how
    // "101" parses yet still fails UpdateData(true).
    dx.MinMax(1002, v.count, -100, 100);
    dx.Text(1003, v.size);
    dx.Check(1004, v.on);
    dx.Radio(1005, v.choice);
    dx.CBIndex(1007, v.combo);
    dx.IPAddress(1008, v.ip);
    dx.DateTime(1009, v.time);
    dx.Slider(1010, v.slider);
  }
};

// Each test gets a fresh RecordingDialogService, so boxes holds only the message boxes raised by
// that test.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
  RecordingDialogService boxes;
};

TEST_F(DialogTest, DataExchangeRoundTrips) {
  Form f;
  ASSERT_TRUE(f.Create());
  // Every member gets a value off its default. 4000000000 needs the unsigned range, on = 2 is the
  // third state of the three-state check, and 0x0100A8C0 read low byte first is C0 A8 00 01, which
  // the IP control shows as 192.168.0.1.
  f.v = {"名字", -7, 4000000000u, 2, 1, 2, 0x0100A8C0, SYSTEMTIME{2020, 1, 3, 1, 13, 14, 15, 0}, 42};
  const Values in = f.v;
  ASSERT_TRUE(f.UpdateData(false));
  EXPECT_EQ(f.GetDlgItemText(1008), "192.168.0.1");
  // Wiping the members first proves that UpdateData(true) reads each one back from its control
  // instead of leaving the old value.
  f.v = Values{};
  ASSERT_TRUE(f.UpdateData(true));
  EXPECT_EQ(f.v.name, in.name);
  EXPECT_EQ(f.v.count, -7);
  EXPECT_EQ(f.v.size, 4000000000u);
  EXPECT_EQ(f.v.on, 2);
  EXPECT_EQ(f.v.choice, 1);
  EXPECT_EQ(f.v.combo, 2);
  EXPECT_EQ(f.v.ip, 0x0100A8C0u);
  EXPECT_EQ(f.v.time.wHour, 13);
  EXPECT_EQ(f.v.time.wMinute, 14);
  EXPECT_EQ(f.v.time.wSecond, 15);
  EXPECT_EQ(f.v.slider, 42);
  // A successful round trip raises no message box.
  EXPECT_TRUE(boxes.boxes.empty());
  f.DestroyWindow();
}

TEST_F(DialogTest, ParseFailureStopsTheExchangeAndTellsTheUser) {
  Form f;
  ASSERT_TRUE(f.Create());
  f.v.count = 5;
  f.v.on = 0;
  // Puts count 5 and on 0 into the controls, so the failed read can be checked against them
  // afterwards.
  f.UpdateData(false);
  f.SetDlgItemText(1002, "12a");
  // The box is checked in the controls after the failing edit; on staying 0 shows the exchange
  // stopped at 1002.
  f.CheckDlgButton(1004, 1);
  EXPECT_FALSE(f.UpdateData(true));
  EXPECT_EQ(f.v.count, 5);
  EXPECT_EQ(f.v.on, 0);  // controls after the failed one are not read
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "请输入一个整数。");
  f.SetDlgItemText(1002, "101");  // parses, but fails the range
  EXPECT_FALSE(f.UpdateData(true));
  EXPECT_EQ(boxes.boxes.size(), 2u);
  f.SetDlgItemText(1003, "-1");
  // Edit 1002 now parses and is in range, so the exchange reaches 1003, where the minus sign is
  // refused.
  f.SetDlgItemText(1002, "1");
  EXPECT_FALSE(f.UpdateData(true));  // an unsigned member refuses a sign
  f.DestroyWindow();
}

class EndsInInit : public Dialog {
 public:
  EndsInInit() : Dialog(&kForm) {}
  // Ends the run inside OnInitDialog, before DoModal has shown the window; shownAtInit records the
  // visibility right after EndDialog.
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    EndDialog(42);
    shownAtInit = window()->isVisible();
    return true;
  }
  // Starts true, so the test passes only if OnInitDialog ran and saw a hidden window.
  bool shownAtInit = true;
};

TEST_F(DialogTest, DialogEndingInItsInitialisationReturnsWithoutShowing) {
  EndsInInit d;
  // DoModal returns the code given to EndDialog and leaves no window behind.
  EXPECT_EQ(d.DoModal(), 42);
  EXPECT_FALSE(d.shownAtInit);
  EXPECT_FALSE(d.HasWindow());
}

TEST_F(DialogTest, ModalRunsNestAndReturnTheirCodes) {
  Form outer, inner;
  int innerResult = 0;
  // The outer OK handler opens a nested modal run whose own hook ends the inner dialog with 7; the
  // outer then ends with 7 + 1 = 8, so 8 shows both codes came back in order.
  outer.OnCommand(IDOK, [&] {
    test::OnNextModal([](Dialog& d) { d.EndDialog(7); });
    innerResult = inner.DoModal(&outer);
    outer.EndDialog(innerResult + 1);
  });
  // Queued before the outer run starts; its OK click reaches the OnCommand(IDOK) handler above.
  test::OnNextModal([](Dialog& d) { test::Click(d, IDOK); });
  EXPECT_EQ(outer.DoModal(), 8);
  EXPECT_EQ(innerResult, 7);
  // The same object runs again with a new window.
  test::OnNextModal([](Dialog& d) { d.window()->close(); });  // the close box: OnCancel
  EXPECT_EQ(outer.DoModal(), IDCANCEL);
}

TEST_F(DialogTest, ClickingOkOrCancelWithoutAHandlerEndsTheRun) {
  struct Case {
    int button;
    int result;
  } cases[] = {{IDOK, IDOK}, {IDCANCEL, IDCANCEL}};
  for (const Case& c : cases) {
    // A new Form for each case, so count starts at 0 in both runs.
    Form f;
    test::OnNextModal([&](Dialog& d) {
      d.SetDlgItemText(1002, "5");
      test::Click(d, c.button);
    });
    EXPECT_EQ(f.DoModal(), c.result) << c.button;
    EXPECT_EQ(f.v.count, c.button == IDOK ? 5 : 0) << c.button;  // OK exchanged the data, Cancel did not
  }
}

TEST_F(DialogTest, OkValidatesBeforeEnding) {
  Form f;
  test::OnNextModal([](Dialog& d) {
    d.SetDlgItemText(1002, "x");
    static_cast<Form&>(d).OnOK();  // refused: the run goes on
    // Both edits now parse, so the second OnOK finishes the exchange and ends the run with IDOK;
    // the one recorded box comes from the first, refused call.
    d.SetDlgItemText(1002, "3");
    d.SetDlgItemText(1003, "4");
    static_cast<Form&>(d).OnOK();
  });
  EXPECT_EQ(f.DoModal(), IDOK);
  EXPECT_EQ(f.v.count, 3);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(DialogTest, PostedMessagesArriveInOrderOnTheUiThread) {
  Form f;
  ASSERT_TRUE(f.Create());
  std::vector<std::pair<UINT, WPARAM>> got;
  for (UINT m : {WM_USER + 1, WM_USER + 2}) {
    // One handler per message id, each tagging its entry with the id, so the order of arrival can
    // be checked.
    f.OnMessage(m, [&got, m](WPARAM w, LPARAM) {
      got.emplace_back(m, w);
      return 0;
    });
  }
  // Posted in reverse id order: the result must follow the order of posting, not the ids.
  f.PostMessage(WM_USER + 2, 1);
  f.PostMessage(WM_USER + 1, 2);
  // Posting only queues the message; no handler runs until the event loop is pumped.
  EXPECT_TRUE(got.empty());
  test::ProcessEvents();
  EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 2, 1}, {WM_USER + 1, 2}}));
  // SendMessage runs the handler at once and returns its result, 0 here, without pumping events.
  EXPECT_EQ(f.SendMessage(WM_USER + 1, 3), 0);
  EXPECT_EQ(got.size(), 3u);
  f.DestroyWindow();
  // Once the window is gone, PostMessage reports failure.
  EXPECT_FALSE(f.PostMessage(WM_USER + 1));
}

TEST_F(DialogTest, TimersFollowThePlatformClock) {
  // ScopedClock installs the manual clock for this scope, so timers see only the time that Advance
  // adds, and only FireDueTimers runs them.
  ManualClock clock;
  ScopedClock scoped(&clock);
  Form f;
  ASSERT_TRUE(f.Create());
  std::vector<WPARAM> fired;
  f.OnMessage(WM_TIMER, [&](WPARAM id, LPARAM) {
    fired.push_back(id);
    return 0;
  });
  // Timer 5 every 1000 ms and timer 6 every 300 ms, both counted from clock time 0.
  f.SetTimer(5, 1000);
  f.SetTimer(6, 300);
  clock.Advance(299);
  FireDueTimers();
  EXPECT_TRUE(fired.empty());
  // At 300 ms only timer 6 is due.
  clock.Advance(1);
  FireDueTimers();
  EXPECT_EQ(fired, (std::vector<WPARAM>{6}));
  // Clock at 1000: timer 5 is due for the first time. Timer 6 passed 600 and 900 but fires once,
  // and within this pass it comes after 5.
  clock.Advance(700);
  FireDueTimers();
  EXPECT_EQ(fired, (std::vector<WPARAM>{6, 5, 6}));
  EXPECT_TRUE(f.KillTimer(6));
  EXPECT_FALSE(f.KillTimer(6));
  clock.Advance(5000);  // a late timer fires once, not once per lost period
  FireDueTimers();
  EXPECT_EQ(fired, (std::vector<WPARAM>{6, 5, 6, 5}));
  f.DestroyWindow();  // ends its timers
  clock.Advance(5000);
  FireDueTimers();
  // No timer fires after the destroy, so the count stays at 4.
  EXPECT_EQ(fired.size(), 4u);
}

TEST_F(DialogTest, ChildDialogsDieWithTheirParentWindowButTheObjectsStay) {
  Form parent, child;
  ASSERT_TRUE(parent.Create());
  // CreateChild places the child's widget inside the parent's window at the given rectangle.
  ASSERT_TRUE(child.CreateChild(&parent, RECT{10, 10, 200, 150}));
  EXPECT_EQ(child.window()->parentWidget(), parent.window());
  bool destroyed = false;
  child.OnMessage(WM_DESTROY, [&](WPARAM, LPARAM) {
    destroyed = true;
    return 0;
  });
  delete parent.window();  // the parent window goes away under both dialogs
  EXPECT_FALSE(parent.HasWindow());
  EXPECT_FALSE(child.HasWindow());
  // With no window, GetDlgItem gives null instead of a freed control.
  EXPECT_EQ(child.GetDlgItem(1001), nullptr);
  ASSERT_TRUE(child.Create());  // and can make a new one
  EXPECT_NE(child.GetDlgItem(1001), nullptr);
  child.DestroyWindow();
  EXPECT_TRUE(destroyed);
}

// A size that arrives reaches the dialog as WM_SIZE with the client size. A
// maximised window of fixed size without a caption takes the screen's free
// area, and the restore gives back its place, size and size limits.
TEST_F(DialogTest, SizesArriveAsWmSizeAndTheRestoreUndoesAMaximise) {
  Dialog d(&kForm);
  std::vector<std::pair<WPARAM, QSize>> sizes;
  d.OnMessage(WM_SIZE, [&](WPARAM kind, LPARAM size) {
    // Width comes from the low word of LPARAM and height from the high word.
    sizes.emplace_back(kind, QSize(LoWord(static_cast<uintptr_t>(size)), HiWord(static_cast<uintptr_t>(size))));
    return 0;
  });
  ASSERT_TRUE(d.Create());
  test::ProcessEvents();
  QWidget* w = d.window();
  // Fixing the size sets both the minimum and the maximum to the current size; after the maximise,
  // the restore must bring back those limits as well as the geometry.
  w->setFixedSize(w->size());
  const QRect normal = w->geometry();
  // Drops the sizes reported at creation, so only the maximise and the restore are checked.
  sizes.clear();
  d.ModifyStyle(WS_CAPTION, 0);  // as a full view does
  d.ShowWindow(SW_SHOWMAXIMIZED);
  test::ProcessEvents();
  // The available geometry leaves out the areas the desktop reserves, such as panels.
  const QRect screen = w->screen()->availableGeometry();
  EXPECT_EQ(w->size(), screen.size());
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), std::make_pair(SIZE_MAXIMIZED, screen.size()));
  d.ModifyStyle(0, WS_CAPTION);
  d.ShowWindow(SW_SHOWNORMAL);
  test::ProcessEvents();
  EXPECT_EQ(w->geometry(), normal);
  EXPECT_EQ(w->minimumSize(), normal.size());
  EXPECT_EQ(w->maximumSize(), normal.size());
  EXPECT_EQ(sizes.back(), std::make_pair(SIZE_RESTORED, normal.size()));
  d.DestroyWindow();
}

TEST_F(DialogTest, MessageBoxesAndPickersGoThroughTheService) {
  // The app name becomes the caption of a box given an empty one, as the first box shows.
  SetAppName("配置");
  // Answers are taken from this queue in order; the second box, with the queue empty, gets IDOK.
  boxes.answers.push_back(IDNO);
  EXPECT_EQ(MessageBox(nullptr, "确定删除?", "", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "完成"), IDOK);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].caption, "配置");
  EXPECT_EQ(boxes.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  std::string path;
  // The next picker returns this path; BrowseFolder then finds the queue empty, reports a cancel,
  // and is still recorded as a picker.
  boxes.paths.push_back(std::string("/tmp/a.qel"));
  EXPECT_TRUE(GetDialogService().OpenFile(nullptr, "打开", "录像文件 (*.qel)", &path));
  EXPECT_EQ(path, "/tmp/a.qel");
  EXPECT_FALSE(GetDialogService().BrowseFolder(nullptr, "目录", &path));
  ASSERT_EQ(boxes.pickers.size(), 2u);
  EXPECT_EQ(boxes.pickers[1].kind, "folder");
}

// ---- property sheets ----------------------------------------------------------------

const DialogTemplate kPageA = {700, "第一页", 150, 100, {{Kind::Edit, 1, "", 5, 5, 50, 12}}};
// Wider than kPageA (180 DLU against 150), so the size check sees the page area fit the largest
// page.
const DialogTemplate kPageB = {701, "第二页", 180, 90, {{Kind::Combo, 2, "", 5, 5, 50, 40, 0, {"x"}}}};

// Counts OnInitDialog calls to show when a page's window gets made; with stay set, OnKillActive
// refuses, which blocks leaving the page.
class Page : public PropertyPage {
 public:
  explicit Page(const DialogTemplate* t) : PropertyPage(t) {}
  bool OnInitDialog() override {
    ++inits;
    return PropertyPage::OnInitDialog();
  }
  bool OnKillActive() override { return !stay; }
  int inits = 0;
  bool stay = false;
};

TEST_F(DialogTest, SheetCreatesPagesWhenFirstShown) {
  Page a(&kPageA), b(&kPageB);
  // The second argument selects page 1 to be active first, so Create makes only b's window.
  PropertySheet sheet("设备", 1);
  sheet.AddPage(&a);
  sheet.AddPage(&b);
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_FALSE(a.HasWindow());
  EXPECT_EQ(b.inits, 1);
  EXPECT_EQ(sheet.GetTabControl()->GetItemText(0), "第一页");
  // Choosing tab 0 through the tab control activates a, builds its window on this first show and
  // hides b.
  test::PickTab(sheet, kSheetTabId, 0);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_EQ(a.inits, 1);
  EXPECT_FALSE(b.IsWindowVisible());
  a.stay = true;
  // While a refuses to be left, SetActivePage fails and a stays active.
  EXPECT_FALSE(sheet.SetActivePage(1));
  a.stay = false;
  EXPECT_TRUE(sheet.SetActivePage(1));
  EXPECT_EQ(b.inits, 1);  // its window was kept
  // An index with no page behind it fails.
  EXPECT_FALSE(sheet.SetActivePage(5));
  // The page area fits the largest page.
  EXPECT_GE(b.window()->width(), DluToPixelsX(180));
  sheet.DestroyWindow();
  // Destroying the sheet also destroys its pages' windows, while the Page objects remain.
  EXPECT_FALSE(a.HasWindow());
}

TEST_F(DialogTest, SheetRunsModallyAndEmbedded) {
  Page a(&kPageA);
  PropertySheet sheet("设备", 0);
  sheet.AddPage(&a);
  test::OnNextModal([](Dialog& d) { test::Click(d, IDOK); });
  // The modal run closes its window when it ends; CreateEmbedded then builds the page again, which
  // brings a's init count to 2.
  EXPECT_EQ(sheet.DoModal(), IDOK);
  QWidget host;
  host.resize(800, 600);
  ASSERT_TRUE(sheet.CreateEmbedded(&host, RECT{10, 20, 500, 400}));
  EXPECT_EQ(sheet.window()->parentWidget(), &host);
  // RECT is left, top, right, bottom: 500 - 10 gives width 490 and 400 - 20 gives height 380.
  EXPECT_EQ(sheet.window()->geometry(), QRect(10, 20, 490, 380));
  EXPECT_EQ(a.inits, 2);
  sheet.DestroyWindow();
}


// ---- teardown while active --------------------------------------------------------

// Shows the dialog's window, makes it the active window and puts the focus
// into the edit with the given id, as a user clicking into it does.
void FocusEdit(Dialog& d, int id) {
  // The dialog's widget may sit inside a sheet or a parent dialog; window() climbs to the
  // top-level widget, which is the one that gets activated.
  QWidget* top = d.window()->window();
  top->show();
  top->activateWindow();
  QWidget* edit = d.GetDlgItem(id)->widget();
  edit->setFocus(Qt::MouseFocusReason);
  // Activation and focus arrive through the event loop, so events are pumped up to 100 times until
  // the edit holds the focus.
  for (int i = 0; i < 100 && QApplication::focusWidget() != edit; ++i) test::ProcessEvents();
  ASSERT_EQ(QApplication::focusWidget(), edit) << "the edit never took the focus";
}

// Every way a dialog holding the focus goes away: the focus leaves its window
// while every control of it still exists (the sanitizer build catches a
// focus-out delivered to a freed control).
enum class Teardown { DeleteTopLevel, DeleteSheet, DeletePageInSheet, DeleteParentWindow, DestroyInHandler };

class ActiveTeardown : public ::testing::TestWithParam<Teardown> {
 protected:
  void SetUp() override { ASSERT_TRUE(EnsureApplication()); }
};

TEST_P(ActiveTeardown, FocusLeavesBeforeTheControlsGo) {
  switch (GetParam()) {
    case Teardown::DeleteTopLevel: {
      // Made on the heap, so it can be deleted while its edit still holds the focus.
      auto* f = new Form;
      int killFocus = 0;
      f->OnNotify(EN_KILLFOCUS, 1001, [&] { ++killFocus; });
      ASSERT_TRUE(f->Create());
      FocusEdit(*f, 1001);
      delete f;
      EXPECT_EQ(killFocus, 0);  // no handler of a dialog object being destroyed runs
      break;
    }
    case Teardown::DeleteSheet: {
      Page a(&kPageA);
      auto* sheet = new PropertySheet("设备", 0);
      sheet->AddPage(&a);
      ASSERT_TRUE(sheet->Create());
      FocusEdit(a, 1);
      delete sheet;
      EXPECT_FALSE(a.HasWindow());
      break;
    }
    case Teardown::DeletePageInSheet: {
      // The page is deleted while the sheet holding it still lives; the sheet is destroyed only
      // afterwards.
      auto* a = new Page(&kPageA);
      PropertySheet sheet("设备", 0);
      sheet.AddPage(a);
      ASSERT_TRUE(sheet.Create());
      FocusEdit(*a, 1);
      delete a;
      test::ProcessEvents();
      sheet.DestroyWindow();
      break;
    }
    case Teardown::DeleteParentWindow: {
      Form parent, child;
      ASSERT_TRUE(parent.Create());
      ASSERT_TRUE(child.CreateChild(&parent, RECT{10, 10, 200, 150}));
      FocusEdit(child, 1001);
      delete parent.window();
      EXPECT_FALSE(child.HasWindow());
      break;
    }
    case Teardown::DestroyInHandler: {
      Form f;
      ASSERT_TRUE(f.Create());
      // The handler destroys the window from inside a SendMessage dispatch, while its edit has the
      // focus.
      f.OnMessage(WM_USER + 1, [&](WPARAM, LPARAM) {
        f.DestroyWindow();
        return 0;
      });
      FocusEdit(f, 1001);
      f.SendMessage(WM_USER + 1, 0, 0);
      test::ProcessEvents();
      EXPECT_FALSE(f.HasWindow());
      break;
    }
  }
  // Pumps whatever the teardown queued, so any late focus-out is delivered before the test ends.
  test::ProcessEvents();
}

INSTANTIATE_TEST_SUITE_P(Kit, ActiveTeardown,
                         ::testing::Values(Teardown::DeleteTopLevel, Teardown::DeleteSheet, Teardown::DeletePageInSheet,
                                           Teardown::DeleteParentWindow, Teardown::DestroyInHandler));

}  // namespace
}  // namespace qel::ui
