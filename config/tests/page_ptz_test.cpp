// The PTZ page against the simulator: the 140-byte PTZ record written back
// with only the edited bytes changed, channel switches, copies by channel
// mask and a failed read.
#include "pages/page_ptz.h"

#include "page_fixture.h"
#include "qel/ui/controls.h"
#include "result_text.h"

namespace qel::config {
namespace {

// Dialog control identifiers of the PTZ page that the tests find controls by; 2002, 2003, 2004,
// 2162 and 2219 are used bare below, where 2003 reads the record again and 2004 saves it.
constexpr int kAddressType = 2170, kRecorderAddress = 2035, kChannel = 2120, kPtzAddress = 2034,
              kProtocol = 2171, kBaud = 2172, kDataBits = 2174, kStopBits = 2173, kParity = 2064, kCopy = 2217;
// Tick boxes of the copy dialog: channel n's box is kFirstChannelBox + n - 1, and the "受控" box
// follows the last channel, so with 4 channels it is kFirstChannelBox + 4. Clicking kAllBoxes
// ticks every box.
constexpr int kFirstChannelBox = 2060, kAllBoxes = 2059;

// Byte offset of entry i. The record starts with a 4-byte head, holding the 16-bit address type at
// 0 and the recorder address at 2, followed by 8-byte entries. So Entry(1) is 12, and Entry(16) is
// 132, whose entry ends at byte 140, the record's size.
size_t Entry(int i) { return 4 + static_cast<size_t>(i) * 8; }

// Address type "通用", recorder address 9, and entry i: address 10 + i, a kept
// byte, protocol i % 5, data bits i % 5, stop bits i % 3, parity (i + 1) % 3, baud i % 8.
Bytes Ptz() {
  // No line below sets byte 1 of any entry, so those bytes keep the pattern. A save that touches a
  // byte it should keep then shows up as a mismatch.
  Bytes b = Pattern(140, 0x33);
  // Code 1 is the "通用" type, under which the per-channel settings are shown.
  Put16(b, 0, 1);
  Put16(b, 2, 9);
  // Entry 0 belongs to the "受控" item at the head of the channel list, and entries 1 to 16 to
  // channels 1 to 16. So channel 3 reads address 13 and protocol 3.
  for (int i = 0; i < 17; ++i) {
    const size_t at = Entry(i);
    b[at] = static_cast<uint8_t>(10 + i);
    // The protocol is a 16-bit field at byte 2 of the entry; every other field is a single byte.
    Put16(b, at + 2, static_cast<uint32_t>(i % 5));
    b[at + 4] = static_cast<uint8_t>(i % 5);
    b[at + 5] = static_cast<uint8_t>(i % 3);
    b[at + 6] = static_cast<uint8_t>((i + 1) % 3);
    b[at + 7] = static_cast<uint8_t>(i % 8);
  }
  return b;
}

class PtzPage : public PageTest {
 protected:
  // Seeds the simulator's read reply with the record and the channel count, then opens the page on
  // it.
  CPtzPage& OpenSeeded(Bytes record = Ptz(), uint32_t channels = 4) {
    return OpenWithRecord<COptPagePtzCtrlDvs>(proto::CMD_GET_PTZ_CONFIG, std::move(record), channels);
  }
  std::vector<Bytes> Sent() const { return Writes(proto::CMD_SET_PTZ_CONFIG); }
  // Returns -1 when the box has no selection, which is how a code outside the list shows.
  static int Sel(ui::Dialog& d, int id) { return d.Item<ui::ComboBox>(id)->GetCurSel(); }
};

TEST_F(PtzPage, ShowsChannelOneAndSavesTheRecordAsRead) {
  auto& page = OpenSeeded();
  auto* channel = page.Item<ui::ComboBox>(kChannel);
  // Four channels give five items: "受控" at index 0, then channels 1 to 4.
  ASSERT_EQ(channel->GetCount(), 5);
  EXPECT_EQ(channel->GetLBText(0), "受控");
  // The page opens on index 1, channel 1, so it shows entry 1: address 10 + 1 = 11, protocol 1 % 5
  // = 1 and parity (1 + 1) % 3 = 2.
  EXPECT_EQ(Sel(page, kChannel), 1);
  EXPECT_EQ(page.GetDlgItemText(kPtzAddress), "11");
  EXPECT_EQ(page.GetDlgItemText(kRecorderAddress), "9");
  EXPECT_EQ(Sel(page, kProtocol), 1);
  EXPECT_EQ(Sel(page, kParity), 2);
  EXPECT_TRUE(page.GetDlgItem(kRecorderAddress)->IsWindowVisible());
  EXPECT_TRUE(ui::test::ClippedTexts(page).empty());
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{Ptz()});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置信息成功!"});
}

TEST_F(PtzPage, EachEditChangesExactlyItsBytes) {
  const size_t one = Entry(1), ctrl = Entry(0);
  // Each case names an action on a fresh page and the (offset, value) pairs the save must change.
  // 999 is clamped to 255 in both address fields. The recorder address changes only byte 2, since
  // byte 3 is already 0. Emptying the two digits of "11" stores 0.
  const std::vector<SingleEdit> edits = {
      {"address_type", [](ui::Dialog& d) { ui::test::Pick(d, kAddressType, 0); }, {{0, 0}}},
      {"recorder_address", [](ui::Dialog& d) { ui::test::Retype(d, kRecorderAddress, "77"); }, {{2, 77}}},
      {"recorder_address_clamped", [](ui::Dialog& d) { ui::test::Retype(d, kRecorderAddress, "999"); }, {{2, 255}}},
      {"ptz_address", [](ui::Dialog& d) { ui::test::Retype(d, kPtzAddress, "200"); }, {{one, 200}}},
      {"ptz_address_clamped", [](ui::Dialog& d) { ui::test::Retype(d, kPtzAddress, "999"); }, {{one, 255}}},
      {"ptz_address_emptied", [](ui::Dialog& d) { ui::test::Backspace(d, kPtzAddress, 2); }, {{one, 0}}},
      {"protocol", [](ui::Dialog& d) { ui::test::Pick(d, kProtocol, 4); }, {{one + 2, 4}}},
      {"data_bits", [](ui::Dialog& d) { ui::test::Pick(d, kDataBits, 3); }, {{one + 4, 3}}},
      {"stop_bits", [](ui::Dialog& d) { ui::test::Pick(d, kStopBits, 2); }, {{one + 5, 2}}},
      {"parity", [](ui::Dialog& d) { ui::test::Pick(d, kParity, 0); }, {{one + 6, 0}}},
      {"baud", [](ui::Dialog& d) { ui::test::Pick(d, kBaud, 7); }, {{one + 7, 7}}},
      {"controlled_entry",
       [](ui::Dialog& d) {
         // Index 0 shows entry 0, so the address and baud land at Entry(0) and Entry(0) + 7.
         ui::test::Pick(d, kChannel, 0);
         ui::test::Retype(d, kPtzAddress, "5");
         ui::test::Pick(d, kBaud, 6);
       },
       {{ctrl, 5}, {ctrl + 7, 6}}},
  };
  for (const SingleEdit& e : edits) {
    SCOPED_TRACE(e.name);
    // A fresh page per case keeps one case's edits out of the next case's expected bytes.
    auto& page = OpenSeeded();
    e.act(page);
    ui::test::Click(page, 2004);
    EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(Ptz(), e.bytes)});
  }
  auto& page = OpenSeeded();
  // The clamp shows in the edit itself as soon as it is typed, not only in the saved bytes.
  ui::test::Retype(page, kPtzAddress, "999");
  EXPECT_EQ(page.GetDlgItemText(kPtzAddress), "255");
}

TEST_F(PtzPage, SwitchingChannelsKeepsEachChannelsEdits) {
  auto& page = OpenSeeded();
  ui::test::Pick(page, kProtocol, 4);
  ui::test::Retype(page, kPtzAddress, "99");
  // Channel 3 shows entry 3 as read (address 13, protocol 3 % 5 = 3), not channel 1's edits. Those
  // edits come back on returning to index 1.
  ui::test::Pick(page, kChannel, 3);
  EXPECT_EQ(page.GetDlgItemText(kPtzAddress), "13");
  EXPECT_EQ(Sel(page, kProtocol), 3);
  ui::test::Pick(page, kBaud, 0);
  ui::test::Pick(page, kChannel, 1);
  EXPECT_EQ(page.GetDlgItemText(kPtzAddress), "99");
  EXPECT_EQ(Sel(page, kProtocol), 4);
  ui::test::Click(page, 2004);
  const size_t one = Entry(1), three = Entry(3);
  // Entry(3) is 28. Channel 3's baud, read as 3 % 8 = 3, is now 0, alongside channel 1's address
  // 99 and protocol 4.
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(Ptz(), {{one, 99}, {one + 2, 4}, {three + 7, 0}})});
}

TEST_F(PtzPage, CodesOutsideTheListsAreKept) {
  Bytes read = Ptz();
  Put16(read, 0, 7);              // address type
  // 0x0109 fits the 16-bit field but matches no protocol item, and 0xFF matches no baud item. Data
  // bits 5 lies past codes 0 to 4.
  Put16(read, Entry(1) + 2, 0x0109);  // protocol
  read[Entry(1) + 7] = 0xFF;      // baud
  read[Entry(1) + 4] = 5;         // data bits
  auto& page = OpenSeeded(read);
  EXPECT_EQ(Sel(page, kAddressType), -1);
  EXPECT_EQ(Sel(page, kProtocol), -1);
  EXPECT_EQ(Sel(page, kBaud), -1);
  EXPECT_FALSE(page.GetDlgItem(kProtocol)->IsWindowVisible());  // only "通用" shows the settings
  ui::test::Pick(page, kParity, 1);  // another field of the entry is stored
  ui::test::Click(page, 2004);
  // Only the parity byte changes, from (1 + 1) % 3 = 2 to 1; the unlisted codes go back exactly as
  // read.
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(read, {{Entry(1) + 6, 1}})});
}

TEST_F(PtzPage, AddressTypeQelShowsOnlyTheTypeAndTheButtons) {
  auto& page = OpenSeeded();
  ui::test::Pick(page, kAddressType, 0);
  // Under type 0 every setting, the copy button and the other listed controls hide; picking 1
  // brings the settings back.
  for (int id : {kRecorderAddress, kChannel, kPtzAddress, kProtocol, kBaud, kDataBits, kStopBits, kParity, kCopy,
                 2219, 2162, 2002}) {
    EXPECT_FALSE(page.GetDlgItem(id)->IsWindowVisible()) << id;
  }
  for (int id : {kAddressType, 2003, 2004}) EXPECT_TRUE(page.GetDlgItem(id)->IsWindowVisible()) << id;
  ui::test::Pick(page, kAddressType, 1);
  EXPECT_TRUE(page.GetDlgItem(kPtzAddress)->IsWindowVisible());
}

TEST_F(PtzPage, CopyToTickedChannelsChangesOnlyTheRecord) {
  auto& page = OpenSeeded();
  ui::test::Pick(page, kProtocol, 4);
  // Acts on the next modal dialog, which the click on kCopy opens.
  ui::test::OnNextModal([](ui::Dialog& d) {
    EXPECT_EQ(d.IsDlgButtonChecked(kFirstChannelBox), 1);  // the source comes ticked
    ui::test::Click(d, kFirstChannelBox + 2);  // channel 3
    ui::test::Click(d, kFirstChannelBox + 4);  // "受控", the box after the 4 channels
    ui::test::Click(d, ui::IDOK);
  });
  ui::test::Click(page, kCopy);
  // Copying changes only the working copy; nothing reaches the device until the save.
  EXPECT_TRUE(Sent().empty());
  ui::test::Click(page, 2004);
  ASSERT_EQ(Sent().size(), 1u);
  Bytes expected = WithBytes(Ptz(), {{Entry(1) + 2, 4}});
  // Offset 12 is Entry(1), channel 1 holding protocol 4. All 8 of its bytes, the kept byte
  // included, go to entries 0 and 3; copying entry 1 onto itself changes nothing.
  for (int to : {0, 1, 3}) std::copy_n(expected.begin() + 12, 8, expected.begin() + static_cast<long>(Entry(to)));
  EXPECT_EQ(Sent()[0], expected);
}

TEST_F(PtzPage, MoreThanSixteenChannelsEditTheSixteenEntries) {
  // Twenty channels still give only 17 items, "受控" plus 16 channels, matching the 17 entries of
  // the record.
  auto& page = OpenSeeded(Ptz(), 20);
  EXPECT_EQ(page.Item<ui::ComboBox>(kChannel)->GetCount(), 17);
  ui::test::Pick(page, kChannel, 16);
  // Index 16 shows entry 16, address 10 + 16 = 26.
  EXPECT_EQ(page.GetDlgItemText(kPtzAddress), "26");
  ui::test::Pick(page, kChannel, 2);
  ui::test::OnNextModal([](ui::Dialog& d) {
    ui::test::Click(d, kAllBoxes);  // every box, hidden ones too
    ui::test::Click(d, ui::IDOK);
  });
  ui::test::Click(page, kCopy);
  ui::test::Click(page, 2004);
  ASSERT_EQ(Sent().size(), 1u);
  // Boxes past channel 16 are ticked too, yet the record stays 140 bytes, so nothing is written
  // beyond the 17th entry.
  ASSERT_EQ(Sent()[0].size(), 140u);
  Bytes expected = Ptz();
  // Offset 20 is Entry(2), channel 2 as read; every entry 0 to 16 now holds a copy of it.
  for (int to = 0; to < 17; ++to) std::copy_n(Ptz().begin() + 20, 8, expected.begin() + static_cast<long>(Entry(to)));
  EXPECT_EQ(Sent()[0], expected);
}

TEST_F(PtzPage, AFailedReadRefusesSaveUntilARestoreSucceeds) {
  // The first read answers with status 95. The restore further down succeeds, so the scripted
  // fault covers only that first read.
  sim_->Script(proto::CMD_GET_PTZ_CONFIG, sim::Fault::Status(95));
  auto& page = OpenSeeded();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取信息失败!" + GetErrorText(95)});
  // The channel list is still built from the channel count, but index 0 is selected and the
  // recorder address is hidden.
  EXPECT_EQ(page.Item<ui::ComboBox>(kChannel)->GetCount(), 5);
  EXPECT_EQ(Sel(page, kChannel), 0);
  EXPECT_FALSE(page.GetDlgItem(kRecorderAddress)->IsWindowVisible());
  EXPECT_TRUE(page.GetDlgItem(kProtocol)->IsWindowVisible());
  EXPECT_FALSE(page.GetDlgItem(2004)->IsWindowEnabled());
  // Dispatch delivers the click to the handler even though the button is disabled, so the handler
  // itself must refuse the save.
  page.Dispatch(ui::Notification{ui::BN_CLICKED, 2004});
  EXPECT_TRUE(Sent().empty());
  boxes_.boxes.clear();
  ui::test::Click(page, 2003);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取信息成功!"});
  // Channel 1, as a first read that succeeds shows it.
  EXPECT_EQ(Sel(page, kChannel), 1);
  EXPECT_EQ(page.GetDlgItemText(kPtzAddress), "11");
  ui::test::Click(page, 2004);
  EXPECT_EQ(Sent(), std::vector<Bytes>{Ptz()});
}

TEST_F(PtzPage, AChannelPickedAfterAFailedReadIsShownByTheRestore) {
  sim_->Script(proto::CMD_GET_PTZ_CONFIG, sim::Fault::Status(95));
  auto& page = OpenSeeded();
  // Index 3 is picked while the page holds no record. The restore then shows entry 3, address 13,
  // instead of going back to channel 1.
  ui::test::Pick(page, kChannel, 3);
  ui::test::Click(page, 2003);
  EXPECT_EQ(Sel(page, kChannel), 3);
  EXPECT_EQ(page.GetDlgItemText(kPtzAddress), "13");
}

TEST_F(PtzPage, AFailedSaveReportsAndKeepsTheEdits) {
  auto& page = OpenSeeded();
  ui::test::Pick(page, kBaud, 2);
  sim_->Script(proto::CMD_SET_PTZ_CONFIG, sim::Fault::Status(95));
  // The failed save keeps the working copy, so the second save resends baud 2 in channel 1.
  ui::test::Click(page, 2004);
  EXPECT_EQ(BoxTexts().back(), "设置信息失败!" + GetErrorText(95));
  ui::test::Click(page, 2004);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1], WithBytes(Ptz(), {{Entry(1) + 7, 2}}));
}

}  // namespace
}  // namespace qel::config
