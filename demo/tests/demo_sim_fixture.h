// The main window against the device simulator on 127.0.0.1: the fixture
// the demo's window and dialog tests share.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo_test_env.h"
#include "main_dlg.h"
#include "main_dlg_ids.h"
#include "qel/devicesim/devicesim.h"
#include "qel/ui/services.h"
#include "qel/ui/testing.h"
#include "qel/ui/window_host.h"
#include "video_wnd.h"

namespace qel::demo {

namespace test = ui::test;
using Clock = std::chrono::steady_clock;

// A TCP port of 127.0.0.1 that nothing listens on now; with keep set the
// socket stays open (listening) so that the port is taken.
inline int FreePort(bool keep = false) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (keep) {
    listen(fd, 1);
    return fd;
  }
  const int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Runs the UI's events until pred holds; false after the deadline.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 15000) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (Clock::now() > end) return false;
    test::ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class MainWindow : public DemoFilesTest {
 protected:
  void SetUp() override {
    DemoFilesTest::SetUp();
    ASSERT_TRUE(ui::EnsureApplication());
    sim::DeviceProfile profile;
    // Firmware before the new talk mechanism: a window's talk goes to the
    // record's talk port, apart from the live data port.
    if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Talk") !=
        std::string::npos) {
      profile.firmwareVersion = "V6.10B07D01";
    }
    sim_ = std::make_unique<sim::DeviceSim>(profile);
    ASSERT_TRUE(sim_->LoadMedia(sim::SampleMedia(sim::SampleMediaDir())));
    sim::TalkOptions talk;
    sim_->SetTalkOptions(talk);
    ASSERT_TRUE(sim_->Start(0, "127.0.0.1", 0));
  }
  void TearDown() override {
    if (dlg_) {
      dlg_->LogoutAll();
      dlg_->DestroyWindow();
      dlg_.reset();
    }
    list_.reset();
    sim_->Stop();
    DemoFilesTest::TearDown();
  }

  // config.ini with the simulator's device; a second record with a wrong password.
  std::string DeviceSections(bool withWrongPassword) const {
    std::string s = "[Globe]\r\nDvrCount=" + std::to_string(withWrongPassword ? 2 : 1) + "\r\n";
    const auto section = [&](int i, const char* password) {
      s += "[dvr000" + std::to_string(i) + "]\r\nname=sim" + std::to_string(i) + "\r\nip=127.0.0.1\r\nuser=admin\r\n";
      s += std::string("passwd=") + password + "\r\ncmdport=" + std::to_string(sim_->CommandPort()) + "\r\n";
      s += "audioport=" + std::to_string(sim_->TalkPort()) + "\r\n";
    };
    section(0, "123456");
    if (withWrongPassword) section(1, "654321");
    return s;
  }

  void Open(bool withWrongPassword = false, int alarmPort = 0) {
    WriteConfig(DeviceSections(withWrongPassword));
    list_ = std::make_unique<CDvrConnManager>(ConfigPath());
    ASSERT_TRUE(list_->LoadConfig());
    DemoOptions o;
    o.alarmAddress = "127.0.0.1";
    o.alarmPort = static_cast<uint16_t>(alarmPort ? alarmPort : FreePort());
    o.deviceDataPort = sim_->DataPort();
    o.previewPortBase = static_cast<uint16_t>(FreePort());
    o.talkPortBase = static_cast<uint16_t>(FreePort());
    o.captureAudio = false;
    options_ = o;
    dlg_ = std::make_unique<CQELDemoDlg>(list_.get(), o);
    ASSERT_TRUE(dlg_->Create());
  }

  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    auto* box = dlg_->Item<ui::ListBox>(IDC_LOG);
    for (int i = 0; i < box->GetCount(); ++i) lines.push_back(box->GetText(i));
    return lines;
  }
  bool LogHas(const std::string& text) const {
    for (const std::string& l : Log()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }

  void Select(int window) { test::Mouse(dlg_->VideoWnd(window), ui::WM_LBUTTONDOWN, POINT{4, 4}); }

  // Starts a preview in the window through the preview button and its dialog.
  void Preview(int window, bool rtp = false, int channelItem = 0) {
    Select(window);
    test::OnNextModal([rtp, channelItem](ui::Dialog& d) {
      if (rtp) test::Click(d, 1160);
      test::Pick(d, 1158, channelItem);
      test::Click(d, ui::IDOK);
    });
    test::Click(*dlg_, IDC_PREVIEW);
  }

  bool WaitPictures(int window, int n = 2) {
    return WaitFor([&] { return ui::PicturesPainted(dlg_->VideoWnd(window).window()) >= n; });
  }

  tagWND_PLAYINFO& Play(int w) { return list_->Play(w); }

  std::unique_ptr<sim::DeviceSim> sim_;
  std::unique_ptr<CDvrConnManager> list_;
  std::unique_ptr<CQELDemoDlg> dlg_;
  DemoOptions options_;
  ui::RecordingDialogService boxes_;
};

}  // namespace qel::demo
