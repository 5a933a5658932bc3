// The video-analysis pages against the simulator: every channel's record
// read and written back with only the edited fields changed, the checks that
// block a switch or a save, the copies and the person record.
#include "pages/page_analysis.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "page_fixture.h"
#include "pages/selectors.h"
#include "qel/ui/controls.h"

namespace qel::config {
namespace {

namespace a = analysis;
using ui::test::Click;
using ui::test::Pick;
using ui::test::Retype;

// A schedule the pickers can show: day d, segment s from (5s + d%3):05s to (5s+3):30.
void SeedSchedule(Bytes& b) {
  for (size_t d = 0; d < 7; ++d) {
    for (size_t s = 0; s < 4; ++s) {
      uint8_t* seg = b.data() + a::kScheduleOffset + d * a::kDayBytes + s * 8;
      seg[0] = static_cast<uint8_t>(5 * s);
      seg[1] = 30;
      seg[2] = static_cast<uint8_t>(5 * s + d % 3);
      seg[3] = static_cast<uint8_t>(5 * s + 3);
      seg[4] = static_cast<uint8_t>(s + 1);
      seg[5] = static_cast<uint8_t>(s);
      seg[7] = static_cast<uint8_t>(s % 2);
    }
  }
}

void Put(Bytes& b, size_t offset, uint16_t v) {
  b[offset] = static_cast<uint8_t>(v);
  b[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// Regions the editors take as they are: points inside the reference
// picture, at most three rectangles, trip-line directions 1.
void PutRect(Bytes& b, size_t at, int n) {
  const uint16_t v[4] = {static_cast<uint16_t>(10 + n), static_cast<uint16_t>(20 + n), static_cast<uint16_t>(100 + n),
                         static_cast<uint16_t>(200 + n)};
  for (size_t i = 0; i < 4; ++i) Put(b, at + 2 * i, v[i]);
}
void PutRectSet(Bytes& b, size_t at) {
  Put(b, at, 170);
  b[at + 3] = 2;
  for (size_t i = 0; i < 3; ++i) PutRect(b, at + 4 + 8 * i, static_cast<int>(i));
}
void PutPolygon(Bytes& b, size_t at, int n) {
  b[at] = 4;
  b[at + 1] = 1;
  b[at + 2] = 0;
  b[at + 3] = 1;
  // The first two points read as a trip line too, its first end to the right.
  const uint16_t xy[4][2] = {{300, 30}, {20, 20}, {30, 240}, {280, 250}};
  for (size_t i = 0; i < 16; ++i) {
    Put(b, at + 4 + 4 * i, i < 4 ? static_cast<uint16_t>(xy[i][0] + n) : 0);
    Put(b, at + 6 + 4 * i, i < 4 ? xy[i][1] : 0);
  }
}
void PutPolygonSet(Bytes& b, size_t at) {
  for (size_t i = 0; i < 4; ++i) PutPolygon(b, at + 68 * i, static_cast<int>(i));
}
void SeedRegions(Bytes& b, bool scene) {
  if (scene) {
    for (int k = 1; k <= 8; ++k) {
      PutRectSet(b, a::Block(k) + a::kBlockObjects);
      PutPolygonSet(b, a::Block(k) + a::kBlockAreas);
    }
    return;
  }
  for (size_t at : {a::kPerimeterObjects, a::kTripLineObjects, a::kLeftObjectObjects, a::kCountObjects, a::kLossObjects,
                    a::kSentryObjects}) {
    PutRectSet(b, at);
  }
  for (size_t at : {a::kPerimeterAreas, a::kLeftObjectAreas, a::kLossAreas}) PutPolygonSet(b, at);
  for (size_t at : {a::kCountArea, a::kSentryArea, a::kSentryArea2}) PutPolygon(b, at, 0);
  for (size_t at : {a::kPerimeterMask, a::kLeftObjectMask, a::kLossMask}) Put(b, at, 5);
  for (size_t i = 0; i < 4; ++i) {
    const uint16_t line[4] = {300, 250, 10, 20};
    for (size_t j = 0; j < 4; ++j) Put(b, a::kTripLines + 12 * i + 2 * j, static_cast<uint16_t>(line[j] + i));
    Put(b, a::kTripLines + 12 * i + 8, 1);
    Put(b, a::kTripLines + 12 * i + 10, 0);
  }
  PutRect(b, a::kNonFaceFace, 0);
}

// The guard-post/bank record of channel c: on, live prompt, enabled kind 2.
Bytes GuardRecord(int c) {
  Bytes b = Pattern(a::kConfigSize, static_cast<uint8_t>(0x30 + c));
  b[0] = static_cast<uint8_t>(c);
  b[4] = 1;
  b[5] = 0;
  b[6] = 1;
  Put(b, a::kEnabledKind, 2);
  SeedSchedule(b);
  SeedRegions(b, false);
  Put(b, a::kNonFaceTerminal, 3);
  Put(b, a::kSentryTerminal, 1);
  return b;
}

// The scene record of channel c: block 2 on, numbers within their bounds.
Bytes SceneRecord(int c) {
  Bytes b = Pattern(a::kConfigExSize, static_cast<uint8_t>(0x50 + c));
  b[0] = static_cast<uint8_t>(c);
  b[4] = 1;
  b[5] = 0;
  b[6] = 1;
  SeedSchedule(b);
  SeedRegions(b, true);
  for (int k = 1; k <= 8; ++k) b[a::Block(k)] = k == 2 ? 1 : 0;
  Put(b, 240, 30);
  Put(b, 244, 2);
  Put(b, 246, 8);
  Put(b, 576, 100);
  Put(b, 578, 50);
  Put(b, 590, 1);
  Put(b, 1248, 30);
  for (size_t s = 0; s < 4; ++s) b[a::Block(4) + a::kBlockAreas + s * a::kSlotSize + 3] = 1;
  Put(b, 1920, 100);
  Put(b, 1922, 50);
  Put(b, 2258, 60);
  Put(b, 2264, 2);
  Put(b, 2266, 1);
  Put(b, 2268, 100);
  return b;
}

Bytes PersonRecord(int c) {
  Bytes b = Pattern(a::kExtraSize, static_cast<uint8_t>(0x70 + c));
  b[0] = static_cast<uint8_t>(c + 1);
  PutRect(b, a::kExtraPerson, c);
  return b;
}

// What a save sends for an untouched record: the point counts the page sets when it reads.
Bytes AsSaved(Bytes b, bool scene) {
  if (!scene) {
    b[a::kCountArea] = 4;
    return b;
  }
  for (int k : {1, 2, 3, 4, 5, 6, 8}) {
    for (size_t s = 0; s < 4; ++s) b[a::Block(k) + a::kBlockAreas + s * a::kSlotSize] = 4;
  }
  return b;
}

// Fixture over PageTest that seeds the simulator with analysis records. Its helpers rebuild the
// same records from the same seeds, so what a page sends can be compared byte for byte.
class AnalysisPage : public PageTest {
 public:
  template <class P>
  P& OpenSeeded(int channels = 4, bool scene = false, bool person = false) {
    // The brief's channel count limits the reads and the channel list. It can differ from the 16
    // records SeedDevice stores.
    OPTION_CONTEXT* c = GetOptionContext();
    c->briefValid = 1;
    c->brief.dwChannels = static_cast<uint32_t>(channels);
    SeedDevice(scene, person);
    // Requests and boxes are cleared before Open, so a test sees the open's own reads and boxes
    // but nothing left from seeding or from an earlier page.
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<P>();
  }
  // The device's records of 16 channels, changed by change_ when it is set.
  void SeedDevice(bool scene, bool person) {
    // Always 16 channels whatever the brief says, so with a count of 20 records still exist for
    // the first 16 and the limit seen in ChannelCountsLimit comes from the page.
    for (int i = 0; i < 16; ++i) {
      Bytes r = scene ? SceneRecord(i) : GuardRecord(i), extra = PersonRecord(i);
      // change_ rewrites the analysis record, and the person rectangle's first byte is raised by
      // 40 so changed person records differ too.
      if (change_) {
        change_(r, scene);
        extra[a::kExtraPerson] = static_cast<uint8_t>(extra[a::kExtraPerson] + 40);
      }
      sim_->SetRecord(proto::CMD_GET_ANALYSIS_CONFIG, std::move(r), static_cast<uint64_t>(i));
      if (person) sim_->SetRecord(proto::CMD_GET_ANALYSIS_EXTRA, std::move(extra), static_cast<uint64_t>(i + 1));
    }
  }
  // Empty by default; the restore test sets it to Changed and clears it after each page.
  std::function<void(Bytes&, bool scene)> change_;
  std::vector<Bytes> Sent() const { return Writes(proto::CMD_SET_ANALYSIS_CONFIG); }
  std::vector<Bytes> SentPersons() const { return Writes(proto::CMD_SET_ANALYSIS_EXTRA); }
  // The writes expected from an untouched save of the first channels: each seeded record with
  // AsSaved's count rewrites.
  std::vector<Bytes> Saved(int channels, bool scene) const {
    std::vector<Bytes> out;
    for (int i = 0; i < channels; ++i) out.push_back(AsSaved(scene ? SceneRecord(i) : GuardRecord(i), scene));
    return out;
  }
};

// One page type: a name for traces, how to open it seeded with four channels, whether it uses
// scene records and whether it reads person records.
struct PageCase {
  const char* name;
  std::function<ui::Dialog&(class AnalysisPage&)> open;
  bool scene;
  bool person;
};

// The order here is the index that FieldEdit::page and Typed::page use: 0 guard, 1 bank, 2
// alg_scene, 3 conduct, 4 kt301g, 5 kt301m, 6 kt301s.
const std::vector<PageCase> kPages = {
    {"guard", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptPageArmyDectVideo>(); }, false, false},
    {"bank", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptPageBankDectVideo>(); }, false, false},
    {"alg_scene", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptAlgSceneObjVideo>(4, true, true); }, true, true},
    {"conduct", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptConductVideo>(4, true); }, true, false},
    {"kt301g", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301GVideo>(4, true); }, true, false},
    {"kt301m", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301MVideo>(4, true); }, true, false},
    {"kt301s", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301SVideo>(4, true, true); }, true, true},
};

TEST_F(AnalysisPage, UnchangedSaveSendsEveryChannelAsRead) {
  for (const PageCase& p : kPages) {
    SCOPED_TRACE(p.name);
    ui::Dialog& page = p.open(*this);
    // No control text is clipped, list 2120 holds the four channels, and 2155, the save, is
    // enabled after the reads succeed.
    EXPECT_TRUE(ui::test::ClippedTexts(page).empty());
    EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCount(), 4);
    EXPECT_TRUE(page.GetDlgItem(2155)->IsWindowEnabled());
    Click(page, 2155);
    // With no edits every channel's record goes back as read, apart from the point counts that
    // reading sets.
    EXPECT_EQ(Sent(), Saved(4, p.scene));
    std::vector<Bytes> persons;
    // Only pages that read person records write them, one per channel; the other pages must send
    // none.
    for (int i = 0; p.person && i < 4; ++i) persons.push_back(PersonRecord(i));
    EXPECT_EQ(SentPersons(), persons);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});
    pages_.clear();
  }
}

// An enabled kind that no item of "启用类型" shows (0: the device runs none)
// leaves the list without a selection, and an untouched save keeps it, also
// on a channel shown after one whose kind the list shows.
TEST_F(AnalysisPage, AnEnabledKindNoItemShowsIsKeptByAnUntouchedSave) {
  // Channels 2 and 4 (byte 0 odd, indices 1 and 3) run kind 0, while channels 1 and 3 keep kind 2.
  change_ = [](Bytes& r, bool) {
    if (r[0] % 2 == 1) Put(r, a::kEnabledKind, 0);
  };
  auto& page = OpenSeeded<COptPageArmyDectVideo>();
  EXPECT_EQ(page.Item<ui::ComboBox>(2025)->GetCurSel(), 0);  // channel 1 runs kind 2, the first item
  Pick(page, 2120, 1);
  EXPECT_EQ(page.Item<ui::ComboBox>(2025)->GetCurSel(), -1);
  Click(page, 2155);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    // The 16-bit kind is rebuilt low byte first; 0 survives the save although channel 2 was shown
    // with no selection.
    EXPECT_EQ(sent[i][a::kEnabledKind] | sent[i][a::kEnabledKind + 1] << 8, i % 2 == 1 ? 0 : 2);
  }
}

TEST_F(AnalysisPage, ChannelCountsLimitTheReadsAndEnableSave) {
  // With 0 channels there are no reads and both the save (2155) and read-again (2003) stay
  // disabled. With 20 channels the reads stop at the 16 the page handles.
  for (int channels : {0, 4, 20}) {
    SCOPED_TRACE(channels);
    auto& page = OpenSeeded<COptPageBankDectVideo>(channels);
    const int handled = std::min(channels, 16);
    EXPECT_EQ(Writes(proto::CMD_GET_ANALYSIS_CONFIG).size(), static_cast<size_t>(handled));
    EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCount(), handled);
    EXPECT_EQ(page.GetDlgItem(2155)->IsWindowEnabled(), channels > 0);
    EXPECT_EQ(page.GetDlgItem(2003)->IsWindowEnabled(), channels > 0);
    pages_.clear();
  }
}

TEST_F(AnalysisPage, ReadErrorsStopTheReadsAndKeepSaveDisabled) {
  // Status 95 on the first read stops the other three reads and leaves the page unable to save.
  sim_->Script(proto::CMD_GET_ANALYSIS_CONFIG, sim::Fault::Status(95));
  auto& page = OpenSeeded<COptKT301GVideo>(4, true);
  EXPECT_EQ(Writes(proto::CMD_GET_ANALYSIS_CONFIG).size(), 1u);
  EXPECT_FALSE(page.GetDlgItem(2155)->IsWindowEnabled());
  EXPECT_FALSE(page.GetDlgItem(2003)->IsWindowEnabled());
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // rfind(prefix, 0) == 0 checks that the box text starts with the message; what follows the
  // prefix is not fixed here.
  EXPECT_EQ(boxes_.boxes[0].text.rfind("智能信息获取失败!", 0), 0u);
  EXPECT_FALSE(page.GetDlgItem(2281)->IsWindowVisible());
  pages_.clear();

  // Status 4 is handled on its own path: static 2281 is shown and the unsupported-device text
  // replaces the failed-read box.
  sim_->Script(proto::CMD_GET_ANALYSIS_CONFIG, sim::Fault::Status(4));
  auto& unsupported = OpenSeeded<COptPageArmyDectVideo>();
  EXPECT_TRUE(unsupported.GetDlgItem(2281)->IsWindowVisible());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"该机器不支持此项配置。"});
  EXPECT_FALSE(unsupported.GetDlgItem(2155)->IsWindowEnabled());
}

// One edit on channel 1 (index 0) and the bytes of that record it changes.
struct FieldEdit {
  const char* name;
  int page;  // index into kPages
  std::function<void(ui::Dialog&)> act;
  // Expected (offset, value) pairs in channel 1's record; every other byte and every other channel
  // must match Saved.
  std::vector<std::pair<size_t, uint8_t>> bytes;
};

// Picks each item of 2024 whose data equals kind. If the list has no such kind, the shown kind
// stays as it was.
void ShowKind(ui::Dialog& d, int kind) {
  auto* list = d.Item<ui::ComboBox>(2024);
  for (int i = 0; i < list->GetCount(); ++i) {
    if (list->GetItemData(i) == static_cast<uintptr_t>(kind)) Pick(d, 2024, i);
  }
}
// Shows the kind, retypes the field and then moves focus away, so the page's kill-focus bounds
// apply before the save.
std::function<void(ui::Dialog&)> Type(int kind, int id, std::string text) {
  return [=](ui::Dialog& d) {
    ShowKind(d, kind);
    Retype(d, id, text);
    ui::test::Leave(d, id);
  };
}

TEST_F(AnalysisPage, EachEditChangesExactlyItsBytes) {
  // Worked values: "-5" in the guard time is stored as 5 and a minimum of "0" becomes 1. Delay 999
  // and left reset 700 are capped to 600 (0x0258, bytes 0x58 and 2), stillness 901 to 900
  // (0x0384), left time 5 rises to 20 and linger 70 falls to 60. Bytes 1311 to 1515 lie 68 apart.
  const std::vector<FieldEdit> edits = {
      {"guard_left_time", 0, Type(2, 2270, "300"), {{616, 0x2C}, {617, 1}}},
      {"guard_loss_reset", 0, Type(6, 2271, "45"), {{1038, 45}, {1039, 0}}},
      {"guard_shift", 0, Type(7, 2270, "30"), {{1346, 30}, {1347, 0}}},
      {"guard_terminal", 0, [](ui::Dialog& d) { ShowKind(d, 7); Pick(d, 2273, 5); }, {{1344, 5}}},
      {"guard_minus_ignored", 0, Type(2, 2270, "-5"), {{616, 5}, {617, 0}}},
      {"bank_count_max", 1, Type(1, 2270, "99"), {{924, 99}, {925, 0}}},
      {"bank_face_start", 1, Type(5, 2270, "60"), {{1024, 60}, {1025, 0}}},
      {"bank_enabled_off", 1, [](ui::Dialog& d) { Click(d, 2059); }, {{4, 0}}},
      {"bank_live_prompt", 1, [](ui::Dialog& d) { Click(d, 2259); }, {{6, 0}}},
      {"bank_enabled_kind", 1, [](ui::Dialog& d) { Pick(d, 2025, 2); }, {{10, 3}}},
      {"bank_sensitivity", 1, [](ui::Dialog& d) { Pick(d, 2265, 8); }, {{12 + 8 + 4, 8}}},
      {"bank_segment_off", 1, [](ui::Dialog& d) { Click(d, 2204); }, {{12 + 8 + 7, 0}}},
      {"scene_min", 3, Type(1, 2270, "5"), {{244, 5}}},
      {"scene_min_clamped", 3, Type(1, 2270, "0"), {{244, 1}}},
      {"scene_delay_clamped", 3, Type(1, 2378, "999"), {{240, 0x58}, {241, 2}}},
      {"scene_delay_lower_bound", 3, Type(1, 2378, "-5"), {{240, 0}, {241, 0}}},
      {"scene_left_time_clamped", 3, Type(2, 2270, "5"), {{576, 20}}},
      {"scene_left_reset", 3, Type(2, 2271, "700"), {{578, 0x58}, {579, 2}}},
      {"scene_scene", 3, [](ui::Dialog& d) { ShowKind(d, 2); Pick(d, 2056, 1); }, {{590, 2}}},
      {"scene_linger", 3,
       [](ui::Dialog& d) { ShowKind(d, 4); Pick(d, 2056, 2); Retype(d, 2271, "70"); ui::test::Leave(d, 2271); },
       {{1248, 60}, {1311, 2}, {1379, 2}, {1447, 2}, {1515, 2}}},
      {"scene_stillness", 3, Type(7, 2271, "901"), {{2268, 0x84}, {2269, 3}}},
      {"scene_mode", 3, [](ui::Dialog& d) { ShowKind(d, 7); Pick(d, 2056, 2); }, {{2266, 3}}},
      {"scene_loss", 3, Type(6, 2270, "11"), {{1920, 11}}},
      {"scene_enabled_kind", 3, [](ui::Dialog& d) { Pick(d, 2025, 2); }, {{a::Block(2), 0}, {a::Block(3), 1}}},
      {"scene_filter", 3, [](ui::Dialog& d) { Pick(d, 2063, 9); }, {{12 + 16 + 5, 9}}},
  };
  for (const FieldEdit& e : edits) {
    SCOPED_TRACE(e.name);
    // Each case opens a fresh page, edits channel index 0, saves once and compares all four
    // writes.
    const PageCase& p = kPages[static_cast<size_t>(e.page)];
    ui::Dialog& page = p.open(*this);
    e.act(page);
    Click(page, 2155);
    std::vector<Bytes> expected = Saved(4, p.scene);
    expected[0] = WithBytes(expected[0], e.bytes);
    EXPECT_EQ(Sent(), expected);
    pages_.clear();
  }
}

// A value a list has no item for is kept; the scene and post-mode rewrites
// are those the lists make.
TEST_F(AnalysisPage, ValuesOutsideTheListsAreKept) {
  // stored holds the bytes put into the device record before the re-read; saved holds the bytes
  // the save rewrites, and when it is empty the record goes back exactly as read.
  struct Outside {
    const char* name;
    bool scene;
    std::function<ui::Dialog&(AnalysisPage&)> open;
    int kind;  // shown before the save
    std::vector<std::pair<size_t, uint8_t>> stored, saved;
  };
  // Worked rewrites: 590 = 0 goes back as 1, 3 on a two-item scene list goes back as 1, and mode
  // 2266 = 0 goes back as 3. The cases with an empty saved list must keep their value.
  const std::vector<Outside> cases = {
      {"guard_sensitivity_terminal", false, [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptPageArmyDectVideo>(1); },
       7, {{12 + 4, 12}, {12 + 5, 7}, {a::kSentryTerminal, 9}}, {}},
      {"bank_face_terminal", false, [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptPageBankDectVideo>(1); },
       5, {{a::kNonFaceTerminal, 6}}, {}},
      {"scene_sensitivity", true, [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301GVideo>(1, true); },
       1, {{12 + 4, 10}, {12 + 5, 10}}, {}},
      {"scene_zero_is_first", true, [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301GVideo>(1, true); },
       2, {{590, 0}}, {{590, 1}}},
      {"scene_three_on_two_items", true, [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptConductVideo>(1, true); },
       2, {{590, 3}}, {{590, 1}}},
      {"mode_zero_is_standard", true, [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptConductVideo>(1, true); },
       7, {{2266, 0}}, {{2266, 3}}},
      {"mode_without_item", true, [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301MVideo>(1, true); },
       7, {{2266, 5}}, {}},
      {"behaviour_without_item", true, [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301MVideo>(1, true); },
       4, {{1311, 7}, {1379, 1}}, {}},
  };
  for (const Outside& c : cases) {
    SCOPED_TRACE(c.name);
    // The page opens on the seeded record; then channel 0's record is replaced and 2003 reads it
    // again, so the outside value reaches the page through a re-read.
    Bytes read = WithBytes(c.scene ? SceneRecord(0) : GuardRecord(0), c.stored);
    ui::Dialog& page = c.open(*this);
    sim_->SetRecord(proto::CMD_GET_ANALYSIS_CONFIG, read, 0);
    Click(page, 2003);  // read again, now with the value
    // The kind holding the value is shown before saving, so the value is kept even while its
    // controls are on screen.
    ShowKind(page, c.kind);
    Click(page, 2155);
    EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(read, c.saved)});
    pages_.clear();
  }
}

TEST_F(AnalysisPage, RuleKindRowsLabelTheirControlsAndHideTheRest) {
  // The bank page hides 2273 for its default kind. Kind 5 hides the five controls it does not use
  // and shows 2270 with the stored face start.
  auto& bank = OpenSeeded<COptPageBankDectVideo>();
  EXPECT_EQ(bank.GetDlgItemText(2425), "最大人数限值(1-99)");
  EXPECT_FALSE(bank.GetDlgItem(2273)->IsWindowVisible());
  ShowKind(bank, 5);
  for (int id : {2146, 2147, 2426, 2271, 2428}) EXPECT_FALSE(bank.GetDlgItem(id)->IsWindowVisible()) << id;
  for (int id : {2425, 2270, 2183, 2273}) EXPECT_TRUE(bank.GetDlgItem(id)->IsWindowVisible()) << id;
  EXPECT_EQ(bank.GetDlgItemText(2183), "辅助报警端子");
  const Bytes read = GuardRecord(0);
  // 2270 shows the 16-bit value at kNonFaceStart, read low byte first.
  EXPECT_EQ(bank.GetDlgItemText(2270), std::to_string(read[a::kNonFaceStart] | read[a::kNonFaceStart + 1] << 8));
  pages_.clear();

  auto& scene = OpenSeeded<COptConductVideo>(4, true);
  EXPECT_TRUE(scene.GetDlgItem(2378)->IsWindowVisible());
  // Kind 4 hides the delay field 2378. Kind 7 has three modes, and its first mode shows 2271.
  ShowKind(scene, 4);
  EXPECT_EQ(scene.Item<ui::ComboBox>(2056)->GetLBText(2), "滞留");
  EXPECT_FALSE(scene.GetDlgItem(2378)->IsWindowVisible());
  EXPECT_FALSE(scene.GetDlgItem(2271)->IsWindowVisible()) << "shown for \"滞留\" only";
  Pick(scene, 2056, 2);
  EXPECT_TRUE(scene.GetDlgItem(2271)->IsWindowVisible());
  EXPECT_EQ(scene.GetDlgItemText(2426), "滞留时间(1-60)");
  ShowKind(scene, 7);
  EXPECT_EQ(scene.Item<ui::ComboBox>(2056)->GetCount(), 3);
  EXPECT_TRUE(scene.GetDlgItem(2271)->IsWindowVisible()) << "the first post mode";
  Pick(scene, 2056, 1);
  EXPECT_FALSE(scene.GetDlgItem(2271)->IsWindowVisible());
}

TEST_F(AnalysisPage, KillFocusPullsNumbersToTheBoundsOfTheKindShown) {
  struct Clamp {
    int kind, id;
    const char* typed;
    const char* shown;
  };
  // Each row gives the kind shown, the field, the typed text and the text left after focus leaves.
  // One field clamps differently per kind: 2270 has floor 1 under kind 1 but 20 under kind 2, and
  // 600 inside kind 2's range stays 600.
  const Clamp clamps[] = {{1, 2270, "0", "1"},  {1, 2271, "11", "10"}, {1, 2378, "700", "600"}, {1, 2378, "-5", "0"},
                          {2, 2270, "19", "20"}, {6, 2271, "9", "10"},  {7, 2270, "301", "300"}, {7, 2271, "-1", "0"},
                          {2, 2271, "600", "600"}};
  auto& page = OpenSeeded<COptConductVideo>(4, true);
  // One page serves every row, so the bounds follow the kind shown at each Leave, not the kind the
  // page opened with.
  for (const Clamp& c : clamps) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.id) + "/" + c.typed);
    ShowKind(page, c.kind);
    Retype(page, c.id, c.typed);
    ui::test::Leave(page, c.id);
    EXPECT_EQ(page.GetDlgItemText(c.id), c.shown);
  }
}

TEST_F(AnalysisPage, FailedChecksBlockTheSwitchAndTheSave) {
  struct Block {
    const char* name;
    std::function<void(ui::Dialog&)> act;
    const char* message;
  };
  const std::vector<Block> blocks = {
      {"min_above_max", [](ui::Dialog& d) { Retype(d, 2270, "9"); Retype(d, 2271, "3"); }, "最小人数不能大于最大人数"},
      {"linger_empty",
       [](ui::Dialog& d) { ShowKind(d, 4); Pick(d, 2056, 2); d.SetDlgItemText(2271, ""); }, "请选择1-600之间的数"},
      {"backwards_segment",
       [](ui::Dialog& d) {
         d.Item<ui::DateTimePicker>(2133)->SetTime(PickerTime(10, 0));
         d.Item<ui::DateTimePicker>(2137)->SetTime(PickerTime(9, 0));
       },
       "起始时间不能大于结束时间"},
  };
  // The refused switch shows the channel again from its record, so each
  // check is driven once for the switch and once for the save.
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.name);
    auto& page = OpenSeeded<COptKT301GVideo>(4, true);
    auto* kinds = page.Item<ui::ComboBox>(2024);
    b.act(page);
    Pick(page, 2120, 2);
    // After the refused pick of index 2 the channel list stays on index 0.
    EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCurSel(), 0);
    b.act(page);
    Click(page, 2155);
    EXPECT_TRUE(Sent().empty());
    // One message for the refused switch and one for the refused save, and nothing is written.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{b.message, b.message}));
    // The kind-switch check runs only for the two number cases: picking another kind is refused as
    // well, and the shown kind's data stays the same.
    if (std::string(b.name) != "backwards_segment") {
      const uintptr_t shown = kinds->GetItemData(kinds->GetCurSel());
      Pick(page, 2024, kinds->GetCurSel() == 0 ? 2 : 0);
      EXPECT_EQ(kinds->GetItemData(kinds->GetCurSel()), shown) << "the rule kind stays";
    }
    pages_.clear();
  }
}

TEST_F(AnalysisPage, EndOfDayShowsAs2359AndIsStoredAs2400) {
  auto& page = OpenSeeded<COptPageArmyDectVideo>();
  // Channel index 0's expected write, in which only the ends of segments 1 and 2 change.
  Bytes expected = Saved(1, false)[0];
  // Segment 1 of Sunday: the end picked as 23:59; segment 2 as 23:58.
  page.Item<ui::DateTimePicker>(2136)->SetTime(PickerTime(23, 59));
  page.Item<ui::DateTimePicker>(2137)->SetTime(PickerTime(23, 58));
  Click(page, 2155);
  // 23:59 is stored as 24:00 (hour 24, minute 0), while 23:58 is stored as picked (minute 58, hour
  // 23).
  expected[12 + 1] = 0;
  expected[12 + 3] = 24;
  expected[20 + 1] = 58;
  expected[20 + 3] = 23;
  ASSERT_EQ(Sent().size(), 4u);
  EXPECT_EQ(Sent()[0], expected);
  // What was stored as 24:00 shows as 23:59 again.
  Pick(page, 2120, 1);
  Pick(page, 2120, 0);
  SYSTEMTIME t{};
  page.Item<ui::DateTimePicker>(2136)->GetTime(&t);
  EXPECT_EQ(t.wHour * 100 + t.wMinute, 2359);
}

TEST_F(AnalysisPage, TimesNoPickerHoldsAreKept) {
  OPTION_CONTEXT* c = GetOptionContext();
  c->briefValid = 1;
  c->brief.dwChannels = 1;
  // One channel whose Sunday segment 2 starts at hour 25, which no picker can hold.
  Bytes r = GuardRecord(0);
  r[12 + 8 + 2] = 25;  // Sunday segment 2 starts at hour 25
  sim_->SetRecord(proto::CMD_GET_ANALYSIS_CONFIG, r, 0);
  auto& page = Open<COptPageArmyDectVideo>();
  // One box reports it. Pickers 2133 and 2135 are disabled while 2132 stays usable, and the save
  // writes the 25 back.
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_FALSE(page.GetDlgItem(2133)->IsWindowEnabled());
  EXPECT_FALSE(page.GetDlgItem(2135)->IsWindowEnabled());
  EXPECT_TRUE(page.GetDlgItem(2132)->IsWindowEnabled());
  Click(page, 2155);
  EXPECT_EQ(Sent(), std::vector<Bytes>{AsSaved(r, false)});
}

TEST_F(AnalysisPage, CopiesGoToTheChosenDaysAndChannelsBelowTheCount) {
  // Three channels, so the channel copy must stop at three writes even though "全部" ticks more
  // boxes.
  auto& page = OpenSeeded<COptConductVideo>(3, true);
  Click(page, 2204);  // segment 2 of Sunday off
  ui::test::OnNextModal([](ui::Dialog& m) {
    Click(m, 2063 + 3);  // Wednesday
    Click(m, ui::IDOK);
  });
  Click(page, 2208);
  ui::test::OnNextModal([](ui::Dialog& m) {
    Click(m, 2059);  // "全部", which also ticks the boxes of channels the device lacks
    Click(m, ui::IDOK);
  });
  Click(page, 2278);
  Click(page, 2155);
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  Bytes first = AsSaved(SceneRecord(0), true);
  first[12 + 8 + 7] = 0;
  // Day 0 spans bytes 12..43 (four 8-byte segments); the Wednesday copy lands 3 * 32 = 96 bytes
  // later, at 108..139.
  std::copy(first.begin() + 12, first.begin() + 44, first.begin() + 12 + 3 * 32);
  EXPECT_EQ(sent[0], first);
  // Channels 2 and 3 receive channel 1's whole record except their own bytes 0..3.
  for (int i = 1; i < 3; ++i) {
    Bytes copy = first;
    const Bytes own = SceneRecord(i);  // the channel index and the three bytes after it stay
    std::copy(own.begin(), own.begin() + 4, copy.begin());
    EXPECT_EQ(sent[static_cast<size_t>(i)], copy);
  }
}

TEST_F(AnalysisPage, RegionButtonsOpenTheEditorsAndACancelChangesNothing) {
  for (const PageCase& p : kPages) {
    SCOPED_TRACE(p.name);
    ui::Dialog& page = p.open(*this);
    auto* kinds = page.Item<ui::ComboBox>(2024);
    // Both region buttons of every kind are clicked with no OnNextModal handler queued, so each
    // editor closes without OK.
    for (int i = 0; i < kinds->GetCount(); ++i) {
      Pick(page, 2024, i);
      Click(page, 2146);
      Click(page, 2147);
    }
    // The person button 2000 shows only for scene item 2 under kind 2 and hides again on item 0.
    if (p.person) {
      ShowKind(page, 2);
      Pick(page, 2056, 2);
      EXPECT_TRUE(page.GetDlgItem(2000)->IsWindowVisible());
      Click(page, 2000);
      Pick(page, 2056, 0);
      EXPECT_FALSE(page.GetDlgItem(2000)->IsWindowVisible());
    }
    // The page goes back to the first kind before saving, and the writes must equal an untouched
    // save.
    Pick(page, 2024, 0);
    Click(page, 2155);
    EXPECT_EQ(Sent(), Saved(4, p.scene));
    pages_.clear();
  }
}

// The region buttons hand the editor the region of the channel and kind on
// show, with the channel number and caption, and take back what it returns on OK.
struct EditorCase {
  const char* name;
  std::function<ui::Dialog&(AnalysisPage&)> open;
  bool scene;
  // The kind shown before the click and the button clicked: 2146, 2147 or 2000.
  int kind, button;
  const char* caption;
  // A point or edge outside the picture in channel 2's record (or person
  // record), which the editor pulls in, so that what comes back differs.
  std::vector<std::pair<size_t, uint8_t>> outside;
  // Runs inside the editor: checks what it was given, presses OK and puts
  // what the editor hands out into the expected record (or person record).
  std::function<void(ui::Dialog&, const Bytes& read, Bytes& expected)> run;
};

template <class T>
bool Same(const T& x, const T& y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

TEST_F(AnalysisPage, RegionButtonsHandTheRegionToTheEditorAndTakeItBackOnOk) {
  const std::vector<EditorCase> cases = {
      {"scene_areas", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301GVideo>(4, true); }, true, 2, 2146,
       "检测区域设置", {{a::Block(2) + a::kBlockAreas + 3 * 68 + 17, 4}},
       [](ui::Dialog& m, const Bytes& read, Bytes& expected) {
         auto& e = dynamic_cast<CDlgSetDectPolyB02&>(m);
         const size_t at = a::Block(2) + a::kBlockAreas;
         REGION_POLYGON_SET set{};
         ASSERT_EQ(CDlgSetDectPolyB02::GetRegion(&set, &e), 1);
         // Polygons 0..2 must arrive exactly as read. Polygon 3 is left out because it holds the
         // point the editor pulls in.
         for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(set.polygons[i], FieldAt<REGION_POLYGON>(read, at + 68 * i))) << i;
         EXPECT_EQ(e.m_bSingleArea, 0);
         ui::test::Click(m, ui::IDOK);
         CDlgSetDectPolyB02::GetRegion(&set, &e);
         PutField(expected, at, set);
       }},
      {"scene_trip_lines", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptConductVideo>(4, true); }, true, 3, 2146,
       "绊线设置", {{a::Block(3) + a::kBlockAreas + 4, 0xE8}, {a::Block(3) + a::kBlockAreas + 5, 3}},
       [](ui::Dialog& m, const Bytes& read, Bytes& expected) {
         auto& e = dynamic_cast<CDlgSetStumLineEx&>(m);
         const size_t at = a::Block(3) + a::kBlockAreas;
         TRIP_LINE_SET given{}, set{};
         int32_t on[4] = {}, out[4] = {};
         a::ReadTripLineSlots(read, at, &given, on);
         ASSERT_EQ(CDlgSetStumLineEx::GetRegion(&set, &e, &out[0], &out[1], &out[2], &out[3]), 1);
         for (int i = 1; i < 4; ++i) EXPECT_TRUE(Same(set.lines[i], given.lines[i])) << i;
         EXPECT_TRUE(Same(on, out));
         ui::test::Click(m, ui::IDOK);
         CDlgSetStumLineEx::GetRegion(&set, &e, &out[0], &out[1], &out[2], &out[3]);
         a::WriteTripLineSlots(expected, at, set, out);
       }},
      {"scene_objects_without_height", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptKT301GVideo>(4, true); }, true, 2,
       2147, "标准探测物设置", {{a::Block(2) + a::kBlockObjects + 8, 0xE8}, {a::Block(2) + a::kBlockObjects + 9, 3}},
       [](ui::Dialog& m, const Bytes& read, Bytes& expected) {
         auto& e = dynamic_cast<CDlgSetStdObjB02&>(m);
         const size_t at = a::Block(2) + a::kBlockObjects;
         // This editor has no height field; rect 1 is compared because rect 0 holds the outside
         // edge.
         EXPECT_EQ(e.m_bShowHeight, 0);
         REGION_RECT_SET set{};
         ASSERT_EQ(CStdObjSetEditor::GetRegion(&set, &e), 1);
         const auto given = FieldAt<REGION_RECT_SET>(read, at);
         EXPECT_EQ(set.count, given.count);
         EXPECT_TRUE(Same(set.rects[1], given.rects[1]));
         ui::test::Click(m, ui::IDOK);
         CStdObjSetEditor::GetRegion(&set, &e);
         // The height the editor does not offer comes back as the device sent it.
         EXPECT_EQ(set.height, given.height);
         PutField(expected, at, set);
       }},
      {"guard_perimeter", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptPageArmyDectVideo>(); }, false, 4, 2146,
       "检测区域设置", {{a::kPerimeterAreas + 3 * 68 + 17, 4}},
       [](ui::Dialog& m, const Bytes& read, Bytes& expected) {
         auto& e = dynamic_cast<CDlgSetDectPoly&>(m);
         REGION_POLYGON_SET set{};
         uint16_t mask = 0;
         ASSERT_EQ(CDlgSetDectPoly::GetRegion(&set, &e, &mask), 1);
         for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(set.polygons[i], FieldAt<REGION_POLYGON>(read, a::kPerimeterAreas + 68 * i))) << i;
         // The perimeter editor also takes the mask and returns it, so both the polygons and the
         // mask go into the expected record.
         EXPECT_EQ(mask, FieldAt<uint16_t>(read, a::kPerimeterMask));
         ui::test::Click(m, ui::IDOK);
         CDlgSetDectPoly::GetRegion(&set, &e, &mask);
         PutField(expected, a::kPerimeterAreas, set);
         PutField(expected, a::kPerimeterMask, mask);
       }},
      {"bank_count_area", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptPageBankDectVideo>(); }, false, 1, 2146,
       "统计区域", {{a::kCountArea + 17, 4}},
       [](ui::Dialog& m, const Bytes& read, Bytes& expected) {
         auto& e = dynamic_cast<CDlgSetTotalPoly&>(m);
         REGION_POLYGON polygon{};
         uint16_t options = 0;
         ASSERT_EQ(CDlgSetTotalPoly::GetRegion(&polygon, &e, &options), 1);
         const REGION_POLYGON given = FieldAt<REGION_POLYGON>(read, a::kCountArea);
         EXPECT_EQ(polygon.count, given.count);
         // Only points 0..2 are compared, because point 3 holds the outside x.
         for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(polygon.points[i], given.points[i])) << i;
         ui::test::Click(m, ui::IDOK);
         CDlgSetTotalPoly::GetRegion(&polygon, &e, &options);
         PutField(expected, a::kCountArea, polygon);
       }},
      {"guard_sentry_objects", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptPageArmyDectVideo>(); }, false, 7, 2147,
       "标准探测物设置", {{a::kSentryObjects + 8, 0xE8}, {a::kSentryObjects + 9, 3}},
       [](ui::Dialog& m, const Bytes& read, Bytes& expected) {
         auto& e = dynamic_cast<CDlgSetStdObjEx&>(m);
         REGION_RECT_SET set{};
         ASSERT_EQ(CStdObjSetEditor::GetRegion(&set, &e), 1);
         const auto given = FieldAt<REGION_RECT_SET>(read, a::kSentryObjects);
         EXPECT_EQ(set.count, given.count);
         EXPECT_EQ(set.height, given.height);
         EXPECT_TRUE(Same(set.rects[1], given.rects[1]));
         ui::test::Click(m, ui::IDOK);
         CStdObjSetEditor::GetRegion(&set, &e);
         PutField(expected, a::kSentryObjects, set);
       }},
      {"person", [](AnalysisPage& t) -> ui::Dialog& { return t.OpenSeeded<COptAlgSceneObjVideo>(4, true, true); }, true, 2, 2000,
       "探测人员设置", {{a::kExtraPerson + 4, 0xE8}, {a::kExtraPerson + 5, 3}},
       [](ui::Dialog& m, const Bytes& read, Bytes& expected) {
         auto& e = dynamic_cast<CDlgSetStdObj&>(m);
         const auto given = FieldAt<REGION_RECT>(read, a::kExtraPerson);
         EXPECT_EQ(e.m_rect.left, given.left);
         EXPECT_EQ(e.m_rect.top, given.top);
         ui::test::Click(m, ui::IDOK);
         // The single person rectangle must come back with its right edge below the 1000 that was
         // read, and that is what the record must carry.
         EXPECT_LT(e.m_rect.right, 1000);
         expected = read;
         PutField(expected, a::kExtraPerson, e.m_rect);
       }},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Dialog& page = c.open(*this);
    // The context's first port is pointed at the simulator's data port before any editor opens.
    GetOptionContext()->ports[0] = sim_->DataPort();
    const bool person = c.button == 2000;
    // Channel index 1's record as the page will send it: with AsSaved's counts for config records
    // and unchanged for person records, plus the outside bytes.
    Bytes read = WithBytes(person ? PersonRecord(1) : AsSaved(c.scene ? SceneRecord(1) : GuardRecord(1), c.scene), c.outside);
    if (!c.outside.empty()) {
      // Channel index 1 is stored under key 2 for person records and key 1 for config records.
      // 2003 re-reads it, and the boxes from that re-read are discarded.
      sim_->SetRecord(person ? proto::CMD_GET_ANALYSIS_EXTRA : proto::CMD_GET_ANALYSIS_CONFIG, read, person ? 2 : 1);
      Click(page, 2003);
      boxes_.boxes.clear();
    }
    Pick(page, 2120, 1);
    ShowKind(page, c.kind);
    if (person) Pick(page, 2056, 2);
    Bytes expected = read;
    bool ran = false;
    ui::test::OnNextModal([&](ui::Dialog& m) {
      ran = true;
      // The editor is given channel number 2 for list index 1, one-based.
      EXPECT_EQ(dynamic_cast<CRegionEditor&>(m).m_nChannel, 2);
      EXPECT_EQ(m.GetWindowText(), c.caption);
      c.run(m, read, expected);
    });
    Click(page, c.button);
    ASSERT_TRUE(ran);
    // No message box may appear while the editor runs or when its result is taken back.
    EXPECT_TRUE(boxes_.boxes.empty()) << (boxes_.boxes.empty() ? "" : boxes_.boxes[0].text);
    Click(page, 2155);
    // Confirms that the outside bytes made the editor return another region, so the comparison
    // below checks the editor's result and not an unchanged record.
    EXPECT_NE(expected, read) << "the editor hands back another region";
    if (person) {
      ASSERT_EQ(SentPersons().size(), 4u);
      EXPECT_EQ(SentPersons()[1], expected);
    } else {
      ASSERT_EQ(Sent().size(), 4u);
      EXPECT_EQ(Sent()[1], expected);
    }
    pages_.clear();
  }
}

// Item 4 of list 2025 is face detection, and its choice is stored as 5 in byte 10 of the record.
TEST_F(AnalysisPage, FaceDetectionRunsOnChannelsOneAndThreeOnly) {
  auto& page = OpenSeeded<COptPageBankDectVideo>();
  // Channels 2 and 4 refuse it and the list goes back.
  for (int refused : {1, 3}) {
    SCOPED_TRACE(refused);
    boxes_.boxes.clear();
    Pick(page, 2120, refused);
    Pick(page, 2025, 4);
    // The refused pick returns to kind 2's item and leaves the segments' list 2264 shown.
    EXPECT_EQ(page.Item<ui::ComboBox>(2025)->GetItemData(page.Item<ui::ComboBox>(2025)->GetCurSel()), 2u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"异常人脸检测只能应用在 1 或 3 通道,请更改通道重新配置!"});
    EXPECT_TRUE(page.GetDlgItem(2264)->IsWindowVisible()) << "the segments' lists stay";
  }
  // Channel 1 takes it; channel 3 then asks to switch channel 1 off.
  Pick(page, 2120, 0);
  Pick(page, 2025, 4);
  EXPECT_FALSE(page.GetDlgItem(2264)->IsWindowVisible());
  Pick(page, 2120, 2);
  boxes_.boxes.clear();
  // IDYES answers the question that picking face detection on channel 3 asks.
  boxes_.answers.push_back(ui::IDYES);
  Pick(page, 2025, 4);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"通道1 当前启动了人脸检测,此操作将使 通道1 的启动状态设置否, 是否继续?"});
  Click(page, 2155);
  const std::vector<Bytes> sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  // Channel 1 ends switched off (byte 4 = 0) but keeps kind 5; channel 3 is on with kind 5;
  // channels 2 and 4 keep kind 2.
  EXPECT_EQ(sent[0][4], 0);
  EXPECT_EQ(sent[0][10], 5);
  EXPECT_EQ(sent[2][4], 1);
  EXPECT_EQ(sent[2][10], 5);
  EXPECT_EQ(sent[1][10], 2);
  EXPECT_EQ(sent[3][10], 2);
}

TEST_F(AnalysisPage, PersonRecordIsReadFirstAndWrittenOnlyWhenRead) {
  // Status 95 on a person read, with only two channels.
  sim_->Script(proto::CMD_GET_ANALYSIS_EXTRA, sim::Fault::Status(95));
  auto& page = OpenSeeded<COptKT301SVideo>(2, true, true);
  std::vector<uint32_t> codes;
  for (const sim::SimRequest& r : sim_->Requests()) {
    if (r.code == proto::CMD_GET_ANALYSIS_EXTRA || r.code == proto::CMD_GET_ANALYSIS_CONFIG) codes.push_back(r.code);
  }
  // Every person record is read before any config record, and the failed person read shows no box.
  EXPECT_EQ(codes, (std::vector<uint32_t>{proto::CMD_GET_ANALYSIS_EXTRA, proto::CMD_GET_ANALYSIS_EXTRA,
                                          proto::CMD_GET_ANALYSIS_CONFIG, proto::CMD_GET_ANALYSIS_CONFIG}));
  EXPECT_TRUE(boxes_.boxes.empty());
  sim_->ClearRequests();
  Click(page, 2155);
  codes.clear();
  for (const sim::SimRequest& r : sim_->Requests()) {
    if (r.code == proto::CMD_SET_ANALYSIS_EXTRA || r.code == proto::CMD_SET_ANALYSIS_CONFIG) codes.push_back(r.code);
  }
  // Channel 1's person record was not read and is not written.
  EXPECT_EQ(codes, (std::vector<uint32_t>{proto::CMD_SET_ANALYSIS_CONFIG, proto::CMD_SET_ANALYSIS_EXTRA,
                                          proto::CMD_SET_ANALYSIS_CONFIG}));
  // Only channel 2's person record, whose byte 0 is 2, is written.
  EXPECT_EQ(SentPersons(), std::vector<Bytes>{PersonRecord(1)});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});

  boxes_.boxes.clear();
  // Now the person write fails, so the save stops after channel 1's config write and before
  // channel 2's.
  sim_->Script(proto::CMD_SET_ANALYSIS_EXTRA, sim::Fault::Status(95));
  sim_->ClearRequests();
  Click(page, 2155);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text.rfind("设置失败!", 0), 0u);
  EXPECT_EQ(Sent().size(), 1u);  // channel 1 only; the save stopped at channel 2's person record
}

// Erases the text of a list that takes typing and types another, key by key.
void TypeInList(ui::Dialog& d, int id, const std::string& text) {
  // The list must have a line edit, and the assert ends the helper when it has none.
  QLineEdit* e = qobject_cast<QComboBox*>(d.GetDlgItem(id)->widget())->lineEdit();
  ASSERT_NE(e, nullptr);
  // Select-all followed by one Backspace clears the old text before the new keys arrive.
  e->selectAll();
  QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(e, &erase);
  for (char32_t c : QString::fromUtf8(text.c_str()).toStdU32String()) {
    const QString s = QString::fromStdU32String(std::u32string(1, c));
    // ASCII characters carry their upper-case key code, so 'x' goes as key 0x58 with text "x";
    // other characters go as key 0 with the character in the text.
    const int key = c < 0x80 ? QChar(static_cast<char16_t>(c)).toUpper().unicode() : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, s), release(QEvent::KeyRelease, key, Qt::NoModifier, s);
    QApplication::sendEvent(e, &press);
    QApplication::sendEvent(e, &release);
  }
}

// The pages whose list 2056 takes typing store the item its text names; a
// text naming none blocks the save and the switches with a message.
TEST_F(AnalysisPage, ATypedSceneMustNameAnItem) {
  struct Typed {
    const char* name;
    int page, kind;
    const char* text;
    const char* refusal;  // nullptr: the save goes through with the bytes below
    std::vector<std::pair<size_t, uint8_t>> bytes;
  };
  // mode_xyz shows the scene message although kind 7's list holds modes. A named item stores its
  // value: the behaviour text puts 1 into the four slots at 1311..1515, and the scene text stores
  // 3 at 590.
  const std::vector<Typed> cases = {
      {"behaviour_xyz", 2, 4, "xyz", "请从列表中选择周界行为", {}},
      {"behaviour_emptied", 5, 4, "", "请从列表中选择周界行为", {}},
      {"scene_xyz", 3, 2, "xyz", "请从列表中选择场景", {}},
      {"mode_xyz", 5, 7, "x", "请从列表中选择场景", {}},
      {"behaviour_named", 5, 4, "出现", nullptr, {{1311, 1}, {1379, 1}, {1447, 1}, {1515, 1}}},
      {"scene_named", 2, 2, "ATM全景", nullptr, {{590, 3}}},
  };
  for (const Typed& c : cases) {
    SCOPED_TRACE(c.name);
    const PageCase& p = kPages[static_cast<size_t>(c.page)];
    ui::Dialog& page = p.open(*this);
    ShowKind(page, c.kind);
    TypeInList(page, 2056, c.text);
    Click(page, 2155);
    if (c.refusal == nullptr) {
      std::vector<Bytes> expected = Saved(4, p.scene);
      expected[0] = WithBytes(expected[0], c.bytes);
      EXPECT_EQ(Sent(), expected);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});
    } else {
      EXPECT_TRUE(Sent().empty());
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.refusal});
      // The refused save leaves the typed text in place, so switching to channel 2 is refused as
      // well.
      Pick(page, 2120, 1);
      EXPECT_EQ(page.Item<ui::ComboBox>(2120)->GetCurSel(), 0) << "the channel switch is refused too";
    }
    pages_.clear();
  }
}

TEST_F(AnalysisPage, StoringSwitchesOnOnlyTheChosenBlock) {
  OPTION_CONTEXT* c = GetOptionContext();
  c->briefValid = 1;
  c->brief.dwChannels = 1;
  Bytes r = SceneRecord(0);
  // Block 2 was the only block on, so clearing it leaves every block off.
  r[a::Block(2)] = 0;  // every block off
  sim_->SetRecord(proto::CMD_GET_ANALYSIS_CONFIG, r, 0);
  auto& page = Open<COptKT301MVideo>();
  // On this page the first item of both kind lists has data 3. List 2025 has no selection because
  // no block is on.
  EXPECT_EQ(page.Item<ui::ComboBox>(2024)->GetItemData(0), 3u);
  EXPECT_EQ(page.Item<ui::ComboBox>(2025)->GetItemData(0), 3u);
  EXPECT_EQ(page.Item<ui::ComboBox>(2025)->GetCurSel(), -1);
  Click(page, 2155);
  // With no selection the save sends every block off, and picking item 1 then turns on block 4
  // alone.
  EXPECT_EQ(Sent(), std::vector<Bytes>{AsSaved(r, true)});
  Pick(page, 2025, 1);
  Click(page, 2155);
  Bytes on = AsSaved(r, true);
  on[a::Block(4)] = 1;
  EXPECT_EQ(Sent().back(), on);
}

// A record with more than one block on (the fight block, the last, among
// them) goes back with the chosen block on alone; choosing the fight rule
// switches every other block off.
TEST_F(AnalysisPage, StoringSwitchesOffEveryOtherBlockUpToTheLast) {
  OPTION_CONTEXT* c = GetOptionContext();
  c->briefValid = 1;
  c->brief.dwChannels = 1;
  Bytes r = SceneRecord(0);
  // The page shows block 2's kind, so the untouched save clears block 8.
  r[a::Block(8)] = 1;  // beside block 2
  sim_->SetRecord(proto::CMD_GET_ANALYSIS_CONFIG, r, 0);
  auto& page = Open<COptAlgSceneObjVideo>();
  Click(page, 2155);
  Bytes kept = AsSaved(r, true);
  kept[a::Block(8)] = 0;
  EXPECT_EQ(Sent(), std::vector<Bytes>{kept});
  auto* list = page.Item<ui::ComboBox>(2025);
  // The last item's data is 8; picking it keeps block 8 and clears block 2.
  ASSERT_EQ(list->GetItemData(list->GetCount() - 1), 8u);
  Pick(page, 2025, list->GetCount() - 1);
  Click(page, 2155);
  Bytes fight = AsSaved(r, true);
  fight[a::Block(2)] = 0;
  EXPECT_EQ(Sent().back(), fight);
}

// Every control's text, state and visibility, as the operator sees the page.
std::vector<std::string> Shown(const ui::Dialog& d) {
  std::vector<std::string> shown;
  for (const auto& c : d.Controls()) {
    // Each line reads like "2120 '<text>' sel 0 shown enabled"; pickers add hour * 100 + minute,
    // so 23:59 appears as 2359.
    std::string s = std::to_string(c->GetDlgCtrlID()) + " '" + c->GetWindowText() + "'";
    if (auto* combo = dynamic_cast<const ui::ComboBox*>(c.get())) s += " sel " + std::to_string(combo->GetCurSel());
    if (auto* box = dynamic_cast<const ui::CheckBox*>(c.get())) s += " check " + std::to_string(box->GetCheck());
    if (auto* picker = dynamic_cast<const ui::DateTimePicker*>(c.get())) {
      SYSTEMTIME t{};
      picker->GetTime(&t);
      s += " time " + std::to_string(t.wHour * 100 + t.wMinute);
    }
    s += c->IsWindowVisible() ? " shown" : " hidden";
    s += c->IsWindowEnabled() ? " enabled" : " disabled";
    shown.push_back(std::move(s));
  }
  return shown;
}

// The reads of a run, in order: command code and the index in byte 0.
std::vector<std::pair<uint32_t, int>> Reads(const sim::DeviceSim& sim) {
  std::vector<std::pair<uint32_t, int>> reads;
  for (const sim::SimRequest& r : sim.Requests()) {
    if (r.code == proto::CMD_GET_ANALYSIS_EXTRA || r.code == proto::CMD_GET_ANALYSIS_CONFIG) {
      // A read with an empty payload is listed with index -1, so it still counts in the order.
      reads.emplace_back(r.code, r.payload.empty() ? -1 : r.payload[0]);
    }
  }
  return reads;
}

// A device whose records changed after the page was opened: polygon counts
// the editors cannot edit (none, and more than four) and other numbers.
void Changed(Bytes& b, bool scene) {
  if (scene) {
    for (int k = 1; k <= 8; ++k) {
      // Slot 0 gets 0 points and slots 1..3 get 7, counts the editors cannot take; after a restore
      // the save must send them as the device holds them.
      for (size_t s = 0; s < 4; ++s) b[a::Block(k) + a::kBlockAreas + s * a::kSlotSize] = static_cast<uint8_t>(s == 0 ? 0 : 7);
    }
    // Scene records get 244 = 3 and 576 = 200, guard records get count max 12 and left time 200,
    // and both get byte 6 = 0.
    Put(b, 244, 3);
    Put(b, 576, 200);
  } else {
    b[a::kCountArea] = 0;
    Put(b, a::kCountMax, 12);
    Put(b, a::kLeftObjectTime, 200);
  }
  b[6] = 0;
}

// "恢复" reads each channel again, its person record just before its analysis
// record, shows what a first open of the same device shows and writes back the
// records as the device holds them, point counts included; a first open reads
// the person records first and sets the editors' counts to 4.
TEST_F(AnalysisPage, RestoreRereadsEachChannelAndKeepsTheDevicesCounts) {
  for (const PageCase& p : kPages) {
    SCOPED_TRACE(p.name);
    ui::Dialog& restored = p.open(*this);
    // Moves to channel 2 and kind 3 first, so a restore that kept them would differ from the fresh
    // open compared below.
    Pick(restored, 2120, 1);
    ShowKind(restored, 3);
    // The device changes after the page opened, and 2003 must read the new records.
    change_ = Changed;
    SeedDevice(p.scene, p.person);
    sim_->ClearRequests();
    boxes_.boxes.clear();
    Click(restored, 2003);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"恢复成功!"});
    std::vector<std::pair<uint32_t, int>> perChannel, personsFirst;
    std::vector<Bytes> device, opened;
    // Builds the expected read orders: the restore reads person then config for each channel,
    // while the first open reads all persons and then all configs. device keeps the changed
    // records as they are, and opened has their counts set to 4.
    for (int i = 0; i < 4; ++i) {
      if (p.person) {
        perChannel.emplace_back(proto::CMD_GET_ANALYSIS_EXTRA, i + 1);
        personsFirst.emplace_back(proto::CMD_GET_ANALYSIS_EXTRA, i + 1);
      }
      perChannel.emplace_back(proto::CMD_GET_ANALYSIS_CONFIG, i);
      Bytes r = p.scene ? SceneRecord(i) : GuardRecord(i);
      Changed(r, p.scene);
      device.push_back(r);
      opened.push_back(AsSaved(r, p.scene));
    }
    for (int i = 0; i < 4; ++i) personsFirst.emplace_back(proto::CMD_GET_ANALYSIS_CONFIG, i);
    EXPECT_EQ(Reads(*sim_), perChannel);
    const auto restoreShown = Shown(restored);
    sim_->ClearRequests();
    Click(restored, 2155);
    // The restore's save sends the device records unchanged, the 0 and 7 point counts included.
    EXPECT_EQ(Sent(), device);
    const std::vector<Bytes> restorePersons = SentPersons();
    pages_.clear();

    ui::Dialog& first = p.open(*this);
    EXPECT_EQ(Reads(*sim_), personsFirst);
    EXPECT_EQ(restoreShown, Shown(first));
    Click(first, 2155);
    // The fresh open's save sends counts of 4, although both pages showed identical controls.
    EXPECT_EQ(Sent(), opened);
    EXPECT_EQ(restorePersons, SentPersons());
    pages_.clear();
    // Cleared so the next page's open seeds unchanged records again.
    change_ = nullptr;
  }
}

// Error 4 at the first open shows the red static; during "恢复" it is a failed
// read like any other, and the static stays hidden.
TEST_F(AnalysisPage, RestoreReportsEveryReadFailureAsAFailedRead) {
  for (const PageCase& p : kPages) {
    SCOPED_TRACE(p.name);
    ui::Dialog& page = p.open(*this);
    // The fault is scripted after the open, so only the restore's reads fail.
    sim_->Script(proto::CMD_GET_ANALYSIS_CONFIG, sim::Fault::Status(4));
    Click(page, 2003);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text.rfind("智能信息获取失败!", 0), 0u) << boxes_.boxes[0].text;
    // More than the prefix: the error's own text follows the message.
    EXPECT_GT(boxes_.boxes[0].text.size(), std::string("智能信息获取失败!").size()) << "with the error's text";
    EXPECT_FALSE(page.GetDlgItem(2281)->IsWindowVisible());
    pages_.clear();
  }
}

// The trip-line and sentry slots: what the editors get and what comes back,
// with every other slot byte kept.
TEST(AnalysisSlots, TripLinesAndPostsMoveThroughTheirSlotBytesOnly) {
  const Bytes read = SceneRecord(0);
  // In channel 0's scene record the trip-line slots are read from block 3's areas and the sentry
  // slots from block 7's.
  const size_t lines = a::Block(3) + a::kBlockAreas, posts = a::Block(7) + a::kBlockAreas;
  TRIP_LINE_SET set{};
  int32_t on[4] = {};
  a::ReadTripLineSlots(read, lines, &set, on);
  // In a trip-line slot, byte 1 is the switch, byte 3 the direction, and bytes 4..11 hold x1, y1,
  // x2 and y2 as 16-bit values.
  const size_t slot2 = lines + 2 * a::kSlotSize;
  EXPECT_EQ(set.lines[2].x1, read[slot2 + 4] | read[slot2 + 5] << 8);
  EXPECT_EQ(set.lines[2].y2, read[slot2 + 10] | read[slot2 + 11] << 8);
  EXPECT_EQ(set.lines[2].direction, read[slot2 + 3]);
  EXPECT_EQ(on[2], read[slot2 + 1] != 0 ? 1 : 0);
  Record r = read;
  // Writing back: 300 is 0x012C (bytes 0x2C, 1) and 280 is 0x0118 (0x18, 1), while the switch 0
  // clears byte 1.
  set.lines[2] = {10, 20, 300, 280, 2};
  on[2] = 0;
  a::WriteTripLineSlots(r, lines, set, on);
  Bytes expected = WithBytes(read, {{slot2 + 1, 0}, {slot2 + 3, 2}, {slot2 + 4, 10}, {slot2 + 5, 0}, {slot2 + 6, 20},
                                    {slot2 + 7, 0}, {slot2 + 8, 300 & 0xFF}, {slot2 + 9, 1}, {slot2 + 10, 280 & 0xFF},
                                    {slot2 + 11, 1}});
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}}) {
    const size_t slot = lines + i * a::kSlotSize;
    expected[slot + 1] = read[slot + 1] != 0 ? 1 : 0;  // a line's switch goes back as 1 or 0
  }
  EXPECT_EQ(r, expected);

  REGION_POLYGON post[2];
  // Two polygons come from block 7's first two slots, with the count in byte 0 and the points from
  // byte 4.
  a::ReadSentrySlots(read, posts, post);
  EXPECT_EQ(post[1].count, read[posts + a::kSlotSize]);
  EXPECT_EQ(post[1].enable, 0) << "bytes 1 to 3 are not handed to the editor";
  r = read;
  // Point 4 lies 4 + 4 * 4 = 20 bytes into slot 1. 351 is 0x015F and 287 is 0x011F, while enable =
  // 1 changes no byte.
  post[1].count = 5;
  post[1].points[4] = {351, 287};
  post[1].enable = 1;
  a::WriteSentrySlots(r, posts, post);
  const size_t p4 = posts + a::kSlotSize + 4 + 4 * 4;
  EXPECT_EQ(r, WithBytes(read, {{posts + a::kSlotSize, 5}, {p4, 351 & 0xFF}, {p4 + 1, 1}, {p4 + 2, 287 & 0xFF}, {p4 + 3, 1}}));
}

}  // namespace
}  // namespace qel::config
