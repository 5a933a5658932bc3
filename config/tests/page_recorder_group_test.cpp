// The recorder-group page against the simulator: the control state and the
// network table written back with only the edited fields changed.
#include "pages/page_recorder_group.h"

#include "page_fixture.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

// The 32-bit control value 1 shows as a ticked box 2059.
const Bytes kControl = {1, 0, 0, 0};

// Patterned entries with valid categories (0 or 1) for the recorders.
Bytes Table() {
  // The table is 204 bytes in 12-byte blocks. Block 0 holds the card number at 0 and the card
  // address at 8. Block e (1 to 16) is a recorder: number at +0, category at +4, port at +6 and
  // address at +8. So recorder 1's category at byte 16 is 1 % 2 = 1.
  Bytes b = Pattern(204, 0x61);
  for (int e = 1; e <= 16; ++e) Put16(b, e * 12 + 4, e % 2);
  return b;
}

class RecorderGroupPage : public PageTest {
 protected:
  OptPageDVSNVRGroup& OpenSeeded(Bytes table = Table()) {
    // Both reads are seeded before opening. Requests and boxes from earlier pages are cleared so
    // only this page's are checked.
    sim_->SetRecord(proto::CMD_GET_BACKEND_CONTROL, kControl);
    sim_->SetRecord(proto::CMD_GET_BACKEND_NET_CONFIG, std::move(table));
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<OptPageDVSNVRGroup>();
  }
  // The writes of one record, told apart by their size.
  std::vector<Bytes> Sent(size_t size) const {
    std::vector<Bytes> out;
    for (const Bytes& p : Writes(proto::CMD_SET_BACKEND_CONTROL)) {
      if (p.size() == size) out.push_back(p);
    }
    return out;
  }
};

TEST_F(RecorderGroupPage, UnchangedSaveSendsBothRecordsAsRead) {
  auto& page = OpenSeeded();
  EXPECT_EQ(page.IsDlgButtonChecked(2059), 1);
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(4), std::vector<Bytes>{kControl});
  EXPECT_EQ(Sent(204), std::vector<Bytes>{Table()});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存成功!"});
}

TEST_F(RecorderGroupPage, EachEditChangesExactlyItsBytes) {
  // Card number -2 fills bytes 0 to 3 in two's complement as FE FF FF FF. Port 3720 is 0x0E88,
  // stored low byte first as 0x88, 0x0E. IP field 3 is byte 23, the last byte of recorder 1's
  // address at 20.
  const std::vector<SingleEdit> edits = {
      {"card_number", [](ui::Dialog& d) { ui::test::Retype(d, 2299, "-2"); },
       {{0, 0xFE}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}},
      {"card_address", [](ui::Dialog& d) { d.Item<ui::IpAddress>(2302)->UserTypeField(0, "10"); }, {{8, 10}}},
      {"number", [](ui::Dialog& d) { ui::test::Retype(d, 2304, "7"); }, {{12, 7}, {13, 0}, {14, 0}, {15, 0}}},
      {"category", [](ui::Dialog& d) { ui::test::Pick(d, 2056, 0); }, {{16, 0}}},
      {"port", [](ui::Dialog& d) { ui::test::Retype(d, 2309, "3720"); }, {{18, 0x88}, {19, 0x0E}}},
      {"address", [](ui::Dialog& d) { d.Item<ui::IpAddress>(2306)->UserTypeField(3, "9"); }, {{23, 9}}},
      // Edits of two recorders are both kept when switching between them.
      {"recorder_3_and_1",
       [](ui::Dialog& d) {
         // Recorder 1's port is edited before switching to another recorder and back, so the edit
         // must survive the switch.
         ui::test::Retype(d, 2309, "1");
         ui::test::Pick(d, 2307, 2);
         ui::test::Pick(d, 2056, 1);
         ui::test::Pick(d, 2307, 0);
       },
       {{18, 1}, {19, 0}, {40, 1}}},
  };
  for (const SingleEdit& e : edits) {
    SCOPED_TRACE(e.name);
    auto& page = OpenSeeded();
    e.act(page);
    ui::test::Click(page, 2004);
    EXPECT_EQ(Sent(204), std::vector<Bytes>{WithBytes(Table(), e.bytes)});
    EXPECT_EQ(Sent(4), std::vector<Bytes>{kControl});
  }
  auto& page = OpenSeeded();
  // The box was ticked from value 1, so one click writes the control as four zero bytes.
  ui::test::Click(page, 2059);
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(4), std::vector<Bytes>(1, Bytes(4, 0)));
}

TEST_F(RecorderGroupPage, BlankAddressAndUnlistedCategoryKeepTheValuesRead) {
  Bytes read = Table();
  // 5 lies past the category list, so the box shows no selection and the save returns 5.
  Put16(read, 16, 5);  // a category past the list
  auto& page = OpenSeeded(read);
  EXPECT_EQ(page.Item<ui::ComboBox>(2056)->GetCurSel(), -1);
  // A cleared address control keeps bytes 20 to 23 as read rather than storing zero.
  page.Item<ui::IpAddress>(2306)->ClearAddress();
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(204), std::vector<Bytes>{read});
}

TEST_F(RecorderGroupPage, ARefusedValueGetsItsMessageAndNothingIsWritten) {
  struct Case {
    int id;
    const char* text;
    const char* message;
  };
  // Empty text is refused here like any other non-integer, and 70000 exceeds the 16-bit port; in
  // every case neither record is written.
  const Case cases[] = {
      {2304, "abc", "请输入一个整数。"},
      {2304, "", "请输入一个整数。"},
      {2299, "12x", "请输入一个整数。"},
      {2309, "", "请输入一个整数。"},
      {2309, "70000", "请输入一个介于 0 和 65535 之间的整数。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "=" + c.text);
    auto& page = OpenSeeded();
    // The text is set directly rather than typed; the boxes are cleared afterwards so only the
    // save's message is compared.
    page.SetDlgItemText(c.id, c.text);
    boxes_.boxes.clear();
    ui::test::Click(page, 2004);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(Sent(204).empty());
    EXPECT_TRUE(Sent(4).empty());
  }
  // Switching away from a recorder whose number cannot be stored keeps it on show.
  auto& page = OpenSeeded();
  ui::test::Retype(page, 2304, "abc");
  boxes_.boxes.clear();
  // The number at 2304 fails to store, so recorder index 0 stays selected with its text on show.
  ui::test::Pick(page, 2307, 3);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"请输入一个整数。"});
  EXPECT_EQ(page.Item<ui::ComboBox>(2307)->GetCurSel(), 0);
  EXPECT_EQ(page.GetDlgItemText(2304), "abc");
}

TEST_F(RecorderGroupPage, AFailedControlWriteStillWritesTheTable) {
  auto& page = OpenSeeded();
  sim_->Script(proto::CMD_SET_BACKEND_CONTROL, sim::Fault::Status(95));
  ui::test::Click(page, 2004);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // A single box carries the failure text with the error text as its caption, and the table is
  // still written as read.
  EXPECT_EQ(boxes_.boxes[0].text, "录像机控制状态保存失败!");
  EXPECT_EQ(boxes_.boxes[0].caption, GetErrorText(95));
  EXPECT_EQ(Sent(204), std::vector<Bytes>{Table()});
}

TEST_F(RecorderGroupPage, FailedReadsShowTheResultAndWriteOnlyWhatWasRead) {
  sim_->Script(proto::CMD_GET_BACKEND_NET_CONFIG, sim::Fault::Status(95));
  auto& page = OpenSeeded();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取信息失败!" + GetErrorText(95)});
  ui::test::Click(page, 2004);
  // Only the control record, the one that was read, is written.
  EXPECT_EQ(Sent(4), std::vector<Bytes>{kControl});
  EXPECT_TRUE(Sent(204).empty());

  sim_->Script(proto::CMD_GET_BACKEND_CONTROL, sim::Fault::Status(95));
  sim_->Script(proto::CMD_GET_BACKEND_NET_CONFIG, sim::Fault::Status(95));
  auto& none = OpenSeeded();
  // With neither record read, the save is disabled, and a click dispatched past that writes
  // nothing.
  EXPECT_FALSE(none.GetDlgItem(2004)->IsWindowEnabled());
  none.Dispatch(ui::Notification{ui::BN_CLICKED, 2004});
  EXPECT_TRUE(Writes(proto::CMD_SET_BACKEND_CONTROL).empty());
  boxes_.boxes.clear();
  ui::test::Click(none, 2003);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取信息成功!"});
}

TEST_F(RecorderGroupPage, AnUntouchedCheckBoxKeepsItsValue) {
  // The device stored 0x10000 for "controllable": only a click that changes the box writes 0 or 1.
  for (int clicks : {0, 1, 2}) {
    SCOPED_TRACE(clicks);
    auto& page = OpenSeeded();
    // 0x10000 in little-endian order. The page, opened on kControl, reads this record through the
    // restore at 2003.
    sim_->SetRecord(proto::CMD_GET_BACKEND_CONTROL, Bytes{0, 0, 1, 0});
    ui::test::Click(page, 2003);
    sim_->ClearRequests();
    for (int i = 0; i < clicks; ++i) ui::test::Click(page, 2059);
    ui::test::Click(page, 2004);
    // One click changes the box and writes 0. Two clicks leave it as shown, so the 0x10000 that
    // was read goes back untouched.
    const Bytes want = clicks == 1 ? Bytes(4, 0) : Bytes{0, 0, 1, 0};
    EXPECT_EQ(Sent(4), std::vector<Bytes>{want});
  }
}

}  // namespace
}  // namespace qel::config
