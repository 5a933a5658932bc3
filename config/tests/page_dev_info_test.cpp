// The device information page against the simulator: both records written
// back as read, single edits, refusals, read failures and the shared copy of
// the system parameters.
#include "pages/page_dev_info.h"

#include <cstring>

#include "page_fixture.h"
#include "result_text.h"

namespace qel::config {
namespace {

Bytes Ident() {
  Bytes b(68, 0);
  Put32(b, 0, 1234);
  std::memcpy(&b[4], "ABCDEFGHIJKLMNOP", 16);  // a full name has no terminator
  std::memcpy(&b[20], "Hall 3", 6);
  std::memcpy(&b[36], "remark text", 11);
  return b;
}
// Bytes 2 and 7 are not shown by the page.
const Bytes kParam = {1, 0, 0xA5, 1, 1, 200, 1, 0x5A};

class DevInfoPage : public PageTest {
 protected:
  void Seed() {
    sim_->SetRecord(proto::CMD_GET_DEVICE_IDENT, Ident());
    sim_->SetRecord(proto::CMD_GET_SYSTEM_PARAM, kParam);
    sim_->ClearRequests();
  }
  // Both records as sent, the identity first and the system parameters after it.
  std::vector<Bytes> Sent() const {
    std::vector<Bytes> out;
    for (const Bytes& i : Writes(proto::CMD_SET_DEVICE_IDENT)) {
      for (const Bytes& p : Writes(proto::CMD_SET_SYSTEM_PARAM)) {
        Bytes both = i;
        both.insert(both.end(), p.begin(), p.end());
        out.push_back(both);
      }
    }
    return out;
  }
  static Bytes Both() {
    Bytes b = Ident();
    b.insert(b.end(), kParam.begin(), kParam.end());
    return b;
  }
};

TEST_F(DevInfoPage, UnchangedSaveSendsBothRecordsAsRead) {
  Seed();
  auto& page = Open<COptPageGeneralDevInfo>();
  EXPECT_EQ(page.GetDlgItemText(2157), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(page.GetDlgItemText(2224), "200");
  ui::test::Click(page, 2146);
  // The system parameters go out twice.
  EXPECT_EQ(Sent(), (std::vector<Bytes>{Both(), Both()}));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存成功!"});
}

TEST_F(DevInfoPage, EachEditChangesExactlyItsBytes) {
  const std::vector<SingleEdit> edits = {
      {"number", [](ui::Dialog& d) { ui::test::Retype(d, 2225, "77"); }, {{0, 77}, {1, 0}}},
      {"name", [](ui::Dialog& d) { ui::test::Retype(d, 2157, "Gate"); },
       {{4, 'G'}, {5, 'a'}, {6, 't'}, {7, 'e'}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0},
        {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}}},
      {"address", [](ui::Dialog& d) { ui::test::Type(d, 2226, "B"); }, {{26, 'B'}}},
      {"remark", [](ui::Dialog& d) { ui::test::Backspace(d, 2156, 5); },
       {{42, 0}, {43, 0}, {44, 0}, {45, 0}, {46, 0}}},
      {"language", [](ui::Dialog& d) { ui::test::Pick(d, 2227, 2); }, {{68 + 0, 2}}},
      {"standard", [](ui::Dialog& d) { ui::test::Pick(d, 2228, 1); }, {{68 + 1, 1}}},
      {"output", [](ui::Dialog& d) { ui::test::Pick(d, 2230, 0); }, {{68 + 3, 0}}},
      {"refresh", [](ui::Dialog& d) { ui::test::Pick(d, 2229, 0); }, {{68 + 4, 0}}},
      {"transparency", [](ui::Dialog& d) { ui::test::Retype(d, 2224, "30"); }, {{68 + 5, 30}}},
      {"vga_field", [](ui::Dialog& d) { ui::test::Pick(d, 2231, 0); }, {{68 + 6, 0}}},
  };
  for (const SingleEdit& e : edits) {
    SCOPED_TRACE(e.name);
    Seed();
    boxes_.boxes.clear();
    auto& page = Open<COptPageGeneralDevInfo>();
    e.act(page);
    ui::test::Click(page, 2146);
    const Bytes want = WithBytes(Both(), e.bytes);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{want, want}));
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_EQ(boxes_.boxes[0].text, "保存成功!");
    // A starred field that changed announces the restart.
    const bool restarts = std::string(e.name) == "standard" || std::string(e.name) == "output" ||
                          std::string(e.name) == "refresh" || std::string(e.name) == "vga_field";
    EXPECT_EQ(boxes_.boxes.size(), restarts ? 2u : 1u);
  }
}

// The device number always, the menu transparency where a page shows it (the
// template hides it, and then a save never checks it).
TEST_F(DevInfoPage, ValuesThatDoNotFitStopTheSave) {
  struct Case {
    int id;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {2225, "0", "请输入数字,设备编号取值范围为:1到9999"},
      {2225, "", "请输入数字,设备编号取值范围为:1到9999"},
      {2224, "19", "请输入数字,菜单透明度取值范围为:20到255"},
      {2224, "256", "请输入数字,菜单透明度取值范围为:20到255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "=" + c.text);
    Seed();
    auto& page = Open<COptPageGeneralDevInfo>();
    page.GetDlgItem(c.id)->ShowWindow(true);
    page.SetDlgItemText(c.id, c.text);
    boxes_.boxes.clear();
    ui::test::Click(page, 2146);
    EXPECT_TRUE(Writes(proto::CMD_SET_DEVICE_IDENT).empty());
    EXPECT_TRUE(Writes(proto::CMD_SET_SYSTEM_PARAM).empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.message});
  }
}

TEST_F(DevInfoPage, AFailedReadShowsTheResultAndNeverWrites) {
  Seed();
  sim_->Script(proto::CMD_GET_SYSTEM_PARAM, sim::Fault::Status(95));
  auto& page = Open<COptPageGeneralDevInfo>();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_NE(boxes_.boxes[0].text.find("以上六项信息读取失败!"), std::string::npos);
  EXPECT_EQ(boxes_.boxes[0].caption, GetErrorText(static_cast<int32_t>(QEL_DVR_GetLastError())));
  EXPECT_FALSE(page.Loaded());
  EXPECT_FALSE(page.GetDlgItem(2146)->IsWindowEnabled());
  page.Dispatch(ui::Notification{ui::BN_CLICKED, 2146});  // even past the disabled button
  EXPECT_TRUE(Writes(proto::CMD_SET_DEVICE_IDENT).empty());
  EXPECT_TRUE(Writes(proto::CMD_SET_SYSTEM_PARAM).empty());

  // Restore after the device answers again reads both and reports it.
  boxes_.boxes.clear();
  ui::test::Click(page, 2232);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"恢复成功!"});
  EXPECT_TRUE(page.GetDlgItem(2146)->IsWindowEnabled());
}

TEST_F(DevInfoPage, SaveKeepsAnotherPagesEditOfTheSharedRecord) {
  Seed();
  auto& page = Open<COptPageGeneralDevInfo>();
  // The channel page saved its motion frame flag after this page read the record.
  GetOptionContext()->systemParam[2] = 0x33;
  ui::test::Pick(page, 2227, 0);
  ui::test::Click(page, 2146);
  const std::vector<Bytes> sent = Writes(proto::CMD_SET_SYSTEM_PARAM);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (Bytes{0, 0, 0x33, 1, 1, 200, 1, 0x5A}));
  EXPECT_EQ(GetOptionContext()->systemParam[0], 0);
}

// "前门DVR" and "大厅" in GBK; a remark holding bytes that are no GBK text.
Bytes GbkIdent() {
  Bytes b = Ident();
  std::memset(&b[4], 0, 64);
  std::memcpy(&b[4], "\xC7\xB0\xC3\xC5" "DVR", 7);
  std::memcpy(&b[20], "\xB4\xF3\xCC\xFC", 4);
  std::memcpy(&b[36], "ok\xFF\x80\xB0", 5);
  return b;
}

TEST_F(DevInfoPage, GbkTextsShowDecodedAndAnUntouchedFieldGoesBackByteForByte) {
  sim_->SetRecord(proto::CMD_GET_DEVICE_IDENT, GbkIdent());
  sim_->SetRecord(proto::CMD_GET_SYSTEM_PARAM, kParam);
  sim_->ClearRequests();
  auto& page = Open<COptPageGeneralDevInfo>();
  EXPECT_EQ(page.GetDlgItemText(2157), "前门DVR");
  EXPECT_EQ(page.GetDlgItemText(2226), "大厅");
  EXPECT_EQ(page.GetDlgItemText(2156), "ok\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  ui::test::Retype(page, 2225, "5");
  ui::test::Click(page, 2146);
  Bytes want = GbkIdent();
  Put32(want, 0, 5);
  EXPECT_EQ(Writes(proto::CMD_SET_DEVICE_IDENT), std::vector<Bytes>{want});
}

TEST_F(DevInfoPage, TypedChineseIsStoredAsGbkCutAtACharacterBoundary) {
  struct Case {
    const char* typed;
    std::string stored;  // the 16-byte name field
  };
  const Case cases[] = {
      // Eight characters fill the field's 16 bytes, without a terminator.
      {"后门一号机房监控", std::string("\xBA\xF3\xC3\xC5\xD2\xBB\xBA\xC5\xBB\xFA\xB7\xBF\xBC\xE0\xBF\xD8", 16)},
      // A character that would be cut in half stays out whole.
      {"A后门一号机房监控", std::string("A\xBA\xF3\xC3\xC5\xD2\xBB\xBA\xC5\xBB\xFA\xB7\xBF\xBC\xE0\0", 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Seed();
    auto& page = Open<COptPageGeneralDevInfo>();
    page.SetDlgItemText(2157, c.typed);
    ui::test::Click(page, 2146);
    const std::vector<Bytes> sent = Writes(proto::CMD_SET_DEVICE_IDENT);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::string(sent[0].begin() + 4, sent[0].begin() + 20), c.stored);
    // The rest of the record as read.
    const Bytes ident = Ident();
    Bytes rest = sent[0];
    std::copy(ident.begin() + 4, ident.begin() + 20, rest.begin() + 4);
    EXPECT_EQ(rest, ident);
  }
}

}  // namespace
}  // namespace qel::config
