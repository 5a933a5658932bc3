// The pre-dispatch hook of dialogs and the notices besides the controls'
// notifications: WM_KEYDOWN, WM_ACTIVATE on deactivation and WM_CAPTURECHANGED
// (the kit capture, or a pressed button, taken away), and drag loops that end
// when another window takes the capture.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include "qel/ui/mouse.h"
#include "qel/ui/testing.h"

namespace qel::ui {
namespace {

const DialogTemplate kHookTemplate = {901, "键", 200, 100, {
    {Kind::Edit, 10, "", 10, 10, 80, 12},
    {Kind::Button, 11, "按钮", 10, 30, 50, 14},
    {Kind::Button, IDCANCEL, "关闭", 100, 30, 50, 14},
}};
const DialogTemplate kPlainTemplate = {902, "画面", 200, 100, {{Kind::Static, IDC_STATIC, "画面", 10, 10, 50, 8}}};

std::string Describe(const PreMessage& m) {
  const int id = m.control ? m.control->GetDlgCtrlID() : 0;
  switch (m.message) {
    case WM_KEYDOWN: return "key " + std::to_string(m.wParam) + "@" + std::to_string(id);
    case WM_LBUTTONDOWN: return "down@" + std::to_string(id);
    case WM_LBUTTONUP: return "up@" + std::to_string(id);
    default: return "other";
  }
}

// Records what its hook sees (and what its handlers get) in one log, in order.
class HookDialog : public Dialog {
 public:
  explicit HookDialog(std::vector<std::string>* log, const char* name = "",
                      const DialogTemplate* t = &kHookTemplate)
      : Dialog(t), log_(log), name_(name) {
    OnCommand(11, [this] { log_->push_back(name_ + "clicked 11"); });
    OnCommand(IDCANCEL, [this] { log_->push_back(name_ + "cancel"); });
    OnMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) { return Log("WM_LBUTTONDOWN"); });
    OnMessage(WM_KEYDOWN, [this](WPARAM w, LPARAM) { return Log("WM_KEYDOWN " + std::to_string(w)); });
    OnMessage(WM_ACTIVATE, [this](WPARAM w, LPARAM) { return Log("WM_ACTIVATE " + std::to_string(w)); });
    OnMessage(WM_CAPTURECHANGED, [this](WPARAM, LPARAM l) {
      return Log(std::string("WM_CAPTURECHANGED ") + (l == 0 ? "none" : "window"));
    });
  }
  bool PreTranslateMessage(const PreMessage& m) override {
    lastPosition = m.lParam;
    log_->push_back(name_ + Describe(m));
    return swallow && swallow(m);
  }
  std::function<bool(const PreMessage&)> swallow;
  LPARAM lastPosition = 0;

 private:
  LRESULT Log(const std::string& s) {
    log_->push_back(name_ + s);
    return 0;
  }
  std::vector<std::string>* log_;
  std::string name_;
};

class PreDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureApplication());
    ASSERT_TRUE(d.Create());
  }
  void TearDown() override {
    ReleaseCapture();
    d.DestroyWindow();
  }
  bool ButtonDown(int id) { return static_cast<QAbstractButton*>(d.GetDlgItem(id)->widget())->isDown(); }
  std::vector<std::string> log;
  HookDialog d{&log};
};

using Log = std::vector<std::string>;

TEST_F(PreDispatchTest, KeysOfControlsPassTheHookFirstAndMayBeSwallowed) {
  d.swallow = [](const PreMessage& m) { return m.message == WM_KEYDOWN && (m.wParam == 'X' || m.wParam == VK_ESCAPE); };
  test::Type(d, 10, "xa");
  EXPECT_EQ(d.GetDlgItemText(10), "a");
  test::Key(d, 11, VK_ESCAPE);  // swallowed: the dialog is not cancelled
  test::Key(d, 11, VK_DELETE);  // a key a button ignores is one message, however far Qt passes it on
  EXPECT_EQ(log, (Log{"key 88@10", "key 65@10", "key 27@11", "key 46@11"}));
  log.clear();
  d.swallow = nullptr;
  test::Key(d, 11, VK_ESCAPE);
  EXPECT_EQ(log, (Log{"key 27@11", "cancel"}));
  // The same key again, now to the dialog around the button, is a new message.
  log.clear();
  d.swallow = [](const PreMessage&) { return true; };
  for (int i = 0; i < 2; ++i) {
    test::Key(d, 11, VK_ESCAPE);
    test::Key(d, 0, VK_ESCAPE);
  }
  EXPECT_EQ(log, (Log{"key 27@11", "key 27@0", "key 27@11", "key 27@0"}));
}

TEST_F(PreDispatchTest, LeftButtonsPassTheHookBeforeTheControlAndTheDialog) {
  test::PressControl(d, 11);
  const QPoint centre = d.GetDlgItem(11)->widget()->rect().center();
  EXPECT_EQ(d.lastPosition, MakeLParam(centre.x(), centre.y()));  // the control's own pixels
  test::ReleaseControl(d, 11);
  test::Mouse(d, WM_LBUTTONDOWN, POINT{150, 80});
  EXPECT_EQ(d.lastPosition, MakeLParam(150, 80));
  test::Mouse(d, WM_LBUTTONUP, POINT{150, 80});
  test::Mouse(d, WM_RBUTTONDOWN, POINT{150, 80});  // only the left button
  EXPECT_EQ(log, (Log{"down@11", "up@11", "clicked 11", "down@0", "WM_LBUTTONDOWN", "up@0"}));
  log.clear();
  // A swallowed press never reaches the button, so its release clicks nothing.
  d.swallow = [](const PreMessage& m) { return m.message == WM_LBUTTONDOWN; };
  test::PressControl(d, 11);
  test::ReleaseControl(d, 11);
  EXPECT_EQ(log, (Log{"down@11", "up@11"}));
}

TEST_F(PreDispatchTest, AChildDialogSeesItsMessagesBeforeTheDialogAroundIt) {
  HookDialog inner(&log, "inner ");
  ASSERT_TRUE(inner.CreateChild(&d, RECT{0, 100, 150, 180}));
  inner.swallow = [](const PreMessage& m) { return m.wParam == VK_DELETE; };
  test::Key(inner, 10, 'B');
  test::Key(inner, 10, VK_DELETE);
  EXPECT_EQ(log, (Log{"inner key 66@10", "key 66@0", "inner key 46@10"}));
  inner.DestroyWindow();
}

// A modal dialog's window is a window of its own: its keys and presses stop
// there and never reach the owner it sits over (nor its hook).
TEST_F(PreDispatchTest, AModalDialogsMessagesStayOutOfItsOwner) {
  HookDialog modal(&log, "modal ");
  test::OnNextModal([&](Dialog& m) {
    test::Key(m, 10, 'B');
    test::Key(m, 11, VK_DELETE);
    test::Key(m, 0, 'Q');
    test::PressControl(m, 11);
    test::ReleaseControl(m, 11);
    test::Key(m, 10, VK_ESCAPE);
    m.EndDialog(IDCANCEL);  // the hook dialog's Cancel handler only logs
  });
  EXPECT_EQ(modal.DoModal(&d), IDCANCEL);
  std::erase(log, "WM_ACTIVATE 0");  // the owner losing the activation to the modal is its own notice
  EXPECT_EQ(log, (Log{"modal key 66@10", "modal key 46@11", "modal key 81@0", "modal WM_KEYDOWN 81",
                      "modal down@11", "modal up@11", "modal clicked 11", "modal key 27@10", "modal cancel"}));
}

TEST_F(PreDispatchTest, KeysTheDialogWindowGetsFirstAreKeyDownNotices) {
  HookDialog plain(&log, "plain ", &kPlainTemplate);
  ASSERT_TRUE(plain.Create());
  test::Key(plain, 0, VK_DELETE);
  test::Key(plain, 0, 'Q');
  test::Key(plain, 0, VK_RETURN);  // Enter of a dialog is its OK, no key notice
  test::Key(d, 10, 'Q');           // a control's key is no notice of the dialog
  EXPECT_EQ(log, (Log{"plain key 46@0", "plain WM_KEYDOWN 46", "plain key 81@0", "plain WM_KEYDOWN 81",
                      "plain key 13@0", "key 81@10"}));
  plain.DestroyWindow();
}

TEST_F(PreDispatchTest, TheKitCaptureTakenAwayIsNoticed) {
  HookDialog other(&log, "other ", &kPlainTemplate);
  ASSERT_TRUE(other.Create());
  SetCapture(&d);
  SetCapture(&d);  // the same window: nothing lost
  EXPECT_TRUE(log.empty());
  SetCapture(&other);
  ReleaseCapture();
  EXPECT_EQ(log, (Log{"WM_CAPTURECHANGED window", "other WM_CAPTURECHANGED none"}));
  other.DestroyWindow();
}

TEST_F(PreDispatchTest, APressedButtonLosingTheMouseIsNoticedAndClicksNothing) {
  HookDialog other(&log, "other ", &kPlainTemplate);
  ASSERT_TRUE(other.Create());
  struct Case {
    const char* name;
    std::function<void()> take;
  } cases[] = {
      {"kit capture", [&] { SetCapture(&other); }},
      {"modal window", [&] {
         HookDialog modal(&log, "modal ", &kPlainTemplate);
         test::OnNextModal([](Dialog& m) { m.EndDialog(IDOK); });
         modal.DoModal(&d);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    test::PressControl(d, 11);
    ASSERT_TRUE(ButtonDown(11));
    c.take();
    EXPECT_FALSE(ButtonDown(11));
    test::ReleaseControl(d, 11);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "down@11");
    EXPECT_EQ(std::count(log.begin(), log.end(), "WM_CAPTURECHANGED none") +
                  std::count(log.begin(), log.end(), "WM_CAPTURECHANGED window"),
              1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "clicked 11"), 0);
    ReleaseCapture();
  }
  // A button released as usual loses nothing.
  log.clear();
  test::PressControl(d, 11);
  test::ReleaseControl(d, 11);
  SetCapture(&other);
  EXPECT_EQ(log, (Log{"down@11", "up@11", "clicked 11"}));
  other.DestroyWindow();
}

TEST_F(PreDispatchTest, DeactivationIsNoticedAndTakesAPressedButtonsMouse) {
  HookDialog other(&log, "other ", &kPlainTemplate);
  ASSERT_TRUE(other.Create());
  QApplication::setActiveWindow(d.window());
  test::ProcessEvents();
  ASSERT_EQ(QApplication::activeWindow(), d.window());
  log.clear();
  test::PressControl(d, 11);
  QApplication::setActiveWindow(other.window());
  test::ProcessEvents();
  EXPECT_EQ(log, (Log{"down@11", "WM_CAPTURECHANGED none", "WM_ACTIVATE 0"}));
  EXPECT_FALSE(ButtonDown(11));
  other.DestroyWindow();
}

TEST_F(PreDispatchTest, ADragEndsCancelledWhenAnotherWindowTakesTheCapture) {
  HookDialog other(&log, "other ", &kPlainTemplate);
  ASSERT_TRUE(other.Create());
  std::vector<int> results;
  d.OnMessage(WM_LBUTTONDOWN, [&](WPARAM, LPARAM) {
    results.push_back(DragLoop(d, [](POINT) {}) ? 1 : 0);
    return 0;
  });
  // Taken by the kit capture of another dialog, and by a window made active.
  const std::vector<std::function<void()>> takers = {
      [&] { SetCapture(&other); },
      [&] { QApplication::setActiveWindow(other.window()); },
  };
  for (const auto& take : takers) {
    QApplication::setActiveWindow(d.window());
    test::ProcessEvents();
    QMetaObject::invokeMethod(d.window(), take, Qt::QueuedConnection);
    test::Drag(d, POINT{150, 80}, {POINT{160, 85}});
    test::ProcessEvents();  // the release queued for the drag arrives after it
  }
  EXPECT_EQ(results, (std::vector<int>{0, 0}));
  test::Drag(d, POINT{150, 80}, {POINT{160, 85}});
  EXPECT_EQ(results, (std::vector<int>{0, 0, 1}));
  other.DestroyWindow();
}

}  // namespace
}  // namespace qel::ui
