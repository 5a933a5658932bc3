// A simulator on a device's port layout, with the real client library: live
// streams, the newer and the older talk, and downloads all on the one data
// port, which the demo and applications use as a device's defaults (config.ini:
// sceneport and audioport 3720). The tests keep ephemeral ports: the data port
// is shared, not fixed.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client_fixture.h"

namespace qel::client::testing {
namespace {

namespace sim = qel::sim;

class DevicePorts : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Started again with playback and talk on the data port.
    sim_.Stop();
    sim::TalkOptions talk;
    talk.paced = false;
    talk.voiceLimit = 3;
    talk.onDataPort = true;
    sim_.SetTalkOptions(talk);
    sim::PlaybackOptions playback;
    playback.onDataPort = true;
    sim_.SetPlaybackOptions(playback);
    ASSERT_TRUE(sim_.LoadMedia(sim::SampleMedia(sim::SampleMediaDir())));
    sim::StreamOptions streams;
    streams.paced = false;
    streams.recordLimit = 5;
    sim_.SetStreamOptions(streams);
    ASSERT_TRUE(sim_.Start());
    ASSERT_EQ(sim_.TalkPort(), sim_.DataPort());
    ASSERT_EQ(sim_.PlaybackPort(), sim_.DataPort());
  }
  DVR_USER_HANDLE LogInAs(const std::string& firmware) {
    sim::DeviceProfile p = sim_.Profile();
    p.firmwareVersion = firmware;
    sim_.SetProfile(p);
    DVR_BRIEF_INFO brief{};  // the device information read at login gives the talk capability
    return LogIn(&brief);
  }
  DVR_REAL_HANDLE Preview(DVR_USER_HANDLE user, int channel) {
    DVR_CLIENT_INFO info{};
    info.channel = channel;
    info.recvMode = 1;
    info.transport = DVR_TRANSPORT_TCP;
    info.dataPort = sim_.DataPort();  // as every preview of the demo: the device's data port
    return QEL_DVR_StartRealPlay(user, &info);
  }
  // Talks on the live view with the talk port of config.ini's default (the
  // data port), sends two frames and waits for the device to have them.
  void TalkOn(DVR_REAL_HANDLE live, bool oldWay) {
    DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByReal(live, sim_.DataPort());
    ASSERT_NE(talk, nullptr) << QEL_DVR_GetLastError();
    const std::vector<char> frame(288, 0x21);
    ASSERT_TRUE(QEL_DVR_VoiceComSendData(talk, frame.data(), 288));
    ASSERT_TRUE(QEL_DVR_VoiceComSendData(talk, frame.data(), 288));
    EXPECT_TRUE(sim_.WaitForTalks(
        [&](const std::vector<sim::SimTalk>& v) {
          return !v.empty() && v.back().oldWay == oldWay && v.back().framesReceived.size() >= 2;
        },
        10000))
        << "the device did not receive the talk frames on its data port";
    EXPECT_TRUE(QEL_DVR_VoiceComStop(talk));
  }
};

// A live view and a talk on it, newer firmware (a talk stream fetched from
// the data port) and older (the data port as talk port, config.ini's default).
struct TalkCase {
  const char* name;
  const char* firmware;
  bool oldWay;
};
void PrintTo(const TalkCase& c, std::ostream* os) { *os << c.name; }

class DevicePortsTalk : public DevicePorts, public ::testing::WithParamInterface<TalkCase> {};

TEST_P(DevicePortsTalk, LiveAndTalkShareTheDataPort) {
  DVR_USER_HANDLE user = LogInAs(GetParam().firmware);
  ASSERT_NE(user, nullptr);
  DVR_REAL_HANDLE live = Preview(user, 1);
  ASSERT_NE(live, nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(sim_.WaitForStreams([](const auto& s) { return !s.empty() && s[0].recordsSent >= 5; }, 10000));
  TalkOn(live, GetParam().oldWay);
  EXPECT_TRUE(QEL_DVR_StopRealPlay(live));
  EXPECT_TRUE(QEL_DVR_Logout(user));
}

INSTANTIATE_TEST_SUITE_P(Firmware, DevicePortsTalk,
                         ::testing::Values(TalkCase{"Newer", "V6.10B08D01", false},
                                           TalkCase{"Older", "V6.10B07D01", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicePorts, DownloadsComeFromTheDataPort) {
  constexpr uint64_t kBlock = 128 * 1024;
  sim::SimRecording rec;
  rec.key1 = 7;
  rec.key2 = 9;
  rec.startTime = 1577923200;
  rec.endTime = rec.startTime + 600;
  rec.size = 2 * kBlock;
  sim_.SetRecordings({rec});
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  const std::string file = ::testing::TempDir() + "device_ports_" + std::to_string(::getpid()) + ".qel";
  DVR_PLAYBACK_HANDLE h = QEL_DVR_DownFileByName(user, sim_.DataPort(), 7, 9, 0, kBlock, file.c_str());
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  EXPECT_TRUE(sim_.WaitForPlaybacks(
      [&](const std::vector<sim::SimPlayback>& p) { return !p.empty() && p[0].bytesSent == kBlock; }, 10000))
      << "the download's bytes did not leave the data port";
  EXPECT_TRUE(QEL_DVR_DownFileStop(h));
  std::filesystem::remove(file);
  EXPECT_TRUE(QEL_DVR_Logout(user));
}

}  // namespace
}  // namespace qel::client::testing
