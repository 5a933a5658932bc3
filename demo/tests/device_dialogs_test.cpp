// The device dialogs of the main window against the simulator on 127.0.0.1:
// the device menus, remote key panel, run status, time synchronisation, live
// parameters, error query, upgrades, local settings and the embedded sheet.
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "demo_sim_fixture.h"
#include "demo_texts.h"
#include "device_dialogs.h"
#include "playback_dlg.h"
#include "qel/ui/menu.h"

namespace qel::demo {
namespace {

namespace p = proto;

// Drives the main window's device dialogs against the simulator. Each test registers the handling
// of the next modal dialog with OnModal or OnNextModal before the click or WM_COMMAND that opens
// it. It then checks what the dialog showed, what the simulator received and which boxes the
// recording service collected. DeviceDialogs adds menu, list-box and config helpers to the
// MainWindow fixture. DeviceUpgrades adds a test image and the upgrade dialog's control ids.
// ConnectionPorts runs the local settings' port check as a table of field, text and add or change.
class DeviceDialogs : public MainWindow {
 protected:
  // Runs action on the next modal dialog and ends it with IDCANCEL afterwards.
  static void OnModal(std::function<void(ui::Dialog&)> action) {
    // The action runs inside the modal run; the dialog is ended with IDCANCEL only if the action
    // did not close it already.
    test::OnNextModal([action](ui::Dialog& d) {
      action(d);
      if (d.InModalRun()) d.EndDialog(ui::IDCANCEL);
    });
  }
  std::vector<std::string> MenuTexts(int kind) {
    // Menus are rebuilt on demand, so each call reflects the current login state.
    dlg_->BuildDeviceMenu(kind);
    std::vector<std::string> texts;
    ui::Menu& m = dlg_->DeviceMenu(kind);
    // Each entry becomes "text=id", so one comparison checks labels and command ids together.
    for (int i = 0; i < m.GetMenuItemCount(); ++i) texts.push_back(m.GetMenuString(static_cast<UINT>(i), ui::MF_BYPOSITION) + "=" + std::to_string(m.GetMenuItemID(i)));
    return texts;
  }
  // Sections with one more record, index, named "second", at the command port.
  static std::string WithSecond(std::string s, int index, uint16_t cmdPort) {
    const std::string count = "DvrCount=" + std::to_string(index);
    // The count must equal index: with DvrCount=2 and index 2 the header becomes DvrCount=3 and
    // the section [dvr0002] is appended.
    s.replace(s.find(count), count.size(), "DvrCount=" + std::to_string(index + 1));
    return s + "[dvr000" + std::to_string(index) + "]\r\nname=second\r\nip=127.0.0.1\r\nuser=admin\r\n" +
           "passwd=123456\r\ncmdport=" + std::to_string(cmdPort) + "\r\n";
  }
  std::vector<std::string> Lines(ui::Dialog& d, int id) {
    std::vector<std::string> lines;
    auto* box = d.Item<ui::ListBox>(id);
    for (int i = 0; i < box->GetCount(); ++i) lines.push_back(box->GetText(i));
    return lines;
  }
};

TEST_F(DeviceDialogs, EachKindOfMenuListsItsDevices) {
  Open(true);
  dlg_->LoginDevice(0);
  using V = std::vector<std::string>;
  // Kind 1 lists only the logged-out sim1 and kind 2 only the logged-in sim0; ids are the base
  // plus device index plus one, so device 1 gets 3002.
  EXPECT_EQ(MenuTexts(1), (V{"全部=3000", "=0", "sim1=3002"}));
  EXPECT_EQ(MenuTexts(2), (V{"全部=4000", "=0", "sim0=4001"}));
  EXPECT_EQ(MenuTexts(3), (V{"sim0=5001"}));
  EXPECT_EQ(MenuTexts(4), (V{"sim0=6001"}));
  EXPECT_EQ(MenuTexts(5), (V{"sim0=7001"}));
  EXPECT_EQ(MenuTexts(6), (V{"sim0=8001"}));
  dlg_->LogoutAll();
  // With no device logged in, each kind shows one entry carrying the bare base id.
  EXPECT_EQ(MenuTexts(3), (V{"无登录=5000"}));
  EXPECT_EQ(MenuTexts(6), (V{"无登录=8000"}));
}

TEST_F(DeviceDialogs, CommandsForADeviceThatLoggedOutSaySo) {
  Open();
  // No device is logged in here, so each of the four commands for device 0 logs one refusal line.
  for (int first : {kRemoteConfigCommand, kRemotePanelCommand, kTimeSyncCommand, kRunStatusCommand}) {
    dlg_->SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(first + 1), 0);
  }
  int lines = 0;
  for (const std::string& l : Log()) lines += l == "当前设备 127.0.0.1 未登录......" ? 1 : 0;
  EXPECT_EQ(lines, 4);
  // A menu command for a device the list does not hold (the list shrank
  // since the menu was built): time synchronisation and run status say so.
  const size_t before = Log().size();
  for (int first : {kTimeSyncCommand, kRunStatusCommand}) {
    // first + 1 + 5 addresses device index 5, which the one-record list does not hold.
    dlg_->SendMessage(ui::WM_COMMAND, static_cast<WPARAM>(first + 1 + 5), 0);
  }
  const std::vector<std::string> log = Log();
  EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()),
            (std::vector<std::string>{"设备连接信息获取失败......", "设备连接信息获取失败......"}));
  // The text parts of these buttons only rebuild their menus.
  const size_t logLines = Log().size();
  // Clicking only the text part of a drop-down button must neither log nor raise a box.
  for (int id : {IDC_REMOTE_PANEL, IDC_TIME_SYNC, IDC_RUN_STATUS}) test::ClickDropDownText(*dlg_, id);
  EXPECT_EQ(Log().size(), logLines);
  EXPECT_TRUE(boxes_.boxes.empty());
}

// ---- remote key panel ----

struct KeyCase {
  int id;
  int key;
  const char* name;
};

TEST_F(DeviceDialogs, EveryKeyButtonSendsItsCodeAndLogsItsName) {
  Open();
  dlg_->LoginAll();
  // Each entry is a panel button id, the key code it must send and the name it must log; codes
  // follow this table, not the id order.
  std::vector<KeyCase> cases = {{1084, 128, "定时"},  {1085, 130, "布/撤防"}, {1086, 129, "移动侦测"},
                                {1087, 133, "云台控制"}, {1088, 135, "键盘锁"}, {1089, 49, "组合画面"},
                                {1090, 1, "开始录像(数字1)"}, {1091, 2, "开始播放(数字2)"},
                                {1092, 3, "停止录像/播放(数字3)"}, {1093, 4, "快退(数字4)"},
                                {1094, 6, "快进(数字5)"}, {1095, 5, "暂停(数字6)"}, {1096, 8, "逐帧播放(数字7)"},
                                {1097, 9, "上一段(数字8)"}, {1098, 16, "下一段(数字9)"},
                                {1099, 7, "回到该录像段首(数字0)"}, {1100, 19, "报警清除"},
                                {1101, 20, "画质选择(+)"}, {1102, 21, "信息显示(-)"}, {1103, 22, "菜单"},
                                {1104, 23, "方向-左"}, {1105, 24, "方向-右"}, {1106, 25, "方向-上"},
                                {1107, 32, "方向-下"}};
  const std::vector<std::string> names = {"通道1", "通道2",  "通道3",  "通道4",  "通道5",  "通道6",
                                          "通道7", "通道8",  "通道9",  "通道10", "通道11", "通道12",
                                          "通道13", "通道14", "通道15", "通道16"};
  // Channel buttons 1068 to 1083 send codes 33 to 48 and log channel names 1 to 16.
  for (int n = 0; n < 16; ++n) cases.push_back({1068 + n, 33 + n, names[n].c_str()});
  // 24 function keys plus 16 channel keys.
  ASSERT_EQ(cases.size(), 40u);
  std::vector<std::string> log;
  std::string title;
  OnModal([&](ui::Dialog& d) {
    title = d.GetWindowText();
    for (const KeyCase& c : cases) test::Click(d, c.id);
    log = Lines(d, 2001);
    // After 40 clicks the newest line is index 39.
    EXPECT_EQ(d.Item<ui::ListBox>(2001)->GetCurSel(), 39) << "the newest line is selected";
    // Button 2002 empties the log list.
    test::Click(d, 2002);
    EXPECT_EQ(d.Item<ui::ListBox>(2001)->GetCount(), 0);
  });
  // The modal handler runs before SendMessage returns, so title and log are filled by the next
  // line.
  dlg_->SendMessage(ui::WM_COMMAND, kRemotePanelCommand + 1, 0);
  EXPECT_EQ(title, "远程面板----127.0.0.1");
  const auto sent = sim_->RequestsFor(p::CMD_VIRTUAL_KEY);
  ASSERT_EQ(sent.size(), cases.size());
  ASSERT_EQ(log.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_FALSE(sent[i].payload.empty());
    // The first payload byte of each virtual-key request is the key code, in click order.
    EXPECT_EQ(sent[i].payload[0], cases[i].key) << cases[i].id;
    EXPECT_EQ(log[i], std::string("按键 ") + cases[i].name + " 操作成功!");
  }
}

TEST_F(DeviceDialogs, RestoreRebootAndRefusalsAreLogged) {
  Open();
  dlg_->LoginAll();
  // Only the virtual-key command fails, so restore (1109) and reboot (1108) still succeed while
  // key 1094 logs a failure.
  sim_->Script(p::CMD_VIRTUAL_KEY, sim::Fault::Status(1));
  std::vector<std::string> log;
  OnModal([&](ui::Dialog& d) {
    test::Click(d, 1109);
    test::Click(d, 1094);
    test::Click(d, 1108);
    log = Lines(d, 2001);
  });
  dlg_->SendMessage(ui::WM_COMMAND, kRemotePanelCommand + 1, 0);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "按键 恢复出厂值 操作成功!");
  EXPECT_EQ(log[1].rfind("按键 快进(数字5) 操作失败!错误原因:", 0), 0u) << log[1];
  EXPECT_EQ(log[2], "远程重新启动操作成功!");
  EXPECT_EQ(sim_->RequestsFor(p::CMD_RESTORE_CONFIG).size(), 1u);

  // Without a valid login: the library's text for an unknown handle.
  CRemoteBoard board(nullptr);
  ASSERT_TRUE(board.Create());
  test::Click(board, 1090);
  const auto lines = Lines(board, 2001);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "按键 开始录像(数字1) 操作失败!错误原因:" + GetErrorText(QEL_DVR_GetLastError()));
  board.DestroyWindow();
}

// ---- run status ----

TEST(RunStatusTexts, FormatTheFieldsOfTheRecord) {
  // 86400 + 3600 + 61 seconds is one day, one hour, one minute and one second; hours run past 24,
  // giving 25:01:01.
  EXPECT_EQ(UptimeText(86400 + 3600 + 61), "25:01:01");
  EXPECT_EQ(RecordKindsText(0), "无");
  // 0x6 sets bits 1 and 2, so two kinds, each followed by a space.
  EXPECT_EQ(RecordKindsText(0x6), "定时 侦测 ");
  EXPECT_EQ(RecordKindsText(0xF), "手工 定时 侦测 报警 ");
  // Values the table does not know give empty text, while 0 gives its own text.
  const std::pair<int, const char*> resolutions[] = {{0, "未知"}, {2, "CIF(PAL)"}, {130, "CIF(NTSC)"},
                                                     {132, "D1(NTSC)"}, {5, ""}, {255, ""}};
  for (const auto& r : resolutions) EXPECT_EQ(ResolutionText(static_cast<uint8_t>(r.first)), r.second) << r.first;
  const std::pair<int, const char*> codecs[] = {{0, "未知"}, {1, "MPEG4"}, {3, "H263"}, {4, "H264"}, {2, ""}};
  for (const auto& c : codecs) EXPECT_EQ(CodecText(static_cast<uint8_t>(c.first)), c.second) << c.first;
  const std::pair<int, const char*> flags[] = {{0, "无"}, {1, "预录 "}, {2, "伴音"}, {3, "预录 伴音"}};
  for (const auto& f : flags) EXPECT_EQ(PreRecordAudioText(static_cast<uint8_t>(f.first)), f.second) << f.first;
  // 500000 MB divided by 1000 is 500.00 G.
  EXPECT_EQ(CapacityText(500000), "500.00 G");
  // 0x80000000 prints as an all-zero date; 365 days plus 3661 seconds after 1970 is 1971-01-01
  // 01:01:01.
  EXPECT_EQ(RunTimeText(0x80000000u), "0000-00-00 00:00:00");
  EXPECT_EQ(RunTimeText(86400 * 365 + 3661), "1971-01-01 01:01:01");
}

TEST_F(DeviceDialogs, RunStatusShowsTheDeviceAndLimitsItsLists) {
  sim::DeviceProfile profile = sim_->Profile();
  // 32 channels on the device, but the channel list is expected to stop at 16.
  profile.channels = 32;
  profile.maxDisks = 2;
  sim_->SetProfile(profile);
  Open();
  dlg_->LoginAll();
  int channels = 0, disks = 0;
  std::string version, state, total;
  OnModal([&](ui::Dialog& d) {
    channels = d.Item<ui::ComboBox>(1116)->GetCount();
    disks = d.Item<ui::ComboBox>(1201)->GetCount();
    version = d.GetDlgItemText(1166);
    state = d.GetDlgItemText(1177);
    total = d.GetDlgItemText(1173);
    test::Pick(d, 1201, 1);
    test::Pick(d, 1116, 15);
  });
  dlg_->SendMessage(ui::WM_COMMAND, kRunStatusCommand + 1, 0);
  EXPECT_EQ(channels, 16);
  EXPECT_EQ(disks, 2);
  // Only the first 15 characters of the firmware version fit the field.
  EXPECT_EQ(version, profile.firmwareVersion.substr(0, 15));
  EXPECT_EQ(state, "活动");
  EXPECT_EQ(total, "1000.00 G");
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(DeviceDialogs, AFailedRefreshKeepsTheFieldsAndSaysSo) {
  Open();
  dlg_->LoginAll();
  std::string before, after;
  OnModal([&](ui::Dialog& d) {
    before = d.GetDlgItemText(1166);
    // The fault is scripted after the dialog has loaded, so only the refresh through 1135 fails.
    sim_->Script(p::CMD_GET_RUN_INFO, sim::Fault::Status(1));
    test::Click(d, 1135);
    after = d.GetDlgItemText(1166);
  });
  dlg_->SendMessage(ui::WM_COMMAND, kRunStatusCommand + 1, 0);
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(after, before);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text.rfind("运行状态获取失败!", 0), 0u);

  // Empty lists (no device information): the first entries are shown, and
  // a null login refreshes nothing.
  CDlgShowRunStatus empty;
  // A null login refreshes nothing and returns false.
  EXPECT_FALSE(CDlgShowRunStatus::RefreshRunStatus(&empty, nullptr));
  // Indexes of -1 stand for empty lists; FormatFields then uses the first disk, and 2500 MB shows
  // as 2.50 G.
  empty.diskIndex_ = -1;
  empty.channelIndex_ = -1;
  empty.run_.struDisk[0].dwCapacityMB = 2500;
  empty.FormatFields();
  EXPECT_EQ(empty.diskTotal_, "2.50 G");
}

// ---- time synchronisation, live parameters, error query ----

TEST_F(DeviceDialogs, TimeSyncAsksAndSetsThePcTime) {
  Open();
  dlg_->LoginAll();
  // The first question is cancelled; with the answer list empty, the second is answered by the
  // service's default, which lets the set proceed.
  boxes_.answers = {ui::IDCANCEL};
  dlg_->SendMessage(ui::WM_COMMAND, kTimeSyncCommand + 1, 0);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].caption, "询问");
  EXPECT_EQ(boxes_.boxes[0].text.rfind("DVR当前时间为", 0), 0u);
  EXPECT_TRUE(sim_->RequestsFor(p::CMD_SET_TIME).empty()) << "cancel sets nothing";

  dlg_->SendMessage(ui::WM_COMMAND, kTimeSyncCommand + 1, 0);
  // Boxes so far: the cancelled question, the second question and the result box.
  ASSERT_EQ(boxes_.boxes.size(), 3u);
  EXPECT_EQ(boxes_.boxes[2].text.rfind("DVR时间已同步为", 0), 0u) << boxes_.boxes[2].text;
  const auto set = sim_->RequestsFor(p::CMD_SET_TIME);
  ASSERT_EQ(set.size(), 1u);
  // The payload starts with a 2-byte year, copied in host byte order.
  ASSERT_GE(set[0].payload.size(), 12u);
  uint16_t year = 0;
  std::memcpy(&year, set[0].payload.data(), 2);
  EXPECT_GE(year, 2024);

  // A failed read of the device time gives one failure box and no question.
  sim_->Script(p::CMD_GET_TIME, sim::Fault::Status(1));
  dlg_->SendMessage(ui::WM_COMMAND, kTimeSyncCommand + 1, 0);
  ASSERT_EQ(boxes_.boxes.size(), 4u);
  EXPECT_EQ(boxes_.boxes[3].text.rfind("DVR时间获取失败!", 0), 0u);
}

TEST_F(DeviceDialogs, LiveParametersNeedAPreviewAndHelpDoesNot) {
  Open();
  test::Click(*dlg_, IDC_LIVE_HELP);
  test::Click(*dlg_, IDC_LIVE_GET);
  test::Click(*dlg_, IDC_LIVE_SET);
  ASSERT_EQ(boxes_.boxes.size(), 3u);
  EXPECT_EQ(boxes_.boxes[0].text, "通道切换(1~16; 0-当前现场; <0 表示现场切换到相应的多画面组合)");
  EXPECT_EQ(boxes_.boxes[1].text, "未开启预览");
  EXPECT_EQ(boxes_.boxes[2].text, "未开启预览");
  // List entry 19 maps to parameter code 51.
  EXPECT_EQ(LiveParameterCode(19), 51);
  EXPECT_EQ(std::string(LiveParameterHelp(19)).rfind("云台PTZ控制\n\n\r\t0-向上移动\n", 0), 0u);
}

TEST_F(DeviceDialogs, ThePtzParameterGoesInTheUpperHalf) {
  Open();
  dlg_->LoginAll();
  Preview(0);
  ASSERT_NE(Play(0).realHandle, nullptr);
  test::Pick(*dlg_, IDC_LIVE_PARAMETER, 19);
  test::Retype(*dlg_, IDC_LIVE_VALUE, "3");
  sim_->ClearRequests();
  test::Click(*dlg_, IDC_LIVE_SET);
  ASSERT_FALSE(boxes_.boxes.empty());
  EXPECT_EQ(boxes_.boxes.back().text, "设置成功");
  bool found = false;
  for (const sim::SimRequest& r : sim_->Requests()) {
    for (size_t i = 0; i + 4 <= r.payload.size(); ++i) {
      uint32_t v = 0;
      std::memcpy(&v, r.payload.data() + i, 4);
      // Every 4-byte window of every payload is scanned, since the test does not fix the value's
      // offset.
      if (v == 0x00030000u) found = true;
    }
  }
  // 3 << 16 is 0x00030000, the value 3 in the upper half.
  EXPECT_TRUE(found) << "the value 3 << 16 reaches the device";
}

TEST_F(DeviceDialogs, ErrorQueryLogsTheText) {
  Open();
  test::Retype(*dlg_, IDC_ERROR_NUMBER, "0");
  test::Click(*dlg_, IDC_ERROR_QUERY);
  test::Retype(*dlg_, IDC_ERROR_NUMBER, "99999");
  test::Click(*dlg_, IDC_ERROR_QUERY);
  const auto log = Log();
  ASSERT_GE(log.size(), 2u);
  // Error 0 gets the library's text; 99999 gets the unknown-code text.
  EXPECT_EQ(log[log.size() - 2], "err=0, info=" + GetErrorText(0));
  EXPECT_EQ(log.back(), "err=99999, info===无效错误码==");
}

// Text that is not a number in the live value makes every handler that reads
// the controls show the exchange's box and stop: nothing goes to the device,
// no result box or log line follows, the preview and the grid stay.
TEST_F(DeviceDialogs, ARefusedFieldStopsEveryHandlerThatReadsTheControls) {
  Open();
  dlg_->LoginAll();
  Preview(0);
  ASSERT_NE(Play(0).realHandle, nullptr);
  test::Pick(*dlg_, IDC_LIVE_PARAMETER, 19);  // PTZ: a set would move the camera
  // The live value is not a number while the error number is valid, so any refusal comes from the
  // live value field.
  test::Retype(*dlg_, IDC_LIVE_VALUE, "abc");
  test::Retype(*dlg_, IDC_ERROR_NUMBER, "5");
  struct Case {
    const char* name;
    std::function<void()> press;
  };
  const Case cases[] = {
      {"live set", [&] { test::Click(*dlg_, IDC_LIVE_SET); }},
      {"live get", [&] { test::Click(*dlg_, IDC_LIVE_GET); }},
      {"live help", [&] { test::Click(*dlg_, IDC_LIVE_HELP); }},
      {"error query", [&] { test::Click(*dlg_, IDC_ERROR_QUERY); }},
      {"preview (stop)", [&] { test::Click(*dlg_, IDC_PREVIEW); }},
      {"split", [&] { test::Pick(*dlg_, IDC_SPLIT, 0); }},
      {"alarm receiving", [&] { test::Click(*dlg_, IDC_ALARM_RECEIVE); }},
      {"debug level", [&] { test::Pick(*dlg_, IDC_DEBUG_LEVEL, 3); }},
  };
  for (const Case& c : cases) {
    // Boxes, requests and the log length are reset per case so each case is judged alone.
    boxes_.boxes.clear();
    sim_->ClearRequests();
    const size_t logLines = Log().size();
    c.press();
    std::vector<std::string> texts;
    for (const auto& b : boxes_.boxes) texts.push_back(b.text);
    // Exactly one box, the exchange's integer prompt, and no result box after it.
    EXPECT_EQ(texts, std::vector<std::string>{"请输入一个整数。"}) << c.name;
    EXPECT_TRUE(sim_->RequestsFor(p::CMD_SET_VIDEO_STREAM_PARA).empty()) << c.name;
    EXPECT_TRUE(sim_->RequestsFor(p::CMD_GET_VIDEO_STREAM_PARA).empty()) << c.name;
    EXPECT_EQ(Log().size(), logLines) << c.name << ": " << ::testing::PrintToString(Log());
    EXPECT_NE(Play(0).realHandle, nullptr) << c.name;
    EXPECT_TRUE(dlg_->VideoWnd(15).IsWindowVisible()) << c.name << ": the 4 x 4 grid stays";
  }
}

// ---- upgrades ----

class DeviceUpgrades : public DeviceDialogs {
 protected:
  // Bytes follow i * 7 truncated to a char, a non-constant pattern; each call rewrites the same
  // file.
  std::string Image(size_t bytes) {
    const std::string path = dir_ + "/image.bin";
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 7);
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  // Opens the upgrade dialog; action runs in it.
  void InUpgrade(const std::function<void(CDlgRemoteUpgrade&)>& action) {
    // IDC_UPGRADE opens a CDlgRemoteUpgrade, so the modal dialog is cast to it.
    OnModal([&](ui::Dialog& d) { action(static_cast<CDlgRemoteUpgrade&>(d)); });
    test::Click(*dlg_, IDC_UPGRADE);
  }
  // The main window with its devices logged in; device 0 upgrades on the
  // simulator's upgrade port, which treats connections as o says.
  void LoggedIn(bool withWrongPassword = false, const sim::UpgradeOptions& o = {}) {
    Open(withWrongPassword);
    dlg_->LoginAll();
    // StartRow sends to the device's downport, so pointing it at the simulator's upgrade port
    // routes the image there.
    list_->Device(0)->downport = sim_->UpgradePort();
    sim_->SetUpgradeOptions(o);
  }
  // List 1000, column 5: the state column of the upgrade table.
  static std::string State(ui::Dialog& d, int row = 0) { return d.Item<ui::ListCtrl>(1000)->GetItemText(row, 5); }
  void SetFile(ui::Dialog& d, const std::string& path) {
    // The queued path answers the next file dialog; 1109 browses, and 1111 sets the path on the
    // selected row.
    boxes_.paths.push_back(path);
    test::Click(d, 1109);
    test::Click(d, 1111);
  }
};

TEST_F(DeviceUpgrades, AnImageIsSentToTheDevicesOwnPortAndShowsOneHundredPerCent) {
  // The wrong-password device stays logged out, leaving one row.
  LoggedIn(true);
  const std::string image = Image(200000);
  InUpgrade([&](CDlgRemoteUpgrade& d) {
    auto* rows = d.Item<ui::ListCtrl>(1000);
    ASSERT_EQ(rows->GetItemCount(), 1) << "the logged-in device only";
    EXPECT_EQ(rows->GetItemText(0, 1), "00");
    SetFile(d, image);
    EXPECT_EQ(rows->GetItemText(0, 4), image);
    test::Click(d, 1110);
    EXPECT_TRUE(WaitFor([&] {
      // The progress tick is called directly instead of waiting for the 500 ms timer.
      d.UpdateProgress();
      return State(d) == "100%[升级文件发送完毕,请耐心等待]";
    })) << State(d);
    EXPECT_EQ(d.Item<ui::Progress>(1112)->GetPos(), 100);
    EXPECT_EQ(test::ClippedColumnTexts(d), std::vector<std::string>{}) << "the state is shown whole";
    // A second start of the same row is refused with a box, since the record holds a handle.
    test::Click(d, 1110);
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_EQ(boxes_.boxes.back().text, "已在升级过程中");
  });
  // The simulator must record exactly one upgrade whose digest matched the image.
  EXPECT_TRUE(sim_->WaitForUpgrades(
      [](const std::vector<sim::SimUpgrade>& u) { return u.size() == 1 && u[0].digestOk; }, 15000));
  // The upgrade belongs to the device: a dialog opened again shows it and
  // starts no second one.
  InUpgrade([&](CDlgRemoteUpgrade& d) {
    EXPECT_EQ(State(d), "100%[升级文件发送完毕,请耐心等待]");
    // Start all (1135) leaves the running row unchanged; stop (1113) then closes it.
    test::Click(d, 1135);
    test::Click(d, 1113);
    EXPECT_EQ(State(d), "当前升级已关闭");
  });
  // Reopening and starting all started no second upgrade.
  EXPECT_EQ(sim_->Upgrades().size(), 1u);
  EXPECT_EQ(list_->Device(0)->upgradeHandle, nullptr);
}

TEST_F(DeviceUpgrades, EachRowUsesItsOwnDevice) {
  sim::DeviceSim second;
  ASSERT_TRUE(second.Start(0, "127.0.0.1", 0));
  // Device 2 is the second simulator; device 1 (a wrong password) stays logged out.
  Open(true);
  // The config is rewritten with a third record at index 2 and reloaded into the same list.
  WriteConfig(WithSecond(DeviceSections(true), 2, second.CommandPort()));
  ASSERT_TRUE(list_->LoadConfig());
  dlg_->LoginAll();
  list_->Device(0)->downport = sim_->UpgradePort();
  list_->Device(2)->downport = second.UpgradePort();
  ASSERT_NE(list_->Device(2)->loginHandle, nullptr);
  const std::string image = Image(50000);
  InUpgrade([&](CDlgRemoteUpgrade& u) {
    auto* rows = u.Item<ui::ListCtrl>(1000);
    ASSERT_EQ(rows->GetItemCount(), 2);
    EXPECT_EQ(rows->GetItemText(0, 1), "00");
    // Rows 0 and 1 map to devices 0 and 2; device 1 has no row.
    EXPECT_EQ(rows->GetItemText(1, 1), "02");
    SetFile(u, image);
    // Selecting row 1 first makes the second Set apply to device 2.
    test::ClickRow(u, 1000, 1);
    SetFile(u, image);
    test::Click(u, 1135);
  });
  for (sim::DeviceSim* s : {sim_.get(), &second}) {
    EXPECT_TRUE(s->WaitForUpgrades(
        [](const std::vector<sim::SimUpgrade>& v) { return v.size() == 1 && v[0].digestOk; }, 15000));
  }
  dlg_->LogoutAll();
  second.Stop();
}

TEST_F(DeviceUpgrades, ADroppedConnectionShowsAsFailed) {
  sim::UpgradeOptions o;
  // The simulator closes the upgrade connection after 1000 bytes.
  o.closeAfterBytes = 1000;
  LoggedIn(false, o);
  // More than the connection's buffers hold, so that the sender sees the drop.
  const std::string image = Image(32 << 20);
  InUpgrade([&](CDlgRemoteUpgrade& d) {
    SetFile(d, image);
    test::Click(d, 1110);
    EXPECT_TRUE(WaitFor([&] {
      d.UpdateProgress();
      return State(d) == "升级失败";
    })) << State(d);
    // A failed row yields no positive percent, so the bar stays at 0.
    EXPECT_EQ(d.Item<ui::Progress>(1112)->GetPos(), 0);
  });
  // UpdateProgress cleared the failed handle in the record.
  EXPECT_EQ(list_->Device(0)->upgradeHandle, nullptr);
}

TEST_F(DeviceUpgrades, StartAllSaysWhyARowIsSkippedAndLogOutEndsTheUpgrade) {
  sim::UpgradeOptions o;
  o.holdAfterBytes = 1000;
  LoggedIn(false, o);
  InUpgrade([&](CDlgRemoteUpgrade& d) {
    // No file chosen yet: start all writes the refusal into the row's state instead of a box.
    test::Click(d, 1135);
    EXPECT_EQ(State(d), "请先选择文件");
    SetFile(d, Image(100000));
    test::Click(d, 1135);
    EXPECT_EQ(State(d), "00%");
  });
  ASSERT_NE(list_->Device(0)->upgradeHandle, nullptr);
  // The simulator holds the connection after 1000 bytes, keeping the upgrade running.
  EXPECT_TRUE(sim_->WaitForUpgrades([](const std::vector<sim::SimUpgrade>& u) { return u.size() == 1 && u[0].held; },
                                    15000));
  // Logging out clears the device's upgrade handle.
  dlg_->LogoutAll();
  EXPECT_EQ(list_->Device(0)->upgradeHandle, nullptr);
  // Releasing the held upgrade lets the simulator see its connection end.
  sim_->ReleaseUpgrades();
  EXPECT_TRUE(sim_->WaitForUpgrades([](const std::vector<sim::SimUpgrade>& u) { return u.size() == 1 && u[0].ended; },
                                    15000));
}

// ---- local settings ----

TEST_F(DeviceDialogs, LocalSettingsAddEditAndDeleteRecords) {
  Open(true);
  // A logged-in device makes the local settings refuse to open, with one box.
  dlg_->LoginDevice(0);
  test::Click(*dlg_, IDC_LOCAL_SETTINGS);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "进行本地配置前请先注销所有DVR连接!");
  dlg_->LogoutAll();

  int proposed = 0;
  OnModal([&](ui::Dialog& d) {
    auto* rows = d.Item<ui::ListCtrl>(1000);
    ASSERT_EQ(rows->GetItemCount(), 2);
    // Column 8 shows the password mask, not the password.
    EXPECT_EQ(rows->GetItemText(1, 8), kPasswordMask);
    // Add: number 3, a new address and talk port.
    test::OnNextModal([&](ui::Dialog& c) {
      // The number the add dialog proposes is read before anything is typed.
      proposed = c.GetDlgItemInt(1022);
      c.Item<ui::IpAddress>(1015)->SetAddress(inet_addr("127.0.0.9"));
      test::Retype(c, 1011, "third");
      test::Retype(c, 1018, "4321");
      test::Click(c, ui::IDOK);
    });
    // 1001 opens the add dialog; the new record becomes row 2.
    test::Click(d, 1001);
    ASSERT_EQ(rows->GetItemCount(), 3);
    EXPECT_EQ(rows->GetItemText(2, 6), "4321");
    // Edit the new row: the talk port stays.
    test::OnNextModal([&](ui::Dialog& c) {
      EXPECT_EQ(c.GetDlgItemText(1018), "4321");
      test::Retype(c, 1011, "renamed");
      test::Click(c, ui::IDOK);
    });
    // A double-click opens the change dialog for that row.
    test::DoubleClickRow(d, 1000, 2);
    EXPECT_EQ(rows->GetItemText(2, 1), "renamed");
    // Delete the middle row: the last becomes number 2.
    test::ClickRow(d, 1000, 1);
    // 1003 deletes the selected row 1, and the rows after it are renumbered.
    test::Click(d, 1003);
    ASSERT_EQ(rows->GetItemCount(), 2);
    EXPECT_EQ(rows->GetItemText(1, 0), "2");
    EXPECT_EQ(rows->GetItemText(1, 1), "renamed");
  });
  test::Click(*dlg_, IDC_LOCAL_SETTINGS);
  EXPECT_EQ(proposed, 3);
  // A fresh load of the file shows that the edits were written.
  CDvrConnManager again(ConfigPath());
  ASSERT_TRUE(again.LoadConfig());
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(FieldText(again.Device(1)->name), "renamed");
  EXPECT_EQ(again.Device(1)->audioport, 4321);
  // The deleted record's name is gone from the file.
  EXPECT_EQ(ReadConfig().find("sim1"), std::string::npos);
}

// ---- the ports of the connection dialog ----

struct PortField {
  int id;
  const char* name;
  // Pointer to the port field of the record, so one table covers all four ports.
  uint16_t tagDVR_CONNINFO::*port;
};
const PortField kPortFields[] = {{1012, "命令端口", &tagDVR_CONNINFO::cmdport},
                                 {1016, "现场端口", &tagDVR_CONNINFO::sceneport},
                                 {1018, "对讲端口", &tagDVR_CONNINFO::audioport},
                                 {1017, "下载端口", &tagDVR_CONNINFO::downport}};
// 1 and 65535 are the edges that fit; 0, 65536, 99999 and empty text must be refused.
const char* const kPortTexts[] = {"0", "1", "65535", "65536", "99999", ""};

// A field of the add dialog (edit false) or of the change dialog (edit true)
// and the text the operator types into it.
class ConnectionPorts : public DemoFilesTest,
                        public ::testing::WithParamInterface<std::tuple<PortField, const char*, bool>> {};

// A record holds 16 bits a port: a port outside 1..65535 is refused with a
// box naming the field and the range, nothing is saved, and the dialog stays
// open with the field focused, so the operator types another value there.
TEST_P(ConnectionPorts, APortOutsideTheRangeIsRefusedNamingTheField) {
  const PortField& field = std::get<0>(GetParam());
  const char* const text = std::get<1>(GetParam());
  const bool edit = std::get<2>(GetParam());
  ASSERT_TRUE(ui::EnsureApplication());
  ui::RecordingDialogService boxes;
  // One record with all four ports set, to compare against after a refusal.
  WriteConfig("[Globe]\r\nDvrCount=1\r\n[dvr0000]\r\nname=first\r\nip=10.0.0.1\r\nuser=admin\r\n"
              "passwd=123456\r\ncmdport=3721\r\nsceneport=3720\r\ndownport=3722\r\naudioport=3720\r\n");
  CDvrConnManager list(ConfigPath());
  ASSERT_TRUE(list.LoadConfig());
  const std::string fileBefore = ReadConfig();
  const tagDVR_CONNINFO recordBefore = *list.Device(0);
  // What the refusal left: the file, the list and where the focus is.
  std::string fileAtRefusal;
  int countAtRefusal = -1;
  std::vector<uint16_t> portsAtRefusal;
  bool focusOnField = false;
  CDlgLocalSetting settings(&list);
  test::OnNextModal([&](ui::Dialog& d) {
    test::OnNextModal([&](ui::Dialog& c) {
      if (!edit) {
        auto* ip = c.Item<ui::IpAddress>(1015);
        // A new record needs an address; the fields are typed as 10.0.0.2.
        for (int i = 0; i < 4; ++i) ip->UserTypeField(i, i == 0 ? "10" : i == 3 ? "2" : "0");
      }
      // Clearing, backspacing and typing mimic keyboard entry into the field.
      test::Retype(c, field.id, "");
      test::Backspace(c, field.id);
      test::Type(c, field.id, text);
      test::Click(c, ui::IDOK);
      // No box means the value was accepted and the dialog has closed.
      if (boxes.boxes.empty()) return;
      fileAtRefusal = ReadConfig();
      countAtRefusal = list.Count();
      for (const PortField& f : kPortFields) portsAtRefusal.push_back(list.Device(0)->*f.port);
      // After the refusal, focus must be on the refused field.
      focusOnField = c.window()->focusWidget() == c.GetDlgItem(field.id)->widget();
      // A valid value then closes the dialog, so the outer flow continues.
      test::Retype(c, field.id, "8000");
      test::Click(c, ui::IDOK);
    });
    if (edit) {
      test::DoubleClickRow(d, 1000, 0);
    } else {
      test::Click(d, 1001);
    }
    // OK on the settings dialog closes it after the add or change.
    test::Click(d, ui::IDOK);
  });
  settings.DoModal();

  char* end = nullptr;
  // The expected outcome is computed from the text: empty text fails the first test, 99999 the
  // range.
  const unsigned long typed = std::strtoul(text, &end, 10);
  const bool fits = *text != '\0' && typed >= 1 && typed <= 65535;
  if (!fits) {
    ASSERT_EQ(boxes.boxes.size(), 1u) << "refused once, with a box";
    EXPECT_EQ(boxes.boxes[0].text, std::string(field.name) + "的取值范围为1到65535,请重新输入!");
    EXPECT_EQ(fileAtRefusal, fileBefore);
    EXPECT_EQ(countAtRefusal, 1);
    std::vector<uint16_t> portsBefore;
    for (const PortField& f : kPortFields) portsBefore.push_back(recordBefore.*f.port);
    EXPECT_EQ(portsAtRefusal, portsBefore);
    EXPECT_TRUE(focusOnField);
  } else {
    EXPECT_TRUE(boxes.boxes.empty());
  }
  // The value taken: the one typed, or the one typed after the refusal.
  CDvrConnManager saved(ConfigPath());
  ASSERT_TRUE(saved.LoadConfig());
  // A change keeps one record; an add makes two.
  ASSERT_EQ(saved.Count(), edit ? 1 : 2);
  ASSERT_EQ(list.Count(), saved.Count());
  // The saved port is the typed value if it fits, otherwise the 8000 typed after the refusal.
  EXPECT_EQ(saved.Device(saved.Count() - 1)->*field.port, fits ? typed : 8000);
  EXPECT_EQ(list.Device(list.Count() - 1)->*field.port, fits ? typed : 8000);
}

// 4 fields times 6 texts times 2 modes gives 48 cases, named like add_1012_65535 or
// change_1017_empty.
INSTANTIATE_TEST_SUITE_P(Table, ConnectionPorts,
                         ::testing::Combine(::testing::ValuesIn(kPortFields), ::testing::ValuesIn(kPortTexts),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           const char* text = std::get<1>(info.param);
                           return std::string(std::get<2>(info.param) ? "change_" : "add_") +
                                  std::to_string(std::get<0>(info.param).id) + "_" + (*text ? text : "empty");
                         });

// The add dialog's password starts from the default-password setting, which
// the local settings edit and keep protected in config.ini beside the list.
TEST_F(DeviceDialogs, TheAddDialogStartsFromTheDefaultPasswordSetting) {
  Open();
  const struct {
    std::string setting;  // typed and set in the local settings; the add dialog shows it
    const char* box;
  } cases[] = {{"", "默认密码已清除"}, {"s3cret", "默认密码已设置"}, {"", "默认密码已清除"}};
  std::string lastShown = "unset";
  for (const auto& c : cases) {
    boxes_.boxes.clear();
    OnModal([&](ui::Dialog& d) {
      // Backspaces remove the field's current text before the new setting is typed.
      test::Backspace(d, 1004, static_cast<int>(d.GetDlgItemText(1004).size()));
      test::Type(d, 1004, c.setting);
      // 1005 applies the setting and raises the box checked below.
      test::Click(d, 1005);
      test::OnNextModal([&](ui::Dialog& add) {
        lastShown = add.GetDlgItemText(1014);
        test::Click(add, ui::IDCANCEL);
      });
      // The add dialog (1001) shows the setting in field 1014.
      test::Click(d, 1001);
    });
    test::Click(*dlg_, IDC_LOCAL_SETTINGS);
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_EQ(boxes_.boxes[0].text, c.box);
    EXPECT_EQ(lastShown, c.setting);
    EXPECT_EQ(ReadConfig().find("s3cret"), std::string::npos) << "never stored in the clear";
    // The setting is stored under the qelsec1 prefix only while it is non-empty.
    EXPECT_EQ(ReadConfig().find("DefaultPasswd=qelsec1:") != std::string::npos, !c.setting.empty()) << ReadConfig();
    if (c.setting.empty()) continue;
    // A save of the list keeps the setting; a dialog opened again shows it (masked).
    ASSERT_TRUE(list_->SaveConfig());
    CDlgLocalSetting again(list_.get());
    ASSERT_TRUE(again.Create());
    EXPECT_EQ(again.GetDlgItemText(1004), c.setting);
    again.DestroyWindow();
  }
}

// The configuration sheet's boxes carry the sheet's title; the demo's own
// boxes, the exit question among them, keep the program's name afterwards.
TEST_F(DeviceDialogs, TheSheetsNameStaysWithTheSheet) {
  const std::string programName = ui::AppName();
  ui::SetAppName("QELDemo");  // as the program's start does
  Open();
  dlg_->LoginAll();
  OnModal([](ui::Dialog& sheet) { sheet.MessageBox("页面的提示"); });
  dlg_->SendMessage(ui::WM_COMMAND, kRemoteConfigCommand + 1, 0);
  // Answering No to the exit question keeps the program running.
  boxes_.answers.push_back(ui::IDNO);
  test::Click(*dlg_, ui::IDOK);
  ui::SetAppName(programName);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[0].text, "页面的提示");
  // A box raised by the sheet carries the sheet's caption, not the program name.
  EXPECT_EQ(boxes_.boxes[0].caption, "配置");
  EXPECT_EQ(boxes_.boxes[1].text, "您是否确信退出程序!");
  EXPECT_EQ(boxes_.boxes[1].caption, "QELDemo");
}

// ---- the combined configuration ----

TEST_F(DeviceDialogs, TheEmbeddedSheetFollowsTheTreeAndItsLoginEndsWithTheDialog) {
  sim::DeviceSim second;
  ASSERT_TRUE(second.Start(0, "127.0.0.1", 0));
  Open();
  WriteConfig(WithSecond(DeviceSections(false), 1, second.CommandPort()));
  ASSERT_TRUE(list_->LoadConfig());
  OnModal([&](ui::Dialog& d) {
    auto* tree = d.Item<ui::TreeCtrl>(1145);
    const auto items = tree->ItemsInInsertionOrder();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(tree->GetItemText(items[1]), "second");
    tree->SelectItem(items[0]);
    // Choosing the first device opens one session on the first simulator.
    EXPECT_EQ(sim_->Sessions().size(), 1u);
    tree->SelectItem(items[1]);
    // Choosing the second logs the first out and opens a session on the second simulator.
    EXPECT_TRUE(WaitFor([&] { return sim_->Sessions().empty(); })) << "the first login ends";
    EXPECT_EQ(second.Sessions().size(), 1u);
  });
  test::ClickDropDownText(*dlg_, IDC_REMOTE_CONFIG);
  // Closing the dialog ends the sheet's remaining login.
  EXPECT_TRUE(WaitFor([&] { return second.Sessions().empty(); })) << "the sheet's login ends with the dialog";
  // The streamed box text is evaluated only when the check fails, so index 0 exists then.
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
  second.Stop();
}

// The place of the sheet as drawn: one colour when nothing is shown there.
bool SheetPlaceIsEmpty(ui::Dialog& config) {
  // Control 1146 marks where the sheet is drawn.
  const RECT r = config.GetDlgItem(1146)->GetWindowRect();
  const QImage shot = config.window()->grab(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top)).toImage();
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      // Every pixel must equal the top-left one for the place to count as empty.
      if (shot.pixel(x, y) != shot.pixel(0, 0)) return false;
    }
  }
  return true;
}

// A choice whose login fails leaves the place of the sheet empty: the sheet
// of the previous choice, logged out by then, does not stay on screen.
TEST_F(DeviceDialogs, AFailedLoginLeavesThePlaceOfTheSheetEmpty) {
  Open(true);  // the second record has a wrong password
  OnModal([&](ui::Dialog& d) {
    auto* tree = d.Item<ui::TreeCtrl>(1145);
    const auto items = tree->ItemsInInsertionOrder();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(SheetPlaceIsEmpty(d)) << "nothing is chosen yet";
    tree->SelectItem(items[0]);
    ASSERT_EQ(sim_->Sessions().size(), 1u);
    EXPECT_FALSE(SheetPlaceIsEmpty(d)) << "the sheet of the first device is shown";
    tree->SelectItem(items[1]);
    EXPECT_TRUE(WaitFor([&] { return sim_->Sessions().empty(); })) << "the first login ends";
    EXPECT_TRUE(SheetPlaceIsEmpty(d)) << "the failed login shows no sheet";
    tree->SelectItem(items[0]);
    EXPECT_FALSE(SheetPlaceIsEmpty(d)) << "choosing the first device again shows its sheet";
  });
  test::ClickDropDownText(*dlg_, IDC_REMOTE_CONFIG);
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
}

}  // namespace
}  // namespace qel::demo

namespace qel::demo {
namespace {

// Each dialog is created non-modal and checked for clipped control texts and column headers.
TEST_F(DeviceDialogs, TheTextsOfTheNewDialogsFit) {
  Open();
  CRemoteBoard board(nullptr);
  CDlgShowRunStatus status;
  CDlgRemoteUpgrade upgrade(list_.get());
  CDlgLocalSetting settings(list_.get());
  CDlgConfig config(list_.get());
  CDlgPlayBack playback(dlg_.get());
  ui::Dialog* dialogs[] = {&board, &status, &upgrade, &settings, &config, &playback};
  for (ui::Dialog* d : dialogs) {
    ASSERT_TRUE(d->Create());
    EXPECT_TRUE(test::ClippedTexts(*d).empty()) << d->GetWindowText() << ": " << test::ClippedTexts(*d)[0];
    EXPECT_EQ(test::ClippedColumnTexts(*d), std::vector<std::string>{}) << d->GetWindowText();
  }
  // The playback dialog's page is a separate window and is checked on its own.
  EXPECT_TRUE(test::ClippedTexts(playback.Page()).empty()) << test::ClippedTexts(playback.Page())[0];
  EXPECT_EQ(test::ClippedColumnTexts(playback.Page()), std::vector<std::string>{});
  for (ui::Dialog* d : dialogs) d->DestroyWindow();
}

}  // namespace
}  // namespace qel::demo
