// Login, device information and capability flags, keep-alive, logout and the
// kit's stop with sessions open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "client_fixture.h"
#include "qel/clock.h"
#include "qel/socket.h"
#include "qel/window.h"

namespace qel::client::testing {
namespace {

using Sessions = ClientTest;
using qel::sim::Fault;

// Makes every device-information reply carry this payload.
void SetDeviceInfo(qel::sim::DeviceSim& sim, const Bytes& payload) {
  sim.Script(proto::CMD_GET_DEVICE_INFO, Fault::Reply(payload).Always());
}

TEST_F(Sessions, AcceptedWithBriefInfo) {
  SetDeviceInfo(sim_, DeviceInfoPayload(6004, "V6.10B09", 16));
  DVR_BRIEF_INFO info;
  std::memset(&info, 0xAB, sizeof info);
  DVR_USER_HANDLE user = LogIn(&info);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  ASSERT_EQ(sim_.Sessions().size(), 1u);
  EXPECT_EQ(QEL_DVR_GetSessionID(user), sim_.Sessions()[0]);
  EXPECT_STREQ(QEL_DVR_GetObjectIP(user), "127.0.0.1");
  EXPECT_STREQ(QEL_DVR_GetCurUserName(user), "admin");
  EXPECT_STREQ(QEL_DVR_GetCurPassword(user), "123456");

  EXPECT_EQ(info.dwHardwareVersion, 7u);
  EXPECT_EQ(info.dwDeviceType, 6004u);
  EXPECT_EQ(info.dwDeviceSubType, 0x1234u);
  EXPECT_EQ(info.dwRecorderState, 0xA5u);
  EXPECT_EQ(info.dwPictureQuality, 6u);
  EXPECT_EQ(info.dwSlaveProcessors, 2u);
  EXPECT_EQ(info.dwChannels, 16u);
  EXPECT_EQ(info.dwVideoInputs, 5u);
  EXPECT_EQ(info.dwMaxDisks, 8u);
  EXPECT_EQ(info.dwNetworkCards, 1u);
  EXPECT_EQ(info.dwSerialPorts, 2u);
  EXPECT_EQ(info.dwDeviceValue3, 0x33u);
  EXPECT_EQ(info.dwReadVersion, 3u);
  EXPECT_EQ(info.dwWriteVersion, 4u);
  EXPECT_STREQ(info.szFirmwareVersion, "V6.10B09");
  EXPECT_EQ(info.dwSoftwareVersion, 0x01020304u);
  EXPECT_EQ(info.dwMultiPicture, 9u);
  EXPECT_EQ(info.wDeviceValue514, 0xBEEF);
  EXPECT_EQ(info.wDeviceValue516, 16);
  EXPECT_EQ(info.wReserved108, 0xABAB);  // not written
  EXPECT_EQ(info.wDeviceValue517, 17);
  EXPECT_EQ(info.wDeviceValue520, 20);
  EXPECT_EQ(info.wReserved118, 0xABAB);
  const DWORD flags[10] = {0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(info.dwCapability[i], flags[i]) << i;
}

TEST_F(Sessions, WithoutRecordReadsNoDeviceInformation) {
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(QEL_DVR_RestoreConfig(user));
  EXPECT_EQ(Count(proto::CMD_GET_DEVICE_INFO), 0u);
}

TEST_F(Sessions, FailingDeviceInformationKeepsTheLogin) {
  sim_.Script(proto::CMD_GET_DEVICE_INFO, Fault::Status(40).Always());
  DVR_BRIEF_INFO info;
  std::memset(&info, 0x5C, sizeof info);
  DVR_USER_HANDLE user = LogIn(&info);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_EQ(info.dwDeviceType, 0x5C5C5C5Cu);  // untouched
}

TEST_F(Sessions, CredentialsTravelAsGiven) {
  qel::sim::DeviceProfile profile = sim_.Profile();
  profile.users.push_back({"abcdefghijklmno", "%s%d%n", 1, 3});
  sim_.SetProfile(profile);
  // A 25-character name goes out as its first 20 characters, without terminator.
  const std::string longName = "abcdefghijklmnopqrstuvwxy";
  EXPECT_EQ(QEL_DVR_Login("127.0.0.1", sim_.CommandPort(), longName.c_str(), "%s%d%n", nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), qel::sim::kStatusLoginRefused);
  // Percent signs travel as they are; a 6-character password is followed by two zeros.
  DVR_USER_HANDLE user = QEL_DVR_Login("127.0.0.1", sim_.CommandPort(), "abcdefghijklmno", "%s%d%n", nullptr);
  ASSERT_NE(user, nullptr);
  const auto login = sim_.RequestsFor(proto::CMD_LOGIN);
  ASSERT_EQ(login.size(), 2u);
  ASSERT_EQ(login[0].payload.size(), 28u);
  EXPECT_EQ(std::string(login[0].payload.begin(), login[0].payload.begin() + 20), longName.substr(0, 20));
  EXPECT_EQ(std::string(login[1].payload.begin() + 20, login[1].payload.begin() + 26), "%s%d%n");
  EXPECT_EQ(login[1].payload[26], 0);
  EXPECT_EQ(login[1].payload[27], 0);
  EXPECT_STREQ(QEL_DVR_GetCurUserName(user), "abcdefghijklmno");
  EXPECT_STREQ(QEL_DVR_GetCurPassword(user), "%s%d%n");
}

TEST_F(Sessions, HostNameResolves) {
  EXPECT_NE(QEL_DVR_Login("localhost", sim_.CommandPort(), "admin", "123456", nullptr), nullptr);
}

TEST_F(Sessions, ArgumentErrors) {
  const std::string longHost(128, 'a');
  const char* cases[][3] = {{nullptr, "admin", "123456"},
                            {"127.0.0.1", nullptr, "123456"},
                            {"127.0.0.1", "admin", nullptr},
                            {longHost.c_str(), "admin", "123456"}};
  for (const auto& c : cases) {
    EXPECT_EQ(QEL_DVR_Login(c[0], sim_.CommandPort(), c[1], c[2], nullptr), nullptr);
    EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  }
  EXPECT_EQ(sim_.AcceptedConnections(), 0u);
}

struct RefusalCase {
  const char* name;
  const char* user;
  const char* password;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class LoginRefused : public ClientTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LoginRefused, DeviceStatusReachesTheCaller) {
  const RefusalCase c = GetParam();
  EXPECT_EQ(QEL_DVR_Login("127.0.0.1", sim_.CommandPort(), c.user, c.password, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), qel::sim::kStatusLoginRefused);
  // Nothing of the failed session stays: the device sees no keep-alive and the
  // connection is closed.
  EXPECT_EQ(Count(proto::CMD_KEEPALIVE), 0u);
  EXPECT_EQ(sim_.Sessions().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, LoginRefused,
                         ::testing::Values(RefusalCase{"WrongPassword", "admin", "654321"},
                                           RefusalCase{"UnknownUser", "nobody", "123456"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sessions, UnreachableDevice) {
  const uint16_t port = sim_.CommandPort();
  sim_.Stop();
  EXPECT_EQ(QEL_DVR_Login("127.0.0.1", port, "admin", "123456", nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_CONNECT));
}

// The debug output says why a login failed: the resolver's reason, the
// connect's error, or the device's refusal.
TEST_F(Sessions, FailuresAreExplainedOnTheDebugChannel) {
  char path[] = "/tmp/qel-login-debug-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  qel::Socket probe = qel::TcpListen(0x0100007F, 0);
  const uint16_t closedPort = qel::LocalPort(probe);
  probe = qel::Socket();  // nobody listens there now
  {
    ScopedEnv file("QEL_DEBUG_FILE", path);
    QEL_DVR_SetDebugPara(2, 1);
    // An empty name fails in the resolver itself, without asking a name server.
    EXPECT_EQ(QEL_DVR_Login("", sim_.CommandPort(), "admin", "123456", nullptr), nullptr);
    EXPECT_EQ(QEL_DVR_Login("127.0.0.1", closedPort, "admin", "123456", nullptr), nullptr);
    EXPECT_EQ(QEL_DVR_Login("127.0.0.1", sim_.CommandPort(), "admin", "654321", nullptr), nullptr);
    QEL_DVR_SetDebugPara(1, 0);
  }
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  EXPECT_NE(text.find("the host  cannot be resolved: "), std::string::npos) << text;
  EXPECT_NE(text.find("cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("refused the login of admin"), std::string::npos) << text;
  EXPECT_EQ(text.find("654321"), std::string::npos) << "the password is never printed";
}

// A device whose cipher key differs drops the connection of a request it
// cannot decipher, or answers with a reply that deciphers to nothing valid:
// the debug output names the key as the likely cause, never prints it, and
// does not call it a refusal by the device.
TEST_F(Sessions, KeyMismatchIsNamedOnTheDebugChannel) {
  struct Case {
    const char* name;
    Fault fault;
    DWORD error;
  };
  const Case cases[] = {{"dropped", Fault::Close(), DVR_ERR_SOCKET_CLOSED},
                        {"garbled reply", Fault::OtherKey(), DVR_ERR_BAD_DATA}};
  const char* key = std::getenv("QEL_ASSIST_KEY");
  ASSERT_NE(key, nullptr);
  for (const Case& c : cases) {
    char path[] = "/tmp/qel-login-debug-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    sim_.Script(proto::CMD_LOGIN, c.fault);
    {
      ScopedEnv file("QEL_DEBUG_FILE", path);
      QEL_DVR_SetDebugPara(2, 1);
      EXPECT_EQ(LogIn(), nullptr) << c.name;
      EXPECT_EQ(QEL_DVR_GetLastError(), c.error) << c.name;
      QEL_DVR_SetDebugPara(1, 0);
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path);
    EXPECT_NE(text.find("cipher key may differ from this one (QEL_ASSIST_KEY)"), std::string::npos)
        << c.name << ": " << text;
    EXPECT_EQ(text.find(key), std::string::npos) << c.name << ": the key is never printed";
    EXPECT_EQ(text.find("refused the login"), std::string::npos) << c.name << ": no reply refused it: " << text;
  }
}

TEST_F(Sessions, SilentDevice) {
  ASSERT_TRUE(QEL_DVR_SetConnectTime(300, 0));
  sim_.Script(proto::CMD_LOGIN, Fault::Silent());
  EXPECT_EQ(LogIn(), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_CMD_TIMEOUT));
}

TEST_F(Sessions, MalformedReply) {
  sim_.Script(proto::CMD_LOGIN, Fault::WrongMagic());
  EXPECT_EQ(LogIn(), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_BAD_DATA));
}

// ---- capability flags from the device type and firmware text ----------------------

struct CapabilityCase {
  uint32_t deviceType;
  const char* firmware;
  int flags[10];  // -1: not checked
};

void PrintTo(const CapabilityCase& c, std::ostream* os) { *os << c.firmware; }

class Capabilities : public ClientTest, public ::testing::WithParamInterface<CapabilityCase> {};

TEST_P(Capabilities, FromFirmwareText) {
  const CapabilityCase c = GetParam();
  SetDeviceInfo(sim_, DeviceInfoPayload(c.deviceType, c.firmware));
  DVR_BRIEF_INFO info{};
  ASSERT_NE(LogIn(&info), nullptr);
  for (int i = 0; i < 10; ++i) {
    if (c.flags[i] >= 0) {
      EXPECT_EQ(info.dwCapability[i], static_cast<DWORD>(c.flags[i])) << "flag " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Capabilities,
    ::testing::Values(
        CapabilityCase{6004, "V6.10B09", {0, 1, 1, 0, 0, 1, 0, 0, 0, 0}},
        CapabilityCase{6004, "V6.11", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        CapabilityCase{6004, "v6.11b01", {1, 1, 1, 0, 0, 0, -1, -1, -1, -1}},  // case-insensitive
        CapabilityCase{6004, "V6.10", {0, 0, 1, 0, 0, 0, -1, -1, -1, -1}},
        CapabilityCase{6004, "V6.10B08", {0, 0, 1, 0, 0, 0, -1, -1, -1, -1}},
        CapabilityCase{6003, "V6.03B09", {1, 0, 0, 0, 0, 1, -1, -1, -1, -1}},
        CapabilityCase{6255, "V6.30B01", {0, 1, 1, 1, 0, 0, -1, -1, -1, -1}},  // flag 1 unchanged
        CapabilityCase{6004, "V6.10B08D01S", {0, 1, 1, 0, 1, 0, -1, -1, -1, -1}},  // byte 11 'S'
        CapabilityCase{6004, "V6.10B08D01s", {-1, -1, -1, -1, 0, -1, -1, -1, -1, -1}},
        CapabilityCase{6004, "V1.30B01", {-1, -1, -1, -1, -1, -1, 1, 0, 0, 0}},
        CapabilityCase{6004, "V3.20B01", {-1, -1, -1, -1, -1, -1, 0, 1, 0, 0}},
        CapabilityCase{6004, "V3.10B05", {-1, -1, -1, -1, -1, -1, 1, 0, 0, 0}},
        CapabilityCase{6004, "V3.10B06", {-1, -1, -1, -1, -1, -1, 0, 0, 1, 0}},
        CapabilityCase{6004, "V3.10B10", {-1, -1, -1, -1, -1, -1, 0, 0, 1, 1}},
        CapabilityCase{6004, "V1.41B02", {-1, -1, -1, -1, -1, -1, 0, 0, 0, 1}},
        CapabilityCase{6004, "V1.41X01", {-1, -1, -1, -1, -1, -1, 0, 0, 0, 0}},
        CapabilityCase{6004, "V1.42B01", {-1, -1, -1, -1, -1, -1, 0, 0, 0, 1}},
        CapabilityCase{6004, "V1.42A09", {-1, -1, -1, -1, -1, -1, 0, 0, 0, 0}},
        CapabilityCase{6004, "XX-V2.1.41B01", {-1, -1, -1, -1, -1, -1, 0, 0, 0, 1}},
        CapabilityCase{6004, "XX-V2.1.41A01", {-1, -1, -1, -1, -1, -1, 0, 0, 0, 0}},
        // Forty characters without terminator: only the field is read.
        CapabilityCase{6004, "V6.30B01D01SXXXXXXXXXXXXXXXXXXXXXXXXXXXX", {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}}));

// ---- keep-alive ----------------------------------------------------------------------

// The built-in intervals, run on the kit clock: the next keep-alive 10 s after
// an answered one and 3 s after a failed one. Each step waits until the
// keep-alive thread has looked at the new time.
TEST_F(ClientTest, KeepAliveDefaultIntervalsRunOnTheKitClock) {
  qel::ManualClock clock;
  qel::ScopedClock scoped(&clock);
  ASSERT_TRUE(QEL_DVR_SetConnectTime(300, 0));
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(WaitForCode(proto::CMD_KEEPALIVE, 1));
  ASSERT_TRUE(clock.WaitForSleepers(1, 10000));
  auto advance = [&](uint64_t ms) {
    clock.Advance(ms);
    return clock.WaitForSleepers(1, 10000);
  };
  ASSERT_TRUE(advance(9999));
  EXPECT_EQ(Count(proto::CMD_KEEPALIVE), 1u);
  ASSERT_TRUE(advance(1));
  EXPECT_EQ(Count(proto::CMD_KEEPALIVE), 2u);

  sim_.SetKeepAliveAnswering(false);
  ASSERT_TRUE(advance(10000));  // the third goes unanswered
  EXPECT_EQ(Count(proto::CMD_KEEPALIVE), 3u);
  ASSERT_TRUE(advance(2999));
  EXPECT_EQ(Count(proto::CMD_KEEPALIVE), 3u);
  ASSERT_TRUE(advance(1));
  EXPECT_EQ(Count(proto::CMD_KEEPALIVE), 4u);
  EXPECT_TRUE(QEL_DVR_Logout(user));
}

class KeepAlive : public ClientTest {
 protected:
  // Short intervals: 30 ms after a success, 20 ms after a failure.
  ScopedEnv intervals_{"QEL_CLIENT_TEST_KEEPALIVE_MS", "30,20"};
};

TEST_F(KeepAlive, LossIsReportedOnceAndBreaksTheSession) {
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), 2024));
  ASSERT_TRUE(QEL_DVR_SetConnectTime(300, 0));
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(WaitForCode(proto::CMD_KEEPALIVE, 1));
  // The device stops answering keep-alives.
  sim_.SetKeepAliveAnswering(false);
  const size_t answered = Count(proto::CMD_KEEPALIVE);

  PostedMessage msg{};
  ASSERT_TRUE(window.WaitMessage(&msg, 20000));
  EXPECT_EQ(msg.msg, 2024u);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_SESSION_LOST));
  EXPECT_EQ(reinterpret_cast<void*>(msg.lParam), user);
  // Five failures in a row after the last answered one (a keep-alive may have
  // been on its way when answering stopped).
  const size_t total = Count(proto::CMD_KEEPALIVE);
  EXPECT_GE(total, answered + 4);
  EXPECT_LE(total, answered + 5);

  // Broken: requests fail at once without traffic.
  const size_t before = sim_.CommandRequestCount();
  EXPECT_FALSE(QEL_DVR_RestoreConfig(user));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_SESSION_BROKEN));
  EXPECT_EQ(sim_.CommandRequestCount(), before);

  // Logout of a broken session sends no logout command and still succeeds.
  EXPECT_TRUE(QEL_DVR_Logout(user));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_EQ(Count(proto::CMD_LOGOUT), 0u);
  EXPECT_TRUE(window.TakeMessages().empty());  // reported once only
}

TEST_F(KeepAlive, FailureStatusCountsAsALoss) {
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), 7));
  sim_.Script(proto::CMD_KEEPALIVE, Fault::Status(9).Always());
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  PostedMessage msg{};
  ASSERT_TRUE(window.WaitMessage(&msg, 20000));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_SESSION_LOST));
  EXPECT_EQ(Count(proto::CMD_KEEPALIVE), 5u);
  EXPECT_TRUE(QEL_DVR_Logout(user));
}

TEST_F(KeepAlive, ChangeCounterRefreshesTheChannelCache) {
  SetDeviceInfo(sim_, DeviceInfoPayload(6004, "V6.11"));
  DVR_BRIEF_INFO info{};
  DVR_USER_HANDLE user = LogIn(&info);
  ASSERT_NE(user, nullptr);
  // Unchanged counter (0): no configuration is read.
  ASSERT_TRUE(WaitForCode(proto::CMD_KEEPALIVE, 3));
  EXPECT_EQ(Count(proto::CMD_GET_CHANNEL_CONFIG), 0u);
  // A changed counter reads exactly one configuration, once.
  sim_.SetChangeCounter(5);
  const size_t seen = Count(proto::CMD_KEEPALIVE);
  ASSERT_TRUE(WaitForCode(proto::CMD_KEEPALIVE, seen + 3));
  EXPECT_EQ(Count(proto::CMD_GET_CHANNEL_CONFIG), 1u);
  EXPECT_EQ(Count(proto::CMD_GET_CHANNEL_CONFIG_EX), 0u);
  EXPECT_TRUE(QEL_DVR_Logout(user));
}

TEST_F(KeepAlive, FirstRefreshUsesTheDeviceForm) {
  // A device with multiple mask areas (flag 6) and a nonzero counter from the
  // start: the first refresh already reads the extended configuration.
  SetDeviceInfo(sim_, DeviceInfoPayload(6004, "V6.03B09"));
  sim_.SetChangeCounter(1);
  DVR_BRIEF_INFO info{};
  DVR_USER_HANDLE user = LogIn(&info);
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(info.dwCapability[5], 1u);
  ASSERT_TRUE(WaitForCode(proto::CMD_GET_CHANNEL_CONFIG_EX, 1));
  // The keep-alive starts only once the login has read the device information.
  const auto all = sim_.Requests();
  const auto first = [&](uint32_t code) {
    return std::find_if(all.begin(), all.end(), [code](const auto& r) { return r.code == code; }) - all.begin();
  };
  EXPECT_LT(first(proto::CMD_GET_DEVICE_INFO), first(proto::CMD_KEEPALIVE));
  EXPECT_EQ(Count(proto::CMD_GET_CHANNEL_CONFIG), 0u);
  EXPECT_TRUE(QEL_DVR_Logout(user));
}

TEST_F(KeepAlive, FormChangeAfterALaterDeviceReadRefreshesAgain) {
  // Logged in without a record, the session knows no flags and caches the plain
  // form; once the device information shows flag 6, the extended form is read.
  SetDeviceInfo(sim_, DeviceInfoPayload(6004, "V6.03B09"));
  sim_.SetChangeCounter(1);
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(WaitForCode(proto::CMD_GET_CHANNEL_CONFIG, 1));
  DVR_BRIEF_INFO info{};
  ASSERT_TRUE(QEL_DVR_GetBriefDevInfo(user, &info));
  ASSERT_TRUE(WaitForCode(proto::CMD_GET_CHANNEL_CONFIG_EX, 1));
  EXPECT_TRUE(QEL_DVR_Logout(user));
}

// ---- logout and stop -------------------------------------------------------------------

TEST_F(Sessions, LogoutSendsTheCommandAndRefusesTheHandle) {
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  QEL_DVR_SetLastError(99);
  ASSERT_TRUE(QEL_DVR_Logout(user));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_EQ(Count(proto::CMD_LOGOUT), 1u);

  EXPECT_FALSE(QEL_DVR_Logout(user));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_FALSE(QEL_DVR_RestoreConfig(user));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_EQ(QEL_DVR_GetSessionID(user), -2);
  EXPECT_EQ(QEL_DVR_GetCurUserName(user), nullptr);
}

TEST_F(Sessions, HandlesAreNeverReused) {
  DVR_USER_HANDLE first = LogIn();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(QEL_DVR_Logout(first));
  DVR_USER_HANDLE second = LogIn();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_FALSE(QEL_DVR_RestoreConfig(first));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
}

TEST_F(Sessions, DeInitClosesOpenSessions) {
  DVR_USER_HANDLE a = LogIn();
  DVR_USER_HANDLE b = LogIn();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(QEL_DVR_DeInitSDK());
  EXPECT_EQ(Count(proto::CMD_LOGOUT), 2u);
  EXPECT_FALSE(QEL_DVR_RestoreConfig(a));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_FALSE(QEL_DVR_Logout(b));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  ASSERT_TRUE(QEL_DVR_InitSDK());  // for TearDown
}

TEST_F(Sessions, ConcurrentLogoutsOfOneSession) {
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { ok += QEL_DVR_Logout(user); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(Count(proto::CMD_LOGOUT), 1u);
}

}  // namespace
}  // namespace qel::client::testing
