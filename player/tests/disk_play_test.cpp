// A recording copied off a recorder disk plays back through the player: a
// device program stream (ffmpeg's mpeg4 and mp2 encoders, muxed by ffmpeg)
// is written into a disk image's data blocks by the image generator,
// downloaded with QEL_PLAYER_DiskFileDown, opened with QEL_PLAYER_OpenFile and
// played to its end; the frames the player hands to its demultiplexer
// callback must be the frames that went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QELPlayer.h"
#include "ps_media.h"
#include "qel/window.h"

namespace {

using qel::pstest::Bytes;

constexpr UINT kEndMessage = 0x0400 + 19;
constexpr uint32_t kWaitMs = 60000;  // only a guard against a hang
constexpr size_t kBlock = QEL_PLAYER_DISK_BLOCK_SIZE;

// The video frames a player handed to its demultiplexer callback.
struct PlayedVideo {
  std::mutex mu;
  std::vector<Bytes> frames;
  std::vector<FRAME_INFO> infos;
  static void QEL_CALL Callback(int, void* data, int size, FRAME_INFO* info, intptr_t user) {
    auto* self = reinterpret_cast<PlayedVideo*>(user);
    if (info->kind != 1) return;
    std::lock_guard<std::mutex> lock(self->mu);
    const auto* p = static_cast<const uint8_t*>(data);
    self->frames.emplace_back(p, p + size);
    self->infos.push_back(*info);
  }
};

TEST(DiskPlay, DownloadedRecordingPlaysBackWhole) {
  if (!qel::pstest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed for the media";
  qel::pstest::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  qel::pstest::DeviceProgramStream ps;
  std::string error;
  ASSERT_TRUE(qel::pstest::MakeDeviceProgramStream(dir, "352x288", "vob", &ps, &error)) << error;
  const std::string stream = dir.File("stream.ps");
  qel::pstest::WriteFile(stream, ps.stream);

  // The stream fills the data blocks of one recording, one block a second.
  const size_t seconds = (ps.stream.size() + kBlock - 1) / kBlock;
  const std::string image = dir.File("disk.img");
  std::ofstream(dir.File("disk.json"))
      << "{\"path\": \"" << image << "\", \"recordings\": [{\"partition\": 1, \"seconds\": "
      << seconds << ", \"content\": \"" << stream << "\"}]}";
  ASSERT_TRUE(qel::pstest::Shell(std::string(QEL_PYTHON3) + " " + QEL_DISK_IMAGE_TOOL + " " +
                                 dir.File("disk.json") + " > /dev/null"));
  setenv("QEL_RAW_DRIVES", ("0=" + image).c_str(), 1);
  QEL_DISK_HANDLE disk = QEL_PLAYER_DiskInit(0);
  ASSERT_NE(disk, nullptr);
  const std::string copy = dir.File("copy.zmp");
  QEL_DISK_FILE_HANDLE down = QEL_PLAYER_DiskFileDown(disk, 1000001, copy.c_str());
  ASSERT_NE(down, nullptr);
  int pos;
  while ((pos = QEL_PLAYER_DiskFileGetDownPos(down)) >= 0 && pos < 1000) std::this_thread::yield();
  EXPECT_EQ(pos, 1000);
  EXPECT_EQ(QEL_PLAYER_DiskFileClose(down), TRUE);
  EXPECT_EQ(QEL_PLAYER_DiskDeinit(disk), TRUE);
  unsetenv("QEL_RAW_DRIVES");

  // The default header, then the stream and the zeros that fill its last block.
  const Bytes bytes = qel::pstest::ReadFile(copy);
  ASSERT_EQ(bytes.size(), QEL_PLAYER_HEADER_SIZE + seconds * kBlock);
  Bytes header(QEL_PLAYER_HEADER_SIZE);
  QEL_PLAYER_DiskMakeFileHeader(header.data());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  EXPECT_TRUE(std::equal(ps.stream.begin(), ps.stream.end(), bytes.begin() + QEL_PLAYER_HEADER_SIZE));

  const int port = 41;
  qel::HeadlessWindow window(352, 288);
  PlayedVideo played;
  ASSERT_TRUE(QEL_PLAYER_OpenFile(port, copy.c_str()));
  ASSERT_TRUE(QEL_PLAYER_SetFileEndMsg(port, window.hwnd(), kEndMessage));
  ASSERT_TRUE(QEL_PLAYER_RigisterDemuxCallBackFun(port, &PlayedVideo::Callback,
                                                  reinterpret_cast<intptr_t>(&played)));
  ASSERT_TRUE(QEL_PLAYER_Play(port, nullptr));
  qel::PostedMessage m{};
  ASSERT_TRUE(window.WaitMessage(&m, kWaitMs));
  EXPECT_EQ(kEndMessage, m.msg);
  int frames = 0, duration = 0;
  EXPECT_TRUE(QEL_PLAYER_GetFileFrameAndTime(port, &frames, &duration));
  EXPECT_TRUE(QEL_PLAYER_Stop(port));

  EXPECT_EQ(static_cast<int>(ps.video.frames.size()), frames);
  std::lock_guard<std::mutex> lock(played.mu);
  ASSERT_EQ(ps.video.frames.size(), played.frames.size());
  for (size_t k = 0; k < played.frames.size(); ++k) {
    EXPECT_TRUE(ps.video.frames[k].data == played.frames[k]) << k;
    EXPECT_EQ(352, played.infos[k].width) << k;
  }
}

}  // namespace
