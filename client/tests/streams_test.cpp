// Stream lists and stream parameters, and the exports that act on the session
// and channel of a live view: the exact requests they send to the device
// simulator, the conversion of its replies, the echo check of the parameter
// reads, and the errors (unknown handle, bad arguments, device status).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command_cases.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

DWORD Err() { return QEL_DVR_GetLastError(); }

// Packs each value as four bytes, lowest byte first, so U32s({0x01020304}) gives 04 03 02 01, the
// same order as the payloads the device exchanges in the cases below.
Bytes U32s(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return b;
}

// A device stream entry (44 bytes); addresses in address order (a.b.c.d -> bytes a, b, c, d).
Bytes Entry(uint32_t streamId, uint32_t sessionId, uint32_t channel, uint32_t transport, uint32_t source,
            uint32_t sourcePort, uint32_t dest, uint32_t destPort, uint32_t state) {
  // Eleven words, 44 bytes. The first and last words are fixed fillers around the nine stream
  // fields. ConvertsEveryEntry shows that none of them reaches an output field, and the trailing
  // one does not reach dwReserved.
  return U32s({0xDEADBEEF, streamId, sessionId, channel, transport, source, sourcePort, dest, destPort, state,
               0xCAFEF00D});
}
// The first octet goes in the lowest byte, so U32s writes the octets in reading order: Addr(192,
// 168, 1, 10) goes out as bytes 192, 168, 1, 10.
uint32_t Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return a | (uint32_t{b} << 8) | (uint32_t{c} << 16) | (uint32_t{d} << 24);
}

// ---- requests of the user-handle exports --------------------------------------------------

uint8_t gInfo[DVR_STREAM_INFO_MAX_SIZE];

// Each case pairs a user-handle call with the command code and payload it is expected to send. Ids
// go out little-endian, so 0x01020304 becomes {4, 3, 2, 1}. RtpStateCtrl picks its code from the
// flag alone: any nonzero value such as 5 selects the on command, FALSE the off command, and
// neither carries a payload.
INSTANTIATE_TEST_SUITE_P(
    Streams, CommandSends,
    ::testing::Values(
        CommandCase{"CloseVideoStream", [](DVR_USER_HANDLE u) { return QEL_DVR_CloseVideoStream(u, 7); },
                    0x0700000D, {7, 0, 0, 0}},
        CommandCase{"PurgeVideoStream", [](DVR_USER_HANDLE u) { return QEL_DVR_PurgeVideoStream(u, 0x01020304); },
                    0x0700001A, {4, 3, 2, 1}},
        // -1 addresses every stream and goes out unchanged.
        CommandCase{"PurgeEveryVideoStream", [](DVR_USER_HANDLE u) { return QEL_DVR_PurgeVideoStream(u, -1); },
                    0x0700001A, {0xFF, 0xFF, 0xFF, 0xFF}},
        CommandCase{"PurgeTalkStream", [](DVR_USER_HANDLE u) { return QEL_DVR_PurgeTalkStream(u, 3); }, 0x0700001C,
                    {3, 0, 0, 0}},
        CommandCase{"PurgeEveryTalkStream", [](DVR_USER_HANDLE u) { return QEL_DVR_PurgeTalkStream(u, -1); },
                    0x0700001C, {0xFF, 0xFF, 0xFF, 0xFF}},
        CommandCase{"RtpOn", [](DVR_USER_HANDLE u) { return QEL_DVR_RtpStateCtrl(u, 5); }, 0x07000002, {}},
        CommandCase{"RtpOff", [](DVR_USER_HANDLE u) { return QEL_DVR_RtpStateCtrl(u, FALSE); }, 0x07000003, {}},
        CommandCase{"StreamInfo", [](DVR_USER_HANDLE u) { return QEL_DVR_GetVideoStreamInfo(u, gInfo); },
                    0x07000012, {}}),
    CaseName<CommandCase>);

// -1 is accepted as every stream, but -2 is refused, and so is a null info buffer. The number in
// each case is the last error the call must leave.
INSTANTIATE_TEST_SUITE_P(
    Streams, CommandRejects,
    ::testing::Values(
        RejectCase{"PurgeVideoPlaceholder", [](DVR_USER_HANDLE u) { return QEL_DVR_PurgeVideoStream(u, -2); }, 12},
        RejectCase{"PurgeTalkPlaceholder", [](DVR_USER_HANDLE u) { return QEL_DVR_PurgeTalkStream(u, -2); }, 12},
        RejectCase{"StreamInfoNull", [](DVR_USER_HANDLE u) { return QEL_DVR_GetVideoStreamInfo(u, nullptr); }, 12}),
    CaseName<RejectCase>);

// A plain session fixture for the TEST_F cases that need no parameters.
class StreamSession : public SessionTest {};

// ---- transfer rate ---------------------------------------------------------------------------

struct RateCase {
  // The rate handed to the export.
  LONG rate;
  // The value expected in the second payload word.
  int32_t sent;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << "rate " << c.rate; }
class TransRate : public SessionTest, public ::testing::WithParamInterface<RateCase> {};

// The rate goes out as a multiple of 512000, rounded toward zero. 1023999 gives 512000 and 511999
// gives 0. -600000 gives -512000, not -1024000. 0x7FFFFFFF (2147483647) gives 4194 × 512000 =
// 2147328000.
TEST_P(TransRate, SendsSessionIdAndRateRoundedTowardZero) {
  ASSERT_TRUE(QEL_DVR_ChangeCurTransRate(user_, GetParam().rate)) << Err();
  EXPECT_EQ(Err(), 0u);
  const auto sent = CommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0x07000008u);
  // The first payload word must equal the session id carried by the request itself, and the second
  // word is the rounded rate.
  EXPECT_EQ(sent[0].payload, U32s({static_cast<uint32_t>(sent[0].sessionId), static_cast<uint32_t>(GetParam().sent)}));
  // A nonzero id keeps the comparison above from passing on two zero words.
  EXPECT_NE(sent[0].sessionId, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, TransRate,
                         ::testing::Values(RateCase{1023999, 512000}, RateCase{511999, 0},
                                           RateCase{-600000, -512000}, RateCase{512000, 512000},
                                           RateCase{0x7FFFFFFF, 2147328000}));

// An unknown handle fails without sending anything. A device status on the rate command becomes
// the last error unchanged.
TEST_F(StreamSession, TransRateErrors) {
  EXPECT_FALSE(QEL_DVR_ChangeCurTransRate(UnknownHandle(), 512000));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_TRUE(CommandRequests().empty());
  sim_.Script(0x07000008, Fault::Status(95));
  EXPECT_FALSE(QEL_DVR_ChangeCurTransRate(user_, 512000));
  EXPECT_EQ(Err(), 95u);
}

// ---- stream lists ------------------------------------------------------------------------------

struct ListKindCase {
  std::string name;
  // The list export under test; both exports share one signature.
  int(QEL_CALL* list)(DVR_USER_HANDLE, DVR_STREAM_INFO*);
  // The command code the export must send.
  uint32_t code;
};
void PrintTo(const ListKindCase& c, std::ostream* os) { *os << c.name; }

// Prefills the output array with 0xEE so any entry or field the export does not write can be
// detected.
class StreamList : public SessionTest, public ::testing::WithParamInterface<ListKindCase> {
 protected:
  // Twenty slots, two more than the list may fill, so a write past the limit would show in slots
  // 18 and 19.
  StreamList() { std::memset(out_, 0xEE, sizeof out_); }
  int List(DVR_USER_HANDLE user) { return GetParam().list(user, out_); }
  // Whether entry i still holds the fill pattern.
  bool Untouched(size_t i) const {
    // Compares byte by byte, so a single stray write anywhere in the entry is caught.
    const auto* p = reinterpret_cast<const uint8_t*>(&out_[i]);
    for (size_t k = 0; k < sizeof out_[i]; ++k) {
      if (p[k] != 0xEE) return false;
    }
    return true;
  }
  DVR_STREAM_INFO out_[20];
};

TEST_P(StreamList, ConvertsEveryEntry) {
  // The second entry covers edge values: the broadcast and zero addresses, a port that needs all
  // 32 bits, and a different transport and state.
  const Bytes reply = Concat(Entry(3, 41, 2, DVR_TRANSPORT_TCP, Addr(192, 168, 1, 10), 9000, Addr(10, 0, 0, 7),
                                   5000, DVR_STREAM_TRANSFERRING),
                             Entry(17, 42, 16, DVR_TRANSPORT_MULTICAST, Addr(255, 255, 255, 255), 0x12345678,
                                   Addr(0, 0, 0, 0), 0, DVR_STREAM_PAUSED));
  ASSERT_EQ(reply.size(), 88u);
  sim_.Script(GetParam().code, Fault::Reply(reply));
  // A nonzero error set in advance means the later zero proves that success clears it.
  QEL_DVR_SetLastError(1234);
  ASSERT_EQ(List(user_), 2);
  EXPECT_EQ(Err(), 0u);
  const auto sent = CommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, GetParam().code);
  // A list request carries no payload.
  EXPECT_TRUE(sent[0].payload.empty());

  struct Expected {
    LONG id, session, channel, transport;
    const char* source;
    DWORD sourcePort;
    const char* dest;
    DWORD destPort, state;
  };
  const Expected expected[2] = {
      {3, 41, 2, DVR_TRANSPORT_TCP, "192.168.1.10", 9000, "10.0.0.7", 5000, DVR_STREAM_TRANSFERRING},
      {17, 42, 16, DVR_TRANSPORT_MULTICAST, "255.255.255.255", 0x12345678, "0.0.0.0", 0, DVR_STREAM_PAUSED}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    EXPECT_EQ(out_[i].lStreamID, e.id);
    EXPECT_EQ(out_[i].lSessionID, e.session);
    EXPECT_EQ(out_[i].lChannel, e.channel);
    EXPECT_EQ(out_[i].lTransport, e.transport);
    EXPECT_STREQ(out_[i].szSourceIP, e.source);
    EXPECT_EQ(out_[i].dwSourcePort, e.sourcePort);
    EXPECT_STREQ(out_[i].szDestIP, e.dest);
    EXPECT_EQ(out_[i].dwDestPort, e.destPort);
    EXPECT_EQ(out_[i].dwState, e.state);
    // The text fields are zero-padded; the last word is not written.
    EXPECT_EQ(out_[i].szSourceIP[15], 0);
    EXPECT_EQ(out_[i].dwReserved, 0xEEEEEEEEu);
  }
  // The count of 2 bounds the writes: slot 2 keeps its fill.
  EXPECT_TRUE(Untouched(2));
}

// An 87-byte reply holds one whole entry and 43 spare bytes. The partial entry is dropped rather
// than converted from padding.
TEST_P(StreamList, TakesWholeEntriesOnly) {
  Bytes reply = Entry(1, 1, 1, 1, Addr(1, 2, 3, 4), 1, Addr(5, 6, 7, 8), 2, 1);
  reply.resize(44 + 43, 0x55);  // the second entry is a byte short
  sim_.Script(GetParam().code, Fault::Reply(reply));
  EXPECT_EQ(List(user_), 1);
  EXPECT_STREQ(out_[0].szDestIP, "5.6.7.8");
  EXPECT_TRUE(Untouched(1));
}

TEST_P(StreamList, KeepsAtMostEighteen) {
  Bytes reply;
  // Entry i has source address 1.1.1.i, so the text of slot 17 shows that no entry was skipped or
  // shifted before the cut.
  for (uint32_t i = 0; i < 20; ++i) reply = Concat(reply, Entry(i, 1, 1, 1, Addr(1, 1, 1, i), 0, 0, 0, 1));
  sim_.Script(GetParam().code, Fault::Reply(reply));
  // Twenty entries arrive and only the first DVR_MAX_STREAM_LIST are kept; the rest are not
  // written.
  ASSERT_EQ(List(user_), DVR_MAX_STREAM_LIST);
  EXPECT_EQ(out_[17].lStreamID, 17);
  EXPECT_STREQ(out_[17].szSourceIP, "1.1.1.17");
  EXPECT_TRUE(Untouched(18));
  EXPECT_TRUE(Untouched(19));
}

TEST_P(StreamList, EmptyList) {
  // An empty reply is a valid list of zero entries and is not an error.
  sim_.Script(GetParam().code, Fault::Reply({}));
  EXPECT_EQ(List(user_), 0);
  EXPECT_EQ(Err(), 0u);
  EXPECT_TRUE(Untouched(0));
}

TEST_P(StreamList, DeviceStatusGivesZero) {
  // A device status comes with a whole entry in the reply body. The body is ignored, the call
  // returns 0 rather than -1, and the status becomes the last error.
  sim_.Script(GetParam().code, Fault::Reply(Entry(1, 1, 1, 1, 0, 0, 0, 0, 1), 95));
  EXPECT_EQ(List(user_), 0);
  EXPECT_EQ(Err(), 95u);
  EXPECT_TRUE(Untouched(0));
}

// A null array is checked first, so even an unknown handle reports DVR_ERR_PARAM. Only with a real
// array does the handle error appear. Every refusal returns -1 and sends nothing.
TEST_P(StreamList, NullArrayComesBeforeTheHandle) {
  QEL_DVR_SetLastError(0);
  EXPECT_EQ(GetParam().list(user_, nullptr), -1);
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_EQ(GetParam().list(UnknownHandle(), nullptr), -1);
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_EQ(List(UnknownHandle()), -1);
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_TRUE(CommandRequests().empty());
}

// The video and talk lists share one entry conversion and differ only in the command code.
INSTANTIATE_TEST_SUITE_P(Streams, StreamList,
                         ::testing::Values(ListKindCase{"Video", &QEL_DVR_GetVideoStreamList, 0x07000010},
                                           ListKindCase{"Talk", &QEL_DVR_GetTalkStreamList, 0x07000019}),
                         CaseName<ListKindCase>);

// ---- stream information --------------------------------------------------------------------------

TEST_F(StreamSession, StreamInfoIsCopiedAsItCame) {
  Bytes reply(300);
  // Byte i is i*7+1 cut to 8 bits. Because 7 is odd, the first 256 bytes are all distinct, so any
  // shift or reordering in the copy changes the comparison.
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i * 7 + 1);
  sim_.Script(0x07000012, Fault::Reply(reply));
  std::vector<uint8_t> buffer(DVR_STREAM_INFO_MAX_SIZE, 0xEE);
  ASSERT_TRUE(QEL_DVR_GetVideoStreamInfo(user_, buffer.data()));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 300), reply);
  // Only the reply's length is written: byte 300 keeps its fill.
  EXPECT_EQ(buffer[300], 0xEE);

  // The largest payload fills the whole buffer and no more.
  Bytes full(DVR_STREAM_INFO_MAX_SIZE, 0x5A);
  sim_.Script(0x07000012, Fault::Reply(full));
  // The buffer is 16 bytes longer than the maximum, so a copy past DVR_STREAM_INFO_MAX_SIZE would
  // change byte DVR_STREAM_INFO_MAX_SIZE.
  std::vector<uint8_t> big(DVR_STREAM_INFO_MAX_SIZE + 16, 0xEE);
  ASSERT_TRUE(QEL_DVR_GetVideoStreamInfo(user_, big.data()));
  EXPECT_EQ(Bytes(big.begin(), big.begin() + DVR_STREAM_INFO_MAX_SIZE), full);
  EXPECT_EQ(big[DVR_STREAM_INFO_MAX_SIZE], 0xEE);

  // With a device status, the reply body is not copied and the call fails with the status.
  sim_.Script(0x07000012, Fault::Reply(reply, 95));
  std::vector<uint8_t> kept(16, 0xEE);
  EXPECT_FALSE(QEL_DVR_GetVideoStreamInfo(user_, kept.data()));
  EXPECT_EQ(Err(), 95u);
  EXPECT_EQ(kept, std::vector<uint8_t>(16, 0xEE));
}

// ---- live views: the fixture ----------------------------------------------------------------------

// A live view fetched over TCP from the simulator; no media is loaded, so the
// device opens the stream and sends nothing on it.
class StreamLiveView : public SessionTest {
 protected:
  // The channel the view is opened on. The channel-carrying requests below start with it.
  static constexpr int kChannel = 3;

  // Requests made while opening are cleared after the stream id is recorded, so each test sees
  // only the requests of its own calls.
  void SetUp() override {
    SessionTest::SetUp();
    live_ = Open(kChannel);
    ASSERT_NE(live_, nullptr) << Err();
    streamId_ = QEL_DVR_GetStreamID(live_);
    sim_.ClearRequests();
  }

  // Opens a TCP live view on the simulator's data port. It then waits, with a limit of 10000,
  // until the simulator lists a stream with the view's id in the transferring state. The wait is
  // an EXPECT, so a timeout records a failure but the handle is still returned.
  DVR_REAL_HANDLE Open(int channel) {
    DVR_CLIENT_INFO info{};
    info.channel = channel;
    info.recvMode = 1;
    info.transport = DVR_TRANSPORT_TCP;
    info.dataPort = sim_.DataPort();
    DVR_REAL_HANDLE h = QEL_DVR_StartRealPlay(user_, &info);
    // The stream is fully set up once the device has taken its data connection.
    const int32_t id = QEL_DVR_GetStreamID(h);
    EXPECT_TRUE(sim_.WaitForStreams(
        [id](const std::vector<qel::sim::SimStream>& streams) {
          for (auto& s : streams) {
            if (s.id == id && s.state == qel::sim::kStreamTransferring) return true;
          }
          return false;
        },
        10000));
    return h;
  }

  // The ids of the streams the simulator currently holds, used to see which device streams remain.
  std::vector<int32_t> SimStreamIds() const {
    std::vector<int32_t> ids;
    for (auto& s : sim_.Streams()) ids.push_back(s.id);
    return ids;
  }

  DVR_REAL_HANDLE live_ = nullptr;
  // Holds -2 until SetUp stores the view's stream id.
  int32_t streamId_ = -2;
};

// ---- live views: the request of each export ----------------------------------------------------

// One call on the live view (channel 3) and the request it must send; for the
// stream-parameter commands the payload follows the stream id.
struct LiveCase {
  std::string name;
  // The export under test, applied to the live view.
  std::function<BOOL(DVR_REAL_HANDLE)> call;
  uint32_t code;
  Bytes payload;
  // When set, Expected puts the view's stream id in front of the payload.
  bool afterStreamId = false;
};
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class LiveSends : public StreamLiveView, public ::testing::WithParamInterface<LiveCase> {
 protected:
  // For a stream id of 9, the case VideoParaSet expects 9,0,0,0, then DVR_PARA_FRAME_RATE as four
  // bytes, then 20,0,0,0.
  Bytes Expected() const {
    const LiveCase& c = GetParam();
    return c.afterStreamId ? Concat(U32s({static_cast<uint32_t>(streamId_)}), c.payload) : c.payload;
  }
};

TEST_P(LiveSends, ExactRequest) {
  const LiveCase& c = GetParam();
  // Success whatever the device thinks of the request; a parameter reply
  // echoes the stream id and code.
  Bytes reply;
  // The reply echoes the request's first 12 bytes. A read request is only 8 bytes (stream id and
  // parameter code), so resize pads it with a zero value word, which keeps the echo check
  // satisfied.
  if (c.afterStreamId) {
    reply = Expected();
    reply.resize(12);
  }
  sim_.Script(c.code, Fault::Reply(reply).Always());
  // A nonzero error set in advance means the later zero shows that success clears it.
  QEL_DVR_SetLastError(1234);
  ASSERT_TRUE(c.call(live_)) << Err();
  EXPECT_EQ(Err(), 0u);
  const auto sent = CommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, c.code);
  EXPECT_EQ(sent[0].payload, Expected());
}

TEST_P(LiveSends, DeviceStatusPassesThrough) {
  sim_.Script(GetParam().code, Fault::Status(95).Always());
  EXPECT_FALSE(GetParam().call(live_));
  EXPECT_EQ(Err(), 95u);
}

// Both an unknown handle and a handle whose view was stopped give DVR_ERR_REAL_HANDLE. The
// requests are cleared after the stop so that the stop's own requests are not counted against the
// call.
TEST_P(LiveSends, UnknownHandleSendsNothing) {
  EXPECT_FALSE(GetParam().call(UnknownHandle()));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
  // A stopped view's handle is unknown too.
  ASSERT_TRUE(QEL_DVR_StopRealPlay(live_));
  sim_.ClearRequests();
  EXPECT_FALSE(GetParam().call(live_));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
  EXPECT_TRUE(CommandRequests().empty());
}

// Output targets for the read cases; their contents are never checked.
LONG gValue;
DWORD gEffect[3];

// Channel-carrying payloads start with channel 3. VideoEffectSet sends only the low byte of 0x105.
// The PTZ control word 0xAA02 is 0xAA00 + 3 - 1. AddCruisePos packs 0x1234 as two little-endian
// bytes after a zero pad byte. CruiseCtrl picks start or stop from the flag and sends the same
// payload either way. A negative parameter goes out as its 32-bit two's complement, 0xFFFFFFFD. A
// null read target still sends the request.
INSTANTIATE_TEST_SUITE_P(
    StreamsLive, LiveSends,
    ::testing::Values(
        LiveCase{"VideoEffectSet", [](DVR_REAL_HANDLE h) { return QEL_DVR_SetVideoEffectByReal(h, 0x105, 7); },
                 0x03000018, {3, 5, 7, 0}},
        // The read carries no channel.
        LiveCase{"VideoEffectGet",
                 [](DVR_REAL_HANDLE h) { return QEL_DVR_GetVideoEffectByReal(h, &gEffect[0], nullptr, nullptr); },
                 0x03000017, {}},
        LiveCase{"PtzControl", [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZControl(h, DVR_PTZ_STOP); }, 0x08000005,
                 {0x02, 0xAA, 0, 0, 0x0B, 0, 0, 0}},
        LiveCase{"PtzPreset", [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZPreset(h, DVR_PRESET_GOTO, 44); },
                 0x08000006, {3, DVR_PRESET_GOTO, 44, 0}},
        LiveCase{"PtzAddCruisePos",
                 [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZAddCruisePos(h, 1, 2, 3, 4, 0x1234); }, 0x08000007,
                 {3, 1, 2, 0, 3, 4, 0x34, 0x12}},
        LiveCase{"PtzDelCruisePos", [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZDelCruisePos(h, 5, 6); }, 0x08000008,
                 {3, 5, 6, 0}},
        LiveCase{"PtzCruiseStart", [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZCruiseCtrl(h, 2, 9); }, 0x0800000B,
                 {3, 2, 0, 0}},
        LiveCase{"PtzCruiseStop", [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZCruiseCtrl(h, 2, FALSE); }, 0x0800000C,
                 {3, 2, 0, 0}},
        LiveCase{"PtzTrack", [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZTrackCtrl(h, DVR_TRACK_START); }, 0x0800000D,
                 {3, DVR_TRACK_START, 0, 0}},
        LiveCase{"PtzWiperOff",
                 [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZAssistCtrl(h, DVR_PTZ_ASSIST_WIPER, FALSE); }, 0x0800000E,
                 {3, 4, 0, 0}},
        LiveCase{"PtzLightOn", [](DVR_REAL_HANDLE h) { return QEL_DVR_PTZAssistCtrl(h, DVR_PTZ_ASSIST_LIGHT, 1); },
                 0x0800000E, {3, 1, 0, 0}},
        LiveCase{"VideoParaSet",
                 [](DVR_REAL_HANDLE h) { return QEL_DVR_SetVideoStreamPara(h, DVR_PARA_FRAME_RATE, 20); },
                 0x0700000F, U32s({DVR_PARA_FRAME_RATE, 20}), true},
        LiveCase{"VideoParaSetNegative",
                 [](DVR_REAL_HANDLE h) { return QEL_DVR_SetVideoStreamPara(h, DVR_PARA_CHANNEL, -3); },
                 0x0700000F, U32s({DVR_PARA_CHANNEL, 0xFFFFFFFD}), true},
        LiveCase{"VideoParaGet",
                 [](DVR_REAL_HANDLE h) { return QEL_DVR_GetVideoStreamPara(h, DVR_PARA_RESOLUTION, &gValue); },
                 0x0700000E, U32s({DVR_PARA_RESOLUTION}), true},
        LiveCase{"TalkParaSet", [](DVR_REAL_HANDLE h) { return QEL_DVR_SetTalkStreamPara(h, DVR_PARA_AUDIO, 1); },
                 0x07000018, U32s({DVR_PARA_AUDIO, 1}), true},
        LiveCase{"TalkParaGet",
                 [](DVR_REAL_HANDLE h) { return QEL_DVR_GetTalkStreamPara(h, DVR_PARA_AUDIO_BIT_RATE, nullptr); },
                 0x07000017, U32s({DVR_PARA_AUDIO_BIT_RATE}), true}),
    CaseName<LiveCase>);

// ---- live views: parameter reads -----------------------------------------------------------------

TEST_F(StreamLiveView, ParameterReadTakesTheEchoedValue) {
  // The simulator answers the channel parameter from the stream itself.
  LONG value = -1;
  // For the channel parameter, the simulator's reply yields the view's channel, 3.
  ASSERT_TRUE(QEL_DVR_GetVideoStreamPara(live_, DVR_PARA_CHANNEL, &value)) << Err();
  EXPECT_EQ(value, kChannel);
  // A null target is accepted: the read is made and its value discarded.
  EXPECT_TRUE(QEL_DVR_GetVideoStreamPara(live_, DVR_PARA_CHANNEL, nullptr));

  // A value written is read back.
  ASSERT_TRUE(QEL_DVR_SetTalkStreamPara(live_, DVR_PARA_AUDIO_SAMPLE_RATE, 16000));
  ASSERT_TRUE(QEL_DVR_GetTalkStreamPara(live_, DVR_PARA_AUDIO_SAMPLE_RATE, &value));
  EXPECT_EQ(value, 16000);

  // The echoed value word 0xFFFFFF80 is taken as a signed 32-bit value, so the read gives -128.
  sim_.Script(0x0700000E, Fault::Reply(U32s({static_cast<uint32_t>(streamId_), DVR_PARA_BIT_RATE, 0xFFFFFF80})));
  ASSERT_TRUE(QEL_DVR_GetVideoStreamPara(live_, DVR_PARA_BIT_RATE, &value));
  EXPECT_EQ(value, -128);
}

struct EchoCase {
  std::string name;
  uint32_t code;  // the read command
  std::function<BOOL(DVR_REAL_HANDLE, LONG*)> read;  // reads parameter 12
  // Added to the view's true stream id to build the echoed id.
  int32_t streamIdDelta;
  // The parameter code the reply echoes.
  int32_t echoedCode;
  // The reply is cut to this length. At 4 bytes only the stream id remains and there is no code to
  // check.
  size_t replyLength;
};
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class EchoRefused : public StreamLiveView, public ::testing::WithParamInterface<EchoCase> {};

// A mismatch in either echoed word, or a reply too short to hold both, fails with DVR_ERR_BAD_DATA
// and leaves the caller's value at 55. The reply's 777 is never stored.
TEST_P(EchoRefused, ValueLeftAlone) {
  const EchoCase& c = GetParam();
  Bytes reply = U32s({static_cast<uint32_t>(streamId_ + c.streamIdDelta), static_cast<uint32_t>(c.echoedCode), 777});
  reply.resize(c.replyLength);
  sim_.Script(c.code, Fault::Reply(reply));
  LONG value = 55;
  EXPECT_FALSE(c.read(live_, &value));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_BAD_DATA));
  EXPECT_EQ(value, 55);
}

BOOL ReadVideo12(DVR_REAL_HANDLE h, LONG* v) { return QEL_DVR_GetVideoStreamPara(h, DVR_PARA_BIT_RATE, v); }
BOOL ReadTalk12(DVR_REAL_HANDLE h, LONG* v) { return QEL_DVR_GetTalkStreamPara(h, DVR_PARA_BIT_RATE, v); }

INSTANTIATE_TEST_SUITE_P(
    StreamsLive, EchoRefused,
    ::testing::Values(EchoCase{"VideoOtherStream", 0x0700000E, ReadVideo12, 1, DVR_PARA_BIT_RATE, 12},
                      EchoCase{"VideoOtherCode", 0x0700000E, ReadVideo12, 0, DVR_PARA_FRAME_RATE, 12},
                      EchoCase{"VideoNoEcho", 0x0700000E, ReadVideo12, 0, DVR_PARA_BIT_RATE, 4},
                      EchoCase{"TalkOtherStream", 0x07000017, ReadTalk12, -1, DVR_PARA_BIT_RATE, 12},
                      EchoCase{"TalkOtherCode", 0x07000017, ReadTalk12, 0, DVR_PARA_AUDIO, 12}),
    CaseName<EchoCase>);

// ---- live views: the channel switch ------------------------------------------------------------------

// The PTZ target a short PTZ form sends for the view: 0xAA00 + channel - 1.
uint32_t PtzTarget(const std::vector<qel::sim::SimRequest>& sent) {
  // Returns 0 when no request was sent or the payload has fewer than four bytes. Otherwise it
  // reads the first word in host byte order.
  if (sent.empty() || sent.back().payload.size() < 4) return 0;
  uint32_t v;
  std::memcpy(&v, sent.back().payload.data(), 4);
  return v;
}

TEST_F(StreamLiveView, ChannelSwitchMovesTheView) {
  // After switching to channel 2, the PTZ target is 0xAA00 + 2 - 1 = 0xAA01, so the view's channel
  // follows a successful switch.
  ASSERT_TRUE(QEL_DVR_SetVideoStreamPara(live_, DVR_PARA_CHANNEL, 2)) << Err();
  ASSERT_TRUE(QEL_DVR_PTZControl(live_, DVR_PTZ_UP));
  EXPECT_EQ(PtzTarget(sim_.RequestsFor(0x08000005)), 0xAA01u);
  // The device moved its stream too.
  ASSERT_EQ(sim_.Streams().size(), 1u);
  EXPECT_EQ(sim_.Streams()[0].channel, 2);

  // Beyond the device's channels: the device keeps its stream, the view follows the value.
  ASSERT_TRUE(QEL_DVR_SetVideoStreamPara(live_, DVR_PARA_CHANNEL, 5));
  ASSERT_TRUE(QEL_DVR_SetVideoEffectByReal(live_, 1, 2));
  EXPECT_EQ(sim_.RequestsFor(0x03000018).back().payload, (Bytes{5, 1, 2, 0}));
}

TEST_F(StreamLiveView, ChannelStaysWhenTheSwitchFailsOrIsAnotherParameter) {
  // A failed switch, a different video parameter, and a talk-side channel write all leave the view
  // at channel 3. The PTZ target stays 0xAA02, which is 0xAA00 + 3 - 1.
  sim_.Script(0x0700000F, Fault::Status(95));
  EXPECT_FALSE(QEL_DVR_SetVideoStreamPara(live_, DVR_PARA_CHANNEL, 2));
  EXPECT_EQ(Err(), 95u);
  ASSERT_TRUE(QEL_DVR_SetVideoStreamPara(live_, DVR_PARA_FRAME_RATE, 2));
  // A talk parameter never moves the view.
  ASSERT_TRUE(QEL_DVR_SetTalkStreamPara(live_, DVR_PARA_CHANNEL, 2));
  ASSERT_TRUE(QEL_DVR_PTZControl(live_, DVR_PTZ_UP));
  EXPECT_EQ(PtzTarget(sim_.RequestsFor(0x08000005)), 0xAA02u);
}

TEST_F(StreamLiveView, ViewOfChannelZeroStaysAtZero) {
  DVR_REAL_HANDLE zero = Open(0);
  ASSERT_NE(zero, nullptr) << Err();
  sim_.ClearRequests();
  // The switch request itself succeeds, but the view stays at channel 0, so the calls below are
  // refused before sending.
  ASSERT_TRUE(QEL_DVR_SetVideoStreamPara(zero, DVR_PARA_CHANNEL, 5));
  // Channel 0 has no PTZ: refused before anything is sent.
  EXPECT_FALSE(QEL_DVR_PTZControl(zero, DVR_PTZ_UP));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
  // A title needs a channel.
  EXPECT_FALSE(QEL_DVR_SetChannelTitle(zero, "x", 1));
  EXPECT_EQ(Err(), 5u);
  EXPECT_TRUE(sim_.RequestsFor(0x08000005).empty());
  EXPECT_TRUE(sim_.RequestsFor(0x03000011).empty());
}

// ---- live views: the other exports ----------------------------------------------------------------

TEST_F(StreamLiveView, VideoEffectReadStoresTheGivenValues) {
  // The three outputs take reply bytes 1 to 3, each widened to a DWORD without sign extension:
  // 0x81 stays 0x81 and 0xFF stays 0xFF. Byte 0 and byte 4 are not stored.
  sim_.Script(0x03000017, Fault::Reply({9, 0x81, 2, 0xFF, 0x44}).Always());
  DWORD a = 0, b = 0, c = 0;
  ASSERT_TRUE(QEL_DVR_GetVideoEffectByReal(live_, &a, &b, &c)) << Err();
  EXPECT_EQ(a, 0x81u);
  EXPECT_EQ(b, 2u);
  EXPECT_EQ(c, 0xFFu);
  b = 77;
  // Null outputs are skipped and the remaining one is still written.
  ASSERT_TRUE(QEL_DVR_GetVideoEffectByReal(live_, nullptr, &b, nullptr));
  EXPECT_EQ(b, 2u);
}

TEST_F(StreamLiveView, ChannelTitleWritesTheViewsChannelEntry) {
  Bytes record(proto::kChannelConfigSize);
  // A varied byte pattern, so any byte the write changes by mistake shows up.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0x80 + i * 3);
  sim_.Script(proto::CMD_GET_CHANNEL_CONFIG, Fault::Reply(record).Always());
  // The title is a read-modify-write of the channel configuration: the record is read, only the
  // view's entry fields change, and the whole record is written back.
  ASSERT_TRUE(QEL_DVR_SetChannelTitle(live_, "Gate", 0x101)) << Err();
  EXPECT_EQ(Err(), 0u);
  const auto writes = sim_.RequestsFor(proto::CMD_SET_CHANNEL_CONFIG);
  ASSERT_EQ(writes.size(), 1u);
  // Entry 3: name at 92..107, display flag at 130.
  Bytes expected = record;
  const Bytes name = TextField("Gate", 16);
  std::copy(name.begin(), name.end(), expected.begin() + 92);
  // Only the low byte of 0x101 is stored as the display flag.
  expected[130] = 0x01;
  EXPECT_EQ(writes[0].payload, expected);
}

TEST_F(StreamLiveView, ArgumentsRefusedBeforeSending) {
  // The title is 17 characters and does not fit the 16-byte name field, so it is refused with
  // DVR_ERR_PARAM.
  EXPECT_FALSE(QEL_DVR_SetChannelTitle(live_, "0123456789abcdefg", 1));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
  // 256 does not fit in a single byte, so the preset is refused with DVR_ERR_PARAM_RANGE, as is
  // 300 for the cruise position.
  EXPECT_FALSE(QEL_DVR_PTZPreset(live_, DVR_PRESET_SET, 256));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM_RANGE));
  EXPECT_FALSE(QEL_DVR_PTZAddCruisePos(live_, 1, 1, 300, 1, 1));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM_RANGE));
  EXPECT_TRUE(CommandRequests().empty());
}

TEST_F(StreamLiveView, UnknownHandleOfTheTitle) {
  // An unknown view handle is refused before the configuration is read.
  EXPECT_FALSE(QEL_DVR_SetChannelTitle(UnknownHandle(), "x", 1));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
  EXPECT_TRUE(CommandRequests().empty());
}

// ---- live views against the device's own stream table ------------------------------------------------

TEST_F(StreamLiveView, ListShowsTheOpenViews) {
  // A second view on channel 1 should appear after the first in the list, with the simulator's
  // single session id, the loopback source, and the simulator's data port.
  DVR_REAL_HANDLE second = Open(1);
  ASSERT_NE(second, nullptr);
  DVR_STREAM_INFO list[DVR_MAX_STREAM_LIST] = {};
  ASSERT_EQ(QEL_DVR_GetVideoStreamList(user_, list), 2) << Err();
  const int32_t sessionId = sim_.Sessions().at(0);
  const int32_t ids[2] = {streamId_, QEL_DVR_GetStreamID(second)};
  const int32_t channels[2] = {kChannel, 1};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].lStreamID, ids[i]);
    EXPECT_EQ(list[i].lSessionID, sessionId);
    EXPECT_EQ(list[i].lChannel, channels[i]);
    EXPECT_EQ(list[i].lTransport, DVR_TRANSPORT_TCP);
    EXPECT_STREQ(list[i].szSourceIP, "127.0.0.1");
    EXPECT_EQ(list[i].dwSourcePort, sim_.DataPort());
    EXPECT_EQ(list[i].dwState, static_cast<DWORD>(DVR_STREAM_TRANSFERRING));
  }
}

TEST_F(StreamLiveView, CloseEndsTheDeviceStreamButNotTheView) {
  // The device stream ends, but the library's view keeps its handle and id. A second close is
  // answered by the simulator's no-stream status, and StopRealPlay still succeeds on the view.
  ASSERT_TRUE(QEL_DVR_CloseVideoStream(user_, streamId_)) << Err();
  EXPECT_TRUE(SimStreamIds().empty());
  // The view is still listed by the library; the device no longer knows its stream.
  EXPECT_EQ(QEL_DVR_GetStreamID(live_), streamId_);
  EXPECT_FALSE(QEL_DVR_CloseVideoStream(user_, streamId_));
  EXPECT_EQ(Err(), static_cast<DWORD>(qel::sim::kStatusNoStream));
  EXPECT_TRUE(QEL_DVR_StopRealPlay(live_));
}

TEST_F(StreamLiveView, PurgeOfEveryStream) {
  ASSERT_NE(Open(1), nullptr);
  ASSERT_EQ(SimStreamIds().size(), 2u);
  // -1 ends both device streams with a single request.
  ASSERT_TRUE(QEL_DVR_PurgeVideoStream(user_, -1)) << Err();
  EXPECT_TRUE(SimStreamIds().empty());
}

}  // namespace
}  // namespace qel::client::testing
