// Remote playback and download against the device simulator on loopback: the
// bytes that reach the file, the data callback and the player, checked against
// the simulator's position-coded recordings (also after seeks), the notices,
// play control, the argument checks and the failures of a run.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "QELPlayer.h"
#include "client_fixture.h"
#include "proto/commands.h"
#include "qel/socket.h"
#include "qel/window.h"

namespace qel::client::testing {
namespace {

using qel::sim::PlaybackFault;
using qel::sim::SimPlayback;

// The unit in which ranges are sent and data is delivered; the open request rounds start and
// length down to it, and a download's data callback gets one call per block (the callback test
// counts 5 blocks of 128 KiB after the header).
constexpr uint64_t kBlock = DVR_PLAYBACK_BLOCK;
// Message number registered with QEL_DVR_RegistMessage in SetUp; WaitNotice and Notices keep only
// messages with this number, reading the notice code from wParam and the playback handle from
// lParam.
constexpr UINT kMessage = 2031;

// A recording of 8 whole blocks and one whose size is not a whole number of blocks.
constexpr uint32_t kKey1 = 0x51;
// The simulator finds a recording by its key pair: both recordings share kKey1, and key2 picks the
// whole one (kKey2) or the odd one (kOddKey2).
constexpr uint32_t kKey2 = 0x77;
// Eight whole blocks; Play's default length asks for all of it, so a finished playback has
// delivered exactly Expected(kKey2, 0, kSize).
constexpr uint64_t kSize = 8 * kBlock;
constexpr uint32_t kStartTime = 1600000000;
// 800 seconds after the start, which is what DVR_PLAYBACK_GET_TOTAL_TIME must report for the whole
// recording.
constexpr uint32_t kEndTime = kStartTime + 800;
constexpr uint32_t kOddKey2 = 0x78;
// Five blocks and 100 bytes, so a request for 6 blocks of this recording reaches past its end and
// the device answers kStatusBadParameter.
constexpr uint64_t kOddSize = 5 * kBlock + 100;

// Builds the bytes the simulator sends for the range [offset, offset + n) of the recording with
// keys kKey1 and key2, using the same position-coded fill, so any range or seek result can be
// compared byte for byte; Expected(kKey2, 2 * kBlock, 5 * kBlock) is blocks 2 to 6.
Bytes Expected(uint32_t key2, uint64_t offset, uint64_t n) {
  Bytes b(n);
  qel::sim::FillPlaybackBytes(kKey1, key2, offset, b.data(), b.size());
  return b;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector, because the
// stream reads nothing.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether this process still has a descriptor open on path.
bool FileOpenHere(const std::string& path) {
  // Resolves the path to its canonical form first, because /proc/self/fd links name canonical
  // paths; a path that does not exist gives false at once.
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) == nullptr) return false;
  DIR* dir = ::opendir("/proc/self/fd");
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    // readlink does not terminate its result, so the length it returns bounds the string that is
    // compared.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == real) found = true;
  }
  ::closedir(dir);
  return found;
}

// What the data callback receives.
class Collector {
 public:
  // Static so that it can be handed over as a plain function pointer; the user pointer carries the
  // Collector. Every call records its type and length under the mutex, then wakes WaitBytes.
  static void QEL_CALL Callback(DVR_PLAYBACK_HANDLE handle, int32_t type, const void* data, int32_t length,
                                void* user) {
    auto* self = static_cast<Collector*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lk(self->mu_);
    self->handle_ = handle;
    self->types_.push_back(type);
    self->sizes_.push_back(length);
    // A header replaces the stored one rather than being appended, so bytes_ holds only stream
    // data and a second header shows only in Types().
    if (type == DVR_DATA_STREAM_HEADER) {
      self->header_.assign(p, p + length);
    } else {
      self->bytes_.insert(self->bytes_.end(), p, p + length);
    }
    self->cv_.notify_all();
  }
  // Counts data bytes only, never the header; returns false if fewer than n have arrived when the
  // timeout runs out.
  bool WaitBytes(size_t n, uint32_t timeoutMs = 10000) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return bytes_.size() >= n; });
  }
  Bytes Data() {
    std::lock_guard<std::mutex> lk(mu_);
    return bytes_;
  }
  Bytes Header() {
    std::lock_guard<std::mutex> lk(mu_);
    return header_;
  }
  std::vector<int32_t> Types() {
    std::lock_guard<std::mutex> lk(mu_);
    return types_;
  }
  std::vector<int32_t> Sizes() {
    std::lock_guard<std::mutex> lk(mu_);
    return sizes_;
  }
  DVR_PLAYBACK_HANDLE Handle() {
    std::lock_guard<std::mutex> lk(mu_);
    return handle_;
  }
  // The header and the last handle stay, so tests that clear between runs check a new header
  // through Types().
  void Clear() {
    std::lock_guard<std::mutex> lk(mu_);
    types_.clear();
    sizes_.clear();
    bytes_.clear();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int32_t> types_;
  std::vector<int32_t> sizes_;
  Bytes header_;
  Bytes bytes_;
  DVR_PLAYBACK_HANDLE handle_ = nullptr;
};

// A second function with its own address that forwards to Collector::Callback; setting it in place
// of Collector::Callback counts as another function, which makes the header go out again.
void QEL_CALL OtherCallback(DVR_PLAYBACK_HANDLE h, int32_t type, const void* data, int32_t length, void* user) {
  Collector::Callback(h, type, data, length, user);
}

// Adds to SessionTest (which provides the logged-in user_ and the simulator sim_) two recordings,
// a window for notices and a per-process file prefix.
class PlaybackTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Both recordings share key1 and the time span; only key2 and size differ.
    qel::sim::SimRecording whole;
    whole.key1 = kKey1;
    whole.key2 = kKey2;
    whole.startTime = kStartTime;
    whole.endTime = kEndTime;
    whole.size = kSize;
    qel::sim::SimRecording odd = whole;
    odd.key2 = kOddKey2;
    odd.size = kOddSize;
    sim_.SetRecordings({whole, odd});
    ASSERT_TRUE(QEL_DVR_RegistMessage(window_.hwnd(), kMessage));
    // The process id in the prefix keeps record files of parallel test processes apart; TearDown
    // removes files by this prefix.
    dir_ = ::testing::TempDir() + "playback_" + std::to_string(::getpid()) + "_";
  }
  // The record files of the test go with it.
  void TearDown() override {
    SessionTest::TearDown();
    const std::filesystem::path prefix(dir_);
    std::error_code ec;
    // The error_code overloads keep a missing directory or a failed removal from throwing in
    // TearDown.
    for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path(), ec)) {
      if (entry.path().filename().string().starts_with(prefix.filename().string())) {
        std::filesystem::remove(entry.path(), ec);
      }
    }
  }

  // Every file a test writes is named through here, so TearDown finds it by its prefix.
  std::string Path(const char* name) const { return dir_ + name; }

  // Opens a download of [start, start + length) by key; a null file still yields a handle and
  // delivers only to the data callback.
  DVR_PLAYBACK_HANDLE Download(uint64_t start, uint64_t length, const char* file, uint32_t key2 = kKey2) {
    return QEL_DVR_DownFileByName(user_, sim_.PlaybackPort(), kKey1, key2, start, length, file);
  }
  // Plays back without a window; the default length covers the whole recording.
  DVR_PLAYBACK_HANDLE Play(uint64_t start = 0, uint64_t length = kSize) {
    return QEL_DVR_PlayBackByName(user_, sim_.PlaybackPort(), kKey1, kKey2, start, length, nullptr, 0);
  }

  // Waits for the notice `code` about handle h; other messages are kept.
  bool WaitNotice(uint32_t code, DVR_PLAYBACK_HANDLE h) {
    // A notice already held in seen_ is taken first and removed, so each notice satisfies one wait
    // only; otherwise waits up to 10 s per message, keeping only kMessage messages. Returns false
    // when no message arrives in time.
    for (;;) {
      for (auto it = seen_.begin(); it != seen_.end(); ++it) {
        if (it->wParam == code && reinterpret_cast<void*>(it->lParam) == h) {
          seen_.erase(it);
          return true;
        }
      }
      PostedMessage msg{};
      if (!window_.WaitMessage(&msg, 10000)) return false;
      if (msg.msg == kMessage) seen_.push_back(msg);
    }
  }
  // Every notice posted so far, oldest first.
  std::vector<WPARAM> Notices() {
    // Drains the window's queue without waiting and returns the codes of every notice not yet
    // consumed by WaitNotice; tests compare this with an empty vector to show no second or stray
    // notice was posted.
    for (auto& m : window_.TakeMessages()) {
      if (m.msg == kMessage) seen_.push_back(m);
    }
    std::vector<WPARAM> out;
    for (auto& m : seen_) out.push_back(m.wParam);
    return out;
  }

  // The simulator's record of each playback connection opened, in order of opening, with the keys,
  // range, mode, bytes sent and whether it ended.
  std::vector<SimPlayback> Opened() const { return sim_.Playbacks(); }
  // True once the index-th opened connection is marked ended, within 10 s.
  bool WaitDeviceSeesEnd(size_t index) {
    return sim_.WaitForPlaybacks([&](const auto& p) { return p.size() > index && p[index].ended; }, 10000);
  }

  qel::HeadlessWindow window_{64, 64};
  // Notices received while waiting for another one, kept for later WaitNotice and Notices calls.
  std::vector<PostedMessage> seen_;
  std::string dir_;
  Collector collector_;
};

// ---- contents --------------------------------------------------------------------------

TEST_F(PlaybackTest, DownloadWritesTheHeaderAndTheRangeToTheFileAndTheCallback) {
  // StallAfter(0) holds the run before its first byte, so the callback is in place before any data
  // and receives the header.
  sim_.ScriptPlayback(PlaybackFault::StallAfter(0));  // held until the callback is set
  const std::string path = Path("download.qel");
  DVR_PLAYBACK_HANDLE h = Download(2 * kBlock, 5 * kBlock, path.c_str());
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_TRUE(QEL_DVR_DownSetDataCallBack(h, &Collector::Callback, &collector_));
  sim_.ResumePlaybacks();
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_DOWN_DONE, h));
  // The position is in thousandths of the range, so 1000 means the whole range arrived.
  EXPECT_EQ(QEL_DVR_DownFileGetPos(h), 1000);

  const Bytes range = Expected(kKey2, 2 * kBlock, 5 * kBlock);
  EXPECT_TRUE(collector_.Data() == range);
  EXPECT_EQ(collector_.Handle(), h);
  EXPECT_EQ(collector_.Types().front(), DVR_DATA_STREAM_HEADER);
  // Six calls: one header, then one per block of the 5-block range.
  EXPECT_EQ(collector_.Types().size(), 6u);  // the header, then 5 blocks of 128 KiB
  EXPECT_EQ(collector_.Sizes().back(), static_cast<int32_t>(kBlock));
  const Bytes header = collector_.Header();
  ASSERT_EQ(header.size(), 256u);
  // The header fields are checked at fixed offsets: the port as a 16-bit word at 64, the address
  // text at 92, the channel name at 124.
  EXPECT_EQ(std::memcmp(header.data(), "QORVINE", 8), 0);
  EXPECT_EQ(std::memcmp(header.data() + 32, "ZMP", 4), 0);
  uint16_t port = 0;
  std::memcpy(&port, header.data() + 64, 2);
  EXPECT_EQ(port, sim_.PlaybackPort());
  EXPECT_EQ(header[66], 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(header.data() + 124), "CHAN0");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data() + 92), 9), "127.0.0.1");

  // Stopping closes the file, which then holds the 256-byte header followed by the range.
  EXPECT_TRUE(QEL_DVR_DownFileStop(h));
  Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), 256 + 5 * kBlock);
  EXPECT_TRUE(Bytes(file.begin(), file.begin() + 256) == header);
  EXPECT_TRUE(Bytes(file.begin() + 256, file.end()) == range);
  EXPECT_FALSE(FileOpenHere(path));
  EXPECT_TRUE(WaitDeviceSeesEnd(0));
  // One finish notice for the run.
  EXPECT_EQ(Notices(), std::vector<WPARAM>{});
}

// The analysis form opens the run with mode 1, delivers 16 KiB pieces instead of whole blocks, and
// its header carries a different tag at offset 32.
TEST_F(PlaybackTest, AnalysisDownloadAsksForModeOneAndCarriesFrameRecords) {
  sim_.ScriptPlayback(PlaybackFault::StallAfter(0));
  DVR_PLAYBACK_HANDLE h =
      QEL_DVR_AlgDownFileByName(user_, sim_.PlaybackPort(), kKey1, kKey2, 0, 2 * kBlock, nullptr);
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  EXPECT_TRUE(QEL_DVR_DownSetDataCallBack(h, &Collector::Callback, &collector_));
  sim_.ResumePlaybacks();
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_DOWN_DONE, h));
  EXPECT_TRUE(collector_.Data() == Expected(kKey2, 0, 2 * kBlock));
  EXPECT_EQ(collector_.Sizes().back(), 0x4000);  // 16 KiB blocks
  EXPECT_EQ(std::memcmp(collector_.Header().data() + 32, "ZMT", 4), 0);
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(Opened()[0].mode, 1);
  EXPECT_TRUE(QEL_DVR_DownFileStop(h));
}

TEST_F(PlaybackTest, OpenRequestCarriesTheKeyAndTheRoundedRange) {
  struct Case {
    uint64_t start, length;
    uint64_t sentStart, sentLength;
  };
  // Start and length are each rounded down to a whole block on their own: a start of 2 * kBlock -
  // 1 is sent as kBlock, a length of 3 * kBlock - 1 as 2 * kBlock, and a start of kBlock + 5 as
  // kBlock.
  const Case cases[] = {
      {2 * kBlock - 1, 2 * kBlock, kBlock, 2 * kBlock},  // a start one byte short of 256 KiB
      {0, 3 * kBlock - 1, 0, 2 * kBlock},                // a length one byte short of 384 KiB
      {kBlock + 5, kBlock, kBlock, kBlock},
  };
  size_t opened = 0;
  for (const Case& c : cases) {
    DVR_PLAYBACK_HANDLE h = Download(c.start, c.length, nullptr);
    ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
    ASSERT_TRUE(WaitNotice(DVR_NOTIFY_DOWN_DONE, h));
    EXPECT_TRUE(QEL_DVR_DownFileStop(h));
    const auto p = Opened();
    // Each download opens exactly one connection, so the newest entry belongs to this case.
    ASSERT_EQ(p.size(), ++opened);
    EXPECT_EQ(p.back().key1, kKey1);
    EXPECT_EQ(p.back().key2, kKey2);
    EXPECT_EQ(p.back().start, c.sentStart);
    EXPECT_EQ(p.back().length, c.sentLength);
    EXPECT_EQ(p.back().mode, 0);
  }
  // The open request itself: 32 bytes, the length as a 64-bit word at 16.
  const auto requests = sim_.RequestsFor(proto::CMD_PLAYBACK_OPEN);
  ASSERT_EQ(requests.size(), 3u);
  // The second case's request: its length 3 * kBlock - 1 is read back as 2 * kBlock from the
  // 64-bit word at offset 16.
  EXPECT_EQ(requests[1].payload.size(), 32u);
  uint64_t length = 0;
  std::memcpy(&length, requests[1].payload.data() + 16, 8);
  EXPECT_EQ(length, 2 * kBlock);
}

TEST_F(PlaybackTest, PlaybackFeedsTheCallbackAndFinishes) {
  sim_.ScriptPlayback(PlaybackFault::StallAfter(0));
  DVR_PLAYBACK_HANDLE h = Play();
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  // The same function twice before any data: one header.
  EXPECT_TRUE(QEL_DVR_PlayBackSetDataCallBack(h, &Collector::Callback, &collector_));
  // Setting the same function a second time before any data does not queue a second header.
  EXPECT_TRUE(QEL_DVR_PlayBackSetDataCallBack(h, &Collector::Callback, &collector_));
  sim_.ResumePlaybacks();
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
  EXPECT_TRUE(collector_.Data() == Expected(kKey2, 0, kSize));
  const auto types = collector_.Types();
  EXPECT_EQ(std::count(types.begin(), types.end(), DVR_DATA_STREAM_HEADER), 1);
  LONG pos = -1;
  EXPECT_TRUE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_GET_POS, 0, &pos));
  // The playback's position after DONE is 1000 thousandths, as for a download.
  EXPECT_EQ(pos, 1000);
  EXPECT_TRUE(QEL_DVR_PlayBackStop(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_TRUE(WaitDeviceSeesEnd(0));
}

TEST_F(PlaybackTest, SeekAsksForTheRestOfTheRangeAndDeliversItsBytes) {
  // The first run plays to its end before a callback is set; every seek below then opens a new
  // connection for the rest of the range, which ends at 7 * kBlock.
  DVR_PLAYBACK_HANDLE h = Play(kBlock, 6 * kBlock);  // blocks 1..6
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
  EXPECT_TRUE(QEL_DVR_PlayBackSetDataCallBack(h, &Collector::Callback, &collector_));

  struct Case {
    LONG perMille;
    uint64_t offset;  // rangeStart + rangeLength * v / 1000, rounded down to a block
  };
  // Offsets traced: 500 gives kBlock + 6 * kBlock * 500 / 1000 = 4 * kBlock; 170 gives 2.02
  // blocks, rounded down to 2 * kBlock; 999 gives 6.994 blocks, rounded to 6 * kBlock.
  const Case cases[] = {{500, 4 * kBlock}, {0, kBlock}, {999, 6 * kBlock}, {170, 2 * kBlock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.perMille);
    collector_.Clear();
    ASSERT_TRUE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_SEEK, c.perMille, nullptr)) << QEL_DVR_GetLastError();
    ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
    const SimPlayback last = Opened().back();
    EXPECT_EQ(last.start, c.offset);
    // Each seek asks for the rest of the range up to its end at 7 * kBlock, not the rest of the
    // recording.
    EXPECT_EQ(last.length, 7 * kBlock - c.offset);
    EXPECT_EQ(last.key2, kKey2);
    EXPECT_TRUE(collector_.Data() == Expected(kKey2, c.offset, 7 * kBlock - c.offset));
    // DownFileGetPos also answers for a playback handle.
    EXPECT_EQ(QEL_DVR_DownFileGetPos(h), 1000);
  }
  // The header went once, before the first block after the callback was set.
  EXPECT_EQ(collector_.Types().front(), DVR_DATA_PLAYBACK);
  // Another function: the header goes first again.
  Collector second;
  // 900 gives kBlock + 5.4 blocks, rounded to 6 * kBlock, so one block is left: the new function
  // gets the header, then exactly one block.
  EXPECT_TRUE(QEL_DVR_PlayBackSetDataCallBack(h, &OtherCallback, &second));
  ASSERT_TRUE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_SEEK, 900, nullptr));
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
  EXPECT_EQ(second.Types(), (std::vector<int32_t>{DVR_DATA_STREAM_HEADER, DVR_DATA_PLAYBACK}));
  EXPECT_TRUE(QEL_DVR_PlayBackStop(h));
}

TEST_F(PlaybackTest, SeekInTheMiddleOfARunRestartsWithoutAnErrorNotice) {
  // The first run sends 2 blocks and then waits, so the seek below happens while that run is still
  // open.
  sim_.ScriptPlayback(PlaybackFault::StallAfter(2 * kBlock));  // the first run waits there
  DVR_PLAYBACK_HANDLE h = Play();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(QEL_DVR_PlayBackSetDataCallBack(h, &Collector::Callback, &collector_));
  // Pause is passed to the player, which answers 0 even though it acts.
  EXPECT_TRUE(QEL_DVR_PlayBackControl(h, PLAY_CONTROL_PAUSE, 0, nullptr) == FALSE);  // the player acts, returns 0
  ASSERT_TRUE(sim_.WaitForPlaybacks([](const auto& p) { return p[0].bytesSent == 2 * kBlock; }, 10000));
  // 750 of the 8-block range is 6 * kBlock, so the new run delivers blocks 6 and 7, which must be
  // the last bytes the callback received.
  ASSERT_TRUE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_SEEK, 750, nullptr));
  EXPECT_TRUE(WaitDeviceSeesEnd(0));  // the first run's connection is closed
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
  const Bytes data = collector_.Data();
  const Bytes tail = Expected(kKey2, 6 * kBlock, 2 * kBlock);
  ASSERT_GE(data.size(), tail.size());
  EXPECT_TRUE(Bytes(data.end() - static_cast<long>(tail.size()), data.end()) == tail);
  EXPECT_TRUE(QEL_DVR_PlayBackStop(h));
  EXPECT_EQ(Notices(), std::vector<WPARAM>{});  // no 0x8022 for the closed run
}

TEST_F(PlaybackTest, SeekToTheEndFinishesWithoutAskingForAnEmptyRange) {
  sim_.ScriptPlayback(PlaybackFault::StallAfter(kBlock));
  DVR_PLAYBACK_HANDLE h = Play();
  ASSERT_NE(h, nullptr);
  // Values outside 0..1000 are refused.
  EXPECT_FALSE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_SEEK, 1001, nullptr));
  EXPECT_FALSE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_SEEK, -1, nullptr));
  // A seek to 1000 lands on the end of the range: no open request is sent for an empty rest, and
  // the run finishes with position 1000.
  ASSERT_TRUE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_SEEK, 1000, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
  EXPECT_EQ(QEL_DVR_DownFileGetPos(h), 1000);
  EXPECT_EQ(sim_.RequestsFor(proto::CMD_PLAYBACK_OPEN).size(), 1u);
  EXPECT_TRUE(WaitDeviceSeesEnd(0));
  // It can be played again from there.
  ASSERT_TRUE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_SEEK, 0, nullptr));
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
  EXPECT_TRUE(QEL_DVR_PlayBackStop(h));
  EXPECT_EQ(Notices(), std::vector<WPARAM>{});
}

TEST_F(PlaybackTest, SaveStartedMidPlaybackHoldsTheHeaderAndTheLaterBlocks) {
  // Held until the callback is set, then again after 3 blocks.
  sim_.ScriptPlayback({PlaybackFault::StallAfter(0), PlaybackFault::StallAfter(3 * kBlock)});
  DVR_PLAYBACK_HANDLE h = Play();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(QEL_DVR_PlayBackSetDataCallBack(h, &Collector::Callback, &collector_));
  sim_.ResumePlaybacks();
  ASSERT_TRUE(collector_.WaitBytes(3 * kBlock));
  LONG pos = 0;
  ASSERT_TRUE(QEL_DVR_PlayBackControl(h, DVR_PLAYBACK_GET_POS, 0, &pos));
  // 3 of 8 blocks delivered is 375 thousandths.
  EXPECT_EQ(pos, 375);
  const std::string path = Path("saved.qel");
  // A null path is refused with DVR_ERR_PARAM.
  EXPECT_FALSE(QEL_DVR_PlayBackSaveData(h, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  ASSERT_TRUE(QEL_DVR_PlayBackSaveData(h, path.c_str()));
  sim_.ResumePlaybacks();
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
  EXPECT_TRUE(QEL_DVR_PlayBackStopSave(h));
  const Bytes file = ReadFile(path);
  // The save file starts with its own header, then holds only the blocks after the save began:
  // blocks 3 to 7.
  ASSERT_EQ(file.size(), 256 + 5 * kBlock);
  EXPECT_EQ(std::memcmp(file.data() + 32, "ZMP", 4), 0);
  EXPECT_TRUE(Bytes(file.begin() + 256, file.end()) == Expected(kKey2, 3 * kBlock, 5 * kBlock));
  EXPECT_FALSE(FileOpenHere(path));
  EXPECT_TRUE(QEL_DVR_PlayBackStop(h));
}

// ---- play control ------------------------------------------------------------------------

TEST_F(PlaybackTest, ControlCodesReachThePlayerOfAPlaybackOnly) {
  // The download is waited to its end first, so both handles exist while the codes are tried.
  DVR_PLAYBACK_HANDLE play = Play();
  ASSERT_NE(play, nullptr);
  DVR_PLAYBACK_HANDLE down = Download(0, kBlock, nullptr);
  ASSERT_NE(down, nullptr);
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_DOWN_DONE, down));

  struct Case {
    DWORD code;
    BOOL playback;  // what a playback answers; a download answers 0 to every code
  };
  // The program-stream player takes pacing codes (1) and acts on pause, step
  // and no pacing (0), as the player library answers them.
  const Case cases[] = {
      {PLAY_CONTROL_NORMAL, TRUE}, {PLAY_CONTROL_PAUSE, FALSE},    {PLAY_CONTROL_STEP, FALSE},
      {PLAY_CONTROL_FAST4, TRUE},  {PLAY_CONTROL_NO_PACING, FALSE}, {PLAY_CONTROL_IFRAMES, TRUE},
      {DVR_PLAYBACK_SOUND_ON, TRUE}, {DVR_PLAYBACK_GET_POS, TRUE},   {DVR_PLAYBACK_GET_PLAYED_TIME, TRUE},
      {DVR_PLAYBACK_GET_PLAYED_FRAMES, TRUE}, {21, TRUE},            {254, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A download answers 0 to every code and never writes to the out value, which stays 12345.
    EXPECT_EQ(QEL_DVR_PlayBackControl(play, c.code, 0, nullptr), c.playback);
    LONG out = 12345;
    EXPECT_FALSE(QEL_DVR_PlayBackControl(down, c.code, 0, &out));
    EXPECT_EQ(out, 12345);
  }
  // Only the download's answer is checked here; the playback returns whatever the sound output
  // answers.
  QEL_DVR_PlayBackControl(play, DVR_PLAYBACK_SOUND_OFF, 0, nullptr);  // the sound output's own result
  EXPECT_FALSE(QEL_DVR_PlayBackControl(down, DVR_PLAYBACK_SOUND_OFF, 0, nullptr));
  // Codes from 255 on are refused.
  QEL_DVR_SetLastError(0);
  // The last error is cleared first so that DVR_ERR_PARAM is shown to come from this refusal.
  EXPECT_FALSE(QEL_DVR_PlayBackControl(play, 255, 0, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  // The total time from the device's conversion of the range's offsets.
  LONG total = 0;
  // The total time needs one conversion request to the device; its end offset, the 64-bit word at
  // 32, is the range's end kSize, and 800 s comes back.
  EXPECT_TRUE(QEL_DVR_PlayBackControl(play, DVR_PLAYBACK_GET_TOTAL_TIME, 0, &total));
  EXPECT_EQ(total, static_cast<LONG>(kEndTime - kStartTime));
  const auto convert = sim_.RequestsFor(proto::CMD_CONVERT_FILE_RECORD);
  ASSERT_EQ(convert.size(), 1u);
  uint64_t endOffset = 0;
  std::memcpy(&endOffset, convert[0].payload.data() + 32, 8);
  EXPECT_EQ(endOffset, kSize);
  // The OSD time of a download: the player answers 0 for no port.
  SYSTEMTIME st{};
  // A download has no player port, so the player's time of 0 comes out as 1 January 1970.
  EXPECT_TRUE(QEL_DVR_PlayBackGetOsdTime(down, &st));
  EXPECT_EQ(st.wYear, 1970);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_FALSE(QEL_DVR_PlayBackGetOsdTime(down, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_TRUE(QEL_DVR_PlayBackStop(play));
  EXPECT_TRUE(QEL_DVR_PlayBackStop(down));  // either stop works on either kind
}

// Do-nothing functions that give the setters non-null pointers.
void QEL_CALL Draw(DVR_PLAYBACK_HANDLE, HDC, int32_t, int32_t, void*) {}
void QEL_CALL Hook(DVR_PLAYBACK_HANDLE, HWND*, void*) {}

TEST_F(PlaybackTest, OverlayAndCallbackSettersAnswerOne) {
  DVR_PLAYBACK_HANDLE h = Play();
  ASSERT_NE(h, nullptr);
  // A marker value that every setter below must leave in place.
  QEL_DVR_SetLastError(77);
  const POINT at{40, 50};
  const COLORREF red = 0x000000FF;
  EXPECT_TRUE(QEL_DVR_PlayBackSetOSDTimePara(h, FALSE, &at, &red));
  EXPECT_TRUE(QEL_DVR_PlayBackSetOSDTitlePara(h, TRUE, nullptr, nullptr));
  EXPECT_TRUE(QEL_DVR_PlayBackDrawFunc(h, &Draw, nullptr));
  EXPECT_TRUE(QEL_DVR_PlayBackWndHookFunc(h, &Hook, nullptr));
  EXPECT_TRUE(QEL_DVR_PlayBackWndHookFunc(h, nullptr, nullptr));
  EXPECT_TRUE(QEL_DVR_PlayBackRefresh(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), 77u);  // local setters leave the last error
  EXPECT_TRUE(QEL_DVR_PlayBackStop(h));
}

// ---- failures of a run -------------------------------------------------------------------

TEST_F(PlaybackTest, DeviceClosingMidBlockFailsTheRunAfterTheWholeBlocks) {
  struct Case {
    bool playback;
    WPARAM notice;
  };
  // The same cut is tried for a download (with a file) and a playback, each expecting its own
  // error notice.
  for (const Case& c : {Case{false, DVR_NOTIFY_DOWN_ERROR}, Case{true, DVR_NOTIFY_PLAYBACK_ERROR}}) {
    SCOPED_TRACE(c.playback);
    collector_.Clear();
    // The device closes 1000 bytes into the second block.
    sim_.ScriptPlayback(PlaybackFault::CloseAfter(kBlock + 1000));
    const std::string path = Path("cut.qel");
    DVR_PLAYBACK_HANDLE h = c.playback ? Play() : Download(0, 4 * kBlock, path.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(QEL_DVR_PlayBackSetDataCallBack(h, &Collector::Callback, &collector_));
    ASSERT_TRUE(WaitNotice(c.notice, h));
    // The position of a failed run tells why it failed; here the connection closed.
    EXPECT_EQ(QEL_DVR_DownFileGetPos(h), DVR_PLAYBACK_POS_CLOSED);
    // Whole blocks only: the block cut short is not delivered.
    EXPECT_EQ(collector_.Data().size() % kBlock, 0u);
    // At most the first block reaches the callback; the cut second block never does.
    EXPECT_LE(collector_.Data().size(), kBlock);
    EXPECT_TRUE(QEL_DVR_PlayBackStop(h));
    if (!c.playback) {
      const Bytes file = ReadFile(path);
      // The file holds the header and exactly the one whole block.
      ASSERT_EQ(file.size(), 256 + kBlock);
      EXPECT_TRUE(Bytes(file.begin() + 256, file.end()) == Expected(kKey2, 0, kBlock));
    }
  }
  EXPECT_EQ(Notices(), std::vector<WPARAM>{});  // one notice per failed run
}

TEST_F(PlaybackTest, SilentDeviceTimesTheRunOut) {
  // A 300 ms wait lets the run time out quickly after the device stalls behind its first block.
  ASSERT_TRUE(QEL_DVR_SetConnectTime(300, 0));
  sim_.ScriptPlayback(PlaybackFault::StallAfter(kBlock));
  DVR_PLAYBACK_HANDLE h = Download(0, 2 * kBlock, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(WaitNotice(DVR_NOTIFY_DOWN_ERROR, h));
  // The timeout shows in the position, and the device side sees its connection ended once the
  // download is stopped.
  EXPECT_EQ(QEL_DVR_DownFileGetPos(h), DVR_PLAYBACK_POS_TIMEOUT);
  EXPECT_TRUE(QEL_DVR_DownFileStop(h));
  EXPECT_TRUE(WaitDeviceSeesEnd(0));
}

TEST_F(PlaybackTest, RefusedOpenCreatesNothing) {
  // A refused open returns null with the device's status as the last error and leaves no file
  // behind.
  sim_.Script(proto::CMD_PLAYBACK_OPEN, qel::sim::Fault::Status(qel::sim::kStatusNoRecording));
  const std::string path = Path("refused.qel");
  EXPECT_EQ(Download(0, kBlock, path.c_str()), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), qel::sim::kStatusNoRecording);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  // A key the device does not know, and a range past the end of the recording.
  EXPECT_EQ(QEL_DVR_PlayBackByName(user_, sim_.PlaybackPort(), 1, 2, 0, kBlock, nullptr, 0), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), qel::sim::kStatusNoRecording);
  // 6 blocks exceed the odd recording's 5 blocks and 100 bytes.
  EXPECT_EQ(Download(0, 6 * kBlock, nullptr, kOddKey2), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), qel::sim::kStatusBadParameter);
}

TEST_F(PlaybackTest, DownloadWhoseConnectionFailsLeavesItsFileClosed) {
  // A port nobody listens on.
  uint32_t lo = 0;
  ASSERT_TRUE(qel::ParseIPv4("127.0.0.1", &lo));
  uint16_t closedPort = 0;
  {
    // The listener closes at the end of this scope, leaving a port on loopback where nobody
    // listens.
    qel::Socket s = qel::TcpListen(lo, 0);
    closedPort = qel::LocalPort(s);
  }
  const std::string path = Path("noconnect.qel");
  EXPECT_EQ(QEL_DVR_DownFileByName(user_, closedPort, kKey1, kKey2, 0, kBlock, path.c_str()), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_CONNECT));
  // The file is created and its header written before the connect fails, and it is closed
  // afterwards.
  EXPECT_EQ(ReadFile(path).size(), 256u);  // created with its header
  EXPECT_FALSE(FileOpenHere(path));
  // A file that cannot be created, or whose header cannot be written.
  EXPECT_EQ(Download(0, kBlock, (dir_ + "missing/dir/x.qel").c_str()), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_FILE_CREATE));
  EXPECT_EQ(Download(0, kBlock, "/dev/full"), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_FILE_CREATE));
}

// Limits the size of files this process writes for the life of a scope.
class FileSizeLimit {
 public:
  // Keeps the old limit and the old SIGXFSZ handler; ignoring the signal makes a write past the
  // limit fail with an error instead of ending the process. Only the soft limit is changed.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit and the handler in that order.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST_F(PlaybackTest, FailedWritesAreReported) {
  const std::string downPath = Path("full.qel");
  {
    // The download file fails at its third block: the run fails with it.
    FileSizeLimit limit(256 + 2 * kBlock);
    DVR_PLAYBACK_HANDLE h = Download(0, 4 * kBlock, downPath.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(WaitNotice(DVR_NOTIFY_DOWN_ERROR, h));
    EXPECT_EQ(QEL_DVR_DownFileGetPos(h), DVR_PLAYBACK_POS_OTHER);
    EXPECT_TRUE(QEL_DVR_DownFileStop(h));
  }
  const Bytes file = ReadFile(downPath);
  // The file keeps exactly what fit before the failing write.
  ASSERT_EQ(file.size(), 256 + 2 * kBlock);
  EXPECT_TRUE(Bytes(file.begin() + 256, file.end()) == Expected(kKey2, 0, 2 * kBlock));
  EXPECT_FALSE(FileOpenHere(downPath));

  // A playback's save file that cannot be written is closed without a notice
  // (the download notices are not for playbacks); the playback goes on to its end.
  const std::string savePath = Path("savefull.qel");
  sim_.ScriptPlayback(PlaybackFault::StallAfter(0));
  DVR_PLAYBACK_HANDLE h = Play();
  ASSERT_NE(h, nullptr);
  {
    // Room for the header and one block; the save stops there while the playback runs on to DONE
    // with position 1000.
    FileSizeLimit limit(256 + kBlock);
    ASSERT_TRUE(QEL_DVR_PlayBackSaveData(h, savePath.c_str()));
    sim_.ResumePlaybacks();
    ASSERT_TRUE(WaitNotice(DVR_NOTIFY_PLAYBACK_DONE, h));
  }
  EXPECT_EQ(QEL_DVR_DownFileGetPos(h), 1000);
  EXPECT_FALSE(FileOpenHere(savePath));
  EXPECT_EQ(ReadFile(savePath).size(), 256 + kBlock);
  // A save file whose header cannot be written is refused at once.
  EXPECT_FALSE(QEL_DVR_PlayBackSaveData(h, "/dev/full"));  // the header cannot be written
  EXPECT_TRUE(QEL_DVR_PlayBackStop(h));
  EXPECT_EQ(Notices(), std::vector<WPARAM>{});
}

// ---- arguments and handles ---------------------------------------------------------------

TEST_F(PlaybackTest, ArgumentsAndHandlesAreChecked) {
  // A length that rounds down to 0 sends nothing.
  EXPECT_EQ(Download(0, kBlock - 1, nullptr), nullptr);
  // The length rounds down to 0, and a zero length is refused the same way; neither sends an open
  // request.
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_EQ(Play(kBlock, 0), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_TRUE(sim_.RequestsFor(proto::CMD_PLAYBACK_OPEN).empty());

  int other = 0;
  // A pointer that is not a session handle is refused with DVR_ERR_USER_HANDLE.
  EXPECT_EQ(QEL_DVR_DownFileByName(&other, sim_.PlaybackPort(), kKey1, kKey2, 0, kBlock, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));

  // The time-based forms only check their pointers.
  SYSTEMTIME t{};
  QEL_DVR_SetLastError(0);
  // The missing end time is refused with DVR_ERR_PARAM; with both times given the call still
  // returns null but leaves the last error at 5, as does the file form, until its file name is
  // missing.
  EXPECT_EQ(QEL_DVR_PlayBackByTime(user_, 0, 0, 0, &t, nullptr, 0, 0), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  QEL_DVR_SetLastError(5);
  EXPECT_EQ(QEL_DVR_PlayBackByTime(user_, 0, 0, 0, &t, &t, 0, 0), nullptr);
  EXPECT_EQ(QEL_DVR_DownFileByTime(user_, 0, 0, 0, &t, &t, "x"), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 5u);
  EXPECT_EQ(QEL_DVR_DownFileByTime(user_, 0, 0, 0, &t, &t, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));

  // Every export refuses a handle that is not a playback's.
  DVR_PLAYBACK_HANDLE bad = &other;
  SYSTEMTIME st{};
  // Each export taking a playback handle must refuse one that is not a playback's, returning FALSE
  // with DVR_ERR_DOWN_HANDLE.
  const std::pair<const char*, std::function<BOOL()>> calls[] = {
      {"PlayBackStop", [&] { return QEL_DVR_PlayBackStop(bad); }},
      {"DownFileStop", [&] { return QEL_DVR_DownFileStop(bad); }},
      {"Control", [&] { return QEL_DVR_PlayBackControl(bad, 0, 0, nullptr); }},
      {"Refresh", [&] { return QEL_DVR_PlayBackRefresh(bad); }},
      {"SaveData", [&] { return QEL_DVR_PlayBackSaveData(bad, "x"); }},
      {"StopSave", [&] { return QEL_DVR_PlayBackStopSave(bad); }},
      {"GetOsdTime", [&] { return QEL_DVR_PlayBackGetOsdTime(bad, &st); }},
      {"TimePara", [&] { return QEL_DVR_PlayBackSetOSDTimePara(bad, TRUE, nullptr, nullptr); }},
      {"TitlePara", [&] { return QEL_DVR_PlayBackSetOSDTitlePara(bad, TRUE, nullptr, nullptr); }},
      {"Capture", [&] { return QEL_DVR_PlayBackCaptureBMPPicture(bad, "x.bmp"); }},
      {"DataCallBack", [&] { return QEL_DVR_PlayBackSetDataCallBack(bad, nullptr, nullptr); }},
      {"DownDataCallBack", [&] { return QEL_DVR_DownSetDataCallBack(bad, nullptr, nullptr); }},
      {"WndHook", [&] { return QEL_DVR_PlayBackWndHookFunc(bad, nullptr, nullptr); }},
      {"Draw", [&] { return QEL_DVR_PlayBackDrawFunc(bad, nullptr, nullptr); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    // Cleared before each call so a stale error from an earlier call cannot satisfy the check.
    QEL_DVR_SetLastError(0);
    EXPECT_FALSE(call());
    EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_DOWN_HANDLE));
  }
  // The position call answers -1 instead of FALSE for a bad handle.
  EXPECT_EQ(QEL_DVR_DownFileGetPos(bad), -1);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_DOWN_HANDLE));
}

TEST_F(PlaybackTest, LogoutEndsThePlaybacksOfTheSession) {
  // The playback stalls after one block so it is still open at logout.
  sim_.ScriptPlayback(PlaybackFault::StallAfter(kBlock));
  DVR_PLAYBACK_HANDLE h = Play();
  ASSERT_NE(h, nullptr);
  DVR_PLAYBACK_HANDLE d = Download(0, kBlock, nullptr);
  ASSERT_NE(d, nullptr);
  // Logout ends both runs: their handles become invalid, and the device sees both connections end.
  EXPECT_TRUE(QEL_DVR_Logout(user_));
  EXPECT_FALSE(QEL_DVR_PlayBackStop(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_DOWN_HANDLE));
  EXPECT_EQ(QEL_DVR_DownFileGetPos(d), -1);
  EXPECT_TRUE(WaitDeviceSeesEnd(0));
  EXPECT_TRUE(WaitDeviceSeesEnd(1));
}

}  // namespace
}  // namespace qel::client::testing
