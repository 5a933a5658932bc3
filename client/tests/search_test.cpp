// Recording search against the simulator's catalogue: the exact requests of
// the three searches, paging, the conversion, the extended cursor across
// disks, argument and device errors, and the waits of concurrent searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "proto/commands.h"
#include "proto/records.h"
#include "proto/search_records.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;
using qel::sim::SimRecording;

// kT0 is both the start of the first recording and the start of every search range in this file.
constexpr uint32_t kT0 = 1600000000;  // 2020-09-13 12:26:40
constexpr uint32_t kStep = 100;       // recordings start every 100 s and last 90 s

// Converts seconds since the epoch into a SYSTEMTIME in UTC. Weekday and milliseconds stay zero.
SYSTEMTIME At(uint32_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  return st;
}

// The range spans 1,000,000 s, which is 10,000 steps, so every recording built here falls inside
// it.
const SYSTEMTIME kFrom = At(kT0);
const SYSTEMTIME kTo = At(kT0 + 1000000);

// n recordings of a channel on a disk, keys (disk, 1..n), in time order.
std::vector<SimRecording> Recordings(int channel, int disk, uint32_t n, uint32_t firstStart = kT0) {
  // Fields alternate with the index. File type is 1 for even i and 2 for odd i, the card is CARD-A
  // for even i and CARD-B for odd i, and the events word cycles 1, 2, 4. For example i = 4 gives
  // type 1, CARD-A, events 2 and start kT0 + 400.
  std::vector<SimRecording> out;
  for (uint32_t i = 0; i < n; ++i) {
    SimRecording r;
    r.key1 = static_cast<uint32_t>(disk);
    r.key2 = i + 1;
    r.channel = channel;
    r.disk = disk;
    r.fileType = 1 + i % 2;
    r.startTime = firstStart + i * kStep;
    r.endTime = r.startTime + 90;
    r.size = 900000;
    r.cardNumber = i % 2 == 0 ? "CARD-A" : "CARD-B";
    r.analysisEvents = 1u << (i % 3);
    out.push_back(r);
  }
  return out;
}

std::vector<SimRecording> Join(std::vector<std::vector<SimRecording>> parts) {
  std::vector<SimRecording> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

template <class T>
T Read(const std::vector<uint8_t>& bytes, size_t offset) {
  T v{};
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// The disk query's reply: entries present at the given indices, the start flag on one.
Bytes DiskReply(const std::vector<int>& present, int start) {
  // Each entry carries its index in byte 0, presence in byte 2 and the start-disk flag in byte 22.
  // All other bytes stay zero.
  Bytes out(proto::kDiskEntries * sizeof(proto::DISK_ENTRY), 0);
  for (int i = 0; i < static_cast<int>(proto::kDiskEntries); ++i) {
    uint8_t* e = out.data() + i * sizeof(proto::DISK_ENTRY);
    e[0] = static_cast<uint8_t>(i);
    if (std::find(present.begin(), present.end(), i) != present.end()) e[2] = 1;
    if (i == start) e[22] = 1;
  }
  return out;
}

// A (disk, key) pair of a handed-out record.
using Key = std::pair<LONG, DWORD>;
// Takes (disk, second key) from the records at from .. from + n - 1.
std::vector<Key> Keys(const DVR_FILE_DATA* files, LONG from, LONG n) {
  std::vector<Key> out;
  for (LONG i = from; i < from + n; ++i) out.emplace_back(files[i].lDisk, files[i].dwFileKey2);
  return out;
}
std::vector<Key> KeysOf(int disk, uint32_t first, uint32_t n) {
  std::vector<Key> out;
  for (uint32_t i = 0; i < n; ++i) out.emplace_back(disk, first + i);
  return out;
}
std::vector<Key> Cat(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SearchTest : public SessionTest {
 protected:
  // Three recordings of channel 1 on disk 1, keys 1 to 3, are the default catalogue for every test
  // that does not replace it.
  void SetUp() override {
    SessionTest::SetUp();
    sim_.SetRecordings(Recordings(1, 1, 3));
  }
  DVR_FIND_HANDLE ByTime(LONG channel, LONG disk, LONG* pages = nullptr, LONG* files = nullptr,
                         DWORD fileType = 0) {
    return QEL_DVR_FindFileByTime(user_, channel, fileType, disk, &kFrom, &kTo, pages, files);
  }
  // Gives an empty vector when no request was recorded, so a comparison fails plainly instead of
  // reading past the end.
  std::vector<uint8_t> LastPayload(uint32_t code) const {
    const auto r = sim_.RequestsFor(code);
    return r.empty() ? std::vector<uint8_t>{} : r.back().payload;
  }
  DVR_FILE_DATA files_[DVR_FILE_PAGE_RECORDS];
  // -99 marks a count that no call has written.
  LONG count_ = -99;
};

// ---- plain searches ----------------------------------------------------------------

struct WireCase {
  LONG channel, disk;
  uint32_t wireChannel;
  uint16_t wireDisk;
};

TEST_F(SearchTest, TimeAndCardRequestsCountChannelAndDiskFromZero) {
  // The library sends channel and disk minus one. Channel 2 and disk 1 go out as 1 and 0, and the
  // 0 "any" values wrap to all-ones words.
  for (const WireCase& c : {WireCase{2, 1, 1, 0}, WireCase{0, 0, 0xFFFFFFFF, 0xFFFF}, WireCase{16, 8, 15, 7}}) {
    SCOPED_TRACE(c.channel);
    sim_.Script(proto::CMD_FIND_FILE_BY_TIME, Fault::Status(327));
    // Status 327 makes the opening fail after its request is sent, so only the request bytes are
    // checked.
    EXPECT_EQ(QEL_DVR_FindFileByTime(user_, c.channel, 3, c.disk, &kFrom, &kTo, nullptr, nullptr), nullptr);
    // The time request is 36 bytes: file type, start, end and channel as words at 0 to 12, the
    // disk as 16 bits at 26, and the page word at 32 left 0.
    Bytes want(36, 0);
    const uint32_t words[] = {3, kT0, kT0 + 1000000, c.wireChannel};
    std::memcpy(want.data(), words, sizeof words);
    std::memcpy(want.data() + 26, &c.wireDisk, 2);
    EXPECT_EQ(LastPayload(proto::CMD_FIND_FILE_BY_TIME), want);

    sim_.Script(proto::CMD_FIND_FILE_BY_CARD, Fault::Status(327));
    EXPECT_EQ(QEL_DVR_FindFileByCard(user_, c.channel, 4, c.disk, &kFrom, &kTo, "12345678901234567890123",
                                     nullptr, nullptr),
              nullptr);
    // The card request is 48 bytes: the same four words, then the 23-character card at 16, the
    // disk at 40 and the page word at 44.
    Bytes card(48, 0);
    const uint32_t cardWords[] = {4, kT0, kT0 + 1000000, c.wireChannel};
    std::memcpy(card.data(), cardWords, sizeof cardWords);
    std::memcpy(card.data() + 16, "12345678901234567890123", 23);
    std::memcpy(card.data() + 40, &c.wireDisk, 2);
    EXPECT_EQ(LastPayload(proto::CMD_FIND_FILE_BY_CARD), card);
  }
}

TEST_F(SearchTest, AnalysisRequestSendsTaggedConditionsAsGiven) {
  for (LONG channel : {0, 3}) {
    sim_.Script(proto::CMD_FIND_ANALYSIS_FILE, Fault::Status(327));
    // The disk argument is channel * 2, so a disk that is not simply copied from the channel would
    // show up in the bytes.
    EXPECT_EQ(QEL_DVR_AlgFindFileByTime(user_, channel, 8, channel * 2, &kFrom, &kTo, nullptr, nullptr), nullptr);
    // The analysis request is 264 bytes. A word 5 at offset 4 is followed by five conditions 32
    // bytes apart. Each condition starts with a tag byte (1, 2, 3, 4, 101) and its value sits two
    // bytes after the tag. Channel and disk go out unchanged, with no minus one.
    Bytes want(264, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(want.data() + at, &v, 4); };
    put(4, 5);
    want[8] = 1;
    put(10, static_cast<uint32_t>(channel));
    want[40] = 2;
    put(42, kT0);
    put(46, kT0 + 1000000);
    want[72] = 3;
    put(74, 2);
    want[104] = 4;
    put(106, static_cast<uint32_t>(channel * 2));
    want[136] = 101;
    put(138, 8);
    EXPECT_EQ(LastPayload(proto::CMD_FIND_ANALYSIS_FILE), want);
  }
}

TEST_F(SearchTest, ByTimePagesInAnyOrderWithChannelAndDiskFromOne) {
  sim_.SetRecordings(Join({Recordings(1, 2, 120), Recordings(2, 2, 5)}));
  LONG pages = 0, files = 0;
  DVR_FIND_HANDLE h = ByTime(1, 2, &pages, &files);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  // 120 matching records at 50 per page make pages of 50, 50 and 20. The 5 recordings of channel 2
  // are filtered out.
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(files, 120);
  // The opening request carries page 0; fetches carry the page asked for.
  EXPECT_EQ(Read<uint32_t>(LastPayload(proto::CMD_FIND_FILE_BY_TIME), 32), 0u);

  struct PageCase {
    LONG page;
    LONG count;
    uint32_t firstKey;
    uint32_t wirePage;
  };
  // Pages can be fetched in any order. Page 65538 goes out as 2, so only its low 16 bits reach the
  // wire. Page 4 lies past the end and gives 0 records.
  for (const PageCase& c : {PageCase{3, 20, 101, 3}, PageCase{1, 50, 1, 1}, PageCase{2, 50, 51, 2},
                            PageCase{65536 + 2, 50, 51, 2}, PageCase{4, 0, 0, 4}}) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(QEL_DVR_FindNextFile(h, c.page, files_, &count_));
    EXPECT_EQ(Read<uint32_t>(LastPayload(proto::CMD_FIND_FILE_BY_TIME), 32), c.wirePage);
    EXPECT_EQ(count_, c.count);
    for (LONG i = 0; i < c.count; ++i) {
      EXPECT_EQ(files_[i].dwFileKey2, c.firstKey + static_cast<uint32_t>(i));
      EXPECT_EQ(files_[i].lChannel, 1);
      EXPECT_EQ(files_[i].lDisk, 2);
      // Key k started at kT0 + (k - 1) * 100. For example, key 101 on page 3 started at kT0 +
      // 10000.
      EXPECT_EQ(files_[i].dwStartTime, kT0 + (c.firstKey - 1 + static_cast<uint32_t>(i)) * kStep);
    }
  }
  // The records themselves: file type, end time, size and card in the passed-through bytes.
  ASSERT_TRUE(QEL_DVR_FindNextFile(h, 1, files_, nullptr));
  // Record 1 is recording i = 1, so its type is 2, it ends at kT0 + 100 + 90 and it carries
  // CARD-B. Its size is at byte 32 and its card at byte 40 of byData.
  EXPECT_EQ(files_[1].lFileType, 2);
  EXPECT_EQ(files_[1].dwEndTime, kT0 + kStep + 90);
  uint64_t size = 0;
  std::memcpy(&size, files_[1].byData + 32, sizeof size);
  EXPECT_EQ(size, 900000u);
  EXPECT_STREQ(reinterpret_cast<const char*>(files_[1].byData + 40), "CARD-B");
  EXPECT_TRUE(QEL_DVR_FindFileClose(h));
}

TEST_F(SearchTest, CardAndAnalysisSearchesFilterAndConvert) {
  sim_.SetRecordings(Recordings(3, 1, 60));
  LONG pages = 0, files = 0;
  DVR_FIND_HANDLE card = QEL_DVR_FindFileByCard(user_, 3, 0, 1, &kFrom, &kTo, "CARD-B", &pages, &files);
  ASSERT_NE(card, nullptr);
  // CARD-B is on the odd indices, so 30 of 60 match and they fit on one page. The first match is
  // key 2.
  EXPECT_EQ(files, 30);
  EXPECT_EQ(pages, 1);
  ASSERT_TRUE(QEL_DVR_FindNextFile(card, 1, files_, &count_));
  EXPECT_EQ(count_, 30);
  EXPECT_EQ(files_[0].dwFileKey2, 2u);
  EXPECT_EQ(Read<uint32_t>(LastPayload(proto::CMD_FIND_FILE_BY_CARD), 44), 1u);

  // Events of type 2 in every third recording; the device counts channel and
  // disk from 1 here and the library adds nothing.
  DVR_FIND_HANDLE alg = QEL_DVR_AlgFindFileByTime(user_, 3, 2, 1, &kFrom, &kTo, &pages, &files);
  ASSERT_NE(alg, nullptr);
  // Type 2 selects the recordings with i % 3 == 2, whose events word is 4. That gives keys 3, 6,
  // ... 60, 20 in all. The first one, i = 2, has file type 1 and starts at kT0 + 200.
  EXPECT_EQ(files, 20);
  ASSERT_TRUE(QEL_DVR_FindNextFile(alg, 1, files_, &count_));
  // The analysis request carries its page word at offset 0.
  EXPECT_EQ(Read<uint32_t>(LastPayload(proto::CMD_FIND_ANALYSIS_FILE), 0), 1u);
  EXPECT_EQ(count_, 20);
  EXPECT_EQ(files_[0].dwFileKey1, 1u);
  EXPECT_EQ(files_[0].dwFileKey2, 3u);
  EXPECT_EQ(files_[0].lChannel, 3);
  EXPECT_EQ(files_[0].lDisk, 1);
  EXPECT_EQ(files_[0].lFileType, 1);
  EXPECT_EQ(files_[0].dwStartTime, kT0 + 2 * kStep);
  EXPECT_EQ(files_[0].dwEndTime, kT0 + 2 * kStep + 90);
  EXPECT_EQ(files_[0].dwValue80, 0u);
  // The simulator's reply has zero records past the count, and the library copies them as they
  // came.
  EXPECT_EQ(files_[20].dwFileKey2, 0u);  // records past the count stay zero
  EXPECT_TRUE(QEL_DVR_FindFileClose(card));
  EXPECT_TRUE(QEL_DVR_FindFileClose(alg));
}

TEST_F(SearchTest, ReplyCountsAreClampedAndRecordsPastThemCopiedAsSent) {
  DVR_FIND_HANDLE h = ByTime(1, 1);
  ASSERT_NE(h, nullptr);
  struct CountCase {
    int32_t sent;
    LONG expected;
  };
  // Counts are clamped into 0..50: 7 stays 7, 60 becomes 50 and -3 becomes 0. Records below the
  // clamped count get one added to channel and disk; the rest are copied unchanged.
  for (const CountCase& c : {CountCase{7, 7}, CountCase{60, 50}, CountCase{-3, 0}}) {
    SCOPED_TRACE(c.sent);
    proto::FIND_REPLY reply{};
    reply.pageCount = 1;
    reply.count = c.sent;
    for (int i = 0; i < 50; ++i) {
      reply.records[i].lChannel = 10 + i;
      reply.records[i].lDisk = 20 + i;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(&reply);
    sim_.Script(proto::CMD_FIND_FILE_BY_TIME, Fault::Reply(Bytes(p, p + sizeof reply)));
    ASSERT_TRUE(QEL_DVR_FindNextFile(h, 1, files_, &count_));
    EXPECT_EQ(count_, c.expected);
    for (int i = 0; i < 50; ++i) {
      const int add = i < c.expected ? 1 : 0;
      EXPECT_EQ(files_[i].lChannel, 10 + i + add) << i;
      EXPECT_EQ(files_[i].lDisk, 20 + i + add) << i;
    }
  }
  // Channel and disk words at the ends of their range convert without overflow.
  {
    proto::FIND_REPLY extremes{};
    extremes.pageCount = 1;
    extremes.count = 3;
    const int32_t words[] = {0x7FFFFFFF, -1, INT32_MIN};
    // Each value is the sent word plus one, wrapping at the top of the 32-bit range: 0x7FFFFFFF
    // becomes INT32_MIN, -1 becomes 0 and INT32_MIN becomes INT32_MIN + 1.
    const LONG converted[] = {INT32_MIN, 0, INT32_MIN + 1};
    for (int i = 0; i < 3; ++i) {
      extremes.records[i].lChannel = words[i];
      extremes.records[i].lDisk = words[i];
    }
    const auto* p = reinterpret_cast<const uint8_t*>(&extremes);
    sim_.Script(proto::CMD_FIND_FILE_BY_TIME, Fault::Reply(Bytes(p, p + sizeof extremes)));
    ASSERT_TRUE(QEL_DVR_FindNextFile(h, 1, files_, &count_));
    ASSERT_EQ(count_, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(files_[i].lChannel, converted[i]) << i;
      EXPECT_EQ(files_[i].lDisk, converted[i]) << i;
    }
  }
  // A reply shorter than a page: the records it lacks read as zero.
  proto::FIND_REPLY shortReply{};
  shortReply.count = 1;
  const auto* p = reinterpret_cast<const uint8_t*>(&shortReply);
  // Only the first 24 + 96 bytes of the reply struct are sent. Filling files_ with 0xAB first
  // shows that the library zero-fills the records the reply lacks, and does not leave them
  // untouched.
  sim_.Script(proto::CMD_FIND_FILE_BY_TIME, Fault::Reply(Bytes(p, p + 24 + 96)));
  std::memset(files_, 0xAB, sizeof files_);
  ASSERT_TRUE(QEL_DVR_FindNextFile(h, 1, files_, &count_));
  EXPECT_EQ(count_, 1);
  // The single record was sent with channel 0 and is read back as 1.
  EXPECT_EQ(files_[0].lChannel, 1);
  EXPECT_EQ(files_[1].lChannel, 0);
}

TEST_F(SearchTest, OpeningErrors) {
  sim_.SetRecordings(Recordings(1, 1, 3));
  const std::string card24(24, '7');
  int bogus = 0;
  struct OpenCase {
    const char* name;
    std::function<DVR_FIND_HANDLE()> open;
    DWORD error;
  };
  // Argument errors give 12 and an unknown user gives 1005; neither sends a request. 327 comes
  // from the device when nothing matches. A 24-character card is refused where 23 was accepted,
  // and analysis type 9 is refused where 8 was accepted.
  const OpenCase cases[] = {
      {"TimeNullStart", [&] { return QEL_DVR_FindFileByTime(user_, 1, 0, 1, nullptr, &kTo, nullptr, nullptr); }, 12},
      {"TimeNullEnd", [&] { return QEL_DVR_FindFileByTime(user_, 1, 0, 1, &kFrom, nullptr, nullptr, nullptr); }, 12},
      {"CardNull", [&] { return QEL_DVR_FindFileByCard(user_, 1, 0, 1, &kFrom, &kTo, nullptr, nullptr, nullptr); }, 12},
      {"Card24", [&] { return QEL_DVR_FindFileByCard(user_, 1, 0, 1, &kFrom, &kTo, card24.c_str(), nullptr, nullptr); },
       12},
      {"AlgType9", [&] { return QEL_DVR_AlgFindFileByTime(user_, 1, 9, 1, &kFrom, &kTo, nullptr, nullptr); }, 12},
      {"UnknownUser", [&] { return QEL_DVR_FindFileByTime(&bogus, 1, 0, 1, &kFrom, &kTo, nullptr, nullptr); },
       1005},
      {"EmptyRange", [&] { return ByTime(2, 1); }, 327},
      {"NoCardMatch",
       [&] { return QEL_DVR_FindFileByCard(user_, 1, 0, 1, &kFrom, &kTo, "CARD-Z", nullptr, nullptr); }, 327},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = sim_.CommandRequestCount();
    EXPECT_EQ(c.open(), nullptr);
    EXPECT_EQ(QEL_DVR_GetLastError(), c.error);
    // Only the 327 cases reach the device; every other case must fail before it sends anything.
    if (c.error != 327) {
      EXPECT_EQ(sim_.CommandRequestCount(), before);
    }
  }
}

TEST_F(SearchTest, FetchAndCloseErrors) {
  sim_.SetRecordings(Recordings(1, 1, 3));
  DVR_FIND_HANDLE h = ByTime(1, 1);
  ASSERT_NE(h, nullptr);
  int bogus = 0;
  // Page 0 is refused before the handle is looked at.
  EXPECT_FALSE(QEL_DVR_FindNextFile(&bogus, 0, files_, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 12u);
  EXPECT_FALSE(QEL_DVR_FindNextFile(&bogus, 1, files_, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 1012u);
  EXPECT_FALSE(QEL_DVR_FindNextFile(h, 1, nullptr, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 12u);
  sim_.Script(proto::CMD_FIND_FILE_BY_TIME, Fault::Status(95));
  count_ = -7;
  // A device status becomes the last error, and count_ keeps its -7.
  EXPECT_FALSE(QEL_DVR_FindNextFile(h, 1, files_, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
  EXPECT_EQ(count_, -7);

  // Closing sends nothing and leaves the last error as it was.
  const size_t before = sim_.CommandRequestCount();
  EXPECT_TRUE(QEL_DVR_FindFileClose(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
  EXPECT_EQ(sim_.CommandRequestCount(), before);
  // A closed handle is gone, so closing again and fetching both give 1012.
  EXPECT_FALSE(QEL_DVR_FindFileClose(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), 1012u);
  EXPECT_FALSE(QEL_DVR_FindNextFile(h, 1, files_, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 1012u);
}

TEST_F(SearchTest, LogoutEndsItsSearches) {
  DVR_FIND_HANDLE h = ByTime(1, 1);
  ASSERT_NE(h, nullptr);
  // Logging out invalidates this search handle too.
  ASSERT_TRUE(QEL_DVR_Logout(user_));
  EXPECT_FALSE(QEL_DVR_FindNextFile(h, 1, files_, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 1012u);
}

TEST_F(SearchTest, SimulatorDefaultCatalogue) {
  sim_.SetRecordings(qel::sim::DefaultRecordings());
  const SYSTEMTIME from = At(0), to = At(0xFFFFFFF0u);
  struct DefaultCase {
    LONG channel, disk, pages, files;
  };
  // Disk 0 searches all disks: channel 1 has 70 on disk 1 and 30 on disk 2, 100 in all, which
  // needs two pages.
  for (const DefaultCase& c : {DefaultCase{1, 1, 2, 70}, DefaultCase{1, 2, 1, 30}, DefaultCase{2, 1, 1, 12},
                               DefaultCase{1, 0, 2, 100}}) {
    LONG pages = 0, files = 0;
    DVR_FIND_HANDLE h = QEL_DVR_FindFileByTime(user_, c.channel, 0, c.disk, &from, &to, &pages, &files);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(files, c.files);
    QEL_DVR_FindFileClose(h);
  }
  EXPECT_EQ(QEL_DVR_FindFileByTime(user_, 2, 0, 2, &from, &to, nullptr, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 327u);
}

// ---- conversion -----------------------------------------------------------------------

TEST_F(SearchTest, ConvertsTimesAndOffsetsOfOneRecording) {
  SimRecording r;
  r.key1 = 0x11;
  r.key2 = 0x22;
  r.startTime = kT0;
  r.endTime = kT0 + 100;
  r.size = 1000000;
  sim_.SetRecordings({r});

  DVR_FILE_CONVERT c{1, kT0 + 25, kT0 + 100, 0x77, 5, 6};
  // Direction 1 maps times to offsets in proportion. 25 s into the 100 s recording gives 25 / 100
  // * 1000000 = 250000, and the end at 100 s gives 1000000.
  ASSERT_TRUE(QEL_DVR_FindFileConvert(user_, 0x11, 0x22, &c));
  EXPECT_EQ(c.qwStartOffset, 250000u);
  EXPECT_EQ(c.qwEndOffset, 1000000u);
  EXPECT_EQ(c.dwStartTime, kT0 + 25);
  // The request is 40 bytes: direction, a mode word, the two keys and the two times as words, then
  // the two offsets as 64-bit values at 24.
  Bytes want(40, 0);
  const uint32_t head[] = {1, 0, 0x11, 0x22, kT0 + 25, kT0 + 100};
  std::memcpy(want.data(), head, sizeof head);
  const uint64_t offsets[] = {5, 6};
  std::memcpy(want.data() + 24, offsets, sizeof offsets);
  EXPECT_EQ(LastPayload(proto::CMD_CONVERT_FILE_RECORD), want);

  // Offsets to times (direction 0): the offsets stay, the times change. The
  // analysis form sends mode 1.
  DVR_FILE_CONVERT back{0, 1, 2, 0, 0, 500000};
  ASSERT_TRUE(QEL_DVR_AlgFindFileConvert(user_, 0x11, 0x22, &back));
  // Offsets 0 and 500000 of the 1000000-byte recording map to 0 s and 50 s after its start.
  EXPECT_EQ(back.dwStartTime, kT0);
  EXPECT_EQ(back.dwEndTime, kT0 + 50);
  EXPECT_EQ(back.qwEndOffset, 500000u);
  const auto sent = LastPayload(proto::CMD_CONVERT_FILE_RECORD);
  // Direction 0 goes out as word 2.
  EXPECT_EQ(Read<uint32_t>(sent, 0), 2u);
  EXPECT_EQ(sent[4], 1);

  DVR_FILE_CONVERT unknown{1, 7, 8, 0, 9, 10};
  EXPECT_FALSE(QEL_DVR_FindFileConvert(user_, 0x11, 0x23, &unknown));
  EXPECT_EQ(QEL_DVR_GetLastError(), 327u);
  // A failed conversion leaves the caller's struct as it was, and a null struct gives 12.
  EXPECT_EQ(unknown.qwStartOffset, 9u);
  EXPECT_FALSE(QEL_DVR_FindFileConvert(user_, 0x11, 0x22, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), 12u);
}

// ---- waits ----------------------------------------------------------------------------------

// Holds search replies of chosen connections until the test lets them go.
class HeldReplies {
 public:
  // Runs on the simulator's thread for each request. It marks the connection as arrived and then
  // blocks up to 20 s until the test releases it. It answers one page holding one file. If the 20
  // s pass without a release, it sets timedOut_.
  qel::sim::SimReply Hold(const qel::sim::SimRequest& r) {
    std::unique_lock<std::mutex> lock(mu_);
    arrived_.insert(r.connection);
    cv_.notify_all();
    const bool released =
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return released_.count(r.connection) != 0; });
    if (!released) timedOut_ = true;
    proto::FIND_REPLY reply{};
    reply.pageCount = 1;
    reply.fileCount = 1;
    const auto* p = reinterpret_cast<const uint8_t*>(&reply);
    return qel::sim::SimReply{0, std::vector<uint8_t>(p, p + sizeof reply), false};
  }
  // Returns once the connection's request has reached Hold, or after 20 s.
  void WaitArrived(uint32_t connection) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_.count(connection) != 0; });
  }
  void Release(uint32_t connection) {
    std::lock_guard<std::mutex> lock(mu_);
    released_.insert(connection);
    cv_.notify_all();
  }
  bool TimedOut() {
    std::lock_guard<std::mutex> lock(mu_);
    return timedOut_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<uint32_t> arrived_, released_;
  bool timedOut_ = false;
};

// The long wait belongs to the search's own transaction: while two searches
// wait on their devices, another session's request still times out after the
// process-wide time-out, and a search that ends does not shorten the wait of
// one still running.
TEST_F(SearchTest, LongWaitIsPerTransaction) {
  // A 300 ms time-out with no retries makes a silent request fail quickly, while the held searches
  // wait far longer.
  ASSERT_TRUE(QEL_DVR_SetConnectTime(300, 0));
  DVR_USER_HANDLE second = LogIn();
  DVR_USER_HANDLE third = LogIn();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  // Connections 1, 2, 3 belong to user_, second and third.
  HeldReplies held;
  sim_.SetHandler(proto::CMD_FIND_FILE_BY_TIME, [&](const qel::sim::SimRequest& r) { return held.Hold(r); });

  auto first = std::async(std::launch::async, [&] { return ByTime(1, 1) != nullptr; });
  auto other = std::async(std::launch::async, [&] {
    return QEL_DVR_FindFileByTime(second, 1, 0, 1, &kFrom, &kTo, nullptr, nullptr) != nullptr;
  });
  held.WaitArrived(1);
  held.WaitArrived(2);

  // Both searches wait; a silent request of the third session times out.
  sim_.Script(proto::CMD_DISK_SLEEP, Fault::Silent());
  // The third session's silent request times out even while the two searches wait. Their longer
  // wait is not applied to the other session.
  EXPECT_FALSE(QEL_DVR_SleepHardDisk(third, 1));
  EXPECT_EQ(QEL_DVR_GetLastError(), DWORD{DVR_ERR_CMD_TIMEOUT});

  // The first search ends; the second waits on past another time-out.
  held.Release(1);
  EXPECT_TRUE(first.get());
  sim_.Script(proto::CMD_DISK_SLEEP, Fault::Silent());
  // Search 2 is still held after this second time-out, and TimedOut staying false shows it was
  // released, not abandoned.
  EXPECT_FALSE(QEL_DVR_SleepHardDisk(third, 1));
  EXPECT_EQ(QEL_DVR_GetLastError(), DWORD{DVR_ERR_CMD_TIMEOUT});
  held.Release(2);
  EXPECT_TRUE(other.get());
  EXPECT_FALSE(held.TimedOut());

  // Fetching a page waits no longer than any other request.
  sim_.SetHandler(proto::CMD_FIND_FILE_BY_TIME, nullptr);
  DVR_FIND_HANDLE h = ByTime(1, 1);
  ASSERT_NE(h, nullptr);
  sim_.Script(proto::CMD_FIND_FILE_BY_TIME, Fault::Silent());
  // With a silent reply, a page fetch fails after the ordinary 300 ms, not the long wait of an
  // opening.
  EXPECT_FALSE(QEL_DVR_FindNextFile(h, 1, files_, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), DWORD{DVR_ERR_CMD_TIMEOUT});
}

// ---- extended search ---------------------------------------------------------------------

class SearchExTest : public SearchTest {
 protected:
  // Disk 0 asks for all disks. The range is the file-wide kFrom to kTo.
  DVR_FIND_EX_COND Cond(DWORD disk = 0, LONG channel = 1) {
    DVR_FIND_EX_COND c{};
    c.lChannel = channel;
    c.dwDisk = disk;
    c.stStart = kFrom;
    c.stEnd = kTo;
    return c;
  }
  // Disks present at these indices, the start flag on one.
  void Disks(const std::vector<int>& present, int start) {
    // Scripts the next disk query only. Tests without it get the simulator's usual list of disks 1
    // and 2.
    sim_.Script(proto::CMD_GET_DISK_INFO, Fault::Reply(DiskReply(present, start)));
  }
  // One call: the keys it handed out (forward: from the start; backward: at the end).
  std::vector<Key> Call(DVR_FIND_EX_HANDLE h, LONG direction, BOOL* ok = nullptr) {
    count_ = -99;
    DVR_FILE_DATA buffer[50] = {};
    const BOOL r = QEL_DVR_FindNextFileEx(h, direction, buffer, &count_);
    if (ok != nullptr) *ok = r;
    // A failed call or a negative count yields an empty list, so a test cannot mistake a failure
    // for records.
    if (!r || count_ < 0) return {};
    // Backward calls fill the end of the 50-record buffer, so the count records end at slot 49.
    return direction == -1 ? Keys(buffer, 50 - count_, count_) : Keys(buffer, 0, count_);
  }
};

TEST_F(SearchExTest, DiskListStartsAtTheStartDiskAndGoesDown) {
  Disks({0, 2, 3}, 2);
  sim_.SetRecordings(Join({Recordings(1, 1, 1), Recordings(1, 3, 1), Recordings(1, 4, 1)}));
  DVR_FIND_EX_COND c = Cond();
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  // The disk query is sent as 0xFF followed by three zeros.
  EXPECT_EQ(LastPayload(proto::CMD_GET_DISK_INFO), (Bytes{0xFF, 0, 0, 0}));
  // The list starts at the flagged index 2 (disk 3), goes down to index 0 (disk 1), then wraps to
  // the highest present index 3 (disk 4).
  EXPECT_EQ(Call(h, 0), (std::vector<Key>{{3, 1}, {1, 1}, {4, 1}}));
  std::vector<uint16_t> disks;
  for (const auto& r : sim_.RequestsFor(proto::CMD_FIND_FILE_BY_TIME)) disks.push_back(Read<uint16_t>(r.payload, 26));
  // Each disk gets an opening and a page fetch with the disk counted from 0: 2, 0 and 3.
  EXPECT_EQ(disks, (std::vector<uint16_t>{2, 2, 0, 0, 3, 3}));  // opening and page of each
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
}

TEST_F(SearchExTest, BatchesSpanDisksForwardAndBackward) {
  // Disk list 1, 2: 30 and 40 recordings.
  sim_.SetRecordings(Join({Recordings(1, 1, 30), Recordings(1, 2, 40)}));
  DVR_FIND_EX_COND c = Cond();
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  // A batch fills 50 slots across disks: all 30 of disk 1, then keys 1 to 20 of disk 2.
  EXPECT_EQ(Call(h, 0), Cat(KeysOf(1, 1, 30), KeysOf(2, 1, 20)));
  EXPECT_EQ(count_, 50);
  EXPECT_EQ(Call(h, 0), KeysOf(2, 21, 20));
  BOOL ok = TRUE;
  const size_t before = sim_.CommandRequestCount();
  // After the last record the call fails without asking the device anything.
  Call(h, 0, &ok);
  EXPECT_FALSE(ok);  // past the last record
  EXPECT_EQ(sim_.CommandRequestCount(), before);
  // Turning back: the batch before the last one handed out.
  EXPECT_EQ(Call(h, -1), Cat(KeysOf(1, 1, 30), KeysOf(2, 1, 20)));
  Call(h, -1, &ok);
  EXPECT_FALSE(ok);  // before the first record
  // Forward again after going back repeats keys 21 to 40 of disk 2.
  EXPECT_EQ(Call(h, 0), KeysOf(2, 21, 20));
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
}

TEST_F(SearchExTest, BackwardRightAfterTheFirstForwardCallFails) {
  sim_.SetRecordings(Join({Recordings(1, 1, 30), Recordings(1, 2, 40)}));
  DVR_FIND_EX_COND c = Cond();
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Call(h, 0).size(), 50u);
  BOOL ok = TRUE;
  // Nothing comes before the first batch, so going back right after it fails.
  Call(h, -1, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
}

// Walks the whole list forward, then backward, over several pages per disk and
// empty disks (no recordings: status 327) in between and at both ends.
TEST_F(SearchExTest, WalksAllDisksBothWaysOverPagesAndEmptyDisks) {
  // List order: indices 5, 4, 3, 2, 1, 0 = disks 6 (empty), 5 (70), 4 (empty), 3 (120), 2 (5), 1 (empty).
  Disks({0, 1, 2, 3, 4, 5}, 5);
  // The walk meets empty disks at both ends and in the middle; each answers 327 and is passed
  // over.
  sim_.SetRecordings(Join({Recordings(1, 5, 70), Recordings(1, 3, 120), Recordings(1, 2, 5)}));
  DVR_FIND_EX_COND c = Cond();
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  const std::vector<Key> all = Cat(Cat(KeysOf(5, 1, 70), KeysOf(3, 1, 120)), KeysOf(2, 1, 5));

  std::vector<Key> forward;
  std::vector<LONG> counts;
  for (int guard = 0; guard < 20; ++guard) {
    BOOL ok = FALSE;
    const std::vector<Key> got = Call(h, 0, &ok);
    if (!ok) break;
    counts.push_back(count_);
    forward.insert(forward.end(), got.begin(), got.end());
  }
  EXPECT_EQ(forward, all);
  // Ends on the empty last disk: the call after the last batch returns 0.
  EXPECT_EQ(counts, (std::vector<LONG>{50, 50, 50, 45}));

  // Backward from the end collects everything but the last batch handed out, in order.
  std::vector<Key> backward;
  counts.clear();
  for (int guard = 0; guard < 20; ++guard) {
    BOOL ok = FALSE;
    const std::vector<Key> got = Call(h, -1, &ok);
    if (!ok) break;
    counts.push_back(count_);
    backward.insert(backward.begin(), got.begin(), got.end());
  }
  // 195 - 45 = 150 records come back as three batches of 50.
  EXPECT_EQ(backward, std::vector<Key>(all.begin(), all.end() - 45));
  // Ends on the empty first disk as well.
  EXPECT_EQ(counts, (std::vector<LONG>{50, 50, 50}));
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
}

TEST_F(SearchExTest, NoPresentDiskOrFailedQuery) {
  Disks({}, 0);
  DVR_FIND_EX_COND c = Cond();
  EXPECT_EQ(QEL_DVR_FindFileEx(user_, &c), nullptr);
  // With no present disk the opening fails but leaves error 0.
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  sim_.Script(proto::CMD_GET_DISK_INFO, Fault::Status(96));
  EXPECT_EQ(QEL_DVR_FindFileEx(user_, &c), nullptr);
  // A failed disk query passes its status on as the last error.
  EXPECT_EQ(QEL_DVR_GetLastError(), 96u);
  // A failure other than "no recording" ends the batch with its status.
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  sim_.Script(proto::CMD_FIND_FILE_BY_TIME, Fault::Status(97));
  BOOL ok = TRUE;
  Call(h, 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(QEL_DVR_GetLastError(), 97u);
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
}

TEST_F(SearchExTest, OneDiskPagesByDirection) {
  sim_.SetRecordings(Recordings(1, 2, 120));
  DVR_FIND_EX_COND c = Cond(2);
  c.dwKind = 1;
  std::strcpy(c.szCardNumber, "CARD-A");
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  // The opening fills the page and file counts into the condition: 60 CARD-A recordings (the even
  // indices) on 2 pages.
  EXPECT_EQ(c.lPageCount, 2);
  EXPECT_EQ(c.lFileCount, 60);
  EXPECT_EQ(LastPayload(proto::CMD_FIND_FILE_BY_CARD)[40], 1);  // disk 2, counted from 0

  const size_t before = sim_.CommandRequestCount();
  BOOL ok = TRUE;
  Call(h, -1, &ok);  // before page 1: nothing asked
  EXPECT_FALSE(ok);
  EXPECT_EQ(sim_.CommandRequestCount(), before);
  struct Step {
    LONG direction;
    uint32_t page;
    LONG count;
  };
  // 0 and -1 move one page forward and back from where the cursor stands. 2 and 1 ask for those
  // page numbers. Page 2 holds the last 10 of the 60 records.
  for (const Step& s : {Step{0, 2, 10}, Step{-1, 1, 50}, Step{2, 2, 10}, Step{1, 1, 50}}) {
    SCOPED_TRACE(s.direction);
    DVR_FILE_DATA buffer[50];
    ASSERT_TRUE(QEL_DVR_FindNextFileEx(h, s.direction, buffer, &count_));
    EXPECT_EQ(Read<uint32_t>(LastPayload(proto::CMD_FIND_FILE_BY_CARD), 44), s.page);
    EXPECT_EQ(count_, s.count);
  }
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
  // A closed handle is gone, so a second close gives 1012.
  EXPECT_FALSE(QEL_DVR_FindFileCloseEx(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), 1012u);
}

TEST_F(SearchExTest, AnalysisKindOverAllDisks) {
  sim_.SetRecordings(Join({Recordings(2, 1, 9), Recordings(2, 2, 9)}));
  DVR_FIND_EX_COND c = Cond(0, 2);
  c.dwKind = 2;
  // Type 1 picks the recordings with i % 3 == 1, which are keys 2, 5 and 8 on each disk.
  c.dwAlgType = 1;  // every third recording from the second on
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Call(h, 0), (std::vector<Key>{{1, 2}, {1, 5}, {1, 8}, {2, 2}, {2, 5}, {2, 8}}));
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
}

TEST_F(SearchExTest, ConditionChecks) {
  struct CondCase {
    const char* name;
    std::function<void(DVR_FIND_EX_COND*)> change;
  };
  // Each case breaks one rule of the condition: channel, time order, kind, file type, analysis
  // type, an empty card for kind 1, or a disk number. Every one must give 12 without a request.
  const CondCase cases[] = {
      {"Channel17", [](DVR_FIND_EX_COND* c) { c->lChannel = 17; }},
      {"ChannelNegative", [](DVR_FIND_EX_COND* c) { c->lChannel = -1; }},
      {"EndNotAfterStart", [](DVR_FIND_EX_COND* c) { c->stEnd = c->stStart; }},
      {"Kind3", [](DVR_FIND_EX_COND* c) { c->dwKind = 3; }},
      {"FileType5", [](DVR_FIND_EX_COND* c) { c->dwFileType = 5; }},
      {"AlgType9", [](DVR_FIND_EX_COND* c) { c->dwKind = 2; c->dwAlgType = 9; }},
      {"EmptyCard", [](DVR_FIND_EX_COND* c) { c->dwKind = 1; }},
      {"Disk9", [](DVR_FIND_EX_COND* c) { c->dwDisk = 9; }},
  };
  const size_t before = sim_.CommandRequestCount();
  for (const CondCase& k : cases) {
    SCOPED_TRACE(k.name);
    DVR_FIND_EX_COND c = Cond();
    k.change(&c);
    EXPECT_EQ(QEL_DVR_FindFileEx(user_, &c), nullptr);
    EXPECT_EQ(QEL_DVR_GetLastError(), 12u);
  }
  EXPECT_EQ(QEL_DVR_FindFileEx(user_, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 12u);
  // No case, and no null condition either, reached the device.
  EXPECT_EQ(sim_.CommandRequestCount(), before);

  DVR_FIND_EX_COND c = Cond();
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  DVR_FILE_DATA buffer[50];
  EXPECT_FALSE(QEL_DVR_FindNextFileEx(h, -2, buffer, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 12u);
  EXPECT_FALSE(QEL_DVR_FindNextFileEx(h, 0, nullptr, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 12u);
  // The address of a condition is not a handle the library handed out, so the call gives 1012.
  EXPECT_FALSE(QEL_DVR_FindNextFileEx(&c, 0, buffer, &count_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 1012u);
  // A failed one-disk opening leaves its status.
  DVR_FIND_EX_COND one = Cond(1, 4);
  // Channel 4 has no recordings on disk 1, so the one-disk opening fails with the device's 327.
  EXPECT_EQ(QEL_DVR_FindFileEx(user_, &one), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 327u);
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
}

// Recordings deleted on the device between two fetches of a page: going on
// from a cursor past the page's new end hands out nothing (never a negative
// count), and going back never hands out records the page no longer holds.
TEST_F(SearchExTest, PageThatShrankBetweenFetches) {
  sim_.SetRecordings(Join({Recordings(1, 1, 40), Recordings(1, 2, 40)}));
  DVR_FIND_EX_COND c = Cond();
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  // 40 from disk 1 plus 10 from disk 2 fill the first batch. The second batch is keys 11 to 40 of
  // disk 2.
  ASSERT_EQ(Call(h, 0), Cat(KeysOf(1, 1, 40), KeysOf(2, 1, 10)));
  ASSERT_EQ(Call(h, 0), KeysOf(2, 11, 30));
  ASSERT_EQ(Call(h, -1), Cat(KeysOf(1, 1, 40), KeysOf(2, 1, 10)));
  // Disk 2 now holds 5 recordings: the forward cursor stands after its 10th.
  sim_.SetRecordings(Join({Recordings(1, 1, 40), Recordings(1, 2, 5)}));
  BOOL ok = FALSE;
  // Disk 2 now ends at key 5, before the cursor, so the call succeeds with count 0 and no records.
  EXPECT_TRUE(Call(h, 0, &ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_EQ(count_, 0);
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));

  // Backward onto a page that shrank under the backward cursor.
  sim_.SetRecordings(Recordings(1, 1, 70));
  // The condition searches all disks, but disk 2 is empty now, so only disk 1's 70 records count:
  // a batch of 50, then one of 20.
  h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(Call(h, 0), KeysOf(1, 1, 50));
  ASSERT_EQ(Call(h, 0), KeysOf(1, 51, 20));
  sim_.SetRecordings(Recordings(1, 1, 30));
  // The page the backward cursor returns to now holds 30 records, and only those 30 come out.
  EXPECT_EQ(Call(h, -1), KeysOf(1, 1, 30));
  EXPECT_EQ(count_, 30);
  EXPECT_TRUE(QEL_DVR_FindFileCloseEx(h));
}

TEST_F(SearchExTest, LogoutEndsExtendedSearches) {
  DVR_FIND_EX_COND c = Cond();
  DVR_FIND_EX_HANDLE h = QEL_DVR_FindFileEx(user_, &c);
  ASSERT_NE(h, nullptr);
  // The non-empty first batch shows the search has a plain search open under it when the logout
  // comes.
  ASSERT_FALSE(Call(h, 0).empty());  // has a plain search open
  ASSERT_TRUE(QEL_DVR_Logout(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  // The logout succeeded with error 0 and ended the extended search, so closing it gives 1012.
  EXPECT_FALSE(QEL_DVR_FindFileCloseEx(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), 1012u);
}

}  // namespace
}  // namespace qel::client::testing
