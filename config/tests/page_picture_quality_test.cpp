// The picture-quality page against the simulator: the transmission entry
// edited in place, every other byte of the record written back as read.
#include "pages/page_picture_quality.h"

#include "page_fixture.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

// Patterned entries; the transmission entry (bytes 72-83) holds valid values and two kept bytes.
Bytes Quality() {
  Bytes b = Pattern(84, 0x31);
  const uint8_t entry[12] = {4, 1, 20, 2, 100, 10, 1, 0xAB, 0, 0xCD, 0x00, 0x04};
  std::copy(entry, entry + 12, b.begin() + 72);
  return b;
}

class PictureQualityPage : public PageTest {
 protected:
  COptPageRecordAdvance& OpenSeeded(Bytes record = Quality(), uint32_t mask = 0x4000001F) {
    GetOptionContext()->resolutionMask = mask;
    sim_->SetRecord(proto::CMD_GET_RECORD_QUALITY, std::move(record));
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<COptPageRecordAdvance>();
  }
  std::vector<Bytes> Sent() const { return Writes(proto::CMD_SET_RECORD_QUALITY); }
};

TEST_F(PictureQualityPage, UnchangedSaveSendsTheRecordAsRead) {
  auto& page = OpenSeeded();
  EXPECT_EQ(page.Item<ui::ComboBox>(2130)->GetCurSel(), 6);
  EXPECT_FALSE(page.GetDlgItem(2130)->IsWindowEnabled());
  EXPECT_EQ(page.Item<ui::ComboBox>(2058)->GetCount(), 6);
  EXPECT_EQ(page.GetDlgItemText(2131), "1024");
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{Quality()});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});
}

TEST_F(PictureQualityPage, EachEditChangesExactlyItsBytes) {
  const std::vector<SingleEdit> edits = {
      {"resolution_cif", [](ui::Dialog& d) { ui::test::Pick(d, 2058, 0); }, {{72, 0}}},
      {"resolution_2cif", [](ui::Dialog& d) { ui::test::Pick(d, 2058, 3); }, {{72, 3}}},
      {"rate_type", [](ui::Dialog& d) { ui::test::Pick(d, 2059, 2); }, {{73, 2}}},
      {"frame_rate", [](ui::Dialog& d) { ui::test::Retype(d, 2133, "25"); }, {{74, 25}}},
      {"filter", [](ui::Dialog& d) { ui::test::Pick(d, 2079, 0); }, {{75, 0}}},
      {"i_frame", [](ui::Dialog& d) { ui::test::Retype(d, 2135, "200"); }, {{76, 200}}},
      {"quantiser", [](ui::Dialog& d) { ui::test::Retype(d, 2134, "31"); }, {{77, 31}}},
      {"audio", [](ui::Dialog& d) { ui::test::Pick(d, 2089, 0); }, {{78, 0}}},
      {"stream_type", [](ui::Dialog& d) { ui::test::Pick(d, 2057, 1); }, {{80, 1}}},
      {"bit_rate", [](ui::Dialog& d) { ui::test::Retype(d, 2131, "4096"); }, {{82, 0x00}, {83, 0x10}}},
  };
  for (const SingleEdit& e : edits) {
    SCOPED_TRACE(e.name);
    auto& page = OpenSeeded();
    e.act(page);
    ui::test::Click(page, 2004);
    EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(Quality(), e.bytes)});
  }
}

// A value out of range in a field the user can see and change warns when the
// field is left, and the save refuses it with a message naming the field. The
// I-frame interval and the quantiser are checked the same way where a page
// shows them.
TEST_F(PictureQualityPage, RangeWarningsStopTheSave) {
  struct Case {
    int id;
    const char* text;
    const char* message;  // when the field is left
    const char* refusal;  // when the save is pressed
  };
  const Case cases[] = {
      {2131, "5000", "请输入一个64-4096之间的数字.", "视频码率 必须在64和4096之间!"},
      {2131, "63", "请输入一个64-4096之间的数字.", "视频码率 必须在64和4096之间!"},
      {2135, "24", "请输入一个25-200之间的数字.", "I帧间隔 必须在25和200之间!"},
      {2135, "201", "请输入一个25-200之间的数字.", "I帧间隔 必须在25和200之间!"},
      {2134, "1", "请输入一个2-31之间的数字.", "量化 必须在2和31之间!"},
      {2134, "32", "请输入一个2-31之间的数字.", "量化 必须在2和31之间!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "=" + c.text);
    auto& page = OpenSeeded();
    page.GetDlgItem(c.id)->ShowWindow(true);
    ui::test::Retype(page, c.id, c.text);
    ui::test::Leave(page, c.id);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
    ui::test::Click(page, 2004);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.message, c.refusal}));
  }
}

// The operator's path on a device whose record holds zeros, the hidden
// I-frame interval and quantiser included: the two fields typed are saved,
// every other byte as read, with no warning.
TEST_F(PictureQualityPage, HiddenZerosDoNotStopASave) {
  auto& page = OpenSeeded(Bytes(84, 0));
  ASSERT_FALSE(page.GetDlgItem(2135)->IsWindowVisible());
  ASSERT_FALSE(page.GetDlgItem(2134)->IsWindowVisible());
  ui::test::Retype(page, 2131, "512");
  ui::test::Leave(page, 2131);
  ui::test::Retype(page, 2133, "25");
  ui::test::Leave(page, 2133);
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(Bytes(84, 0), {{74, 25}, {82, 0x00}, {83, 0x02}})});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});
}

TEST_F(PictureQualityPage, TypedFrameRatesAreClampedToOneAndTwentyFive) {
  auto& page = OpenSeeded();
  ui::test::Retype(page, 2133, "30");
  EXPECT_EQ(page.GetDlgItemText(2133), "25");
  ui::test::Retype(page, 2133, "0");
  EXPECT_EQ(page.GetDlgItemText(2133), "1");
}

TEST_F(PictureQualityPage, UnknownCodesKeepTheValuesRead) {
  Bytes read = Quality();
  read[72] = 5;  // no resolution of the list
  read[73] = 7;
  auto& page = OpenSeeded(read, 0x40000000);
  // The export default offers QCIF only.
  ASSERT_EQ(page.Item<ui::ComboBox>(2058)->GetCount(), 1);
  EXPECT_EQ(page.Item<ui::ComboBox>(2058)->GetCurSel(), -1);
  EXPECT_EQ(page.Item<ui::ComboBox>(2059)->GetCurSel(), -1);
  ui::test::Pick(page, 2079, 1);
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(read, {{75, 1}})});
}

TEST_F(PictureQualityPage, AFailedReadShowsTheResultAndNeverWrites) {
  sim_->Script(proto::CMD_GET_RECORD_QUALITY, sim::Fault::Status(95));
  auto& page = OpenSeeded();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "获取失败!" + GetErrorText(95));
  EXPECT_FALSE(page.GetDlgItem(2004)->IsWindowEnabled());
  page.Dispatch(ui::Notification{ui::BN_CLICKED, 2004});
  EXPECT_TRUE(Sent().empty());
  boxes_.boxes.clear();
  ui::test::Click(page, 2003);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取成功!"});
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{Quality()});
}

}  // namespace
}  // namespace qel::config
