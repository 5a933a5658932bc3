// The simulator's voice talk seen by a raw client: the talk commands and their
// refusals, and the talk connections it drops, with the reason it keeps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "qel/devicesim/devicesim.h"
#include "raw_client.h"
#include "sim_records.h"

namespace qel::sim {
namespace {

using test::RawClient;
using test::RawReply;
using test::ReadOutcome;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1, network order

// Packs each word least significant byte first, whatever the host order, so 0x01020304 becomes the
// bytes 04 03 02 01.
Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return b;
}

// Builds five packed words (channel, 1, session, 0, 0), which makes a 20-byte payload.
Bytes OpenPayload(int32_t channel, int32_t sessionId) {
  Bytes b = Words({static_cast<uint32_t>(channel), 1, static_cast<uint32_t>(sessionId), 0, 0});
  return b;
}

// Reads four bytes at off in host order; the caller must make sure off + 4 fits within b.
int32_t I32(const Bytes& b, size_t off) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

// Each test gets a fresh simulator, a connected raw client and a logged-in session, so talk
// records start empty and the first open is Talks()[0].
class TalkSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    ASSERT_TRUE(client_.Connect(sim_.CommandPort()));
    ASSERT_EQ(client_.Login("admin", "123456", &session_), 0);
  }
  RawReply Call(uint32_t code, const Bytes& payload) {
    RawReply r;
    // A failed read is recorded as a test failure, but the test goes on with a default reply.
    EXPECT_EQ(client_.Call(code, payload, &r), ReadOutcome::Ok);
    return r;
  }
  // Opens a talk connection with this opening; true when the device keeps it.
  Socket Connect(uint32_t kind, int32_t session, int32_t id) {
    Socket s = TcpConnect(kLoopback, sim_.TalkPort(), 5000);
    // The opening is three packed words (kind, session, id), 12 bytes in all.
    const Bytes opening = Words({kind, static_cast<uint32_t>(session), static_cast<uint32_t>(id)});
    EXPECT_EQ(SendAll(s.fd(), opening.data(), opening.size()), IoResult::Ok);
    return s;
  }
  // The device closed the connection (a read sees the end, not data).
  static bool Dropped(const Socket& s) {
    uint8_t b;
    // Only a closed end counts as dropped; any byte that arrives, or any other read result, gives
    // false.
    return RecvExact(s.fd(), &b, 1, 5000) == IoResult::Closed;
  }

  DeviceSim sim_;
  RawClient client_;
  int32_t session_ = 0;
};

TEST_F(TalkSimTest, TalkCommands) {
  // Channel 9 is refused before any talk exists, and the size check below shows the refusal leaves
  // no talk record.
  EXPECT_EQ(Call(proto::CMD_OPEN_TALK_STREAM, OpenPayload(9, session_)).command.status, kStatusBadChannel);
  const RawReply open = Call(proto::CMD_OPEN_TALK_STREAM, OpenPayload(1, session_));
  ASSERT_EQ(open.command.status, 0);
  ASSERT_GE(open.payload.size(), 12u);
  // The open reply carries the session, then the new talk id, then a word that is 1 here.
  EXPECT_EQ(I32(open.payload, 0), session_);
  const int32_t id = I32(open.payload, 4);
  EXPECT_EQ(I32(open.payload, 8), 1);
  EXPECT_EQ(Call(proto::CMD_START_TALK_STREAM, Words({static_cast<uint32_t>(id)})).command.status, 0);
  // An unknown id (id + 1) is refused without touching the real talk, which still closes cleanly
  // next.
  EXPECT_EQ(Call(proto::CMD_CLOSE_TALK_STREAM, Words({static_cast<uint32_t>(id + 1)})).command.status, kStatusNoTalk);
  EXPECT_EQ(Call(proto::CMD_CLOSE_TALK_STREAM, Words({static_cast<uint32_t>(id)})).command.status, 0);
  const auto talks = sim_.Talks();
  ASSERT_EQ(talks.size(), 1u);
  EXPECT_TRUE(talks[0].started);
  EXPECT_TRUE(talks[0].stopped);
  EXPECT_EQ(talks[0].channel, 1);
  // Sixteen talks at most.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(Call(proto::CMD_OPEN_TALK_STREAM, OpenPayload(1, session_)).command.status, 0);
  EXPECT_EQ(Call(proto::CMD_OPEN_TALK_STREAM, OpenPayload(1, session_)).command.status, kStatusStreamsFull);
}

TEST_F(TalkSimTest, ConnectionsTheDeviceDrops) {
  const RawReply open = Call(proto::CMD_OPEN_TALK_STREAM, OpenPayload(1, session_));
  const int32_t id = I32(open.payload, 4);
  EXPECT_TRUE(Dropped(Connect(5, session_, id)));             // not a talk opening
  EXPECT_TRUE(Dropped(Connect(2, session_, id + 3)));         // no such talk
  EXPECT_TRUE(Dropped(Connect(2, session_ + 1, id)));         // another session's
  EXPECT_TRUE(Dropped(Connect(3, session_, 7)));              // no live stream 7
  // Every connection was dropped, so the one open talk never connected or received a frame.
  EXPECT_TRUE(sim_.Talks()[0].framesReceived.empty());
  EXPECT_FALSE(sim_.Talks()[0].connected);
}

TEST_F(TalkSimTest, FramesItRefuses) {
  struct Case {
    const char* name;
    uint32_t magic;
    uint32_t size;
  };
  // One case breaks the magic at a normal size; the other keeps the right magic with size 4097.
  for (const Case& c : {Case{"bad magic", 0x12345678, 288}, Case{"too large", kFrameMagic, 4097}}) {
    SCOPED_TRACE(c.name);
    const RawReply open = Call(proto::CMD_OPEN_TALK_STREAM, OpenPayload(2, session_));
    const int32_t id = I32(open.payload, 4);
    Socket s = Connect(2, session_, id);
    // Frames are sent only after the device marks the newest talk connected.
    ASSERT_TRUE(sim_.WaitForTalks([&](const std::vector<SimTalk>& t) { return t.back().connected; }, 5000));
    // One good frame, then the bad one.
    SIM_FRAME_HEADER h{};
    h.magic = kFrameMagic;
    h.type = kFrameTypeAudio;
    h.size = 288;
    // The buffer is sized for a header plus 288 filler bytes; the header is copied over its start.
    Bytes frame(sizeof h + 288, 0x5A);
    std::memcpy(frame.data(), &h, sizeof h);
    ASSERT_EQ(SendAll(s.fd(), frame.data(), frame.size()), IoResult::Ok);
    h.magic = c.magic;
    h.size = c.size;
    std::memcpy(frame.data(), &h, sizeof h);
    // Only the bad header is sent, so the device must refuse the frame from its header alone.
    ASSERT_EQ(SendAll(s.fd(), frame.data(), sizeof h), IoResult::Ok);
    EXPECT_TRUE(Dropped(s));
    // Waiting for the end makes the frame counts and the reason final before they are checked.
    ASSERT_TRUE(sim_.WaitForTalks([&](const std::vector<SimTalk>& t) { return t.back().ended; }, 5000));
    const SimTalk t = sim_.Talks().back();
    EXPECT_EQ(t.framesReceived.size(), 1u);
    EXPECT_EQ(t.framesRefused, 1u);
    EXPECT_FALSE(t.why.empty());
  }
}

}  // namespace
}  // namespace qel::sim
