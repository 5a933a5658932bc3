// The basic network page against the simulator: the record written back as
// read, single edits, refusals, kept values and read failures.
#include "pages/page_net_basic.h"

#include <cstring>

#include "page_fixture.h"
#include "qel/ui/controls.h"

namespace qel::config {
namespace {

// Net() builds a record of this many bytes, and Sent() passes the same length to Writes with the
// set command.
constexpr size_t kSize = 368;

// Patterned bytes everywhere, valid codes and zero-padded texts in the shown fields.
Bytes Net() {
  // Patterned bytes everywhere else make a write at a wrong offset show up, since every test
  // compares whole records.
  Bytes b = Pattern(kSize, 0x21);
  // Each value fits its control's list or range as the edits below map them: address mode 1,
  // transport 2, delay 100 (0-255), packet size 3, alarm protocol 1, TTL 64 (1-255).
  b[0] = 1, b[3] = 2, b[4] = 100, b[5] = 3, b[7] = 1, b[14] = 64;
  // Multicast port 8000 in bytes 12-13, low byte first: the net-number edit writes 300 = 0x012C as
  // 0x2C at 36 and 0x01 at 37.
  Put16(b, 12, 8000);
  Put16(b, 36, 7);
  // DDNS provider 1, mail on, event 4, link mode 2; byte 353 holds the 1 that a save writes, so
  // the first test can expect Net() back.
  b[172] = 1, b[173] = 1, b[175] = 4, b[363] = 2, b[353] = 1;
  // Offset and width of each text field; typing appends after the four letters, e.g. 's' into the
  // field at 40 lands at 44.
  const std::pair<size_t, size_t> texts[] = {{40, 32}, {72, 32}, {108, 64}, {176, 32},
                                             {208, 32}, {240, 32}, {272, 32}, {304, 32}};
  for (const auto& [offset, width] : texts) {
    // Zero the whole width first so the text ends in padding and no patterned byte follows it.
    std::memset(&b[offset], 0, width);
    std::memcpy(&b[offset], "text", 4);
  }
  return b;
}

class NetBasicPage : public PageTest {
 protected:
  // Seeds the read reply, then empties the request log and message list so each test sees only
  // what this page's open and later actions produce.
  COptPageGeneralNetBasicSet& OpenSeeded(Bytes record = Net()) {
    sim_->SetRecord(proto::CMD_GET_NET_CONFIG, std::move(record));
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<COptPageGeneralNetBasicSet>();
  }
  std::vector<Bytes> Sent() const { return Writes(proto::CMD_SET_NET_CONFIG, kSize); }
};

TEST_F(NetBasicPage, UnchangedSaveSendsTheRecordAsRead) {
  Bytes read = Net();
  read[353] = 0;  // every save sets it
  auto& page = OpenSeeded(read);
  EXPECT_EQ(page.GetDlgItemText(1014), "007");
  EXPECT_EQ(page.GetDlgItemText(2153), "8000");
  ui::test::Click(page, 2146);
  // Expected is the record read with byte 353 set back to 1 by the save.
  EXPECT_EQ(Sent(), std::vector<Bytes>{Net()});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存成功!"});
}

TEST_F(NetBasicPage, EachEditChangesExactlyItsBytes) {
  // Field n of an address control lands at the address's start plus n, e.g. field 3 of the device
  // address at 20 is byte 23.
  auto ip = [](int id, int field, const char* text) {
    return [=](ui::Dialog& d) { d.Item<ui::IpAddress>(id)->UserTypeField(field, text); };
  };
  // Each entry names an edit, performs it and lists the only bytes it may change; 65535 fills both
  // port bytes with 0xFF.
  const std::vector<SingleEdit> edits = {
      {"address_mode", [](ui::Dialog& d) { ui::test::Pick(d, 2244, 2); }, {{0, 2}}},
      {"transport", [](ui::Dialog& d) { ui::test::Pick(d, 2253, 0); }, {{3, 0}}},
      {"delay", [](ui::Dialog& d) { ui::test::Retype(d, 1015, "255"); }, {{4, 255}}},
      {"packet_size", [](ui::Dialog& d) { ui::test::Pick(d, 2254, 5); }, {{5, 5}}},
      {"alarm_protocol", [](ui::Dialog& d) { ui::test::Pick(d, 2246, 2); }, {{7, 2}}},
      {"multicast_ip", ip(2238, 0, "239"), {{8, 239}}},
      {"multicast_port", [](ui::Dialog& d) { ui::test::Retype(d, 2153, "65535"); }, {{12, 0xFF}, {13, 0xFF}}},
      {"ttl", [](ui::Dialog& d) { ui::test::Retype(d, 1016, "1"); }, {{14, 1}}},
      {"device_ip", ip(2242, 3, "9"), {{23, 9}}},
      {"mask", ip(2243, 1, "255"), {{25, 255}}},
      {"gateway", ip(2241, 2, "1"), {{30, 1}}},
      {"alarm_centre", ip(2251, 0, "10"), {{32, 10}}},
      {"net_number", [](ui::Dialog& d) { ui::test::Retype(d, 1014, "300"); }, {{36, 0x2C}, {37, 1}}},
      {"ddns_user", [](ui::Dialog& d) { ui::test::Type(d, 2248, "s"); }, {{44, 's'}}},
      {"ddns_password", [](ui::Dialog& d) { ui::test::Backspace(d, 2249); }, {{75, 0}}},
      {"dns", ip(2240, 0, "8"), {{104, 8}}},
      {"mail", [](ui::Dialog& d) { ui::test::Type(d, 2151, "@x"); }, {{112, '@'}, {113, 'x'}}},
      {"ddns_provider", [](ui::Dialog& d) { ui::test::Pick(d, 2247, 0); }, {{172, 0}}},
      {"mail_on", [](ui::Dialog& d) { ui::test::Click(d, 2250); }, {{173, 0}}},
      {"event", [](ui::Dialog& d) { ui::test::Pick(d, 2252, 6); }, {{175, 6}}},
      {"auth_user", [](ui::Dialog& d) { ui::test::Type(d, 2147, "2"); }, {{180, '2'}}},
      {"auth_password", [](ui::Dialog& d) { ui::test::Type(d, 2150, "3"); }, {{212, '3'}}},
      {"esmtp", [](ui::Dialog& d) { ui::test::Type(d, 2152, "4"); }, {{244, '4'}}},
      {"dial_user", [](ui::Dialog& d) { ui::test::Type(d, 1013, "5"); }, {{276, '5'}}},
      {"dial_password", [](ui::Dialog& d) { ui::test::Type(d, 2237, "6"); }, {{308, '6'}}},
      {"log_centre", ip(2239, 3, "0"), {{339, 0}}},
      {"link_mode", [](ui::Dialog& d) { ui::test::Pick(d, 2245, 4); }, {{363, 4}}},
  };
  for (const SingleEdit& e : edits) {
    SCOPED_TRACE(e.name);
    // A fresh page per edit keeps earlier edits out of the record, so each expectation is Net()
    // with just that entry's bytes.
    auto& page = OpenSeeded();
    e.act(page);
    ui::test::Click(page, 2146);
    EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(Net(), e.bytes)});
  }
}

TEST_F(NetBasicPage, ValuesThatDoNotFitStopTheSave) {
  struct Case {
    int id;
    const char* text;
    const char* message;
  };
  // Values just past each range: delay 0-255, TTL 1-255, port at most 65535.
  const Case cases[] = {
      {1015, "256", "网络延迟范围为0-255,请重新设置"},
      {1015, "512", "网络延迟范围为0-255,请重新设置"},
      {1016, "0", "网络TTL范围为1-255,请重新设置"},
      {1016, "256", "网络TTL范围为1-255,请重新设置"},
      {2153, "70000", "请输入数字,设备编号取值范围为:0到65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "=" + c.text);
    auto& page = OpenSeeded();
    page.SetDlgItemText(c.id, c.text);
    boxes_.boxes.clear();
    ui::test::Click(page, 2146);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
  }
}

TEST_F(NetBasicPage, BlankAddressesAndUnknownCodesKeepTheValuesRead) {
  Bytes read = Net();
  read[172] = 2;  // a provider this firmware's list lacks
  read[363] = 9;
  auto& page = OpenSeeded(read);
  // Codes with no item show no selection, -1, yet the save must send them unchanged.
  EXPECT_EQ(page.Item<ui::ComboBox>(2247)->GetCurSel(), -1);
  EXPECT_EQ(page.Item<ui::ComboBox>(2245)->GetCurSel(), -1);
  // A cleared address control leaves the read address in the record instead of writing zeros.
  page.Item<ui::IpAddress>(2251)->ClearAddress();
  page.Item<ui::IpAddress>(2242)->ClearAddress();
  ui::test::Click(page, 2146);
  EXPECT_EQ(Sent(), std::vector<Bytes>{read});
}

TEST_F(NetBasicPage, B09FirmwareOffersTheThirdDdnsProvider) {
  OPTION_CONTEXT* c = GetOptionContext();
  c->briefValid = 1;
  // A valid brief with this firmware version makes the provider combo offer three items, so code
  // 2, unselected in the previous test, now shows as item 2.
  std::strcpy(c->brief.szFirmwareVersion, "V6.10B09D02");
  Bytes read = Net();
  read[172] = 2;
  auto& page = OpenSeeded(read);
  ASSERT_EQ(page.Item<ui::ComboBox>(2247)->GetCount(), 3);
  EXPECT_EQ(page.Item<ui::ComboBox>(2247)->GetCurSel(), 2);
  ui::test::Pick(page, 2247, 1);
  ui::test::Click(page, 2146);
  EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(read, {{172, 1}})});
}

TEST_F(NetBasicPage, AFailedReadShowsTheResultAndNeverWrites) {
  sim_->Script(proto::CMD_GET_NET_CONFIG, sim::Fault::Status(95));
  auto& page = OpenSeeded();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"界面信息全部读取失败!"});
  EXPECT_FALSE(boxes_.boxes[0].caption.empty());
  EXPECT_FALSE(page.GetDlgItem(2146)->IsWindowEnabled());
  // Dispatching the click directly reaches the handler despite the disabled button, and still
  // nothing is written.
  page.Dispatch(ui::Notification{ui::BN_CLICKED, 2146});
  EXPECT_TRUE(Sent().empty());
  boxes_.boxes.clear();
  // Button 2232 reads again; this read succeeds, and a save afterwards sends one record.
  ui::test::Click(page, 2232);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"恢复成功!"});
  ui::test::Click(page, 2146);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(NetBasicPage, AnUntouchedCheckBoxKeepsItsByte) {
  // The device stored 7 for "on": an unchanged save sends 7, two clicks too, one click 0.
  for (int clicks : {0, 1, 2}) {
    SCOPED_TRACE(clicks);
    Bytes read = Net();
    read[173] = 7;
    auto& page = OpenSeeded(read);
    for (int i = 0; i < clicks; ++i) ui::test::Click(page, 2250);
    ui::test::Click(page, 2146);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0][173], clicks == 1 ? 0 : 7);
  }
}

}  // namespace
}  // namespace qel::config
