// The patrol page against the simulator: the patrol record written back with
// only the edited fields changed.
#include "pages/page_patrol.h"

#include "page_fixture.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

// On, live sound 2 (channel 1), multi-picture sound 3, mode 3, 30 s, kept bytes, order 0 1 2 3 and patterns.
Bytes Patrol() {
  // Patterned bytes outside the shown fields catch a write at a wrong offset when whole records
  // are compared.
  Bytes b = Pattern(28, 0x51);
  // Five 16-bit values, low byte first, at offsets 0, 2, 4, 6 and 8; bytes 10-11 stay patterned.
  const uint8_t head[10] = {1, 0, 2, 0, 3, 0, 3, 0, 30, 0};
  std::copy(head, head + 10, b.begin());
  // Bytes 12-15 hold the channel of each of four steps, one byte each.
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(i);
  return b;
}

class PatrolPage : public PageTest {
 protected:
  // Four channels unless a test asks for fewer; the channel count decides which controls are
  // enabled.
  COptPageScenePatrol& OpenSeeded(Bytes record = Patrol(), uint32_t channels = 4) {
    return OpenWithRecord<COptPageScenePatrol>(proto::CMD_GET_PATROL_CONFIG, std::move(record), channels);
  }
  std::vector<Bytes> Sent() const { return Writes(proto::CMD_SET_PATROL_CONFIG); }
};

TEST_F(PatrolPage, UnchangedSaveSendsTheRecordAsRead) {
  auto& page = OpenSeeded();
  EXPECT_EQ(page.Item<ui::ComboBox>(2158)->GetCount(), 6);
  EXPECT_EQ(page.Item<ui::ComboBox>(2158)->GetLBText(1), "随动");
  // With four channels the fourth step's combo 2163 is enabled while 2168 and 2058 are not.
  EXPECT_TRUE(page.GetDlgItem(2163)->IsWindowEnabled());
  EXPECT_FALSE(page.GetDlgItem(2168)->IsWindowEnabled());
  EXPECT_FALSE(page.GetDlgItem(2058)->IsWindowEnabled());
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{Patrol()});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置信息成功!"});
}

TEST_F(PatrolPage, EachEditChangesExactlyItsBytes) {
  // Time 600 is 0x0258 in bytes 8-9; 700 is clamped to the same 600, and 0 becomes 1, which
  // changes only byte 8.
  const std::vector<SingleEdit> edits = {
      {"on", [](ui::Dialog& d) { ui::test::Click(d, 2059); }, {{0, 0}}},
      {"live_sound", [](ui::Dialog& d) { ui::test::Pick(d, 2158, 5); }, {{2, 5}}},
      {"multi_sound", [](ui::Dialog& d) { ui::test::Pick(d, 2063, 0); }, {{4, 0}}},
      {"time", [](ui::Dialog& d) { ui::test::Retype(d, 2148, "600"); }, {{8, 0x58}, {9, 2}}},
      {"time_clamped", [](ui::Dialog& d) { ui::test::Retype(d, 2148, "700"); }, {{8, 0x58}, {9, 2}}},
      {"time_zero", [](ui::Dialog& d) { ui::test::Retype(d, 2148, "0"); }, {{8, 1}}},
      {"order_1", [](ui::Dialog& d) { ui::test::Pick(d, 2159, 3); }, {{12, 3}}},
      {"order_4", [](ui::Dialog& d) { ui::test::Pick(d, 2163, 0); }, {{15, 0}}},
  };
  for (const SingleEdit& e : edits) {
    SCOPED_TRACE(e.name);
    auto& page = OpenSeeded();
    e.act(page);
    ui::test::Click(page, 2004);
    EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(Patrol(), e.bytes)});
  }
}

TEST_F(PatrolPage, ValuesOutsideTheListsAreKept) {
  Bytes read = Patrol();
  read[2] = 9;   // live sound past the list
  read[13] = 7;  // step 2 shows a channel the device lacks
  auto& page = OpenSeeded(read);
  // Neither combo can show its value, so both have no selection, and the save still sends 9 and 7.
  EXPECT_EQ(page.Item<ui::ComboBox>(2158)->GetCurSel(), -1);
  EXPECT_EQ(page.Item<ui::ComboBox>(2160)->GetCurSel(), -1);
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{read});
}

TEST_F(PatrolPage, OneChannelDisablesThePageAndNoChannelsSaveNothing) {
  auto& one = OpenSeeded(Patrol(), 1);
  // One channel disables the on box, time, both sound combos, the first step and save; with no
  // channels even a click on save sends nothing.
  for (int id : {2059, 2148, 2158, 2063, 2159, 2004}) EXPECT_FALSE(one.GetDlgItem(id)->IsWindowEnabled()) << id;
  auto& none = OpenSeeded(Patrol(), 0);
  ui::test::Click(none, 2004);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PatrolPage, AFailedReadShowsTheResultAndNeverWrites) {
  sim_->Script(proto::CMD_GET_PATROL_CONFIG, sim::Fault::Status(95));
  auto& page = OpenSeeded();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取信息失败!" + GetErrorText(95)});
  EXPECT_FALSE(page.GetDlgItem(2004)->IsWindowEnabled());
  // The click notification reaches the handler despite the disabled button, and no write follows.
  page.Dispatch(ui::Notification{ui::BN_CLICKED, 2004});
  EXPECT_TRUE(Sent().empty());
  boxes_.boxes.clear();
  // Reading again with 2003 succeeds, after which a save writes the record read.
  ui::test::Click(page, 2003);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取信息成功!"});
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{Patrol()});
}

TEST_F(PatrolPage, AnUntouchedCheckBoxKeepsItsValue) {
  // The device stored 0x0102 for "on": only a click that changes the box writes 0 or 1.
  for (int clicks : {0, 1, 2}) {
    SCOPED_TRACE(clicks);
    Bytes read = Patrol();
    Put16(read, 0, 0x0102);
    auto& page = OpenSeeded(read);
    for (int i = 0; i < clicks; ++i) ui::test::Click(page, 2059);
    ui::test::Click(page, 2004);
    ASSERT_EQ(Sent().size(), 1u);
    // Two clicks bring the box back to its read state, so 0x0102 goes out as read rather than as
    // 1.
    EXPECT_EQ(Get16(Sent()[0], 0), clicks == 1 ? 0u : 0x0102u);
  }
}

}  // namespace
}  // namespace qel::config
