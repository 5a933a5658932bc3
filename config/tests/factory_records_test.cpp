// The pages against the simulator's own records, as a user meets them on a
// fresh device: every record a page shows holds, for every device profile,
// values within the page's ranges at the size that device sends; every page
// that checks ranges on save accepts what the device holds from the factory
// and writes it; and the device clock reads as a date.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>

#include "page_fixture.h"
#include "pages/dlg_show_pos.h"
#include "pages/page_analysis.h"
#include "pages/page_channel.h"
#include "pages/page_dev_info.h"
#include "pages/page_net_basic.h"
#include "pages/page_picture_quality.h"
#include "pages/page_sub_stream.h"
#include "prop_sheet.h"

namespace qel::config {
namespace {

struct FactoryCase {
  const char* name;
  std::function<ui::Dialog&(PageTest&)> open;
  int save;
  uint32_t writeCode;
  const char* saved;  // the page's success text
};
void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

class FactoryRecords : public PageTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactoryRecords, SaveOfTheRecordsAsReadIsAccepted) {
  const FactoryCase& c = GetParam();
  SetChannels(static_cast<uint32_t>(profile_.channels));
  boxes_.boxes.clear();
  ui::Dialog& page = c.open(*this);
  ASSERT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
  sim_->ClearRequests();
  ui::test::Click(page, c.save);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.saved});
  EXPECT_FALSE(Writes(c.writeCode).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FactoryRecords,
    ::testing::Values(
        FactoryCase{"DeviceInformation", &PageTest::OpenPage<COptPageGeneralDevInfo>, 2146,
                    proto::CMD_SET_SYSTEM_PARAM, "保存成功!"},
        FactoryCase{"Network", &PageTest::OpenPage<COptPageGeneralNetBasicSet>, 2146,
                    proto::CMD_SET_NET_CONFIG, "保存成功!"},
        FactoryCase{"SubStream", &PageTest::OpenPage<COptPageSceneSubStream>, 2004,
                    proto::CMD_SET_SUB_STREAM_CONFIG, "设置成功!"},
        FactoryCase{"PictureQuality", &PageTest::OpenPage<COptPageRecordAdvance>, 2004,
                    proto::CMD_SET_RECORD_QUALITY, "设置成功!"},
        FactoryCase{"Channel", &PageTest::OpenPage<COptPageSceneChannel>, 2004, proto::CMD_SET_MOTION_CONFIG,
                    "设置项全部保存成功!"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- every profile x every record a page shows ------------------------------------------

// The device profiles the simulator plays: firmware texts of each family.
struct SimProfile {
  const char* name;
  const char* firmware;
  uint32_t deviceType;
};
void PrintTo(const SimProfile& p, std::ostream* os) { *os << p.name; }

const SimProfile kProfiles[] = {
    {"Recorder", "V6.10B08D01", 6004},      // the default: picture-quality page, no analysis
    {"OlderTalk", "V6.10B07D01", 6004},
    {"Type6003", "V6.10B08D01", 6003},
    {"GuardPost", "V1.30B01", 6004},        // guard-post analysis page
    {"Bank", "V3.20B01", 6004},             // bank analysis page
    {"GuardPostV310", "V3.10B05", 6004},    // guard-post analysis on the V3.10 family
    {"Behaviour", "V3.10B06", 6004},        // behaviour page, extended analysis record
    {"SubStream", "V3.10B10", 6004},        // and the sub-stream page
    {"Scene", "V3.10B15", 6004},            // scene page
};

// What a record is checked against: the device it came from, and where a
// check fails, what failed.
struct RecordView {
  const Bytes& r;
  const DeviceFacts& facts;
  int channels;
  int refHeight;     // of the reference picture: 288 on PAL devices, 240 on NTSC
  int maxFrameRate;  // 25 on PAL, 30 on NTSC
  std::vector<std::string>* faults;

  uint32_t U8(size_t at) const { return r.at(at); }
  uint32_t U16(size_t at) const { return r.at(at) | r.at(at + 1) << 8; }
  uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }
  void In(const std::string& what, uint32_t v, uint32_t lo, uint32_t hi) const {
    if (v < lo || v > hi) {
      faults->push_back(what + " is " + std::to_string(v) + ", not in " + std::to_string(lo) + ".." + std::to_string(hi));
    }
  }
  // A rectangle of a visible size (at least 8 units each way) inside the picture.
  void Box(const std::string& what, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) const {
    In(what + " right", right, left + 8, 352);
    In(what + " bottom", bottom, top + 8, static_cast<uint32_t>(refHeight));
  }
  // A polygon of 68 bytes: 3 to 16 points spanning a visible box inside the picture.
  void Polygon(const std::string& what, size_t at) const {
    In(what + " points", U8(at), 3, 16);
    uint32_t left = 0xFFFF, top = 0xFFFF, right = 0, bottom = 0;
    for (size_t p = 0; p < std::min<uint32_t>(U8(at), 16); ++p) {
      const uint32_t x = U16(at + 4 + 4 * p), y = U16(at + 6 + 4 * p);
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    Box(what, left, top, right, bottom);
  }
  // A line of 16-bit ends x1, y1, x2, y2 inside the picture, at least 8 units long.
  void Line(const std::string& what, size_t at) const {
    for (size_t e = 0; e < 2; ++e) {
      In(what + " x", U16(at + 4 * e), 0, 352);
      In(what + " y", U16(at + 2 + 4 * e), 0, static_cast<uint32_t>(refHeight));
    }
    const int dx = static_cast<int>(U16(at)) - static_cast<int>(U16(at + 4));
    const int dy = static_cast<int>(U16(at + 2)) - static_cast<int>(U16(at + 6));
    In(what + " length", static_cast<uint32_t>(std::abs(dx) + std::abs(dy)), 8, 0xFFFF);
  }
  // Segments that run forwards, ending at 24:00 at the latest.
  void Segment(const std::string& what, uint32_t startHour, uint32_t startMinute, uint32_t endHour,
               uint32_t endMinute) const {
    In(what + " start minute", startMinute, 0, 59);
    In(what + " end minute", endMinute, 0, 59);
    In(what + " end", endHour * 60 + endMinute, startHour * 60 + startMinute + 1, 24 * 60);
  }
};

struct RecordCase {
  const char* name;
  // The analysis page the record serves ("" for every device); the record's
  // read type and the size the device must send.
  std::function<bool(const DeviceFacts&)> shown;
  int type;
  size_t size;
  int firstChannelByte;  // -1: one record; else the request's channel byte of channel 0
  std::function<void(const RecordView&)> check;
};
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

bool Always(const DeviceFacts&) { return true; }
bool RecordAnalysis(const DeviceFacts& f) {
  const std::string page = ChooseAnalysisPage(f);
  return page == "COptPageArmyDectVideo" || page == "COptPageBankDectVideo";
}
bool SceneAnalysis(const DeviceFacts& f) { return !ChooseAnalysisPage(f).empty() && !RecordAnalysis(f); }
bool AnalysisAlarms(const DeviceFacts& f) {
  const std::vector<std::string> pages = ChoosePages(f);
  return std::find(pages.begin(), pages.end(), "COptpageSentryAlarmSet") != pages.end();
}
bool ServerAlarms(const DeviceFacts& f) { return !AnalysisAlarms(f); }

// 24-byte schedule segments of 32-bit fields: start minute, end minute, start hour, end hour.
void CheckScheduleSegment(const RecordView& v, const std::string& what, size_t at) {
  v.Segment(what, v.U32(at + 8), v.U32(at), v.U32(at + 12), v.U32(at + 4));
}
// The arming schedule (7 days of 4 segments) and the zone delays (0-3600 s).
std::function<void(const RecordView&)> CheckAlarmInputs(size_t schedule) {
  return [schedule](const RecordView& v) {
    for (size_t i = 0; i < 28; ++i) CheckScheduleSegment(v, "arming segment " + std::to_string(i), schedule + i * 24);
    for (size_t e = 0; e < schedule / 6; ++e) v.In("zone delay " + std::to_string(e), v.U16(e * 6 + 4), 0, 3600);
  };
}
// The two output windows and the output delays (0-3600 s).
std::function<void(const RecordView&)> CheckAlarmOutputs(size_t delays, size_t window1, size_t window2) {
  return [=](const RecordView& v) {
    CheckScheduleSegment(v, "output window 1", window1);
    CheckScheduleSegment(v, "output window 2", window2);
    for (size_t o = 0; o < 4; ++o) v.In("output delay " + std::to_string(o + 1), v.U16(delays + 2 * o), 0, 3600);
  };
}

void CheckQuality(const RecordView& v) {
  for (size_t e = 0; e < 7; ++e) {
    const std::string n = "entry " + std::to_string(e);
    v.In(n + " frame rate", v.U8(e * 12 + 2), 1, static_cast<uint32_t>(v.maxFrameRate));
    v.In(n + " I-frame interval", v.U8(e * 12 + 4), 25, 200);
    v.In(n + " quantiser", v.U8(e * 12 + 5), 2, 31);
    v.In(n + " bit rate", v.U16(e * 12 + 10), 64, 4096);
    v.In(n + " bit-rate type", v.U8(e * 12 + 1), 0, 2);
  }
}

void CheckMotion(const RecordView& v) {
  for (int c = 0; c < std::min(v.channels, 16); ++c) {
    const size_t m = static_cast<size_t>(c) * 224;
    const std::string n = "channel " + std::to_string(c + 1);
    v.Box(n + " area 1", v.U32(m), v.U32(m + 4), v.U16(m + 12), v.U32(m + 8));
    for (size_t s = 0; s < 4; ++s) {
      const size_t at = m + 80 + s * 32;
      const std::string seg = n + " segment " + std::to_string(s + 1);
      v.Segment(seg, v.U32(at + 8), v.U32(at), v.U32(at + 12), v.U32(at + 4));
      v.In(seg + " sensitivity", v.U32(at + 16), 0, 8);
      v.In(seg + " quality", v.U32(at + 20), 0, 5);
    }
    v.In(n + " post-recording", v.U16(m + 222), 10, 3600);
  }
}

void CheckPatrol(const RecordView& v) {
  v.In("seconds a step", v.U16(8), 1, 600);
  for (int i = 0; i < std::min(v.channels, 16); ++i) {
    v.In("step " + std::to_string(i + 1), v.U8(12 + static_cast<size_t>(i)), 0, static_cast<uint32_t>(v.channels - 1));
  }
}

void CheckPtz(const RecordView& v) {
  for (size_t e = 0; e <= 16; ++e) {
    const size_t at = 4 + e * 8;
    const std::string n = "entry " + std::to_string(e);
    v.In(n + " protocol", v.U16(at + 2), 0, 4);
    v.In(n + " data bits", v.U8(at + 4), 0, 4);
    v.In(n + " stop bits", v.U8(at + 5), 0, 2);
    v.In(n + " parity", v.U8(at + 6), 0, 2);
    v.In(n + " baud rate", v.U8(at + 7), 0, 7);
  }
}

void CheckSchedule(const RecordView& v, uint32_t sensitivities) {
  namespace a = analysis;
  for (size_t d = 0; d < 7; ++d) {
    for (size_t s = 0; s < 4; ++s) {
      const size_t at = a::kScheduleOffset + d * a::kDayBytes + s * 8;
      const std::string n = "day " + std::to_string(d) + " segment " + std::to_string(s + 1);
      v.Segment(n, v.U8(at + 2), v.U8(at), v.U8(at + 3), v.U8(at + 1));
      v.In(n + " sensitivity", v.U8(at + 4), 0, sensitivities - 1);
    }
  }
}

// The guard-post and bank record: the enabled kind one of the page's, the
// numbers within the ranges the labels give, the regions visible.
void CheckRecordAnalysis(const RecordView& v) {
  namespace a = analysis;
  CheckSchedule(v, 9);
  const bool bank = ChooseAnalysisPage(v.facts) == "COptPageBankDectVideo";
  const uint32_t kind = v.U16(a::kEnabledKind);
  if (bank ? kind < 1 || kind > 6 : kind < 2 || kind > 7 || kind == 5) {
    v.faults->push_back("enabled kind " + std::to_string(kind) + " is not one of the page's");
  }
  v.In("left-object time", v.U16(a::kLeftObjectTime), 10, 600);
  v.In("left-object reset", v.U16(a::kLeftObjectReset), 10, 600);
  v.In("loss time", v.U16(a::kLossTime), 10, 600);
  v.In("loss reset", v.U16(a::kLossReset), 10, 600);
  v.In("sentry shift", v.U16(a::kSentryShiftTime), 30, 300);
  v.In("people maximum", v.U16(a::kCountMax), 1, 99);
  v.In("people delay", v.U16(a::kCountDelay), 0, 600);
  v.In("non-face start", v.U16(a::kNonFaceStart), 10, 180);
  for (size_t at : {a::kPerimeterAreas, a::kLeftObjectAreas, a::kLossAreas}) {
    for (size_t i = 0; i < 4; ++i) v.Polygon("polygon at " + std::to_string(at + i * 68), at + i * 68);
  }
  for (size_t at : {a::kCountArea, a::kSentryArea, a::kSentryArea2}) v.Polygon("polygon at " + std::to_string(at), at);
  for (size_t i = 0; i < 4; ++i) v.Line("trip line " + std::to_string(i + 1), a::kTripLines + i * 12);
}

// The scene record: exactly one block on, the numbers within the pages' bounds.
void CheckSceneAnalysis(const RecordView& v) {
  namespace a = analysis;
  CheckSchedule(v, 10);
  int on = 0;
  for (int k = 1; k <= 8; ++k) on += v.U8(a::Block(k)) != 0 ? 1 : 0;
  if (on != 1) v.faults->push_back(std::to_string(on) + " blocks on, not one");
  v.In("people delay", v.U16(a::Block(1) + 4), 0, 600);
  v.In("people minimum", v.U16(a::Block(1) + 8), 1, 10);
  v.In("people maximum", v.U16(a::Block(1) + 10), v.U16(a::Block(1) + 8), 10);
  v.In("left-object time", v.U16(a::Block(2) + 4), 20, 600);
  v.In("left-object reset", v.U16(a::Block(2) + 6), 10, 600);
  v.In("left-object scene", v.U16(a::Block(2) + 18), 1, 2);
  v.In("linger time", v.U16(a::Block(4) + 4), 1, 60);
  v.In("non-face start", v.U16(a::Block(5) + 4), 10, 180);
  v.In("loss time", v.U16(a::Block(6) + 4), 10, 600);
  v.In("loss reset", v.U16(a::Block(6) + 6), 10, 600);
  v.In("sentry shift", v.U16(a::Block(7) + 6), 30, 300);
  v.In("sentry still", v.U16(a::Block(7) + 16), 0, 900);
  v.In("sentry mode", v.U16(a::Block(7) + 14), 1, 3);
  for (int k : {1, 2, 4, 6, 8}) {
    for (size_t s = 0; s < 4; ++s) {
      const size_t at = a::Block(k) + a::kBlockAreas + s * a::kSlotSize;
      v.Polygon("kind " + std::to_string(k) + " slot " + std::to_string(s + 1), at);
    }
  }
  for (size_t s = 0; s < 2; ++s) v.Polygon("post " + std::to_string(s + 1), a::Block(7) + a::kBlockAreas + s * a::kSlotSize);
  for (size_t s = 0; s < 4; ++s) {
    v.Line("trip line " + std::to_string(s + 1), a::Block(3) + a::kBlockAreas + s * a::kSlotSize + 4);
  }
}

const RecordCase kRecords[] = {
    {"PictureQuality", Always, 123, 84, -1, CheckQuality},
    {"Motion", Always, 127, 3584, -1, CheckMotion},
    {"Patrol", Always, 131, 28, -1, CheckPatrol},
    {"Ptz", Always, 115, 140, -1, CheckPtz},
    {"AlarmIn", ServerAlarms, 143, 1252, -1, CheckAlarmInputs(576)},
    {"AlarmOut", ServerAlarms, 147, 824, -1, CheckAlarmOutputs(768, 776, 800)},
    {"AlarmInEx", AnalysisAlarms, 0x0400000E, 1348, -1, CheckAlarmInputs(672)},
    {"AlarmOutEx", AnalysisAlarms, 0x04000012, 952, -1, CheckAlarmOutputs(896, 904, 928)},
    {"Analysis", RecordAnalysis, DVR_GET_ANALYSIS_CONFIG, analysis::kConfigSize, 0, CheckRecordAnalysis},
    {"AnalysisEx", SceneAnalysis, DVR_GET_ANALYSIS_CONFIG_EX, analysis::kConfigExSize, 0, CheckSceneAnalysis},
};

class SimRecords : public PageTest, public ::testing::WithParamInterface<std::tuple<SimProfile, RecordCase>> {
 protected:
  SimRecords() {
    profile_.firmwareVersion = std::get<0>(GetParam()).firmware;
    profile_.deviceType = std::get<0>(GetParam()).deviceType;
  }
};

TEST_P(SimRecords, HoldWhatTheirPagesAccept) {
  const RecordCase& c = std::get<1>(GetParam());
  DVR_BRIEF_INFO brief{};
  ASSERT_TRUE(QEL_DVR_GetBriefDevInfo(user_, &brief));
  DVR_PCID pcid{};
  QEL_DVR_GetDVRPCID(user_, &pcid);
  const DeviceFacts facts = FactsOf(brief, pcid.byData);
  if (!c.shown(facts)) GTEST_SKIP() << "no page of this device shows the record";
  uint8_t system[8] = {};
  int returned = 0;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, 101, system, sizeof system, &returned));
  const bool ntsc = system[1] != 0;
  const int channels = c.firstChannelByte < 0 ? 1 : std::min<int>(profile_.channels, 16);
  for (int i = 0; i < channels; ++i) {
    SCOPED_TRACE(::testing::Message() << "channel index " << i);
    Bytes record(c.size, 0);
    if (c.firstChannelByte >= 0) record[0] = static_cast<uint8_t>(c.firstChannelByte + i);
    returned = 0;
    ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, c.type, record.data(), static_cast<int>(record.size()), &returned));
    EXPECT_EQ(static_cast<size_t>(returned), c.size) << "the device sends a record of another size";
    std::vector<std::string> faults;
    c.check(RecordView{record, facts, static_cast<int>(profile_.channels), ntsc ? 240 : 288, ntsc ? 30 : 25, &faults});
    std::ostringstream all;
    for (const std::string& f : faults) all << "\n  " << f;
    EXPECT_TRUE(faults.empty()) << faults.size() << " values no page accepts:" << all.str();
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, SimRecords, ::testing::Combine(::testing::ValuesIn(kProfiles), ::testing::ValuesIn(kRecords)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- the analysis pages as an operator meets them on a fresh device ---------------------

struct AnalysisCase {
  const char* name;
  const char* firmware;
  std::function<ui::Dialog&(PageTest&)> open;
  const char* number1;  // what the edits of the kind shown first show
  const char* number2;
};
void PrintTo(const AnalysisCase& c, std::ostream* os) { *os << c.name; }

class FactoryAnalysis : public PageTest, public ::testing::WithParamInterface<AnalysisCase> {
 protected:
  FactoryAnalysis() { profile_.firmwareVersion = GetParam().firmware; }
};

// The page opens without a message, shows the kind the device runs and the
// numbers it holds, and an untouched save is taken and writes back every
// channel as read.
TEST_P(FactoryAnalysis, UntouchedSaveWritesBackWhatWasRead) {
  const AnalysisCase& c = GetParam();
  const bool scene = std::string(c.name) == "Scene" || std::string(c.name) == "Behaviour";
  const int channels = profile_.channels;
  SetChannels(static_cast<uint32_t>(channels));
  std::vector<Bytes> read;
  for (int i = 0; i < channels; ++i) {
    Bytes r(scene ? analysis::kConfigExSize : analysis::kConfigSize, 0);
    r[0] = static_cast<uint8_t>(i);
    int returned = 0;
    ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, scene ? DVR_GET_ANALYSIS_CONFIG_EX : DVR_GET_ANALYSIS_CONFIG, r.data(),
                                     static_cast<int>(r.size()), &returned));
    read.push_back(std::move(r));
  }
  boxes_.boxes.clear();
  ui::Dialog& page = c.open(*this);
  ASSERT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
  auto* enabled = page.Item<ui::ComboBox>(2025);
  const int sel = enabled->GetCurSel();
  EXPECT_GE(sel, 0) << "启用类型 shows nothing";
  if (sel >= 0) {
    EXPECT_EQ(enabled->GetItemData(sel), 4u);  // 周界保护, the kind the device runs
  }
  EXPECT_EQ(page.GetDlgItemText(2270), c.number1);
  EXPECT_EQ(page.GetDlgItemText(2271), c.number2);
  sim_->ClearRequests();
  ui::test::Click(page, 2155);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});
  EXPECT_EQ(Writes(proto::CMD_SET_ANALYSIS_CONFIG), read);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FactoryAnalysis,
    ::testing::Values(
        // Scene pages show the people-count limits first, the record pages the left-object times.
        AnalysisCase{"Scene", "V3.10B15", &PageTest::OpenPage<COptAlgSceneObjVideo>, "1", "5"},
        AnalysisCase{"Behaviour", "V3.10B06", &PageTest::OpenPage<COptConductVideo>, "1", "5"},
        AnalysisCase{"GuardPost", "V1.30B01", &PageTest::OpenPage<COptPageArmyDectVideo>, "30", "30"},
        AnalysisCase{"Bank", "V3.20B01", &PageTest::OpenPage<COptPageBankDectVideo>, "5", "10"}),
    [](const auto& info) { return std::string(info.param.name); });

class FactoryDevice : public PageTest {};

// The user renames the device on the information page: the hidden system
// parameters go back as the device gave them, and the device takes them.
TEST_F(FactoryDevice, CanBeRenamed) {
  auto& page = Open<COptPageGeneralDevInfo>();
  sim_->ClearRequests();
  ui::test::Retype(page, 2157, "Gate");
  ui::test::Click(page, 2146);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存成功!"});
  ASSERT_FALSE(Writes(proto::CMD_SET_DEVICE_IDENT).empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Writes(proto::CMD_SET_DEVICE_IDENT)[0].data() + 4)), "Gate");
}

// The first channel's motion area as the position dialog (视频窗口) meets
// it: a rectangle of a visible size in the video window, there to be dragged.
TEST_F(FactoryDevice, MotionAreaShowsInThePositionDialog) {
  SetChannels(static_cast<uint32_t>(profile_.channels));
  UseLiveView();
  auto& page = Open<COptPageSceneChannel>();
  bool ran = false;
  RECT tracked{};
  ui::test::OnNextModal([&](ui::Dialog& d) {
    auto* dlg = dynamic_cast<CDlgShowPos*>(&d);
    ASSERT_NE(dlg, nullptr);
    ran = true;
    tracked = dlg->TrackerRect();
    d.EndDialog(ui::IDCANCEL);
  });
  ui::test::Click(page, 2146);
  ASSERT_TRUE(ran);
  EXPECT_GE(tracked.right - tracked.left, 8) << "no area to see";
  EXPECT_GE(tracked.bottom - tracked.top, 8) << "no area to see";
}

// The device clock is the host's local time (the simulator runs on the host),
// a valid date: read before and after the host's own clock is read.
TEST_F(FactoryDevice, ClockIsTheHostsLocalTime) {
  struct {
    uint16_t year, month, day, hour, minute, second;
    uint8_t reserved[4];
  } clock{};
  static_assert(sizeof clock == 16);
  const std::time_t before = std::time(nullptr);
  int returned = 0;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_TIME, &clock, sizeof clock, &returned));
  const std::time_t after = std::time(nullptr);
  std::tm t{};
  t.tm_year = clock.year - 1900;
  t.tm_mon = clock.month - 1;
  t.tm_mday = clock.day;
  t.tm_hour = clock.hour;
  t.tm_min = clock.minute;
  t.tm_sec = clock.second;
  t.tm_isdst = -1;
  std::tm check = t;
  const std::time_t read = std::mktime(&check);
  ASSERT_NE(read, static_cast<std::time_t>(-1));
  // A valid date: mktime moved none of the fields.
  EXPECT_EQ(check.tm_mon, t.tm_mon);
  EXPECT_EQ(check.tm_mday, t.tm_mday);
  EXPECT_EQ(check.tm_hour, t.tm_hour);
  EXPECT_GE(read, before - 1);
  EXPECT_LE(read, after + 1);
}

}  // namespace
}  // namespace qel::config
