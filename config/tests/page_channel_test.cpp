// The channel parameters page against the simulator, for both forms of the
// channel record: the records it reads and writes (codes, sizes, order), the
// bytes each edit changes, the time tables, the cover rule, copies between
// channels, the position dialog's data, failed reads and writes, channel
// counts the records cannot hold and the GBK channel names.
#include "pages/page_channel.h"

#include <cstring>
#include <functional>

#include "page_fixture.h"
#include "pages/dlg_show_pos.h"
#include "pages/selectors.h"
#include "qel/text.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

// Where one form of the channel record lies.
struct Form {
  const char* name;
  const char* firmware;
  uint32_t get, set;
  size_t size, item, areas;  // record size, item size, cover areas per item
  // Offset of channel c's three mode bytes. Each item holds a 4-byte position, a 16-byte name and
  // `areas` cover areas of 20 bytes, then the mode bytes. Plain channel 1: 0*44+20+20 = 40.
  // Extended channel 2: 1*104+20+80 = 204. Byte +0 is the cover mode, +1 the sound source and +2
  // the show-title flag.
  size_t Mode(int c) const { return c * item + 20 + areas * 20; }
};

// 708 is 16 items of 44 bytes plus 4 trailing bytes that no seed or edit touches. The firmware
// string is what OpenSeeded puts in the device brief, and the first test checks that the page then
// reports Extended() as false.
const Form kPlain = {"plain", "V6.10B10", proto::CMD_GET_CHANNEL_CONFIG, proto::CMD_SET_CHANNEL_CONFIG, 708, 44, 1};
// 1668 is 16 items of 104 bytes plus 4 trailing bytes. The four 20-byte cover areas per item push
// the mode bytes to offset 100 of each item.
const Form kExtended = {"extended", "v6.03b09D02", proto::CMD_GET_CHANNEL_CONFIG_EX, proto::CMD_SET_CHANNEL_CONFIG_EX,
                        1668, 104, 4};
const Form kForms[] = {kPlain, kExtended};

// Converts test text to the GBK bytes that the records and the position dialog carry.
std::string Gbk(const std::string& utf8) { return Utf8ToGbk(utf8).value(); }

void PutName(Bytes& b, size_t at, const std::string& gbk) {
  // The field is zeroed first, so a shorter name ends in zeros. A name of 16 bytes or more fills
  // the field with no terminator, and anything past 16 bytes is dropped.
  std::memset(b.data() + at, 0, 16);
  std::memcpy(b.data() + at, gbk.data(), std::min<size_t>(gbk.size(), 16));
}

// Titles "前门1", "CH2", ...; channel 1 covered in the live view only, 2 in
// both, 3 not at all, 4 with a mode no pair of checks shows.
Bytes ChannelSeed(const Form& f) {
  // Bytes the loop does not set, such as the cover areas and the trailing 4 bytes, keep what
  // Pattern puts there. A save that rewrites them therefore shows up as a mismatch.
  Bytes b = Pattern(f.size, 0x21);
  for (int c = 0; c < 16; ++c) {
    const size_t item = c * f.item, mode = f.Mode(c);
    // Title position x = 100+c and y = 50+c, so channel 1 hands the position dialog 100 and 50.
    Put16(b, item, 100u + c);
    Put16(b, item + 2, 50u + c);
    PutName(b, item + 4, c == 0 ? Gbk("前门1") : "CH" + std::to_string(c + 1));
    // Cover mode codes as the edits read them: 2 covers the live view only, 1 covers both, 0
    // covers nothing, and 7 is a value the two checks cannot show.
    const uint8_t modes[4] = {2, 1, 0, 7};
    b[mode] = c < 4 ? modes[c] : 0;
    // Sound sources run 1 to 4 in turn. Channel 1 gets 1, which the sound combo shows as its
    // second item.
    b[mode + 1] = static_cast<uint8_t>(c % 4 + 1);
    // Only channel 1 shows its title, so a click on the title check flips channel 1 from 1 to 0
    // and channel 2 from 0 to 1.
    b[mode + 2] = c == 0 ? 1 : 0;
  }
  return b;
}

// Each channel's motion block is 224 bytes, and 16 of them give the 3584-byte record. Four 20-byte
// motion areas fill bytes 0 to 79, then four 32-byte segment slots start at 80. For example,
// channel 2 segment 3 is at 224+80+64 = 368.
size_t Seg(int c, int s) { return static_cast<size_t>(c) * 224 + 80 + static_cast<size_t>(s) * 32; }

// Seven 32-bit words fill 28 bytes of a 32-byte slot. Minutes come before hours: start and end
// minute at +0 and +4, start and end hour at +8 and +12, sensitivity at +16, quality at +20,
// enabled at +24.
struct Segment {
  uint32_t startMinute, endMinute, startHour, endHour, sensitivity, quality, enabled;
};

// Every channel: 08:30-17:00 on, 00:00-24:00 off, 12:15-13:45 on, 20:00-22:30
// off; channel 1 has motion detection on, alarm recording and 30 s post-record.
// The first flag byte is 0 everywhere, the second 9 on even channels.
Bytes MotionSeed() {
  // Pattern's bytes remain in the areas, the slot padding, and bytes 208 to 213 and 220 to 221 of
  // each block, which no test sets.
  Bytes b = Pattern(3584, 0x43);
  for (int c = 0; c < 16; ++c) {
    // 08:30-17:00 is stored as minutes 30 and 0, hours 8 and 17, sensitivity 4, quality 2 and
    // enabled 1. ShowsTheFirstChannel expects these values in the segment 1 controls.
    PutField(b, Seg(c, 0), Segment{30, 0, 8, 17, 4, 2, 1});
    PutField(b, Seg(c, 1), Segment{0, 0, 0, 24, 8, 5, 0});
    PutField(b, Seg(c, 2), Segment{15, 45, 12, 13, 0, 0, 1});
    PutField(b, Seg(c, 3), Segment{0, 30, 20, 22, 2, 3, 0});
    const size_t m = static_cast<size_t>(c) * 224;
    // 214 and 215 are the flag bytes Flagged raises. 216 is the motion-detection switch, 218 the
    // record type and 222 the post-record seconds, each 16 bits.
    b[m + 214] = 0;
    b[m + 215] = c % 2 == 0 ? 9 : 0;
    Put16(b, m + 216, c == 0 ? 1 : 0);
    Put16(b, m + 218, c == 0 ? 1 : 0);
    // Channel 1's 30 is what the post-record edit shows. The other channels hold 3600, the top of
    // the 10 to 3600 range the page warns about.
    Put16(b, m + 222, c == 0 ? 30 : 3600);
  }
  return b;
}

// What a save makes of the motion record: both flag bytes at least 1.
Bytes Flagged(Bytes b) {
  for (int c = 0; c < 16; ++c) {
    // A flag that is already non-zero, such as the 9 on even channels, is expected unchanged.
    for (size_t flag : {214, 215}) {
      if (b[c * 224 + flag] == 0) b[c * 224 + flag] = 1;
    }
  }
  return b;
}

// Byte 2, set to 1 here, is what the motion-frame check 2014 shows and writes. Byte 5 is the one
// another page changes in the last test.
const Bytes kSystemSeed = {1, 0, 1, 0, 0, 128, 0, 0x5A};

// "" when exactly one write was sent and it equals want; else what differs.
std::string Mismatch(const std::vector<Bytes>& got, const Bytes& want) {
  // Zero writes or several writes fail in their own right, so a test cannot pass by missing a save
  // or by saving twice.
  if (got.size() != 1) return std::to_string(got.size()) + " writes";
  if (got[0].size() != want.size()) return "size " + std::to_string(got[0].size());
  std::string out;
  int shown = 0;
  // A size mismatch is reported before any byte is compared. At most eight differing offsets are
  // listed.
  for (size_t i = 0; i < want.size() && shown < 8; ++i) {
    if (got[0][i] == want[i]) continue;
    out += " @" + std::to_string(i) + ": " + std::to_string(got[0][i]) + " not " + std::to_string(want[i]);
    ++shown;
  }
  return out;
}

class ChannelPage : public PageTest {
 protected:
  // The session's first keep-alive answered before the page writes anything:
  // the change counter it carries is then the one of the login, and the
  // session re-reads its channel record on its own only at the next
  // keep-alive, seconds after the test.
  void SetUp() override {
    PageTest::SetUp();
    // Waits at most 100 times for one more request of any kind, each wait with a timeout of 100.
    // The loop stops as soon as a keep-alive has been seen, which gives the 10 s the assertion
    // below names.
    for (int i = 0; i < 100 && sim_->RequestsFor(proto::CMD_KEEPALIVE).empty(); ++i) {
      sim_->WaitForRequests(sim_->RequestCount() + 1, 100);
    }
    ASSERT_FALSE(sim_->RequestsFor(proto::CMD_KEEPALIVE).empty()) << "no keep-alive within 10 s of the login";
  }
  COptPageSceneChannel& OpenSeeded(const Form& f, Bytes channel, Bytes motion = MotionSeed(), uint32_t channels = 4,
                                   uint32_t deviceType = 6004) {
    OPTION_CONTEXT* c = GetOptionContext();
    // The brief fields set here are what the page is given. The channel count decides how many
    // channels the channel combo lists, and the firmware string is the one that goes with form f.
    c->briefValid = 1;
    c->brief.dwChannels = channels;
    c->brief.dwDeviceType = deviceType;
    std::snprintf(c->brief.szFirmwareVersion, sizeof c->brief.szFirmwareVersion, "%s", f.firmware);
    // What the position dialog opens its live view with.
    UseLiveView();
    sim_->SetRecord(f.get, std::move(channel));
    sim_->SetRecord(proto::CMD_GET_MOTION_CONFIG, std::move(motion));
    sim_->SetRecord(proto::CMD_GET_SYSTEM_PARAM, kSystemSeed);
    // Requests are cleared after seeding, so Codes() and Writes() see only what opening the page
    // and later clicks send. The boxes are cleared so BoxTexts sees only the boxes raised from the
    // opening on.
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<COptPageSceneChannel>();
  }
  COptPageSceneChannel& OpenSeeded(const Form& f, uint32_t channels = 4) {
    return OpenSeeded(f, ChannelSeed(f), MotionSeed(), channels);
  }
  // The codes of the requests since the last ClearRequests, keep-alives left out.
  std::vector<uint32_t> Codes() const {
    std::vector<uint32_t> codes;
    for (const sim::SimRequest& r : sim_->Requests()) {
      // Keep-alives come on the session's own timer, so leaving them out keeps the expected code
      // lists fixed.
      if (r.code != proto::CMD_KEEPALIVE) codes.push_back(r.code);
    }
    return codes;
  }
  // The status text the page appends to its failure messages, used here to build the expected box
  // texts.
  std::string Err(int status) const { return GetErrorText(status); }
};

TEST_F(ChannelPage, EachFormReadsAndWritesItsOwnRecordsInOrder) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    // Opening reads the channel record of this form, then the motion record, then the system
    // parameters, and raises no box.
    auto& page = OpenSeeded(f);
    EXPECT_EQ(page.Extended(), f.areas == 4);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{f.get, proto::CMD_GET_MOTION_CONFIG, proto::CMD_GET_SYSTEM_PARAM}));
    EXPECT_TRUE(boxes_.boxes.empty());
    sim_->ClearRequests();
    // 2004 is the save button. It writes the three records in the same order they were read.
    ui::test::Click(page, 2004);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{f.set, proto::CMD_SET_MOTION_CONFIG, proto::CMD_SET_SYSTEM_PARAM}));
    // With nothing edited, the channel and system records go back byte for byte. The motion record
    // goes back with only its zero flag bytes raised.
    EXPECT_EQ(Mismatch(Writes(f.set), ChannelSeed(f)), "");
    EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(MotionSeed())), "");
    EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_SYSTEM_PARAM), kSystemSeed), "");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置项全部保存成功!"});
    EXPECT_EQ(boxes_.boxes.back().type, ui::MB_OK | ui::MB_ICONINFORMATION);
  }
}

TEST_F(ChannelPage, ShowsTheFirstChannel) {
  auto& page = OpenSeeded(kPlain);
  EXPECT_EQ(page.GetDlgItemText(2161), "前门1");
  EXPECT_FALSE(page.GetDlgItem(2161)->IsWindowEnabled());
  // Show-title byte 1 checks 2059. Sound byte 1 selects item 1 of 2158. Mode 2 checks the
  // live-view box 2074 and leaves the recording box 2072 unchecked.
  EXPECT_EQ(page.IsDlgButtonChecked(2059), 1);
  EXPECT_EQ(page.Item<ui::ComboBox>(2158)->GetCurSel(), 1);
  EXPECT_EQ(page.IsDlgButtonChecked(2072), 0);
  EXPECT_EQ(page.IsDlgButtonChecked(2074), 1);
  EXPECT_EQ(page.IsDlgButtonChecked(2068), 1);
  EXPECT_EQ(page.IsDlgButtonChecked(2014), 1);
  // Record type word 1 selects item 1. Post-record 30 shows as text, and the channel combo lists
  // the brief's 4 channels with channel 1 selected.
  EXPECT_EQ(page.Item<ui::ComboBox>(2258)->GetCurSel(), 1);
  EXPECT_EQ(page.GetDlgItemText(2145), "30");
  EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCount(), 4);
  EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCurSel(), 0);
  // The sound list is one first item followed by one entry per channel: 4 channels give 5 items.
  const std::vector<std::string> sounds = {"无", "1", "2", "3", "4"};
  std::vector<std::string> shown;
  for (int i = 0; i < page.Item<ui::ComboBox>(2158)->GetCount(); ++i) shown.push_back(page.Item<ui::ComboBox>(2158)->GetLBText(i));
  EXPECT_EQ(shown, sounds);
  SYSTEMTIME t{};
  page.Item<ui::DateTimePicker>(2132)->GetTime(&t);
  // Hour*100+minute turns 08:30 into 830, so one number checks both fields.
  EXPECT_EQ(t.wHour * 100 + t.wMinute, 830);
  page.Item<ui::DateTimePicker>(2136)->GetTime(&t);
  EXPECT_EQ(t.wHour * 100 + t.wMinute, 1700);
  EXPECT_EQ(page.IsDlgButtonChecked(2203), 1);
  // Segment 1's sensitivity 4 and quality 2 select items 4 and 2 directly.
  EXPECT_EQ(page.Item<ui::ComboBox>(2213)->GetCurSel(), 4);
  EXPECT_EQ(page.Item<ui::ComboBox>(2209)->GetCurSel(), 2);
}

// One user action and what it changes in the channel, motion and system records.
struct ChannelEdit {
  const char* name;
  std::function<void(ui::Dialog&)> act;
  std::function<void(Bytes& channel, Bytes& motion, Bytes& system)> change;
};

std::vector<ChannelEdit> Edits(const Form& f) {
  using ui::test::Click;
  using ui::test::Pick;
  using ui::test::Retype;
  // Plain gives m0 = 40 and m1 = 84; extended gives 100 and 204.
  const size_t m0 = f.Mode(0), m1 = f.Mode(1);
  // Builds an action that sets the picker with the given id as a user would.
  auto setTime = [](int id, WORD h, WORD m) {
    return [id, h, m](ui::Dialog& p) { p.Item<ui::DateTimePicker>(id)->UserSetTime(PickerTime(h, m)); };
  };
  return {
      {"show_title", [](ui::Dialog& p) { Click(p, 2059); }, [m0](Bytes& c, Bytes&, Bytes&) { c[m0 + 2] = 0; }},
      {"live_sound", [](ui::Dialog& p) { Pick(p, 2158, 4); }, [m0](Bytes& c, Bytes&, Bytes&) { c[m0 + 1] = 4; }},
      {"record_cover", [](ui::Dialog& p) { Click(p, 2072); }, [m0](Bytes& c, Bytes&, Bytes&) { c[m0] = 1; }},
      {"no_cover", [](ui::Dialog& p) { Click(p, 2074); }, [m0](Bytes& c, Bytes&, Bytes&) { c[m0] = 0; }},
      {"motion_on", [](ui::Dialog& p) { Click(p, 2068); }, [](Bytes&, Bytes& m, Bytes&) { m[216] = 0; }},
      {"record_type", [](ui::Dialog& p) { Pick(p, 2258, 0); }, [](Bytes&, Bytes& m, Bytes&) { m[218] = 0; }},
      {"post_record", [](ui::Dialog& p) { Retype(p, 2145, "600"); }, [](Bytes&, Bytes& m, Bytes&) { Put16(m, 222, 600); }},
      {"post_record_beyond_16_bits", [](ui::Dialog& p) { Retype(p, 2145, "70000"); }, [](Bytes&, Bytes&, Bytes&) {}},
      {"post_record_empty", [](ui::Dialog& p) { EmptyEdit(p, 2145); }, [](Bytes&, Bytes&, Bytes&) {}},
      {"segment_2_on", [](ui::Dialog& p) { Click(p, 2204); }, [](Bytes&, Bytes& m, Bytes&) { m[Seg(0, 1) + 24] = 1; }},
      {"segment_1_start", setTime(2132, 6, 45),
       [](Bytes&, Bytes& m, Bytes&) {
         // 06:45 goes in as startMinute 45 at +0 and startHour 6 at +8. The end words stay as
         // seeded.
         m[Seg(0, 0)] = 45;
         m[Seg(0, 0) + 8] = 6;
       }},
      {"segment_4_end_23_59", setTime(2139, 23, 59),
       [](Bytes&, Bytes& m, Bytes&) {
         // An end of 23:59 is stored as 24:00, meaning endMinute 0 and endHour 24, which replaces
         // the seeded 22:30.
         m[Seg(0, 3) + 4] = 0;
         m[Seg(0, 3) + 12] = 24;
       }},
      {"segment_3_end", setTime(2138, 18, 5),
       [](Bytes&, Bytes& m, Bytes&) {
         // 18:05 replaces the seeded 13:45 end as endMinute 5 and endHour 18.
         m[Seg(0, 2) + 4] = 5;
         m[Seg(0, 2) + 12] = 18;
       }},
      {"sensitivity", [](ui::Dialog& p) { Pick(p, 2214, 0); }, [](Bytes&, Bytes& m, Bytes&) { m[Seg(0, 1) + 16] = 0; }},
      {"quality", [](ui::Dialog& p) { Pick(p, 2212, 5); }, [](Bytes&, Bytes& m, Bytes&) { m[Seg(0, 3) + 20] = 5; }},
      {"motion_frame", [](ui::Dialog& p) { Click(p, 2014); }, [](Bytes&, Bytes&, Bytes& s) { s[2] = 0; }},
      {"second_channel",
       [](ui::Dialog& p) {
         // The channel 2 edits are stored when the combo leaves channel 2, and the return to it
         // must keep them. The expected effects are show-title 0 to 1 at m1+2 and motion 0 to 1 at
         // 224+216.
         Pick(p, 2120, 1);
         Click(p, 2059);
         Click(p, 2068);
         Pick(p, 2120, 0);
         Pick(p, 2120, 1);
       },
       [m1](Bytes& c, Bytes& m, Bytes&) {
         c[m1 + 2] = 1;
         m[224 + 216] = 1;
       }},
      {"switching_channels_changes_nothing",
       [](ui::Dialog& p) {
         // Visiting channels and ending on channel 4, mode 7, must not write any of them back
         // changed, not even channel 4's mode that the checks cannot show.
         for (int c : {1, 2, 3, 0, 3}) Pick(p, 2120, c);
       },
       [](Bytes&, Bytes&, Bytes&) {}},
  };
}

TEST_F(ChannelPage, EachEditChangesExactlyItsBytes) {
  for (const Form& f : kForms) {
    for (const ChannelEdit& e : Edits(f)) {
      SCOPED_TRACE(std::string(f.name) + " " + e.name);
      // Each edit gets a freshly opened page, so edits never add up.
      auto& page = OpenSeeded(f);
      e.act(page);
      // Boxes raised during the action are dropped, so only the save's outcome is checked.
      boxes_.boxes.clear();
      ui::test::Click(page, 2004);
      // For the 70000 and empty post-record cases, the change is empty, so the seeded 30 is
      // expected to stay.
      Bytes channel = ChannelSeed(f), motion = MotionSeed(), system = kSystemSeed;
      e.change(channel, motion, system);
      EXPECT_EQ(Mismatch(Writes(f.set), channel), "");
      EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(motion)), "");
      EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_SYSTEM_PARAM), system), "");
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置项全部保存成功!"});
    }
  }
}

TEST_F(ChannelPage, TimesThePickersCannotHold) {
  Bytes motion = MotionSeed();
  PutField(motion, Seg(0, 0), Segment{0, 0, 24, 24, 1, 1, 1});   // start 24:00 shows and saves as 23:59
  PutField(motion, Seg(0, 1), Segment{75, 90, 10, 30, 1, 1, 1});  // minutes above 59, end hour 30: kept
  auto& page = OpenSeeded(kPlain, ChannelSeed(kPlain), motion);
  SYSTEMTIME t{};
  // 2132 and 2136 are segment 1's start and end pickers, and 2137 is segment 2's end. 24:00, 24:00
  // and 30:90 all show as 23:59.
  for (int id : {2132, 2136, 2137}) {
    page.Item<ui::DateTimePicker>(id)->GetTime(&t);
    EXPECT_EQ(t.wHour * 100 + t.wMinute, 2359) << id;
  }
  page.Item<ui::DateTimePicker>(2133)->GetTime(&t);
  // Segment 2's start of 10:75 shows with its minute clamped to 59.
  EXPECT_EQ(t.wHour * 100 + t.wMinute, 1059);
  ui::test::Click(page, 2004);
  Bytes expected = Flagged(motion);
  // Only segment 1's start changes, to 23:59 as minute 59 and hour 23. Its 24:00 end and all of
  // segment 2's out-of-range words go back as read.
  PutField(expected, Seg(0, 0), Segment{59, 0, 23, 24, 1, 1, 1});
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), expected), "");
}

TEST_F(ChannelPage, CoveringRecordingsCoversTheLiveView) {
  auto& page = OpenSeeded(kExtended);
  EXPECT_TRUE(page.GetDlgItem(2074)->IsWindowEnabled());
  // Checking recordings forces the live check on and locks it. Unchecking recordings unlocks the
  // live check but leaves it checked, which is mode 2 again.
  ui::test::Click(page, 2072);
  EXPECT_EQ(page.IsDlgButtonChecked(2074), 1);
  EXPECT_FALSE(page.GetDlgItem(2074)->IsWindowEnabled());
  ui::test::Click(page, 2072);
  EXPECT_EQ(page.IsDlgButtonChecked(2074), 1);
  EXPECT_TRUE(page.GetDlgItem(2074)->IsWindowEnabled());
  // Channel 2 (mode 1) shows both checked and the live one locked.
  ui::test::Pick(page, 2120, 1);
  EXPECT_EQ(page.IsDlgButtonChecked(2072), 1);
  EXPECT_FALSE(page.GetDlgItem(2074)->IsWindowEnabled());
}

TEST_F(ChannelPage, ACoverModeTheChecksCannotShowIsKeptUntilTheyChange) {
  for (bool touch : {false, true}) {
    SCOPED_TRACE(touch);
    auto& page = OpenSeeded(kPlain);
    ui::test::Pick(page, 2120, 3);  // mode 7: the checks stay as channel 1 showed them
    EXPECT_EQ(page.IsDlgButtonChecked(2072), 0);
    EXPECT_EQ(page.IsDlgButtonChecked(2074), 1);
    // A click on the live check with recordings unchecked gives mode 0, and only then is channel
    // 4's byte rewritten. Left untouched, the 7 survives the switch to channel 1 and the save.
    if (touch) ui::test::Click(page, 2074);
    ui::test::Pick(page, 2120, 0);
    ui::test::Click(page, 2004);
    Bytes expected = ChannelSeed(kPlain);
    if (touch) expected[kPlain.Mode(3)] = 0;
    EXPECT_EQ(Mismatch(Writes(kPlain.set), expected), "");
  }
}

TEST_F(ChannelPage, CopiesTheWholeChannelToTheChosenChannels) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    auto& page = OpenSeeded(f);
    ui::test::Click(page, 2068);  // stored before the copy
    bool preset = false;
    // In the copy dialog, 2060 is the source channel and is expected ticked and disabled. 2061 and
    // 2062 tick channels 2 and 3.
    ui::test::OnNextModal([&preset](ui::Dialog& d) {
      preset = d.IsDlgButtonChecked(2060) == 1 && !d.GetDlgItem(2060)->IsWindowEnabled();
      ui::test::Click(d, 2061);
      ui::test::Click(d, 2062);
      ui::test::Click(d, ui::IDOK);
    });
    ui::test::Click(page, 2217);
    EXPECT_TRUE(preset);
    ui::test::Click(page, 2004);
    Bytes channel = ChannelSeed(f), motion = MotionSeed();
    Put16(motion, 216, 0);
    for (int i : {1, 2}) {
      // The whole item is copied: position, name, areas and mode bytes. The whole 224-byte motion
      // block is copied too, carrying channel 1's motion-off word.
      std::memcpy(channel.data() + i * f.item, channel.data(), f.item);
      std::memcpy(motion.data() + i * 224, motion.data(), 224);
    }
    EXPECT_EQ(Mismatch(Writes(f.set), channel), "");
    EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(motion)), "");
    // The controls are not refreshed by a copy; channel 2 now shows channel 1's title.
    ui::test::Pick(page, 2120, 1);
    EXPECT_EQ(page.GetDlgItemText(2161), "前门1");
  }
}

TEST_F(ChannelPage, ACopyToEveryBoxStaysInsideTheDevicesChannels) {
  auto& page = OpenSeeded(kPlain);
  ui::test::OnNextModal([](ui::Dialog& d) {
    ui::test::Click(d, 2059);  // "全部" also ticks the hidden boxes
    ui::test::Click(d, ui::IDOK);
  });
  ui::test::Click(page, 2217);
  ui::test::Click(page, 2004);
  Bytes channel = ChannelSeed(kPlain), motion = MotionSeed();
  // With 4 channels, only items 1 to 3 receive the copy. The boxes ticked for channels 5 to 16
  // leave those items as seeded.
  for (int i = 1; i < 4; ++i) {
    std::memcpy(channel.data() + i * kPlain.item, channel.data(), kPlain.item);
    std::memcpy(motion.data() + i * 224, motion.data(), 224);
  }
  EXPECT_EQ(Mismatch(Writes(kPlain.set), channel), "");
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(motion)), "");
}

TEST_F(ChannelPage, ACancelledCopyChangesNothing) {
  auto& page = OpenSeeded(kPlain);
  ui::test::OnNextModal([](ui::Dialog& d) {
    // A target is ticked and then the dialog is cancelled, so every record must go back as read.
    ui::test::Click(d, 2061);
    ui::test::Click(d, ui::IDCANCEL);
  });
  ui::test::Click(page, 2217);
  ui::test::Click(page, 2004);
  EXPECT_EQ(Mismatch(Writes(kPlain.set), ChannelSeed(kPlain)), "");
}

// Runs the position dialog that button opens: checks what the page handed
// it, sets the result and ends it with the code given.
void OnPositionDialog(std::function<void(CDlgShowPos&)> act, int result, bool* ran) {
  ui::test::OnNextModal([act, result, ran](ui::Dialog& d) {
    // An ASSERT inside the lambda only returns from the lambda. A dialog of another type leaves
    // `ran` false, which the caller's EXPECT_TRUE then reports.
    auto* dlg = dynamic_cast<CDlgShowPos*>(&d);
    ASSERT_NE(dlg, nullptr);
    *ran = true;
    act(*dlg);
    d.EndDialog(result);
  });
}

TEST_F(ChannelPage, TheTitlePositionComesBackOnOkOnly) {
  for (int result : {ui::IDOK, ui::IDCANCEL}) {
    SCOPED_TRACE(result);
    auto& page = OpenSeeded(kExtended);
    // The round trip through channel 2 comes before the dialog opens, so channel 1's stored values
    // must survive it.
    ui::test::Pick(page, 2120, 1);
    ui::test::Pick(page, 2120, 0);
    bool ran = false;
    OnPositionDialog(
        [](CDlgShowPos& d) {
          EXPECT_EQ(d.m_nMode, SHOWPOS_TEXT);
          // m_nChannel is one-based: combo index 0 hands the dialog 1.
          EXPECT_EQ(d.m_nChannel, 1);
          EXPECT_EQ(d.m_strText, Gbk("前门1"));
          EXPECT_EQ(d.m_wTextX, 100);
          EXPECT_EQ(d.m_wTextY, 50);
          // These values differ from the seed, so finding them in the write can only come from the
          // dialog's result.
          d.m_wTextX = 0x1234;
          d.m_wTextY = 0x0456;
        },
        result, &ran);
    ui::test::Click(page, 2163);
    EXPECT_TRUE(ran);
    ui::test::Click(page, 2004);
    Bytes expected = ChannelSeed(kExtended);
    // Only OK writes x and y back at bytes 0 and 2 of channel 1's item. Cancel leaves the seeded
    // 100 and 50.
    if (result == ui::IDOK) {
      Put16(expected, 0, 0x1234);
      Put16(expected, 2, 0x0456);
    }
    EXPECT_EQ(Mismatch(Writes(kExtended.set), expected), "");
  }
}

// The areas the dialog gives back replace left, top, bottom and the low half
// of right; the high half of right and the kept word stay as read.
void PlaceArea(DVR_VIDEO_AREA& a, uint32_t k) {
  // Fields are given in record order: left, top, bottom, right. k makes each area's values
  // distinct. Neither the 0xFFFF high half of right nor the fifth word is expected in the record.
  a = DVR_VIDEO_AREA{10 + k, 20 + k, 100 + k, 0xFFFF0000u | (200 + k), 0xDEADBEEF};
}
// Only 14 of each area's 20 bytes are expected to change: three 32-bit words, plus the low 16 bits
// of right at +12.
void ExpectPlaced(Bytes& b, size_t at, uint32_t k) {
  Put32(b, at, 10 + k);
  Put32(b, at + 4, 20 + k);
  Put32(b, at + 8, 100 + k);
  Put16(b, at + 12, 200 + k);
}

TEST_F(ChannelPage, CoverAreasComeBackInTheirForm) {
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    Bytes seed = ChannelSeed(f);
    // Channel 2's areas start at 44+20 = 64 in the plain form and at 104+20 = 124 in the extended
    // form.
    const size_t at = f.item + 20;  // channel 2's areas
    Put32(seed, at, 10);
    Put32(seed, at + 4, 20);
    Put32(seed, at + 8, 100);
    Put16(seed, at + 12, 200);
    auto& page = OpenSeeded(f, seed);
    ui::test::Pick(page, 2120, 1);
    bool ran = false;
    OnPositionDialog(
        [&f](CDlgShowPos& d) {
          EXPECT_EQ(d.m_nChannel, 2);
          // The plain form hands the dialog the one area as read and takes one back. The extended
          // form takes four back, written at 20-byte steps from `at`.
          if (f.areas == 1) {
            EXPECT_EQ(d.m_nMode, SHOWPOS_ONE_AREA);
            EXPECT_EQ(d.m_area.left, 10u);
            EXPECT_EQ(d.m_area.bottom, 100u);
            EXPECT_EQ(d.m_area.right & 0xFFFF, 200u);
            PlaceArea(d.m_area, 1);
          } else {
            EXPECT_EQ(d.m_nMode, SHOWPOS_FOUR_AREAS);
            for (uint32_t k = 0; k < 4; ++k) PlaceArea(d.m_areas[k], k + 1);
          }
        },
        ui::IDOK, &ran);
    ui::test::Click(page, 2162);
    EXPECT_TRUE(ran);
    ui::test::Click(page, 2004);
    Bytes expected = seed;
    for (uint32_t k = 0; k < f.areas; ++k) ExpectPlaced(expected, at + 20 * k, k + 1);
    EXPECT_EQ(Mismatch(Writes(f.set), expected), "");
  }
}

TEST_F(ChannelPage, MotionAreasComeBackOnOk) {
  auto& page = OpenSeeded(kPlain);
  ui::test::Pick(page, 2120, 2);
  bool ran = false;
  OnPositionDialog(
      [](CDlgShowPos& d) {
        EXPECT_EQ(d.m_nMode, SHOWPOS_FOUR_AREAS);
        EXPECT_EQ(d.m_nChannel, 3);
        // k starts at 0 here, so area 1 gets left 10, top 20, bottom 100 and right 200.
        for (uint32_t k = 0; k < 4; ++k) PlaceArea(d.m_areas[k], k);
      },
      ui::IDOK, &ran);
  ui::test::Click(page, 2146);
  EXPECT_TRUE(ran);
  ui::test::Click(page, 2004);
  Bytes expected = MotionSeed();
  // Channel 3's motion areas start at 2*224 = 448, ahead of its segments at 448+80.
  for (uint32_t k = 0; k < 4; ++k) ExpectPlaced(expected, 2 * 224 + 20 * k, k);
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(expected)), "");
}

TEST_F(ChannelPage, APostRecordTimeOutOfRangeIsWarnedAboutAndKept) {
  auto& page = OpenSeeded(kPlain);
  ui::test::Retype(page, 2145, "5");
  // The warning comes when the field is left, not while it is typed.
  ui::test::Leave(page, 2145);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"请输入一个10~3600之间的整数"});
  EXPECT_EQ(boxes_.boxes[0].type, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  boxes_.boxes.clear();
  ui::test::Retype(page, 2145, "3600");
  ui::test::Leave(page, 2145);
  EXPECT_TRUE(boxes_.boxes.empty());
  // A value that is typed but never left raises no warning and is saved as is: 5 goes to offset
  // 222 although it is below 10.
  ui::test::Retype(page, 2145, "5");
  ui::test::Click(page, 2004);
  Bytes motion = MotionSeed();
  Put16(motion, 222, 5);
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(motion)), "");
}

TEST_F(ChannelPage, AFailedReadIsReportedAndThatRecordNeverWritten) {
  struct Case {
    uint32_t code;
    const char* message;
  };
  const Case cases[] = {{kPlain.get, "获取通道信息失败:"},
                        {proto::CMD_GET_MOTION_CONFIG, "获取移动侦测信息失败:"},
                        {proto::CMD_GET_SYSTEM_PARAM, "获取移动侦测边框信息失败:"}};
  const char* const saveMessages[] = {"保存通道信息失败:", "保存移动侦测信息失败:", "保存移动侦测边框信息失败:"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].message);
    FreeOptionContext();  // no copy of the system parameters from an earlier case
    // Status 95 is scripted on this one read. The expected boxes are the record's own message and
    // then a general one, both ending in that status's text.
    sim_->Script(cases[i].code, sim::Fault::Status(95));
    auto& page = OpenSeeded(kPlain);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{cases[i].message + Err(95), "获取失败!" + Err(95)}));
    // Channel 1 is shown from what was read.
    EXPECT_EQ(page.GetDlgItemText(2145), i == 1 ? "0" : "30");
    boxes_.boxes.clear();
    ui::test::Click(page, 2004);
    // The record whose read failed is not written, and the other two are. The one box is matched
    // by its prefix because the status text follows it.
    EXPECT_EQ(Writes(kPlain.set).size(), i == 0 ? 0u : 1u);
    EXPECT_EQ(Writes(proto::CMD_SET_MOTION_CONFIG).size(), i == 1 ? 0u : 1u);
    EXPECT_EQ(Writes(proto::CMD_SET_SYSTEM_PARAM).size(), i == 2 ? 0u : 1u);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind(saveMessages[i], 0), 0u);
    // Restore reads again and the record is written from then on.
    boxes_.boxes.clear();
    sim_->ClearRequests();
    // 2003 is restore. The test expects its three reads to succeed, and all three records to be
    // written from them afterwards.
    ui::test::Click(page, 2003);
    EXPECT_EQ(Codes(), (std::vector<uint32_t>{kPlain.get, proto::CMD_GET_MOTION_CONFIG, proto::CMD_GET_SYSTEM_PARAM}));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取全部信息成功!"});
    boxes_.boxes.clear();
    ui::test::Click(page, 2004);
    EXPECT_EQ(Mismatch(Writes(kPlain.set), ChannelSeed(kPlain)), "");
    EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(MotionSeed())), "");
    EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_SYSTEM_PARAM), kSystemSeed), "");
  }
}

TEST_F(ChannelPage, AFailedSystemReadFallsBackToTheSheetsCopy) {
  OPTION_CONTEXT* c = GetOptionContext();
  // Seeds the sheet-wide copy and marks it read. FreeOptionContext is not called here, so the copy
  // is still there when the page opens.
  std::copy(kSystemSeed.begin(), kSystemSeed.end(), c->systemParam);
  c->systemParamRead = true;
  sim_->Script(proto::CMD_GET_SYSTEM_PARAM, sim::Fault::Status(95));
  auto& page = OpenSeeded(kPlain);
  // The check shows byte 2 of the sheet's copy, since the page's own read failed.
  EXPECT_EQ(page.IsDlgButtonChecked(2014), 1);
  boxes_.boxes.clear();
  ui::test::Click(page, 2004);
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_SYSTEM_PARAM), kSystemSeed), "");
  // Unlike a failed read without that copy, the system record is written and the save reports full
  // success.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置项全部保存成功!"});
}

TEST_F(ChannelPage, AFailedWriteIsReportedAndTheOthersStillGo) {
  auto& page = OpenSeeded(kExtended);
  sim_->Script(proto::CMD_SET_MOTION_CONFIG, sim::Fault::Status(95));
  ui::test::Click(page, 2004);
  // The failed motion write does not stop the system write after it. The opening reads are listed
  // too because the requests were not cleared in between.
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{kExtended.get, proto::CMD_GET_MOTION_CONFIG, proto::CMD_GET_SYSTEM_PARAM,
                                            kExtended.set, proto::CMD_SET_MOTION_CONFIG,
                                            proto::CMD_SET_SYSTEM_PARAM}));
  // Only the failure is reported, with no success box after it.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存移动侦测信息失败:" + Err(95)});
}

TEST_F(ChannelPage, RestoreShowsChannelOneAgain) {
  auto& page = OpenSeeded(kPlain);
  ui::test::Pick(page, 2120, 2);
  // Flips channel 3's show-title byte, which the restore must throw away.
  ui::test::Click(page, 2059);
  ui::test::Click(page, 2003);
  EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCurSel(), 0);
  EXPECT_EQ(page.GetDlgItemText(2161), "前门1");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取全部信息成功!"});
  EXPECT_EQ(boxes_.boxes[0].type, ui::MB_OK | ui::MB_ICONINFORMATION);
  // The edit of channel 3 made before the restore is gone.
  ui::test::Click(page, 2004);
  EXPECT_EQ(Mismatch(Writes(kPlain.set), ChannelSeed(kPlain)), "");
}

TEST_F(ChannelPage, WithoutChannelsNothingIsStored) {
  auto& page = OpenSeeded(kPlain, 0);
  EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCount(), 0);
  // With 0 channels, the sound combo keeps only its first item, and the channel combo lists
  // nothing.
  EXPECT_EQ(page.Item<ui::ComboBox>(2158)->GetCount(), 1);
  EXPECT_EQ(page.GetDlgItemText(2161), "前门1");
  // These clicks must reach no record: both records are expected back as seeded.
  ui::test::Click(page, 2059);
  ui::test::Click(page, 2068);
  // No channel to copy or place anything on: no dialog opens.
  for (int id : {2217, 2163, 2162, 2146}) ui::test::Click(page, id);
  ui::test::Click(page, 2004);
  EXPECT_EQ(Mismatch(Writes(kPlain.set), ChannelSeed(kPlain)), "");
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(MotionSeed())), "");
}

TEST_F(ChannelPage, FortyChannelsAreHeldToTheRecordsSixteen) {
  auto& page = OpenSeeded(kExtended, ChannelSeed(kExtended), MotionSeed(), 40, 6016);
  // The brief reports 40 channels but the record holds 16 items, so Channels() and the channel
  // combo stop at 16.
  EXPECT_EQ(page.Channels(), 16);
  EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCount(), 16);
  auto* sound = page.Item<ui::ComboBox>(2158);
  // The 18 items are the first item, 16 channel entries, and the last entry at index 17.
  ASSERT_EQ(sound->GetCount(), 18);
  EXPECT_EQ(sound->GetLBText(17), "对讲");
  ui::test::Pick(page, 2120, 15);
  // Picking index 17 stores 17 in channel 16's sound byte.
  ui::test::Pick(page, 2158, 17);
  ui::test::OnNextModal([](ui::Dialog& d) {
    // Ticking every target makes channel 16's item and motion block overwrite channels 1 to 15.
    ui::test::Click(d, 2059);
    ui::test::Click(d, ui::IDOK);
  });
  ui::test::Click(page, 2217);
  ui::test::Click(page, 2004);
  Bytes channel = ChannelSeed(kExtended), motion = MotionSeed();
  channel[kExtended.Mode(15) + 1] = 17;
  for (int i = 0; i < 15; ++i) {
    std::memcpy(channel.data() + i * kExtended.item, channel.data() + 15 * kExtended.item, kExtended.item);
    std::memcpy(motion.data() + i * 224, motion.data() + 15 * 224, 224);
  }
  EXPECT_EQ(Mismatch(Writes(kExtended.set), channel), "");
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(motion)), "");
}

TEST_F(ChannelPage, CombosWithoutASelectionKeepTheirBytes) {
  Bytes channel = ChannelSeed(kPlain), motion = MotionSeed();
  channel[kPlain.Mode(0) + 1] = 9;      // a sound source the combo does not list
  Put16(motion, 218, 5);                // a record type beyond "报警"
  Put32(motion, Seg(0, 0) + 16, 0x90);  // sensitivity and quality past their items
  Put32(motion, Seg(0, 0) + 20, 0x80000001u);
  auto& page = OpenSeeded(kPlain, channel, motion);
  // Each of these combos finds no item for its stored value and shows no selection.
  for (int id : {2158, 2258, 2213, 2209}) EXPECT_EQ(page.Item<ui::ComboBox>(id)->GetCurSel(), -1) << id;
  ui::test::Click(page, 2004);
  // A combo with no selection leaves its byte or word as read on save, including the 32-bit
  // quality 0x80000001.
  EXPECT_EQ(Mismatch(Writes(kPlain.set), channel), "");
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_MOTION_CONFIG), Flagged(motion)), "");
}

TEST_F(ChannelPage, ChannelNamesTravelAsGbk) {
  Bytes channel = ChannelSeed(kPlain);
  PutName(channel, kPlain.item + 4, Gbk("大厅东门入口通道"));  // 16 bytes: no terminator
  PutName(channel, 2 * kPlain.item + 4, "\xC7\xB0\xFF" "A");   // not valid GBK
  auto& page = OpenSeeded(kPlain, channel);
  ui::test::Pick(page, 2120, 1);
  // The 16-byte name with no terminator is shown as the whole field and nothing past it.
  EXPECT_EQ(page.GetDlgItemText(2161), "大厅东门入口通道");
  ui::test::Pick(page, 2120, 2);
  // A name that is not valid GBK still yields shown text instead of an empty title.
  EXPECT_EQ(page.GetDlgItemText(2161), "前\xEF\xBF\xBD" "A");
  ui::test::Pick(page, 2120, 0);
  // A changed name goes in as GBK cut at a character boundary.
  page.SetDlgItemText(2161, "通道名称很长的一个");
  ui::test::Pick(page, 2120, 1);
  ui::test::Click(page, 2004);
  Bytes expected = channel;
  PutName(expected, 4, Gbk("通道名称很长的一"));
  EXPECT_EQ(Mismatch(Writes(kPlain.set), expected), "");
  // The name handed to the position dialog is the same field.
  bool ran = false;
  // The dialog opens for channel 2, which is now selected, and gets its full 16-byte name. Cancel
  // writes nothing back.
  OnPositionDialog([](CDlgShowPos& d) { EXPECT_EQ(d.m_strText, Gbk("大厅东门入口通道")); }, ui::IDCANCEL, &ran);
  ui::test::Click(page, 2163);
  EXPECT_TRUE(ran);
}

TEST_F(ChannelPage, TheSystemParametersStartFromTheSheetsCopy) {
  auto& page = OpenSeeded(kPlain);
  // Another page saved its fields of the record since this page read it.
  OPTION_CONTEXT* c = GetOptionContext();
  // Written into the sheet's copy after the page has opened.
  c->systemParam[5] = 200;
  // The page applies its byte 2 change on top of the sheet's current copy, so the other page's 200
  // in byte 5 survives.
  ui::test::Click(page, 2014);
  ui::test::Click(page, 2004);
  Bytes expected = kSystemSeed;
  expected[5] = 200;
  expected[2] = 0;
  EXPECT_EQ(Mismatch(Writes(proto::CMD_SET_SYSTEM_PARAM), expected), "");
  // The save also updates the sheet's copy, so other pages see byte 2 as 0.
  EXPECT_EQ(c->systemParam[2], 0);
}

}  // namespace
}  // namespace qel::config
