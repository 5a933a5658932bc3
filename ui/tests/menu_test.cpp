// Popup menus and command routing, the drop-down button, window behaviours of
// top-level dialogs, hidden modeless dialogs, video statics (double-clicks,
// dropped pictures), message-box default buttons and the classic pickers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <thread>
#include <vector>

#include "qel/ui/dialog.h"
#include "qel/ui/menu.h"
#include "qel/ui/services.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "qel/window.h"

namespace qel::ui {
namespace {

// Covers popup menus, command routing and the other services of the dialog layer, using a main
// dialog built from kMain: two buttons and two video statics, of which only 1139 has kNotify. Main
// records each command by the way it arrived: the range handlers for 3000–3064 and 4000–4064, the
// button handlers, its own handler for 3010 and the double-click notifications. Menus are steered
// with test::ChooseMenuCommand and QueueMenuAction, set up before TrackPopupMenu, and the Kit
// fixture drops any menu action left queued after each test. The box and picker tests run the real
// Qt dialogs through QtDialogUser or a single-shot timer, while the SavePicker cases use a
// RecordingDialogService.
const DialogTemplate kMain = {102, "QELDemo", 300, 200, {
    {Kind::Button, 1055, "登 录", 10, 10, 60, 14},
    {Kind::Button, 1061, "注 销", 80, 10, 60, 14},
    {Kind::Video, 1139, "", 10, 40, 120, 90, kNotify},
    {Kind::Video, 1140, "", 150, 40, 120, 90},
}};

// Records every command the dialog receives, by the way it came.
class Main : public Dialog {
 public:
  Main() : Dialog(&kMain) {
    // Both ranges include their ends, as the RangeEnd case with 3064 shows.
    OnCommandRange(3000, 3064, [this](int id) { ranged.push_back(id); });
    OnCommandRange(4000, 4064, [this](int id) { ranged.push_back(id); });
    OnCommand(1055, [this] { clicks.push_back(1055); });
    OnCommand(1061, [this] { clicks.push_back(1061); });
    OnCommand(3010, [this] { own.push_back(3010); });  // a handler of its own wins over the range
    OnNotify(STN_DBLCLK, 1139, [this] { doubleClicks.push_back(1139); });
    OnNotify(STN_DBLCLK, 1140, [this] { doubleClicks.push_back(1140); });
  }
  bool OnInitDialog() override {
    ++inits;
    return Dialog::OnInitDialog();
  }
  std::vector<int> ranged, clicks, own, doubleClicks;
  int inits = 0;
};

class Kit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(d.Create());
  }
  // Removes menu actions a test queued but no menu used, so they cannot act on a menu in the next
  // test.
  void TearDown() override { DropMenuActions(); }
  Main d;
};

// ---- menus ----

struct MenuCase {
  const char* name;
  UINT flags;   // of item 3001
  UINT choose;  // the item the user clicks
  int want;     // the command the dialog gets, 0 for none
};

class MenuChoice : public Kit, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuChoice, ReachesTheOwnerAsACommand) {
  const MenuCase& c = GetParam();
  Menu m;
  ASSERT_TRUE(m.AppendMenu(MF_STRING, 3000, "全部"));
  ASSERT_TRUE(m.AppendMenu(MF_SEPARATOR));
  // Item 3001 takes the case's flags, so a grayed or disabled item can be chosen and must yield
  // nothing.
  ASSERT_TRUE(m.AppendMenu(MF_STRING | c.flags, 3001, "前门"));
  ASSERT_TRUE(m.AppendMenu(MF_STRING, 4002, "后门"));
  test::ChooseMenuCommand(c.choose);
  // Returns the chosen command, or 0 when the choice is disabled or not in the menu.
  const UINT returned = m.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, 100, 100, &d);
  EXPECT_EQ(returned, static_cast<UINT>(c.want));
  EXPECT_TRUE(d.ranged.empty()) << "the command is posted, not run inside the menu";
  // Once the events run, the posted command reaches the range handler.
  test::ProcessEvents();
  if (c.want == 0) {
    EXPECT_TRUE(d.ranged.empty());
  } else {
    EXPECT_EQ(d.ranged, std::vector<int>{c.want});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kit, MenuChoice,
    ::testing::Values(MenuCase{"First", MF_ENABLED, 3000, 3000}, MenuCase{"AfterSeparator", MF_ENABLED, 3001, 3001},
                      MenuCase{"Checked", MF_CHECKED, 3001, 3001}, MenuCase{"OtherRange", MF_ENABLED, 4002, 4002},
                      MenuCase{"Grayed", MF_GRAYED, 3001, 0}, MenuCase{"Disabled", MF_DISABLED, 3001, 0},
                      MenuCase{"NotInTheMenu", MF_ENABLED, 3999, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Kit, MenuShowsItsItemsInOrder) {
  Menu m;
  m.AppendMenu(MF_STRING, 5000, "无登录");
  m.AppendMenu(MF_SEPARATOR);
  m.AppendMenu(MF_STRING | MF_CHECKED | MF_GRAYED, 5001, "前门");
  EXPECT_FALSE(m.AppendMenu(MF_STRING, 5002, "")) << "a text item needs text";
  EXPECT_EQ(m.GetMenuItemCount(), 3);
  // A separator's id is 0; position 3 lies past the end and gives kMenuItemMissing.
  EXPECT_EQ(m.GetMenuItemID(1), 0u);
  EXPECT_EQ(m.GetMenuItemID(3), kMenuItemMissing);
  EXPECT_EQ(m.GetMenuString(5001, MF_BYCOMMAND), "前门");
  EXPECT_EQ(m.GetMenuState(5001, MF_BYCOMMAND), MF_CHECKED | MF_GRAYED);
  EXPECT_EQ(m.GetMenuState(1, MF_BYPOSITION), MF_SEPARATOR);
  // EnableMenuItem and CheckMenuItem return the item's previous state, here MF_GRAYED and then
  // MF_CHECKED; an unknown command gives kMenuItemMissing.
  EXPECT_EQ(m.EnableMenuItem(5001, MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(m.CheckMenuItem(5001, MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(m.CheckMenuItem(5099, MF_CHECKED), kMenuItemMissing);
  m.CheckMenuItem(5000, MF_CHECKED);
  m.EnableMenuItem(5000, MF_GRAYED);
  std::vector<std::string> shown;
  // Runs on the QMenu of the next popup and lists each action as its text with +checked and
  // +disabled marks, or "-" for a separator.
  QueueMenuAction([&shown](QMenu& menu) {
    for (QAction* a : menu.actions()) {
      shown.push_back(a->isSeparator() ? "-"
                                       : ToUtf8(a->text()) + (a->isChecked() ? "+checked" : "") +
                                             (a->isEnabled() ? "" : "+disabled"));
    }
  });
  m.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &d);
  // The order matches the appends: 5000 is now checked and disabled, while 5001 was just unchecked
  // and enabled.
  EXPECT_EQ(shown, (std::vector<std::string>{"无登录+checked+disabled", "-", "前门"}));
  EXPECT_TRUE(m.DeleteMenu(0, MF_BYPOSITION));
  // Deleting position 0 moves the separator to the front.
  EXPECT_EQ(m.GetMenuItemID(0), 0u);
  m.RemoveAll();
  EXPECT_EQ(m.GetMenuItemCount(), 0);
  EXPECT_EQ(m.TrackPopupMenu(0, 0, 0, &d), 0u) << "an empty menu shows nothing";
  // HadItems is still true after RemoveAll emptied the menu.
  EXPECT_TRUE(m.HadItems());
}

TEST_F(Kit, ReturnCmdChoosesWithoutPosting) {
  Menu m;
  m.AppendMenu(MF_STRING, 3002, "侧门");
  test::ChooseMenuCommand(3002);
  // With TPM_RETURNCMD the choice is only returned; no command reaches the dialog, even after the
  // events run.
  EXPECT_EQ(m.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &d), 3002u);
  test::ProcessEvents();
  EXPECT_TRUE(d.ranged.empty());
}

struct RouteCase {
  const char* name;
  int id;
  int code;
  std::vector<int> ranged, clicks, own;
};

class CommandRoute : public Kit, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(CommandRoute, GoesToTheRightHandler) {
  const RouteCase& c = GetParam();
  // Sent synchronously, with the id in the low word and the notification code in the high word.
  d.SendMessage(WM_COMMAND, MakeWParam(c.id, c.code), 0);
  EXPECT_EQ(d.ranged, c.ranged);
  EXPECT_EQ(d.clicks, c.clicks);
  EXPECT_EQ(d.own, c.own);
}

// Only notification code 0 is routed: 3001 with code 1 reaches no handler, and a command-specific
// handler like 3010 wins over its range.
INSTANTIATE_TEST_SUITE_P(
    Kit, CommandRoute,
    ::testing::Values(RouteCase{"RangeStart", 3000, 0, {3000}, {}, {}}, RouteCase{"RangeEnd", 3064, 0, {3064}, {}, {}},
                      RouteCase{"PastTheRange", 3065, 0, {}, {}, {}}, RouteCase{"SecondRange", 4001, 0, {4001}, {}, {}},
                      RouteCase{"OwnHandlerFirst", 3010, 0, {}, {}, {3010}},
                      RouteCase{"ButtonId", 1055, 0, {}, {1055}, {}},
                      RouteCase{"OtherNotification", 3001, 1, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the drop-down button ----

class DropDown : public Kit {
 protected:
  void SetUp() override {
    Kit::SetUp();
    // Attaches to button 1055; the callback runs at each press and rebuilds the menu from scratch,
    // which rebuilds counts.
    ASSERT_TRUE(button.Attach(&d, 1055));
    button.SetCallback([this] {
      ++rebuilds;
      button.menu().RemoveAll();
      button.menu().AppendMenu(MF_STRING, 3000, "全部");
      button.menu().AppendMenu(MF_SEPARATOR);
      button.menu().AppendMenu(MF_STRING, 3001, "前门");
    });
  }
  DropDownButton button;
  int rebuilds = 0;
};

TEST_F(DropDown, ArrowOpensTheMenuTextClicks) {
  test::ChooseMenuCommand(3001);
  // The first press builds the menu: the arrow part opens it at once.
  test::PressDropDownArrow(d, 1055);
  test::ProcessEvents();
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(d.ranged, std::vector<int>{3001});
  EXPECT_TRUE(d.clicks.empty()) << "the arrow part does not click the button";
  // The menu is closed again once the choice has been posted.
  EXPECT_FALSE(button.MenuShown());

  bool opened = false;
  QueueMenuAction([&opened](QMenu&) { opened = true; });
  // The text part also runs the callback (rebuilds reaches 2), but it sends a click instead of
  // opening the menu.
  test::ClickDropDownText(d, 1055);
  test::ProcessEvents();
  EXPECT_FALSE(opened) << "the text part opened the menu";
  EXPECT_EQ(rebuilds, 2);
  EXPECT_EQ(d.clicks, std::vector<int>{1055});
  EXPECT_EQ(d.ranged, std::vector<int>{3001});
}

TEST_F(DropDown, ArrowWithoutItemsClicksLikeTheText) {
  // A callback that adds nothing leaves the menu empty, so the arrow falls back to a plain click.
  button.SetCallback([this] { ++rebuilds; });
  EXPECT_FALSE(button.HasItems());
  bool opened = false;
  QueueMenuAction([&opened](QMenu&) { opened = true; });
  test::PressDropDownArrow(d, 1055);
  test::ProcessEvents();
  EXPECT_FALSE(opened);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(d.clicks, std::vector<int>{1055});
}

TEST_F(DropDown, DismissedMenuSendsNothing) {
  test::ChooseMenuCommand(9999);  // nothing there: the menu closes without a choice
  test::PressDropDownArrow(d, 1055);
  test::ProcessEvents();
  EXPECT_TRUE(d.ranged.empty());
  EXPECT_TRUE(d.clicks.empty());
}

// ---- window behaviours ----

TEST_F(Kit, FullViewAndBack) {
  // A top-level dialog starts with a caption.
  ASSERT_TRUE(d.GetStyle() & WS_CAPTION);
  d.ModifyStyle(WS_CAPTION, 0);
  d.ShowWindow(SW_SHOWMAXIMIZED);
  test::ProcessEvents();
  EXPECT_FALSE(d.GetStyle() & WS_CAPTION);
  // Dropping WS_CAPTION turns into a frameless Qt window, and adding it back restores the frame.
  EXPECT_TRUE(d.window()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(d.IsZoomed());
  EXPECT_TRUE(d.IsWindowVisible());

  d.ModifyStyle(0, WS_CAPTION);
  d.ShowWindow(SW_SHOWNORMAL);
  test::ProcessEvents();
  EXPECT_TRUE(d.GetStyle() & WS_CAPTION);
  EXPECT_FALSE(d.window()->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(d.IsZoomed());
  EXPECT_TRUE(d.IsWindowVisible());
}

TEST_F(Kit, MinimiseBoxGivesAWindowOfItsOwnWithAnIcon) {
  // Adding the minimise box and the system menu keeps the caption.
  d.ModifyStyle(0, WS_MINIMIZEBOX | WS_SYSMENU);
  EXPECT_EQ(d.GetStyle() & (WS_MINIMIZEBOX | WS_SYSMENU | WS_CAPTION), WS_MINIMIZEBOX | WS_SYSMENU | WS_CAPTION);
  EXPECT_EQ(d.window()->windowType(), Qt::Window) << "a dialog type gets no taskbar entry";
  EXPECT_TRUE(d.IsWindowVisible());
  QImage icon(32, 32, QImage::Format_RGB32);
  icon.fill(Qt::red);
  d.SetIcon(icon);
  EXPECT_FALSE(d.window()->windowIcon().isNull());
  d.ShowWindow(SW_MINIMIZE);
  // IsIconic follows SW_MINIMIZE and SW_RESTORE.
  EXPECT_TRUE(d.IsIconic());
  d.ShowWindow(SW_RESTORE);
  EXPECT_FALSE(d.IsIconic());
}

TEST(KitModeless, CreatedHiddenShowsWhenAsked) {
  ASSERT_TRUE(EnsureApplication());
  Main view;
  // The false argument creates the window hidden; OnInitDialog still runs exactly once.
  ASSERT_TRUE(view.Create(nullptr, false));
  EXPECT_TRUE(view.HasWindow());
  EXPECT_EQ(view.inits, 1);
  test::ProcessEvents();
  EXPECT_FALSE(view.IsWindowVisible());
  // true converts to 1, the value of SW_SHOWNORMAL.
  view.ShowWindow(true);
  EXPECT_TRUE(view.IsWindowVisible());
  view.ShowWindow(SW_HIDE);
  EXPECT_FALSE(view.IsWindowVisible());
}

// ---- video statics ----

TEST_F(Kit, VideoStaticWithNotifyReportsDoubleClicks) {
  test::DoubleClick(d, 1139);
  test::DoubleClick(d, 1140);  // without kNotify: silent
  EXPECT_EQ(d.doubleClicks, std::vector<int>{1139});
}

TEST_F(Kit, DroppedPictureIsNotPaintedAfterAStop) {
  auto* v = d.Item<VideoStatic>(1139);
  // The handle is taken on the UI thread; the worker thread uses it only to present pictures.
  const HWND h = v->GetSafeHwnd();
  std::vector<uint32_t> green(16 * 8, 0x00FF00u), red(16 * 8, 0xFF0000u);
  // The preview's last pictures arrive from its thread and queue a repaint...
  std::thread t([&] {
    // 16 pixels of 4 bytes each give a 64-byte row stride; red is presented after green, so red is
    // the latest picture.
    PresentToWindow(h, green.data(), 16, 8, 16 * 4);
    PresentToWindow(h, red.data(), 16, 8, 16 * 4);
  });
  t.join();
  QImage latest;
  ASSERT_TRUE(LatestPicture(v->widget(), &latest));
  EXPECT_EQ(latest.pixel(0, 0) & 0xFFFFFF, 0xFF0000u) << "the latest picture is kept";
  // ...then the preview stops before the UI thread ran that repaint.
  DropPicture(v->widget());
  // The repaint queued by the presents runs now, after the drop, and must paint nothing.
  test::ProcessEvents();
  v->widget()->repaint();
  EXPECT_EQ(v->PicturesShown(), 0) << "a picture from before the stop was painted";
  EXPECT_FALSE(LatestPicture(v->widget(), &latest));
  // A new preview's pictures show again.
  PresentToWindow(h, green.data(), 16, 8, 16 * 4);
  v->widget()->repaint();
  // One present and one repaint give one picture shown.
  EXPECT_EQ(v->PicturesShown(), 1);
}

// ---- message boxes and pickers ----

TEST(KitBoxes, DefButton2MakesEnterAnswerTheSecondButton) {
  ASSERT_TRUE(EnsureApplication());
  QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
  // With zero delay the timer fires once the message box's own event loop runs; it finds the
  // visible box, reads its default button and presses Enter.
  QTimer::singleShot(0, [&shownDefault] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible()) continue;
      shownDefault = box->standardButton(box->defaultButton());
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(box, &enter);
      return;
    }
    // No visible box was found: records a failure and closes all windows.
    ADD_FAILURE() << "no message box showed";
    QApplication::closeAllWindows();
  });
  // MB_DEFBUTTON2 with MB_YESNO makes No the default, so Enter answers IDNO.
  const int answer = MessageBox(nullptr, "您是否确信退出程序!", "QELDemo", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_EQ(shownDefault, QMessageBox::No);
  EXPECT_EQ(answer, IDNO);
}

struct FilterCase {
  const char* classic;
  const char* qt;
};

class ClassicFilter : public ::testing::TestWithParam<FilterCase> {};

// Pairs separated by bars become entries separated by ";;". The pattern list, joined by spaces,
// replaces any parenthesised part of the description or is added to it, *.* becomes *, and input
// without a complete pair gives an empty string.
TEST_P(ClassicFilter, Converts) { EXPECT_EQ(ConvertClassicFilter(GetParam().classic), GetParam().qt); }

INSTANTIATE_TEST_SUITE_P(
    Kit, ClassicFilter,
    ::testing::Values(
        FilterCase{"BMP Files (*.bmp)|*.bmp|All Files (*.*)|*.*||", "BMP Files (*.bmp);;All Files (*)"},
        FilterCase{"QEL Files (*.qel,*.dat)|*.qel;*.dat|All Files (*.*)|*.*||", "QEL Files (*.qel *.dat);;All Files (*)"},
        FilterCase{"Log Files|*.log||", "Log Files (*.log)"}, FilterCase{"", ""},
        FilterCase{"Broken|", ""}));

struct SaveCase {
  const char* chosen;
  const char* want;
};

class SavePicker : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SavePicker, AddsTheDefaultExtensionToANameWithout) {
  RecordingDialogService service;
  // The service hands this path back as the user's choice; the default extension is added only
  // when the file name itself has none, so the dot in v1.0 does not count.
  service.paths.push_back(std::string(GetParam().chosen));
  std::string path;
  // The recorded picker shows the filter already converted and the default extension passed
  // through.
  ASSERT_TRUE(SaveFileDialog(nullptr, "bmp", "BMP Files (*.bmp)|*.bmp|All Files (*.*)|*.*||", &path));
  EXPECT_EQ(path, GetParam().want);
  ASSERT_EQ(service.pickers.size(), 1u);
  EXPECT_EQ(service.pickers[0].kind, "save");
  EXPECT_EQ(service.pickers[0].filter, "BMP Files (*.bmp);;All Files (*)");
  EXPECT_EQ(service.pickers[0].defaultExt, "bmp");
}

INSTANTIATE_TEST_SUITE_P(Kit, SavePicker,
                         ::testing::Values(SaveCase{"/tmp/cap", "/tmp/cap.bmp"}, SaveCase{"/tmp/cap.png", "/tmp/cap.png"},
                                           SaveCase{"/tmp/v1.0/cap", "/tmp/v1.0/cap.bmp"}));

TEST(KitPickers, CancelledSaveGivesNothing) {
  RecordingDialogService service;
  // With no queued path the service acts like a cancelled picker, and the output string stays as
  // it was.
  std::string path = "unchanged";
  EXPECT_FALSE(SaveFileDialog(nullptr, "log", "Log Files (*.log)|*.log||", &path));
  EXPECT_EQ(path, "unchanged");
}

// Drives the Qt pickers and boxes as a user does: every 10 ms the step for
// the window on top runs, until the picker or box returns. One still open
// after 10 s is closed and the test fails.
class QtDialogUser {
 public:
  explicit QtDialogUser(std::function<void(QWidget*)> step) : step_(std::move(step)) {
    // At each tick the step runs on the window on top; once 1000 ticks of 10 ms (10 s) have
    // passed, that window is closed instead and the timeout is kept for the destructor.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* top = Top();
      if (++ticks_ > 1000) {
        expired_ = true;
        if (top) top->close();
      } else if (top) {
        step_(top);
      }
    });
    timer_.start(10);
  }
  // Reports a timeout as a test failure when the object leaves its scope, after the picker or box
  // has returned.
  ~QtDialogUser() { EXPECT_FALSE(expired_) << "the picker or box was still open after 10 s"; }
  // The question box when one shows, else the picker.
  static QWidget* Top() {
    QWidget* picker = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      // A visible message box is returned at once, over any picker found before or after it.
      if (qobject_cast<QMessageBox*>(w)) return w;
      if (qobject_cast<QFileDialog*>(w)) picker = w;
    }
    return picker;
  }

 private:
  std::function<void(QWidget*)> step_;
  QTimer timer_;
  int ticks_ = 0;
  bool expired_ = false;
};

// Types a name into the picker's name field, key by key, as a user does, once
// the field has the focus (the picker completes and selects as the user types
// only then); false while it has not.
bool TypeName(QFileDialog* picker, const QString& name) {
  // Finds the name field by its object name; a picker without that child gives false.
  auto* edit = picker->findChild<QLineEdit*>("fileNameEdit");
  if (edit == nullptr) return false;
  if (!edit->hasFocus()) {
    // Asks for the focus and returns false, so the caller tries again on a later tick.
    picker->activateWindow();
    edit->setFocus();
    return false;
  }
  // The selection is replaced by the first key, so any name already in the field is overwritten.
  edit->selectAll();
  for (const QChar c : name) {
    // The key code is the upper-case character, as Qt's letter key codes are, while the event text
    // carries the character as typed.
    QKeyEvent press(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &release);
  }
  return true;
}

// Typing "keep" where keep.qel exists: the replace question names keep.qel,
// in Chinese; "否" keeps the file and the picker open; the name finally
// written carries the default extension, and the next picker, given no
// folder, opens in the folder chosen last.
TEST(KitPickers, TheReplaceQuestionCoversTheNameWrittenAndTheNextPickerStartsThere) {
  ASSERT_TRUE(EnsureApplication());
  QStandardPaths::setTestModeEnabled(true);  // Qt's dialog settings stay out of the user's
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile kept(dir.filePath("keep.qel"));
  ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
  kept.write("old");
  kept.close();

  QString title, lookIn, question, noText;
  int step = 0;
  // Holds the temporary folder on entry; on success it is replaced by the chosen file.
  std::string path = ToUtf8(dir.path()) + "/";
  {
    QtDialogUser user([&](QWidget* top) {
      auto* picker = qobject_cast<QFileDialog*>(top);
      auto* box = qobject_cast<QMessageBox*>(top);
      // Step 0 records the title and folder label, types keep and accepts, which brings up the
      // replace question because keep.qel exists.
      if (step == 0 && picker) {
        title = picker->windowTitle();
        if (auto* l = picker->findChild<QLabel*>("lookInLabel")) lookIn = l->text();
        if (!TypeName(picker, "keep")) return;
        step = 1;
        // Queued: the question runs a loop of its own, and this step must return first.
        QMetaObject::invokeMethod(picker, "accept", Qt::QueuedConnection);
      } else if (step == 1 && box) {
        // Step 1 notes the question and the No button's text, then answers No, which returns to
        // the picker.
        question = box->text();
        noText = box->button(QMessageBox::No) ? box->button(QMessageBox::No)->text() : QString();
        step = 2;
        box->button(QMessageBox::No)->click();
      } else if (step == 2 && picker) {
        // Step 2 types fresh, a name with no file behind it, and accepts.
        if (!TypeName(picker, "fresh")) return;
        step = 3;
        QMetaObject::invokeMethod(picker, "accept", Qt::QueuedConnection);
      }
    });
    // The user object must outlive this call; its destructor checks the timeout when the scope
    // closes right after.
    ASSERT_TRUE(SaveFileDialog(nullptr, "qel", "QEL Files (*.qel)|*.qel|All Files (*.*)|*.*||", &path));
  }
  // fresh got the default extension qel added.
  EXPECT_EQ(path, ToUtf8(dir.filePath("fresh.qel")));
  // The question matches Qt's own translated text, filled in with keep.qel.
  EXPECT_EQ(question, QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                          .arg("keep.qel"));
  // Qt's Chinese texts: the title, the folder label, the question and its buttons.
  EXPECT_EQ(title, "另存为");
  EXPECT_EQ(lookIn, "查找范围：");
  EXPECT_NE(question.indexOf("keep.qel"), -1);
  // Neither the question nor the No button may still carry the English source text.
  EXPECT_EQ(question.indexOf("already exists"), -1) << question.toStdString();
  EXPECT_EQ(noText.indexOf("No"), -1) << noText.toStdString();
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // Answering No left the old file untouched.
  EXPECT_EQ(kept.readAll(), "old");

  QString startedIn;
  std::string none;
  {
    QtDialogUser user([&](QWidget* top) {
      if (auto* picker = qobject_cast<QFileDialog*>(top)) {
        // Reads the folder the picker opened in, then cancels it.
        startedIn = picker->directory().absolutePath();
        picker->reject();
      }
    });
    // Given no folder, this picker must start where the save above ended.
    EXPECT_FALSE(OpenFileDialog(nullptr, "QEL Files (*.qel)|*.qel||", &none));
  }
  EXPECT_EQ(startedIn, QDir(dir.path()).absolutePath());
}

// A box with a short text and a long title is wide enough for the title bar
// to show the title whole; its buttons speak Chinese.
TEST(KitBoxes, ABoxIsAsWideAsItsTitle) {
  ASSERT_TRUE(EnsureApplication());
  const QString title = QStringLiteral("QELDemo 视频监控客户端演示程序 本地设置");
  int width = 0;
  QString ok;
  {
    QtDialogUser user([&](QWidget* top) {
      if (auto* box = qobject_cast<QMessageBox*>(top)) {
        // The width is read while the box is showing, before the click closes it.
        width = box->width();
        ok = box->button(QMessageBox::Ok)->text();
        box->button(QMessageBox::Ok)->click();
      }
    });
    EXPECT_EQ(MessageBox(nullptr, "完成", ToUtf8(title), MB_OK), IDOK);
  }
  // Room for the title and, beside it in a window manager's title bar, the
  // window icon and three buttons (Qt's own allowance, 50 pixels, was not).
  EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(title) + 120);
  EXPECT_EQ(ok, "确定");
}

}  // namespace
}  // namespace qel::ui
