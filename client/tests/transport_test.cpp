// The command transport against the device simulator: framing, cipher,
// sequence numbers, reply faults, time-outs and late replies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client_fixture.h"

namespace qel::client::testing {
namespace {

using namespace std::chrono;
using qel::sim::Fault;

using Transport = SessionTest;

TEST_F(Transport, RequestFramingAndCipher) {
  ASSERT_TRUE(QEL_DVR_RestoreConfig(user_));
  const auto restore = sim_.RequestsFor(proto::CMD_RESTORE_CONFIG);
  ASSERT_EQ(restore.size(), 1u);
  // No payload: one 16-byte RC5 body behind the packet header (24 bytes in all).
  EXPECT_EQ(restore[0].bodyLength, 16u);
  EXPECT_EQ(restore[0].cipherMode, 1);
  EXPECT_EQ(restore[0].kind, 1);
  EXPECT_EQ(restore[0].status, 0);
  EXPECT_TRUE(restore[0].payload.empty());

  // The login's 28 bytes: 44 plain, 48 enciphered; the device deciphers the names.
  const auto login = sim_.RequestsFor(proto::CMD_LOGIN);
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].bodyLength, 48u);
  ASSERT_EQ(login[0].payload.size(), 28u);
  EXPECT_STREQ(reinterpret_cast<const char*>(login[0].payload.data()), "admin");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(login[0].payload.data()) + 20, 6), "123456");
}

TEST_F(Transport, SequenceNumbersCountFromZero) {
  ASSERT_TRUE(QEL_DVR_RestoreConfig(user_));
  ASSERT_TRUE(QEL_DVR_RestoreConfig(user_));
  const auto all = sim_.Requests();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0].code, proto::CMD_LOGIN);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].sequence, i) << i;
}

TEST_F(Transport, RebootReturnsWithoutAReply) {
  ASSERT_TRUE(QEL_DVR_Reboot(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_TRUE(QEL_DVR_RestoreConfig(user_));  // still in step
}

TEST_F(Transport, ReplyStatusPassesThrough) {
  sim_.Script(proto::CMD_RESTORE_CONFIG, Fault::Status(258));
  EXPECT_FALSE(QEL_DVR_RestoreConfig(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 258u);
  EXPECT_TRUE(QEL_DVR_RestoreConfig(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
}

TEST_F(Transport, RepliesInClearModesAreAccepted) {
  for (uint8_t mode : {0, 2}) {
    sim_.Script(proto::CMD_GET_DEVICE_STATUS, Fault::Reply(Bytes(40, 0x3C)));
    sim_.Script(proto::CMD_GET_DEVICE_STATUS, Fault::CipherMode(mode));
    DVR_DEVICE_STATUS status{};
    EXPECT_TRUE(QEL_DVR_GetDeviceStatus(user_, &status)) << int(mode);
  }
}

struct FaultCase {
  const char* name;
  Fault fault;
  DWORD error;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class TransportFault : public Transport, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TransportFault, FailsWithItsCode) {
  ASSERT_TRUE(QEL_DVR_SetConnectTime(300, 0));
  sim_.Script(proto::CMD_RESTORE_CONFIG, GetParam().fault);
  EXPECT_FALSE(QEL_DVR_RestoreConfig(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransportFault,
    ::testing::Values(FaultCase{"Mode3", Fault::CipherMode(3), DVR_ERR_BAD_DATA},
                      FaultCase{"WrongMagic", Fault::WrongMagic(), DVR_ERR_BAD_DATA},
                      FaultCase{"OverlongBody", Fault::OverlongBody(), DVR_ERR_BAD_DATA},
                      FaultCase{"WrongKind", Fault::WrongKind(), DVR_ERR_BAD_DATA},
                      // Not taken for a late reply: the keys differ.
                      FaultCase{"OtherKey", Fault::OtherKey(), DVR_ERR_BAD_DATA},
                      // A reply for another transaction is skipped; none follows.
                      FaultCase{"WrongSequence", Fault::WrongSequence(), DVR_ERR_CMD_TIMEOUT},
                      FaultCase{"Silent", Fault::Silent(), DVR_ERR_CMD_TIMEOUT},
                      FaultCase{"Close", Fault::Close(), DVR_ERR_SOCKET_CLOSED},
                      FaultCase{"CloseMidReply", Fault::CloseMidReply(), DVR_ERR_SOCKET_CLOSED}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, SplitReplyIsReassembled) {
  sim_.Script(proto::CMD_GET_DEVICE_STATUS, Fault::Reply(Bytes(40, 0x5A)));
  sim_.Script(proto::CMD_GET_DEVICE_STATUS, Fault::Split());
  DVR_DEVICE_STATUS status{};
  // The two scripts queue: the first call gets the payload, the second the split.
  ASSERT_TRUE(QEL_DVR_GetDeviceStatus(user_, &status));
  ASSERT_TRUE(QEL_DVR_GetDeviceStatus(user_, &status));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
}

TEST_F(Transport, ATimedOutReplyDoesNotPutTheSessionOutOfStep) {
  ASSERT_TRUE(QEL_DVR_SetConnectTime(300, 0));
  Fault late = Fault::Delay(700);
  late.payload = Bytes(40, 0xEE);
  sim_.Script(proto::CMD_GET_DEVICE_STATUS, late);
  DVR_DEVICE_STATUS status;
  std::memset(&status, 0, sizeof status);
  EXPECT_FALSE(QEL_DVR_GetDeviceStatus(user_, &status));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_CMD_TIMEOUT));
  EXPECT_EQ(status.byData[0], 0);

  // The late reply reaches the connection while the next transaction waits; it
  // is skipped and the right reply is taken.
  ASSERT_TRUE(QEL_DVR_SetConnectTime(3000, 0));
  sim_.Script(proto::CMD_GET_DEVICE_STATUS, Fault::Reply(Bytes(40, 0x42)));
  EXPECT_TRUE(QEL_DVR_GetDeviceStatus(user_, &status));
  EXPECT_EQ(status.byData[0], 0x42);
  EXPECT_TRUE(QEL_DVR_RestoreConfig(user_));
}

TEST_F(Transport, ShortWaitsAreRealWaits) {
  // 300 to 999 ms is a wait of that length, repeated for each retry.
  ASSERT_TRUE(QEL_DVR_SetConnectTime(400, 1));
  sim_.Script(proto::CMD_RESTORE_CONFIG, Fault::Silent());
  const auto t0 = steady_clock::now();
  EXPECT_FALSE(QEL_DVR_RestoreConfig(user_));
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - t0).count();
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_CMD_TIMEOUT));
  EXPECT_GE(waited, 790);  // two rounds of 400 ms
}

TEST_F(Transport, LargestReplyPayload) {
  Bytes big(20464);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  sim_.Script(proto::CMD_GET_TRANS_INFOS, Fault::Reply(big));
  std::vector<uint8_t> out(20464 + 16, 0xCC);
  ASSERT_TRUE(QEL_DVR_GetTransInfos(user_, out.data()));
  EXPECT_TRUE(std::equal(big.begin(), big.end(), out.begin()));
  EXPECT_EQ(out[20464], 0xCC);  // nothing past the payload
}

TEST_F(Transport, SessionsRunInParallel) {
  DVR_USER_HANDLE other = LogIn();
  ASSERT_NE(other, nullptr);
  // One session waits for a device that does not answer; the other session's
  // request goes through meanwhile.
  sim_.Script(proto::CMD_RESTORE_CONFIG, Fault::Silent());
  std::atomic<bool> slowDone{false};
  std::thread slow([&] {
    EXPECT_FALSE(QEL_DVR_RestoreConfig(user_));
    slowDone = true;
  });
  ASSERT_TRUE(WaitForCode(proto::CMD_RESTORE_CONFIG, 1));
  DVR_DEVICE_STATUS status{};
  EXPECT_TRUE(QEL_DVR_GetDeviceStatus(other, &status));
  EXPECT_FALSE(slowDone.load());
  slow.join();
}

}  // namespace
}  // namespace qel::client::testing
