// The simulator's own answers to the log search, disk query, PTZ presets and
// cruise paths, slave processors and the read-back of written states.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "qel/devicesim/devicesim.h"
#include "raw_client.h"
#include "records.h"

namespace qel::sim {
namespace {

using namespace qel::proto;
using test::RawClient;
using test::RawReply;
using test::ReadOutcome;
using Bytes = std::vector<uint8_t>;

// Drives a simulated device through a raw client logged in on its command port and checks each
// reply's status and payload bytes at fixed offsets. Each test boots a DeviceSim from a profile
// first, then sends hand-built payloads. Some checks read state through the simulator's own
// accessors instead of a reply. Covered: log search with paging and filters, the disk table, PTZ
// channel checks, presets and cruise points, slave processors, and settings written then read
// back. U32 reads four bytes at an offset in host byte order.
uint32_t U32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

// Appends v least significant byte first, so 0x00000102 becomes 02 01 00 00; every request payload
// below is built this way.
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A device with a given profile and one raw client logged in to it.
class FamilyTest : public ::testing::Test {
 protected:
  // Replaces any earlier simulator, starts it, connects the client to its command port and logs
  // in, a result of 0 counting as success; sim_ is empty until this runs.
  void Boot(const DeviceProfile& profile = DeviceProfile()) {
    sim_ = std::make_unique<DeviceSim>(profile);
    ASSERT_TRUE(sim_->Start());
    ASSERT_TRUE(client_.Connect(sim_->CommandPort()));
    ASSERT_EQ(client_.Login("admin", "123456"), 0);
  }
  // One call; the reply's status and payload.
  RawReply Call(uint32_t code, const Bytes& payload) {
    RawReply reply;
    // EXPECT rather than ASSERT lets the helper still return; on a transport failure the reply
    // keeps its default contents.
    EXPECT_EQ(client_.Call(code, payload, &reply), ReadOutcome::Ok);
    return reply;
  }

  std::unique_ptr<DeviceSim> sim_;
  RawClient client_;
};

// ---- log search ---------------------------------------------------------------------

Bytes LogQuery(const std::string& filter, uint32_t start, uint32_t end, uint8_t sel1, uint8_t sel2,
               uint16_t page) {
  // A 16-byte zero-padded filter text, start and end times, two selector bytes and a page number,
  // low byte first: 28 bytes.
  Bytes q(16, 0);
  std::memcpy(q.data(), filter.data(), filter.size());
  PutU32(q, start);
  PutU32(q, end);
  q.push_back(sel1);
  q.push_back(sel2);
  q.push_back(static_cast<uint8_t>(page));
  q.push_back(static_cast<uint8_t>(page >> 8));
  return q;
}

// A log of n entries: time 1000 + i, kind 1 + i % 3, sub-kind 1, text "event i".
DeviceProfile ProfileWithLog(size_t n) {
  DeviceProfile p;
  // Clearing drops the default profile's own entries, so only these n remain; entry 4 is time
  // 1004, kind 2, text "event 4".
  p.log.clear();
  for (size_t i = 0; i < n; ++i) {
    p.log.push_back({static_cast<uint32_t>(1000 + i), static_cast<uint8_t>(1 + i % 3), 1,
                     "event " + std::to_string(i)});
  }
  return p;
}

struct LogCase {
  const char* name;
  std::string filter;
  uint32_t start, end;
  uint8_t sel1, sel2;
  uint16_t page;
  // Expected values at payload offsets 0 (matches), 8 (pages) and 16 (entries on the requested
  // page).
  uint32_t matches, pages, count;
  uint32_t firstTime;  // time of the page's first entry (when count > 0)
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogPages : public FamilyTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogPages, TotalsCountAndEntries) {
  // 120 entries at 50 per page make 3 pages numbered from 0; page 2 holds the last 20, from time
  // 1100.
  Boot(ProfileWithLog(120));
  const LogCase& c = GetParam();
  RawReply r = Call(CMD_FIND_LOGS, LogQuery(c.filter, c.start, c.end, c.sel1, c.sel2, c.page));
  ASSERT_EQ(r.command.status, 0);
  // The reply is one whole LOG_PAGE however many entries match; entries start at offset 24, each
  // kSimLogEntryBytes long with its time first.
  ASSERT_EQ(r.payload.size(), sizeof(LOG_PAGE));
  EXPECT_EQ(U32(r.payload, 0), c.matches);
  EXPECT_EQ(U32(r.payload, 8), c.pages);
  ASSERT_EQ(U32(r.payload, 16), c.count);
  if (c.count > 0) {
    EXPECT_EQ(U32(r.payload, 24), c.firstTime);
  }
  // Slots after the page's entries stay zero.
  for (size_t i = 24 + c.count * kSimLogEntryBytes; i < r.payload.size(); ++i) ASSERT_EQ(r.payload[i], 0) << i;
}

// An all-ones time leaves that end of the range open.
constexpr uint32_t kAny = 0xFFFFFFFF;
// Selector 2 keeps kind 2, i % 3 == 1, giving 40 entries from 1001; every sub-kind is 1, so
// sub-kind 2 finds none and 0 pages; 1010 to 1019 includes both ends for 10; "event 11" is
// contained in itself and in "event 110" to "event 119", making 11. Past the last page the totals
// still come back with a count of 0.
INSTANTIATE_TEST_SUITE_P(
    Queries, LogPages,
    ::testing::Values(LogCase{"FirstPage", "", kAny, kAny, 0, 0, 0, 120, 3, 50, 1000},
                      LogCase{"LastPage", "", kAny, kAny, 0, 0, 2, 120, 3, 20, 1100},
                      LogCase{"BeyondTheLastPage", "", kAny, kAny, 0, 0, 3, 120, 3, 0, 0},
                      LogCase{"FirstSelectorIsTheKind", "", kAny, kAny, 2, 0, 0, 40, 1, 40, 1001},
                      LogCase{"SecondSelectorIsTheSubKind", "", kAny, kAny, 0, 2, 0, 0, 0, 0, 0},
                      LogCase{"TimeRangeInclusive", "", 1010, 1019, 0, 0, 0, 10, 1, 10, 1010},
                      LogCase{"FilterText", "event 11", kAny, kAny, 0, 0, 0, 11, 1, 11, 1011}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FamilyTest, LogEntryLayout) {
  Boot();
  // In the default profile only log[1] contains "alarm"; its entry shows time at 0, kind at 4,
  // sub-kind at 5 and text from 8.
  RawReply r = Call(CMD_FIND_LOGS, LogQuery("alarm", kAny, kAny, 0, 0, 0));
  ASSERT_EQ(r.command.status, 0);
  ASSERT_EQ(U32(r.payload, 16), 1u);
  const uint8_t* e = r.payload.data() + 24;
  EXPECT_EQ(U32(r.payload, 24), DeviceProfile().log[1].time);
  EXPECT_EQ(e[4], 2);
  EXPECT_EQ(e[5], 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(e + 8), "alarm input 1");
}

TEST_F(FamilyTest, LongLogTextIsCutToItsField) {
  DeviceProfile p = ProfileWithLog(0);
  // Of 60 characters the text field keeps 35 and a terminator; the following slot stays zero, so
  // nothing spills into it.
  p.log.push_back({5, 1, 1, std::string(60, 'x')});
  Boot(p);
  RawReply r = Call(CMD_FIND_LOGS, LogQuery("", kAny, kAny, 0, 0, 0));
  ASSERT_EQ(U32(r.payload, 16), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.payload.data() + 24 + 8)), std::string(35, 'x'));
  EXPECT_EQ(r.payload[24 + kSimLogEntryBytes], 0);
}

TEST_F(FamilyTest, NoLogIsRefused) {
  Boot(ProfileWithLog(0));
  // An empty log is answered with kStatusNoLog rather than an empty page.
  EXPECT_EQ(Call(CMD_FIND_LOGS, LogQuery("", kAny, kAny, 0, 0, 0)).command.status, kStatusNoLog);
}

// ---- disks ------------------------------------------------------------------------------

TEST_F(FamilyTest, DiskEntriesFollowTheProfile) {
  DeviceProfile p;
  p.maxDisks = 3;
  p.startDisk = 1;
  Boot(p);
  // Each of the kDiskEntries entries has its index at byte 0, a flag at byte 2 set for the first
  // maxDisks, and a flag at byte 22 set only on startDisk.
  RawReply r = Call(CMD_GET_DISK_INFO, {255, 0, 0, 0});
  ASSERT_EQ(r.command.status, 0);
  ASSERT_EQ(r.payload.size(), kDiskEntries * sizeof(DISK_ENTRY));
  for (size_t d = 0; d < kDiskEntries; ++d) {
    const uint8_t* e = r.payload.data() + d * sizeof(DISK_ENTRY);
    EXPECT_EQ(e[0], d);
    EXPECT_EQ(e[2], d < 3 ? 1 : 0) << d;
    EXPECT_EQ(e[22], d == 1 ? 1 : 0) << d;
  }
}

TEST_F(FamilyTest, NoMoreThanEightDisks) {
  DeviceProfile p;
  p.maxDisks = 12;
  Boot(p);
  RawReply r = Call(CMD_GET_DISK_INFO, {255, 0, 0, 0});
  // Asking for 12 still gives kDiskEntries entries, with index 7 set.
  ASSERT_EQ(r.payload.size(), kDiskEntries * sizeof(DISK_ENTRY));
  EXPECT_EQ(r.payload[7 * sizeof(DISK_ENTRY) + 2], 1);
}

// ---- PTZ ----------------------------------------------------------------------------------

Bytes Target(uint32_t target, uint32_t command) {
  Bytes b;
  PutU32(b, target);
  PutU32(b, command);
  return b;
}

struct PtzStatusCase {
  const char* name;
  uint32_t code;
  Bytes payload;
  uint16_t status;
};
void PrintTo(const PtzStatusCase& c, std::ostream* os) { *os << c.name; }

class PtzStatus : public FamilyTest, public ::testing::WithParamInterface<PtzStatusCase> {};

TEST_P(PtzStatus, ChannelsOfTheProfileOnly) {
  Boot();  // 4 channels
  EXPECT_EQ(Call(GetParam().code, GetParam().payload).command.status, GetParam().status);
}

// Control targets carry a zero-based channel in the low byte, so 0xAA03 is channel 4 and 0xAA04
// the refused channel 5, while 0xAA10 passes; preset, cruise and track requests carry a one-based
// channel in the first byte, so 0 and 5 are refused.
INSTANTIATE_TEST_SUITE_P(
    Targets, PtzStatus,
    ::testing::Values(PtzStatusCase{"ControlChannel4", CMD_PTZ_CONTROL, Target(0xAA03, 11), 0},
                      PtzStatusCase{"ControlChannel5", CMD_PTZ_CONTROL, Target(0xAA04, 11), kStatusBadChannel},
                      PtzStatusCase{"ControlChannel16", CMD_PTZ_CONTROL, Target(0xAA0F, 0), kStatusBadChannel},
                      PtzStatusCase{"LocalControlCode", CMD_PTZ_CONTROL, Target(0xAA10, 1), 0},
                      PtzStatusCase{"PresetChannel0", CMD_PTZ_PRESET, {0, 1, 3, 0}, kStatusBadChannel},
                      PtzStatusCase{"PresetChannel5", CMD_PTZ_PRESET, {5, 1, 3, 0}, kStatusBadChannel},
                      PtzStatusCase{"CruiseChannel5", CMD_PTZ_ADD_CRUISE_POS, {5, 0, 0, 0, 1, 1, 0, 0},
                                    kStatusBadChannel},
                      PtzStatusCase{"DelCruiseChannel5", CMD_PTZ_DEL_CRUISE_POS, {5, 0, 0, 0}, kStatusBadChannel},
                      PtzStatusCase{"CruiseStartChannel4", CMD_PTZ_CRUISE_START, {4, 1, 0, 0}, 0},
                      PtzStatusCase{"CruiseStopChannel0", CMD_PTZ_CRUISE_STOP, {0, 1, 0, 0}, kStatusBadChannel},
                      PtzStatusCase{"TrackChannel1", CMD_PTZ_TRACK, {1, 3, 0, 0}, 0},
                      PtzStatusCase{"TrackChannel5", CMD_PTZ_TRACK, {5, 1, 0, 0}, kStatusBadChannel}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FamilyTest, PresetsAreKeptPerChannel) {
  Boot();
  // Request is channel, action, preset, 0 with actions 1 set, 2 delete, 3 go to; channel 2 gets 7,
  // 3, 9 and loses 7, going to 9 changes nothing, so it reads 3, 9 while channels 3 and 1 are kept
  // apart.
  for (uint8_t preset : {7, 3, 9}) ASSERT_EQ(Call(CMD_PTZ_PRESET, {2, 1, preset, 0}).command.status, 0);
  ASSERT_EQ(Call(CMD_PTZ_PRESET, {3, 1, 1, 0}).command.status, 0);
  ASSERT_EQ(Call(CMD_PTZ_PRESET, {2, 2, 7, 0}).command.status, 0);  // delete
  ASSERT_EQ(Call(CMD_PTZ_PRESET, {2, 3, 9, 0}).command.status, 0);  // go to
  EXPECT_EQ(sim_->PtzPresets(2), (Bytes{3, 9}));
  EXPECT_EQ(sim_->PtzPresets(3), (Bytes{1}));
  EXPECT_TRUE(sim_->PtzPresets(1).empty());
}

TEST_F(FamilyTest, CruiseTableShowsConfirmedPoints) {
  Boot();
  // A point is channel, path, point, 0, then four bytes stored as given; gone is added, then
  // deleted by its first four bytes.
  const Bytes a{1, 2, 1, 0, 5, 6, 0x34, 0x12};
  const Bytes b{1, 0, 3, 0, 7, 8, 9, 0};
  const Bytes c{4, 1, 1, 0, 2, 2, 2, 0};
  const Bytes gone{4, 1, 2, 0, 3, 3, 3, 0};
  for (const Bytes& p : {a, b, c, gone}) ASSERT_EQ(Call(CMD_PTZ_ADD_CRUISE_POS, p).command.status, 0);
  ASSERT_EQ(Call(CMD_PTZ_DEL_CRUISE_POS, {4, 1, 2, 0}).command.status, 0);

  RawReply before = Call(CMD_PTZ_GET_ALL_CRUISE_PATH, {});
  // Added points stay invisible until the path is confirmed.
  ASSERT_EQ(before.payload, Bytes(kSimCruiseTableBytes, 0));  // not confirmed yet

  ASSERT_EQ(Call(CMD_PTZ_CONFIRM_CRUISE_PATH, {}).command.status, 0);
  RawReply r = Call(CMD_PTZ_GET_ALL_CRUISE_PATH, {});
  ASSERT_EQ(r.payload.size(), kSimCruiseTableBytes);
  Bytes expected(kSimCruiseTableBytes, 0);
  // Channel n owns the block at (n - 1) * perChannel; points are packed from its start in path
  // order, so b on path 0 precedes a on path 2.
  const size_t perChannel = kSimCruisePointsPerChannel * 8;
  std::copy(b.begin(), b.end(), expected.begin());      // channel 1, path 0 first
  std::copy(a.begin(), a.end(), expected.begin() + 8);  // then path 2
  std::copy(c.begin(), c.end(), expected.begin() + 3 * perChannel);
  EXPECT_EQ(r.payload, expected);
}

TEST_F(FamilyTest, CruisePointsOfAChannelAreBounded) {
  Boot();
  for (size_t i = 0; i < kSimCruisePointsPerChannel; ++i) {
    // A distinct path and point for each i: i = 23 is path 2, point 3.
    const uint8_t path = static_cast<uint8_t>(i / 10), point = static_cast<uint8_t>(i % 10);
    ASSERT_EQ(Call(CMD_PTZ_ADD_CRUISE_POS, {1, path, point, 0, 1, 1, 0, 0}).command.status, 0) << i;
  }
  // A new path and point on a full channel is refused, reusing path 0, point 0 is accepted, and
  // channel 2 has its own room.
  EXPECT_EQ(Call(CMD_PTZ_ADD_CRUISE_POS, {1, 9, 9, 0, 1, 1, 0, 0}).command.status, kStatusBadParameter);
  EXPECT_EQ(Call(CMD_PTZ_ADD_CRUISE_POS, {1, 0, 0, 0, 9, 9, 0, 0}).command.status, 0);  // replaces a point
  EXPECT_EQ(Call(CMD_PTZ_ADD_CRUISE_POS, {2, 0, 0, 0, 1, 1, 0, 0}).command.status, 0);
}

// ---- slave processors ---------------------------------------------------------------------

TEST_F(FamilyTest, SlaveProcessorsFollowTheProfile) {
  DeviceProfile p;
  p.slaveProcessors = 2;
  Boot(p);
  // The processor index is a four-byte value; the 36-byte status echoes it at offset 0, and byte 4
  // reads 0 while not recording.
  RawReply status = Call(CMD_SCPU_GET_STATUS, {1, 0, 0, 0});
  ASSERT_EQ(status.command.status, 0);
  ASSERT_EQ(status.payload.size(), 36u);
  EXPECT_EQ(U32(status.payload, 0), 1u);
  EXPECT_EQ(status.payload[4], 0);

  ASSERT_EQ(Call(CMD_SCPU_RECORD_START, {1, 0, 0, 0}).command.status, 0);
  // Starting processor 1 sets byte 4 of its 512-byte states, leaves processor 0 at 0, and stopping
  // clears it.
  RawReply states = Call(CMD_SCPU_GET_STATES, {1, 0, 0, 0});
  ASSERT_EQ(states.payload.size(), 512u);
  EXPECT_EQ(states.payload[4], 1);
  EXPECT_EQ(Call(CMD_SCPU_GET_STATUS, {0, 0, 0, 0}).payload[4], 0);
  ASSERT_EQ(Call(CMD_SCPU_RECORD_STOP, {1, 0, 0, 0}).command.status, 0);
  EXPECT_EQ(Call(CMD_SCPU_GET_STATUS, {1, 0, 0, 0}).payload[4], 0);
  EXPECT_EQ(Call(CMD_SCPU_REBOOT, {0, 0, 0, 0}).command.status, 0);
}

TEST_F(FamilyTest, UnknownSlaveProcessorsAreRefused) {
  DeviceProfile p;
  p.slaveProcessors = 2;
  Boot(p);
  for (uint32_t code : {CMD_SCPU_RECORD_START, CMD_SCPU_RECORD_STOP, CMD_SCPU_GET_STATES, CMD_SCPU_GET_STATUS,
                        CMD_SCPU_REBOOT}) {
    // Index 2 is past the two processors; 0, 0, 0, 1 sets only the top byte, so all four bytes
    // count, not just the first.
    EXPECT_EQ(Call(code, {2, 0, 0, 0}).command.status, kStatusNoProcessor) << std::hex << code;
    EXPECT_EQ(Call(code, {0, 0, 0, 1}).command.status, kStatusNoProcessor) << std::hex << code;
  }
}

// ---- written states read back -----------------------------------------------------------

TEST_F(FamilyTest, PassApplyStateReadsBack) {
  Boot();
  // The state starts at 0 in the first payload byte and reads back the 1 written by the set
  // request.
  RawReply before = Call(CMD_GET_PASS_APPLY_STAT, {});
  ASSERT_EQ(before.command.status, 0);
  ASSERT_FALSE(before.payload.empty());
  EXPECT_EQ(before.payload[0], 0);
  ASSERT_EQ(Call(CMD_SET_PASS_APPLY_STAT, {1, 0, 0, 0}).command.status, 0);
  EXPECT_EQ(Call(CMD_GET_PASS_APPLY_STAT, {}).payload.at(0), 1);
}

TEST_F(FamilyTest, PictureEffectReadsBack) {
  Boot();
  // Bytes 1 to 3 of the written effect read back unchanged; byte 0 is not compared.
  ASSERT_EQ(Call(CMD_SET_VIDEO_EFFECT, {2, 40, 50, 0}).command.status, 0);
  RawReply r = Call(CMD_GET_VIDEO_EFFECT, {});
  ASSERT_EQ(r.command.status, 0);
  ASSERT_GE(r.payload.size(), 4u);
  EXPECT_EQ(r.payload[1], 40);
  EXPECT_EQ(r.payload[2], 50);
  EXPECT_EQ(r.payload[3], 0);
}

}  // namespace
}  // namespace qel::sim
