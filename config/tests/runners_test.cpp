// Both sheet runners against the device simulator, with the option context
// filled by a real login over loopback.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <map>
#include <cstring>

#include "QELConfig.h"
#include "commands.h"
#include "option_context.h"
#include "prop_sheet.h"
#include "qel/devicesim/devicesim.h"
#include "qel/ui/services.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "qel/window.h"
#include "runners.h"

namespace qel::config {
namespace {

class Runners : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui::EnsureApplication());
    sim::DeviceProfile p;
    p.deviceSubType = 4;
    p.channels = 4;
    sim_ = std::make_unique<sim::DeviceSim>(p);
    ASSERT_TRUE(sim_->Start());
    std::vector<uint8_t> pcid(30, 0);
    std::memcpy(pcid.data(), "6180002001", 10);
    sim_->SetHandler(proto::CMD_GET_PCID, [pcid](const sim::SimRequest&) { return sim::SimReply{0, pcid, false}; });
    sim_->SetRecord(proto::CMD_GET_SYSTEM_PARAM, {0, 1, 0, 0, 0, 0, 0, 0});
    user_ = Login();
    ASSERT_NE(user_, nullptr);
  }
  void TearDown() override {
    if (user_) QEL_DVR_Logout(user_);
    sim_->Stop();
  }
  DVR_USER_HANDLE Login(const char* password = "123456") {
    return QEL_DVR_Login("127.0.0.1", sim_->CommandPort(), "admin", password, nullptr);
  }
  std::unique_ptr<sim::DeviceSim> sim_;
  DVR_USER_HANDLE user_ = nullptr;
  ui::RecordingDialogService boxes_;
};

// Runs the sheet modally (null window handle) with start page -5. The hook reads the live sheet
// and context while the sheet is shown, then clicks back so that the call can return.
TEST_F(Runners, ModalSheetShowsTheDeviceAndFreesTheContextAfterwards) {
  struct Seen {
    std::vector<std::string> pages;
    std::string selected, header;
    uint16_t ports[4] = {};
    uint32_t mask = 0;
    uint8_t standard = 0;
    int again = -1;
  } seen;
  // The hook runs inside the modal run, so it sees the sheet's live state. Values are copied into
  // seen because the assertions on them only run after the call returns.
  ui::test::OnNextModal([&](ui::Dialog& d) {
    auto& sheet = dynamic_cast<COptPropSheet&>(d);
    OPTION_CONTEXT* c = GetOptionContext();
    seen.pages = sheet.PageClasses();
    seen.selected = sheet.Tree()->GetItemText(sheet.Tree()->GetSelectedItem());
    seen.header = sheet.HeaderText();
    std::memcpy(seen.ports, c->ports, sizeof seen.ports);
    seen.mask = c->resolutionMask;
    seen.standard = c->videoStandard;
    // A second export while the sheet runs is refused and leaves the context alone.
    seen.again = QEL_CONFIG_DoConfigByUserHandle(user_, nullptr, 0, 1, 0, nullptr, 0);
    EXPECT_EQ(GetOptionContext(), c);
    ui::test::Click(d, kBackId);
  });
  // With a null port array and a zero mask, the context still holds the four ports 3720, 3722,
  // 3720 and 3721 and the mask 0x40000000. The return value is 1 after the back click ends the
  // run.
  EXPECT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, nullptr, -5, 1, 0, nullptr, 0), 1);
  EXPECT_EQ(seen.pages.size(), 12u);
  EXPECT_EQ(seen.pages[10], "COptKT301MVideo");
  EXPECT_EQ(seen.pages[11], "OptPageDVSNVRGroup");
  EXPECT_EQ(seen.selected, "系统");
  EXPECT_EQ(seen.header, "127.0.0.1--系统状态");
  EXPECT_EQ(std::vector<uint16_t>(seen.ports, seen.ports + 4), (std::vector<uint16_t>{3720, 3722, 3720, 3721}));
  EXPECT_EQ(seen.mask, 0x40000000u);
  EXPECT_EQ(seen.standard, 1);
  EXPECT_EQ(seen.again, 0);
  // Once the run returns, GetOptionContext gives a context with briefValid 0 and langType 1. That
  // is the state a new context has after the sheet's one was freed.
  OPTION_CONTEXT* fresh = GetOptionContext();
  EXPECT_EQ(fresh->briefValid, 0u);
  EXPECT_EQ(fresh->langType, 1);
  // The successful path raises no message box.
  EXPECT_TRUE(boxes_.boxes.empty());
}

// Start page 2 opens the page at index 2 and selects its tree item.
TEST_F(Runners, NonzeroStartPageSelectsTheTreeItemOfThatPage) {
  const WORD ports[4] = {4000, 4001, 4002, 4003};
  std::string selected;
  int active = -1;
  ui::test::OnNextModal([&](ui::Dialog& d) {
    auto& sheet = dynamic_cast<COptPropSheet&>(d);
    selected = sheet.Tree()->GetItemText(sheet.Tree()->GetSelectedItem());
    active = sheet.GetActiveIndex();
    // The caller's ports (4000 first) and mask 0x1F go into the context instead of the values seen
    // when null and 0 are passed.
    EXPECT_EQ(GetOptionContext()->ports[0], 4000);
    EXPECT_EQ(GetOptionContext()->resolutionMask, 0x1Fu);
    d.window()->close();  // the close box ends the modal sheet as well
  });
  EXPECT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, nullptr, 2, 1, 0, ports, 0x1F), 1);
  EXPECT_EQ(selected, "网络");
  EXPECT_EQ(active, 2);
}

// Tree items and page indices are not one-to-one. Item 2 shows page 1 and item 4 shows page 3,
// while item 5 leaves page 3 current.
TEST_F(Runners, TreeClicksSwitchPages) {
  std::vector<int> shown;
  ui::test::OnNextModal([&](ui::Dialog& d) {
    auto& sheet = dynamic_cast<COptPropSheet&>(d);
    const auto& items = sheet.TreeItems();
    ui::test::PickTreeItem(d, kTreeId, items[2]);  // "设备信息"
    shown.push_back(sheet.GetActiveIndex());
    ui::test::PickTreeItem(d, kTreeId, items[4]);  // "通道"
    shown.push_back(sheet.GetActiveIndex());
    ui::test::PickTreeItem(d, kTreeId, items[5]);  // "通道参数": the page already shown
    shown.push_back(sheet.CurrentPage());
    ui::test::Click(d, kBackId);
  });
  EXPECT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, nullptr, 0, 1, 0, nullptr, 0), 1);
  EXPECT_EQ(shown, (std::vector<int>{1, 3, 3}));
}

// Wrong password: no sheet, no message box, result 0. Right password: one modal run, result 1. A
// null handle to either handle variant returns 0.
TEST_F(Runners, DoConfigLogsInRunsAndLogsOut) {
  EXPECT_EQ(QEL_CONFIG_DoConfig("127.0.0.1", sim_->CommandPort(), "admin", "wrong", 0, 1, 0, nullptr, 0), 0);
  EXPECT_TRUE(boxes_.boxes.empty());
  bool ran = false;
  ui::test::OnNextModal([&](ui::Dialog& d) {
    ran = true;
    ui::test::Click(d, kBackId);
  });
  EXPECT_EQ(QEL_CONFIG_DoConfig("127.0.0.1", sim_->CommandPort(), "admin", "123456", 0, 1, 0, nullptr, 0), 1);
  EXPECT_TRUE(ran);
  EXPECT_EQ(QEL_CONFIG_DoConfigByRealHandle(nullptr, nullptr, 0, 1, 0, nullptr, 0), 0);
  EXPECT_EQ(QEL_CONFIG_DoConfigByUserHandle(nullptr, nullptr, 0, 1, 0, nullptr, 0), 0);
}

// No OnNextModal hook is set, so a modal run here would have nothing to end it. The status-5 fault
// on the system parameter read must make the call return 0 before any sheet is shown.
TEST_F(Runners, AFailedDeviceReadShowsNoSheet) {
  sim_->Script(proto::CMD_GET_SYSTEM_PARAM, sim::Fault::Status(5));
  EXPECT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, nullptr, 0, 1, 0, nullptr, 0), 0);
  // After logout the handle no longer maps to a session. DeviceAddress gives an empty string, and
  // the call is refused again.
  QEL_DVR_Logout(user_);
  EXPECT_EQ(DeviceAddress(user_), "");  // a session that is gone has no address
  EXPECT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, nullptr, 0, 1, 0, nullptr, 0), 0);
  // Cleared so TearDown does not log out a second time.
  user_ = nullptr;
}

// Embedded mode passes a registered host widget. The sheet's window replaces the host inside the
// host's parent, and the sheet object outlives calls and sessions.
TEST_F(Runners, EmbeddedSheetTakesTheHostsPlaceAndFollowsANewSession) {
  auto parent = std::make_unique<QWidget>();
  parent->resize(1000, 700);
  auto* host = new QWidget(parent.get());
  host->setGeometry(20, 30, 600, 420);
  parent->show();
  HWND hwnd = ui::RegisterWidget(host);
  QWidget lonely;
  // A host with no parent widget cannot be replaced, so the call returns 0.
  EXPECT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, ui::RegisterWidget(&lonely), 0, 1, 0, nullptr, 0), 0);

  ASSERT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, hwnd, 0, 1, 0, nullptr, 0), 1);
  COptPropSheet* sheet = EmbeddedSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->window()->parentWidget(), parent.get());
  EXPECT_FALSE(host->isVisible());
  // The sheet takes the host's top-left (20, 30). Its width is the host's 600 plus kShift, the
  // back button is hidden and the tree starts at x 0.
  EXPECT_EQ(sheet->window()->geometry().topLeft(), QPoint(20, 30));
  EXPECT_EQ(sheet->window()->width(), 600 + kShift);
  EXPECT_FALSE(sheet->GetDlgItem(kBackId)->IsWindowVisible());
  EXPECT_EQ(sheet->GetDlgItem(kTreeId)->GetWindowRect().left, 0);
  EXPECT_EQ(sheet->PageClasses().size(), 12u);

  // The same session again: the sheet stays and opens the page asked for.
  ASSERT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, hwnd, 3, 1, 0, nullptr, 0), 1);
  // The same object is returned, so nothing was rebuilt for the same session.
  EXPECT_EQ(EmbeddedSheet(), sheet);
  EXPECT_EQ(sheet->GetActiveIndex(), 3);

  // Another session, on a device of another kind: the sheet is made for it.
  QEL_DVR_Logout(user_);
  // Subtype 2 instead of 4 gives 15 pages instead of 12, which shows that the sheet was rebuilt
  // for the new device.
  sim::DeviceProfile p = sim_->Profile();
  p.deviceSubType = 2;
  sim_->SetProfile(p);
  user_ = Login();
  ASSERT_NE(user_, nullptr);
  ASSERT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, hwnd, 0, 1, 0, nullptr, 0), 1);
  ASSERT_NE(EmbeddedSheet(), nullptr);
  EXPECT_EQ(EmbeddedSheet()->UserHandle(), user_);
  EXPECT_EQ(EmbeddedSheet()->PageClasses().size(), 15u);
  EXPECT_EQ(EmbeddedSheet()->HeaderText(), "127.0.0.1--系统状态");

  // The parent window goes away: the next call builds the sheet in the new host's place.
  parent.reset();
  EXPECT_FALSE(EmbeddedSheet()->HasWindow());
  EXPECT_FALSE(IsWindow(hwnd));
  QWidget parent2;
  auto* host2 = new QWidget(&parent2);
  host2->setGeometry(5, 5, 500, 400);
  // A fresh host gives the surviving sheet object a new window under parent2.
  ASSERT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, ui::RegisterWidget(host2), 0, 1, 0, nullptr, 0), 1);
  EXPECT_TRUE(EmbeddedSheet()->HasWindow());
  EXPECT_EQ(EmbeddedSheet()->window()->parentWidget(), &parent2);
}

// Return, Enter and Escape typed into a page's edit must not end the sheet or the page.
TEST_F(Runners, EnterAndEscapeInAPageLeaveTheSheetOpen) {
  bool open = false;
  ui::test::OnNextModal([&](ui::Dialog& d) {
    auto& sheet = dynamic_cast<COptPropSheet&>(d);
    ui::PropertyPage* page = sheet.GetActivePage();
    ui::Edit* edit = nullptr;
    for (const auto& c : page->Controls()) {
      auto* e = dynamic_cast<ui::Edit*>(c.get());
      // Picks the first edit that is enabled and writable, so the keys land on a control that
      // takes input.
      if (e && !edit && e->IsWindowEnabled() && !e->IsReadOnly()) edit = e;
    }
    ASSERT_NE(edit, nullptr);
    ui::test::Type(*page, edit->GetDlgCtrlID(), "45");
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      // Each key is sent straight to the edit's widget, not to the dialog.
      QApplication::sendEvent(edit->widget(), &press);
    }
    // Still running: the back button is clicked from the sheet's own loop
    // (a run the keys ended never gets there).
    QTimer::singleShot(0, d.window(), [&d, &open] {
      open = true;
      ui::test::Click(d, kBackId);  // "返回" still ends it
    });
  });
  // Start page 2 is the page whose edit receives the keys.
  EXPECT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, nullptr, 2, 1, 0, nullptr, 0), 1);
  EXPECT_TRUE(open);
}

TEST_F(Runners, EmbeddedCallsKeepTheShownPagesComboItems) {
  QWidget parent;
  parent.resize(1000, 700);
  auto* host = new QWidget(&parent);
  host->setGeometry(20, 30, 600, 420);
  HWND hwnd = ui::RegisterWidget(host);
  // Collects each combo's item texts on the active page, keyed by control id.
  auto items = [] {
    std::map<int, std::vector<std::string>> all;
    for (const auto& c : EmbeddedSheet()->GetActivePage()->Controls()) {
      if (auto* combo = dynamic_cast<ui::ComboBox*>(c.get())) {
        for (int i = 0; i < combo->GetCount(); ++i) all[c->GetDlgCtrlID()].push_back(combo->GetLBText(i));
      }
    }
    return all;
  };
  // Every call empties the shown page's combos and initialises it again: the
  // network page's template combos (transport, packet size) get their items back.
  for (int call = 1; call <= 3; ++call) {
    // The same session, host and start page on every pass, so each pass redoes the shown page's
    // setup.
    ASSERT_EQ(QEL_CONFIG_DoConfigByUserHandle(user_, hwnd, 2, 1, 0, nullptr, 0), 1);
    const auto shown = items();
    // Exactly three items in this order, and exactly six in 2254, on every call. Any duplication
    // from an earlier call would fail on the second pass.
    EXPECT_EQ(shown.at(2253), (std::vector<std::string>{"TCP", "单播", "组播"})) << "call " << call;
    EXPECT_EQ(shown.at(2254).size(), 6u) << "call " << call;
  }
}

}  // namespace
}  // namespace qel::config
