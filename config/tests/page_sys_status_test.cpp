// The system status page: identity and brief facts, the device clock on the
// manual clock, the record-time range and the name tables.
#include "pages/page_sys_status.h"

#include <cstring>

#include "page_fixture.h"
#include "qel/clock.h"

namespace qel::config {
namespace {

// 68 bytes: the 32-bit number at 0, 16-byte text fields at 4 and 20, and a 32-byte remark at 36
// that runs to the record's end.
Bytes Ident(uint32_t number) {
  Bytes b(68, 0);
  Put32(b, 0, number);
  std::memcpy(&b[4], "Gate", 4);
  std::memcpy(&b[20], "Hall 3", 6);
  std::memset(&b[36], 'r', 32);  // a full remark has no terminator
  return b;
}

Bytes Time(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  // Six 16-bit fields, year through second, followed by four 0xEE filler bytes.
  Bytes b(16, 0xEE);
  const uint16_t f[] = {year, month, day, hour, minute, second};
  for (int i = 0; i < 6; ++i) Put16(b, i * 2, f[i]);
  return b;
}

class SysStatusPage : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    OPTION_CONTEXT* c = GetOptionContext();
    c->briefValid = 1;
    c->brief.dwDeviceType = 6001;
    c->brief.dwDeviceSubType = 1;
    // This state shows as "网络错误" on 2218.
    c->brief.dwRecorderState = 0x80008004;
    c->brief.dwVideoInputs = 8;
    c->brief.dwMaxDisks = 4;
    std::strcpy(c->brief.szFirmwareVersion, "V6.10B08");
  }
  ManualClock clock_;
  // Declared after clock_, so it is built after the clock it points to and destroyed before it;
  // while it lives, the page's timers run on clock_.
  ScopedClock scoped_{&clock_};
};

TEST_F(SysStatusPage, ShowsTheIdentityAndTheBriefFacts) {
  sim_->SetRecord(proto::CMD_GET_DEVICE_IDENT, Ident(12));
  sim_->ClearRequests();
  auto& page = Open<COptPageGeneralSysStatus>();
  EXPECT_TRUE(boxes_.boxes.empty());
  // The number 12 is shown as four digits, "0012", while 12345 keeps only its last four, "2345".
  EXPECT_EQ(page.GetDlgItemText(2204), "0012");
  EXPECT_EQ(page.GetDlgItemText(2207), "Gate");
  EXPECT_EQ(page.GetDlgItemText(2216), "Hall 3");
  EXPECT_EQ(page.GetDlgItemText(2209), std::string(32, 'r'));
  EXPECT_EQ(page.GetDlgItemText(2206), "录像机");
  EXPECT_EQ(page.GetDlgItemText(2203), "6001");
  EXPECT_EQ(page.GetDlgItemText(2218), "网络错误");
  EXPECT_EQ(page.GetDlgItemText(2215), "8");
  EXPECT_EQ(page.GetDlgItemText(2221), "8");
  EXPECT_EQ(page.GetDlgItemText(2219), "4");
  EXPECT_EQ(page.GetDlgItemText(2208), "V6.10B08");
  // The page only reads.
  for (const sim::SimRequest& r : sim_->Requests()) {
    // Every other request must be one of the two reads, so the page writes nothing.
    if (r.code == proto::CMD_KEEPALIVE) continue;  // the session's own, at any time
    EXPECT_TRUE(r.code == proto::CMD_GET_DEVICE_IDENT || r.code == proto::CMD_GET_TIME) << r.code;
  }
}

TEST_F(SysStatusPage, DeviceNumberShowsItsLastFourDigits) {
  sim_->SetRecord(proto::CMD_GET_DEVICE_IDENT, Ident(12345));
  EXPECT_EQ(Open<COptPageGeneralSysStatus>().GetDlgItemText(2204), "2345");
}

TEST_F(SysStatusPage, TheDeviceClockRunsOnThePlatformClock) {
  sim_->SetRecord(proto::CMD_GET_TIME, Time(2026, 12, 14, 10, 20, 59));
  auto& page = Open<COptPageGeneralSysStatus>();
  EXPECT_EQ(page.GetDlgItemText(2213), "2026-12-14 10:20:59");
  clock_.Advance(499);
  ui::FireDueTimers();
  // The display follows whole elapsed seconds on the clock, not timer firings. After 499 ms and
  // then 500 ms it still shows :59. At 1000 ms it shows 10:21:00, and an hour later 11:21:00.
  EXPECT_EQ(page.GetDlgItemText(2213), "2026-12-14 10:20:59");
  clock_.Advance(1);
  ui::FireDueTimers();
  EXPECT_EQ(page.GetDlgItemText(2213), "2026-12-14 10:20:59");
  clock_.Advance(500);
  ui::FireDueTimers();
  EXPECT_EQ(page.GetDlgItemText(2213), "2026-12-14 10:21:00");
  clock_.Advance(3600 * 1000);
  ui::FireDueTimers();
  EXPECT_EQ(page.GetDlgItemText(2213), "2026-12-14 11:21:00");
}

TEST_F(SysStatusPage, AYearBefore1900RunsTheClockFrom1970) {
  sim_->SetRecord(proto::CMD_GET_TIME, Time(1899, 1, 1, 0, 0, 0));
  auto& page = Open<COptPageGeneralSysStatus>();
  clock_.Advance(2000);
  ui::FireDueTimers();
  // The clock starts from 1970-01-01 00:00:00 in place of the year 1899, so 2000 ms later it shows
  // 00:00:02.
  EXPECT_EQ(page.GetDlgItemText(2213), "1970-01-01 00:00:02");
}

TEST_F(SysStatusPage, FailedReadsLeaveTheirFieldsEmpty) {
  sim_->Script(proto::CMD_GET_DEVICE_IDENT, sim::Fault::Status(95));
  sim_->Script(proto::CMD_GET_TIME, sim::Fault::Status(95));
  auto& page = Open<COptPageGeneralSysStatus>();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // Both failures end in a single box. The number field and the clock stay empty, even after a
  // second passes.
  EXPECT_NE(boxes_.boxes[0].text.find("以上四项信息读取失败!"), std::string::npos);
  EXPECT_FALSE(boxes_.boxes[0].caption.empty());
  EXPECT_EQ(page.GetDlgItemText(2204), "");
  clock_.Advance(1000);
  ui::FireDueTimers();
  EXPECT_EQ(page.GetDlgItemText(2213), "");
}

TEST_F(SysStatusPage, RecordTimesSpanTheDisksWithBothTimes) {
  GetOptionContext()->brief.dwCapability[DVR_CAP_MULTI_MASK] = 1;
  Bytes run(448, 0);
  // Each disk has a 20-byte record starting at offset 288, with its earliest time at +12 and its
  // latest at +16, as 32-bit seconds.
  auto disk = [&](int i, uint32_t earliest, uint32_t latest) {
    Put32(run, 288 + i * 20 + 12, earliest);
    Put32(run, 288 + i * 20 + 16, latest);
  };
  disk(0, 1700000000, 1700003600);
  disk(1, 1600000000, 0);  // counted only with both times
  disk(5, 1690000000, 1710000000);
  sim_->Script(proto::CMD_GET_RUN_INFO, sim::Fault::Reply(run));
  auto& page = Open<COptPageGeneralSysStatus>();
  // The earliest is the lower of disks 0 and 5, 1690000000, shown as 2023-07-22 04:26:40. Disk 1
  // would have given 1600000000, but it lacks a latest time.
  EXPECT_EQ(page.GetDlgItemText(2220), "2023-07-22 04:26:40");
  // The latest is the highest, disk 5's 1710000000, shown as 2024-03-09 16:00:00.
  EXPECT_EQ(page.GetDlgItemText(2223), "2024-03-09 16:00:00");
}

TEST(SysStatusNames, KindsStatesAndTimeFormats) {
  EXPECT_EQ(DeviceKindName(4), "传输盒");
  // A kind with no name is shown as its number.
  EXPECT_EQ(DeviceKindName(7), "7");
  EXPECT_EQ(RecorderStateName(0), "未知状态");
  EXPECT_EQ(RecorderStateName(0x8004), "录像状态");
  EXPECT_EQ(RecorderStateName(0x4), "会话");
  // SYSTEMTIME field order is year, month, day of week, day, hour, minute, second, milliseconds;
  // the day of week 0 is never printed.
  const SYSTEMTIME t{2026, 3, 0, 4, 5, 6, 7, 0};
  EXPECT_EQ(FormatTime("%04d-%02d-%02d %02d:%02d:%02d", t), "2026-03-04 05:06:07");
  // The six fields fill the %d items in order, year first, so a bare "%d" in third place gives 4.
  EXPECT_EQ(FormatTime("%02d/%02d/%d", t), "2026/03/4");
  // A translated format is only filled, never given to printf.
  EXPECT_EQ(FormatTime("%s %n %d%% %d %d %d %d %d %d", t), "%s %n 2026% 3 4 5 6 7 %d");
}

}  // namespace
}  // namespace qel::config
