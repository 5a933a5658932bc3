// Remote firmware upgrade against the device simulator's upgrade receiver on
// loopback: the device checks the image size and its MD5 digest, and the
// application hears of the outcome through the registered window.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "proto/commands.h"
#include "qel/socket.h"
#include "qel/window.h"

namespace qel::client::testing {
namespace {

namespace fs = std::filesystem;
using qel::sim::SimUpgrade;

// Message id registered for upgrade notices; NextNotice checks every posted message against it,
// and the wParam then carries the notice kind.
constexpr UINT kNotifyMessage = 2024;
// Upper bound in milliseconds for each wait on a window notice or on the simulator's upgrade
// records; a wait returns as soon as its condition holds.
constexpr uint32_t kWaitMs = 10000;

// Adds a per-test temporary directory for image files and a headless window registered for upgrade
// notices to the logged-in session fixture.
class UpgradeTest : public SessionTest {
 protected:
  // The base fixture runs first so the session exists; the window is registered before any test
  // starts an upgrade, so no notice can be missed.
  void SetUp() override {
    SessionTest::SetUp();
    // A writable array is needed because mkdtemp replaces the trailing X characters in place; dir_
    // is copied only after that succeeds.
    char pattern[] = "/tmp/qel_upgrade_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(QEL_DVR_RegistMessage(window_.hwnd(), kNotifyMessage));
  }
  // remove_all also deletes the large sparse images; it runs after the base teardown has ended the
  // session.
  void TearDown() override {
    SessionTest::TearDown();
    fs::remove_all(dir_);
  }

  // A file of `size` bytes, each byte a function of its offset and the seed.
  std::string Image(uint64_t size, uint8_t seed = 1) {
    // Size and seed are part of the name, so two images made in one test never overwrite each
    // other.
    const std::string path = dir_ + "/image_" + std::to_string(size) + "_" + std::to_string(seed) + ".bin";
    std::vector<uint8_t> bytes(size);
    // Example for seed 1: offset 0 gives 1, offset 1 gives 132, and offset 251 gives (32881 + 1 +
    // 1) & 0xFF = 115; the i / 251 term keeps the pattern from repeating every 256 bytes.
    for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 131 + i / 251 + seed) & 0xFF);
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    // Size 0 skips the write, leaving an empty file for the empty-image test.
    if (size > 0) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, size, f), size);
    }
    std::fclose(f);
    return path;
  }
  // A file of `size` bytes that takes no disk space: zeros made with ftruncate.
  std::string SparseImage(uint64_t size) {
    const std::string path = dir_ + "/sparse_" + std::to_string(size) + ".bin";
    // ftruncate extends the new file to the full size as zeros without writing them, which keeps
    // the 4 GiB and 256 MiB images cheap.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return path;
  }

  // Starts an upgrade on this session against the simulator's upgrade receiver; the tests show a
  // null result with the last error set when the start fails.
  DVR_UPGRADE_HANDLE Upgrade(const std::string& path) {
    return QEL_DVR_RemoteUpgrade(user_, sim_.UpgradePort(), path.c_str());
  }

  // The next notice posted to the window (its wParam), checked to carry the handle.
  WPARAM NextNotice(DVR_UPGRADE_HANDLE h) {
    // A zero result stands for no notice within kWaitMs; callers compare it with a notice code, so
    // a missing notice fails there.
    PostedMessage msg{};
    if (!window_.WaitMessage(&msg, kWaitMs)) return 0;
    EXPECT_EQ(msg.msg, kNotifyMessage);
    // The lParam of each notice carries the upgrade handle it belongs to.
    EXPECT_EQ(reinterpret_cast<void*>(msg.lParam), h);
    return msg.wParam;
  }

  // The device's record of the only upgrade connection, once it has ended.
  SimUpgrade EndedUpgrade() {
    // Waits until exactly one upgrade connection exists and has ended; with no record the default
    // SimUpgrade is returned, so field checks fail instead of indexing an empty list.
    EXPECT_TRUE(sim_.WaitForUpgrades([](const auto& u) { return u.size() == 1 && u[0].ended; }, kWaitMs));
    const auto all = sim_.Upgrades();
    return all.empty() ? SimUpgrade{} : all.back();
  }

  qel::HeadlessWindow window_{64, 64};
  std::string dir_;
};

// Sizes around the 512-byte block: a lone short block, whole blocks only, and both.
class UpgradeSizeTest : public UpgradeTest, public ::testing::WithParamInterface<uint32_t> {};

// For each size: the start succeeds with last error 0, the sent notice arrives, and only then is
// the device's record of the ended connection read.
TEST_P(UpgradeSizeTest, ImageAndDigestReachTheDeviceAndProgressEndsAt100) {
  const uint32_t size = GetParam();
  DVR_UPGRADE_HANDLE h = Upgrade(Image(size));
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_EQ(NextNotice(h), static_cast<WPARAM>(DVR_NOTIFY_UPGRADE_SENT));

  // The device knew the token, got the announced size, received exactly that many bytes and a
  // matching digest, and recorded no failure reason.
  const SimUpgrade u = EndedUpgrade();
  EXPECT_TRUE(u.tokenKnown);
  EXPECT_EQ(u.announcedSize, size);
  EXPECT_EQ(u.received, size);
  EXPECT_TRUE(u.digestReceived);
  EXPECT_TRUE(u.digestOk);
  EXPECT_EQ(u.why, "");
  // The token came from the upgrade command, without payload.
  const auto tokenRequests = sim_.RequestsFor(proto::CMD_REMOTE_UPGRADE);
  ASSERT_EQ(tokenRequests.size(), 1u);
  EXPECT_TRUE(tokenRequests[0].payload.empty());

  // The progress stays at 100 after the sender has ended, until the handle closes.
  EXPECT_EQ(QEL_DVR_GetUpgradeState(h), 100);
  // A second read gives 100 again; reading the state does not reset it.
  EXPECT_EQ(QEL_DVR_GetUpgradeState(h), 100);
  EXPECT_TRUE(QEL_DVR_CloseUpgradeHandle(h));
  // Once closed the handle is unknown: -1 and the upgrade-handle error.
  EXPECT_EQ(QEL_DVR_GetUpgradeState(h), -1);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_UPGRADE_HANDLE));
  // Beyond the one sent notice, nothing else was posted.
  EXPECT_TRUE(window_.TakeMessages().empty());
}

// 1, 3 and 511 fit in one short block; 512, 1024 and 1 << 20 (1048576 = 2048 blocks) are whole
// blocks only; 513 and 100000 (195 full blocks plus 160 bytes) end in a short block.
INSTANTIATE_TEST_SUITE_P(Sizes, UpgradeSizeTest, ::testing::Values(1u, 3u, 511u, 512u, 513u, 1024u, 100000u, 1u << 20));

TEST_F(UpgradeTest, DigestIsTheMd5OfTheImage) {
  // RFC 1321's "abc": the client's digest, not just one the device agrees with.
  const std::string path = dir_ + "/abc.bin";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // fputs writes the three characters without a terminator, so the image is exactly 3 bytes.
  std::fputs("abc", f);
  std::fclose(f);
  DVR_UPGRADE_HANDLE h = Upgrade(path);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(NextNotice(h), static_cast<WPARAM>(DVR_NOTIFY_UPGRADE_SENT));
  const SimUpgrade u = EndedUpgrade();
  const std::array<uint8_t, 16> md5abc = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                          0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  // The device's copy of the digest the client sent must equal the known digest, not merely agree
  // with the device's own computation.
  EXPECT_EQ(u.sentDigest, md5abc);
  EXPECT_TRUE(u.digestOk);
  EXPECT_TRUE(QEL_DVR_CloseUpgradeHandle(h));
}

// The front-board start gets its token through one run-info command and never sends the
// remote-upgrade command; the device sees the simulator's front-board token.
TEST_F(UpgradeTest, FrontBoardTakesItsTokenFromCommand0x15) {
  DVR_UPGRADE_HANDLE h = QEL_DVS_FrontBoardUpgrade(user_, sim_.UpgradePort(), Image(5000).c_str());
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(NextNotice(h), static_cast<WPARAM>(DVR_NOTIFY_UPGRADE_SENT));
  const SimUpgrade u = EndedUpgrade();
  EXPECT_EQ(u.token, qel::sim::kSimFrontBoardToken);
  EXPECT_TRUE(u.digestOk);
  EXPECT_EQ(Count(proto::CMD_GET_RUN_INFO), 1u);
  EXPECT_EQ(Count(proto::CMD_REMOTE_UPGRADE), 0u);
  EXPECT_TRUE(QEL_DVR_CloseUpgradeHandle(h));
}

TEST_F(UpgradeTest, ImagesThatCannotBeSentAreRefusedBeforeTheDeviceIsAsked) {
  fs::create_directory(dir_ + "/folder");
  struct Case {
    std::string what;
    std::string path;
    DWORD error;
  };
  // The sparse images let the 4 GiB cases exist without using disk space.
  const Case cases[] = {
      {"missing file", dir_ + "/missing.bin", DVR_ERR_FILE_READ},
      {"directory", dir_ + "/folder", DVR_ERR_FILE_READ},
      // The size on the wire has 32 bits: 4 GiB would go out as 0 bytes.
      {"4 GiB", SparseImage(1ull << 32), DVR_ERR_FILE_READ},
      {"4 GiB and more", SparseImage((1ull << 32) + 1000), DVR_ERR_FILE_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Upgrade(c.path), nullptr);
    EXPECT_EQ(QEL_DVR_GetLastError(), c.error);
  }
  // A null path is a parameter error, checked like the file cases before any request.
  EXPECT_EQ(QEL_DVR_RemoteUpgrade(user_, sim_.UpgradePort(), nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  // None of the refused starts sent the token command or opened an upgrade connection.
  EXPECT_EQ(Count(proto::CMD_REMOTE_UPGRADE), 0u);
  EXPECT_TRUE(sim_.Upgrades().empty());
}

TEST_F(UpgradeTest, UnknownHandlesAreRefused) {
  // The address of a local int is never a handle the library issued.
  int stale = 0;
  EXPECT_EQ(QEL_DVR_RemoteUpgrade(&stale, sim_.UpgradePort(), Image(10).c_str()), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_EQ(QEL_DVR_GetUpgradeState(&stale), -1);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_UPGRADE_HANDLE));
  EXPECT_FALSE(QEL_DVR_CloseUpgradeHandle(&stale));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_UPGRADE_HANDLE));
  // A session handle is no upgrade handle.
  EXPECT_EQ(QEL_DVR_GetUpgradeState(user_), -1);
}

TEST_F(UpgradeTest, TokenRefusedByTheDeviceIsTheLastError) {
  // The device's status 95 for the token command becomes the last error, and no upgrade connection
  // follows.
  sim_.Script(proto::CMD_REMOTE_UPGRADE, qel::sim::Fault::Status(95));
  EXPECT_EQ(Upgrade(Image(100)), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
  EXPECT_TRUE(sim_.Upgrades().empty());
}

TEST_F(UpgradeTest, NoUpgradePortIsAConnectFailure) {
  // A port nobody listens on: bind one, note it, close it.
  qel::Socket s = qel::TcpListen(0x0100007F, 0);
  const uint16_t port = qel::LocalPort(s);
  s.Close();
  EXPECT_EQ(QEL_DVR_RemoteUpgrade(user_, port, Image(100).c_str()), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_CONNECT));
  // A start that fails posts no notice.
  EXPECT_TRUE(window_.TakeMessages().empty());
}

TEST_F(UpgradeTest, EmptyImageFailsAfterTheToken) {
  // The token is obtained first, so the device sees the connection, but an empty image fails with
  // DVR_ERR_SEND before any size reaches it.
  EXPECT_EQ(Upgrade(Image(0)), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_SEND));
  const SimUpgrade u = EndedUpgrade();
  EXPECT_TRUE(u.tokenKnown);
  EXPECT_FALSE(u.sizeReceived);
}

TEST_F(UpgradeTest, SizeRefusedByTheDeviceFailsTheStart) {
  qel::sim::UpgradeOptions o;
  // With this answer option the simulator refuses the announced size: it records 2000 bytes
  // announced and none received, and the start fails.
  o.answer = 3;
  sim_.SetUpgradeOptions(o);
  EXPECT_EQ(Upgrade(Image(2000)), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_SEND));
  const SimUpgrade u = EndedUpgrade();
  EXPECT_EQ(u.announcedSize, 2000u);
  EXPECT_EQ(u.received, 0u);
  EXPECT_TRUE(window_.TakeMessages().empty());
}

TEST_F(UpgradeTest, ConnectionLostDuringTheTransferIsReported) {
  qel::sim::UpgradeOptions o;
  // The simulator drops the connection after 100000 bytes of a 64 MiB (67108864-byte) image, far
  // before the end, so a failure notice is expected.
  o.closeAfterBytes = 100000;
  sim_.SetUpgradeOptions(o);
  DVR_UPGRADE_HANDLE h = Upgrade(SparseImage(64u << 20));
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(NextNotice(h), static_cast<WPARAM>(DVR_NOTIFY_UPGRADE_FAILED));
  const SimUpgrade u = EndedUpgrade();
  EXPECT_EQ(u.received, 100000u);
  EXPECT_FALSE(u.digestReceived);
  // The handle stays valid, short of 100, until it is closed.
  const int progress = QEL_DVR_GetUpgradeState(h);
  EXPECT_GE(progress, 0);
  EXPECT_LT(progress, 100);
  EXPECT_TRUE(QEL_DVR_CloseUpgradeHandle(h));
  EXPECT_TRUE(window_.TakeMessages().empty());
}

TEST_F(UpgradeTest, ClosingDuringTheTransferStopsTheSender) {
  qel::sim::UpgradeOptions o;
  // The simulator stops reading after 65536 bytes and marks itself held, so the sender blocks
  // mid-transfer while the test closes the handle.
  o.holdAfterBytes = 65536;
  sim_.SetUpgradeOptions(o);
  DVR_UPGRADE_HANDLE h = Upgrade(SparseImage(256u << 20));
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(sim_.WaitForUpgrades([](const auto& u) { return !u.empty() && u[0].held; }, kWaitMs));
  const int progress = QEL_DVR_GetUpgradeState(h);
  EXPECT_GE(progress, 0);
  EXPECT_LT(progress, 100);
  EXPECT_TRUE(QEL_DVR_CloseUpgradeHandle(h));
  // Releasing lets the simulator end its side, which EndedUpgrade waits for.
  sim_.ReleaseUpgrades();
  const SimUpgrade u = EndedUpgrade();
  EXPECT_FALSE(u.digestReceived);
  // Stopped or failed, never reported as sent.
  for (const PostedMessage& m : window_.TakeMessages()) {
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(DVR_NOTIFY_UPGRADE_FAILED));
  }
}

TEST_F(UpgradeTest, LogoutEndsTheSessionsUpgrades) {
  qel::sim::UpgradeOptions o;
  o.holdAfterBytes = 4096;
  sim_.SetUpgradeOptions(o);
  DVR_UPGRADE_HANDLE h = Upgrade(SparseImage(256u << 20));
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(sim_.WaitForUpgrades([](const auto& u) { return !u.empty() && u[0].held; }, kWaitMs));
  // Logout while the sender is blocked invalidates the upgrade handle, so its state reads -1 at
  // once.
  EXPECT_TRUE(QEL_DVR_Logout(user_));
  EXPECT_EQ(QEL_DVR_GetUpgradeState(h), -1);
  sim_.ReleaseUpgrades();
  EXPECT_FALSE(EndedUpgrade().digestReceived);
}

TEST_F(UpgradeTest, UpgradeDiskAndFlashSendOneCommandEach) {
  struct Case {
    const char* what;
    // Both exports take only the session handle and return BOOL, so one loop covers them.
    BOOL (*call)(DVR_USER_HANDLE);
    uint32_t code;
  };
  const Case cases[] = {{"upgrade disk", QEL_DVR_MakeUpgradeDisk, proto::CMD_MAKE_UPGRADE_DISK},
                        {"flash", QEL_DVR_GetFlash, proto::CMD_GET_FLASH}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.call(user_));
    EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
    // The scripted status applies to the next request of that code only, so the first call
    // succeeds and the second fails with 42.
    sim_.Script(c.code, qel::sim::Fault::Status(42));
    EXPECT_FALSE(c.call(user_));
    EXPECT_EQ(QEL_DVR_GetLastError(), 42u);
    const auto requests = sim_.RequestsFor(c.code);
    // Exactly two requests: one per call, with no payload on the successful one.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].payload.empty());
    int stale = 0;
    // A handle the library never issued is refused with the user-handle error.
    EXPECT_FALSE(c.call(&stale));
    EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  }
}

}  // namespace
}  // namespace qel::client::testing
