// The serial-port page against the simulator: each port's rate changed alone,
// the other bytes written back as read.
#include "pages/page_serial.h"

#include "page_fixture.h"
#include "qel/ui/controls.h"

namespace qel::config {
namespace {

// Byte 3 is port 0's rate index and byte 7 is port 1's. The other bytes are patterned so any
// change to them shows.
const Bytes kSerial = {0x11, 0x22, 0x33, 2, 0x44, 0x55, 0x66, 7};

class SerialPage : public PageTest {
 protected:
  COptPageUartCtrl& OpenSeeded(Bytes record = kSerial) {
    // Seeds the read reply. Requests and boxes are cleared so only this page's are checked.
    sim_->SetRecord(proto::CMD_GET_SERIAL_CONFIG, std::move(record), 8);
    sim_->ClearRequests();
    boxes_.boxes.clear();
    return Open<COptPageUartCtrl>();
  }
  std::vector<Bytes> Sent() const { return Writes(proto::CMD_SET_SERIAL_CONFIG); }
};

TEST_F(SerialPage, UnchangedApplySendsTheRecordAsRead) {
  auto& page = OpenSeeded();
  // Port 0 is shown first, with its rate index 2 from byte 3; 2365 applies.
  EXPECT_EQ(page.Item<ui::ComboBox>(2057)->GetCurSel(), 2);
  ui::test::Click(page, 2365);
  EXPECT_EQ(Sent(), std::vector<Bytes>{kSerial});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存成功!"});
}

TEST_F(SerialPage, EachEditChangesExactlyItsBytes) {
  const std::vector<SingleEdit> edits = {
      {"rs485", [](ui::Dialog& d) { ui::test::Pick(d, 2057, 5); }, {{3, 5}}},
      {"rs232",
       [](ui::Dialog& d) {
         // Port index 1 shows byte 7, so rate index 0 lands there.
         ui::test::Pick(d, 2056, 1);
         ui::test::Pick(d, 2057, 0);
       },
       {{7, 0}}},
      // A rate chosen and not applied is forgotten when the port changes.
      {"switch_back",
       [](ui::Dialog& d) {
         // Rate 6 is picked on port 0 but not applied before the port changes, so the save sends
         // the record unchanged.
         ui::test::Pick(d, 2057, 6);
         ui::test::Pick(d, 2056, 1);
         ui::test::Pick(d, 2056, 0);
       },
       {}},
  };
  for (const SingleEdit& e : edits) {
    SCOPED_TRACE(e.name);
    auto& page = OpenSeeded();
    e.act(page);
    ui::test::Click(page, 2365);
    EXPECT_EQ(Sent(), std::vector<Bytes>{WithBytes(kSerial, e.bytes)});
  }
}

TEST_F(SerialPage, AnIndexOutsideTheListIsKept) {
  Bytes read = kSerial;
  // 9 lies past the rate list, so no selection is shown and 9 is written back.
  read[3] = 9;
  auto& page = OpenSeeded(read);
  EXPECT_EQ(page.Item<ui::ComboBox>(2057)->GetCurSel(), -1);
  ui::test::Click(page, 2365);
  EXPECT_EQ(Sent(), std::vector<Bytes>{read});
}

TEST_F(SerialPage, AFailedReadShowsTheMessageAndNeverWrites) {
  sim_->Script(proto::CMD_GET_SERIAL_CONFIG, sim::Fault::Status(95));
  auto& page = OpenSeeded();
  // Unlike the other pages' read failures, this message carries no error text.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取串口信息失败!"});
  EXPECT_EQ(page.Item<ui::ComboBox>(2057)->GetCurSel(), -1);
  EXPECT_FALSE(page.GetDlgItem(2365)->IsWindowEnabled());
  // Dispatch reaches the handler past the disabled button, so the handler must refuse on its own.
  page.Dispatch(ui::Notification{ui::BN_CLICKED, 2365});
  EXPECT_TRUE(Sent().empty());
}

TEST_F(SerialPage, AFailedWriteIsReported) {
  auto& page = OpenSeeded();
  sim_->Script(proto::CMD_SET_SERIAL_CONFIG, sim::Fault::Status(95));
  ui::test::Click(page, 2365);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"设置串口信息失败!"});
}

}  // namespace
}  // namespace qel::config
