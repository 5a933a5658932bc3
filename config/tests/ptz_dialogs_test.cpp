// The preset, track and cruise dialogs against the simulator: the exact PTZ
// commands each action sends, the stop that ends every move, the live view
// they open, and their failure states.
#include "pages/ptz_dialogs.h"

#include <QApplication>
#include <thread>

#include "page_fixture.h"
#include "pages/page_records.h"
#include "qel/clock.h"
#include "qel/ui/controls.h"
#include "qel/ui/mouse.h"
#include "records.h"
#include "result_text.h"

namespace qel::config {
namespace {

// Control ids are per dialog: kRight and kSpeed share 2147, and 2148 and 2149, the up and down
// arrows in the preset and track dialogs, are clicked directly in the cruise dialog's cases.
constexpr int kUp = 2148, kDown = 2149, kLeft = 2146, kRight = 2147;
constexpr int kPoint = 2033, kPreset = 2247, kSpeed = 2147, kDwell = 2150, kPath = 2168, kRun = 2059;

// One PTZ request as the simulator logged it; the defaulted == compares code and payload, so
// EXPECT_EQ on vectors checks order, codes and every byte.
struct Command {
  uint32_t code;
  Bytes payload;
  bool operator==(const Command&) const = default;
};
// gtest calls PrintTo for failure output; std::hex stays set on the stream, so the payload bytes
// print in hex like the code.
void PrintTo(const Command& c, std::ostream* os) {
  *os << std::hex << c.code << ":";
  for (uint8_t b : c.payload) *os << " " << static_cast<int>(b);
}

// Eight bytes: the channel's PTZ target at offset 0, channel 1 being kPtzTargetBase itself and
// channel 4 kPtzTargetBase + 3, and the movement command at offset 4.
Bytes Control(int channel, uint32_t command) {
  Bytes b(8, 0);
  Put32(b, 0, proto::kPtzTargetBase + static_cast<uint32_t>(channel - 1));
  Put32(b, 4, command);
  return b;
}
Command Move(int channel, uint32_t command) { return {proto::CMD_PTZ_CONTROL, Control(channel, command)}; }
// Every move in these tests is expected to end with command 11 on the same channel.
Command Stop(int channel) { return Move(channel, 11); }

// Counts the cancels, which Enter and Escape must not cause in the preset and track dialogs.
template <class D>
class Counted : public D {
 public:
  void OnCancel() override {
    ++cancels;
    D::OnCancel();
  }
  int cancels = 0;
};

struct ActionCase {
  const char* name;
  int channel;
  std::function<void(ui::Dialog&)> act;
  std::vector<Command> sent;
};

class PtzDialogs : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    // Four channels and the live view are set up after the base SetUp for every PTZ test.
    SetChannels(4);
    UseLiveView();
  }
  // Runs a dialog for a channel: act runs once it shows, then "关闭" ends it.
  template <class D>
  int Run(D& d, int channel, const std::function<void(D&)>& act) {
    d.m_nChannel = channel;
    // The callback runs once the dialog is shown and first clears whatever opening it logged or
    // boxed, so PtzCommands and BoxTexts hold only what act caused.
    ui::test::OnNextModal([&](ui::Dialog&) {
      sim_->ClearRequests();
      boxes_.boxes.clear();
      act(d);
      // act may already have ended the dialog, as Escape in the cruise dialog does; only a dialog
      // still open is closed with IDCANCEL.
      if (d.HasWindow()) ui::test::Click(d, ui::IDCANCEL);
    });
    // The references captured above stay valid because the callback runs inside this DoModal call.
    return d.DoModal();
  }
  // Keeps only PTZ codes from the simulator's log, in order, so stream opening and other traffic
  // never enter the comparisons.
  std::vector<Command> PtzCommands() const {
    static const uint32_t kCodes[] = {proto::CMD_PTZ_CONTROL,     proto::CMD_PTZ_PRESET,
                                      proto::CMD_PTZ_ADD_CRUISE_POS, proto::CMD_PTZ_DEL_CRUISE_POS,
                                      proto::CMD_PTZ_CONFIRM_CRUISE_PATH, proto::CMD_PTZ_CRUISE_START,
                                      proto::CMD_PTZ_CRUISE_STOP, proto::CMD_PTZ_TRACK};
    std::vector<Command> out;
    for (const sim::SimRequest& r : sim_->Requests()) {
      if (std::find(std::begin(kCodes), std::end(kCodes), r.code) != std::end(kCodes)) out.push_back({r.code, r.payload});
    }
    return out;
  }
  // Each case in a dialog of its own: exactly the PTZ commands it must send.
  template <class D>
  void RunCases(const std::vector<ActionCase>& cases) {
    // A fresh dialog per case, so toggled buttons from one case cannot affect the next;
    // SCOPED_TRACE names the failing case.
    for (const ActionCase& c : cases) {
      SCOPED_TRACE(c.name);
      D d;
      Run<D>(d, c.channel, [&](D& shown) { c.act(shown); });
      EXPECT_EQ(PtzCommands(), c.sent);
    }
  }
  static void ClickArrow(ui::Dialog& d, int id) {
    // The press sends the move and the release the stop, so one arrow click yields both commands.
    ui::test::PressControl(d, id);
    ui::test::ReleaseControl(d, id);
  }
};

TEST_F(PtzDialogs, PresetAndTrackActionsSendTheirCommands) {
  // Arrows map up, down, left and right to commands 0 to 3 on the dialog's channel, and a
  // button-up anywhere in the dialog sends a stop even with nothing pressed.
  const std::vector<ActionCase> preset = {
      {"up", 2, [](ui::Dialog& d) { ClickArrow(d, kUp); }, {Move(2, 0), Stop(2)}},
      {"down", 1, [](ui::Dialog& d) { ClickArrow(d, kDown); }, {Move(1, 1), Stop(1)}},
      {"left", 3, [](ui::Dialog& d) { ClickArrow(d, kLeft); }, {Move(3, 2), Stop(3)}},
      {"right", 4, [](ui::Dialog& d) { ClickArrow(d, kRight); }, {Move(4, 3), Stop(4)}},
      {"release_anywhere", 2, [](ui::Dialog& d) { ui::test::Mouse(d, ui::WM_LBUTTONUP, POINT{5, 300}); }, {Stop(2)}},
      {"release_on_another_button", 2,
       [](ui::Dialog& d) {
         // Pressed on left and released over another button: the stop still follows the move.
         ui::test::PressControl(d, kLeft);
         ui::test::ReleaseControl(d, 2169);
       },
       {Move(2, 2), Stop(2)}},
      {"delete", 3,
       [](ui::Dialog& d) {
         // The typed preset 7 goes out after channel 3 and action byte 2.
         ui::test::Retype(d, 2220, "7");
         ui::test::Click(d, 2153);
       },
       {{proto::CMD_PTZ_PRESET, {3, 2, 7, 0}}}},
  };
  RunCases<CDlgPreset>(preset);
  const std::vector<ActionCase> track = {
      {"arrow", 2, [](ui::Dialog& d) { ClickArrow(d, kUp); }, {Move(2, 0), Stop(2)}},
      {"start_end", 1,
       [](ui::Dialog& d) {
         // Start disables itself and enables 2243, and 2243 reverses that; they send track bytes 1
         // and 2.
         ui::test::Click(d, 2151);
         EXPECT_FALSE(d.GetDlgItem(2151)->IsWindowEnabled());
         EXPECT_TRUE(d.GetDlgItem(2243)->IsWindowEnabled());
         ui::test::Click(d, 2243);
         EXPECT_TRUE(d.GetDlgItem(2151)->IsWindowEnabled());
         EXPECT_FALSE(d.GetDlgItem(2243)->IsWindowEnabled());
       },
       {{proto::CMD_PTZ_TRACK, {1, 1, 0, 0}}, {proto::CMD_PTZ_TRACK, {1, 2, 0, 0}}}},
      {"run_stop", 4,
       [](ui::Dialog& d) {
         // The run button toggles its text and sends track bytes 3 then 4 on channel 4.
         ui::test::Click(d, kRun);
         EXPECT_EQ(d.GetDlgItemText(kRun), "停止");
         ui::test::Click(d, kRun);
         EXPECT_EQ(d.GetDlgItemText(kRun), "预览");
       },
       {{proto::CMD_PTZ_TRACK, {4, 3, 0, 0}}, {proto::CMD_PTZ_TRACK, {4, 4, 0, 0}}}},
  };
  RunCases<CDlgTrack>(track);
}

TEST_F(PtzDialogs, CruiseActionsCountPathsFromZeroToEditAndFromOneToRun) {
  const std::vector<ActionCase> cruise = {
      {"add_first_path", 2,
       [](ui::Dialog& d) {
         // Add sends channel, path index, point, a zero byte, preset, speed and the dwell in two
         // bytes, low byte first: 300 is 0x012C, hence 0x2C, 0x01. The path is index 0, the first.
         ui::test::Retype(d, kPoint, "3");
         ui::test::Retype(d, kPreset, "12");
         ui::test::Retype(d, kSpeed, "5");
         ui::test::Retype(d, kDwell, "300");
         ui::test::Click(d, 2148);
       },
       {{proto::CMD_PTZ_ADD_CRUISE_POS, {2, 0, 3, 0, 12, 5, 0x2C, 0x01}}}},
      {"delete_third_path", 1,
       [](ui::Dialog& d) {
         // Picking combo index 2, the third path, sends path byte 2: editing counts from zero.
         ui::test::Pick(d, kPath, 2);
         ui::test::Retype(d, kPoint, "4");
         ui::test::Click(d, 2149);
       },
       {{proto::CMD_PTZ_DEL_CRUISE_POS, {1, 2, 4, 0}}}},
      {"confirm", 1, [](ui::Dialog& d) { ui::test::Click(d, 2152); }, {{proto::CMD_PTZ_CONFIRM_CRUISE_PATH, {}}}},
      {"go_to_preset", 3,
       [](ui::Dialog& d) {
         ui::test::Retype(d, kPreset, "9");
         ui::test::Click(d, 2244);
       },
       {{proto::CMD_PTZ_PRESET, {3, 3, 9, 0}}}},
      {"run_and_stop_first_path", 2,
       [](ui::Dialog& d) {
         // Running the first path, combo index 0, sends path byte 1 to both start and stop:
         // running counts from one.
         ui::test::Click(d, kRun);
         EXPECT_EQ(d.GetDlgItemText(kRun), "停止");
         ui::test::Click(d, kRun);
         EXPECT_EQ(d.GetDlgItemText(kRun), "预览");
       },
       {{proto::CMD_PTZ_CRUISE_START, {2, 1, 0, 0}}, {proto::CMD_PTZ_CRUISE_STOP, {2, 1, 0, 0}}}},
  };
  RunCases<CDlgCruise>(cruise);
}

TEST_F(PtzDialogs, TheLiveViewShowsTheChannelWithoutOverlays) {
  CDlgTrack d;
  Run<CDlgTrack>(d, 3, [&](CDlgTrack& t) {
    ASSERT_NE(t.LiveView(), nullptr);
    // The live view was opened on the fixture's user handle.
    EXPECT_EQ(QEL_DVR_GetUserHandle(t.LiveView()), user_);
    EXPECT_TRUE(ui::test::ClippedTexts(t).empty());
  });
  CDlgPreset p;
  Run<CDlgPreset>(p, 1, [](CDlgPreset& t) { EXPECT_TRUE(ui::test::ClippedTexts(t).empty()); });
  CDlgCruise c;
  Run<CDlgCruise>(c, 1, [](CDlgCruise& t) {
    EXPECT_TRUE(ui::test::ClippedTexts(t).empty());
    // Four paths for the four channels set up in SetUp, the first selected; with no channels the
    // combo is empty.
    EXPECT_EQ(t.Item<ui::ComboBox>(kPath)->GetCount(), 4);
    EXPECT_EQ(t.Item<ui::ComboBox>(kPath)->GetCurSel(), 0);
  });
}

TEST_F(PtzDialogs, AFailedLiveViewClosesTheDialogBeforeItShows) {
  sim_->Script(proto::CMD_OPEN_VIDEO_STREAM, sim::Fault::Status(324));
  CDlgPreset d;
  d.m_nChannel = 2;
  boxes_.boxes.clear();
  // No modal callback is queued: the dialog ends by itself with IDCANCEL and one box.
  EXPECT_EQ(d.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"预览通道失败:" + GetErrorText(324)});
}

TEST_F(PtzDialogs, TheControlledItemIsRefusedLocally) {
  CDlgPreset d;
  // Channel 0 lies below channel 1, which Control maps to kPtzTargetBase; the arrow is refused
  // before any request, with the parameter error's text.
  Run<CDlgPreset>(d, 0, [](CDlgPreset& p) { ClickArrow(p, kUp); });
  EXPECT_TRUE(PtzCommands().empty());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{GetErrorText(DVR_ERR_PARAM)});
}

TEST_F(PtzDialogs, TheStopOnReleaseComesBeforeTheButtonsClick) {
  CDlgTrack d;
  size_t sentAtClick = 0;
  // Records how many PTZ commands were logged when the click handler for kUp runs; two means the
  // move and the stop both went out before it.
  d.OnCommand(kUp, [&] { sentAtClick = PtzCommands().size(); });
  Run<CDlgTrack>(d, 2, [](CDlgTrack& t) { ClickArrow(t, kUp); });
  EXPECT_EQ(sentAtClick, 2u);
  EXPECT_EQ(PtzCommands(), (std::vector<Command>{Move(2, 0), Stop(2)}));
}

TEST_F(PtzDialogs, AHeldArrowStopsWhenTheMouseIsTakenOrTheDialogGoes) {
  // A second window that can take the capture or become active while the arrow is held.
  ui::Dialog other(nullptr);
  ASSERT_TRUE(other.Create());
  const std::vector<std::pair<const char*, std::function<void(ui::Dialog&)>>> takers = {
      {"capture", [&](ui::Dialog&) { ui::SetCapture(&other); }},
      {"deactivation", [&](ui::Dialog&) { QApplication::setActiveWindow(other.window()); }},
      {"closed", [](ui::Dialog& d) { d.EndDialog(ui::IDCANCEL); }},
  };
  for (const auto& [name, take] : takers) {
    SCOPED_TRACE(name);
    CDlgPreset d;
    std::vector<Command> whileHeld;
    Run<CDlgPreset>(d, 1, [&, t = take](CDlgPreset& p) {
      // The dialog is made active first so deactivation has something to take away.
      QApplication::setActiveWindow(p.window());
      ui::test::ProcessEvents();
      ui::test::PressControl(p, kRight);
      t(p);
      // Read right after the taker, so capture loss and deactivation must send the stop at once.
      whileHeld = PtzCommands();
    });
    // Releases the capture given to other so the next case starts without it.
    ui::ReleaseCapture();
    const std::vector<Command> expected = {Move(1, 3), Stop(1)};
    // Closing stops the camera as the window goes, after the action.
    EXPECT_EQ(std::string(name) == "closed" ? PtzCommands() : whileHeld, expected);
  }
  other.DestroyWindow();
}

TEST_F(PtzDialogs, SettingAPresetStopsTheCameraAHundredMillisecondsLater) {
  CDlgPreset d;
  uint64_t beforePreset = 0, stopAt = 0;
  std::string failure;
  Run<CDlgPreset>(d, 2, [&](CDlgPreset& p) {
    ManualClock clock;
    // The manual clock is used only inside the action; ScopedClock ends its use when the action
    // returns.
    ScopedClock use(&clock);
    ui::test::Retype(p, 2220, "5");
    // The dialog sleeps on the clock between the preset and the stop: the
    // time moves a millisecond at a time, only while something sleeps on it.
    std::thread mover([&] {
      // Each pass notes the time while no preset is logged yet and ends at the first logged
      // PTZ_CONTROL; as the preset comes first, stopAt - beforePreset spans the dialog's wait.
      for (int waits = 0; waits < 10000;) {
        const uint64_t now = clock.NowMs();
        if (sim_->RequestsFor(proto::CMD_PTZ_PRESET).empty()) beforePreset = now;  // the dialog sleeps later
        if (!sim_->RequestsFor(proto::CMD_PTZ_CONTROL).empty()) {
          stopAt = now;
          return;
        }
        // A reported sleeper moves the clock 1 ms; after 10000 passes without one the thread gives
        // up with a message instead of hanging the test.
        if (clock.WaitForSleepers(1, 1)) {
          clock.Advance(1);
        } else {
          ++waits;  // nobody sleeps now: look at the log again
        }
      }
      failure = "no stop within 10 s";
    });
    // The click runs on this thread and sleeps on the clock, which only the mover advances; join
    // keeps the dialog open until the mover has seen the stop.
    ui::test::Click(p, 2169);
    mover.join();
  });
  ASSERT_EQ(failure, "");
  // Set sends action byte 1 with preset 5 on channel 2, then the stop.
  EXPECT_EQ(PtzCommands(), (std::vector<Command>{{proto::CMD_PTZ_PRESET, {2, 1, 5, 0}}, Stop(2)}));
  EXPECT_GE(stopAt, beforePreset + 100);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});
}

TEST_F(PtzDialogs, EnterAndEscapeEndOnlyTheCruiseDialog) {
  Counted<CDlgPreset> preset;
  Run<CDlgPreset>(preset, 1, [](CDlgPreset& d) {
    // Enter in edit 2220, Escape on button 2169 and Escape sent with control id 0 must all leave
    // the dialog open without a cancel.
    ui::test::Key(d, 2220, ui::VK_RETURN);
    ui::test::Key(d, 2169, ui::VK_ESCAPE);
    ui::test::Key(d, 0, ui::VK_ESCAPE);
  });
  EXPECT_EQ(preset.cancels, 1);  // "关闭" only
  Counted<CDlgTrack> track;
  Run<CDlgTrack>(track, 1, [](CDlgTrack& d) {
    ui::test::Key(d, 2151, ui::VK_ESCAPE);
    ui::test::Key(d, 2151, ui::VK_RETURN);
  });
  EXPECT_EQ(track.cancels, 1);
  EXPECT_TRUE(PtzCommands().empty());  // Enter did not click "开始"
  Counted<CDlgCruise> cruise;
  EXPECT_EQ(Run<CDlgCruise>(cruise, 1, [](CDlgCruise& d) {
              ui::test::Key(d, kPoint, ui::VK_ESCAPE);
              // Escape cancels the cruise dialog at once, so Run finds no window to close and
              // DoModal returns IDCANCEL.
              EXPECT_EQ(static_cast<Counted<CDlgCruise>&>(d).cancels, 1);
            }),
            ui::IDCANCEL);
}

// A failed run or stop puts the box back, so that it shows what the device
// still does and the next click retries the same command.
TEST_F(PtzDialogs, FailedRunsLeaveTheBoxesAsTheDeviceIs) {
  CDlgTrack track;
  Run<CDlgTrack>(track, 2, [&](CDlgTrack& d) {
    // The fault answers the first run request: the box goes back unchecked and the text back to
    // "预览".
    sim_->Script(proto::CMD_PTZ_TRACK, sim::Fault::Status(95));
    ui::test::Click(d, kRun);
    EXPECT_EQ(d.IsDlgButtonChecked(kRun), 0);
    EXPECT_EQ(d.GetDlgItemText(kRun), "预览");
  });
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置失败!" + GetErrorText(95)});
  CDlgTrack stop;
  Run<CDlgTrack>(stop, 2, [&](CDlgTrack& d) {
    // The first run succeeds and the fault answers the stop: the box stays checked with "停止", so
    // the next click sends the stop again.
    ui::test::Click(d, kRun);
    sim_->Script(proto::CMD_PTZ_TRACK, sim::Fault::Status(95));
    ui::test::Click(d, kRun);
    EXPECT_EQ(d.IsDlgButtonChecked(kRun), 1);
    EXPECT_EQ(d.GetDlgItemText(kRun), "停止");
  });
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置失败!" + GetErrorText(95)});
  CDlgCruise cruise;
  Run<CDlgCruise>(cruise, 2, [&](CDlgCruise& d) {
    ui::test::Click(d, kRun);
    sim_->Script(proto::CMD_PTZ_CRUISE_STOP, sim::Fault::Status(95));
    ui::test::Click(d, kRun);
    EXPECT_EQ(d.IsDlgButtonChecked(kRun), 1);
    EXPECT_EQ(d.GetDlgItemText(kRun), "停止");
  });
  // The cruise dialog's failed stop shows a box with a prefix of its own.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"预览失败!" + GetErrorText(95)});
  CDlgTrack start;
  Run<CDlgTrack>(start, 2, [&](CDlgTrack& d) {
    sim_->Script(proto::CMD_PTZ_TRACK, sim::Fault::Status(95));
    // A refused start leaves 2151 enabled and 2243 disabled, as before the click.
    ui::test::Click(d, 2151);
    EXPECT_TRUE(d.GetDlgItem(2151)->IsWindowEnabled());
    EXPECT_FALSE(d.GetDlgItem(2243)->IsWindowEnabled());
  });
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置失败!" + GetErrorText(95)});
}

TEST_F(PtzDialogs, WithoutAPathNothingIsSent) {
  GetOptionContext()->brief.dwChannels = 0;
  CDlgCruise cruise;
  Run<CDlgCruise>(cruise, 1, [](CDlgCruise& d) {
    EXPECT_EQ(d.Item<ui::ComboBox>(kPath)->GetCount(), 0);
    ui::test::Click(d, 2148);
    ui::test::Click(d, 2149);
    // Add, delete and run need a path; none sends a request and the run box stays unchecked.
    ui::test::Click(d, kRun);
    EXPECT_EQ(d.IsDlgButtonChecked(kRun), 0);
  });
  EXPECT_TRUE(PtzCommands().empty());
}

TEST_F(PtzDialogs, NumberChecksKeepTheValueAndNeverBounceBetweenEdits) {
  CDlgCruise cruise;
  Run<CDlgCruise>(cruise, 1, [&](CDlgCruise& d) {
    // 601 is one above the 1 to 600 range: leaving the edit shows the message and keeps the typed
    // value.
    ui::test::Retype(d, kDwell, "601");
    ui::test::Leave(d, kDwell);
    EXPECT_EQ(d.GetDlgItemText(kDwell), "601");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"请输入一个大于1~600之间的整数"});
    boxes_.boxes.clear();
    // Two wrong edits: leaving the first for the second gives one message and
    // the focus back to the first; the second was never left by the user.
    QApplication::setActiveWindow(d.window());
    ui::test::ProcessEvents();
    // 60 is valid; the "0" and "x" below are the two wrong edits.
    ui::test::Retype(d, kDwell, "60");
    ui::test::Retype(d, kPoint, "0");
    ui::test::Retype(d, kSpeed, "x");
    d.GetDlgItem(kPoint)->SetFocus();
    d.GetDlgItem(kSpeed)->SetFocus();
    ui::test::ProcessEvents();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"请输入一个大于0的整数"});
    EXPECT_EQ(QApplication::focusWidget(), d.GetDlgItem(kPoint)->widget());
    // Leaving it again asks again.
    d.GetDlgItem(kSpeed)->SetFocus();
    ui::test::ProcessEvents();
    EXPECT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), d.GetDlgItem(kPoint)->widget());
  });
}

}  // namespace
}  // namespace qel::config
