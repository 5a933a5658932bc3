// The main window driven as a user drives it, against the device simulator on
// 127.0.0.1: log-in lines, the grid, TCP and RTP previews, PTZ and presets,
// channel titles, captures and recordings, notifications, alarms, talks and
// what a log-out leaves behind.
#include <QIcon>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "QELAssist.h"
#include "commands.h"
#include "demo_dialogs.h"
#include "demo_sim_fixture.h"
#include "demo_test_env.h"
#include "demo_texts.h"
#include "main_dlg.h"
#include "main_dlg_ids.h"
#include "qel/devicesim/devicesim.h"
#include "qel/text.h"
#include "qel/ui/services.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "records.h"
#include "run_again.h"
#include "video_wnd.h"

namespace qel::demo {
namespace {

// Opening the window shows a 4 x 4 grid: split index 3 gives n = 3 + 1 = 4 cells a side, the same
// n = splitIndex + 1 rule the grid cases below use. No control's text is clipped. The title says
// no preview is running. The icon is the program's own, checked by one pixel of its 32 x 32
// picture.
TEST_F(MainWindow, StartsWithAFourByFourGridAndWindowZeroSelected) {
  Open();
  EXPECT_TRUE(test::ClippedTexts(*dlg_).empty());
  EXPECT_EQ(dlg_->GetWindowText(), "QELDemo 窗口未预览");
  const QIcon icon = dlg_->window()->windowIcon();
  ASSERT_FALSE(icon.isNull()) << "the program's own icon, not the window system's default";
  const QImage picture = icon.pixmap(32, 32).toImage();
  EXPECT_EQ(picture.size(), QSize(32, 32));
  EXPECT_EQ(picture.pixelColor(16, 4), QColor(0, 128, 128));
  int shown = 0;
  // All kVideoWindows windows are counted, so the 16 shown means the windows outside the 4 x 4
  // grid stay hidden.
  for (int i = 0; i < kVideoWindows; ++i) shown += dlg_->VideoWnd(i).IsWindowVisible() ? 1 : 0;
  EXPECT_EQ(shown, 16);
  EXPECT_EQ(dlg_->VideoWnd(0).border(), kBorderSelected);
  EXPECT_EQ(dlg_->VideoWnd(1).border(), kBorderNormal);
  EXPECT_EQ(dlg_->Item<ui::ComboBox>(IDC_SPLIT)->GetCurSel(), 3);
}

// Another program holds the alarm port for TCP, UDP or both: the log names
// the side that could not be opened, or says the listener did not start.
struct TakenAlarmPort {
  // Test name suffix, taken from this field by the instantiation's name lambda.
  const char* name;
  // True when the test keeps its TCP socket on the alarm port, so the listener cannot open its TCP
  // side.
  bool tcp;
  // True when a UDP socket is bound on the same port number, so the listener cannot open its UDP
  // side.
  bool udp;
  const char* line;  // after "报警监听端口 <port>"
};

// Runs the MainWindow fixture once per TakenAlarmPort value.
class MainWindowAlarmPort : public MainWindow, public ::testing::WithParamInterface<TakenAlarmPort> {};

// The port is chosen free, the chosen sides are taken by this test's own sockets, and only then is
// the window opened. Its listener then meets exactly the sides the case names.
TEST_P(MainWindowAlarmPort, EachSideThatCannotBeOpenedIsLogged) {
  const TakenAlarmPort c = GetParam();
  // FreePort(true) hands back an open TCP socket and PortOf reads its port, so the TCP side stays
  // taken for as long as the socket is open.
  const int tcp = FreePort(true);
  const int port = PortOf(tcp);
  // Closing the socket at once frees the TCP side for the UDP-only case.
  if (!c.tcp) close(tcp);
  // The UDP socket is always created, so the close at the end is valid in every case, but it is
  // bound only when the case takes the UDP side.
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (c.udp) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  // The window is opened with the taken port, so its alarm listener meets the occupied sides.
  Open(false, port);
  const std::string prefix = "报警监听端口 " + std::to_string(port);
  int lines = 0;
  // rfind(prefix, 0) == 0 is a starts-with test. Exactly one line may start with the prefix, so a
  // double failure gives the combined line and not two per-side lines.
  for (const std::string& l : Log()) lines += l.rfind(prefix, 0) == 0 ? 1 : 0;
  EXPECT_EQ(lines, 1) << ::testing::PrintToString(Log());
  EXPECT_TRUE(LogHas(prefix + c.line)) << ::testing::PrintToString(Log());
  if (c.tcp) close(tcp);
  close(udp);
}

// The lambda names each case after its name field, e.g.
// Sides/MainWindowAlarmPort.EachSideThatCannotBeOpenedIsLogged/Both.
INSTANTIATE_TEST_SUITE_P(
    Sides, MainWindowAlarmPort,
    ::testing::Values(TakenAlarmPort{"Tcp", true, false, " 的TCP端启动失败, 只接收UDP报警"},
                      TakenAlarmPort{"Udp", false, true, " 的UDP端启动失败, 只接收TCP报警"},
                      TakenAlarmPort{"Both", true, true, " 启动失败, 错误原因=设置SOCKET出错"}),
    [](const auto& info) { return std::string(info.param.name); });

// Clicking the text part of the log-in drop-down logs in every device: device 0 is accepted with
// its information lines, and device 1 is refused for its user name and password.
TEST_F(MainWindow, LogInWritesTheDeviceInformationOrTheReason) {
  Open(true);
  test::ClickDropDownText(*dlg_, IDC_LOGIN);
  // The log ends with the batch line followed by an empty line, which is why the checks read
  // back() and size() - 2.
  const std::vector<std::string> log = Log();
  EXPECT_TRUE(LogHas("设备 127.0.0.1 登录成功,设备信息:")) << ::testing::PrintToString(log);
  EXPECT_TRUE(LogHas("设备类型:6004, 子类型:未定义")) << ::testing::PrintToString(log);
  EXPECT_TRUE(LogHas("通道数:4, 视频输入个数:4, 最大硬盘个数:2, 网卡数目:1, 串口数目:2"));
  EXPECT_TRUE(LogHas("设备 127.0.0.1 登录失败! 错误原因=用户名,密码验证无效")) << ::testing::PrintToString(log);
  EXPECT_EQ(log.back(), "");
  EXPECT_EQ(log[log.size() - 2], "批量登录操作执行完毕!");
  EXPECT_NE(list_->Device(0)->loginHandle, nullptr);
  EXPECT_EQ(list_->Device(1)->loginHandle, nullptr);
  EXPECT_EQ(list_->Device(0)->chanNum, 4);

  // A second log-in skips the device that is in without a line.
  const size_t before = Log().size();
  // A device that already holds a log-in handle is passed over without a log line, so the log size
  // does not change.
  dlg_->LoginDevice(0);
  EXPECT_EQ(Log().size(), before);
}

// A device whose cipher key differs drops the connection of the login, or
// its reply deciphers to nothing valid: the log line says the key may differ
// (and never shows it); a refusal by the device itself says nothing of keys.
TEST_F(MainWindow, ALoginTheKeyBreaksSaysTheKeyMayDiffer) {
  Open();
  // fault is played by the simulator on the next log-in command, error is the code the failed
  // log-in reports, and hint is the text expected after its error text.
  struct Case {
    const char* name;
    sim::Fault fault;
    DWORD error;
    const char* hint;
  };
  // The refusal case shows that a device status becomes the error code itself: Status(3) gives
  // error 3, and no key hint follows.
  const Case cases[] = {{"dropped", sim::Fault::Close(), DVR_ERR_SOCKET_CLOSED, " (加密密钥可能与设备的不一致)"},
                        {"garbled reply", sim::Fault::OtherKey(), DVR_ERR_BAD_DATA, " (加密密钥可能与设备的不一致)"},
                        {"refused", sim::Fault::Status(3), 3, ""}};
  // The key in force is read so the failure line can be checked not to contain it.
  const char* key = std::getenv("QEL_ASSIST_KEY");
  ASSERT_NE(key, nullptr);
  for (const Case& c : cases) {
    // Each case scripts the fault anew before its own log-in attempt.
    sim_->Script(proto::CMD_LOGIN, c.fault);
    dlg_->LoginDevice(0);
    ASSERT_EQ(list_->Device(0)->loginHandle, nullptr) << c.name;
    const std::string line = Log()[Log().size() - 2];  // an empty line follows
    // The expected line is the error text of the case's code, followed by the case's hint.
    EXPECT_EQ(line, "设备 127.0.0.1 登录失败! 错误原因=" + GetErrorText(static_cast<int32_t>(c.error)) + c.hint)
        << c.name;
    EXPECT_EQ(line.find(key), std::string::npos) << c.name << ": the key is never shown";
  }
}

// Set in the run without a cipher key to the file its test writes when it passed.
constexpr const char* kChildEnv = "QEL_DEMO_TEST_CHILD_PASSED";

// Without a valid cipher key (QEL_ASSIST_KEY empty, no key file) nothing is
// sent: the log line says this PC has no valid key, and the client library's
// debug line says nothing was sent instead of a refusal by the device. The key
// is read when the cipher library loads, so the case runs in a program of its own.
TEST(DemoCipherKey, ALoginWithoutAKeySaysSo) {
  // The second run sets kChildEnv, so this guard keeps that run from starting yet another run.
  if (std::getenv(kChildEnv) != nullptr) GTEST_SKIP() << "the run without a key itself";
  // The process id makes the marker file name unique to this run, and the stale file is removed
  // first. Its presence afterwards can then only come from the run started here.
  const std::string passed = ::testing::TempDir() + "demo_no_key_passed." + std::to_string(::getpid());
  std::remove(passed.c_str());
  std::string why;
  // The program runs again on the MainWindowWithoutKey tests, with kChildEnv naming the marker
  // file. The lambda empties QEL_ASSIST_KEY, so the cipher library of that run loads without a
  // key.
  const int code = qel::test::RunThisProgramAgain(
      "MainWindowWithoutKey.*", kChildEnv, passed,
      [] {
        ::setenv("QEL_ASSIST_KEY", "", 1);
        return std::string();
      },
      &why);
  // The second run reports this code when a key file still gives the cipher a key, which leaves
  // nothing to test.
  if (code == qel::test::kRunSkipped) GTEST_SKIP() << "a key file beside the cipher library gives a key";
  EXPECT_EQ(code, 0) << why << " (the run without a key failed; its output is above)";
  // The marker is written only by the second run's test, and only when it had no failure, so a
  // missing file means that test did not pass to its end.
  EXPECT_TRUE(std::ifstream(passed).good()) << "the run without a key did not reach its end";
  std::remove(passed.c_str());
}

// Runs only inside the second run started by DemoCipherKey, and only when the cipher really has no
// key.
class MainWindowWithoutKey : public MainWindow {
 protected:
  // A trial encryption of an 8-byte block that succeeds (a result >= 0) proves a key is present.
  // In that case the test is skipped before the base fixture builds anything.
  void SetUp() override {
    if (std::getenv(kChildEnv) == nullptr) GTEST_SKIP() << "runs in DemoCipherKey's program without a key";
    unsigned char block[8] = {};
    if (QEL_ASSIST_Encrypt(CIPHER_RC5, block, sizeof block) >= 0) GTEST_SKIP() << "the cipher has a key";
    MainWindow::SetUp();
  }
  // A skipped SetUp never reaches the base SetUp, so the base TearDown runs only when the
  // simulator was created.
  void TearDown() override {
    if (sim_) MainWindow::TearDown();
  }
};

// With no key, the log-in sends nothing. The log line and the client library's debug file both
// have to say so, not report a refusal by the device.
TEST_F(MainWindowWithoutKey, TheLoginLineSaysThisPcHasNoKey) {
  Open();
  const std::string debugFile = dir_ + "/debug.log";
  ::setenv("QEL_DEBUG_FILE", debugFile.c_str(), 1);
  // Debug output goes to the file named by QEL_DEBUG_FILE for the log-in only. The parameters and
  // the variable are restored right after it, so later tests write no debug file.
  QEL_DVR_SetDebugPara(2, 1);
  dlg_->LoginDevice(0);
  QEL_DVR_SetDebugPara(1, 0);
  ::unsetenv("QEL_DEBUG_FILE");
  EXPECT_EQ(list_->Device(0)->loginHandle, nullptr);
  ASSERT_GE(Log().size(), 2u);
  // The error is DVR_ERR_SEND and the hint names this PC's missing key, not the device's reply.
  EXPECT_EQ(Log()[Log().size() - 2], "设备 127.0.0.1 登录失败! 错误原因=" + GetErrorText(DVR_ERR_SEND) +
                              " (本机没有有效的加密密钥, 与设备的密钥不一致)");
  std::ifstream in(debugFile);
  const std::string debug((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(debug.find("login: nothing was sent to 127.0.0.1"), std::string::npos) << debug;
  EXPECT_EQ(debug.find("refused the login"), std::string::npos) << debug;
  // The marker file for the first run, named by kChildEnv, is written only when every check above
  // passed.
  if (!HasFailure()) std::ofstream(std::getenv(kChildEnv)) << "passed\n";
}

// Seventy devices are configured, but the device menu holds only the first kMenuDevices of them.
TEST_F(MainWindow, DeviceMenusHoldTheFirstSixtyFourDevices) {
  std::string ini = "[Globe]\r\nDvrCount=70\r\n";
  for (int i = 0; i < 70; ++i) {
    char section[64];
    // Device i gets section dvr%04d, name d<i> and an address whose third part is i / 200 and
    // whose fourth part is i % 200. For example, i = 63 gives section dvr0063 and name d63.
    std::snprintf(section, sizeof section, "[dvr%04d]\r\nname=d%d\r\nip=10.0.%d.%d\r\n", i, i, i / 200, i % 200);
    ini += section;
  }
  WriteConfig(ini);
  // A new connection manager reads the 70-device configuration in place of the fixture's list.
  list_ = std::make_unique<CDvrConnManager>(ConfigPath());
  ASSERT_TRUE(list_->LoadConfig());
  ASSERT_EQ(list_->Count(), 70);
  // The dialog is built by hand on this list, with a free alarm port and no audio capture, rather
  // than through Open.
  DemoOptions o;
  o.alarmAddress = "127.0.0.1";
  o.alarmPort = static_cast<uint16_t>(FreePort());
  o.captureAudio = false;
  dlg_ = std::make_unique<CQELDemoDlg>(list_.get(), o);
  ASSERT_TRUE(dlg_->Create());
  dlg_->BuildDeviceMenu(1);
  const ui::Menu& menu = dlg_->DeviceMenu(1);
  // The menu holds a first item, a separator and kMenuDevices devices. The last item has ID 3064
  // and shows d63, so d64 to d69 are left out.
  ASSERT_EQ(menu.GetMenuItemCount(), 2 + kMenuDevices);
  EXPECT_EQ(menu.GetMenuItemID(0), 3000u);
  EXPECT_EQ(menu.GetMenuItemID(1), 0u);  // the separator
  EXPECT_EQ(menu.GetMenuItemID(2 + kMenuDevices - 1), 3064u);
  EXPECT_EQ(menu.GetMenuString(3064, ui::MF_BYCOMMAND), "d63");
  dlg_->BuildDeviceMenu(2);
  // Menu 2 lists only devices that are logged in. With none logged in, just its two fixed items
  // remain.
  EXPECT_EQ(dlg_->DeviceMenu(2).GetMenuItemCount(), 2);  // nobody is logged in
}

TEST_F(MainWindow, TheLogOutMenuListsLoggedInDevicesAndActsOnThem) {
  Open(true);
  dlg_->LoginDevice(0);
  // The queued choice is picked when the next menu pops up. The command one past log-out-all
  // stands for device 0.
  test::ChooseMenuCommand(kLogoutAllCommand + 1);
  // Pressing the arrow pops the menu of logged-in devices, and the queued choice logs device 0
  // out.
  test::PressDropDownArrow(*dlg_, IDC_LOGOUT);
  EXPECT_TRUE(WaitFor([&] { return list_->Device(0)->loginHandle == nullptr; }));
  EXPECT_TRUE(LogHas("已从 127.0.0.1 退出登录!"));
}

struct GridCase {
  // Index picked in the split combo. The grid then has n = splitIndex + 1 cells a side.
  int splitIndex;
  int enlarged;     // window double-clicked, -1 none
  int visible;      // windows shown
};

class MainWindowGrid : public MainWindow, public ::testing::WithParamInterface<GridCase> {};

// The optional double-click comes first, so the enlarged state has to survive the change of split
// that follows.
TEST_P(MainWindowGrid, ShowsTheCellsOfTheGrid) {
  Open();
  const GridCase c = GetParam();
  // A double-click on a video window enlarges it to fill the video area.
  if (c.enlarged >= 0) test::Mouse(dlg_->VideoWnd(c.enlarged), ui::WM_LBUTTONDBLCLK, POINT{4, 4});
  test::Pick(*dlg_, IDC_SPLIT, c.splitIndex);
  int visible = 0;
  for (int i = 0; i < kVideoWindows; ++i) visible += dlg_->VideoWnd(i).IsWindowVisible() ? 1 : 0;
  EXPECT_EQ(visible, c.visible);
  // For example, splitIndex 2 gives n = 3: nine windows are shown, and the last cell is window n *
  // n - 1 = 8.
  const int n = c.splitIndex + 1;
  const RECT area = dlg_->GetDlgItem(IDC_VIDEO_AREA)->GetWindowRect();
  // The window measured is the enlarged one if there is one, otherwise the last cell of the grid.
  const RECT cell = dlg_->VideoWnd(c.enlarged >= 0 ? c.enlarged : n * n - 1).GetClientRect();
  if (c.enlarged >= 0) {
    EXPECT_EQ(cell.right, area.right - area.left);
  } else {
    // The cell size is the area's width and height divided by n with integer division. The
    // remainder stays unused.
    EXPECT_EQ(cell.right, (area.right - area.left) / n);
    EXPECT_EQ(cell.bottom, (area.bottom - area.top) / n);
  }
}

// Case {0, 5, 0} expects no window shown: window 5 enlarged in a 1 x 1 grid. In the 8 x 8 grid of
// case {7, 5, 1}, that window is the only one shown.
INSTANTIATE_TEST_SUITE_P(Layouts, MainWindowGrid,
                         ::testing::Values(GridCase{0, -1, 1}, GridCase{2, -1, 9}, GridCase{7, -1, 64},
                                           GridCase{0, 5, 0}, GridCase{7, 5, 1}));

TEST_F(MainWindow, FullViewIsLeftByEscapeAndTheSecondEscapeAsks) {
  Open();
  test::Click(*dlg_, IDC_FULL_VIEW);
  EXPECT_EQ(dlg_->fullView_, 1);
  EXPECT_FALSE(dlg_->GetDlgItem(IDC_PREVIEW)->IsWindowVisible());
  // The exit question gets IDNO, so the second Escape leaves the program running.
  boxes_.answers.push_back(ui::IDNO);
  // The first Escape only leaves full view and asks nothing, and the preview button comes back.
  dlg_->PressEscape();
  EXPECT_EQ(dlg_->fullView_, 0);
  EXPECT_TRUE(boxes_.boxes.empty());
  EXPECT_TRUE(dlg_->GetDlgItem(IDC_PREVIEW)->IsWindowVisible());
  // Outside full view, Escape asks whether to exit, and the queued IDNO answers it.
  dlg_->PressEscape();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "您是否确信退出程序!");
}

// The grid of n x n cells fills the client area less 3 pixels.
void ExpectGridFills(CQELDemoDlg& dlg, int n) {
  const RECT client = dlg.GetClientRect();
  const RECT area = dlg.GetDlgItem(IDC_VIDEO_AREA)->GetWindowRect();
  EXPECT_EQ(area.left, 3);
  EXPECT_EQ(area.top, 3);
  EXPECT_EQ(area.right, client.right - 3);
  EXPECT_EQ(area.bottom, client.bottom - 3);
  const int cw = (client.right - 6) / n;
  const int ch = (client.bottom - 6) / n;
  for (int i : {0, n * n - 1}) {
    const QRect cell = dlg.VideoWnd(i).window()->geometry();
    EXPECT_EQ(cell, QRect(3 + (i % n) * cw, 3 + (i / n) * ch, cw, ch)) << "window " << i;
  }
}

// Full view lays the grid out on the whole window once the maximised size
// arrives, and again for each size that arrives later (a window manager answers
// a maximise after it was asked, and its panels may leave less room). Outside
// full view the window keeps its template's size, which its controls are laid
// out for, and has a minimise box.
TEST_F(MainWindow, FullViewFillsTheWindowOnceItsSizeArrives) {
  Open();
  QWidget* w = dlg_->window();
  const QSize normal = w->size();
  // The resize asks for half the size. The window has to come back to its normal size because its
  // minimum and maximum size are both that size.
  w->resize(normal.width() / 2, normal.height() / 2);  // as a user's drag of the border asks
  test::ProcessEvents();
  EXPECT_EQ(w->size(), normal) << "the window is of fixed size";
  EXPECT_NE(dlg_->GetStyle() & ui::WS_MINIMIZEBOX, 0u);
  const RECT videoArea = dlg_->GetDlgItem(IDC_VIDEO_AREA)->GetWindowRect();

  // The screen's available geometry is what a maximised window is expected to reach.
  const QRect screen = w->screen()->availableGeometry();
  test::Click(*dlg_, IDC_FULL_VIEW);
  // The window manager answers the maximise later, so the size is polled instead of read at once.
  ASSERT_TRUE(WaitFor([&] { return w->size() == screen.size(); }))
      << "the window is not maximised: " << w->width() << " x " << w->height();
  ExpectGridFills(*dlg_, 4);
  // 30 pixels narrower and 40 pixels shorter, as a panel taking room would leave it. The grid has
  // to be laid out again at this size.
  const QRect lessRoom = screen.adjusted(0, 0, -30, -40);
  w->setGeometry(lessRoom);
  ASSERT_TRUE(WaitFor([&] { return w->size() == lessRoom.size(); }));
  ExpectGridFills(*dlg_, 4);
  // Split index 2 redoes the layout with n = 3 while full view still holds.
  test::Pick(*dlg_, IDC_SPLIT, 2);
  ExpectGridFills(*dlg_, 3);

  dlg_->PressEscape();
  ASSERT_TRUE(WaitFor([&] { return w->size() == normal; }))
      << "the normal size is not back: " << w->width() << " x " << w->height();
  // Equal minimum and maximum sizes prove the fixed size is back after full view.
  EXPECT_EQ(w->minimumSize(), normal);
  EXPECT_EQ(w->maximumSize(), normal);
  const RECT area = dlg_->GetDlgItem(IDC_VIDEO_AREA)->GetWindowRect();
  EXPECT_EQ(area.left, videoArea.left);
  EXPECT_EQ(area.right, videoArea.right);
  EXPECT_EQ(area.bottom, videoArea.bottom);
}

struct TransportCase {
  const char* name;
  // Selects RTP (true) or TCP transport for the preview.
  bool rtp;
};

class MainWindowPreview : public MainWindow, public ::testing::WithParamInterface<TransportCase> {};

// Window 5 previews channel index 1, shown as channel 2: the third Preview argument counts from
// zero, while log, title and Play(5).channel count from one.
TEST_P(MainWindowPreview, ShowsLiveVideoAndStopsIt) {
  Open();
  dlg_->LoginAll();
  Preview(5, GetParam().rtp, 1);
  ASSERT_NE(Play(5).realHandle, nullptr) << ::testing::PrintToString(Log());
  EXPECT_TRUE(LogHas("设备[127.0.0.1]通道[2] 预览成功!"));
  EXPECT_EQ(Play(5).channel, 2);
  EXPECT_EQ(Play(5).transport, GetParam().rtp ? DVR_TRANSPORT_RTP : DVR_TRANSPORT_TCP);
  // The expected receive mode is 0 for RTP and 1 for TCP, matching the active and passive modes
  // the title names.
  EXPECT_EQ(Play(5).recvMode, GetParam().rtp ? 0 : 1);
  EXPECT_EQ(dlg_->GetWindowText(),
            std::string("QELDemo [127.0.0.1]-通道[2]-[") + (GetParam().rtp ? "RTP传输:主动模式" : "TCP传输:被动模式") +
                "] 预览中");
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_PREVIEW), "停止");
  // The preview counts only once a decoded picture reaches window 5.
  ASSERT_TRUE(WaitPictures(5)) << "no picture reached window 5";
  if (GetParam().rtp) {
    // The device sends to the PC's address on window 5's own port.
    const std::vector<sim::SimStream> streams = sim_->Streams();
    ASSERT_FALSE(streams.empty());
    EXPECT_TRUE(streams.back().push);
    EXPECT_EQ(streams.back().clientAddress, "127.0.0.1");
    // With RTP, the device pushes to the PC. For window 5 the port expected is previewPortBase +
    // 10.
    EXPECT_EQ(streams.back().clientPort, options_.previewPortBase + 10);
  }

  // While a preview runs, the same button reads 停止 and stops it. The window is then unbound
  // (devIndex -1) and holds no picture.
  test::Click(*dlg_, IDC_PREVIEW);
  EXPECT_EQ(Play(5).realHandle, nullptr);
  EXPECT_EQ(Play(5).devIndex, -1);
  EXPECT_TRUE(LogHas("设备[127.0.0.1]通道[2] 已停止预览"));
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_PREVIEW), "预览");
  QImage picture;
  EXPECT_FALSE(ui::LatestPicture(dlg_->VideoWnd(5).window(), &picture));
}

INSTANTIATE_TEST_SUITE_P(Transports, MainWindowPreview,
                         ::testing::Values(TransportCase{"Tcp", false}, TransportCase{"Rtp", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without any device logged in, the preview button shows a box instead of starting.
TEST_F(MainWindow, PreviewWithoutALoginSaysSo) {
  Open();
  test::Click(*dlg_, IDC_PREVIEW);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "当前无登录的DVR");
}

TEST_F(MainWindow, PtzAndPresetButtonsSendTheirCommands) {
  Open();
  dlg_->LoginAll();
  Preview(0, false, 2);
  ASSERT_NE(Play(0).realHandle, nullptr);
  // Earlier requests are cleared, so the requests counted come only from the clicks below.
  sim_->ClearRequests();
  // Each button is paired with the code its PTZ control request has to carry, in click order.
  const std::pair<int, uint32_t> buttons[] = {{IDC_PTZ_UP, 0},      {IDC_PTZ_DOWN, 1},   {IDC_PTZ_LEFT, 2},
                                              {IDC_PTZ_RIGHT, 3},   {IDC_PTZ_STOP, 11},  {IDC_FOCUS_FAR, 7},
                                              {IDC_FOCUS_NEAR, 6},  {IDC_ZOOM_IN, 8},    {IDC_ZOOM_OUT, 9},
                                              {IDC_IRIS_OPEN, 5},   {IDC_IRIS_CLOSE, 4}};
  for (const auto& b : buttons) test::Click(*dlg_, b.first);
  const auto controls = sim_->RequestsFor(proto::CMD_PTZ_CONTROL);
  // One request per click, in click order, so request i belongs to button i.
  ASSERT_EQ(controls.size(), std::size(buttons));
  for (size_t i = 0; i < controls.size(); ++i) {
    proto::PTZ_CONTROL_REQUEST r{};
    ASSERT_GE(controls[i].payload.size(), sizeof r);
    std::memcpy(&r, controls[i].payload.data(), sizeof r);
    EXPECT_EQ(r.code, buttons[i].second) << i;
    // Preview index 2 is channel 3, so the target is kPtzTargetBase + 2.
    EXPECT_EQ(r.target, proto::kPtzTargetBase + 2) << "channel 3";
  }
  // Light and wiper buttons send assist requests instead. Their second payload byte runs 1 to 4 in
  // click order.
  for (int id : {IDC_LIGHT_ON, IDC_LIGHT_OFF, IDC_WIPER_ON, IDC_WIPER_OFF}) test::Click(*dlg_, id);
  const auto assists = sim_->RequestsFor(proto::CMD_PTZ_ASSIST);
  ASSERT_EQ(assists.size(), 4u);
  const uint8_t actions[] = {1, 2, 3, 4};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(assists[i].payload[0], 3);
    EXPECT_EQ(assists[i].payload[1], actions[i]);
  }
  // The preset number is typed first, and the preset button sends it together with the previewed
  // channel, 3.
  test::Retype(*dlg_, IDC_PRESET_NUMBER, "7");
  test::Click(*dlg_, IDC_PRESET);
  const auto presets = sim_->RequestsFor(proto::CMD_PTZ_PRESET);
  ASSERT_EQ(presets.size(), 1u);
  proto::PTZ_PRESET_REQUEST p{};
  std::memcpy(&p, presets[0].payload.data(), sizeof p);
  EXPECT_EQ(p.channel, 3);
  EXPECT_EQ(p.preset, 7);
}

// Without a preview, PTZ and assist buttons send nothing to the device.
TEST_F(MainWindow, PtzWithoutAPreviewSendsNothing) {
  Open();
  dlg_->LoginAll();
  sim_->ClearRequests();
  test::Click(*dlg_, IDC_PTZ_UP);
  test::Click(*dlg_, IDC_LIGHT_ON);
  EXPECT_TRUE(sim_->RequestsFor(proto::CMD_PTZ_CONTROL).empty());
  EXPECT_TRUE(sim_->RequestsFor(proto::CMD_PTZ_ASSIST).empty());
}

struct TitleCase {
  const char* name;
  const char* title;
  // Whether the title fits the 16-byte field and is written.
  bool accepted;
};

class MainWindowTitle : public MainWindow, public ::testing::WithParamInterface<TitleCase> {};

// The limit is 16 bytes after conversion to GBK. 16 Latin letters take 16 bytes, 17 take 17. Each
// Chinese character takes two bytes, so 8 take 16 and 9 take 18.
TEST_P(MainWindowTitle, TitlesOfSixteenBytesAtMost) {
  Open();
  dlg_->LoginAll();
  Preview(0, false, 1);
  ASSERT_NE(Play(0).realHandle, nullptr);
  sim_->ClearRequests();
  dlg_->SetDlgItemText(IDC_CHANNEL_TITLE, GetParam().title);
  test::Click(*dlg_, IDC_CHANNEL_TITLE_SET);
  // Each case shows exactly one box, either the error or the success.
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  const auto writes = sim_->RequestsFor(proto::CMD_SET_CHANNEL_CONFIG);
  if (!GetParam().accepted) {
    EXPECT_EQ(boxes_.boxes[0].text, "超出字符个数,请重新设置!");
    EXPECT_TRUE(writes.empty());
    return;
  }
  EXPECT_EQ(boxes_.boxes[0].text, "设置成功");
  ASSERT_EQ(writes.size(), 1u);
  proto::CHANNEL_CONFIG_ENTRY e{};
  // The write carries channel entries in order. The one at offset sizeof e is channel 2, the
  // channel index 1 that is previewed.
  std::memcpy(&e, writes[0].payload.data() + sizeof e, sizeof e);  // channel 2
  // The stored name is compared as GBK bytes, cut at its first NUL.
  const std::optional<std::string> gbk = Utf8ToGbk(GetParam().title);
  EXPECT_EQ(std::string(e.name, strnlen(e.name, sizeof e.name)), *gbk);
}

INSTANTIATE_TEST_SUITE_P(Titles, MainWindowTitle,
                         ::testing::Values(TitleCase{"SixteenLatin", "ABCDEFGHIJKLMNOP", true},
                                           TitleCase{"SeventeenLatin", "ABCDEFGHIJKLMNOPQ", false},
                                           TitleCase{"EightChinese", "通道标题通道标题", true},
                                           TitleCase{"NineChinese", "通道标题通道标题九", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A capture writes a bitmap to the path the save picker returns. Two clicks on the record button
// start and then stop a record file.
TEST_F(MainWindow, CaptureWritesABitmapAndRecordingARecordFile) {
  Open();
  dlg_->LoginAll();
  Preview(0);
  ASSERT_NE(Play(0).realHandle, nullptr);
  ASSERT_TRUE(WaitPictures(0));
  const std::string bmp = dir_ + "/still.bmp";
  // Each queued path answers the next file picker, in order.
  boxes_.paths.push_back(bmp);
  test::Click(*dlg_, IDC_CAPTURE);
  EXPECT_TRUE(boxes_.boxes.empty()) << boxes_.boxes[0].text;
  std::ifstream still(bmp, std::ios::binary);
  char magic[2] = {};
  still.read(magic, 2);
  // A bitmap file starts with the bytes BM.
  EXPECT_EQ(std::string(magic, 2), "BM");

  const std::string rec = dir_ + "/clip.qel";
  boxes_.paths.push_back(rec);
  test::Click(*dlg_, IDC_RECORD);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RECORD), "停录");
  // Recording is polled until the file exists and has grown beyond 4096 bytes, so it holds frames
  // before it is stopped.
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(rec) && std::filesystem::file_size(rec) > 4096; }));
  test::Click(*dlg_, IDC_RECORD);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_RECORD), "录像");
  // After the second click, the save state of the preview handle has to read 0.
  EXPECT_EQ(QEL_DVR_GetRealSaveStat(Play(0).realHandle), 0);
  std::ifstream file(rec, std::ios::binary);
  char head[40] = {};
  file.read(head, sizeof head);
  // The header starts with a NUL-terminated tag, and bytes 32 to 34 hold the mark of a record file
  // of frame records.
  EXPECT_EQ(std::string(head), "QORVINE");
  EXPECT_EQ(std::string(head + 32, 3), "ZMT") << "a record file of frame records";
  // Two pickers were shown, one for the capture and one for the recording. The first one is a save
  // picker.
  ASSERT_EQ(boxes_.pickers.size(), 2u);
  EXPECT_EQ(boxes_.pickers[0].kind, "save");
}

TEST_F(MainWindow, ActionsWithoutAPreviewSaySo) {
  Open();
  // Capture, record and overlay each show a box when there is no preview. The title button's box
  // words it differently, and no picker is ever opened.
  for (int id : {IDC_CAPTURE, IDC_RECORD, IDC_OVERLAY}) test::Click(*dlg_, id);
  test::Click(*dlg_, IDC_CHANNEL_TITLE_SET);
  ASSERT_EQ(boxes_.boxes.size(), 4u);
  EXPECT_EQ(boxes_.boxes[0].text, "当前未开启预览!");
  EXPECT_EQ(boxes_.boxes[2].text, "当前未开启预览!");
  EXPECT_EQ(boxes_.boxes[3].text, "当前未开启预览,无法进行设置");
  EXPECT_TRUE(boxes_.pickers.empty());
}

TEST_F(MainWindow, NotificationsWriteTheirLines) {
  Open();
  // A code the window does not handle writes the unknown-message line.
  dlg_->SendMessage(kDvrNotifyMessage, 0x8021, 0);
  EXPECT_TRUE(LogHas("未知消息!"));
  const size_t lines = Log().size();
  // A lost-stream notice for a handle no window holds, and a no-video notice, both add no line.
  dlg_->SendMessage(kDvrNotifyMessage, DVR_NOTIFY_LIVE_LOST, 12345);  // no window holds it
  dlg_->SendMessage(kDvrNotifyMessage, DVR_NOTIFY_NO_VIDEO, 0);
  EXPECT_EQ(Log().size(), lines);
  dlg_->SendMessage(kDvrNotifyMessage, DVR_NOTIFY_UPGRADE_SENT, 0);
  EXPECT_TRUE(LogHas("升级发送完毕,录像机端正在擦除写入,请等待......"));
}

// The lost-stream notice carries the preview handle in its LPARAM. The window holding that handle
// is closed and unbound, with two log lines.
TEST_F(MainWindow, ALostStreamClosesItsWindow) {
  Open();
  dlg_->LoginAll();
  Preview(3);
  const DVR_REAL_HANDLE h = Play(3).realHandle;
  ASSERT_NE(h, nullptr);
  dlg_->SendMessage(kDvrNotifyMessage, DVR_NOTIFY_LIVE_LOST, reinterpret_cast<LPARAM>(h));
  // Preview(3) with no channel argument previews channel index 0, shown as CH1.
  EXPECT_TRUE(LogHas("窗口3 [127.0.0.1-CH1] 网络预览异常,正在关闭预览......"));
  EXPECT_TRUE(LogHas("窗口3 [127.0.0.1-CH1] 已关闭异常预览!"));
  EXPECT_EQ(Play(3).realHandle, nullptr);
  EXPECT_EQ(Play(3).devIndex, -1);
}

TEST_F(MainWindow, AlarmsAreListedNewestFirstWhileReceivingIsOn) {
  Open();
  // Each alarm is built with a type and a channel mask and sent over TCP to the window's alarm
  // port, so it arrives as from a device.
  const auto send = [&](uint32_t type, uint32_t mask) {
    sim::SimAlarm a;
    a.type = type;
    a.channelMask = mask;
    return sim_->SendAlarmTcp(a.Bytes(), "127.0.0.1", options_.alarmPort, {}, 5000);
  };
  auto* rows = dlg_->AlarmView().Item<ui::ListCtrl>(1175);
  // Sent before receiving is turned on, this alarm is dropped and takes no number.
  ASSERT_TRUE(send(DVR_ALARM_MOTION, 1));  // receiving is off: dropped
  test::Click(*dlg_, IDC_ALARM_RECEIVE);
  ASSERT_TRUE(send(DVR_ALARM_NETWORK_FAILURE, 0));
  ASSERT_TRUE(send(DVR_ALARM_NETWORK_FAILURE, 1u << 2));
  ASSERT_TRUE(send(0x2127, 1));
  ASSERT_TRUE(WaitFor([&] { return rows->GetItemCount() == 3; })) << rows->GetItemCount();
  // Rows are newest first. The alarm of unknown type sent last is row 0, numbered 3.
  EXPECT_EQ(rows->GetItemText(0, 0), "3");
  EXPECT_EQ(rows->GetItemText(0, 2), "未知类型");
  EXPECT_EQ(rows->GetItemText(1, 2), "网络故障恢复");
  // Mask 1u << 2 sets bit 2, which the row shows as channel 3.
  EXPECT_EQ(rows->GetItemText(1, 5), "3");
  EXPECT_EQ(rows->GetItemText(2, 2), "网络故障");
  EXPECT_EQ(rows->GetItemText(2, 1), "2026-12-14 16:30:05");
  EXPECT_EQ(rows->GetItemText(2, 3), "127.0.0.1");
  EXPECT_EQ(rows->GetItemText(2, 4), "001");
  // Button 1135 of the alarm view clears the rows, but the numbering goes on: the next alarm is
  // numbered 4.
  test::Click(dlg_->AlarmView(), 1135);
  EXPECT_EQ(rows->GetItemCount(), 0);
  ASSERT_TRUE(send(DVR_ALARM_MOTION, 1));
  ASSERT_TRUE(WaitFor([&] { return rows->GetItemCount() == 1; }));
  EXPECT_EQ(rows->GetItemText(0, 0), "4");
  EXPECT_EQ(rows->GetItemText(0, 2), "移动侦测");
}

// Microphone frames reach the device only over an open talk. Once the talk is lost, they reach
// nothing.
TEST_F(MainWindow, MicrophoneFramesGoToTheOpenWindowTalksOnly) {
  Open();
  dlg_->LoginAll();
  Preview(0);
  ASSERT_NE(Play(0).realHandle, nullptr);
  test::Click(*dlg_, IDC_TALK);
  ASSERT_NE(Play(0).talkHandle, nullptr) << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_TALK), "停讲");
  // Frames are sent only once the simulator reports the talk connected, so the first frame is not
  // lost.
  ASSERT_TRUE(sim_->WaitForTalks([](const auto& t) { return !t.empty() && t.back().connected; }, 10000));
  // One frame of DVR_AUDIO_FRAME_SIZE bytes, zero apart from its 4-byte header.
  std::vector<char> frame(DVR_AUDIO_FRAME_SIZE, 0);
  const unsigned char header[] = {0xFF, 0xF5, 0x48, 0xC4};
  std::memcpy(frame.data(), header, 4);
  dlg_->SendVoiceFrame(frame.data(), static_cast<int32_t>(frame.size()));
  ASSERT_TRUE(sim_->WaitForTalks([](const auto& t) { return !t.back().framesReceived.empty(); }, 10000));

  // A lost talk lets go of its handle and its button.
  dlg_->SendMessage(kDvrNotifyMessage, DVR_NOTIFY_TALK_LOST, reinterpret_cast<LPARAM>(Play(0).talkHandle));
  EXPECT_EQ(Play(0).talkHandle, nullptr);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_TALK), "对讲");
  EXPECT_TRUE(LogHas("已停止对讲!"));
  const size_t received = sim_->Talks().back().framesReceived.size();
  // The count taken before this frame has to stay the same, which shows the lost talk no longer
  // carries frames.
  dlg_->SendVoiceFrame(frame.data(), static_cast<int32_t>(frame.size()));
  EXPECT_EQ(sim_->Talks().back().framesReceived.size(), received);
}

// Logging out unbinds every window of the device, ends the preview and the talk on window 1, and
// resets the title and talk button.
TEST_F(MainWindow, LogOutUnbindsTheWindowsOfTheDeviceAndTheirTalks) {
  Open();
  dlg_->LoginAll();
  Preview(0);
  Preview(1, false, 1);
  ASSERT_NE(Play(1).realHandle, nullptr);
  // The talk starts on window 1, which the last Preview call left selected.
  test::Click(*dlg_, IDC_TALK);
  ASSERT_NE(Play(1).talkHandle, nullptr);
  test::ClickDropDownText(*dlg_, IDC_LOGOUT);
  for (int w : {0, 1}) {
    EXPECT_EQ(Play(w).devIndex, -1) << w;
    EXPECT_EQ(Play(w).realHandle, nullptr) << w;
    EXPECT_EQ(Play(w).talkHandle, nullptr) << w;
  }
  EXPECT_EQ(dlg_->GetWindowText(), "QELDemo 窗口未预览");
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_TALK), "对讲");
  EXPECT_TRUE(LogHas("批量注销操作执行完毕!"));
  // A new log-in gets new handles; the old ones stay refused.
  dlg_->LoginAll();
  Preview(0);
  ASSERT_NE(Play(0).realHandle, nullptr);
}

// A standalone talk belongs to the device and not to a window, so logging the device out has to
// end it as well.
TEST_F(MainWindow, AStandaloneTalkEndsWithTheLogOutOfItsDevice) {
  Open();
  dlg_->LoginAll();
  Select(5);
  // The dialog the button opens is answered with OK, which starts the talk on the selected
  // window's device.
  test::OnNextModal([](ui::Dialog& d) { test::Click(d, ui::IDOK); });
  test::Click(*dlg_, IDC_STANDALONE_TALK);
  ASSERT_NE(dlg_->StandaloneTalk(), nullptr) << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_STANDALONE_TALK), "停止对讲");
  ASSERT_TRUE(sim_->WaitForTalks([](const auto& t) { return !t.empty() && t.back().connected; }, 10000));
  dlg_->LogoutDevice(0);
  EXPECT_EQ(dlg_->StandaloneTalk(), nullptr);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_STANDALONE_TALK), "独立对讲");
  // The simulator has to see the talk stopped, not just have the window drop its handle.
  EXPECT_TRUE(sim_->WaitForTalks([](const auto& t) { return t.back().stopped; }, 10000));
  EXPECT_TRUE(boxes_.boxes.empty());
}

// A PC without a microphone (a capture device that cannot be opened): both
// talks are refused with the reason, their buttons keep their texts, and
// nothing reaches the device.
TEST_F(MainWindow, TalksWithoutAMicrophoneAreRefused) {
  // The capture device named here cannot be opened, so capture fails when the window starts with
  // capture on.
  setenv("QEL_SOUND_CAPTURE_DEVICE", "qel-no-such-capture-device", 1);
  Open();
  // Open built the window with capture off. It is destroyed and built again with capture on, so
  // the failure happens at creation and is logged.
  dlg_->DestroyWindow();
  DemoOptions withMicrophone = options_;
  withMicrophone.captureAudio = true;
  dlg_ = std::make_unique<CQELDemoDlg>(list_.get(), withMicrophone);
  ASSERT_TRUE(dlg_->Create());
  EXPECT_TRUE(LogHas("本地音频采集启动失败"));
  dlg_->LoginAll();
  Preview(0);
  ASSERT_NE(Play(0).realHandle, nullptr);
  test::Click(*dlg_, IDC_TALK);
  EXPECT_EQ(Play(0).talkHandle, nullptr);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_TALK), "对讲");
  test::OnNextModal([](ui::Dialog& d) { test::Click(d, ui::IDOK); });
  test::Click(*dlg_, IDC_STANDALONE_TALK);
  EXPECT_EQ(dlg_->StandaloneTalk(), nullptr);
  EXPECT_EQ(dlg_->GetDlgItemText(IDC_STANDALONE_TALK), "独立对讲");
  // The variable is unset again, so later tests in this program open the normal capture device.
  unsetenv("QEL_SOUND_CAPTURE_DEVICE");
  std::vector<std::string> texts;
  for (const auto& b : boxes_.boxes) texts.push_back(b.text);
  // Both refusals give the capture failure as their reason, in click order: the window talk first,
  // then the standalone talk.
  EXPECT_EQ(texts, (std::vector<std::string>{"对讲失败!本地音频采集启动失败, 设备听不到本地声音",
                                             "设备[127.0.0.1]独立对讲失败! 错误原因=本地音频采集启动失败, 设备听不到本地声音"}));
  EXPECT_TRUE(sim_->Talks().empty());
}

// The simulator restarted under a logged-in device: its session is gone, and
// the failed preview says to log in again, after which the preview works.
TEST_F(MainWindow, AFailedPreviewAfterTheDeviceRestartedSaysToLogInAgain) {
  Open();
  dlg_->LoginAll();
  // The ports are kept, so the restarted simulator listens where the logged-in device points but
  // no longer holds its session.
  const uint16_t commands = sim_->CommandPort();
  const uint16_t data = sim_->DataPort();
  sim_->Stop();
  ASSERT_TRUE(sim_->Start(commands, "127.0.0.1", data));
  Preview(0);
  EXPECT_EQ(Play(0).realHandle, nullptr);
  // A closed socket on a device that is still logged in adds the advice to log out and log in
  // again.
  EXPECT_TRUE(LogHas("设备[127.0.0.1]通道[1] 预览失败! 错误原因=SOCKET被关闭, 请注销后重新登录"))
      << ::testing::PrintToString(Log());
  // Logging out and in again gets a new session, after which the same preview succeeds.
  dlg_->LogoutAll();
  dlg_->LoginAll();
  Preview(0);
  EXPECT_NE(Play(0).realHandle, nullptr);
}

TEST_F(MainWindow, StopAllClearsEveryBinding) {
  Open();
  dlg_->LoginAll();
  Preview(2);
  // Window 7 is bound by hand without a preview, so the stop-all button has to clear plain
  // bindings as well.
  Play(7).devIndex = 0;  // bound without a preview
  test::Click(*dlg_, IDC_STOP_ALL);
  EXPECT_EQ(Play(2).realHandle, nullptr);
  EXPECT_EQ(Play(2).devIndex, -1);
  EXPECT_EQ(Play(7).devIndex, -1);
  EXPECT_TRUE(LogHas("批量停止预览操作完毕!"));
}

TEST_F(MainWindow, TheLogIsSavedLineByLine) {
  Open();
  // After the log is cleared, saving it opens no picker at all.
  test::Click(*dlg_, IDC_CLEAR_LOG);
  test::Click(*dlg_, IDC_SAVE_LOG);
  EXPECT_TRUE(boxes_.pickers.empty());
  dlg_->AddLog("first");
  dlg_->AddLog("第二行");
  const std::string path = dir_ + "/demo.log";
  boxes_.paths.push_back(path);
  test::Click(*dlg_, IDC_SAVE_LOG);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each line is written followed by CR LF, the last line included, and the Chinese text is saved
  // as is.
  EXPECT_EQ(text, "first\r\n第二行\r\n");
}

// The connection dialog refuses a known address and keeps the box up. Also checked: shared text
// helpers, time conversion, the folder picker, and the texts of the about and alarm dialogs.
TEST(DemoDialogs, TextsFitAndTheConnectionDialogRefusesAKnownAddress) {
  ASSERT_TRUE(ui::EnsureApplication());
  // Boxes and picker answers shown during this test are recorded in this service.
  ui::RecordingDialogService boxes;
  CDlgConnParas add(0);
  // The hook reports exactly one address as known. The first OK uses it and has to leave the
  // dialog in its modal run with one box.
  add.ipExists = [](const std::string& ip) { return ip == "10.1.2.3"; };
  test::OnNextModal([](ui::Dialog& d) {
    EXPECT_TRUE(test::ClippedTexts(d).empty()) << ::testing::PrintToString(test::ClippedTexts(d));
    EXPECT_EQ(d.GetWindowText(), "添加设备");
    d.Item<ui::IpAddress>(1015)->SetAddress(htonl(0x0A010203));
    test::Click(d, ui::IDOK);
    EXPECT_TRUE(d.InModalRun());
    d.Item<ui::IpAddress>(1015)->SetAddress(htonl(0x0A010204));
    // A 20-letter name is typed, and the record keeps only its first 15 letters.
    test::Retype(d, 1011, "abcdefghijklmnopqrst");
    test::Click(d, ui::IDOK);
  });
  ASSERT_EQ(add.DoModal(), ui::IDOK);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "指定的IP已经存在,请重新输入!");
  const tagDVR_CONNINFO r = add.ToRecord();
  EXPECT_EQ(FieldText(r.ip), "10.1.2.4");
  EXPECT_EQ(FieldText(r.name), "abcdefghijklmno");
  // With no port typed, the record carries command port 3721.
  EXPECT_EQ(r.cmdport, 3721);

  EXPECT_EQ(GetErrorText(82), "用户名,密码验证无效");
  EXPECT_EQ(GetErrorText(99999), "==无效错误码==");
  // 0x01020003 gives 1.2.3.
  EXPECT_EQ(VersionText(0x01020003), "1.2.3");
  SYSTEMTIME t{};
  // 0x80000000 is refused, and so is a null output pointer.
  EXPECT_FALSE(UnixTimeToSystemTime(0x80000000u, &t));
  EXPECT_FALSE(UnixTimeToSystemTime(0, nullptr));
  ASSERT_TRUE(UnixTimeToSystemTime(951782400u, &t));  // 2000-02-29 00:00:00
  EXPECT_EQ(t.wYear, 2000);
  EXPECT_EQ(t.wMonth, 2);
  EXPECT_EQ(t.wDay, 29);
  // The first browse returns the queued path. The second has none queued and returns an empty
  // string. Both count as folder pickers.
  boxes.paths.push_back("/tmp/chosen");
  EXPECT_EQ(BrowseFolder(nullptr, "选择目录"), "/tmp/chosen");
  EXPECT_EQ(BrowseFolder(nullptr, "选择目录"), "");
  ASSERT_EQ(boxes.pickers.size(), 2u);
  EXPECT_EQ(boxes.pickers[0].kind, "folder");

  // Each dialog is shown modally, checked for clipped texts and clipped column texts, closed with
  // OK, and deleted once DoModal returns.
  for (ui::Dialog* d : std::initializer_list<ui::Dialog*>{new CAboutDlg, new CAlarmInfoDlg}) {
    test::OnNextModal([](ui::Dialog& shown) {
      EXPECT_TRUE(test::ClippedTexts(shown).empty()) << ::testing::PrintToString(test::ClippedTexts(shown));
      EXPECT_EQ(test::ClippedColumnTexts(shown), std::vector<std::string>{});
      shown.EndDialog(ui::IDOK);
    });
    d->DoModal();
    delete d;
  }
}

}  // namespace
}  // namespace qel::demo
