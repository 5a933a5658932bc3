// Configuration records by type number: every read and write type against the
// device simulator (command, request bytes, sizes, the record read back after a
// write), the conversions, and the argument and size checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client_fixture.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

constexpr uint32_t kUntouched = 0xFFFFFFFFu;    // `returned` is left as it was
// Preset into every count output, so a count the call does not write stays visibly unchanged.
constexpr int kSentinel = 0x5A5A5A5A;

// One record: its read and write types and commands, the size the caller
// passes, the write's payload length, and the count a read reports.
struct ConfigCase {
  int get;
  int set;
  uint32_t size;          // record size; for caller-sized records the size in use
  // Selects the size rules: a caller-sized record refuses sizes above DVR_CONFIG_MAX_SIZE and
  // negative ones and is read to the size passed, while a fixed record needs at least its own
  // size, takes larger ones, and moves only its own size.
  bool callerSized;
  uint32_t getCommand;
  uint32_t setCommand;
  uint32_t wireSize;      // bytes the write sends (the record, zero-padded)
  Bytes getRequest;       // what the read sends (channel records: channel 3)
  uint32_t count;         // what `returned` receives after the round trip
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.get << "/" << c.set; }

// A record whose write sends exactly its own bytes, whose read sends an empty request, and whose
// read reports its own size as the count.
ConfigCase Fixed(int get, int set, uint32_t size, uint32_t getCommand, uint32_t setCommand) {
  return {get, set, size, false, getCommand, setCommand, size, {}, size};
}

// A read request naming channel 3 as four bytes.
const Bytes kChannel3{3, 0, 0, 0};

// Rows worth noting: 113/114 pads its 368-byte write with zeros to 1024 bytes; 157/158 and 161/162
// share commands but differ in size; 172 reads and 171 writes; 0x0400000E and 0x04000012 act as
// caller-sized type numbers; 0x08000015 sends eight zero bytes and leaves the count alone;
// 0x08000017 uses 0x03000032/0x03000033 with a channel-3 request.
std::vector<ConfigCase> AllRecords() {
  std::vector<ConfigCase> cases = {
      Fixed(101, 102, 8, 0x0000000A, 0x0000000B),
      Fixed(103, 104, 68, 0x0000000C, 0x0000000D),
      Fixed(105, 106, 16, 0x00000003, 0x00000005),
      Fixed(107, 108, 832, 0x05000009, 0x0500000A),
      Fixed(109, 110, 16, 0x02000001, 0x02000000),
      {113, 114, 368, false, 0x06000001, 0x06000000, 1024, {}, 368},
      Fixed(115, 116, 140, 0x08000002, 0x08000003),
      Fixed(117, 118, 56, 0x00000010, 0x00000011),
      Fixed(119, 120, 4, 0x06000003, 0x06000002),
      Fixed(121, 122, 68, 0x03000003, 0x03000004),
      Fixed(123, 124, 84, 0x03000005, 0x03000006),
      Fixed(125, 126, 12544, 0x03000007, 0x03000008),
      Fixed(127, 128, 3584, 0x03000009, 0x0300000A),
      Fixed(129, 130, 708, 0x03000011, 0x03000012),
      Fixed(131, 132, 28, 0x03000013, 0x03000014),
      Fixed(133, 134, 684, 0x04000000, 0x04000001),
      Fixed(135, 136, 1040, 0x04000004, 0x04000005),
      Fixed(137, 138, 1088, 0x04000006, 0x04000007),
      Fixed(139, 140, 128, 0x04000008, 0x04000009),
      Fixed(141, 142, 72, 0x0400000A, 0x0400000B),
      Fixed(143, 144, 1252, 0x0400000E, 0x0400000F),
      Fixed(145, 146, 6564, 0x04000010, 0x04000011),
      Fixed(147, 148, 824, 0x04000012, 0x04000013),
      Fixed(149, 150, 32, 0x08000015, 0x08000014),
      Fixed(151, 152, 208, 0x07000020, 0x07000021),
      Fixed(153, 154, 1668, 0x0300001B, 0x0300001A),
      Fixed(155, 156, 160, 0x04000008, 0x04000009),
      {157, 158, 1516, true, 0x03000030, 0x03000031, 1516, kChannel3, 1516},
      {161, 162, 2924, true, 0x03000030, 0x03000031, 2924, kChannel3, 2924},
      Fixed(163, 164, 1348, 0x0400000E, 0x0400000F),
      Fixed(165, 166, 7652, 0x04000010, 0x04000011),
      Fixed(167, 168, 952, 0x04000012, 0x04000013),
      Fixed(169, 170, 8, 0x08000021, 0x08000022),
      Fixed(172, 171, 8, 0x06000008, 0x06000007),
      Fixed(173, 174, 12, 0x08000023, 0x08000024),
      Fixed(175, 176, 4, 0x08000025, 0x08000026),
      Fixed(177, 178, 72, 0x04000014, 0x04000015),
      Fixed(179, 180, 480, 0x04000016, 0x04000017),
      Fixed(181, 182, 64, 0x04000018, 0x04000019),
      Fixed(183, 184, 20, 0x0400001A, 0x0400001B),
      Fixed(185, 186, 4, 0x0400001C, 0x0400001D),
      Fixed(187, 188, 204, 0x06000006, 0x0400001D),
      {0x0400000E, 0x0400000F, 1348, true, 0x0400000E, 0x0400000F, 1348, {}, 1348},
      {0x04000012, 0x04000013, 952, true, 0x04000012, 0x04000013, 952, {}, 952},
      {0x08000015, 0x08000016, 8, false, 0x08000015, 0x08000016, 8, Bytes(8, 0), kUntouched},
      {0x08000017, 0x08000018, 12, false, 0x03000032, 0x03000033, 12, kChannel3, 12},
  };
  return cases;
}

// The session is logged in and its first keep-alive has seen the device's
// change counter at 0: the keep-alive reads no channel configuration while a
// test runs (the next one comes seconds later).
class Config : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Set before login, so the first keep-alive, which may follow the login at once, already sees
    // 0.
    sim_.SetChangeCounter(0);
    user_ = LogIn();
    ASSERT_NE(user_, nullptr);
    // Only after that keep-alive has run is the session quiet, with no keep-alive-triggered
    // configuration read mixed into Sent().
    ASSERT_TRUE(WaitForCode(proto::CMD_KEEPALIVE, 1));
  }

  // Requests other than login and keep-alive.
  std::vector<qel::sim::SimRequest> Sent() const { return CommandRequests(); }

  void ExpectNothingSent() const { EXPECT_TRUE(Sent().empty()); }

  DVR_USER_HANDLE user_ = nullptr;
};

// Bytes run seed + 7i + i / 256, modulo 256. Since 7 * 256 wraps to 0, the i >> 8 term is what
// makes byte 256 differ from byte 0: with seed 9, byte 0 is 9, byte 1 is 16 and byte 256 is 10.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

DWORD Err() { return QEL_DVR_GetLastError(); }

class ConfigRecord : public Config, public ::testing::WithParamInterface<ConfigCase> {
 protected:
  // The record a write sends: a pattern, with the channel in byte 0 where the
  // record is per channel.
  Bytes MakeRecord() const {
    const ConfigCase& c = GetParam();
    // The pattern is seeded with the read type's low byte, so each row's record depends on its
    // type; type 101 seeds 0x65.
    Bytes record = Pattern(c.size, static_cast<uint8_t>(c.get));
    // Per-channel records carry their channel in byte 0, so the read of channel 3 finds what was
    // written; the serial row's request is all zeros, so its record keeps the pattern.
    if (!c.getRequest.empty() && c.getRequest[0] != 0) record[0] = c.getRequest[0];
    return record;
  }
  // Size passed beyond the record: fixed records take a larger buffer as it is.
  uint32_t Slack() const { return GetParam().callerSized ? 0 : 16; }
};

TEST_P(ConfigRecord, WriteThenReadGivesTheRecordBack) {
  const ConfigCase& c = GetParam();
  const Bytes record = MakeRecord();
  Bytes in = record;
  in.resize(c.size + Slack(), 0xEE);  // bytes past the record are never sent
  ASSERT_TRUE(QEL_DVR_SetDVRConfig(user_, c.set, in.data(), static_cast<int>(in.size()))) << Err();
  EXPECT_EQ(Err(), 0u);

  // Eight bytes beyond the size passed, all 0xCC, catch a read that writes past the size it was
  // given.
  Bytes out(c.size + Slack() + 8, 0xCC);
  if (!c.getRequest.empty()) out[0] = c.getRequest[0];  // the channel a read asks for
  int returned = kSentinel;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, c.get, out.data(), static_cast<int>(c.size + Slack()), &returned))
      << Err();
  EXPECT_TRUE(std::equal(record.begin(), record.end(), out.begin()));
  // Even within the 16 bytes of slack, a fixed read writes nothing past its record.
  for (size_t i = c.size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << "byte " << i << " written";
  if (c.count == kUntouched) {
    EXPECT_EQ(returned, kSentinel);
  } else {
    EXPECT_EQ(static_cast<uint32_t>(returned), c.count);
  }

  const auto sent = Sent();
  // Exactly the write and then the read, in that order, with no other request between them.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, c.setCommand);
  Bytes wire = record;
  // The wire form is the record zero-padded to wireSize; only row 113/114 grows, from 368 to 1024
  // bytes.
  wire.resize(c.wireSize, 0);
  EXPECT_EQ(sent[0].payload, wire);
  EXPECT_EQ(sent[1].code, c.getCommand);
  EXPECT_EQ(sent[1].payload, c.getRequest);
}

TEST_P(ConfigRecord, SizeOutsideTheRecordIsRefused) {
  const ConfigCase& c = GetParam();
  Bytes buffer(DVR_CONFIG_MAX_SIZE + 16, 0xCC);
  std::vector<int> badSizes;
  // Caller-sized records must refuse DVR_CONFIG_MAX_SIZE + 1 and -1; fixed ones must refuse one
  // byte short of the record and a size of 1, which for the 8-byte row 101 means 7 and 1.
  if (c.callerSized) {
    badSizes = {DVR_CONFIG_MAX_SIZE + 1, -1};
  } else {
    // Compared unsigned: a negative size is a large one, which fixed records take.
    badSizes = {static_cast<int>(c.size) - 1, 1};
  }
  // Both the read and the write refuse each size with DVR_ERR_LENGTH, and the read leaves the
  // count at the sentinel.
  for (int size : badSizes) {
    int returned = kSentinel;
    EXPECT_FALSE(QEL_DVR_GetDVRConfig(user_, c.get, buffer.data(), size, &returned)) << size;
    EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_LENGTH)) << size;
    EXPECT_EQ(returned, kSentinel);
    EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, c.set, buffer.data(), size)) << size;
    EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_LENGTH)) << size;
  }
  // The buffer stays all 0xCC, so no refused call wrote into it.
  for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCC);
  ExpectNothingSent();
}

TEST_P(ConfigRecord, DeviceRefusalLeavesBufferAndCount) {
  const ConfigCase& c = GetParam();
  // Both commands fail on every try, the read with 95 and the write with 96, so each call's last
  // error shows which command refused.
  sim_.Script(c.getCommand, Fault::Status(95).Always());
  sim_.Script(c.setCommand, Fault::Status(96).Always());
  Bytes buffer(c.size, 0xCC);
  int returned = kSentinel;
  EXPECT_FALSE(QEL_DVR_GetDVRConfig(user_, c.get, buffer.data(), static_cast<int>(c.size), &returned));
  EXPECT_EQ(Err(), 95u);
  EXPECT_EQ(returned, kSentinel);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0xCC);
  EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, c.set, buffer.data(), static_cast<int>(c.size)));
  EXPECT_EQ(Err(), 96u);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ConfigRecord, ::testing::ValuesIn(AllRecords()),
                         [](const auto& info) {
                           char name[32];
                           // Names rows by their type numbers in hex, so 101/102 runs as
                           // Get65_Set66; no two rows share a read type, which keeps the names
                           // unique.
                           std::snprintf(name, sizeof name, "Get%X_Set%X", static_cast<unsigned>(info.param.get),
                                         static_cast<unsigned>(info.param.set));
                           return std::string(name);
                         });

// ---- the stream address --------------------------------------------------------------

TEST_F(Config, StreamAddressReadsDottedText) {
  // The reply is four address bytes, then two 16-bit values with the low byte first, so 34 12
  // gives 0x1234.
  sim_.Script(0x07000001, Fault::Reply(Bytes{192, 168, 1, 20, 0x34, 0x12, 0x78, 0x56}));
  DVR_STREAM_ADDR addr;
  std::memset(&addr, 0xCC, sizeof addr);
  int returned = 0;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_STREAM_ADDR, &addr, sizeof addr, &returned));
  EXPECT_STREQ(addr.szIP, "192.168.1.20");
  for (size_t i = std::strlen("192.168.1.20"); i < sizeof addr.szIP; ++i) EXPECT_EQ(addr.szIP[i], 0);
  EXPECT_EQ(addr.wValue1, 0x1234);
  EXPECT_EQ(addr.wValue2, 0x5678);
  // The count is the 20-byte record size, not the 8 bytes that came.
  EXPECT_EQ(returned, 20);

  // Writing the record back sends the same eight bytes.
  ASSERT_TRUE(QEL_DVR_SetDVRConfig(user_, DVR_SET_STREAM_ADDR, &addr, sizeof addr));
  const auto sent = sim_.RequestsFor(0x07000000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, (Bytes{192, 168, 1, 20, 0x34, 0x12, 0x78, 0x56}));
  ASSERT_EQ(sim_.RequestsFor(0x07000001).size(), 1u);
  EXPECT_TRUE(sim_.RequestsFor(0x07000001)[0].payload.empty());
}

TEST_F(Config, StreamAddressWriteThenRead) {
  DVR_STREAM_ADDR addr{};
  std::strcpy(addr.szIP, "10.20.30.40");
  addr.wValue1 = 9000;
  addr.wValue2 = 9001;
  // A size four bytes past the 20-byte record is accepted, and the read below accepts a null count
  // pointer.
  ASSERT_TRUE(QEL_DVR_SetDVRConfig(user_, DVR_SET_STREAM_ADDR, &addr, sizeof addr + 4));
  DVR_STREAM_ADDR back;
  std::memset(&back, 0xCC, sizeof back);
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_STREAM_ADDR, &back, sizeof back, nullptr));
  EXPECT_STREQ(back.szIP, "10.20.30.40");
  EXPECT_EQ(back.wValue1, 9000);
  EXPECT_EQ(back.wValue2, 9001);
}

TEST_F(Config, StreamAddressUnparsableTextIsAllOnes) {
  DVR_STREAM_ADDR addr;
  std::memset(&addr, 'x', sizeof addr.szIP);  // no terminator in the field
  addr.wValue1 = 1;
  addr.wValue2 = 2;
  ASSERT_TRUE(QEL_DVR_SetDVRConfig(user_, DVR_SET_STREAM_ADDR, &addr, sizeof addr));
  const auto sent = sim_.RequestsFor(0x07000000);
  ASSERT_EQ(sent.size(), 1u);
  // Text that does not parse as an address goes out as four 0xFF bytes, ahead of the values 1 and
  // 2 in two bytes each.
  EXPECT_EQ(sent[0].payload, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 2, 0}));
}

TEST_F(Config, StreamAddressNeedsTwentyBytes) {
  DVR_STREAM_ADDR addr{};
  // 19 is one byte short of the record and is refused for both read and write before any request.
  EXPECT_FALSE(QEL_DVR_GetDVRConfig(user_, DVR_GET_STREAM_ADDR, &addr, 19, nullptr));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_LENGTH));
  EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, DVR_SET_STREAM_ADDR, &addr, 19));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_LENGTH));
  ExpectNothingSent();
}

// ---- what the device sent decides the count, never more than the record ------------------

TEST_F(Config, FixedReadCopiesTheRecordAndCountsWhatCame) {
  // An 800-byte reply to the 708-byte channel record, read into a 1000-byte buffer: the count is
  // the 800 bytes that came, only the first 708 are copied, and bytes 708 to 999 keep 0xCC.
  const Bytes reply = Pattern(800, 9);
  sim_.Script(0x03000011, Fault::Reply(reply));
  Bytes out(1000, 0xCC);
  int returned = 0;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_CHANNEL_CONFIG, out.data(), 1000, &returned));
  EXPECT_EQ(returned, 800);
  EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + 708, out.begin()));
  for (size_t i = 708; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << i;
}

TEST_F(Config, ShortReplyReadsAsZeros) {
  // A 3-byte reply sets the count to 3, copies bytes 0 to 2 and zeroes the rest of the 708-byte
  // record.
  sim_.Script(0x03000011, Fault::Reply(Bytes{1, 2, 3}));
  Bytes out(708, 0xCC);
  int returned = 0;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_CHANNEL_CONFIG, out.data(), 708, &returned));
  EXPECT_EQ(returned, 3);
  EXPECT_EQ(out[2], 3);
  for (size_t i = 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(Config, CallerSizedReadFillsTheCallersSize) {
  // A caller-sized read that gets 100 bytes with size 200 counts 100 and zeroes bytes 100 to 199,
  // up to the caller's size, leaving byte 200 onward untouched.
  sim_.Script(0x0400000E, Fault::Reply(Pattern(100, 1)));
  Bytes out(300, 0xCC);
  int returned = 0;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_ALARM_IN_DIRECT, out.data(), 200, &returned));
  EXPECT_EQ(returned, 100);
  for (size_t i = 100; i < 200; ++i) ASSERT_EQ(out[i], 0) << i;
  for (size_t i = 200; i < 300; ++i) ASSERT_EQ(out[i], 0xCC) << i;
}

TEST_F(Config, LargestCallerSizedRecordTravels) {
  Bytes record = Pattern(DVR_CONFIG_MAX_SIZE, 4);
  // Byte 0 names the channel, 5 here, both in the written record and in the read buffer below, so
  // the read asks for the channel just written.
  record[0] = 5;
  ASSERT_TRUE(QEL_DVR_SetDVRConfig(user_, DVR_SET_ANALYSIS_CONFIG, record.data(), DVR_CONFIG_MAX_SIZE)) << Err();
  Bytes out(DVR_CONFIG_MAX_SIZE, 0);
  out[0] = 5;
  int returned = 0;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_ANALYSIS_CONFIG, out.data(), DVR_CONFIG_MAX_SIZE, &returned));
  EXPECT_EQ(returned, DVR_CONFIG_MAX_SIZE);
  EXPECT_EQ(out, record);
}

TEST_F(Config, AnalysisReadAsksForTheChannelInByteZero) {
  Bytes buffer(1516, 0);
  buffer[0] = 3;
  buffer[1] = 0x77;  // only byte 0 is sent
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_ANALYSIS_CONFIG, buffer.data(), 1516, nullptr));
  const auto sent = sim_.RequestsFor(0x03000030);
  ASSERT_EQ(sent.size(), 1u);
  // Byte 0, the 3, goes out widened to four bytes, while the 0x77 in byte 1 is not sent.
  EXPECT_EQ(sent[0].payload, kChannel3);
}

TEST_F(Config, SerialReadLeavesTheCount) {
  sim_.Script(0x08000015, Fault::Reply(Pattern(8, 3)));
  Bytes out(8, 0);
  int returned = kSentinel;
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_SERIAL_CONFIG, out.data(), 8, &returned));
  // The serial read copies the reply but never writes the count, which keeps the sentinel.
  EXPECT_EQ(returned, kSentinel);
  EXPECT_EQ(out, Pattern(8, 3));
}

// ---- argument checks and unknown types ----------------------------------------------------

TEST_F(Config, UnknownTypesAreRefused) {
  Bytes buffer(64, 0xCC);
  // Types below, between and above the known ranges are refused with DVR_ERR_PARAM for read and
  // write alike; 100 and 189 lie just outside 101 to 188, the numbered types the table uses.
  for (int type : {0, 100, 189, 1, 0x08000019, 0x0400000D, -1}) {
    EXPECT_FALSE(QEL_DVR_GetDVRConfig(user_, type, buffer.data(), 64, nullptr)) << type;
    EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM)) << type;
    EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, type, buffer.data(), 64)) << type;
    EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM)) << type;
  }
  // A read type is no write type and the other way round.
  EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, 101, buffer.data(), 64));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_FALSE(QEL_DVR_GetDVRConfig(user_, 171, buffer.data(), 64, nullptr));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
  ExpectNothingSent();
}

TEST_F(Config, UnusedTypesAlwaysFail) {
  Bytes buffer(64, 0xCC);
  int returned = kSentinel;
  // Types 159 and 160 fail with last error 0xFFFFFFFF rather than DVR_ERR_PARAM, touching neither
  // the count nor the buffer and sending nothing.
  EXPECT_FALSE(QEL_DVR_GetDVRConfig(user_, 159, buffer.data(), 64, &returned));
  EXPECT_EQ(Err(), 0xFFFFFFFFu);
  EXPECT_EQ(returned, kSentinel);
  EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, 160, buffer.data(), 64));
  EXPECT_EQ(Err(), 0xFFFFFFFFu);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0xCC);
  ExpectNothingSent();
}

TEST_F(Config, NullBufferOrZeroSizeBeforeTheType) {
  Bytes buffer(64);
  // A null buffer or zero size gives DVR_ERR_PARAM both for the known type 101 and for the unknown
  // 100; for 101, a size of 0 is therefore refused as a parameter, not with DVR_ERR_LENGTH.
  for (int type : {101, 100}) {
    EXPECT_FALSE(QEL_DVR_GetDVRConfig(user_, type, nullptr, 64, nullptr));
    EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
    EXPECT_FALSE(QEL_DVR_GetDVRConfig(user_, type, buffer.data(), 0, nullptr));
    EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
    EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, type + 1, nullptr, 64));
    EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
    EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, type + 1, buffer.data(), 0));
    EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_PARAM));
  }
  ExpectNothingSent();
}

TEST_F(Config, UnknownHandleIsRefusedFirst) {
  Bytes buffer(64);
  // A handle no session owns is refused with DVR_ERR_USER_HANDLE even alongside a null buffer and
  // zero size, so the handle is checked before the arguments.
  void* const stale = reinterpret_cast<void*>(0x99);
  EXPECT_FALSE(QEL_DVR_GetDVRConfig(stale, 101, buffer.data(), 64, nullptr));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_FALSE(QEL_DVR_GetDVRConfig(stale, 101, nullptr, 0, nullptr));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_FALSE(QEL_DVR_SetDVRConfig(stale, 102, buffer.data(), 64));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  // After logout, the same handle is refused just like an unknown one.
  ASSERT_TRUE(QEL_DVR_Logout(user_));
  EXPECT_FALSE(QEL_DVR_SetDVRConfig(user_, 102, buffer.data(), 64));
  EXPECT_EQ(Err(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
}

TEST_F(Config, SuccessClearsAnEarlierError) {
  Bytes buffer(8);
  QEL_DVR_SetLastError(1234);
  ASSERT_TRUE(QEL_DVR_GetDVRConfig(user_, DVR_GET_SYSTEM_PARAM, buffer.data(), 8, nullptr));
  EXPECT_EQ(Err(), 0u);
}

}  // namespace
}  // namespace qel::client::testing
