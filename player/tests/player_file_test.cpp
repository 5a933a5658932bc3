// File players and program-stream players through the exports: record files
// written by the client library's own saver (a live view's frame records, a
// playback's program-stream blocks) played whole, counted, positioned and
// ended; truncated, damaged, empty and short files; the errors of opening.
// Frames are taken through the demultiplexer callback (undecoded, unpaced),
// the end through the end-of-file message to a headless window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QELPlayer.h"
#include "frame_record.h"
#include "media.h"
#include "ps_media.h"
#include "qel/window.h"
#include "real_play_save.h"

namespace {

using qel::player::FRAME_HEADER;
using qel::player::kFrameHeaderSize;
using qel::pstest::Bytes;

constexpr UINT kEndMessage = 0x0400 + 17;
constexpr uint32_t kWaitMs = 60000;  // only a guard against a hang

struct Frame {
  FRAME_INFO info;
  Bytes data;
};

// What a player handed to its demultiplexer callback.
class Played {
 public:
  static void QEL_CALL Callback(int, void* data, int size, FRAME_INFO* info, intptr_t user) {
    auto* self = reinterpret_cast<Played*>(user);
    std::lock_guard<std::mutex> lock(self->mu_);
    const auto* p = static_cast<const uint8_t*>(data);
    self->frames_.push_back(Frame{*info, Bytes(p, p + size)});
    self->cv_.notify_all();
  }
  std::vector<Frame> Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return std::move(frames_);
  }
  std::vector<Frame> Video() {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Frame> out;
    for (const Frame& f : frames_) {
      if (f.info.kind == 1) out.push_back(f);
    }
    return out;
  }
  // Waits until n video frames came; false after kWaitMs.
  bool WaitVideo(size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      return static_cast<size_t>(std::count_if(frames_.begin(), frames_.end(),
                                               [](const Frame& f) { return f.info.kind == 1; })) >= n;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Frame> frames_;
};

// What a file-read sink got: each call's bytes, and the count of end calls.
class Sunk {
 public:
  static void QEL_CALL Callback(int, void* data, int length, intptr_t user) {
    auto* self = reinterpret_cast<Sunk*>(user);
    std::lock_guard<std::mutex> lock(self->mu_);
    if (data == nullptr) {
      ++self->ends_;
    } else {
      const auto* p = static_cast<const uint8_t*>(data);
      self->calls_.emplace_back(p, p + length);
    }
    self->cv_.notify_all();
  }
  // Waits until n end calls came; false after kWaitMs.
  bool WaitEnds(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return ends_ >= n; });
  }
  std::vector<Bytes> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Bytes> calls_;
  int ends_ = 0;
};

Bytes StreamHeader(const char* subMagic) {
  Bytes h(QEL_PLAYER_HEADER_SIZE);
  QEL_PLAYER_DiskMakeFileHeader(h.data());
  std::memset(h.data() + 32, 0, 8);
  std::memcpy(h.data() + 32, subMagic, 3);
  return h;
}

FRAME_HEADER HeaderOf(const Bytes& record) {
  FRAME_HEADER h;
  std::memcpy(&h, record.data(), sizeof h);
  return h;
}

// The media every test shares: made once with ffmpeg.
struct SharedMedia {
  qel::pstest::TempDir dir;
  qel::pstest::DeviceProgramStream ps;
  qel::pstest::DeviceProgramStream psD1;  // larger: several 128 KB pieces
  std::vector<Bytes> records;  // frame records of a live view: 150 video frames and their audio
};

SharedMedia* gMedia = nullptr;

class PlayerFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (gMedia != nullptr || !qel::pstest::HaveFfmpeg()) return;
    auto media = std::make_unique<SharedMedia>();
    std::string error;
    if (!qel::pstest::MakeDeviceProgramStream(media->dir, "352x288", "vob", &media->ps, &error)) return;
    qel::pstest::TempDir d1;
    if (!qel::pstest::MakeDeviceProgramStream(d1, "704x576", "mpeg", &media->psD1, &error)) return;
    auto sim = std::make_shared<qel::sim::Media>();
    sim->main = media->ps.video;
    sim->audio = media->ps.audio;
    qel::sim::RecordSource source(sim, false, true, 1, 1700000000u);
    size_t video = 0;
    while (video < 150) {
      qel::sim::MediaRecord r;
      source.Next(3, &r);
      video += r.video ? 1 : 0;
      media->records.push_back(r.bytes);
    }
    gMedia = media.release();
  }
  void SetUp() override {
    if (gMedia == nullptr) GTEST_SKIP() << "ffmpeg is needed for the media";
  }
  void TearDown() override { QEL_PLAYER_Stop(port_); }

  // Writes records the way a live view saves them.
  std::string SaveLive(const std::string& name, const std::vector<Bytes>& records) {
    std::string path = gMedia->dir.File(name);
    qel::client::CRecordSaver saver;
    Bytes header = StreamHeader("ZMT");
    EXPECT_TRUE(saver.Start(path.c_str(), header.data(), static_cast<uint32_t>(header.size())));
    for (const Bytes& r : records) {
      EXPECT_EQ(qel::client::CRecordSaver::StepResult::Saved,
                saver.Step(r.data(), static_cast<uint32_t>(r.size())));
    }
    EXPECT_TRUE(saver.Stop());
    return path;
  }
  // Writes a program stream the way a playback saves its blocks.
  std::string SavePlayback(const std::string& name, const Bytes& stream, size_t block) {
    std::string path = gMedia->dir.File(name);
    qel::client::CRecordSaver saver;
    Bytes header = StreamHeader("ZMP");
    EXPECT_TRUE(saver.Start(path.c_str(), header.data(), static_cast<uint32_t>(header.size())));
    for (size_t pos = 0; pos < stream.size(); pos += block) {
      size_t n = std::min(block, stream.size() - pos);
      EXPECT_EQ(qel::client::CRecordSaver::StepResult::Saved,
                saver.WriteThrough(stream.data() + pos, static_cast<uint32_t>(n)));
    }
    EXPECT_TRUE(saver.Stop());
    return path;
  }
  // Opens path on the port and plays it into played_ until the end message.
  void PlayToEnd(const std::string& path, int displayBuf = 0) {
    ASSERT_TRUE(QEL_PLAYER_OpenFile(port_, path.c_str()));
    ASSERT_TRUE(QEL_PLAYER_SetFileEndMsg(port_, window_.hwnd(), kEndMessage));
    ASSERT_TRUE(QEL_PLAYER_RigisterDemuxCallBackFun(port_, &Played::Callback,
                                                    reinterpret_cast<intptr_t>(&played_)));
    if (displayBuf) {
      ASSERT_TRUE(QEL_PLAYER_SetDisplayBufNumber(port_, displayBuf));
    }
    ASSERT_TRUE(QEL_PLAYER_Play(port_, nullptr));
    WaitEnd();
  }
  void WaitEnd() {
    qel::PostedMessage m{};
    ASSERT_TRUE(window_.WaitMessage(&m, kWaitMs));
    EXPECT_EQ(kEndMessage, m.msg);
    EXPECT_EQ(static_cast<WPARAM>(port_), m.wParam);
    EXPECT_EQ(0, m.lParam);
  }
  // The video records of records, from the first I-frame.
  static std::vector<Bytes> VideoFromFirstKey(const std::vector<Bytes>& records) {
    std::vector<Bytes> out;
    for (const Bytes& r : records) {
      FRAME_HEADER h = HeaderOf(r);
      if (h.type != 2 || (out.empty() && h.iFrame != 1)) continue;
      out.push_back(r);
    }
    return out;
  }
  static void ExpectVideo(const std::vector<Bytes>& records, const std::vector<Frame>& frames) {
    ASSERT_EQ(records.size(), frames.size());
    for (size_t k = 0; k < records.size(); ++k) {
      FRAME_HEADER h = HeaderOf(records[k]);
      EXPECT_EQ(static_cast<int32_t>(h.sequence), frames[k].info.sequence) << k;
      EXPECT_EQ(h.iFrame == 1 ? 1 : 0, frames[k].info.iFrame) << k;
      EXPECT_TRUE(Bytes(records[k].begin() + kFrameHeaderSize, records[k].end()) == frames[k].data) << k;
    }
  }

  int port_ = 40;
  qel::HeadlessWindow window_{352, 288};
  Played played_;
};

TEST_F(PlayerFileTest, LiveSavedFilePlaysWholeIsCountedAndEndsOnce) {
  const std::string path = SaveLive("live.zmt", gMedia->records);
  PlayToEnd(path);
  ExpectVideo(VideoFromFirstKey(gMedia->records), played_.Video());
  size_t audio = 0;
  for (const Frame& f : played_.Take()) audio += f.info.kind == 0 ? 1 : 0;
  EXPECT_GT(audio, 0u);
  EXPECT_EQ(1000, QEL_PLAYER_GetPlayPos(port_));
  int frames = 0, seconds = 0;
  ASSERT_TRUE(QEL_PLAYER_GetFileFrameAndTime(port_, &frames, &seconds));
  EXPECT_EQ(150, frames);
  EXPECT_EQ(6, seconds);
  EXPECT_STREQ("CHAN0", QEL_PLAYER_GetChannelName(port_));
  EXPECT_TRUE(QEL_PLAYER_Stop(port_));
  EXPECT_TRUE(window_.TakeMessages().empty());  // the end was posted once
}

// The decoder gives each picture out when the next VOP comes: the last one
// of a file is still held at its end, and shown before the end message.
TEST_F(PlayerFileTest, AFileOfNVopsGivesNPicturesBeforeItsEnd) {
  std::vector<Bytes> records(gMedia->records.begin(), gMedia->records.begin() + 60);
  const size_t vops = VideoFromFirstKey(records).size();
  ASSERT_GT(vops, 10u);
  const std::string path = SaveLive("pictures.zmt", records);
  ASSERT_TRUE(QEL_PLAYER_OpenFile(port_, path.c_str()));
  ASSERT_TRUE(QEL_PLAYER_SetFileEndMsg(port_, window_.hwnd(), kEndMessage));
  ASSERT_TRUE(QEL_PLAYER_RigisterDecCallBackFun(port_, &Played::Callback,
                                                reinterpret_cast<intptr_t>(&played_)));
  ASSERT_TRUE(QEL_PLAYER_Play(port_, nullptr));
  WaitEnd();
  // The decode thread calls back before it posts the end message.
  std::vector<Frame> pictures = played_.Video();
  ASSERT_EQ(vops, pictures.size()) << "the last picture of the file was never shown";
  for (const Frame& f : pictures) EXPECT_EQ(f.data.size(), 655360u);
}

TEST_F(PlayerFileTest, PlaybackSavedProgramStreamPlaysWhole) {
  const std::string path = SavePlayback("playback.zmp", gMedia->ps.stream, 10007);
  PlayToEnd(path);
  const qel::sim::VideoClip& clip = gMedia->ps.video;
  std::vector<Frame> video = played_.Video();
  // Every unit, the last one too, in order.
  ASSERT_EQ(clip.frames.size(), video.size());
  for (size_t k = 0; k < video.size(); ++k) {
    EXPECT_EQ(static_cast<int32_t>(k), video[k].info.sequence);
    EXPECT_EQ(clip.frames[k].type == qel::sim::VopType::I ? 1 : 0, video[k].info.iFrame);
    EXPECT_EQ(352, video[k].info.width);
    EXPECT_EQ(25, video[k].info.frameRate);
    EXPECT_TRUE(clip.frames[k].data == video[k].data) << k;
  }
  // Audio comes out frame by frame; what arrived before the first I-frame was dropped.
  std::vector<Bytes> audio;
  for (const Frame& f : played_.Take()) {
    if (f.info.kind == 0) audio.push_back(f.data);
  }
  const auto& want = gMedia->ps.audio.frames;
  ASSERT_FALSE(audio.empty());
  ASSERT_LE(audio.size(), want.size());
  for (size_t k = 0; k < audio.size(); ++k) {
    EXPECT_TRUE(want[want.size() - audio.size() + k] == audio[k]) << k;
  }
  EXPECT_STREQ(qel::pstest::kChannelName, QEL_PLAYER_GetChannelName(port_));
  int frames = 0, seconds = 0;
  ASSERT_TRUE(QEL_PLAYER_GetFileFrameAndTime(port_, &frames, &seconds));
  EXPECT_EQ(3, seconds);
  EXPECT_EQ(75, frames);
}

TEST_F(PlayerFileTest, SinkGetsEveryRecordAndPositionMovesAfterTheEnd) {
  const std::string path = SaveLive("sink.zmt", gMedia->records);
  ASSERT_TRUE(QEL_PLAYER_OpenFile(port_, path.c_str()));
  EXPECT_EQ(0, QEL_PLAYER_GetPlayPos(port_));
  EXPECT_FALSE(QEL_PLAYER_SetPlayPos(port_, 500));  // not reading yet
  Sunk sunk;
  ASSERT_TRUE(QEL_PLAYER_StartFileRead(port_, &Sunk::Callback, reinterpret_cast<intptr_t>(&sunk)));
  EXPECT_FALSE(QEL_PLAYER_StartFileRead(port_, &Sunk::Callback, reinterpret_cast<intptr_t>(&sunk)));
  ASSERT_TRUE(sunk.WaitEnds(1)) << "the sink saw no end within 60 s";
  std::vector<Bytes> calls = sunk.Calls();
  ASSERT_EQ(gMedia->records.size() + 1, calls.size());
  EXPECT_TRUE(StreamHeader("ZMT") == calls[0]);
  for (size_t k = 0; k < gMedia->records.size(); ++k) EXPECT_TRUE(gMedia->records[k] == calls[k + 1]) << k;
  EXPECT_EQ(1000, QEL_PLAYER_GetPlayPos(port_));

  // After the end a new position reads again, from the first record at or
  // after the middle of the records.
  uint64_t total = 0;
  for (const Bytes& r : gMedia->records) total += r.size();
  uint64_t at = 0;
  size_t index = 0;
  while (at < total / 2) at += gMedia->records[index++].size();
  ASSERT_TRUE(QEL_PLAYER_SetPlayPos(port_, 500));
  ASSERT_TRUE(sunk.WaitEnds(2)) << "the sink saw no second end within 60 s";
  calls = sunk.Calls();
  ASSERT_EQ(gMedia->records.size() + 1 + gMedia->records.size() - index, calls.size());
  EXPECT_TRUE(gMedia->records[index] == calls[gMedia->records.size() + 1]);
}

// Measuring a program stream walks to its first information block, but not
// through a whole file: an information block behind 300 MB of nothing (a
// sparse file) is not looked for.
TEST_F(PlayerFileTest, MeasuringAProgramStreamWalksABoundedPart) {
  const std::string near = SavePlayback("near.zmp", gMedia->ps.stream, 65536);
  const std::string far = gMedia->dir.File("far.zmp");
  {
    Bytes header = StreamHeader("ZMP");
    std::ofstream out(far, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.seekp(static_cast<std::streamoff>(header.size()) + (300 << 20));
    out.write(reinterpret_cast<const char*>(gMedia->ps.stream.data()),
              static_cast<std::streamsize>(gMedia->ps.stream.size()));
  }
  int frames = 0, seconds = 0;
  ASSERT_TRUE(QEL_PLAYER_OpenFile(port_, near.c_str()));
  EXPECT_TRUE(QEL_PLAYER_GetFileFrameAndTime(port_, &frames, &seconds));
  ASSERT_TRUE(QEL_PLAYER_OpenFile(port_, far.c_str()));
  EXPECT_FALSE(QEL_PLAYER_GetFileFrameAndTime(port_, &frames, &seconds))
      << "the walk to the information block read 300 MB";
  EXPECT_TRUE(QEL_PLAYER_Stop(port_));
  std::remove(far.c_str());
}

TEST_F(PlayerFileTest, ASeekAfterTheEndPlaysOnFromTheNextIFrame) {
  const std::string path = SaveLive("seek.zmt", gMedia->records);
  PlayToEnd(path);
  played_.Take();
  ASSERT_TRUE(QEL_PLAYER_PlayControl(port_, PLAY_CONTROL_PAUSE) == FALSE);
  ASSERT_TRUE(QEL_PLAYER_SetPlayPos(port_, 500));
  QEL_PLAYER_PlayControl(port_, PLAY_CONTROL_NORMAL);
  WaitEnd();
  std::vector<Frame> video = played_.Video();
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(1, video.front().info.iFrame);
  EXPECT_GT(video.front().info.sequence, 40);
  EXPECT_EQ(150, video.back().info.sequence);
  for (size_t k = 1; k < video.size(); ++k) EXPECT_EQ(video[k - 1].info.sequence + 1, video[k].info.sequence);
}

TEST_F(PlayerFileTest, ASeekInAProgramStreamStartsCleanAtTheNextIFrame) {
  const qel::pstest::DeviceProgramStream& ps = gMedia->psD1;
  const std::string path = SavePlayback("seek.zmp", ps.stream, 65536);
  PlayToEnd(path);
  played_.Take();
  QEL_PLAYER_PlayControl(port_, PLAY_CONTROL_PAUSE);
  // Program streams are positioned on 128 KB pieces, here in the middle of a unit.
  ASSERT_GE(ps.stream.size(), 2u * 128 * 1024);
  ASSERT_TRUE(QEL_PLAYER_SetPlayPos(port_, 500));
  QEL_PLAYER_PlayControl(port_, PLAY_CONTROL_NORMAL);
  WaitEnd();
  // Nothing of the units cut before the jump is glued to those after it: the
  // frames that play are whole frames of the clip, from an I-frame to the end.
  const qel::sim::VideoClip& clip = ps.video;
  std::vector<Frame> video = played_.Video();
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(1, video.front().info.iFrame);
  size_t first = clip.frames.size() - video.size();
  EXPECT_GT(first, 0u);
  for (size_t k = 0; k < video.size(); ++k) {
    EXPECT_TRUE(clip.frames[first + k].data == video[k].data) << k;
  }
}

TEST_F(PlayerFileTest, DamagedTruncatedEmptyAndShortFilesPlayWhatTheyHoldAndEnd) {
  const std::vector<Bytes>& records = gMedia->records;
  std::vector<Bytes> video = VideoFromFirstKey(records);
  struct Case {
    const char* name;
    std::vector<Bytes> written;  // what the saver writes
    size_t cut;                  // bytes cut from the end of the file afterwards
    std::vector<Bytes> played;   // the video records expected
  };
  std::vector<Bytes> damaged = records;
  Bytes& broken = damaged[10];  // a record whose header is overwritten
  std::memset(broken.data(), 0x77, 8);
  std::vector<Bytes> damagedPlayed;
  for (size_t k = 0; k < records.size(); ++k) {
    if (k != 10 && HeaderOf(records[k]).type == 2) damagedPlayed.push_back(records[k]);
  }
  std::vector<Bytes> shortFile(records.begin(), records.begin() + 8);
  std::vector<Case> cases = {
      {"truncated", records, 500, std::vector<Bytes>(video.begin(), video.end() - 1)},
      {"empty", {}, 0, {}},
      {"short", shortFile, 0, VideoFromFirstKey(shortFile)},
  };
  if (HeaderOf(records[10]).type != 2) {
    damagedPlayed = video;  // the damaged record was audio
  } else {
    // Frames after a lost one wait for the next I-frame.
    std::vector<Bytes> kept;
    bool waiting = false;
    for (const Bytes& r : damagedPlayed) {
      FRAME_HEADER h = HeaderOf(r);
      if (h.sequence == HeaderOf(records[10]).sequence + 1) waiting = true;
      if (waiting && h.iFrame == 1) waiting = false;
      if (!waiting) kept.push_back(r);
    }
    damagedPlayed = kept;
  }
  cases.push_back({"damaged", damaged, 0, damagedPlayed});
  int port = 41;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port_ = port++;
    std::string path = SaveLive(std::string(c.name) + ".zmt", c.written);
    if (c.cut) {
      Bytes file = qel::pstest::ReadFile(path);
      file.resize(file.size() - c.cut);
      qel::pstest::WriteFile(path, file);
    }
    Played played;
    ASSERT_TRUE(QEL_PLAYER_OpenFile(port_, path.c_str()));
    ASSERT_TRUE(QEL_PLAYER_SetFileEndMsg(port_, window_.hwnd(), kEndMessage));
    ASSERT_TRUE(QEL_PLAYER_RigisterDemuxCallBackFun(port_, &Played::Callback,
                                                    reinterpret_cast<intptr_t>(&played)));
    ASSERT_TRUE(QEL_PLAYER_Play(port_, nullptr));
    WaitEnd();
    ExpectVideo(c.played, played.Video());
    QEL_PLAYER_Stop(port_);
  }
}

TEST_F(PlayerFileTest, ADisplayBufferOf50FillsAndPlays) {
  const std::string path = SaveLive("buf50.zmt", gMedia->records);
  PlayToEnd(path, 50);
  ExpectVideo(VideoFromFirstKey(gMedia->records), played_.Video());
}

TEST_F(PlayerFileTest, ProgramStreamStreamPlayerDemultiplexesItsInput) {
  Bytes header = StreamHeader("ZMP");
  ASSERT_TRUE(QEL_PLAYER_OpenStream(port_, header.data(), static_cast<int>(header.size()), 5));
  ASSERT_TRUE(QEL_PLAYER_RigisterDemuxCallBackFun(port_, &Played::Callback,
                                                  reinterpret_cast<intptr_t>(&played_)));
  ASSERT_TRUE(QEL_PLAYER_Play(port_, nullptr));
  const Bytes& stream = gMedia->ps.stream;
  for (size_t pos = 0; pos < stream.size(); pos += 3001) {
    size_t n = std::min<size_t>(3001, stream.size() - pos);
    ASSERT_TRUE(QEL_PLAYER_InputData(port_, stream.data() + pos, static_cast<int>(n), 0));
  }
  // The last unit waits for a successor that a live stream has not sent yet.
  const qel::sim::VideoClip& clip = gMedia->ps.video;
  ASSERT_TRUE(played_.WaitVideo(clip.frames.size() - 1)) << "the units did not all come within 60 s";
  std::vector<Frame> video = played_.Video();
  ASSERT_EQ(clip.frames.size() - 1, video.size());
  for (size_t k = 0; k < video.size(); ++k) EXPECT_TRUE(clip.frames[k].data == video[k].data) << k;
  EXPECT_STREQ(qel::pstest::kChannelName, QEL_PLAYER_GetChannelName(port_));
  EXPECT_EQ(0, QEL_PLAYER_GetPlayPos(port_));
  EXPECT_FALSE(QEL_PLAYER_SetPlayPos(port_, 500));
  EXPECT_FALSE(QEL_PLAYER_StartFileRead(port_, &Sunk::Callback, 0));
  EXPECT_FALSE(QEL_PLAYER_GetFileFrameAndTime(port_, nullptr, nullptr));
}

TEST_F(PlayerFileTest, OpeningErrors) {
  const std::string good = SaveLive("good.zmt", {});
  Bytes bad = StreamHeader("ZMX");
  qel::pstest::WriteFile(gMedia->dir.File("bad.zmt"), bad);
  qel::pstest::WriteFile(gMedia->dir.File("short.zmt"), Bytes(100, 0));
  struct Case {
    const char* name;
    int port;
    const char* path;
    int error;  // the last error after the call (77: unchanged)
  };
  const std::string badPath = gMedia->dir.File("bad.zmt");
  const std::string shortPath = gMedia->dir.File("short.zmt");
  const std::string missing = gMedia->dir.File("missing.zmt");
  const Case cases[] = {
      {"missing file", 42, missing.c_str(), 77},
      {"100 bytes", 42, shortPath.c_str(), PLAYER_ERR_HEADER_READ},
      {"bad sub-magic", 42, badPath.c_str(), PLAYER_ERR_HEADER_INVALID},
      {"NULL path", 42, nullptr, PLAYER_ERR_PARAM},
      {"port 256", 256, good.c_str(), PLAYER_ERR_PARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QEL_PLAYER_SetLastError(77);
    EXPECT_FALSE(QEL_PLAYER_OpenFile(c.port, c.path));
    EXPECT_EQ(c.error, QEL_PLAYER_GetLastError());
  }
  QEL_PLAYER_SetLastError(0);
  EXPECT_EQ(-1, QEL_PLAYER_GetPlayPos(300));
  EXPECT_EQ(PLAYER_ERR_PARAM, QEL_PLAYER_GetLastError());
  EXPECT_EQ(-1, QEL_PLAYER_GetPlayPos(43));
  EXPECT_EQ(PLAYER_ERR_PORT_EMPTY, QEL_PLAYER_GetLastError());
  port_ = 42;
  ASSERT_TRUE(QEL_PLAYER_OpenFile(port_, good.c_str()));
  int frames = 0;
  EXPECT_FALSE(QEL_PLAYER_GetFileFrameAndTime(port_, nullptr, nullptr));
  EXPECT_FALSE(QEL_PLAYER_GetFileFrameAndTime(port_, &frames, nullptr));  // no video in it
}

}  // namespace
