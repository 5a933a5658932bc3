// The sub-stream page against the simulator: per-channel entries edited in
// the working copy, every channel checked before a save, the channel mask set.
#include "pages/page_sub_stream.h"

#include "page_fixture.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

// One 12-byte entry: resolution 4, rate type 3, frame rate 20, I-frame interval 100 and filter 2
// in bytes 0 to 4, then stream type 1 at byte 6, quantiser 10 at byte 7, and bit rate 512 as 16
// bits at byte 10. SubStream skips bytes 5 and 9, so they keep the pattern.
constexpr uint8_t kEntry[12] = {4, 3, 20, 100, 2, 0xAA, 1, 10, 0, 0xBB, 0x00, 0x02};

// Patterned bytes; entries 1 to 16 valid with their kept bytes patterned too.
Bytes SubStream() {
  // 17 blocks of 12 bytes, with block 0 left patterned, followed by the 32-bit channel mask at
  // 204, for 208 bytes in all.
  Bytes b = Pattern(208, 0x41);
  for (int e = 1; e <= 16; ++e) {
    for (int i = 0; i < 12; ++i) {
      if (i != 5 && i != 9) b[e * 12 + i] = kEntry[i];
    }
  }
  return b;
}

Bytes WithMask(Bytes b, uint32_t mask) {
  Put32(b, 204, mask);
  return b;
}

class SubStreamPage : public PageTest {
 protected:
  // The channel count and video standard come from the option context, not the record, so they
  // must be set before the page opens.
  COptPageSceneSubStream& OpenSeeded(Bytes record = SubStream(), uint32_t channels = 4, uint8_t standard = 0) {
    OPTION_CONTEXT* c = GetOptionContext();
    c->briefValid = 1;
    c->brief.dwChannels = channels;
    c->videoStandard = standard;
    sim_->SetRecord(proto::CMD_GET_SUB_STREAM_CONFIG, std::move(record));
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<COptPageSceneSubStream>();
  }
  std::vector<Bytes> Sent() const { return Writes(proto::CMD_SET_SUB_STREAM_CONFIG); }
};

TEST_F(SubStreamPage, UnchangedSaveSendsTheRecordAsReadWithTheChannelMask) {
  auto& page = OpenSeeded();
  EXPECT_EQ(page.Item<ui::ComboBox>(2056)->GetCount(), 4);
  EXPECT_EQ(page.Item<ui::ComboBox>(2056)->GetLBText(2), "通道3");
  EXPECT_EQ(page.Item<ui::ComboBox>(2059)->GetLBText(page.Item<ui::ComboBox>(2059)->GetCurSel()), "网传定码率");
  ui::test::Click(page, 2004);
  // The mask sets bit 0 plus one bit per channel, so 4 channels give 0x1F.
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithMask(SubStream(), 0x1F)});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置成功!"});
}

TEST_F(SubStreamPage, EachEditChangesExactlyItsBytes) {
  // Channel 1 is entry 1 at offset 12, so its field k is byte 12 + k. Bit rate 4096 = 0x1000 goes
  // to bytes 22 and 23, low byte first. Resolution index 2 on channel 3 writes code 6 at byte 36.
  const std::vector<SingleEdit> edits = {
      {"resolution", [](ui::Dialog& d) { ui::test::Pick(d, 2057, 0); }, {{12, 0}}},
      {"rate_type", [](ui::Dialog& d) { ui::test::Pick(d, 2059, 1); }, {{13, 1}}},
      {"frame_rate", [](ui::Dialog& d) { ui::test::Retype(d, 2381, "25"); }, {{14, 25}}},
      {"i_frame", [](ui::Dialog& d) { ui::test::Retype(d, 2149, "150"); }, {{15, 150}}},
      {"filter", [](ui::Dialog& d) { ui::test::Pick(d, 2079, 7); }, {{16, 7}}},
      {"stream_type", [](ui::Dialog& d) { ui::test::Pick(d, 2060, 0); }, {{18, 0}}},
      {"quantiser", [](ui::Dialog& d) { ui::test::Retype(d, 2151, "31"); }, {{19, 31}}},
      {"bit_rate", [](ui::Dialog& d) { ui::test::Retype(d, 2152, "4096"); }, {{22, 0x00}, {23, 0x10}}},
      {"channel_3_resolution",
       [](ui::Dialog& d) {
         ui::test::Pick(d, 2056, 2);
         ui::test::Pick(d, 2057, 2);
       },
       {{36, 6}}},
      {"rate_type_net_constant",
       [](ui::Dialog& d) {
         // Rate index 2 stores code 3, the value read, so picking 0 and then 2 leaves the bytes
         // unchanged.
         ui::test::Pick(d, 2056, 3);
         ui::test::Pick(d, 2059, 0);
         ui::test::Pick(d, 2059, 2);
       },
       {}},
  };
  for (const SingleEdit& e : edits) {
    SCOPED_TRACE(e.name);
    auto& page = OpenSeeded();
    e.act(page);
    ui::test::Click(page, 2004);
    EXPECT_EQ(Sent(), std::vector<Bytes>{WithMask(WithBytes(SubStream(), e.bytes), 0x1F)});
  }
}

TEST_F(SubStreamPage, FrameRateRangeFollowsTheVideoStandard) {
  auto& pal = OpenSeeded();
  // Under standard 0 the frame rate must lie in 1..25, so 30 stops the save; under standard 1 the
  // same 30 is accepted.
  ui::test::Retype(pal, 2381, "30");
  ui::test::Click(pal, 2004);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"帧率 必须在1和25之间!"});

  auto& ntsc = OpenSeeded(SubStream(), 4, 1);
  ui::test::Retype(ntsc, 2381, "30");
  ui::test::Click(ntsc, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithMask(WithBytes(SubStream(), {{14, 30}}), 0x1F)});
}

TEST_F(SubStreamPage, EveryChannelIsCheckedBeforeASave) {
  Bytes read = SubStream();
  // Byte 43 is channel 3's quantiser, outside 2..31. The save checks every channel, not only the
  // one shown, and then switches to the channel that failed.
  read[3 * 12 + 7] = 40;  // channel 3's quantiser
  auto& page = OpenSeeded(read);
  ui::test::Click(page, 2004);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"量化值 必须在2和31之间!"});
  EXPECT_EQ(page.Item<ui::ComboBox>(2056)->GetCurSel(), 2);
  EXPECT_EQ(page.GetDlgItemText(2151), "40");
  // A value too large for its byte is refused, not cut.
  ui::test::Retype(page, 2151, "10");
  ui::test::Retype(page, 2149, "300");
  boxes_.boxes.clear();
  ui::test::Click(page, 2004);
  EXPECT_TRUE(Sent().empty());
  // The I-frame interval must lie in 25..200, so 300 is refused by that range check.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"I帧间隔 必须在25和200之间!"});
}

TEST_F(SubStreamPage, UnknownCodesKeepTheValuesRead) {
  Bytes read = SubStream();
  // Resolution 3 and rate type 2 match no item, so both boxes show no selection. Rate list index 2
  // is code 3, which is why channel 2 shows index 2.
  read[12] = 3;  // no resolution of the list
  read[13] = 2;  // no bit-rate type
  auto& page = OpenSeeded(read);
  EXPECT_EQ(page.Item<ui::ComboBox>(2057)->GetCurSel(), -1);
  EXPECT_EQ(page.Item<ui::ComboBox>(2059)->GetCurSel(), -1);
  // Channel 2 shows its own codes, and going back leaves channel 1's as read.
  ui::test::Pick(page, 2056, 1);
  EXPECT_EQ(page.Item<ui::ComboBox>(2059)->GetCurSel(), 2);
  ui::test::Pick(page, 2056, 0);
  ui::test::Click(page, 2004);
  // The page stored nothing for the unlisted codes, so they are written back as read.
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithMask(read, 0x1F)});
}

TEST_F(SubStreamPage, ChannelCountsAreLimitedAndNoChannelsSaveNothing) {
  auto& many = OpenSeeded(SubStream(), 20);
  // Twenty channels list only 16, and the mask sets 17 bits, 0x1FFFF.
  EXPECT_EQ(many.Item<ui::ComboBox>(2056)->GetCount(), 16);
  ui::test::Click(many, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithMask(SubStream(), 0x1FFFF)});

  auto& none = OpenSeeded(SubStream(), 0);
  ui::test::Click(none, 2004);
  // With no channels, the save sends nothing at all.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(SubStreamPage, RestoreShowsTheFirstChannel) {
  auto& page = OpenSeeded();
  ui::test::Pick(page, 2056, 2);
  ui::test::Retype(page, 2151, "30");
  ui::test::Click(page, 2003);
  EXPECT_EQ(page.Item<ui::ComboBox>(2056)->GetCurSel(), 0);
  // The restore drops the edit and reads again, so channel 1's quantiser shows 10, as in kEntry.
  EXPECT_EQ(page.GetDlgItemText(2151), "10");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取成功!"});
}

TEST_F(SubStreamPage, AFailedReadShowsTheResultAndNeverWrites) {
  sim_->Script(proto::CMD_GET_SUB_STREAM_CONFIG, sim::Fault::Status(4));
  auto& page = OpenSeeded();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取失败!" + GetErrorText(4)});
  EXPECT_FALSE(page.GetDlgItem(2004)->IsWindowEnabled());
  // After this failed read, the restore is disabled as well as the save.
  EXPECT_FALSE(page.GetDlgItem(2003)->IsWindowEnabled());
  page.Dispatch(ui::Notification{ui::BN_CLICKED, 2004});
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace qel::config
