// The alarm-host pages against the simulator: each record written back with
// only the edited fields changed, the three-state "全部" box, the interval
// check and the values refused before anything is sent.
#include "pages/page_host.h"

#include "page_fixture.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

using ui::test::Click;
using ui::test::Pick;
using ui::test::Retype;

// Each byte is seed + 37 × offset, modulo 256 (kZones starts 0x31, 0x56, 0x7B), so neighbouring
// fields differ and a byte written to the wrong place shows in a comparison. The four sizes are
// the records these tests seed and expect back.
const Bytes kZones = Pattern(72, 0x31);
const Bytes kLinkage = Pattern(480, 0x52);
const Bytes kScenes = Pattern(64, 0x13);
const Bytes kSerial = Pattern(20, 0x44);

// Restore and save button ids, shared by all four host pages.
constexpr int kRestore = 2003, kSave = 2004;
// Text of the scene page's interval check, used both as an expected box text and to pick which
// cases also check the restored text.
const std::string kRangeMessage = "输入范围为:0-3600,请重新输入!";

// One user action and how it changes the record.
struct HostEdit {
  const char* name;
  // Drives the page as a user would.
  std::function<void(ui::Dialog&)> act;
  // Applied to a copy of the read record, it makes the exact bytes the save must send.
  std::function<void(Bytes&)> change;
};

// Clicks a page's button that opens the channel selector, which gets the clicks given.
std::function<void(ui::Dialog&)> InSelector(std::vector<int> clicks) {
  // The clicks are captured by value because the returned action runs after InSelector has
  // returned. The modal handler is registered before the click so it is in place when Click(p,
  // 2000) opens the selector.
  return [clicks](ui::Dialog& p) {
    ui::test::OnNextModal([clicks](ui::Dialog& m) {
      for (int id : clicks) Click(m, id);
    });
    Click(p, 2000);
  };
}

// Mirrors a checkbox click on a patterned flag. Any nonzero byte becomes 0 and zero becomes 1,
// e.g. kZones[6] = 0x0F and kZones[8] = 0x59 both turn to 0.
void Toggle(Bytes& b, size_t offset) { b[offset] = b[offset] != 0 ? 0 : 1; }

// The "全部" state a mask of the sixteen channel boxes shows.
int AllStateOf(uint32_t mask) { return mask == 0 ? 0 : mask == 0xFFFF ? 1 : 2; }

// A page with its record's commands, for the cases every page shares.
struct PageKind {
  const char* name;
  // Command codes of the record's write and read.
  uint32_t set;
  uint32_t get;
  // The record seeded for the read, and the one an unchanged save must send back.
  Bytes read;
  std::function<ui::Dialog&(const Bytes&)> open;
};

class HostPages : public PageTest {
 protected:
  template <class P>
  PageKind Kind(const char* name, uint32_t get, uint32_t set, const Bytes& read) {
    // The aggregate fills fields in declaration order, name, set, get, so set comes before get
    // here although the parameters run get, set.
    return {name, set, get, read, [this, get](const Bytes& b) -> ui::Dialog& { return OpenSeeded<P>(get, b); }};
  }
  // The order is fixed: the refusal cases index this vector, with 0 zones, 1 linkage, 2 scenes and
  // 3 serial.
  std::vector<PageKind> Kinds() {
    namespace p = proto;
    return {
        Kind<OptPageDVSAlarmInZone>("zones", p::CMD_GET_HOST_ZONE_CONFIG, p::CMD_SET_HOST_ZONE_CONFIG, kZones),
        Kind<OptPageDVSAlarmOutRelate>("linkage", p::CMD_GET_HOST_LINKAGE_CONFIG, p::CMD_SET_HOST_LINKAGE_CONFIG,
                                       kLinkage),
        Kind<OptPageDVSSceneSwitch>("scenes", p::CMD_GET_HOST_SCENE_SWITCH, p::CMD_SET_HOST_SCENE_SWITCH, kScenes),
        Kind<OptPageDVSDevConfig>("serial", p::CMD_GET_HOST_SERIAL_CONFIG, p::CMD_SET_HOST_SERIAL_CONFIG, kSerial),
    };
  }
  template <class P>
  P& OpenSeeded(uint32_t get, const Bytes& record) {
    // Clearing the request log and boxes here means Writes and BoxTexts see only what happens
    // after this open. Earlier pages stay alive in pages_ until TearDown.
    sim_->SetRecord(get, record);
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<P>();
  }
  // Runs each edit on a freshly opened page, saves, and compares the one write.
  template <class P>
  void CheckEdits(uint32_t get, uint32_t set, const Bytes& read, const std::vector<HostEdit>& edits) {
    // Every edit starts from a freshly opened page on the unchanged record, so edits never build
    // on each other.
    for (const HostEdit& e : edits) {
      SCOPED_TRACE(e.name);
      auto& page = OpenSeeded<P>(get, read);
      e.act(page);
      // Boxes raised while editing are dropped; only the save's messages are compared.
      boxes_.boxes.clear();
      Click(page, kSave);
      Bytes want = read;
      e.change(want);
      EXPECT_EQ(Writes(set), std::vector<Bytes>{want});
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存成功!"});
    }
  }
};

TEST_F(HostPages, AnUnchangedSaveSendsTheRecordAsRead) {
  // The patterned records hold codes past every list and nonzero flags other
  // than 1: all of them go back as read.
  for (const PageKind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    // A good read shows no box, which the next line checks.
    ui::Dialog& page = k.open(k.read);
    EXPECT_TRUE(boxes_.boxes.empty());
    Click(page, kSave);
    EXPECT_EQ(Writes(k.set), std::vector<Bytes>{k.read});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存成功!"});
  }
}

TEST_F(HostPages, AFailedReadDisablesSaveUntilARestoreSucceeds) {
  for (const PageKind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    // The fault is used up by a single request. The restore below is scripted again, and the
    // second restore succeeds without any scripting.
    sim_->Script(k.get, sim::Fault::Status(95));
    ui::Dialog& page = k.open(k.read);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    // The scene page puts the result text in the caption; the other pages append it to the message
    // text.
    if (k.get == proto::CMD_GET_HOST_SCENE_SWITCH) {
      EXPECT_EQ(boxes_.boxes[0].text, "获取参数失败!");
      EXPECT_EQ(boxes_.boxes[0].caption, GetErrorText(95));
    } else {
      EXPECT_EQ(boxes_.boxes[0].text, "获取信息失败!" + GetErrorText(95));
    }
    EXPECT_FALSE(page.GetDlgItem(kSave)->IsWindowEnabled());
    // Dispatch bypasses the disabled button, so this proves the page itself refuses to write.
    page.Dispatch(ui::Notification{ui::BN_CLICKED, kSave});
    EXPECT_TRUE(Writes(k.set).empty());

    // A failed restore leaves it disabled; a good one shows the record and enables it.
    sim_->Script(k.get, sim::Fault::Status(95));
    boxes_.boxes.clear();
    Click(page, kRestore);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取信息失败!" + GetErrorText(95)});
    EXPECT_FALSE(page.GetDlgItem(kSave)->IsWindowEnabled());
    boxes_.boxes.clear();
    Click(page, kRestore);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取信息成功!"});
    EXPECT_TRUE(page.GetDlgItem(kSave)->IsWindowEnabled());
    Click(page, kSave);
    EXPECT_EQ(Writes(k.set), std::vector<Bytes>{k.read});
  }
}

TEST_F(HostPages, AFailedWriteIsReportedWithTheResultAsCaption) {
  for (const PageKind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    ui::Dialog& page = k.open(k.read);
    // Scripted after the open, so the read succeeds and only the write fails.
    sim_->Script(k.set, sim::Fault::Status(95));
    Click(page, kSave);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "保存失败!");
    EXPECT_EQ(boxes_.boxes[0].caption, GetErrorText(95));
  }
}

// ---- zones ----

TEST_F(HostPages, ZoneEditsChangeExactlyTheirBytes) {
  // Zone layout as these bytes show it: 16-bit times at 0, 2 and 4, flags at 6, then sixteen
  // 4-byte zone entries from offset 8. Each entry holds bypass at +0, input type at +1 and zone
  // type at +2. Zone 3's type is at 8 + 4·2 + 2 = 18 and zone 16's input at 8 + 4·15 + 1 = 69.
  const std::vector<HostEdit> edits = {
      {"queue_time", [](ui::Dialog& p) { Retype(p, 2352, "1000"); }, [](Bytes& b) { Put16(b, 0, 1000); }},
      {"entry_delay", [](ui::Dialog& p) { Retype(p, 2354, "0"); }, [](Bytes& b) { Put16(b, 2, 0); }},
      {"exit_delay", [](ui::Dialog& p) { Retype(p, 2356, "65535"); }, [](Bytes& b) { Put16(b, 4, 0xFFFF); }},
      {"arming", [](ui::Dialog& p) { Click(p, 2059); }, [](Bytes& b) { Toggle(b, 6); }},
      {"bypass", [](ui::Dialog& p) { Click(p, 2361); }, [](Bytes& b) { Toggle(b, 8); }},
      {"input_type", [](ui::Dialog& p) { Pick(p, 2058, 1); }, [](Bytes& b) { b[9] = 1; }},
      {"zone_type", [](ui::Dialog& p) { Pick(p, 2057, 3); }, [](Bytes& b) { b[10] = 3; }},
      {"zone_3_kept_after_switching_back",
       [](ui::Dialog& p) {
         // Zone 3's edit is held while zone 1 is shown again, and the save still stores it.
         Pick(p, 2056, 2);
         Pick(p, 2057, 0);
         Pick(p, 2056, 0);
       },
       [](Bytes& b) { b[18] = 0; }},
      {"zone_16", [](ui::Dialog& p) {
         Pick(p, 2056, 15);
         Pick(p, 2058, 0);
       },
       [](Bytes& b) { b[69] = 0; }},
      {"copy_zone_2_to_1_and_5",
       [](ui::Dialog& p) {
         // Zone 2's entry (12..15) gets type 2 at 14. Selector boxes 2060 and 2064 target zones 1
         // and 5, at offsets 8 and 24.
         Pick(p, 2056, 1);
         Pick(p, 2057, 2);
         InSelector({2060, 2064, ui::IDOK})(p);
       },
       [](Bytes& b) {
         b[14] = 2;
         // The copy carries zone 2's entry after its type change.
         std::copy_n(b.begin() + 12, 4, b.begin() + 8);
         std::copy_n(b.begin() + 12, 4, b.begin() + 24);
       }},
      // "全部" ticks hidden boxes too: zones 9 to 16 are never targets.
      {"copy_zone_1_to_all_of_the_first_eight", InSelector({2059, ui::IDOK}),
       [](Bytes& b) {
         // Zone 1's entry at 8 is copied to zones 2 to 8, offsets 12 to 36; offsets 40 to 71 keep
         // the pattern.
         for (size_t z = 1; z < 8; ++z) std::copy_n(b.begin() + 8, 4, b.begin() + 8 + 4 * z);
       }},
      {"copy_cancelled", InSelector({2061, ui::IDCANCEL}), [](Bytes&) {}},
  };
  CheckEdits<OptPageDVSAlarmInZone>(proto::CMD_GET_HOST_ZONE_CONFIG, proto::CMD_SET_HOST_ZONE_CONFIG, kZones, edits);
}

TEST_F(HostPages, RestoreShowsZoneOneAndSaveStoresIntoIt) {
  Bytes read = kZones;
  for (size_t z = 0; z < 16; ++z) {
    // In-range values replace the pattern so the boxes show real choices. Zone 5 (z = 4) reads
    // input 0 and type 0, which is why its input box shows 0.
    read[8 + 4 * z + 1] = static_cast<uint8_t>(z % 2);
    read[8 + 4 * z + 2] = static_cast<uint8_t>(z % 4);
  }
  auto& page = OpenSeeded<OptPageDVSAlarmInZone>(proto::CMD_GET_HOST_ZONE_CONFIG, read);
  Pick(page, 2056, 4);
  Pick(page, 2057, 3);
  EXPECT_EQ(page.Item<ui::ComboBox>(2058)->GetCurSel(), 0);
  Click(page, kRestore);
  EXPECT_EQ(page.Item<ui::ComboBox>(2056)->GetCurSel(), 0);
  EXPECT_EQ(page.Item<ui::ComboBox>(2057)->GetCurSel(), 0);
  EXPECT_EQ(page.Item<ui::ComboBox>(2058)->GetCurSel(), 0);
  Pick(page, 2058, 1);
  Click(page, kSave);
  // Zone 5's unsaved pick was dropped by the read; zone 1 got the new input type.
  Bytes want = read;
  // Zone 1's input type was 0 (z = 0) and is now 1; zone 5's type pick is absent from the write.
  want[9] = 1;
  EXPECT_EQ(Writes(proto::CMD_SET_HOST_ZONE_CONFIG), std::vector<Bytes>{want});
}

// ---- output linkage ----

TEST_F(HostPages, LinkageEditsChangeExactlyTheirBytes) {
  // Linkage is sixteen 30-byte entries, one per alarm type. In entry 0 the 16-bit relay times
  // start at 4, so relay 3 is at 8; output slots start at 17, so output 3 is at 19 and output 4 at
  // 20. Type index 3's relay 1 time is at 90 + 4 = 94.
  const std::vector<HostEdit> edits = {
      {"relay_2", [](ui::Dialog& p) { Click(p, 2334); }, [](Bytes& b) { Toggle(b, 1); }},
      {"relay_3_time", [](ui::Dialog& p) { Retype(p, 2339, "300"); }, [](Bytes& b) { Put16(b, 8, 300); }},
      {"buzzer_mode", [](ui::Dialog& p) { Pick(p, 2058, 2); }, [](Bytes& b) { b[12] = 2; }},
      {"buzzer_time", [](ui::Dialog& p) { Retype(p, 2347, "60000"); }, [](Bytes& b) { Put16(b, 14, 60000); }},
      {"manner", [](ui::Dialog& p) { Pick(p, 2060, 1); }, [](Bytes& b) { b[16] = 1; }},
      {"output_3_channel",
       [](ui::Dialog& p) {
         Pick(p, 2061, 2);
         Retype(p, 2350, "7");
       },
       [](Bytes& b) { b[19] = 7; }},
      {"two_slots",
       [](ui::Dialog& p) {
         // "5" is shown for output 1 (slot 17) and stored when output 4 is picked; "6" then lands
         // in slot 20.
         Retype(p, 2350, "5");
         Pick(p, 2061, 3);
         Retype(p, 2350, "6");
       },
       [](Bytes& b) {
         b[17] = 5;
         b[20] = 6;
       }},
      {"ptz_linked", [](ui::Dialog& p) { Click(p, 2059); }, [](Bytes& b) { Toggle(b, 25); }},
      {"ptz_protocol", [](ui::Dialog& p) { Pick(p, 2057, 2); }, [](Bytes& b) { b[26] = 2; }},
      {"ptz_address", [](ui::Dialog& p) { Retype(p, 2321, "255"); }, [](Bytes& b) { b[27] = 255; }},
      {"ptz_preset", [](ui::Dialog& p) { Retype(p, 2323, "0"); }, [](Bytes& b) { b[28] = 0; }},
      {"type_4_relay_1_time",
       [](ui::Dialog& p) {
         Pick(p, 2270, 3);
         Retype(p, 2337, "9");
       },
       [](Bytes& b) { Put16(b, 94, 9); }},
      // The channel shown for output 1 of the new type goes into its slot 0.
      {"new_type_then_output_3",
       [](ui::Dialog& p) {
         // Type index 1's entry starts at 30, so its output 1 slot is 30 + 17 = 47.
         Pick(p, 2270, 1);
         Retype(p, 2350, "4");
         Pick(p, 2061, 2);
       },
       [](Bytes& b) { b[47] = 4; }},
      {"type_change_stores_the_shown_entry",
       [](ui::Dialog& p) {
         // Switching the alarm type stores the shown buzzer time into type 0's entry at offset 14
         // first.
         Retype(p, 2347, "1");
         Pick(p, 2270, 5);
       },
       [](Bytes& b) { Put16(b, 14, 1); }},
  };
  CheckEdits<OptPageDVSAlarmOutRelate>(proto::CMD_GET_HOST_LINKAGE_CONFIG, proto::CMD_SET_HOST_LINKAGE_CONFIG,
                                       kLinkage, edits);
}

TEST_F(HostPages, RestoreKeepsTheAlarmTypeAndShowsOutputOne) {
  auto& page = OpenSeeded<OptPageDVSAlarmOutRelate>(proto::CMD_GET_HOST_LINKAGE_CONFIG, kLinkage);
  Pick(page, 2270, 2);
  Pick(page, 2061, 4);
  Click(page, kRestore);
  EXPECT_EQ(page.Item<ui::ComboBox>(2270)->GetCurSel(), 2);
  EXPECT_EQ(page.Item<ui::ComboBox>(2061)->GetCurSel(), 0);
  // Offset 60 is the entry of alarm type index 2, which stays selected through the restore.
  EXPECT_EQ(page.GetDlgItemText(2350), std::to_string(kLinkage[60 + 17]));
  EXPECT_EQ(page.GetDlgItemText(2347), std::to_string(Get16(kLinkage, 60 + 14)));
}

// ---- scene switching ----

// Scene records with valid modes and intervals, entry c's mask given.
Bytes Scenes(uint32_t mask0 = 0x0F0F) {
  // Eight 8-byte entries. Modes c % 3 fall in 0..2 and intervals 10, 20 … 80 fall in 0..3600, so
  // the page shows them unchanged. Scene 6 (c = 5) has its interval at 8·5 + 2 = 42.
  Bytes b = kScenes;
  for (size_t c = 0; c < 8; ++c) {
    b[8 * c + 1] = static_cast<uint8_t>(c % 3);
    Put16(b, 8 * c + 2, static_cast<uint32_t>(10 * (c + 1)));
  }
  // Entry 0's mask is written last so it overrides the pattern at offset 4.
  Put16(b, 4, mask0);
  return b;
}

TEST_F(HostPages, SceneEditsChangeExactlyTheirBytes) {
  const std::vector<HostEdit> edits = {
      {"switching_on", [](ui::Dialog& p) { Click(p, 2059); }, [](Bytes& b) { Toggle(b, 0); }},
      {"mode", [](ui::Dialog& p) { Pick(p, 2058, 2); }, [](Bytes& b) { b[1] = 2; }},
      {"interval", [](ui::Dialog& p) { Retype(p, 2293, "3600"); }, [](Bytes& b) { Put16(b, 2, 3600); }},
      {"channel_5_box", [](ui::Dialog& p) { Click(p, 2300); }, [](Bytes& b) { Put16(b, 4, 0x0F1F); }},
      {"channel_16_box", [](ui::Dialog& p) { Click(p, 2311); }, [](Bytes& b) { Put16(b, 4, 0x8F0F); }},
      {"scene_6_kept_after_switching_back",
       [](ui::Dialog& p) {
         Pick(p, 2120, 5);
         Retype(p, 2293, "0");
         Pick(p, 2120, 0);
       },
       [](Bytes& b) { Put16(b, 42, 0); }},
      {"copy_scene_2_to_4",
       [](ui::Dialog& p) {
         // Scene 2's entry is at 8 with its mode at 9; box 2063 targets scene 4 at offset 24.
         Pick(p, 2120, 1);
         Pick(p, 2058, 0);
         InSelector({2063, ui::IDOK})(p);
       },
       [](Bytes& b) {
         b[9] = 0;
         std::copy_n(b.begin() + 8, 8, b.begin() + 24);
       }},
  };
  CheckEdits<OptPageDVSSceneSwitch>(proto::CMD_GET_HOST_SCENE_SWITCH, proto::CMD_SET_HOST_SCENE_SWITCH, Scenes(),
                                    edits);
}

TEST_F(HostPages, TheAllBoxFollowsTheSixteenChannelBoxes) {
  struct Case {
    uint32_t mask;
    int shown;           // "全部" as the entry is shown
    uint32_t afterClick;  // the mask after one click of "全部"
  };
  // Bits 0 to 15 map to boxes 2296 to 2311. A click on "全部" sets every bit only from the unchecked
  // state; from the checked or the mixed state it clears all.
  const Case cases[] = {
      {0x0000, 0, 0xFFFF}, {0xFFFF, 1, 0x0000}, {0x0001, 2, 0x0000}, {0x8000, 2, 0x0000}, {0x7FFF, 2, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    auto& page = OpenSeeded<OptPageDVSSceneSwitch>(proto::CMD_GET_HOST_SCENE_SWITCH, Scenes(c.mask));
    EXPECT_EQ(page.IsDlgButtonChecked(2295), c.shown);
    Click(page, 2295);
    // The sixteen boxes follow the all box after the click.
    const int all = c.afterClick != 0 ? 1 : 0;
    EXPECT_EQ(page.IsDlgButtonChecked(2295), all);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(page.IsDlgButtonChecked(2296 + i), all) << i;
    Click(page, kSave);
    const auto sent = Writes(proto::CMD_SET_HOST_SCENE_SWITCH);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Get16(sent[0], 4), c.afterClick);
  }
  // A box clicked recomputes it: all, some, none.
  auto& page = OpenSeeded<OptPageDVSSceneSwitch>(proto::CMD_GET_HOST_SCENE_SWITCH, Scenes(0x7FFF));
  // 0x7FFF with channel 16 added is 0xFFFF, so all is shown as checked. Clearing channel 1 then
  // gives 0xFFFE, which shows the mixed state.
  Click(page, 2311);
  EXPECT_EQ(page.IsDlgButtonChecked(2295), 1);
  Click(page, 2296);
  EXPECT_EQ(page.IsDlgButtonChecked(2295), 2);
  // A channel switch shows the new entry's state.
  Pick(page, 2120, 1);
  // Entry 1's mask sits at 8 + 4 = 12 and keeps its patterned value.
  EXPECT_EQ(page.IsDlgButtonChecked(2295), AllStateOf(Get16(kScenes, 12)));
}

TEST_F(HostPages, TheIntervalCheckRefusesValuesOutsideTheRange) {
  struct Case {
    const char* typed;
    std::string message;  // empty: taken
    uint32_t stored;
  };
  const Case cases[] = {
      {"4000", kRangeMessage, 10}, {"-5", kRangeMessage, 10},           {"3601", kRangeMessage, 10},
      {"3600", "", 3600},          {"0", "", 0},                        {"abc", "请输入一个整数。", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto& page = OpenSeeded<OptPageDVSSceneSwitch>(proto::CMD_GET_HOST_SCENE_SWITCH, Scenes());
    Retype(page, 2293, c.typed);
    // The check runs when the focus leaves the edit, not while typing.
    ui::test::Leave(page, 2293);
    EXPECT_EQ(BoxTexts(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    if (c.message == kRangeMessage) {
      EXPECT_EQ(page.GetDlgItemText(2293), "10");
    }
    if (c.message.empty() || c.message == kRangeMessage) {
      boxes_.boxes.clear();
      Click(page, kSave);
      const auto sent = Writes(proto::CMD_SET_HOST_SCENE_SWITCH);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(Get16(sent[0], 2), c.stored);
    }
  }
}

// A message box that, as a real one does, takes the focus from the edit
// that was left (at most a few times, so a check that starts again shows).
class FocusTakingBoxes : public ui::RecordingDialogService {
 public:
  // Once set, each box re-enters the check by leaving the edit again. The limit of five boxes ends
  // the loop if the page showed a box every time, so the test still fails rather than hanging.
  ui::Dialog* page = nullptr;
  int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type) override {
    const int result = RecordingDialogService::MessageBox(owner, text, caption, type);
    // The count is taken after the recording, so at most five boxes are recorded.
    if (page && boxes.size() < 5) ui::test::Leave(*page, 2293);
    return result;
  }
};

TEST_F(HostPages, TheIntervalCheckShowsOneMessageWhileItsBoxTakesTheFocus) {
  for (const char* typed : {"4000", "abc"}) {
    SCOPED_TRACE(typed);
    auto& page = OpenSeeded<OptPageDVSSceneSwitch>(proto::CMD_GET_HOST_SCENE_SWITCH, Scenes());
    {
      // This service lives only in the block, and the page's boxes go to it meanwhile.
      FocusTakingBoxes boxes;
      boxes.page = &page;
      Retype(page, 2293, typed);
      ui::test::Leave(page, 2293);
      EXPECT_EQ(boxes.boxes.size(), 1u);
    }
    // The fixture's recorder is put back so the next case and TearDown record into boxes_.
    ui::SetDialogService(&boxes_);
  }
}

TEST_F(HostPages, AnIntervalReadAboveTheRangeIsKeptUntilChanged) {
  Bytes read = Scenes();
  // 5000 is above the 0..3600 range, yet it came from the device.
  Put16(read, 2, 5000);
  auto& page = OpenSeeded<OptPageDVSSceneSwitch>(proto::CMD_GET_HOST_SCENE_SWITCH, read);
  // Leaving without typing raises no box, and the save returns 5000 unchanged.
  ui::test::Leave(page, 2293);
  EXPECT_TRUE(boxes_.boxes.empty());
  Click(page, kSave);
  EXPECT_EQ(Writes(proto::CMD_SET_HOST_SCENE_SWITCH), std::vector<Bytes>{read});
}

// ---- serial parameters ----

TEST_F(HostPages, SerialEditsChangeOnlyTheirLowBytes) {
  // Fields sit at 0, 1, 2, 4, 8, 12 and 16. The wider fields keep their patterned upper bytes, and
  // only the low byte takes the pick.
  const std::vector<HostEdit> edits = {
      {"host_address", [](ui::Dialog& p) { Retype(p, 2315, "200"); }, [](Bytes& b) { b[0] = 200; }},
      {"recorder_protocol", [](ui::Dialog& p) { Pick(p, 2056, 0); }, [](Bytes& b) { b[1] = 0; }},
      {"ptz_protocol", [](ui::Dialog& p) { Pick(p, 2057, 1); }, [](Bytes& b) { b[2] = 1; }},
      {"keyboard", [](ui::Dialog& p) { Pick(p, 2058, 3); }, [](Bytes& b) { b[4] = 3; }},
      {"recorder", [](ui::Dialog& p) { Pick(p, 2059, 0); }, [](Bytes& b) { b[8] = 0; }},
      {"ptz", [](ui::Dialog& p) { Pick(p, 2060, 1); }, [](Bytes& b) { b[12] = 1; }},
      {"host_model_port", [](ui::Dialog& p) { Pick(p, 2061, 2); }, [](Bytes& b) { b[16] = 2; }},
  };
  CheckEdits<OptPageDVSDevConfig>(proto::CMD_GET_HOST_SERIAL_CONFIG, proto::CMD_SET_HOST_SERIAL_CONFIG, kSerial,
                                  edits);
}

// ---- refused values ----

TEST_F(HostPages, AValueThatDoesNotFitItsFieldIsRefusedAndNothingIsSent) {
  struct Case {
    size_t page;  // index in Kinds()
    int id;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {0, 2352, "70000", "请输入一个介于 0 和 65535 之间的整数。"},
      {0, 2354, "-1", "请输入一个介于 0 和 65535 之间的整数。"},
      {0, 2356, "", "请输入一个整数。"},
      {1, 2323, "300", "请输入一个介于 0 和 255 之间的整数。"},
      {1, 2321, "-2", "请输入一个介于 0 和 255 之间的整数。"},
      {1, 2350, "256", "请输入一个介于 0 和 255 之间的整数。"},
      {1, 2338, "65536", "请输入一个介于 0 和 65535 之间的整数。"},
      {1, 2347, "x", "请输入一个整数。"},
      {2, 2293, "-1", "输入范围为:0-3600,请重新输入!"},
      {3, 2315, "256", "请输入一个介于 0 和 255 之间的整数。"},
      {3, 2315, "-1", "请输入一个介于 0 和 255 之间的整数。"},
  };
  const auto kinds = Kinds();
  for (const Case& c : cases) {
    const PageKind& k = kinds[c.page];
    SCOPED_TRACE(std::string(k.name) + " " + std::to_string(c.id) + "=" + c.text);
    ui::Dialog& page = k.open(k.read);
    // Setting the text without typing or leaving means only the save's check sees the value.
    page.SetDlgItemText(c.id, c.text);
    Click(page, kSave);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(Writes(k.set).empty());
  }
}

TEST_F(HostPages, AnEntryThatCannotBeStoredStaysOnShow) {
  auto& link = OpenSeeded<OptPageDVSAlarmOutRelate>(proto::CMD_GET_HOST_LINKAGE_CONFIG, kLinkage);
  // A preset of 300 cannot be stored in its byte, so switching the alarm type is refused. The type
  // stays at index 0 and the text stays shown for the user to correct.
  Retype(link, 2323, "300");
  Pick(link, 2270, 2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"请输入一个介于 0 和 255 之间的整数。"});
  EXPECT_EQ(link.Item<ui::ComboBox>(2270)->GetCurSel(), 0);
  EXPECT_EQ(link.GetDlgItemText(2323), "300");
  boxes_.boxes.clear();
  Retype(link, 2350, "999");
  Pick(link, 2061, 5);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"请输入一个介于 0 和 255 之间的整数。"});
  EXPECT_EQ(link.Item<ui::ComboBox>(2061)->GetCurSel(), 0);

  auto& scene = OpenSeeded<OptPageDVSSceneSwitch>(proto::CMD_GET_HOST_SCENE_SWITCH, Scenes());
  // The scene page likewise refuses to switch channels while 5000 is shown.
  scene.SetDlgItemText(2293, "5000");
  Pick(scene, 2120, 3);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kRangeMessage});
  EXPECT_EQ(scene.Item<ui::ComboBox>(2120)->GetCurSel(), 0);
  EXPECT_EQ(scene.GetDlgItemText(2293), "5000");
}

}  // namespace
}  // namespace qel::config
