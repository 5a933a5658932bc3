// The pages against the simulator's own records, as a user meets them on a
// fresh device: every page that checks ranges on save accepts what the device
// holds from the factory and writes it, and the device clock reads as a date.
#include <ctime>
#include <functional>

#include "page_fixture.h"
#include "pages/page_dev_info.h"
#include "pages/page_net_basic.h"
#include "pages/page_sub_stream.h"

namespace qel::config {
namespace {

struct FactoryCase {
  const char* name;
  std::function<ui::Dialog&(PageTest&)> open;
  int save;
  uint32_t writeCode;
  const char* saved;  // the page's success text
};
void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

class FactoryRecords : public PageTest, public ::testing::WithParamInterface<FactoryCase> {
 public:
  template <class P>
  static ui::Dialog& OpenPage(PageTest& t) {
    return static_cast<FactoryRecords&>(t).Open<P>();
  }
};

TEST_P(FactoryRecords, SaveOfTheRecordsAsReadIsAccepted) {
  const FactoryCase& c = GetParam();
  SetChannels(static_cast<uint32_t>(profile_.channels));
  boxes_.boxes.clear();
  ui::Dialog& page = c.open(*this);
  ASSERT_TRUE(BoxTexts().empty()) << BoxTexts()[0];
  sim_->ClearRequests();
  ui::test::Click(page, c.save);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.saved});
  EXPECT_FALSE(Writes(c.writeCode).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FactoryRecords,
    ::testing::Values(
        FactoryCase{"DeviceInformation", &FactoryRecords::OpenPage<COptPageGeneralDevInfo>, 2146,
                    proto::CMD_SET_SYSTEM_PARAM, "保存成功!"},
        FactoryCase{"Network", &FactoryRecords::OpenPage<COptPageGeneralNetBasicSet>, 2146,
                    proto::CMD_SET_NET_CONFIG, "保存成功!"},
        FactoryCase{"SubStream", &FactoryRecords::OpenPage<COptPageSceneSubStream>, 2004,
                    proto::CMD_SET_SUB_STREAM_CONFIG, "设置成功!"}),
    [](const auto& info) { return std::string(info.param.name); });

class FactoryDevice : public PageTest {};

// The user renames the device on the information page: the hidden system
// parameters go back as the device gave them, and the device takes them.
TEST_F(FactoryDevice, CanBeRenamed) {
  auto& page = Open<COptPageGeneralDevInfo>();
  sim_->ClearRequests();
  ui::test::Retype(page, 2157, "Gate");
  ui::test::Click(page, 2146);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"保存成功!"});
  ASSERT_FALSE(Writes(proto::CMD_SET_DEVICE_IDENT).empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Writes(proto::CMD_SET_DEVICE_IDENT)[0].data() + 4)), "Gate");
}

// The device clock is the host's local time (the simulator runs on the host),
// a valid date: read before and after the host's own clock is read.
TEST_F(FactoryDevice, ClockIsTheHostsLocalTime) {
  struct {
    uint16_t year, month, day, hour, minute, second;
    uint8_t reserved[4];
  } clock{};
  static_assert(sizeof clock == 16);
  const std::time_t before = std::time(nullptr);
  int returned = 0;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_TIME, &clock, sizeof clock, &returned));
  const std::time_t after = std::time(nullptr);
  std::tm t{};
  t.tm_year = clock.year - 1900;
  t.tm_mon = clock.month - 1;
  t.tm_mday = clock.day;
  t.tm_hour = clock.hour;
  t.tm_min = clock.minute;
  t.tm_sec = clock.second;
  t.tm_isdst = -1;
  std::tm check = t;
  const std::time_t read = std::mktime(&check);
  ASSERT_NE(read, static_cast<std::time_t>(-1));
  // A valid date: mktime moved none of the fields.
  EXPECT_EQ(check.tm_mon, t.tm_mon);
  EXPECT_EQ(check.tm_mday, t.tm_mday);
  EXPECT_EQ(check.tm_hour, t.tm_hour);
  EXPECT_GE(read, before - 1);
  EXPECT_LE(read, after + 1);
}

}  // namespace
}  // namespace qel::config
