// Reply bytes that only a hand-made device sends: stale replies in front of the
// right one, command-header lengths that disagree with the body, and the order
// of two threads' transactions on the wire.
#include <gtest/gtest.h>

#include <thread>

#include "client_fixture.h"

namespace qel::client::testing {
namespace {

class RawReplies : public FakeDeviceTest {
 protected:
  void SetUp() override {
    FakeDeviceTest::SetUp();
    user_ = LogIn();
    ASSERT_NE(user_, nullptr);
  }
  // The next reply to `command` is built by `edit` from a well-formed one.
  void NextReply(uint32_t command, std::function<void(RawReply&)> edit) {
    device_.PushHandler(command, [edit](const RecordedRequest& r) {
      RawReply rr;
      rr.sequence = r.sequence;
      rr.command = r.command;
      edit(rr);
      return Response::Of(BuildRaw(rr));
    });
  }
  DVR_USER_HANDLE user_ = nullptr;
};

TEST_F(RawReplies, StaleRepliesBeforeTheRightOneAreSkipped) {
  device_.PushHandler(proto::CMD_GET_DEVICE_STATUS, [](const RecordedRequest& r) {
    Bytes bytes = ReplyPacket(r.sequence - 1, r.command, 99, Bytes(40, 0xEE));
    const Bytes older = ReplyPacket(r.sequence - 2, r.command, 98, Bytes(40, 0xDD));
    const Bytes right = ReplyPacket(r.sequence, r.command, 0, Bytes(40, 0x11));
    bytes.insert(bytes.end(), older.begin(), older.end());
    bytes.insert(bytes.end(), right.begin(), right.end());
    return Response::Of(bytes);
  });
  DVR_DEVICE_STATUS status{};
  ASSERT_TRUE(QEL_DVR_GetDeviceStatus(user_, &status));
  EXPECT_EQ(status.byData[0], 0x11);
  EXPECT_EQ(status.byData[39], 0x11);
}

TEST_F(RawReplies, HeaderLengthBelowTheHeaderIsBadData) {
  NextReply(proto::CMD_RESTORE_CONFIG, [](RawReply& r) { r.headerLengthOverride = 8; });
  EXPECT_FALSE(QEL_DVR_RestoreConfig(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_BAD_DATA));
}

TEST_F(RawReplies, BodyShorterThanACommandHeaderIsBadData) {
  NextReply(proto::CMD_RESTORE_CONFIG, [](RawReply& r) {
    r.mode = 0;
    r.packetLengthOverride = 8;
  });
  EXPECT_FALSE(QEL_DVR_RestoreConfig(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_BAD_DATA));
}

TEST_F(RawReplies, HeaderLengthAboveWhatArrivedTakesOnlyWhatArrived) {
  NextReply(proto::CMD_GET_TRANS_INFOS, [](RawReply& r) {
    r.payload = Bytes(8, 0x77);
    r.headerLengthOverride = 20000;
  });
  std::vector<uint8_t> out(64, 0xCC);
  ASSERT_TRUE(QEL_DVR_GetTransInfos(user_, out.data()));
  EXPECT_EQ(out[7], 0x77);
  EXPECT_EQ(out[8], 0xCC);  // nothing copied past the bytes received
}

TEST_F(RawReplies, OneTransactionAtATimePerSession) {
  device_.PushHandler(proto::CMD_RESTORE_CONFIG, [](const RecordedRequest& r) {
    return Response::Of(ReplyPacket(r.sequence, r.command, 0, {}), false, 200);
  });
  std::thread first([&] { EXPECT_TRUE(QEL_DVR_RestoreConfig(user_)); });
  ASSERT_TRUE(device_.WaitFor(proto::CMD_RESTORE_CONFIG, 1));
  DVR_DEVICE_STATUS status{};
  EXPECT_TRUE(QEL_DVR_GetDeviceStatus(user_, &status));
  first.join();
  // The second request reached the device only after the first reply left it.
  const auto ev = device_.Events();
  const auto pos = [&](const std::string& e) { return std::find(ev.begin(), ev.end(), e) - ev.begin(); };
  EXPECT_LT(pos(FakeDevice::Event('S', proto::CMD_RESTORE_CONFIG)),
            pos(FakeDevice::Event('R', proto::CMD_GET_DEVICE_STATUS)));
}

}  // namespace
}  // namespace qel::client::testing
