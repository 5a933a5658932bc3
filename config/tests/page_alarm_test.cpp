// The alarm pages of video servers and analysis devices against the
// simulator: both parts written back with only the edited bytes changed, a
// failed part never written, copies that stay inside the entries of their
// alarm type, and the selectors and schedule editor they open.
#include "pages/page_alarm.h"

#include <cstring>
#include <functional>

#include "page_fixture.h"
#include "pages/selectors.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

// Where the fields of one page's records lie.
struct Variant {
  // Layout of one page's two records. Each alarm type has 16 six-byte input entries and 16
  // eight-byte output entries. The offsets are where the schedule, the arming word, four output
  // delays and two output windows lie.
  const char* name;
  bool analysis;
  int types;
  size_t inSize, outSize, schedule, arming, delays, window[2];
};

// For the server, 6 × 16 × 6 = 576 puts the schedule right after the input entries, and the 1248 −
// 576 = 672 bytes up to arming hold 28 segments of 24 bytes. On the output side, 6 × 16 × 8 = 768
// puts the delays after the output entries, the windows follow at 768 + 8 = 776 and 800, and the
// record ends at 824. The analysis row makes the same sums with 7 types.
const Variant kServer = {"server", false, 6, 1252, 824, 576, 1248, 768, {776, 800}};
const Variant kAnalysis = {"analysis", true, 7, 1348, 952, 672, 1344, 896, {904, 928}};
const Variant kVariants[] = {kServer, kAnalysis};

// Byte offset of an entry counted across all types. Entry 82 is type 5, terminal 2, and lies at
// Out(82) = 656.
size_t In(int entry) { return static_cast<size_t>(entry) * 6; }
size_t Out(int entry) { return static_cast<size_t>(entry) * 8; }

// Part 1: entry 0 closed circuit, delayed zone of 30 s; entry 1 a sensor and
// zone type no item shows; a schedule of valid times; armed.
Bytes InSeed(const Variant& v) {
  // The pattern gives every byte the page never touches a known nonzero value, so a save that
  // drops or shifts bytes shows in the comparison.
  Bytes b = Pattern(v.inSize, 0x31);
  Put16(b, 0, 1);
  Put16(b, 2, 2);
  Put16(b, 4, 30);
  // Entry 1 holds 7 and 9, codes no item shows, and a delay of 5000, above the 3600 the delay
  // check allows.
  Put16(b, In(1), 7);
  Put16(b, In(1) + 2, 9);
  Put16(b, In(1) + 4, 5000);
  for (int i = 0; i < kScheduleSegments; ++i) {
    // A segment is six 32-bit words: start minute, end minute, start hour, end hour, enable flag
    // and a last word. Segment i starts at i%12:i and ends at 12:15, so every segment starts
    // before it ends. The last word differs per segment, so a segment written to the wrong place
    // shows.
    PutField(b, v.schedule + 24 * static_cast<size_t>(i),
           SCHEDULE_SEGMENT{static_cast<uint32_t>(i), 15, static_cast<uint32_t>(i % 12), 12,
                            static_cast<uint32_t>(i & 1), 0xC0DE0000u + static_cast<uint32_t>(i)});
  }
  Put16(b, v.arming, 1);
  return b;
}

// Part 3: entry 0 drives output 1 with sound and PTZ preset 5; the others no
// PTZ linkage; delays 10 to 40 s; window 1 8:30-17:00 on for output 1,
// window 2 20:00-24:00 on for output 2.
Bytes OutSeed(const Variant& v) {
  Bytes b = Pattern(v.outSize, 0x5B);
  // Every output entry starts with output mask e & 3 and zeroed bytes 3, 6 and 7, so no entry but
  // the first has a PTZ linkage.
  for (int e = 0; e < v.types * 16; ++e) {
    b[Out(e)] = static_cast<uint8_t>(e & 3);
    b[Out(e) + 3] = 0;
    b[Out(e) + 6] = 0;
    b[Out(e) + 7] = 0;
  }
  // Entry 0 has output mask 1, sound 1, network 0, PTZ kind 1, two bytes no edit changes, preset 5
  // and byte 7 at 0.
  const uint8_t entry0[8] = {1, 1, 0, 1, 0xEE, 0xEF, 5, 0};
  std::copy(entry0, entry0 + 8, b.begin());
  // Entry 82 (type 5, terminal 2) gets sound off and network on, and exception_3_sound later turns
  // its sound on.
  b[Out(82) + 1] = 0;
  b[Out(82) + 2] = 1;
  // The delays of outputs 1 to 4 are 10, 20, 30 and 40 s.
  for (int o = 0; o < 4; ++o) Put16(b, v.delays + 2 * static_cast<size_t>(o), 10u * (o + 1));
  // The flag word holds one bit per output: window 1 has 0x1 for output 1, and window 2 has 0x2
  // for output 2.
  PutField(b, v.window[0], SCHEDULE_SEGMENT{30, 0, 8, 17, 0x1, 0x12345678});
  PutField(b, v.window[1], SCHEDULE_SEGMENT{0, 0, 20, 24, 0x2, 0x9ABCDEF0});
  return b;
}

class AlarmPages : public PageTest {
 protected:
  // The valid flag and channel count go into the option context before opening because the page
  // reads them when it opens. Requests and boxes are cleared first, so later checks see only this
  // page's reads, writes and messages.
  ui::PropertyPage& OpenSeeded(const Variant& v, Bytes in, Bytes out, uint32_t channels = 8, bool valid = true) {
    OPTION_CONTEXT* c = GetOptionContext();
    c->briefValid = valid ? 1 : 0;
    c->brief.dwChannels = channels;
    sim_->SetRecord(proto::CMD_GET_ALARM_IN_CONFIG, std::move(in));
    sim_->SetRecord(proto::CMD_GET_ALARM_OUT_CONFIG, std::move(out));
    sim_->ClearRequests();
    boxes_.boxes.clear();
    if (v.analysis) return Open<COptpageSentryAlarmSet>();
    return Open<COptpageAlarmSetDVS>();
  }
  ui::PropertyPage& OpenSeeded(const Variant& v, uint32_t channels = 8) {
    return OpenSeeded(v, InSeed(v), OutSeed(v), channels);
  }
  // Every body sent with the set command, in order, so a single save should give exactly one.
  std::vector<Bytes> SentIn() const { return Writes(proto::CMD_SET_ALARM_IN_CONFIG); }
  std::vector<Bytes> SentOut() const { return Writes(proto::CMD_SET_ALARM_OUT_CONFIG); }
};

TEST_F(AlarmPages, AnUnchangedSaveSendsBothPartsAsRead) {
  for (const Variant& v : kVariants) {
    for (uint32_t channels : {4u, 8u, 16u}) {
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(channels));
      auto& page = OpenSeeded(v, channels);
      // A delay above the range and codes no item shows are shown as stored, never corrected.
      ui::test::Pick(page, 2273, 1);
      EXPECT_EQ(page.GetDlgItemText(2272), "5000");
      EXPECT_EQ(page.Item<ui::ComboBox>(2271)->GetCurSel(), -1);
      EXPECT_EQ(page.Item<ui::ComboBox>(2274)->GetCurSel(), -1);
      ui::test::Pick(page, 2273, 0);
      EXPECT_TRUE(boxes_.boxes.empty());
      ui::test::Click(page, 2146);
      EXPECT_EQ(SentIn(), std::vector<Bytes>{InSeed(v)});
      EXPECT_EQ(SentOut(), std::vector<Bytes>{OutSeed(v)});
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存执行成功!"});
    }
  }
}

// One user action and how it changes the two parts.
struct AlarmEdit {
  const char* name;
  std::function<void(ui::Dialog&)> act;
  std::function<void(Bytes& in, Bytes& out)> change;
  bool serverOnly = false;
};

// Clicks a page's button that opens a modal dialog, which gets the clicks given.
std::function<void(ui::Dialog&)> InModal(int opener, std::vector<int> clicks) {
  // The handler is registered before the click because the modal dialog runs inside the click and
  // receives the clicks while it is open.
  return [opener, clicks](ui::Dialog& p) {
    ui::test::OnNextModal([clicks](ui::Dialog& m) {
      for (int id : clicks) ui::test::Click(m, id);
    });
    ui::test::Click(p, opener);
  };
}

std::vector<AlarmEdit> Edits(const Variant& v) {
  using ui::test::Click;
  using ui::test::Pick;
  using ui::test::Retype;
  const size_t d = v.delays, w1 = v.window[0], w2 = v.window[1];
  // The expected changes follow the seeds. "zone_delay_above_range" stores 5000 as 3600, and
  // "prompts_all" only adds network because sound is already on. "output_2" turns mask 1 into 1 |
  // 2 = 3, and 23:59 is stored as hour 24, minute 0.
  return {
      {"sensor", [](ui::Dialog& p) { Pick(p, 2271, 0); }, [](Bytes& in, Bytes&) { in[0] = 0; }},
      {"zone_type", [](ui::Dialog& p) { Pick(p, 2274, 3); }, [](Bytes& in, Bytes&) { in[2] = 3; }},
      {"zone_delay", [](ui::Dialog& p) { Retype(p, 2272, "120"); }, [](Bytes& in, Bytes&) { in[4] = 120; }},
      {"zone_delay_above_range", [](ui::Dialog& p) { Retype(p, 2272, "5000"); },
       [](Bytes& in, Bytes&) { Put16(in, 4, 3600); }},
      // An emptied box stores 0, and the delay check lets it through.
      {"zone_delay_emptied", [](ui::Dialog& p) { EmptyEdit(p, 2272); }, [](Bytes& in, Bytes&) { Put16(in, 4, 0); }},
      {"armed", [](ui::Dialog& p) { Click(p, 2275); }, [&v](Bytes& in, Bytes&) { Put16(in, v.arming, 0); }},
      {"sound", [](ui::Dialog& p) { Click(p, 2296); }, [](Bytes&, Bytes& out) { out[1] = 0; }},
      {"network", [](ui::Dialog& p) { Click(p, 2280); }, [](Bytes&, Bytes& out) { out[2] = 1; }},
      {"prompts_all", [](ui::Dialog& p) { Click(p, 2276); }, [](Bytes&, Bytes& out) { out[2] = 1; }},
      {"output_2", [](ui::Dialog& p) { Click(p, 2292); }, [](Bytes&, Bytes& out) { out[0] = 3; }},
      {"outputs_all", [](ui::Dialog& p) { Click(p, 2295); }, [](Bytes&, Bytes& out) { out[0] = 0xF; }},
      {"output_delay", [](ui::Dialog& p) { Retype(p, 2042, "300"); }, [d](Bytes&, Bytes& out) { Put16(out, d, 300); }},
      {"output_delay_emptied", [](ui::Dialog& p) { EmptyEdit(p, 2042); }, [d](Bytes&, Bytes& out) { Put16(out, d, 0); }},
      {"output_3_delay",
       [](ui::Dialog& p) {
         // Output item 2 is output 3, whose delay is the third word, at delays + 4.
         Pick(p, 2068, 2);
         Retype(p, 2042, "7");
       },
       [d](Bytes&, Bytes& out) { Put16(out, d + 4, 7); }},
      {"window_1_off", [](ui::Dialog& p) { Click(p, 2059); }, [w1](Bytes&, Bytes& out) { out[w1 + 16] = 0; }},
      {"window_2_for_output_2",
       [](ui::Dialog& p) {
         // With output 2 shown, clearing its window-2 box removes bit 0x2 and leaves that flag at
         // 0.
         Pick(p, 2068, 1);
         Click(p, 2255);
       },
       [w2](Bytes&, Bytes& out) { out[w2 + 16] = 0; }},
      {"window_end_23_59", [](ui::Dialog& p) { p.Item<ui::DateTimePicker>(2264)->UserSetTime(PickerTime(23, 59)); },
       [w1](Bytes&, Bytes& out) { out[w1 + 12] = 24; }},
      {"window_start", [](ui::Dialog& p) { p.Item<ui::DateTimePicker>(2261)->UserSetTime(PickerTime(6, 45)); },
       [w2](Bytes&, Bytes& out) {
         // This start picker edits window 2: 6:45 becomes start minute 45 at byte 0 and start hour
         // 6 at byte 8.
         out[w2] = 45;
         out[w2 + 8] = 6;
       }},
      {"terminal_2",
       [](ui::Dialog& p) {
         // Terminal 1 is entry 1, so only its first word changes, from 7 to 1, while the 9 and
         // 5000 beside it stay.
         Pick(p, 2273, 1);
         Pick(p, 2271, 1);
       },
       [](Bytes& in, Bytes&) { Put16(in, In(1), 1); }},
      {"type_change_keeps_the_edit",
       [](ui::Dialog& p) {
         // Switching the type after editing entry 0 must keep that edit for the save.
         Pick(p, 2271, 0);
         Pick(p, 2270, 1);
       },
       [](Bytes& in, Bytes&) { in[0] = 0; }},
      {"motion_detection_terminal_1",
       [](ui::Dialog& p) {
         // Type 3 shows its first entry, 3 × 16 = 48, at byte In(48) = 288, whose first word
         // becomes 1.
         Pick(p, 2270, 3);
         Pick(p, 2271, 1);
       },
       [](Bytes& in, Bytes&) { Put16(in, In(48), 1); }},
      {"exception_3_sound",
       [](ui::Dialog& p) {
         // Type 5 with item 2 of 2277 is entry 5 × 16 + 2 = 82, whose sound byte the seed left at
         // 0.
         Pick(p, 2270, 5);
         Pick(p, 2277, 2);
         Click(p, 2296);
       },
       [](Bytes&, Bytes& out) { out[Out(82) + 1] = 1; }},
      {"schedule", InModal(2269, {2255, 2253}),
       [&v](Bytes& in, Bytes&) { in[v.schedule + 24 + 16] = 0; }},
      {"schedule_cancelled", InModal(2269, {2255, 2252}),
       [](Bytes&, Bytes&) {}},
      {"copy_terminal_1_to_3", InModal(2268, {2062, ui::IDOK}),
       [](Bytes& in, Bytes& out) {
         // The copy takes entry 0's 6 input bytes and 8 output bytes into entry 2, and nothing
         // else moves.
         std::copy(in.begin(), in.begin() + 6, in.begin() + In(2));
         std::copy(out.begin(), out.begin() + 8, out.begin() + Out(2));
       }},
      {"copy_output_1_to_2", InModal(2002, {2061, ui::IDOK}),
       [d, w1, w2](Bytes&, Bytes& out) {
         // Copying output 1 to output 2 gives output 2 the delay 10 and output 1's window bits.
         // Window 1 goes from 0x1 to 0x3, and window 2 loses output 2's 0x2 and becomes 0.
         Put16(out, d + 2, 10);
         out[w1 + 16] = 0x3;
         out[w2 + 16] = 0x0;
       }},
      // Eight channels: four outputs on the page, two boxes in the selector;
      // "全部" ticks the hidden boxes too, which name no output here.
      {"copy_output_all_shown_boxes_only", InModal(2002, {2059, ui::IDOK}),
       [d, w1, w2](Bytes&, Bytes& out) {
         // These are the same bytes as copying to output 2 alone.
         Put16(out, d + 2, 10);
         out[w1 + 16] = 0x3;
         out[w2 + 16] = 0x0;
       }},
      {"ptz_cruise", [](ui::Dialog& p) { Pick(p, 2058, 3); },
       [](Bytes&, Bytes& out) {
         // Kind 3 moves the number into byte 7, starting at 1, and clears the preset byte 6.
         out[3] = 3;
         out[6] = 0;
         out[7] = 1;
       },
       true},
      {"ptz_preset_number", [](ui::Dialog& p) { Retype(p, 2044, "9"); }, [](Bytes&, Bytes& out) { out[6] = 9; }, true},
      {"ptz_preset_number_emptied", [](ui::Dialog& p) { EmptyEdit(p, 2044); }, [](Bytes&, Bytes& out) { out[6] = 0; },
       true},
      {"ptz_none", [](ui::Dialog& p) { Pick(p, 2058, 0); },
       [](Bytes&, Bytes& out) {
         // No linkage clears the kind and the preset number.
         out[3] = 0;
         out[6] = 0;
       },
       true},
  };
}

// Each edit runs on a newly opened page with fresh seeds. One save must send each part exactly
// once, with only the edit's bytes changed.
TEST_F(AlarmPages, EachEditChangesExactlyItsBytes) {
  for (const Variant& v : kVariants) {
    for (const AlarmEdit& e : Edits(v)) {
      if (e.serverOnly && v.analysis) continue;
      SCOPED_TRACE(std::string(v.name) + " " + e.name);
      auto& page = OpenSeeded(v);
      e.act(page);
      ui::test::Click(page, 2146);
      Bytes in = InSeed(v), out = OutSeed(v);
      e.change(in, out);
      EXPECT_EQ(SentIn(), std::vector<Bytes>{in});
      EXPECT_EQ(SentOut(), std::vector<Bytes>{out});
    }
  }
}

TEST_F(AlarmPages, AFailedPartIsNamedAndNeverWritten) {
  const char* part1 = "第一部分信息内容如下:\n　　1.报警触发类型\n　　2.防区类型\n　　3.防区延时\n　　4.布防时间\n　　5.是否启动布防\n以上五项信息读取失败!";
  const char* part3 = "第三部分信息内容如下:\n　　1.是否报警输出\n　　2.报警提示种类\n　　3.报警联动\n以上三项信息读取失败!";
  for (const Variant& v : kVariants) {
    for (bool first : {true, false}) {
      SCOPED_TRACE(std::string(v.name) + (first ? " part 1" : " part 3"));
      // The failing status is set for one part's read and is used up by one request, as the later
      // restore that succeeds shows.
      sim_->Script(first ? proto::CMD_GET_ALARM_IN_CONFIG : proto::CMD_GET_ALARM_OUT_CONFIG, sim::Fault::Status(95));
      auto& page = OpenSeeded(v);
      ASSERT_EQ(boxes_.boxes.size(), 1u);
      EXPECT_EQ(boxes_.boxes[0].text, first ? part1 : part3);
      // The caption is the result text for that same status.
      EXPECT_EQ(boxes_.boxes[0].caption, GetErrorText(95));
      boxes_.boxes.clear();
      ui::test::Click(page, 2146);
      // The part read is written; the other's zeroed copy is not.
      EXPECT_EQ(SentIn(), first ? std::vector<Bytes>{} : std::vector<Bytes>{InSeed(v)});
      EXPECT_EQ(SentOut(), first ? std::vector<Bytes>{OutSeed(v)} : std::vector<Bytes>{});
      // The save names the unread part again instead of reporting success.
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{first ? part1 : part3});
      // "恢　复" with the failure again names the part and does not report success.
      sim_->Script(first ? proto::CMD_GET_ALARM_IN_CONFIG : proto::CMD_GET_ALARM_OUT_CONFIG, sim::Fault::Status(95));
      boxes_.boxes.clear();
      ui::test::Click(page, 2232);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{first ? part1 : part3});
      // Read at last, the part is written again.
      boxes_.boxes.clear();
      ui::test::Click(page, 2232);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"恢复成功!"});
      // Requests are cleared so only the save after the successful restore is counted.
      sim_->ClearRequests();
      ui::test::Click(page, 2146);
      EXPECT_EQ(SentIn(), std::vector<Bytes>{InSeed(v)});
      EXPECT_EQ(SentOut(), std::vector<Bytes>{OutSeed(v)});
    }
  }
}

TEST_F(AlarmPages, AFailedWriteIsNamedAndTheOtherPartStillWritten) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    auto& page = OpenSeeded(v);
    // Only the part-1 write fails, and part 3 must still be sent.
    sim_->Script(proto::CMD_SET_ALARM_IN_CONFIG, sim::Fault::Status(95));
    ui::test::Click(page, 2146);
    EXPECT_EQ(SentOut(), std::vector<Bytes>{OutSeed(v)});
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    // Twelve bytes are the first four characters in UTF-8, three bytes each.
    EXPECT_EQ(boxes_.boxes[0].text.substr(0, 12), "第一部分");
    EXPECT_EQ(boxes_.boxes[0].caption, GetErrorText(95));
  }
}

TEST_F(AlarmPages, CopyingWithAllStaysInsideTheAlarmType) {
  // The selector's "全部" also ticks its hidden seventeenth box; the copy takes
  // only the boxes it showed, so the smart-alarm type's last source never
  // reaches past its sixteen entries into the schedule or the delays.
  for (uint32_t channels : {16u, 40u}) {
    SCOPED_TRACE(channels);
    auto& page = OpenSeeded(kAnalysis, channels);
    // Type 6 covers entries 96..111. In(112) = 672 is the analysis schedule and Out(112) = 896 its
    // delays, so a seventeenth entry would overwrite them.
    ui::test::Pick(page, 2270, 6);
    InModal(2268, {2059, ui::IDOK})(page);
    ui::test::Click(page, 2146);
    Bytes in = InSeed(kAnalysis), out = OutSeed(kAnalysis);
    // Entries 97..111 should hold entry 96's bytes in both parts.
    for (int i = 1; i < 16; ++i) {
      std::copy(in.begin() + In(96), in.begin() + In(96) + 6, in.begin() + In(96 + i));
      std::copy(out.begin() + Out(96), out.begin() + Out(96) + 8, out.begin() + Out(96 + i));
    }
    EXPECT_EQ(SentIn(), std::vector<Bytes>{in});
    EXPECT_EQ(SentOut(), std::vector<Bytes>{out});
  }
}

TEST_F(AlarmPages, SourcesOutputsAndZoneControlsFollowTheDevice) {
  struct Case {
    const char* name;
    const Variant* v;
    uint32_t channels;
    int type;
    int terminals, outputs;
    bool zones;
  };
  const std::vector<Case> cases = {
      {"server_4_input", &kServer, 4, 0, 6, 2, true},     {"server_8_input", &kServer, 8, 0, 4, 4, true},
      {"server_4_video_loss", &kServer, 4, 1, 4, 2, true}, {"server_7_card", &kServer, 7, 4, 4, 2, false},
      {"analysis_4_input", &kAnalysis, 4, 0, 4, 2, true},  {"analysis_8_smart", &kAnalysis, 8, 6, 4, 4, true},
      {"analysis_card", &kAnalysis, 16, 4, 4, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& page = OpenSeeded(*c.v, c.channels);
    ui::test::Pick(page, 2270, c.type);
    EXPECT_EQ(page.Item<ui::ComboBox>(2273)->GetCount(), c.terminals);
    EXPECT_EQ(page.Item<ui::ComboBox>(2068)->GetCount(), c.outputs);
    // Outputs 1 to 4 use boxes 2291 to 2294, and only as many as the device has outputs are
    // enabled.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(page.GetDlgItem(2291 + i)->IsWindowEnabled(), i < c.outputs) << i;
    for (int id : {2271, 2274, 2273}) EXPECT_EQ(page.GetDlgItem(id)->IsWindowEnabled(), c.zones) << id;
    // Box 2277 stays disabled in every case here.
    EXPECT_FALSE(page.GetDlgItem(2277)->IsWindowEnabled());
    // The PTZ combo shows only on server pages.
    EXPECT_EQ(page.GetDlgItem(2058)->IsWindowVisible(), !c.v->analysis);
  }
}

TEST_F(AlarmPages, DelayChecks) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    auto& page = OpenSeeded(v);
    EXPECT_TRUE(boxes_.boxes.empty());
    // An output delay of 5000 is cut to 3600 on both pages, but only the analysis page also
    // explains why.
    ui::test::Retype(page, 2042, "5000");
    EXPECT_EQ(page.GetDlgItemText(2042), "3600");
    const std::vector<std::string> message =
        v.analysis ? std::vector<std::string>{"请输入数字,延时取值范围为:0到3600"} : std::vector<std::string>{};
    EXPECT_EQ(BoxTexts(), message);
    boxes_.boxes.clear();
    // The zone delay accepts 3600, its upper bound, without a message.
    ui::test::Retype(page, 2272, "3600");
    EXPECT_EQ(page.GetDlgItemText(2272), "3600");
    EXPECT_TRUE(boxes_.boxes.empty());
  }
}

TEST_F(AlarmPages, PtzKindShowsTheStoredNumberOrOne) {
  // Kind 3 with preset byte 0 and the number 2 in byte 7.
  Bytes out = OutSeed(kServer);
  out[3] = 3;
  out[6] = 0;
  out[7] = 2;
  auto& page = OpenSeeded(kServer, InSeed(kServer), out);
  EXPECT_EQ(page.GetDlgItemText(2044), "2");
  ui::test::Pick(page, 2058, 1);
  // Kind 1 with preset byte 0 shows 1.
  EXPECT_EQ(page.GetDlgItemText(2044), "1");
  ui::test::Pick(page, 2058, 2);
  // Kind 2 takes no number, so the box is disabled.
  EXPECT_FALSE(page.GetDlgItem(2044)->IsWindowEnabled());
  ui::test::Pick(page, 2058, 3);
  // Back on kind 3, the stored 2 returns.
  EXPECT_EQ(page.GetDlgItemText(2044), "2");
  EXPECT_TRUE(page.GetDlgItem(2044)->IsWindowEnabled());
}

TEST_F(AlarmPages, AStoredCodeNoItemShowsIsKept) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    Bytes in = InSeed(v), out = OutSeed(v);
    // Codes no item shows are set for sensor and zone type, along with PTZ kind 9 and bytes 6 and
    // 7. The save must send them all unchanged.
    Put16(in, 0, 0x0203);
    Put16(in, 2, 0xFFFF);
    out[3] = 9;
    out[6] = 4;
    out[7] = 6;
    auto& page = OpenSeeded(v, in, out);
    EXPECT_EQ(page.Item<ui::ComboBox>(2271)->GetCurSel(), -1);
    ui::test::Click(page, 2146);
    EXPECT_EQ(SentIn(), std::vector<Bytes>{in});
    EXPECT_EQ(SentOut(), std::vector<Bytes>{out});
  }
}

TEST_F(AlarmPages, WithoutDeviceInformationNothingRuns) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    // Without valid device information, the page shows one message and never reads the alarm
    // records.
    auto& page = OpenSeeded(v, InSeed(v), OutSeed(v), 8, false);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"版本信息读取失败,界面将无法初始化!"});
    EXPECT_TRUE(sim_->RequestsFor(proto::CMD_GET_ALARM_IN_CONFIG).empty());
    boxes_.boxes.clear();
    // Handlers reached by messages do nothing: no entry of selection -1, no write.
    for (int id : {2270, 2273, 2277, 2068, 2058}) page.Dispatch(ui::Notification{ui::CBN_SELCHANGE, id});
    for (int id : {2268, 2002, 2146}) page.Dispatch(ui::Notification{ui::BN_CLICKED, id});
    EXPECT_TRUE(SentIn().empty());
    EXPECT_TRUE(SentOut().empty());
    EXPECT_TRUE(boxes_.boxes.empty());
  }
}

TEST_F(AlarmPages, RestoreTwiceKeepsEveryCombosItems) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    auto& page = OpenSeeded(v);
    auto items = [&page] {
      std::vector<std::vector<std::string>> all;
      for (const auto& c : page.Controls()) {
        if (auto* combo = dynamic_cast<ui::ComboBox*>(c.get())) {
          all.emplace_back();
          for (int i = 0; i < combo->GetCount(); ++i) all.back().push_back(combo->GetLBText(i));
        }
      }
      return all;
    };
    const auto before = items();
    // The first combo in control order lists one item per alarm type.
    EXPECT_EQ(before[0].size(), static_cast<size_t>(v.types));
    ui::test::Pick(page, 2271, 0);
    // Two restores in a row must leave each combo's items as they were, with none appended.
    for (int run = 0; run < 2; ++run) {
      boxes_.boxes.clear();
      ui::test::Click(page, 2232);
      EXPECT_EQ(items(), before) << run;
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"恢复成功!"});
    }
    // The edit before "恢　复" is gone: the page shows the device's settings again.
    EXPECT_EQ(page.Item<ui::ComboBox>(2271)->GetCurSel(), 1);
  }
}

}  // namespace
}  // namespace qel::config
