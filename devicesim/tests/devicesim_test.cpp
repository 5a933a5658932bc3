/*
 * Checks DeviceSim end to end over loopback. RawClient connects to the command port, usually logs
 * in as the test account, sends requests, and checks reply headers and payloads along with the
 * simulator's own request log. The tests cover login and sessions, the device profile, the change
 * counter, record writes read back through kCommandIndex, the user table, faults scripted once,
 * always or by default, malformed and mis-keyed packets, dropped connections and restarts, and the
 * log window. Each test gets a fresh fixture, so faults, profiles and logs set in one test never
 * reach another.
 */
#include "qel/devicesim/devicesim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QELAssist.h"
#include "command_table.h"
#include "factory_records.h"
#include "commands.h"
#include "raw_client.h"
#include "records.h"
#include "sim_records.h"

namespace qel::sim {
namespace {

using namespace qel::proto;
using test::RawClient;
using test::RawReply;
using test::ReadOutcome;

// An upper bound on each blocking read or wait. A passing test returns as soon as the data
// arrives, so the bound only limits how long a failing test hangs.
constexpr uint32_t kWaitMs = 10000;

class SimTest : public ::testing::Test {
 protected:
  // Starts with the default profile and ports. Tests that change the profile do so before their
  // client logs in.
  void SetUp() override { ASSERT_TRUE(sim_.Start()); }

  // A client connected and logged in as the test account.
  void LogIn(RawClient& client) {
    // A failed ASSERT inside this helper returns from the helper only, and the calling test then
    // goes on with a client that is not logged in.
    ASSERT_TRUE(client.Connect(sim_.CommandPort()));
    // Login returns the reply status, and 0 means a session was granted.
    ASSERT_EQ(client.Login("admin", "123456"), 0);
  }

  DeviceSim sim_;
};

TEST_F(SimTest, LoginRoundTripOverLoopback) {
  RawClient client;
  ASSERT_TRUE(client.Connect(sim_.CommandPort()));
  // Sequence 7 is sent so that its echo can be checked in both the reply header and the request
  // log.
  ASSERT_TRUE(client.Send(CMD_LOGIN, test::LoginPayload("admin", "123456"), 7));
  RawReply reply;
  ASSERT_EQ(client.Read(&reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.packet.version, kPacketVersion);
  EXPECT_EQ(reply.packet.cipherMode, 1);
  EXPECT_EQ(reply.packet.length, PaddedBodyLength(16 + 8));  // RC5 body of a 8-byte payload
  EXPECT_EQ(reply.command.kind, kCommandKindReply);
  EXPECT_EQ(reply.command.status, 0);
  // The command length counts the 16-byte command header plus the payload, without the cipher
  // padding that packet.length includes.
  EXPECT_EQ(reply.command.length, 16u + 8u);
  EXPECT_EQ(reply.command.sequence, 7u);
  EXPECT_EQ(reply.command.command, CMD_LOGIN);
  LOGIN_REPLY login;
  ASSERT_EQ(reply.payload.size(), sizeof login);
  std::memcpy(&login, reply.payload.data(), sizeof login);
  EXPECT_GT(login.sessionId, 0);
  EXPECT_EQ(sim_.Sessions(), std::vector<int32_t>{login.sessionId});

  // The request log is filled by the server's thread, so the test waits for the entry before
  // reading it.
  ASSERT_TRUE(sim_.WaitForRequests(1, kWaitMs));
  std::vector<SimRequest> log = sim_.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, CMD_LOGIN);
  EXPECT_EQ(log[0].sequence, 7u);
  // The login request was sent before any session existed, so it carries session 0.
  EXPECT_EQ(log[0].sessionId, 0);
  EXPECT_EQ(log[0].kind, kCommandKindRequest);
  EXPECT_EQ(log[0].cipherMode, 1);
  EXPECT_EQ(log[0].bodyLength, 48u);  // 16 + 28 padded to 8
  EXPECT_EQ(log[0].payload, test::LoginPayload("admin", "123456"));
  // The first connection the simulator accepts is numbered 1.
  EXPECT_EQ(log[0].connection, 1u);
}

TEST_F(SimTest, RequestsCarryTheSessionOfTheirConnection) {
  RawClient client;
  LogIn(client);
  RawReply reply;
  ASSERT_EQ(client.Call(CMD_KEEPALIVE, {}, &reply), ReadOutcome::Ok);
  std::vector<SimRequest> keepAlives = sim_.RequestsFor(CMD_KEEPALIVE);
  ASSERT_EQ(keepAlives.size(), 1u);
  EXPECT_EQ(keepAlives[0].sessionId, sim_.Sessions().at(0));
  // The first Call after Login carries sequence 1, and the log stamps the keep-alive with the
  // session its connection logged into.
  EXPECT_EQ(keepAlives[0].sequence, 1u);
}

// logIn decides whether the client logs in before sending. status is the exact reply status
// expected for code and payload.
struct StatusCase {
  const char* name;
  bool logIn;
  uint32_t code;
  std::vector<uint8_t> payload;
  uint16_t status;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
class StatusOfRequest : public SimTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusOfRequest, DeviceAnswersWithItsStatus) {
  const StatusCase& c = GetParam();
  RawClient client;
  if (c.logIn) {
    LogIn(client);
  } else {
    ASSERT_TRUE(client.Connect(sim_.CommandPort()));
  }
  RawReply reply;
  ASSERT_EQ(client.Call(c.code, c.payload, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, c.status);
}

// PasswordPrefix shows that passwords are compared whole. The 28-byte login payload is cut to 27
// to get a bad length. Device info takes no payload, so a single byte is too long. The kick
// payload is the little-endian word 0x3039, which is 12345, a session never granted.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusOfRequest,
    ::testing::Values(
        StatusCase{"Login", false, CMD_LOGIN, test::LoginPayload("admin", "123456"), 0},
        StatusCase{"WrongPassword", false, CMD_LOGIN, test::LoginPayload("admin", "654321"),
                   kStatusLoginRefused},
        StatusCase{"UnknownUser", false, CMD_LOGIN, test::LoginPayload("nobody", "123456"),
                   kStatusLoginRefused},
        StatusCase{"PasswordPrefix", false, CMD_LOGIN, test::LoginPayload("admin", "12345"),
                   kStatusLoginRefused},
        StatusCase{"ShortLogin", false, CMD_LOGIN, std::vector<uint8_t>(27), kStatusBadLength},
        StatusCase{"BeforeLogin", false, CMD_GET_DEVICE_INFO, {}, kStatusNotLoggedIn},
        StatusCase{"UnknownCode", true, 0x0000007F, {}, kStatusUnknownCommand},
        StatusCase{"PayloadTooLong", true, CMD_GET_DEVICE_INFO, {1}, kStatusBadLength},
        StatusCase{"PayloadTooShort", true, CMD_SET_TIME, std::vector<uint8_t>(15), kStatusBadLength},
        StatusCase{"KickUnknownSession", true, CMD_KICK_USER, {0x39, 0x30, 0, 0}, kStatusBadLogout}),
    [](const auto& info) { return std::string(info.param.name); });

// Each field gets a distinct value, so two swapped fields would show in the reply.
TEST_F(SimTest, DeviceInformationComesFromTheProfile) {
  DeviceProfile profile;
  profile.deviceType = 6003;
  profile.deviceSubType = 9;
  profile.channels = 8;
  profile.videoInputs = 7;
  profile.maxDisks = 3;
  profile.networkCards = 2;
  profile.serialPorts = 5;
  profile.recorderState = 0x12;
  profile.firmwareVersion = "V3.10B06";
  profile.hardwareVersion = 4;
  sim_.SetProfile(profile);
  RawClient client;
  LogIn(client);
  RawReply reply;
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_INFO, {}, &reply), ReadOutcome::Ok);
  DEVICE_INFO_REPLY info;
  ASSERT_EQ(reply.payload.size(), sizeof info);
  std::memcpy(&info, reply.payload.data(), sizeof info);
  EXPECT_EQ(info.deviceType, 6003u);
  EXPECT_EQ(info.deviceSubType, 9u);
  EXPECT_EQ(info.channels, 8);
  EXPECT_EQ(info.videoInputs, 7);
  EXPECT_EQ(info.maxDisks, 3);
  EXPECT_EQ(info.networkCards, 2);
  EXPECT_EQ(info.serialPorts, 5);
  EXPECT_EQ(info.recorderState, 0x12u);
  EXPECT_STREQ(info.firmwareVersion, "V3.10B06");
  EXPECT_EQ(info.hardwareVersion, 4);

  // These devices send the short run record, and their channel mask follows the count.
  ASSERT_EQ(client.Call(CMD_GET_RUN_INFO, {}, &reply), ReadOutcome::Ok);
  // Device type 6003 makes the run-info reply the short RUN_INFO_6003 record.
  EXPECT_EQ(reply.payload.size(), sizeof(RUN_INFO_6003));
  ASSERT_EQ(client.Call(CMD_GET_ACTUAL_CHANS, {}, &reply), ReadOutcome::Ok);
  ASSERT_EQ(reply.payload.size(), 4u);
  // With 8 channels the mask has its low 8 bits set, so its first little-endian byte is 0xFF.
  EXPECT_EQ(reply.payload[0], 0xFF);
}

TEST_F(SimTest, KeepAliveCarriesTheChangeCounterThatWritesRaise) {
  RawClient client;
  LogIn(client);
  // The keep-alive reply's first byte carries the counter, so setting it to 41 makes the next
  // reply start with 41.
  sim_.SetChangeCounter(41);
  RawReply reply;
  ASSERT_EQ(client.Call(CMD_KEEPALIVE, {}, &reply), ReadOutcome::Ok);
  ASSERT_EQ(reply.payload.size(), 4u);
  EXPECT_EQ(reply.payload[0], 41);

  ASSERT_EQ(client.Call(CMD_GET_CHANNEL_CONFIG, {}, &reply), ReadOutcome::Ok);
  ASSERT_EQ(reply.payload.size(), sizeof(SIM_CHANNEL_CONFIG));
  SIM_CHANNEL_CONFIG config;
  std::memcpy(&config, reply.payload.data(), sizeof config);
  EXPECT_STREQ(config.channel[0].name, "Channel 1");
  EXPECT_STREQ(config.channel[3].name, "Channel 4");
  // Slots past the default profile's channels hold no name.
  EXPECT_STREQ(config.channel[4].name, "");

  // The whole record read above is written back with only the first channel renamed. The test then
  // checks that one write raised the counter from 41 to 42 and that the same bytes come back.
  std::strcpy(config.channel[0].name, "Gate");
  std::vector<uint8_t> written(sizeof config);
  std::memcpy(written.data(), &config, sizeof config);
  ASSERT_EQ(client.Call(CMD_SET_CHANNEL_CONFIG, written, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, 0);
  ASSERT_EQ(client.Call(CMD_KEEPALIVE, {}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.payload[0], 42);
  ASSERT_EQ(client.Call(CMD_GET_CHANNEL_CONFIG, {}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.payload, written);
  // Record returns the stored bytes without going through a client.
  EXPECT_EQ(sim_.Record(CMD_SET_CHANNEL_CONFIG), written);
}

// The channel titles and cover areas the OSD draws come from the profile: titles
// in GBK, areas in both record forms (the short one holds the first only).
TEST_F(SimTest, ChannelConfigurationCarriesTitlesAndMasks) {
  DeviceProfile profile;
  // Channel one has a non-ASCII title and one area, channel two is left empty, and channel three
  // has five areas. Each area is written as left, top, right, bottom.
  profile.channelConfig = {{"门口", {{10, 20, 100, 80}}},
                           {},
                           {"Yard", {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}, {0, 0, 1, 1}}}};
  sim_.SetProfile(profile);
  RawClient client;
  LogIn(client);
  RawReply reply;
  ASSERT_EQ(client.Call(CMD_GET_CHANNEL_CONFIG, {}, &reply), ReadOutcome::Ok);
  SIM_CHANNEL_CONFIG config;
  ASSERT_EQ(reply.payload.size(), sizeof config);
  std::memcpy(&config, reply.payload.data(), sizeof config);
  EXPECT_STREQ(config.channel[0].name, "\xC3\xC5\xBF\xDA");  // GBK
  EXPECT_EQ(config.channel[0].coverMode, kCoverModeMasked);
  SIM_VIDEO_AREA area;
  std::memcpy(&area, config.channel[0].coverArea, sizeof area);
  EXPECT_EQ(area.left, 10);
  EXPECT_EQ(area.top, 20);
  EXPECT_EQ(area.bottom, 80);
  EXPECT_EQ(area.right, 100);
  EXPECT_STREQ(config.channel[1].name, "Channel 2");
  // An empty profile entry gets the default name and no cover mode.
  EXPECT_EQ(config.channel[1].coverMode, 0);
  EXPECT_STREQ(config.channel[2].name, "Yard");
  std::memcpy(&area, config.channel[2].coverArea, sizeof area);
  // The short record keeps only the first of channel three's areas, {1, 2, 3, 4}, so right is 3.
  EXPECT_EQ(area.right, 3);

  ASSERT_EQ(client.Call(CMD_GET_CHANNEL_CONFIG_EX, {}, &reply), ReadOutcome::Ok);
  SIM_CHANNEL_CONFIG_EX ex;
  ASSERT_EQ(reply.payload.size(), sizeof ex);
  std::memcpy(&ex, reply.payload.data(), sizeof ex);
  EXPECT_EQ(ex.channel[2].coverMode, kCoverModeMasked);
  // The long record keeps four areas. Area i is {1+4i, 2+4i, 3+4i, 4+4i}, so i = 1 gives left 5
  // and bottom 8, and the fifth area {0, 0, 1, 1} is dropped.
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&area, ex.channel[2].coverArea[i], sizeof area);
    EXPECT_EQ(area.left, 1 + 4 * i);
    EXPECT_EQ(area.bottom, 4 + 4 * i);
  }
  // A channel that the profile list does not reach still gets the default name.
  EXPECT_STREQ(ex.channel[3].name, "Channel 4");
}

// A request of every code the client sends gets an answer of the size that
// code takes; reboot alone gets none.
TEST_F(SimTest, EveryIndexedCommandIsAnswered) {
  DeviceProfile profile = sim_.Profile();
  profile.slaveProcessors = 1;  // processor 0, which the zero payloads address, exists
  sim_.SetProfile(profile);
  RawClient client;
  LogIn(client);
  // Reboot is sent last because it gets no reply. Login and logout are skipped because they would
  // replace or end the session that the loop relies on.
  for (const CommandInfo& c : kCommandIndex) {
    if (c.code == CMD_REBOOT || c.code == CMD_LOGIN || c.code == CMD_LOGOUT) continue;
    SCOPED_TRACE(c.name);
    // For codes whose request size the caller chooses, 64 zero bytes are sent.
    int32_t size = c.request[0] == kSizeCaller ? 64 : c.request[0];
    std::vector<uint8_t> payload(static_cast<size_t>(size), 0);
    // The PTZ preset, cruise and track requests start with a channel counted from 1.
    if (c.code == CMD_PTZ_PRESET || c.code == CMD_PTZ_ADD_CRUISE_POS || c.code == CMD_PTZ_DEL_CRUISE_POS ||
        c.code == CMD_PTZ_CRUISE_START || c.code == CMD_PTZ_CRUISE_STOP || c.code == CMD_PTZ_TRACK) {
      // A zero here would name no channel, because these requests count channels from 1.
      payload[0] = 1;
    }
    RawReply reply;
    ASSERT_EQ(client.Call(c.code, payload, &reply), ReadOutcome::Ok);
    // The user-table commands act on user 0 and session 0: their statuses vary.
    if (c.code == CMD_KICK_USER || c.code == CMD_ADD_USER || c.code == CMD_MODIFY_USER ||
        c.code == CMD_DELETE_USER) {
      continue;
    }
    // The recording commands name no recording with a zeroed request.
    if (c.code == CMD_FIND_FILE_BY_TIME || c.code == CMD_FIND_FILE_BY_CARD || c.code == CMD_CONVERT_FILE_RECORD ||
        c.code == CMD_PLAYBACK_OPEN) {
      EXPECT_EQ(reply.command.status, kStatusNoRecording);
      continue;
    }
    EXPECT_EQ(reply.command.status, 0);
    EXPECT_EQ(reply.command.command, c.code);
    // A reply may be longer than the size the index lists, but never shorter. The analysis-config
    // read is left out of this check.
    if (c.reply[0] > 0 && c.code != CMD_GET_ANALYSIS_CONFIG) {
      EXPECT_GE(reply.payload.size(), static_cast<size_t>(c.reply[0]));
    }
  }
  RawReply reply;
  // Reboot goes out with sequence 500. If the following logout reply carried 500, the reboot would
  // have been answered.
  ASSERT_TRUE(client.Send(CMD_REBOOT, {}, 500));
  ASSERT_EQ(client.Call(CMD_LOGOUT, {}, &reply), ReadOutcome::Ok);
  EXPECT_NE(reply.command.sequence, 500u);  // the reboot got no reply
  EXPECT_EQ(reply.command.status, 0);
}

// Byte i is seed + 13·i modulo 256. Seed 1 gives 1, 14, 27, … and each seed gives a different
// record, so a read cannot match the wrong write by chance.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> p(size);
  for (size_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(seed + i * 13);
  return p;
}

// Every record that one command writes is read back by its read command.
TEST_F(SimTest, WrittenRecordsReadBack) {
  RawClient client;
  LogIn(client);
  struct Case {
    uint32_t set;
    size_t size;
    uint32_t get;
    std::vector<uint8_t> readRequest;
  };
  std::vector<Case> cases;
  for (const CommandInfo& c : kCommandIndex) {
    // Each request size the index lists for a command is tried. Zero and negative sizes are
    // skipped, except kSizeCaller, whose writes use 1516 bytes.
    for (int32_t size : c.request) {
      if (size <= 0 && size != kSizeCaller) continue;
      uint32_t length = size == kSizeCaller ? 1516 : static_cast<uint32_t>(size);
      // A null pair means this code and length write no record that a read command returns.
      const RecordPair* pair = FindWritePair(c.code, length);
      if (pair == nullptr) continue;
      const CommandInfo* get = FindCommand(pair->get);
      // The read request is zero bytes of the read command's first listed size, and no fewer than
      // zero bytes.
      std::vector<uint8_t> read(static_cast<size_t>(std::max(get->request[0], 0)), 0);
      if (pair->getKey == KeyFrom::FirstByte) read = {7, 0, 0, 0};
      // The key is the first 8 bytes. Both the read request and the written record carry
      // Pattern(8, 1) there.
      if (pair->getKey == KeyFrom::StreamPara) read = Pattern(8, 1);
      // The length of the read request is itself the key, so fixedKey zero bytes are sent.
      if (pair->getKey == KeyFrom::RequestLength) read.assign(pair->fixedKey, 0);
      cases.push_back({c.code, length, pair->get, read});
    }
  }
  // A floor on the number of pairs found, so a shrunken command index or pair table fails here and
  // does not pass with few cases.
  ASSERT_GE(cases.size(), 45u);
  // The seed grows by one for each case so that each record differs. Being uint8_t, it wraps after
  // 255.
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.set << " -> " << c.get);
    std::vector<uint8_t> record = Pattern(c.size, seed++);
    if (FindReadPair(c.get)->getKey == KeyFrom::FirstByte) record[0] = 7;
    if (FindReadPair(c.get)->getKey == KeyFrom::StreamPara) {
      std::memcpy(record.data(), Pattern(8, 1).data(), 8);
    }
    RawReply reply;
    ASSERT_EQ(client.Call(c.set, record, &reply), ReadOutcome::Ok);
    ASSERT_EQ(reply.command.status, 0);
    ASSERT_EQ(client.Call(c.get, c.readRequest, &reply), ReadOutcome::Ok);
    EXPECT_EQ(reply.payload, record);
  }
}

TEST_F(SimTest, PerChannelRecordsAreKeptApart) {
  RawClient client;
  LogIn(client);
  // The first byte of an analysis record names its channel. Records for channels 2 and 5 are
  // written and must each come back unchanged.
  std::vector<uint8_t> two = Pattern(1516, 3), five = Pattern(1516, 9);
  two[0] = 2;
  five[0] = 5;
  RawReply reply;
  ASSERT_EQ(client.Call(CMD_SET_ANALYSIS_CONFIG, two, &reply), ReadOutcome::Ok);
  ASSERT_EQ(client.Call(CMD_SET_ANALYSIS_CONFIG, five, &reply), ReadOutcome::Ok);
  ASSERT_EQ(client.Call(CMD_GET_ANALYSIS_CONFIG, {2, 0, 0, 0}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.payload, two);
  ASSERT_EQ(client.Call(CMD_GET_ANALYSIS_CONFIG, {5, 0, 0, 0}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.payload, five);
  ASSERT_EQ(client.Call(CMD_GET_ANALYSIS_CONFIG, {6, 0, 0, 0}, &reply), ReadOutcome::Ok);
  // Channel 6 was never written, but its read still returns a full record that starts with 6.
  ASSERT_EQ(reply.payload.size(), kAnalysisRecordSize);
  EXPECT_EQ(reply.payload[0], 6);  // a record never written names the channel asked for
  // Record takes the read code and a channel and returns what is stored for that channel.
  EXPECT_EQ(sim_.Record(CMD_GET_ANALYSIS_CONFIG, 5), five);

  // SetRecord preloads what the read returns, with no client write.
  sim_.SetRecord(CMD_GET_TIME, Pattern(16, 77));
  ASSERT_EQ(client.Call(CMD_GET_TIME, {}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.payload, Pattern(16, 77));
}

// Builds the user record from zeroed bytes. name and password must fit their fields for strcpy.
std::vector<uint8_t> UserInfo(const char* name, const char* password, uint8_t id, uint8_t level) {
  DVR_USER_INFO u{};
  std::strcpy(u.szUserName, name);
  std::strcpy(u.szPassword, password);
  u.byUserID = id;
  u.byLevel = level;
  std::vector<uint8_t> bytes(sizeof u);
  std::memcpy(bytes.data(), &u, sizeof u);
  return bytes;
}

TEST_F(SimTest, UserTableChangesAndLogins) {
  RawClient admin;
  LogIn(admin);
  RawReply reply;
  ASSERT_EQ(admin.Call(CMD_ADD_USER, UserInfo("guard", "654321", 4, 0), &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, 0);
  ASSERT_EQ(admin.Call(CMD_ADD_USER, UserInfo("guard", "111111", 5, 0), &reply), ReadOutcome::Ok);
  // The name is checked for duplicates regardless of id, so the second guard is refused.
  EXPECT_EQ(reply.command.status, kStatusUserExists);
  ASSERT_EQ(admin.Call(CMD_GET_ALL_USERS, {}, &reply), ReadOutcome::Ok);
  ASSERT_EQ(reply.payload.size(), 2 * sizeof(DVR_USER_INFO));
  // With the two-entry size check above, the second entry starting at byte 28 makes each entry 28
  // bytes, and that entry is the guard just added.
  EXPECT_EQ(std::vector<uint8_t>(reply.payload.begin() + 28, reply.payload.end()),
            UserInfo("guard", "654321", 4, 0));

  RawClient guard;
  ASSERT_TRUE(guard.Connect(sim_.CommandPort()));
  int32_t guardSession = 0;
  ASSERT_EQ(guard.Login("guard", "654321", &guardSession), 0);
  ASSERT_EQ(admin.Call(CMD_GET_LOGIN_USERS, {}, &reply), ReadOutcome::Ok);
  // Both the admin's and the guard's sessions are listed.
  EXPECT_EQ(reply.payload.size(), 2 * sizeof(DVR_LOGIN_USER));

  ASSERT_EQ(admin.Call(CMD_MODIFY_USER, UserInfo("guard", "222222", 4, 1), &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, 0);
  // The user id goes as a little-endian word. Deleting the same id a second time finds no user.
  ASSERT_EQ(admin.Call(CMD_DELETE_USER, {4, 0, 0, 0}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, 0);
  ASSERT_EQ(admin.Call(CMD_DELETE_USER, {4, 0, 0, 0}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, kStatusNoSuchUser);

  // Changing a free slot of the table fills it; ids past the table are refused.
  ASSERT_EQ(admin.Call(CMD_MODIFY_USER, UserInfo("night", "111111", 7, 0), &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, 0);
  ASSERT_EQ(admin.Call(CMD_GET_ALL_USERS, {}, &reply), ReadOutcome::Ok);
  ASSERT_EQ(reply.payload.size(), 2 * sizeof(DVR_USER_INFO));
  // The guard was deleted, so the two entries are the admin and the user just filled in at id 7.
  EXPECT_EQ(std::vector<uint8_t>(reply.payload.begin() + 28, reply.payload.end()), UserInfo("night", "111111", 7, 0));
  ASSERT_EQ(admin.Call(CMD_MODIFY_USER, UserInfo("far", "111111", 10, 0), &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, kStatusNoSuchUser);

  // Kicking the guard's session closes its connection.
  std::vector<uint8_t> kick(4);
  // The payload is the session id in host byte order, the same form the login reply carried.
  std::memcpy(kick.data(), &guardSession, 4);
  ASSERT_EQ(admin.Call(CMD_KICK_USER, kick, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, 0);
  RawReply none;
  // After the kick the device closes the guard's connection without sending a reply.
  EXPECT_EQ(guard.Read(&none, kWaitMs), ReadOutcome::Closed);
}

TEST_F(SimTest, LogoutEndsTheSession) {
  RawClient client;
  LogIn(client);
  RawReply reply;
  ASSERT_EQ(client.Call(CMD_LOGOUT, {}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, 0);
  // The connection stays open after logout, but later requests on it are refused as not logged in.
  EXPECT_TRUE(sim_.Sessions().empty());
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_INFO, {}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, kStatusNotLoggedIn);
}

// ---- faults ------------------------------------------------------------------------

struct FaultCase {
  const char* name;
  Fault fault;
  // check reads the client's view of the reply. It also gets the logged faulted request.
  std::function<void(RawClient&, const SimRequest&)> check;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
class ScriptedFault : public SimTest, public ::testing::WithParamInterface<FaultCase> {};

// The fault is scripted on the device-status command of a logged-in client,
// which then sends that command with sequence number 1.
TEST_P(ScriptedFault, IsSeenOnTheWire) {
  RawClient client;
  LogIn(client);
  // The fault is scripted after login, so the login request is not affected by it.
  sim_.Script(CMD_GET_DEVICE_STATUS, GetParam().fault);
  ASSERT_TRUE(client.Send(CMD_GET_DEVICE_STATUS, {}, 1));
  // Two requests mean login plus the faulted one, so the device has read the request before check
  // looks at the wire.
  ASSERT_TRUE(sim_.WaitForRequests(2, kWaitMs));
  GetParam().check(client, sim_.Requests().back());
}

// Reads one reply and checks its sequence, status and payload size.
void ExpectReply(RawClient& c, uint32_t sequence, uint16_t status, size_t payload) {
  RawReply r;
  ASSERT_EQ(c.Read(&r, kWaitMs), ReadOutcome::Ok);
  EXPECT_EQ(r.command.sequence, sequence);
  EXPECT_EQ(r.command.status, status);
  EXPECT_EQ(r.payload.size(), payload);
}

// A normal device-status reply has a 40-byte payload and a keep-alive reply has 4. A scripted
// status comes back with no payload.
INSTANTIATE_TEST_SUITE_P(
    Faults, ScriptedFault,
    ::testing::Values(
        FaultCase{"Normal", Fault(), [](RawClient& c, const SimRequest&) { ExpectReply(c, 1, 0, 40); }},
        FaultCase{"Status", Fault::Status(95),
                  [](RawClient& c, const SimRequest&) { ExpectReply(c, 1, 95, 0); }},
        FaultCase{"ScriptedPayload", Fault::Reply({1, 2, 3}, 0),
                  [](RawClient& c, const SimRequest&) {
                    RawReply r;
                    ASSERT_EQ(c.Read(&r, kWaitMs), ReadOutcome::Ok);
                    EXPECT_EQ(r.payload, (std::vector<uint8_t>{1, 2, 3}));
                  }},
        FaultCase{"Silent",
                  Fault::Silent(),
                  [](RawClient& c, const SimRequest&) {
                    // The next request is answered; the silent one never is.
                    ASSERT_TRUE(c.Send(CMD_KEEPALIVE, {}, 2));
                    // Sequence 2 is answered while sequence 1 never is, so the connection stays
                    // usable after a silent request.
                    ExpectReply(c, 2, 0, 4);
                  }},
        FaultCase{"Delay", Fault::Delay(300),
                  [](RawClient& c, const SimRequest&) {
                    auto start = std::chrono::steady_clock::now();
                    ExpectReply(c, 1, 0, 40);
                    // The fault delays by 300 ms. The check allows 250 ms to leave room for timer
                    // slack.
                    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
                  }},
        FaultCase{"Close", Fault::Close(),
                  [](RawClient& c, const SimRequest&) {
                    RawReply r;
                    EXPECT_EQ(c.Read(&r, kWaitMs), ReadOutcome::Closed);
                  }},
        FaultCase{"CloseMidReply", Fault::CloseMidReply(),
                  [](RawClient& c, const SimRequest&) {
                    RawReply r;
                    EXPECT_EQ(c.Read(&r, kWaitMs), ReadOutcome::Closed);
                    // The header came through before the close, so this is a cut reply and not a
                    // refused one.
                    EXPECT_TRUE(HasPacketMagic(r.packet));  // the header did arrive
                  }},
        FaultCase{"WrongMagic", Fault::WrongMagic(),
                  [](RawClient& c, const SimRequest&) {
                    RawReply r;
                    ASSERT_EQ(c.Read(&r, kWaitMs), ReadOutcome::BadHeader);
                    EXPECT_EQ(r.packet.magic[0], 'Q');
                    // The second magic byte is changed from 'E' to 'X'.
                    EXPECT_EQ(r.packet.magic[1], 'X');
                  }},
        FaultCase{"OverlongBody", Fault::OverlongBody(),
                  [](RawClient& c, const SimRequest&) {
                    RawReply r;
                    ASSERT_EQ(c.Read(&r, kWaitMs), ReadOutcome::BadHeader);
                    // The declared body length is over the limit, so the client stops at the
                    // header.
                    EXPECT_EQ(r.packet.length, 20481u);
                  }},
        FaultCase{"WrongSequence", Fault::WrongSequence(),
                  [](RawClient& c, const SimRequest&) { ExpectReply(c, 2, 0, 40); }},
        FaultCase{"WrongKind", Fault::WrongKind(),
                  [](RawClient& c, const SimRequest&) {
                    // Flipping only the kind makes the reply look like a request.
                    RawReply r;
                    ASSERT_EQ(c.Read(&r, kWaitMs), ReadOutcome::Ok);
                    EXPECT_EQ(r.command.kind, kCommandKindRequest);
                  }},
        FaultCase{"PlainReply", Fault::CipherMode(0),
                  [](RawClient& c, const SimRequest&) {
                    RawReply r;
                    ASSERT_EQ(c.Read(&r, kWaitMs), ReadOutcome::Ok);
                    EXPECT_EQ(r.packet.cipherMode, 0);
                    // A plain reply's length is the 16-byte header plus the 40-byte payload, with
                    // nothing added.
                    EXPECT_EQ(r.packet.length, 16u + 40u);  // no padding without the cipher
                    EXPECT_EQ(r.command.sequence, 1u);
                  }},
        FaultCase{"CipherMode3", Fault::CipherMode(3),
                  [](RawClient& c, const SimRequest&) {
                    RawReply r;
                    ASSERT_EQ(c.Read(&r, kWaitMs), ReadOutcome::Ok);
                    EXPECT_EQ(r.packet.cipherMode, 3);
                  }},
        FaultCase{"Split", Fault::Split(),
                  [](RawClient& c, const SimRequest&) {
                    // The first piece is 3 bytes of the packet header.
                    uint8_t first[8];
                    // The reply arrives in pieces. Only the first is read here, and it holds at
                    // least the 3 bytes the fault sends.
                    size_t got = 0;
                    ASSERT_EQ(RecvSome(c.fd(), first, sizeof first, kWaitMs, &got), IoResult::Ok);
                    ASSERT_GE(got, 3u);
                    // The remainder is the 8-byte packet header plus a 56-byte enciphered body,
                    // less what came in the first piece.
                    std::vector<uint8_t> rest(8 + 56 - got);
                    ASSERT_EQ(RecvExact(c.fd(), rest.data(), rest.size(), kWaitMs), IoResult::Ok);
                    EXPECT_EQ(first[0], 'Q');
                    EXPECT_EQ(first[1], 'E');
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// Faults scripted once queue up per code and are used in order, each on one request: first 95,
// then 96, then the normal answer.
TEST_F(SimTest, OnceAppliesToOneRequestAndAlwaysToEvery) {
  RawClient client;
  LogIn(client);
  sim_.Script(CMD_GET_DEVICE_STATUS, Fault::Status(95));
  sim_.Script(CMD_GET_DEVICE_STATUS, Fault::Status(96));
  RawReply r;
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_STATUS, {}, &r), ReadOutcome::Ok);
  EXPECT_EQ(r.command.status, 95);
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_STATUS, {}, &r), ReadOutcome::Ok);
  EXPECT_EQ(r.command.status, 96);
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_STATUS, {}, &r), ReadOutcome::Ok);
  EXPECT_EQ(r.command.status, 0);

  // An Always fault stays until cleared and touches only the code it is scripted for. 258 fits the
  // 16-bit status.
  sim_.Script(CMD_GET_DEVICE_STATUS, Fault::Status(258).Always());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(client.Call(CMD_GET_DEVICE_STATUS, {}, &r), ReadOutcome::Ok);
    EXPECT_EQ(r.command.status, 258);
  }
  ASSERT_EQ(client.Call(CMD_KEEPALIVE, {}, &r), ReadOutcome::Ok);
  EXPECT_EQ(r.command.status, 0);  // other codes are untouched

  // The default fault hits the next request of any code, once.
  sim_.SetDefaultFault(Fault::Status(17));
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_INFOS, {}, &r), ReadOutcome::Ok);
  EXPECT_EQ(r.command.status, 17);
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_INFOS, {}, &r), ReadOutcome::Ok);
  EXPECT_EQ(r.command.status, 0);

  // ClearFaults removes faults scripted per code.
  sim_.ClearFaults();
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_STATUS, {}, &r), ReadOutcome::Ok);
  EXPECT_EQ(r.command.status, 0);
}

TEST_F(SimTest, SilentDeviceAcceptsButNeverAnswers) {
  // Always silent: the login is read and logged but never answered, so no session is made.
  sim_.SetDefaultFault(Fault::Silent().Always());
  RawClient client;
  ASSERT_TRUE(client.Connect(sim_.CommandPort()));
  ASSERT_TRUE(client.Send(CMD_LOGIN, test::LoginPayload("admin", "123456"), 0));
  ASSERT_TRUE(sim_.WaitForRequests(1, kWaitMs));
  RawReply r;
  EXPECT_EQ(client.Read(&r, 100), ReadOutcome::Timeout);
  EXPECT_TRUE(sim_.Sessions().empty());
}

TEST_F(SimTest, KeepAlivesCanGoUnanswered) {
  RawClient client;
  LogIn(client);
  // Keep-alives are still read and logged, but get no reply. The status request that follows is
  // answered.
  sim_.SetKeepAliveAnswering(false);
  ASSERT_TRUE(client.Send(CMD_KEEPALIVE, {}, 1));
  ASSERT_TRUE(client.Send(CMD_GET_DEVICE_STATUS, {}, 2));
  ExpectReply(client, 2, 0, 40);
  EXPECT_EQ(sim_.RequestsFor(CMD_KEEPALIVE).size(), 1u);  // read and recorded all the same
  sim_.SetKeepAliveAnswering(true);
  ASSERT_TRUE(client.Send(CMD_KEEPALIVE, {}, 3));
  ExpectReply(client, 3, 0, 4);
}

TEST_F(SimTest, CustomHandlerReplacesTheBuiltInAnswer) {
  // The handler's reply has sequence + 1 bytes. The first Call after login has sequence 1, so 2
  // bytes come back.
  sim_.SetHandler(CMD_GET_DEVICE_STATUS, [](const SimRequest& r) {
    return SimReply{0, std::vector<uint8_t>(r.sequence + 1, 0xAB), false};
  });
  RawClient client;
  LogIn(client);
  RawReply r;
  ASSERT_EQ(client.Call(CMD_GET_DEVICE_STATUS, {}, &r), ReadOutcome::Ok);
  EXPECT_EQ(r.payload, std::vector<uint8_t>(2, 0xAB));
}

TEST_F(SimTest, MalformedRequestDropsTheConnection) {
  RawClient client;
  ASSERT_TRUE(client.Connect(sim_.CommandPort()));
  // A wrong magic closes the connection before anything goes into the request log.
  ASSERT_TRUE(client.SendBytes({'Q', 'X', 2, 1, 16, 0, 0, 0}));
  RawReply r;
  EXPECT_EQ(client.Read(&r, kWaitMs), ReadOutcome::Closed);
  EXPECT_EQ(sim_.RequestCount(), 0u);

  RawClient huge;
  ASSERT_TRUE(huge.Connect(sim_.CommandPort()));
  // The declared length is over the limit, so the connection is closed without the body being
  // read.
  ASSERT_TRUE(huge.SendBytes({'Q', 'E', 2, 1, 0x01, 0x50, 0, 0}));  // 20481-byte body
  EXPECT_EQ(huge.Read(&r, kWaitMs), ReadOutcome::Closed);
}

// A request enciphered under another key (here: twice) deciphers to nothing
// valid: the log says that the keys may differ, and never what the key is.
TEST_F(SimTest, RequestUnderAnotherKeyIsLoggedAsAKeyMismatch) {
  // The log sits behind a shared_ptr because the callback runs on the simulator's threads and may
  // run until sim_ is destroyed. That happens after this test's locals are gone.
  struct Log {
    std::mutex mu;
    std::string text;
  };
  auto log = std::make_shared<Log>();
  sim_.SetLog([log](const std::string& line) {
    std::lock_guard<std::mutex> lock(log->mu);
    log->text += line + "\n";
  });
  const uint8_t plainHeader[16] = {1, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A};
  std::vector<uint8_t> body(plainHeader, plainHeader + 16);
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, body.data(), 16), 16);
  // The body is enciphered twice, so deciphering it once does not yield a valid command header.
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, body.data(), 16), 16);
  std::vector<uint8_t> packet = {'Q', 'E', 2, 1, 16, 0, 0, 0};
  packet.insert(packet.end(), body.begin(), body.end());
  RawClient client;
  ASSERT_TRUE(client.Connect(sim_.CommandPort()));
  ASSERT_TRUE(client.SendBytes(packet));
  RawReply r;
  ASSERT_EQ(client.Read(&r, kWaitMs), ReadOutcome::Closed);  // logged before the close
  EXPECT_EQ(sim_.RequestCount(), 0u);
  std::lock_guard<std::mutex> lock(log->mu);
  EXPECT_NE(log->text.find("cipher key may differ"), std::string::npos) << log->text;
  EXPECT_NE(log->text.find("QEL_ASSIST_KEY"), std::string::npos) << log->text;
  const char* key = std::getenv("QEL_ASSIST_KEY");
  // The test needs QEL_ASSIST_KEY in the environment, so that it can check the key's text never
  // shows up in the log.
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(log->text.find(key), std::string::npos) << "the key is never logged";
}

TEST_F(SimTest, RequestSplitAcrossSegmentsIsReassembled) {
  RawClient client;
  LogIn(client);
  // A keep-alive request built by hand and sent a byte at a time.
  const uint8_t plainHeader[16] = {1, 0, 0, 0, 16, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0x0A};
  std::vector<uint8_t> body(plainHeader, plainHeader + 16);
  ASSERT_EQ(QEL_ASSIST_Encrypt(CIPHER_RC5, body.data(), 16), 16);
  std::vector<uint8_t> packet = {'Q', 'E', 2, 1, 16, 0, 0, 0};
  packet.insert(packet.end(), body.begin(), body.end());
  // Each byte goes out in its own send, so the server has to gather the packet across reads.
  for (uint8_t byte : packet) ASSERT_TRUE(client.SendBytes({byte}));
  // The reply echoes the sequence 9 that the hand-built header carries.
  ExpectReply(client, 9, 0, 4);
}

TEST_F(SimTest, DroppedAndStoppedSimulatorsLookGoneToClients) {
  RawClient client;
  LogIn(client);
  // DropConnections closes client connections but keeps the listener, so a new client can still
  // log in.
  sim_.DropConnections();
  RawReply r;
  EXPECT_EQ(client.Read(&r, kWaitMs), ReadOutcome::Closed);

  RawClient again;
  LogIn(again);  // still listening
  EXPECT_EQ(sim_.AcceptedConnections(), 2u);
  uint16_t port = sim_.CommandPort();
  sim_.Stop();
  EXPECT_FALSE(sim_.Running());
  EXPECT_EQ(again.Read(&r, kWaitMs), ReadOutcome::Closed);
  RawClient refused;
  EXPECT_FALSE(refused.Connect(port));
  // After Stop the port refuses connections, yet CommandPort still reports it, and Start can
  // listen again.
  EXPECT_EQ(sim_.CommandPort(), port);

  ASSERT_TRUE(sim_.Start());
  RawClient restarted;
  LogIn(restarted);
}

TEST_F(SimTest, WaitForRequestsGivesUpWhenNothingComes) {
  // With no client, the wait gives up after 50 ms and returns false.
  EXPECT_FALSE(sim_.WaitForRequests(1, 50));
  RawClient client;
  LogIn(client);
  EXPECT_TRUE(sim_.WaitForRequests(1, kWaitMs));
  // ClearRequests empties the log, so RequestCount starts again at 0.
  sim_.ClearRequests();
  EXPECT_EQ(sim_.RequestCount(), 0u);
}

TEST_F(SimTest, LogsKeepARecentWindowAndCountEverything) {
  sim_.SetLogWindow(3);
  RawClient client;
  LogIn(client);  // one login request
  RawReply r;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(client.Call(CMD_GET_DEVICE_STATUS, {}, &r), ReadOutcome::Ok);
  ASSERT_EQ(client.Call(CMD_KEEPALIVE, {}, &r), ReadOutcome::Ok);
  const std::vector<SimRequest> kept = sim_.Requests();
  // Six requests went out (a login, four status requests and a keep-alive), and a window of 3
  // keeps only the last three: two status requests and the keep-alive.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].code, CMD_GET_DEVICE_STATUS);
  EXPECT_EQ(kept[2].code, CMD_KEEPALIVE);
  EXPECT_EQ(sim_.RequestCount(), 6u);
  EXPECT_EQ(sim_.CommandRequestCount(), 5u);  // keep-alives are not commands
  // The wait goes by the total count of 6, not by the three entries still kept.
  EXPECT_TRUE(sim_.WaitForRequests(6, kWaitMs));
  sim_.ClearRequests();
  EXPECT_EQ(sim_.CommandRequestCount(), 0u);
}

}  // namespace
}  // namespace qel::sim
