// The arming schedule editor and the channel and weekday selectors, run
// modally as the pages run them and driven as a user drives them.
#include "pages/selectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "option_context.h"
#include "qel/ui/controls.h"
#include "qel/ui/services.h"
#include "qel/ui/testing.h"

namespace qel::config {
namespace {

// TearDown frees the option context, so a channel count set by one test does not reach the next.
class Selectors : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ui::EnsureApplication()); }
  void TearDown() override { FreeOptionContext(); }
  // Writes the brief channel count and its validity flag. The channel selector's visible box count
  // follows this count.
  void SetChannels(int channels, bool valid = true) {
    OPTION_CONTEXT* c = GetOptionContext();
    c->briefValid = valid ? 1 : 0;
    c->brief.dwChannels = static_cast<uint32_t>(channels);
  }
  ui::RecordingDialogService boxes_;
};

// The arguments are in hour-minute order, but SCHEDULE_SEGMENT stores start minute, end minute,
// start hour, end hour, enabled, then a sixth word. kept defaults to 0xA5A5A5A5 so a test can see
// whether the editor leaves that word alone.
SCHEDULE_SEGMENT Seg(uint32_t sh, uint32_t sm, uint32_t eh, uint32_t em, uint32_t on, uint32_t kept = 0xA5A5A5A5) {
  return SCHEDULE_SEGMENT{sm, em, sh, eh, on, kept};
}

// memcmp covers all six words, so a changed sixth word fails the comparison too.
bool SameSegment(const SCHEDULE_SEGMENT& a, const SCHEDULE_SEGMENT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// No zero padding: 8:05 gives "8:5" and 0:00 gives "0:0".
std::string Shown(ui::Dialog& d, int id) {
  SYSTEMTIME t{};
  d.Item<ui::DateTimePicker>(id)->GetTime(&t);
  return std::to_string(t.wHour) + ":" + std::to_string(t.wMinute);
}

// Runs the editor on a week whose day 0 segment 1 is given; act sees the dialog, then OK.
struct ShownCase {
  const char* name;
  SCHEDULE_SEGMENT stored;
  std::string start, end;
  int on;
  std::function<void(ui::Dialog&)> act;
  SCHEDULE_SEGMENT after;
};

TEST_F(Selectors, ScheduleEditorShowsAndStoresSegmentTimes) {
  // An end of 24:00 is shown as 23:59 but kept as 24:00 when untouched. A start of 25:70 is shown
  // and stored as 23:59. An enabled word of 2 shows unchecked and stores 0. Picking 23:59 as the
  // end stores 24:00, and the click on 2059 turns the segment on.
  const std::vector<ShownCase> cases = {
      {"plain", Seg(8, 30, 17, 45, 1), "8:30", "17:45", 1, nullptr, Seg(8, 30, 17, 45, 1)},
      {"end_24_00", Seg(0, 0, 24, 0, 1), "0:0", "23:59", 1, nullptr, Seg(0, 0, 24, 0, 1)},
      {"start_25_70", Seg(25, 70, 24, 0, 0), "23:59", "23:59", 0, nullptr, Seg(23, 59, 24, 0, 0)},
      {"enable_word_2_is_off", Seg(1, 2, 3, 4, 2), "1:2", "3:4", 0, nullptr, Seg(1, 2, 3, 4, 0)},
      {"picked_23_59_end", Seg(1, 0, 2, 0, 0), "1:0", "2:0", 0,
       [](ui::Dialog& d) {
         d.Item<ui::DateTimePicker>(2264)->UserSetTime(PickerTime(23, 59));
         ui::test::Click(d, 2059);
       },
       Seg(1, 0, 24, 0, 1)},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    ALARM_SCHEDULE week{};
    week.day[0][0] = c.stored;
    // A segment on another day, with sixth word 9, checks that only the shown segment changes.
    week.day[3][2] = Seg(4, 5, 6, 7, 1, 9);
    const ALARM_SCHEDULE before = week;
    ui::test::OnNextModal([&](ui::Dialog& d) {
      EXPECT_EQ(Shown(d, 2260), c.start);
      EXPECT_EQ(Shown(d, 2264), c.end);
      EXPECT_EQ(d.IsDlgButtonChecked(2059), c.on);
      if (c.act) c.act(d);
      ui::test::Click(d, 2253);
    });
    COptpageAlarmSchedule editor;
    // The last argument 28 is accepted. The result 1 comes from the OK-like button 2253.
    ASSERT_EQ(editor.EditSchedule(1, &week, nullptr, 28), 1);
    EXPECT_TRUE(SameSegment(week.day[0][0], c.after));
    EXPECT_TRUE(SameSegment(week.day[3][2], before.day[3][2]));
  }
}

TEST_F(Selectors, ScheduleEditorRefusesAShortBufferAndCancelLeavesTheCallersWeek) {
  ALARM_SCHEDULE week{};
  week.day[0][0] = Seg(1, 0, 2, 0, 1);
  const ALARM_SCHEDULE before = week;
  COptpageAlarmSchedule editor;
  // Passing 27 returns 3 without showing the editor, because no hook is set.
  EXPECT_EQ(editor.EditSchedule(1, &week, nullptr, 27), 3);
  // Edits then "取　消"; then edits and Escape; then Enter, which presses the default "取　消".
  const std::vector<std::function<void(ui::Dialog&)>> ends = {
      [](ui::Dialog& d) { ui::test::Click(d, 2252); },
      [](ui::Dialog& d) { d.PressEscape(); },
      [](ui::Dialog& d) { d.PressEnter(); },
  };
  for (const auto& end : ends) {
    ui::test::OnNextModal([&](ui::Dialog& d) {
      ui::test::Click(d, 2059);
      d.Item<ui::DateTimePicker>(2260)->UserSetTime(PickerTime(5, 5));
      end(d);
    });
    COptpageAlarmSchedule again;
    // Both cancel paths, and Enter with cancel as the default, return 2. The caller's week stays
    // byte for byte the same despite the edits.
    EXPECT_EQ(again.EditSchedule(1, &week, nullptr, 28), 2);
    EXPECT_EQ(std::memcmp(&week, &before, sizeof week), 0);
  }
}

TEST_F(Selectors, ScheduleEditorStoresTheShownDayWhenTheDayChanges) {
  ALARM_SCHEDULE week{};
  week.day[1][1] = Seg(9, 9, 10, 10, 1);
  ui::test::OnNextModal([&](ui::Dialog& d) {
    ui::test::Click(d, 2255);  // day 0 segment 2 on
    // Moving combo 2254 to day 1 stores day 0's shown edits before day 1's segment (9:9) is
    // loaded.
    ui::test::Pick(d, 2254, 1);
    EXPECT_EQ(Shown(d, 2261), "9:9");
    EXPECT_EQ(d.IsDlgButtonChecked(2255), 1);
    ui::test::Click(d, 2255);  // day 1 segment 2 off
    ui::test::Click(d, 2253);
  });
  COptpageAlarmSchedule editor;
  ASSERT_EQ(editor.EditSchedule(1, &week, nullptr, 28), 1);
  EXPECT_EQ(week.day[0][1].enabled, 1u);
  EXPECT_EQ(week.day[1][1].enabled, 0u);
  // Only the enabled word changed; the hour stayed 9.
  EXPECT_EQ(week.day[1][1].startHour, 9u);
}

TEST_F(Selectors, CopyToDaysCopiesFiveWordsAndKeepsTheSixth) {
  ALARM_SCHEDULE week{};
  for (int d = 0; d < kScheduleDays; ++d) {
    // Each segment is distinct, for example day 2 segment 3 is 2:03 to 3:03, off, with sixth word
    // 203.
    for (int s = 0; s < kDaySegments; ++s) week.day[d][s] = Seg(d, s, d + 1, s, 0, 100 * d + s);
  }
  ui::test::OnNextModal([&](ui::Dialog& d) {
    ui::test::Click(d, 2059);
    d.Item<ui::DateTimePicker>(2264)->UserSetTime(PickerTime(23, 59));
    // 2268 opens the weekday selector, which the second hook handles.
    ui::test::Click(d, 2268);
    ui::test::Click(d, 2253);
  });
  ui::test::OnNextModal([&](ui::Dialog& w) {
    // The source day is ticked and locked.
    EXPECT_EQ(w.IsDlgButtonChecked(2063), 1);
    EXPECT_FALSE(w.GetDlgItem(2063)->IsWindowEnabled());
    // Boxes are 2063 + day, so these tick days 2 and 6.
    ui::test::Click(w, 2065);
    ui::test::Click(w, 2069);
    ui::test::Click(w, ui::IDOK);
  });
  COptpageAlarmSchedule editor;
  ASSERT_EQ(editor.EditSchedule(1, &week, nullptr, 28), 1);
  for (int d : {0, 2, 6}) {
    SCOPED_TRACE(d);
    // All segments of days 0, 2 and 6 take day 0's first five words, for example day 2 segment 3
    // becomes 0:03 to 1:03. Each day keeps its own sixth word, for example 203. Day 1 is
    // untouched.
    EXPECT_TRUE(SameSegment(week.day[d][0], Seg(0, 0, 24, 0, 1, 100 * d)));
    EXPECT_TRUE(SameSegment(week.day[d][3], Seg(0, 3, 1, 3, 0, 100 * d + 3)));
  }
  EXPECT_TRUE(SameSegment(week.day[1][0], Seg(1, 0, 2, 0, 0, 100)));
}

struct ChannelCase {
  const char* name;
  int channels;
  CHANNEL_MASK mask;
  int outputs, count, showCtrl;
  std::vector<int> clicks;  // box ids clicked before OK
  int shown;                // boxes 0..shown-1 shown (plus the control box when asked)
  CHANNEL_MASK after;
};

// Boxes are 2060 + i and labels 2225 + i, for i from 0 to 16. Button 2059 ticks all 17 bits even
// for hidden boxes, for example 0x1FFFF with 8 or 40 channels. Outputs show 4 boxes for 16
// channels and 2 for 8. A count of 8 shows 8 boxes even with 4 channels. Clicking the control box
// 2068 (index 8) sets bit 8, giving 0x101.
TEST_F(Selectors, ChannelSelectorBoxesAndMasks) {
  const std::vector<ChannelCase> cases = {
      {"eight_all_ticks_hidden_boxes", 8, 1u << 3, 0, 0, 0, {2059}, 8, 0x1FFFF},
      {"eight_one_box", 8, 1u << 3, 0, 0, 0, {2061}, 8, (1u << 3) | (1u << 1)},
      {"sixteen_outputs", 16, 1u, 1, 0, 0, {2061}, 4, 0x3},
      {"eight_outputs", 8, 2u, 1, 0, 0, {}, 2, 0x2},
      {"controlled_box", 8, 1u, 0, 0, 1, {2068}, 8, 0x101},
      {"count_of_exceptions", 4, 1u << 7, 0, 8, 0, {2064}, 8, 0x90},
      {"count_of_exceptions_control_asked", 4, 1u << 7, 0, 8, 1, {2064}, 8, 0x90},
      {"forty_channels", 40, 1u, 0, 0, 0, {2059}, 16, 0x1FFFF},
      {"no_source_locks_nothing", 8, 0, 0, 0, 0, {2060}, 8, 0x1},
  };
  for (const ChannelCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetChannels(c.channels);
    CDlgSelChn sel;
    sel.m_dwChanMask = c.mask;
    sel.m_bOutputs = c.outputs;
    sel.m_nCount = c.count;
    sel.m_bShowCtrl = c.showCtrl;
    ui::test::OnNextModal([&](ui::Dialog& d) {
      // The control box sits right after the channel boxes, at index min(channels, 16). It is only
      // expected when asked for and when that index is not below the shown count. With count 8 and
      // 4 channels it is index 4, below 8, so no control box is expected.
      const int ctrl = c.showCtrl && std::min(c.channels, 16) >= c.shown ? std::min(c.channels, 16) : -1;
      for (int i = 0; i < 17; ++i) {
        const bool shown = i < c.shown || i == ctrl;
        EXPECT_EQ(d.GetDlgItem(2060 + i)->IsWindowVisible(), shown) << i;
        EXPECT_EQ(d.GetDlgItem(2225 + i)->IsWindowVisible(), shown) << i;
        // The source box is the mask's lowest set bit, which is shown ticked and disabled. For
        // mask 0x90, i = 4 has no lower bits set, so box 4 is the source; box 7 is set but not the
        // lowest.
        const bool source = c.mask != 0 && (c.mask & ((1u << i) - 1)) == 0 && (c.mask & (1u << i));
        EXPECT_EQ(d.GetDlgItem(2060 + i)->IsWindowEnabled(), !source) << i;
        EXPECT_EQ(d.IsDlgButtonChecked(2060 + i), source ? 1 : 0) << i;
      }
      if (ctrl >= 0) {
        EXPECT_EQ(d.GetDlgItemText(2225 + ctrl), "受控");
      }
      for (int id : c.clicks) ui::test::Click(d, id);
      ui::test::Click(d, ui::IDOK);
    });
    ASSERT_EQ(sel.DoModal(), ui::IDOK);
    EXPECT_EQ(sel.m_dwChanMask, c.after);
  }
  // Box count caps at 16 however many channels there are.
  EXPECT_EQ(CDlgSelChn::UsableBoxes(40), 16);
  EXPECT_EQ(CDlgSelChn::UsableBoxes(8), 8);
}

TEST_F(Selectors, ChannelSelectorCancelKeepsTheMask) {
  SetChannels(8);
  CDlgSelChn sel;
  sel.m_dwChanMask = 1u << 2;
  ui::test::OnNextModal([](ui::Dialog& d) {
    // Tick-all, then cancel, which leaves the mask as it was.
    ui::test::Click(d, 2059);
    ui::test::Click(d, ui::IDCANCEL);
  });
  EXPECT_EQ(sel.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(sel.m_dwChanMask, 1u << 2);
}

TEST_F(Selectors, WeekdaySelectorLocksThePresetDaysAndAllTicksTheRest) {
  struct Case {
    const char* name;
    WEEKDAY_MASK mask;
    std::vector<int> clicks;
    WEEKDAY_MASK after;
  };
  // Preset days stay ticked and locked. Tick-all gives 0x7F, and a second click clears all but the
  // locked preset, giving 0x8. Bits above day 6 are dropped: 0xFF40 plus day 1 gives 0x42.
  const std::vector<Case> cases = {
      {"two_preset", (1u << 0) | (1u << 3), {}, 0x9},
      {"all", 1u << 3, {2059}, 0x7F},
      {"all_twice", 1u << 3, {2059, 2059}, 0x8},
      {"high_bits_dropped", 0xFF00u | (1u << 6), {2064}, 0x42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDlgSelWeek sel;
    sel.m_dwDayMask = c.mask;
    ui::test::OnNextModal([&](ui::Dialog& d) {
      for (int i = 0; i < 7; ++i) {
        const bool preset = (c.mask & (1u << i)) != 0;
        EXPECT_EQ(d.IsDlgButtonChecked(2063 + i), preset ? 1 : 0) << i;
        EXPECT_EQ(d.GetDlgItem(2063 + i)->IsWindowEnabled(), !preset) << i;
      }
      for (int id : c.clicks) ui::test::Click(d, id);
      ui::test::Click(d, ui::IDOK);
    });
    ASSERT_EQ(sel.DoModal(), ui::IDOK);
    EXPECT_EQ(sel.m_dwDayMask, c.after);
  }
}

TEST_F(Selectors, TextsFitTheirRectangles) {
  SetChannels(8);
  COptpageAlarmSchedule editor;
  CDlgSelChn chn;
  CDlgSelWeek week;
  for (ui::Dialog* d : std::vector<ui::Dialog*>{&editor, &chn, &week}) {
    // Create builds each dialog without a modal run. ClippedTexts then lists texts that overflow
    // their rectangles, and none may do so.
    ASSERT_TRUE(d->Create());
    EXPECT_EQ(ui::test::ClippedTexts(*d), std::vector<std::string>{});
    d->DestroyWindow();
  }
}

}  // namespace
}  // namespace qel::config
