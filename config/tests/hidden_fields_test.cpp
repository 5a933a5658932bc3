// Fields the user cannot see or change, on every page that has them: a device
// record holding values outside the pages' ranges there is saved with those
// bytes as the device sent them, and no check stops the save over them.
#include <memory>

#include "page_fixture.h"
#include "pages/page_analysis.h"
#include "pages/page_dev_info.h"
#include "pages/page_picture_quality.h"
#include "qel/ui/controls.h"

namespace qel::config {
namespace {

namespace a = analysis;

// The quality record with the transmission entry's I-frame interval (0) and
// quantiser (255), which the page keeps hidden, outside 25..200 and 2..31.
Bytes Quality() {
  Bytes b = Pattern(84, 0x31);
  const uint8_t entry[12] = {4, 1, 20, 2, 0, 255, 1, 0xAB, 0, 0xCD, 0x00, 0x04};
  std::copy(entry, entry + 12, b.begin() + 72);
  return b;
}

Bytes Ident() {
  Bytes b = Pattern(68, 0x41);
  Put32(b, 0, 1234);
  return b;
}
// Every system parameter is hidden: codes no list holds and a menu
// transparency of 0, below 20..255.
const Bytes kParam = {9, 5, 0xA5, 7, 6, 0, 4, 0x5A};

// The record with 16-bit words put at their offsets.
Bytes WithWords(Bytes b, const std::vector<std::pair<size_t, uint16_t>>& words) {
  for (const auto& [offset, value] : words) Put16(b, offset, value);
  return b;
}

// A scene record the pages take as they show it: one channel, a schedule
// running forwards, kind 1's numbers within bounds, every polygon count at
// the 4 a first read sets, and the block of kind on.
Bytes SceneRecord(int kind) {
  Bytes b = Pattern(a::kConfigExSize, 0x50);
  b[0] = 0;
  for (size_t i = 0; i < 7 * 4; ++i) {
    const auto s = static_cast<uint8_t>(i % 4);
    const uint8_t seg[8] = {0, 30, static_cast<uint8_t>(5 * s), static_cast<uint8_t>(5 * s + 3), 1, 1, 0x77, 1};
    std::copy(seg, seg + 8, b.begin() + static_cast<std::ptrdiff_t>(a::kScheduleOffset + 8 * i));
  }
  for (int k = 1; k <= 8; ++k) {
    b[a::Block(k)] = k == kind ? 1 : 0;
    for (size_t s = 0; s < 4; ++s) b[a::Block(k) + a::kBlockAreas + s * a::kSlotSize] = 4;
  }
  const size_t people = a::Block(1);
  return WithWords(b, {{people + 4, 30}, {people + 8, 2}, {people + 10, 5}});
}

// The guard post in its second mode, which hides the stillness time-out;
// the device holds 1000 there, above 0..900.
Bytes SentryRecord() {
  const size_t k = a::Block(7);
  return WithWords(SceneRecord(7), {{k + 6, 60}, {k + 12, 1}, {k + 14, 2}, {k + 16, 1000}});
}

// The left-object rule, whose standard-object editor offers no target
// height; the device's set (one rectangle) holds 4000 cm.
Bytes LeftObjectRecord() {
  const size_t k = a::Block(2), objects = k + a::kBlockObjects;
  Bytes b = WithWords(SceneRecord(2), {{k + 4, 30}, {k + 6, 50}, {k + 18, 1}, {objects, 4000}, {objects + 4, 40},
                                       {objects + 6, 50}, {objects + 8, 120}, {objects + 10, 160}});
  b[objects + 3] = 1;
  return b;
}

struct Seeded {
  uint32_t read, write;
  Bytes bytes;
  size_t writes;  // how many times a save sends it
};

struct HiddenCase {
  const char* name;
  std::function<std::unique_ptr<ui::Dialog>(DVR_USER_HANDLE)> make;
  std::vector<Seeded> records;
  std::function<void(ui::Dialog&)> act;  // what the user does before saving
  int save;
  const char* saved;
};

template <class P>
std::unique_ptr<ui::Dialog> Make(DVR_USER_HANDLE user) {
  return std::make_unique<P>(user, 0);
}

// The shown rule kind picked from list 2024, at its row.
std::function<void(ui::Dialog&)> ShowKind(int row) {
  return [row](ui::Dialog& d) { ui::test::Pick(d, 2024, row); };
}

const HiddenCase kCases[] = {
    {"picture_quality", Make<COptPageRecordAdvance>,
     {{proto::CMD_GET_RECORD_QUALITY, proto::CMD_SET_RECORD_QUALITY, Quality(), 1}}, nullptr, 2004, "设置成功!"},
    {"device_information", Make<COptPageGeneralDevInfo>,
     {{proto::CMD_GET_DEVICE_IDENT, proto::CMD_SET_DEVICE_IDENT, Ident(), 1},
      {proto::CMD_GET_SYSTEM_PARAM, proto::CMD_SET_SYSTEM_PARAM, kParam, 2}},
     nullptr, 2146, "保存成功!"},
    {"guard_post_stillness", Make<COptKT301MVideo>,
     {{proto::CMD_GET_ANALYSIS_CONFIG, proto::CMD_SET_ANALYSIS_CONFIG, SentryRecord(), 1}}, ShowKind(2), 2155,
     "设置成功!"},
    {"left_object_target_height", Make<COptKT301GVideo>,
     {{proto::CMD_GET_ANALYSIS_CONFIG, proto::CMD_SET_ANALYSIS_CONFIG, LeftObjectRecord(), 1}},
     [](ui::Dialog& d) {
       ui::test::Pick(d, 2024, 1);
       // The editor is confirmed without a touch.
       ui::test::OnNextModal([](ui::Dialog& editor) {
         EXPECT_FALSE(editor.GetDlgItem(2362)->IsWindowVisible());
         ui::test::Click(editor, ui::IDOK);
       });
       ui::test::Click(d, 2147);
     },
     2155, "设置成功!"},
};

class HiddenFields : public PageTest, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenFields, OutOfRangeValuesGoBackAsTheDeviceSentThem) {
  const HiddenCase& c = GetParam();
  SetChannels(1);
  UseLiveView();
  for (const Seeded& r : c.records) sim_->SetRecord(r.read, r.bytes);
  sim_->ClearRequests();
  boxes_.boxes.clear();
  std::unique_ptr<ui::Dialog> page = c.make(user_);
  ASSERT_TRUE(page->Create());
  ui::Dialog& d = *page;
  pages_.push_back(std::move(page));
  ASSERT_TRUE(BoxTexts().empty());
  if (c.act) c.act(d);
  ui::test::Click(d, c.save);
  for (const Seeded& r : c.records) EXPECT_EQ(Writes(r.write), std::vector<Bytes>(r.writes, r.bytes));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.saved});
}

INSTANTIATE_TEST_SUITE_P(Pages, HiddenFields, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HiddenCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qel::config
