/*
 * Tests the player library's exported C API with gtest: port allocation, stream opening, frame
 * input and queueing, release of blocked input, decode callbacks, playback control, error
 * reporting and process-wide queries. The helpers build a record-file header and frame records (a
 * FRAME_HEADER followed by a payload) and feed them to a port through QEL_PLAYER_InputData. The
 * PlayerExports fixture clears the calling thread's last error before each test. After each test
 * it stops every port and releases the system ports, so later tests can reuse the same port
 * numbers. Parameterized suites run one check over tables of headers, records, exports and release
 * actions. Tests that may block run their input on another thread and bound the wait with
 * kGenerous.
 */
#include "QELPlayer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frame_record.h"
#include "player_test_util.h"
#include "qel/text.h"
#include "qel/window.h"

namespace {

using qel::player::FRAME_HEADER;
using qel::player::kFrameMagic;
using qel::player::RECORD_FILE_HEADER;

// Upper bound for every wait on another thread or a callback. Reaching it counts as a failure, so
// a hung player fails the test instead of stalling the run.
constexpr auto kGenerous = std::chrono::seconds(20);

// Builds a zero-initialised RECORD_FILE_HEADER with the main magic, the chosen sub-magic and
// channel name, and returns it as raw bytes. Each string is cut to its field size minus one, so
// the zeroed last byte stays a terminator; "CHAN3" copies 5 bytes and leaves the rest of the field
// zero.
std::vector<uint8_t> StreamHeader(const char* subMagic, const char* channel = "CHAN3") {
  RECORD_FILE_HEADER h{};
  // The seven-character literal plus its terminating zero fills exactly the eight bytes copied.
  std::memcpy(h.magic, "QORVINE", 8);
  std::memcpy(h.subMagic, subMagic, std::min(std::strlen(subMagic), sizeof h.subMagic - 1));
  std::memcpy(h.channelName, channel, std::min(std::strlen(channel), sizeof h.channelName - 1));
  std::vector<uint8_t> bytes(sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

// Builds one frame record whose header size field equals the payload length, so Input, which
// passes record.size(), meets the player's length check. The timestamp, resolution code 2 and rate
// 25 are fixed. The default type 2 is accepted; UnknownType passes 5 and is refused.
std::vector<uint8_t> FrameRecord(uint32_t sequence, uint8_t iFrame, uint32_t payloadSize,
                                 uint8_t type = 2) {
  FRAME_HEADER h{};
  h.magic = kFrameMagic;
  h.type = type;
  h.size = payloadSize;
  h.sequence = sequence;
  h.timestamp = 1700000000;
  h.resolution = 2;
  h.frameRate = 25;
  h.iFrame = iFrame;
  // The whole vector starts as 0x5A filler, and the header then overwrites its first sizeof h
  // bytes.
  std::vector<uint8_t> bytes(sizeof h + payloadSize, 0x5A);
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

// Sends a whole record in a single InputData call whose length is exactly the record's size.
BOOL Input(int port, const std::vector<uint8_t>& record) {
  return QEL_PLAYER_InputData(port, record.data(), static_cast<int>(record.size()), 0);
}

// Every test leaves the ports as it found them: no players, no in-use flags.
class PlayerExports : public ::testing::Test {
 protected:
  // The last error is per thread and success never clears it
  // (LastErrorIsPerThreadAndSuccessNeverClearsIt), so each test starts from 0 to make its
  // GetLastError checks meaningful.
  void SetUp() override { QEL_PLAYER_SetLastError(0); }
  // Stop runs on every port before ReleaseSysPort runs on the system range. Stop keeps a port's
  // in-use mark, so only the separate release returns ports to AllocSysPort. Stop of an empty port
  // succeeds, so calling it on all ports is harmless.
  void TearDown() override {
    for (int port = 0; port < QEL_PLAYER_PORT_COUNT; ++port) QEL_PLAYER_Stop(port);
    for (int port = QEL_PLAYER_SYS_PORT_FIRST; port < QEL_PLAYER_PORT_COUNT; ++port) {
      QEL_PLAYER_ReleaseSysPort(port);
    }
  }
  // Opens a frame-record ("ZMT") stream with header length 256. bufCount defaults to 5, inside the
  // 2..50 range that OpenStreamCase accepts. A failed ASSERT here ends only this helper, not the
  // calling test.
  static void OpenZmt(int port, int bufCount = 5) {
    auto h = StreamHeader("ZMT");
    ASSERT_TRUE(QEL_PLAYER_OpenStream(port, h.data(), 256, bufCount));
  }
};

// System ports are 128..255 and are handed out lowest free first. After 128 allocations the next
// call returns -1 with PLAYER_ERR_NO_FREE_PORT. Releasing 200 and then 150 gives back 150 first,
// which shows lowest-free order rather than release order.
TEST_F(PlayerExports, SystemPortsRunOutAfter128AndComeBackWhenReleased) {
  for (int i = 0; i < 128; ++i) ASSERT_EQ(QEL_PLAYER_AllocSysPort(), 128 + i);
  EXPECT_EQ(QEL_PLAYER_AllocSysPort(), -1);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_NO_FREE_PORT);
  ASSERT_TRUE(QEL_PLAYER_ReleaseSysPort(200));
  ASSERT_TRUE(QEL_PLAYER_ReleaseSysPort(150));
  EXPECT_EQ(QEL_PLAYER_AllocSysPort(), 150);
  EXPECT_EQ(QEL_PLAYER_AllocSysPort(), 200);
  EXPECT_EQ(QEL_PLAYER_AllocSysPort(), -1);
}

class ReleaseSysPortCase : public PlayerExports, public ::testing::WithParamInterface<int> {};

// Covers both edges of the system range: 127 and 256 fail with PLAYER_ERR_PARAM, while 128 and 255
// succeed even though nothing allocated them.
TEST_P(ReleaseSysPortCase, OnlySystemPortsCanBeReleased) {
  int port = GetParam();
  bool system = port >= 128 && port <= 255;
  EXPECT_EQ(QEL_PLAYER_ReleaseSysPort(port), system ? TRUE : FALSE);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), system ? 0 : PLAYER_ERR_PARAM);
}

INSTANTIATE_TEST_SUITE_P(Ports, ReleaseSysPortCase, ::testing::Values(-1, 0, 5, 127, 128, 255, 256));

// Opening port 128 directly, without AllocSysPort, marks it in use, so the next allocation skips
// it and returns 129. After Stop the mark remains and allocation moves on to 130. Only
// ReleaseSysPort makes 128 the lowest free port again.
TEST_F(PlayerExports, OpeningAPortMarksItInUseAndStopKeepsTheMark) {
  OpenZmt(128);
  EXPECT_EQ(QEL_PLAYER_AllocSysPort(), 129);
  ASSERT_TRUE(QEL_PLAYER_Stop(128));
  EXPECT_EQ(QEL_PLAYER_AllocSysPort(), 130);
  ASSERT_TRUE(QEL_PLAYER_ReleaseSysPort(128));
  EXPECT_EQ(QEL_PLAYER_AllocSysPort(), 128);
}

// ReleaseSysPort clears only the in-use mark: the player keeps its channel name from the header
// and still accepts frames.
TEST_F(PlayerExports, ReleasingASystemPortLeavesItsPlayerRunning) {
  int port = QEL_PLAYER_AllocSysPort();
  OpenZmt(port);
  ASSERT_TRUE(QEL_PLAYER_Play(port, nullptr));
  ASSERT_TRUE(QEL_PLAYER_ReleaseSysPort(port));
  EXPECT_STREQ(QEL_PLAYER_GetChannelName(port), "CHAN3");
  EXPECT_TRUE(Input(port, FrameRecord(1, 1, 64)));
}

// Port 7 was never opened and is not a system port, yet Stop returns TRUE and stores no error. An
// out-of-range port is refused.
TEST_F(PlayerExports, StopOfAnEmptyPortSucceedsAndOfAPortOutOfRangeFails) {
  EXPECT_TRUE(QEL_PLAYER_Stop(7));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0);
  EXPECT_FALSE(QEL_PLAYER_Stop(300));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
}

// One OpenStream case. An empty header vector becomes a null pointer. headerLen is passed as given
// and is independent of the vector's size, which lets the table try lengths around 256.
struct OpenCase {
  const char* name;
  int port;
  std::vector<uint8_t> header;
  int headerLen;
  int bufCount;
  bool ok;
};

class OpenStreamCase : public PlayerExports, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenStreamCase, ChecksHeaderLengthCountAndPort) {
  const OpenCase& c = GetParam();
  const void* header = c.header.empty() ? nullptr : c.header.data();
  EXPECT_EQ(QEL_PLAYER_OpenStream(c.port, header, c.headerLen, c.bufCount), c.ok ? TRUE : FALSE);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), c.ok ? 0 : PLAYER_ERR_PARAM);
}

// Overwrites the eighth byte of the main magic, so the header no longer matches while every other
// field stays valid.
std::vector<uint8_t> BadMagicHeader() {
  auto h = StreamHeader("ZMT");
  h[7] = 'X';
  return h;
}

// Taken together, the cases require a header length of exactly 256, bufCount from 2 to 50, a known
// sub-magic (ZMT or ZMP), a non-null header and a port from 0 to 255. Both end ports, 0 and 255,
// open successfully.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenStreamCase,
    ::testing::Values(OpenCase{"FrameRecords", 3, StreamHeader("ZMT"), 256, 5, true},
                      OpenCase{"ProgramStream", 3, StreamHeader("ZMP"), 256, 25, true},
                      OpenCase{"CountLimits", 255, StreamHeader("ZMT"), 256, 2, true},
                      OpenCase{"CountFifty", 0, StreamHeader("ZMT"), 256, 50, true},
                      OpenCase{"Length255", 3, StreamHeader("ZMT"), 255, 5, false},
                      OpenCase{"Length257", 3, StreamHeader("ZMT"), 257, 5, false},
                      OpenCase{"CountOne", 3, StreamHeader("ZMT"), 256, 1, false},
                      OpenCase{"Count51", 3, StreamHeader("ZMT"), 256, 51, false},
                      OpenCase{"NullHeader", 3, {}, 256, 5, false},
                      OpenCase{"BadMagic", 3, BadMagicHeader(), 256, 5, false},
                      OpenCase{"UnknownSubMagic", 3, StreamHeader("ZMX"), 256, 5, false},
                      OpenCase{"Port256", 256, StreamHeader("ZMT"), 256, 5, false},
                      OpenCase{"NegativePort", -1, StreamHeader("ZMT"), 256, 5, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every export that takes a port: out of range stores 3, an empty port stores
// 1, and both return the export's failure value.
struct PortRuleCase {
  // Used as the test-name suffix, so it must be a valid gtest identifier.
  const char* name;
  // Returns long long so that BOOL, unsigned, integer and pointer-test results can all be compared
  // with one failure value.
  std::function<long long(int port)> call;
  long long failure;
};

class PortRules : public PlayerExports, public ::testing::WithParamInterface<PortRuleCase> {};

// 300 and -5 lie outside 0..255. Port 9 is in range and holds no player, because TearDown stopped
// any player a previous test left there.
TEST_P(PortRules, OutOfRangeAndEmptyPortsFail) {
  const PortRuleCase& c = GetParam();
  EXPECT_EQ(c.call(300), c.failure);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
  EXPECT_EQ(c.call(-5), c.failure);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
  EXPECT_EQ(c.call(9), c.failure);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PORT_EMPTY);
}

// Zeroed data for the InputData case. Each call is expected to fail on its port, so the content
// does not matter.
const uint8_t kSome[64] = {};

// GetChannelName is reduced to "pointer is non-null", so its failure value 0 means it returned
// null. GetOSDTime's unsigned result is cast so that 0 compares with the same type.
INSTANTIATE_TEST_SUITE_P(
    Exports, PortRules,
    ::testing::Values(
        PortRuleCase{"Play", [](int p) { return QEL_PLAYER_Play(p, nullptr); }, 0},
        PortRuleCase{"InputData", [](int p) { return QEL_PLAYER_InputData(p, kSome, 64, 0); }, 0},
        PortRuleCase{"StopInput", [](int p) { return QEL_PLAYER_StopInput(p); }, 0},
        PortRuleCase{"ResetDisplayBuf", [](int p) { return QEL_PLAYER_ResetDisplayBuf(p); }, 0},
        PortRuleCase{"SetDisplayBufNumber",
                     [](int p) { return QEL_PLAYER_SetDisplayBufNumber(p, 5); }, 0},
        PortRuleCase{"PlayControl", [](int p) { return QEL_PLAYER_PlayControl(p, 0); }, 0},
        PortRuleCase{"RefreshPlay", [](int p) { return QEL_PLAYER_RefreshPlay(p); }, 0},
        PortRuleCase{"RigisterDrawFun",
                     [](int p) { return QEL_PLAYER_RigisterDrawFun(p, nullptr, 0); }, 0},
        PortRuleCase{"RigisterWndHookFun",
                     [](int p) { return QEL_PLAYER_RigisterWndHookFun(p, nullptr, 0); }, 0},
        PortRuleCase{"CaptureBMPPicture",
                     [](int p) { return QEL_PLAYER_CaptureBMPPicture(p, "/nonexistent/x.bmp"); }, 0},
        PortRuleCase{"GetOSDTime", [](int p) { return (long long)QEL_PLAYER_GetOSDTime(p); }, 0},
        PortRuleCase{"GetChannelName",
                     [](int p) { return (long long)(QEL_PLAYER_GetChannelName(p) != nullptr); }, 0},
        PortRuleCase{"GetPlayedTime", [](int p) { return QEL_PLAYER_GetPlayedTime(p); }, 0},
        PortRuleCase{"GetPlayedFrames", [](int p) { return QEL_PLAYER_GetPlayedFrames(p); }, 0},
        PortRuleCase{"PlaySound", [](int p) { return QEL_PLAYER_PlaySound(p); }, 0},
        PortRuleCase{"SetVolume", [](int p) { return QEL_PLAYER_SetVolume(p, 50); }, 0},
        PortRuleCase{"GetAllowLostFrame", [](int p) { return QEL_PLAYER_GetAllowLostFrame(p); }, 0},
        PortRuleCase{"SetAllowLostFrame", [](int p) { return QEL_PLAYER_SetAllowLostFrame(p, 3); }, 0},
        PortRuleCase{"SetFileEndMsg", [](int p) { return QEL_PLAYER_SetFileEndMsg(p, nullptr, 1124); }, 0},
        PortRuleCase{"RigisterDecCallBackFun",
                     [](int p) { return QEL_PLAYER_RigisterDecCallBackFun(p, nullptr, 0); }, 0},
        PortRuleCase{"RigisterDemuxCallBackFun",
                     [](int p) { return QEL_PLAYER_RigisterDemuxCallBackFun(p, nullptr, 0); }, 0},
        PortRuleCase{"GetCurFrameRate", [](int p) { return QEL_PLAYER_GetCurFrameRate(p); }, 0},
        PortRuleCase{"GetPictureSize",
                     [](int p) { return QEL_PLAYER_GetPictureSize(p, nullptr, nullptr); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct InputCase {
  const char* name;
  std::vector<uint8_t> record;
  // With a 1000-byte payload, a delta of -1 passes the header size plus 999, one byte less than
  // the header's size field claims.
  int lengthDelta;  // added to the record's real length
  bool ok;
};

class InputDataCase : public PlayerExports, public ::testing::WithParamInterface<InputCase> {};

// Each case opens port 4 afresh, and TearDown stops it again.
TEST_P(InputDataCase, LengthMustMatchTheHeaderSize) {
  const InputCase& c = GetParam();
  OpenZmt(4);
  // The record's own bytes plus slack, so that a longer length still reads valid memory.
  std::vector<uint8_t> buffer = c.record;
  buffer.resize(buffer.size() + 64);
  // The buffer is 64 bytes longer than the record, so a delta of up to +64 still points at
  // readable bytes.
  int length = static_cast<int>(c.record.size()) + c.lengthDelta;
  EXPECT_EQ(QEL_PLAYER_InputData(4, buffer.data(), length, 0), c.ok ? TRUE : FALSE);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0);  // a refusal by the player stores no error
}

// Overwrites the record's first four bytes with the given value; the BadMagic case expects the
// player to refuse the result.
std::vector<uint8_t> WithMagic(std::vector<uint8_t> r, uint32_t magic) {
  std::memcpy(r.data(), &magic, 4);
  return r;
}

// Accepted records are those whose length matches exactly, including an empty payload, with a
// payload up to 256 KiB. 256 KiB plus one byte is refused. HeaderOnlyPart passes a header one byte
// short.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputDataCase,
    ::testing::Values(
        InputCase{"Exact", FrameRecord(1, 1, 1000), 0, true},
        InputCase{"EmptyPayload", FrameRecord(1, 1, 0), 0, true},
        InputCase{"OneByteShort", FrameRecord(1, 1, 1000), -1, false},
        InputCase{"OneByteLong", FrameRecord(1, 1, 1000), 1, false},
        InputCase{"HeaderOnlyPart", FrameRecord(1, 1, 0), -1, false},
        InputCase{"LargestFrame", FrameRecord(1, 1, 256 * 1024), 0, true},
        InputCase{"TooLargeForTheFrameBuffer", FrameRecord(1, 1, 256 * 1024 + 1), 0, false},
        InputCase{"BadMagic", WithMagic(FrameRecord(1, 1, 10), 0x12345678), 0, false},
        InputCase{"VideoRateZero",
                  [] {
                    auto r = FrameRecord(1, 1, 10);
                    // Zeroes byte 26 of an otherwise valid record, and the player must refuse the
                    // result.
                    r[26] = 0;
                    return r;
                  }(),
                  0, false},
        InputCase{"UnknownType", FrameRecord(1, 1, 10, 5), 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Null data with a positive length and valid data with a negative length are both refused.
TEST_F(PlayerExports, InputDataWithNullDataOrNegativeLengthIsRefused) {
  OpenZmt(4);
  EXPECT_FALSE(QEL_PLAYER_InputData(4, nullptr, 100, 0));
  auto r = FrameRecord(1, 1, 10);
  EXPECT_FALSE(QEL_PLAYER_InputData(4, r.data(), -1, 0));
}

// Runs body on another thread and waits for it with a generous limit; a body
// that blocks is released through StopInput so the test fails instead of hanging.
template <typename F>
bool FinishesInTime(int port, F body) {
  // std::launch::async forces a real thread, so a blocking body cannot stall this thread beyond
  // the wait below.
  auto done = std::async(std::launch::async, body);
  if (done.wait_for(kGenerous) == std::future_status::ready) return true;
  // Without this release, done.wait() and the future's destructor would both block on a body stuck
  // in InputData.
  QEL_PLAYER_StopInput(port);
  done.wait();
  return false;
}

TEST_F(PlayerExports, FramesBeforeTheFirstIFrameAreDroppedNotQueued) {
  OpenZmt(6);
  // Without a consumer the queue holds 100 frames; 300 predicted frames only
  // pass because they are dropped while the player waits for an I-frame.
  ASSERT_TRUE(FinishesInTime(6, [] {
    // iFrame 2 marks each frame as not an I-frame. The loop runs 300 times, three times the
    // 100-frame capacity.
    for (uint32_t sn = 1; sn <= 300; ++sn) ASSERT_TRUE(Input(6, FrameRecord(sn, 2, 16)));
  }));
}

// Fills a player's queue: without a consumer it holds 100 frames.
void FillQueue(int port) {
  // Only sequence 1 is an I-frame, so every following frame is queued rather than dropped. After
  // 100 frames the next Input blocks.
  for (uint32_t sn = 1; sn <= 100; ++sn) ASSERT_TRUE(Input(port, FrameRecord(sn, sn == 1, 16)));
}

struct ReleaseCase {
  const char* name;
  std::function<BOOL(int port)> release;
  int errorAfter;  // last error after a later InputData on the port
};

class BlockedInputRelease : public PlayerExports, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(BlockedInputRelease, ReturnsZeroAndLaterCallsReturnAtOnce) {
  OpenZmt(8);
  FillQueue(8);
  // Frame 101 does not fit in the full queue and nothing consumes it, so this call blocks until
  // the release.
  auto blocked = std::async(std::launch::async, [] { return Input(8, FrameRecord(101, 2, 16)); });
  // StopInput leaves the player open but refusing input without storing an error. Stop empties the
  // port, so the later call stores PLAYER_ERR_PORT_EMPTY.
  ASSERT_TRUE(GetParam().release(8));
  ASSERT_EQ(blocked.wait_for(kGenerous), std::future_status::ready);
  EXPECT_FALSE(blocked.get());
  // Clears anything the release stored on this thread, so errorAfter reflects only the following
  // Input.
  QEL_PLAYER_SetLastError(0);
  EXPECT_FALSE(Input(8, FrameRecord(102, 1, 16)));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), GetParam().errorAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Releases, BlockedInputRelease,
    ::testing::Values(ReleaseCase{"StopInput", [](int p) { return QEL_PLAYER_StopInput(p); }, 0},
                      ReleaseCase{"Stop", [](int p) { return QEL_PLAYER_Stop(p); },
                                  PLAYER_ERR_PORT_EMPTY}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening an occupied port replaces its player. The old player's blocked Input must return, and
// the new player accepts a fresh I-frame with sequence 1.
TEST_F(PlayerExports, ReopeningAPortReleasesTheOldPlayersInput) {
  OpenZmt(9);
  FillQueue(9);
  auto blocked = std::async(std::launch::async, [] { return Input(9, FrameRecord(101, 2, 16)); });
  OpenZmt(9);
  ASSERT_EQ(blocked.wait_for(kGenerous), std::future_status::ready);
  // The new player takes frames again.
  EXPECT_TRUE(Input(9, FrameRecord(1, 1, 16)));
}

// After the reset discards the 100 queued frames, 100 more must all be accepted within kGenerous
// with no consumer.
TEST_F(PlayerExports, AResetEmptiesAFullQueue) {
  OpenZmt(10);
  FillQueue(10);
  ASSERT_TRUE(QEL_PLAYER_ResetDisplayBuf(10));
  ASSERT_TRUE(FinishesInTime(10, [] {
    for (uint32_t sn = 101; sn <= 200; ++sn) ASSERT_TRUE(Input(10, FrameRecord(sn, 2, 16)));
  }));
}

TEST_F(PlayerExports, APlayingPortTakesFramesOffItsQueue) {
  // Only 2 display buffers, but playback consumes the queue, so 1000 frames of 4000 bytes pass
  // even though the queue holds 100. Every 25th frame (sequence 1, 26, 51, …) is an I-frame.
  OpenZmt(11, 2);
  ASSERT_TRUE(QEL_PLAYER_Play(11, nullptr));
  EXPECT_FALSE(QEL_PLAYER_Play(11, nullptr));  // already playing
  ASSERT_TRUE(FinishesInTime(11, [] {
    for (uint32_t sn = 1; sn <= 1000; ++sn) ASSERT_TRUE(Input(11, FrameRecord(sn, sn % 25 == 1 ? 1 : 2, 4000)));
  }));
}

// What the decode callback of the export test saw.
struct Decoded {
  // Guards pictures and last, which the player's thread writes and the test thread reads.
  std::mutex mu;
  std::condition_variable cv;
  int pictures = 0;
  FRAME_INFO last{};
  // user is the intptr_t given at registration, turned back into the Decoded object. The counter
  // rises only for calls with port 21 and size 655360, while last is updated on every call.
  static void QEL_CALL Callback(int port, void*, int size, FRAME_INFO* info, intptr_t user) {
    auto* self = reinterpret_cast<Decoded*>(user);
    std::lock_guard<std::mutex> lk(self->mu);
    if (port == 21 && size == 655360) ++self->pictures;
    self->last = *info;
    self->cv.notify_all();
  }
};

TEST_F(PlayerExports, PlayedCountersFrameRateSizeAndOsdTimeFollowThePicturesDecoded) {
  std::vector<playertest::Vop> vops =
      playertest::SplitVops(playertest::ReadFile(playertest::MediaDir() + "/cif.m4v"));
  // Keeps the first 26 VOPs of the sample stream.
  vops.resize(26);
  OpenZmt(21, 2);
  Decoded seen;
  // A null decode callback is refused without storing an error.
  EXPECT_FALSE(QEL_PLAYER_RigisterDecCallBackFun(21, nullptr, 0));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0);
  ASSERT_TRUE(QEL_PLAYER_RigisterDecCallBackFun(21, &Decoded::Callback, reinterpret_cast<intptr_t>(&seen)));
  ASSERT_TRUE(QEL_PLAYER_Play(21, nullptr));
  uint32_t sn = 1;
  for (const auto& vop : vops) {
    // A VOP with coding type 0 is sent as an I-frame. The timestamp adds (sn - 1) / 25 seconds:
    // sequences 1 to 25 get 1700000000 and sequence 26 gets 1700000001.
    FRAME_HEADER h = playertest::VideoHeader(sn, vop.codingType == 0, static_cast<uint32_t>(vop.bytes.size()), 2,
                                             25, 1700000000 + (sn - 1) / 25);
    ++sn;
    ASSERT_TRUE(Input(21, playertest::Record(h, vop.bytes)));
  }
  {
    std::unique_lock<std::mutex> lk(seen.mu);
    // Waits until 25 matching calls have been counted. By then the last FRAME_INFO seen must be
    // the one for sequence 26.
    ASSERT_TRUE(seen.cv.wait_for(lk, kGenerous, [&] { return seen.pictures == 25; }));
    EXPECT_EQ(seen.last.sequence, 26);
    EXPECT_EQ(seen.last.kind, 1);
    EXPECT_EQ(seen.last.width, 352);
    EXPECT_EQ(seen.last.frameRate, 25);
  }
  EXPECT_EQ(QEL_PLAYER_GetPlayedFrames(21), 26);
  EXPECT_EQ(QEL_PLAYER_GetPlayedTime(21), 1);  // 26 x 40 ms
  EXPECT_EQ(QEL_PLAYER_GetCurFrameRate(21), 25);
  int w = 0, h = 0;
  EXPECT_TRUE(QEL_PLAYER_GetPictureSize(21, &w, &h));
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  // A null width pointer is accepted, and only the height is written.
  EXPECT_TRUE(QEL_PLAYER_GetPictureSize(21, nullptr, &h));
  EXPECT_EQ(QEL_PLAYER_GetOSDTime(21), 1700000000u);  // I-frame 25 at 1700000000, P-frame 26 one 25th later
}

// The library's diagnostics (the decoder's, and alsa-lib's about a sound
// device it cannot open) go only to the debug channel, with the player's
// debug level; nothing reaches the caller's stderr.
TEST_F(PlayerExports, DiagnosticsGoOnlyToTheDebugChannel) {
  // mkstemp creates a unique file. It is closed at once because only its path is handed to the
  // library through QEL_DEBUG_FILE.
  char path[] = "/tmp/qel_player_debug_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("QEL_DEBUG_FILE", path, 1);
  // A device name that cannot be opened makes the sound output fail, which produces the alsa-lib
  // message the test looks for.
  setenv("QEL_SOUND_OUT_DEVICE", "qel-no-such-sound-device", 1);
  QEL_PLAYER_SetDebugPara(3, 1);
  ::testing::internal::CaptureStderr();

  // With the sound device unusable, the capability bits report no sound support. The environment
  // must be set before this call.
  EXPECT_EQ(QEL_PLAYER_IsSupport() & PLAYER_SUPPORT_SOUND, 0u);
  // A visual object sequence start code after the stream's VOL (the headers
  // of an I-VOP repeated) is one of the decoder's warnings.
  std::vector<playertest::Vop> vops =
      playertest::SplitVops(playertest::ReadFile(playertest::MediaDir() + "/cif.m4v"));
  OpenZmt(21, 2);
  Decoded seen;
  ASSERT_TRUE(QEL_PLAYER_RigisterDecCallBackFun(21, &Decoded::Callback, reinterpret_cast<intptr_t>(&seen)));
  ASSERT_TRUE(QEL_PLAYER_Play(21, nullptr));
  // Sends VOPs 0, 1, 0, 1 as sequences 1 to 4, all with the same timestamp.
  const size_t order[] = {0, 1, 0, 1};
  uint32_t sn = 1;
  for (size_t i : order) {
    FRAME_HEADER h = playertest::VideoHeader(sn, vops[i].codingType == 0,
                                             static_cast<uint32_t>(vops[i].bytes.size()), 2, 25, 1700000000);
    ++sn;
    ASSERT_TRUE(Input(21, playertest::Record(h, vops[i].bytes)));
  }
  {
    std::unique_lock<std::mutex> lk(seen.mu);
    EXPECT_TRUE(seen.cv.wait_for(lk, kGenerous, [&] { return seen.pictures >= 3; }))
        << "the pictures were not decoded within 20 s";
  }
  // Stopping the player before reading the captured stderr makes sure its threads no longer write.
  QEL_PLAYER_Stop(21);
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  // Resets the debug level and environment so later tests run with the defaults.
  QEL_PLAYER_SetDebugPara(0, 0);
  unsetenv("QEL_SOUND_OUT_DEVICE");
  unsetenv("QEL_DEBUG_FILE");
  const std::vector<uint8_t> logged = playertest::ReadFile(path);
  unlink(path);
  const std::string log(logged.begin(), logged.end());
  EXPECT_EQ(stderrText, "") << "the library wrote to the caller's stderr";
  EXPECT_NE(log.find("Unexpected MPEG2 code 0x1b0."), std::string::npos) << log;
  EXPECT_NE(log.find("ALSA lib "), std::string::npos) << log;
}

// A live headless window and no window are both accepted, but the handle of a window already
// destroyed is refused.
TEST_F(PlayerExports, PlayNeedsALiveWindowOrNone) {
  OpenZmt(12);
  qel::HeadlessWindow window(352, 288);
  EXPECT_TRUE(QEL_PLAYER_Play(12, window.hwnd()));
  OpenZmt(13);
  HWND gone;
  {
    qel::HeadlessWindow closed(352, 288);
    gone = closed.hwnd();
  }
  EXPECT_FALSE(QEL_PLAYER_Play(13, gone));
  EXPECT_TRUE(QEL_PLAYER_Play(13, nullptr));
}

TEST_F(PlayerExports, ChannelNameComesFromTheFrameRecordHeader) {
  auto named = StreamHeader("ZMT", "CHAN12");
  ASSERT_TRUE(QEL_PLAYER_OpenStream(1, named.data(), 256, 5));
  EXPECT_STREQ(QEL_PLAYER_GetChannelName(1), "CHAN12");

  // A name that fills its 32 bytes is still returned terminated.
  auto full = StreamHeader("ZMT");
  // Offset 124 holds the channel name in the header layout, as DefaultHeaderIsAProgramStreamHeader
  // also checks. Filling all 32 bytes leaves no terminator in the header.
  std::memset(full.data() + 124, 'N', 32);
  ASSERT_TRUE(QEL_PLAYER_OpenStream(1, full.data(), 256, 5));
  EXPECT_EQ(std::string(QEL_PLAYER_GetChannelName(1)), std::string(32, 'N'));

  // A program stream ("ZMP") reports an empty channel name even though its header names one.
  auto ps = StreamHeader("ZMP", "CHAN5");
  ASSERT_TRUE(QEL_PLAYER_OpenStream(2, ps.data(), 256, 5));
  EXPECT_STREQ(QEL_PLAYER_GetChannelName(2), "");
}

// A frame-record stream refuses PlayControl. A program stream accepts FAST2 and IFRAMES. PAUSE and
// the unknown code 13 return FALSE, none of these calls stores an error, and
// PlayStateAndAllowedLoss shows that PAUSE still takes effect.
TEST_F(PlayerExports, PlayControlIsIgnoredByLiveFrameRecordStreams) {
  OpenZmt(14);
  EXPECT_FALSE(QEL_PLAYER_PlayControl(14, PLAY_CONTROL_FAST2));
  auto ps = StreamHeader("ZMP");
  ASSERT_TRUE(QEL_PLAYER_OpenStream(15, ps.data(), 256, 5));
  EXPECT_TRUE(QEL_PLAYER_PlayControl(15, PLAY_CONTROL_FAST2));
  EXPECT_TRUE(QEL_PLAYER_PlayControl(15, PLAY_CONTROL_IFRAMES));
  EXPECT_FALSE(QEL_PLAYER_PlayControl(15, PLAY_CONTROL_PAUSE));
  EXPECT_FALSE(QEL_PLAYER_RefreshPlay(15));  // paused, and no picture to present yet
  EXPECT_FALSE(QEL_PLAYER_PlayControl(15, 13));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0);
}

// A program stream accepts data with no frame boundaries, such as 3 bytes. A zero length is
// refused, and after StopInput all input is refused.
TEST_F(PlayerExports, ProgramStreamTakesPiecesOfAnySize) {
  auto ps = StreamHeader("ZMP");
  ASSERT_TRUE(QEL_PLAYER_OpenStream(16, ps.data(), 256, 5));
  const uint8_t piece[3] = {0, 0, 1};
  EXPECT_TRUE(QEL_PLAYER_InputData(16, piece, 3, 0));
  EXPECT_FALSE(QEL_PLAYER_InputData(16, piece, 0, 0));
  ASSERT_TRUE(QEL_PLAYER_StopInput(16));
  EXPECT_FALSE(QEL_PLAYER_InputData(16, piece, 3, 0));
}

TEST_F(PlayerExports, SetDisplayBufNumberTakesTwoToFifty) {
  OpenZmt(17);
  EXPECT_TRUE(QEL_PLAYER_SetDisplayBufNumber(17, 2));
  EXPECT_TRUE(QEL_PLAYER_SetDisplayBufNumber(17, 50));
  EXPECT_FALSE(QEL_PLAYER_SetDisplayBufNumber(17, 1));
  EXPECT_FALSE(QEL_PLAYER_SetDisplayBufNumber(17, 51));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0);
}

// Checks each sound export's return value and stored error on a port that is playing.
TEST_F(PlayerExports, WithoutASoundDevicePortsStaySilent) {
  EXPECT_TRUE(QEL_PLAYER_StopSound());
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
  QEL_PLAYER_SetLastError(0);
  OpenZmt(18);
  ASSERT_TRUE(QEL_PLAYER_Play(18, nullptr));
  EXPECT_TRUE(QEL_PLAYER_PlaySound(18));
  EXPECT_FALSE(QEL_PLAYER_SetVolume(18, 50));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0);
}

// A draw or hook callback can be cleared with null, but a null demux callback is refused. Capture
// is refused before any picture is shown, and with a null path, without storing an error either
// time.
TEST_F(PlayerExports, CallbacksCanBeRegisteredAndCleared) {
  OpenZmt(19);
  auto draw = [](int, HDC, unsigned int, int, int, intptr_t) {};
  auto hook = [](int, HWND*, intptr_t) {};
  auto demux = [](int, void*, int, FRAME_INFO*, intptr_t) {};
  EXPECT_TRUE(QEL_PLAYER_RigisterDrawFun(19, draw, 1234));
  EXPECT_TRUE(QEL_PLAYER_RigisterWndHookFun(19, hook, 5678));
  EXPECT_TRUE(QEL_PLAYER_RigisterDrawFun(19, nullptr, 0));
  EXPECT_TRUE(QEL_PLAYER_RigisterWndHookFun(19, nullptr, 0));
  EXPECT_FALSE(QEL_PLAYER_RigisterDemuxCallBackFun(19, nullptr, 0));
  EXPECT_TRUE(QEL_PLAYER_RigisterDemuxCallBackFun(19, demux, 1));
  QEL_PLAYER_SetLastError(0);
  EXPECT_FALSE(QEL_PLAYER_CaptureBMPPicture(19, "/tmp/never-written.bmp"));  // nothing shown yet
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0);
  EXPECT_FALSE(QEL_PLAYER_CaptureBMPPicture(19, nullptr));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0) << "a capture without a path stores no error";
}

// A decode callback that stops its own port: the player ends once the
// callback has returned, without a hang.
struct SelfStop {
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  // Stops the port from inside the player's own decode callback, and only then signals the waiting
  // test.
  static void QEL_CALL Callback(int port, void*, int, FRAME_INFO*, intptr_t user) {
    auto* self = reinterpret_cast<SelfStop*>(user);
    QEL_PLAYER_Stop(port);
    std::lock_guard<std::mutex> lk(self->mu);
    self->stopped = true;
    self->cv.notify_all();
  }
};

// Two VOPs are sent, the first as an I-frame. Once the callback has stopped the port,
// GetPlayedFrames sees an empty port, so it returns 0 and stores PLAYER_ERR_PORT_EMPTY on the test
// thread.
TEST_F(PlayerExports, ACallbackMayStopItsOwnPort) {
  std::vector<playertest::Vop> vops =
      playertest::SplitVops(playertest::ReadFile(playertest::MediaDir() + "/cif.m4v"));
  OpenZmt(22, 2);
  SelfStop stop;
  ASSERT_TRUE(QEL_PLAYER_RigisterDecCallBackFun(22, &SelfStop::Callback, reinterpret_cast<intptr_t>(&stop)));
  ASSERT_TRUE(QEL_PLAYER_Play(22, nullptr));
  for (uint32_t sn = 1; sn <= 2; ++sn) {
    FRAME_HEADER h = playertest::VideoHeader(sn, sn == 1, static_cast<uint32_t>(vops[sn - 1].bytes.size()));
    ASSERT_TRUE(Input(22, playertest::Record(h, vops[sn - 1].bytes)));
  }
  std::unique_lock<std::mutex> lk(stop.mu);
  ASSERT_TRUE(stop.cv.wait_for(lk, kGenerous, [&] { return stop.stopped; }));
  EXPECT_EQ(QEL_PLAYER_GetPlayedFrames(22), 0);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PORT_EMPTY);
}

TEST_F(PlayerExports, PlayStateAndAllowedLoss) {
  // GetPlayStat returns 255 for a port out of range and 0 for an empty one.
  EXPECT_EQ(QEL_PLAYER_GetPlayStat(300), 255);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
  EXPECT_EQ(QEL_PLAYER_GetPlayStat(30), 0);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PORT_EMPTY);
  QEL_PLAYER_SetLastError(0);
  auto ps = StreamHeader("ZMP");
  ASSERT_TRUE(QEL_PLAYER_OpenStream(30, ps.data(), 256, 5));
  // PAUSE returns FALSE, yet the play state becomes PLAY_CONTROL_PAUSE.
  EXPECT_FALSE(QEL_PLAYER_PlayControl(30, PLAY_CONTROL_PAUSE));
  EXPECT_EQ(QEL_PLAYER_GetPlayStat(30), PLAY_CONTROL_PAUSE);
  EXPECT_FALSE(QEL_PLAYER_RefreshPlay(30));  // paused without a picture
  EXPECT_TRUE(QEL_PLAYER_PlayControl(30, PLAY_CONTROL_FAST4));
  EXPECT_EQ(QEL_PLAYER_GetPlayStat(30), PLAY_CONTROL_FAST4);
  EXPECT_TRUE(QEL_PLAYER_RefreshPlay(30));  // not paused: nothing to do
  EXPECT_EQ(QEL_PLAYER_GetAllowLostFrame(30), 0);
  EXPECT_TRUE(QEL_PLAYER_SetAllowLostFrame(30, 4));
  EXPECT_EQ(QEL_PLAYER_GetAllowLostFrame(30), 4);
  // A negative count is refused and the stored count stays 4.
  EXPECT_FALSE(QEL_PLAYER_SetAllowLostFrame(30, -1));
  EXPECT_EQ(QEL_PLAYER_GetAllowLostFrame(30), 4);
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 0);
}

TEST(PlayerProcessQueries, VersionAndChangeLog) {
  // The packed SDK version the library must report.
  EXPECT_EQ(QEL_PLAYER_GetSDKVersion(), 0x01010075u);
  const std::string log = QEL_PLAYER_GetSDKUpdateInfos();
  // rfind with position 0 is a prefix test: the change log must begin with the Build 100 entry.
  EXPECT_EQ(log.rfind("Build 100\n1.", 0), 0u);
  for (int build = 100; build <= 117; ++build) {
    EXPECT_NE(log.find("Build " + std::to_string(build) + "\n1."), std::string::npos) << build;
  }
  EXPECT_EQ(log.find("Build 118"), std::string::npos);
  // Build 117 must follow a blank line, and no carriage return may appear anywhere in the log.
  EXPECT_NE(log.find("\n\nBuild 117\n"), std::string::npos);
  EXPECT_EQ(log.find('\r'), std::string::npos);
  // GBK: the text is not valid UTF-8 but converts back from GBK.
  auto utf8 = qel::GbkToUtf8(log);
  ASSERT_TRUE(utf8.has_value());
  EXPECT_NE(utf8->find("解码"), std::string::npos);
}

// A null buffer is ignored. Filling the buffer with 0xEE first shows that each checked byte and
// each zero range was actually written by the call.
TEST(PlayerProcessQueries, DefaultHeaderIsAProgramStreamHeader) {
  QEL_PLAYER_DiskMakeFileHeader(nullptr);  // ignored
  std::vector<uint8_t> h(256, 0xEE);
  QEL_PLAYER_DiskMakeFileHeader(h.data());
  qel::player::StreamFormat format;
  ASSERT_TRUE(qel::player::CheckRecordFileHeader(h.data(), &format));
  EXPECT_EQ(format, qel::player::StreamFormat::ProgramStream);
  struct Byte {
    size_t at;
    uint8_t value;
  } bytes[] = {{8, 1}, {9, 2}, {10, 0}, {11, 4}, {40, 1}, {41, 1}, {42, 25}, {44, 0x90}, {45, 1},
               {48, 2}, {50, 32}, {52, 64}, {56, 127}, {59, 1}, {60, 127}, {63, 1}, {64, 0x8A},
               {65, 0x0E}, {66, 2}, {84, 2}, {88, 0}, {255, 0}};
  for (const Byte& b : bytes) EXPECT_EQ(h[b.at], b.value) << b.at;
  EXPECT_STREQ(reinterpret_cast<const char*>(&h[92]), "127.0.0.1");
  EXPECT_STREQ(reinterpret_cast<const char*>(&h[108]), "vantorel");
  EXPECT_STREQ(reinterpret_cast<const char*>(&h[124]), "CHAN0");
  EXPECT_STREQ(reinterpret_cast<const char*>(&h[156]), "127.0.0.1");
  for (size_t i = 12; i < 32; ++i) EXPECT_EQ(h[i], 0) << i;
  for (size_t i = 172; i < 256; ++i) EXPECT_EQ(h[i], 0) << i;
}

// Sizes missing from the table, such as 176x144 and 640x480, fall back to code 2, the same as
// 352x288.
TEST(PlayerProcessQueries, SizeToCodeTable) {
  struct Row {
    uint32_t w, h;
    uint8_t code;
  } rows[] = {{528, 288, 1}, {352, 288, 2}, {704, 288, 3}, {704, 576, 4}, {512, 576, 5},
              {528, 240, 0x81}, {352, 240, 0x82}, {704, 240, 0x83}, {704, 480, 0x84},
              {512, 480, 0x85}, {176, 144, 2}, {640, 480, 2}};
  for (const Row& r : rows) EXPECT_EQ(qel::player::ResolutionCode(r.w, r.h), r.code) << r.w << "x" << r.h;
}

TEST_F(PlayerExports, LastErrorIsPerThreadAndSuccessNeverClearsIt) {
  EXPECT_FALSE(QEL_PLAYER_Stop(400));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
  int other = -1;
  // The new thread starts with its own error of 0. other * 10 folds both reads into one number, so
  // a nonzero start would show up as a tens digit.
  std::thread t([&] {
    other = QEL_PLAYER_GetLastError();
    // Takes a system port on this thread, and TearDown releases it.
    QEL_PLAYER_AllocSysPort();  // succeeds on this thread, stores nothing
    QEL_PLAYER_GetPlayedFrames(20);
    other = other * 10 + QEL_PLAYER_GetLastError();
  });
  t.join();
  EXPECT_EQ(other, PLAYER_ERR_PORT_EMPTY);  // 0 at start, 1 after the empty port
  // Stop of an empty port succeeds, but the PLAYER_ERR_PARAM from Stop(400) stays stored.
  EXPECT_TRUE(QEL_PLAYER_Stop(5));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
  EXPECT_TRUE(QEL_PLAYER_SetLastError(77));
  EXPECT_EQ(QEL_PLAYER_GetLastError(), 77);
}

// Handles must be non-null and distinct. Null arguments and a handle already released are refused
// by both encode and release.
TEST(PlayerAudioHandles, HandlesAreDistinctAndAReleasedOneIsRefused) {
  QEL_AUDIO_HANDLE a = QEL_PLAYER_InitAudioHandle();
  QEL_AUDIO_HANDLE b = QEL_PLAYER_InitAudioHandle();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  std::vector<uint8_t> pcm(QEL_PLAYER_PCM_BLOCK_SIZE), frame(QEL_PLAYER_AUDIO_FRAME_SIZE);
  EXPECT_FALSE(QEL_PLAYER_EncodeAudioFrame(a, nullptr, frame.data()));
  EXPECT_FALSE(QEL_PLAYER_EncodeAudioFrame(a, pcm.data(), nullptr));
  EXPECT_FALSE(QEL_PLAYER_EncodeAudioFrame(nullptr, pcm.data(), frame.data()));
  EXPECT_TRUE(QEL_PLAYER_ReleaseAudioHandle(a));
  EXPECT_FALSE(QEL_PLAYER_ReleaseAudioHandle(a));
  EXPECT_FALSE(QEL_PLAYER_EncodeAudioFrame(a, pcm.data(), frame.data()));
  EXPECT_FALSE(QEL_PLAYER_ReleaseAudioHandle(nullptr));
  EXPECT_TRUE(QEL_PLAYER_ReleaseAudioHandle(b));
}

// The renderer capability bits must all be set, and SSE reported. Exactly one display device is
// counted, DDrawDeviceSet(3, 4) returns 1, and SetDebugPara(0, 0) returns 0.
TEST(PlayerProcessQueries, CapabilitiesAndDisplays) {
  unsigned int bits = QEL_PLAYER_IsSupport();
  const unsigned int renderer = PLAYER_SUPPORT_DISPLAY | PLAYER_SUPPORT_YV12 | PLAYER_SUPPORT_BLIT |
                                PLAYER_SUPPORT_BLIT_FOURCC | PLAYER_SUPPORT_SHRINK_X |
                                PLAYER_SUPPORT_SHRINK_Y | PLAYER_SUPPORT_STRETCH_X |
                                PLAYER_SUPPORT_STRETCH_Y;
  EXPECT_EQ(bits & renderer, renderer);
  EXPECT_NE(bits & PLAYER_SUPPORT_SSE, 0u);  // the x86-64 baseline has SSE and SSE2
  EXPECT_EQ(QEL_PLAYER_DDrawDeviceGetCount(), 1);
  EXPECT_EQ(QEL_PLAYER_DDrawDeviceSet(3, 4), 1);
  EXPECT_EQ(QEL_PLAYER_SetDebugPara(0, 0), 0);
}

}  // namespace
