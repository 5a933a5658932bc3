// The choice of pages and tree items over device kinds, capability flags,
// product codes and firmware, and the firmware test of the option context.
#include <gtest/gtest.h>

#include <cstring>

#include "option_context.h"
#include "prop_sheet.h"

namespace qel::config {
namespace {

// Describes a device for one table row. Brace lists fill the fields in order (kind, channels,
// flags, product, firmware), so {1, 4, 0, "6180001001", "V3.10B05"} changes all five, while {}
// keeps a 16-channel kind-1 device with no capabilities, an empty product code and firmware
// "V6.10B08D01".
struct Device {
  uint32_t kind = 1;
  uint32_t channels = 16;
  uint32_t flags = 0;  // bit n: capability n set
  const char* product = "";
  const char* firmware = "V6.10B08D01";
};

// Turns a Device into the DVR_BRIEF_INFO and 30-byte product-id buffer that FactsOf takes. Both
// start zeroed, so the firmware text copied with at most size-1 bytes stays terminated, and a
// product code shorter than 30 bytes, such as "6180003001XYZ", is followed by zeros.
DeviceFacts Facts(const Device& d) {
  DVR_BRIEF_INFO b{};
  b.dwDeviceSubType = d.kind;
  b.dwChannels = d.channels;
  // Each capability entry gets 0 or 1 from its own bit: with flags = Bit(DVR_CAP_SUB_STREAM), only
  // dwCapability[DVR_CAP_SUB_STREAM] is 1.
  for (int f = 0; f < DVR_CAP_COUNT; ++f) b.dwCapability[f] = (d.flags >> f) & 1;
  std::strncpy(b.szFirmwareVersion, d.firmware, sizeof b.szFirmwareVersion - 1);
  uint8_t pid[30] = {};
  std::memcpy(pid, d.product, std::strlen(d.product));
  return FactsOf(b, pid);
}

// The capability index must be below 32 for the shift to be defined.
constexpr uint32_t Bit(int capability) { return 1u << capability; }

// The name also becomes the gtest parameter name through the instantiation's lambda, so it may
// hold only letters, digits and underscores.
struct ChoiceCase {
  const char* name;
  Device device;
  std::vector<std::string> pages;  // from index 4 on ("..." skips the always-same ones)
  // Expected number of entries PlanTree returns for the device.
  size_t treeItems;
};

// The pages a plain recorder gets from index 4 on; With builds the longer lists from it.
const std::vector<std::string> kRecorderTail = {"COptPageRecordAdvance", "COptPageScenePatrol", "COptPagePtzCtrlDvs",
                                                "COptPageUartCtrl", "COptpageAlarmSetDVS", "COptPageGenralManUser"};

class PageChoice : public ::testing::TestWithParam<ChoiceCase> {};

// Checks the fixed first and fourth pages, compares everything from index 4 on with the row, then
// checks that every tree entry's page index falls inside the chosen page list, naming the entry's
// text when one does not.
TEST_P(PageChoice, PagesFromIndexFour) {
  const ChoiceCase& c = GetParam();
  const std::vector<std::string> pages = ChoosePages(Facts(c.device));
  ASSERT_GE(pages.size(), 4u);
  EXPECT_EQ(pages[0], "COptPageGeneralSysStatus");
  EXPECT_EQ(pages[3], "COptPageSceneChannel");
  EXPECT_EQ(std::vector<std::string>(pages.begin() + 4, pages.end()), c.pages);
  const std::vector<TreeEntry> tree = PlanTree(Facts(c.device));
  EXPECT_EQ(tree.size(), c.treeItems);
  for (const TreeEntry& e : tree) EXPECT_LT(e.page, static_cast<int>(pages.size())) << e.text;
}

// head is taken by value, so kRecorderTail itself is never changed: With(kRecorderTail,
// {"COptKT301SVideo"}) gives a new list of seven names.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& more) {
  head.insert(head.end(), more.begin(), more.end());
  return head;
}

// The rows cover firmware limits on both sides: KT301 B04 gives the G page and B05 the S page, and
// behaviour-flag firmware before B15 gives COptConductVideo. The last row shows a product code
// outranking a flag: with the guard-post bit and code 6180002001, the final page is
// COptKT301MVideo, not COptPageArmyDectVideo.
INSTANTIATE_TEST_SUITE_P(
    Table, PageChoice,
    ::testing::Values(
        ChoiceCase{"recorder", {}, kRecorderTail, 12},
        ChoiceCase{"sub_stream", {1, 16, Bit(DVR_CAP_SUB_STREAM)},
                   {"COptPageSceneSubStream", "COptPageScenePatrol", "COptPagePtzCtrlDvs", "COptPageUartCtrl",
                    "COptpageAlarmSetDVS", "COptPageGenralManUser"},
                   12},
        ChoiceCase{"alarm_host_bank", {2, 8, Bit(DVR_CAP_FW_BANK_ATM)},
                   {"COptPageRecordAdvance", "COptPageScenePatrol", "COptPagePtzCtrlIA", "OptPageDVSDevConfig",
                    "COptpageSentryAlarmSet", "COptPageGenralManUser", "COptPageBankDectVideo",
                    "OptPageDVSAlarmInZone", "OptPageDVSAlarmOutRelate", "OptPageDVSSceneSwitch",
                    "OptPageDVSNVRGroup"},
                   19},
        ChoiceCase{"video_server_kt301m", {4, 4, 0, "6180002001"},
                   With(kRecorderTail, {"COptKT301MVideo", "OptPageDVSNVRGroup"}), 16},
        ChoiceCase{"video_server_8_channels", {4, 8, 0}, kRecorderTail, 12},
        ChoiceCase{"kt301_b05_itself", {1, 4, 0, "6180001001", "V3.10B05"}, With(kRecorderTail, {"COptKT301SVideo"}),
                   14},
        ChoiceCase{"kt301_b04", {1, 4, 0, "6180001001", "V3.10B04"}, With(kRecorderTail, {"COptKT301GVideo"}), 14},
        // Compared with case: lower-case "v" sorts after "V", so even a B04 text
        // in lower case is not smaller (without case it would be).
        ChoiceCase{"kt301_lower_case_b04_compares_with_case", {1, 4, 0, "6180001001", "v3.10b04"},
                   With(kRecorderTail, {"COptKT301SVideo"}), 14},
        ChoiceCase{"kt301s_code_case", {1, 4, 0, "6180003001XYZ"}, With(kRecorderTail, {"COptKT301SVideo"}), 14},
        ChoiceCase{"guard_post", {1, 4, Bit(DVR_CAP_FW_GUARD_POST)},
                   {"COptPageRecordAdvance", "COptPageScenePatrol", "COptPagePtzCtrlIA", "COptPageUartCtrl",
                    "COptpageSentryAlarmSet", "COptPageGenralManUser", "COptPageArmyDectVideo"},
                   14},
        ChoiceCase{"behaviour_before_b15", {1, 4, Bit(DVR_CAP_FW_BEHAVIOUR), "", "v3.10b14x"},
                   {"COptPageRecordAdvance", "COptPageScenePatrol", "COptPagePtzCtrlDvs", "COptPageUartCtrl",
                    "COptpageSentryAlarmSet", "COptPageGenralManUser", "COptConductVideo"},
                   14},
        ChoiceCase{"behaviour_b15", {1, 4, Bit(DVR_CAP_FW_BEHAVIOUR), "", "V3.10B15"},
                   {"COptPageRecordAdvance", "COptPageScenePatrol", "COptPagePtzCtrlDvs", "COptPageUartCtrl",
                    "COptpageSentryAlarmSet", "COptPageGenralManUser", "COptAlgSceneObjVideo"},
                   14},
        ChoiceCase{"product_code_before_flags", {1, 4, Bit(DVR_CAP_FW_GUARD_POST), "6180002001"},
                   {"COptPageRecordAdvance", "COptPageScenePatrol", "COptPagePtzCtrlIA", "COptPageUartCtrl",
                    "COptpageSentryAlarmSet", "COptPageGenralManUser", "COptKT301MVideo"},
                   14}),
    [](const auto& info) { return std::string(info.param.name); });

// For the alarm host, index 7 is OptPageDVSDevConfig, 10 is COptPageBankDectVideo, 11 is
// OptPageDVSAlarmInZone and 14 is OptPageDVSNVRGroup. Two items, "7061" and "报警防区", both open page
// 11.
TEST(PageTree, AlarmHostItemsOpenTheirPages) {
  const std::vector<TreeEntry> t = PlanTree(Facts({2, 8, Bit(DVR_CAP_FW_BANK_ATM)}));
  auto page = [&](const std::string& text) {
    for (const TreeEntry& e : t) {
      // Returns the first entry with that text; a missing text gives -1, which fails the
      // comparison instead of reading past the list.
      if (e.text == text) return e.page;
    }
    return -1;
  };
  EXPECT_EQ(page("串口"), 7);
  EXPECT_EQ(page("视频分析"), 10);
  EXPECT_EQ(page("7061"), 11);
  EXPECT_EQ(page("报警防区"), 11);
  EXPECT_EQ(page("设备参数"), 14);
  // In the KT301M video server's list, index 10 is COptKT301MVideo and index 11 is
  // OptPageDVSNVRGroup, which is what the last tree item opens.
  const std::vector<TreeEntry> s = PlanTree(Facts({4, 4, 0, "6180002001"}));
  EXPECT_EQ(s[s.size() - 2].text, "KT30X");
  EXPECT_EQ(s.back().page, 11);
  EXPECT_EQ(PlanTree(Facts({1, 4, Bit(DVR_CAP_SUB_STREAM)}))[6].text, "码流参数");
}

// Shows that the check passes for lower-case text and for other versions before B09. It rejects a
// cut-off "B0", a B08 version and any text while briefValid is 0, and a null context gives 0.
TEST(OptionContext, B09Firmware) {
  OPTION_CONTEXT c;
  struct {
    const char* fw;
    int valid;
    int want;
  } cases[] = {{"v6.10b09d02", 1, 1}, {"V6.03B09", 1, 1}, {"V6.10B0", 1, 0}, {"V6.10B08", 1, 0}, {"V6.10B09", 0, 0}};
  for (const auto& k : cases) {
    c.briefValid = k.valid;
    // Zeroes the whole buffer so no bytes from a longer earlier case stay behind the shorter text.
    std::memset(c.brief.szFirmwareVersion, 0, sizeof c.brief.szFirmwareVersion);
    std::strcpy(c.brief.szFirmwareVersion, k.fw);
    EXPECT_EQ(IsB09Firmware(&c), k.want) << k.fw;
  }
  EXPECT_EQ(IsB09Firmware(nullptr), 0);
}

}  // namespace
}  // namespace qel::config
