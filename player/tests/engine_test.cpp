// The player engine driven directly: ffmpeg-made MPEG-4 streams cut into frame
// records go through the input path, the decode-and-display thread, the
// decoder and the renderer; pacing and play control run on a test clock that
// hands every timed wait to the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base_player.h"
#include "bmp_writer.h"
#include "player_test_util.h"
#include "qel/clock.h"
#include "qel/draw.h"
#include "qel/window.h"
#include "yv12_stretch.h"

namespace {

using namespace playertest;
using qel::player::CQELBasePlayer;
using qel::player::CVideoRender;
using qel::player::CYv12Stretcher;
using qel::player::Yv12View;

constexpr auto kGenerous = std::chrono::seconds(20);

// What the callbacks of one player saw.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Picture> pictures;
  std::vector<FRAME_INFO> infos;
  int presents = 0;

  static void QEL_CALL Decoded(int, void* data, int size, FRAME_INFO* info, intptr_t user) {
    auto* self = reinterpret_cast<Seen*>(user);
    std::lock_guard<std::mutex> lk(self->mu);
    self->infos.push_back(*info);
    if (info->kind == 1 && size == static_cast<int>(CVideoRender::kPictureBufferSize)) {
      // The size comes from the stream; the test knows it from the direct decode.
      self->pictures.push_back(FromPlayerBuffer(static_cast<uint8_t*>(data), 704, 576));
    }
    self->cv.notify_all();
  }
  static void QEL_CALL Hooked(int, HWND*, intptr_t user) {
    auto* self = reinterpret_cast<Seen*>(user);
    std::lock_guard<std::mutex> lk(self->mu);
    ++self->presents;
    self->cv.notify_all();
  }
  bool WaitPictures(size_t n) {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, kGenerous, [&] { return pictures.size() >= n; });
  }
  bool WaitPresents(int n) {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, kGenerous, [&] { return presents >= n; });
  }
  int Presents() {
    std::lock_guard<std::mutex> lk(mu);
    return presents;
  }
};

// Cuts a picture of the player's 704 x 576 layout down to width x height.
Picture Crop(const Picture& p, int width, int height) {
  std::vector<uint8_t> buf(655360);
  for (int r = 0; r < p.height; ++r) std::memcpy(buf.data() + r * 704, p.y.data() + r * p.width, p.width);
  for (int r = 0; r < p.height / 2; ++r) {
    std::memcpy(buf.data() + 405504 + r * 352, p.v.data() + r * p.width / 2, p.width / 2);
    std::memcpy(buf.data() + 506880 + r * 352, p.u.data() + r * p.width / 2, p.width / 2);
  }
  return FromPlayerBuffer(buf.data(), width, height);
}

struct Stream {
  std::string name;
  uint8_t resolution;
  int width;
  int height;
};

std::vector<Vop> LoadVops(const std::string& name) {
  return SplitVops(ReadFile(MediaDir() + "/" + name + ".m4v"));
}

// Feeds vops as frame records numbered from first.
void Feed(CQELBasePlayer& player, const std::vector<Vop>& vops, uint8_t resolution,
          uint32_t first = 1, uint8_t rate = 25) {
  uint32_t sn = first;
  for (const Vop& vop : vops) {
    FRAME_HEADER h = VideoHeader(sn++, vop.codingType == 0, static_cast<uint32_t>(vop.bytes.size()),
                                 resolution, rate);
    ASSERT_EQ(player.InputFrame(h, vop.bytes.data(), h.size, false), 1);
  }
}

std::shared_ptr<CQELBasePlayer> StreamPlayer(int port = 7) {
  auto header = StreamHeader("ZMT");
  return std::make_shared<CQELBasePlayer>(port, header.data());
}

std::shared_ptr<CQELBasePlayer> FilePlayer(int port = 8) {
  auto header = StreamHeader("ZMT");
  return std::make_shared<CQELBasePlayer>(port, header.data(), "/recordings/" + std::string(600, 'x') + ".qel");
}

// A producer waiting for room in a full queue is released by StopInput and
// by the player's shutdown (a stop, or a reopen of its port). Five 200 KB
// frames fill the ring while slots are free, so the queue tells when the
// sixth frame's producer really waits.
struct InputRelease {
  const char* name;
  void (*release)(CQELBasePlayer& player);
};

class BlockedInput : public ::testing::TestWithParam<InputRelease> {};

TEST_P(BlockedInput, AWaitingProducerReturnsZeroOnceReleased) {
  auto player = StreamPlayer();
  const std::vector<uint8_t> payload(200 * 1024, 0x55);
  const auto size = static_cast<uint32_t>(payload.size());
  for (uint32_t sn = 1; sn <= 5; ++sn) {
    FRAME_HEADER h = VideoHeader(sn, sn == 1, size);
    ASSERT_EQ(player->InputFrame(h, payload.data(), size, false), 1);
  }
  auto blocked = std::async(std::launch::async, [&] {
    FRAME_HEADER h = VideoHeader(6, false, size);
    return player->InputFrame(h, payload.data(), size, false);
  });
  EXPECT_TRUE(player->Queue().WaitUntilMs([](uint32_t, bool producerBlocked) { return producerBlocked; },
                                          qel::NowMs() + 10000))
      << "the producer did not wait within 10 s";
  GetParam().release(*player);
  if (blocked.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the producer still waits 10 s after the release";
    player->Queue().Reset();  // room for it, so that it ends
  }
  EXPECT_EQ(blocked.get(), 0);
  player->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Releases, BlockedInput,
    ::testing::Values(InputRelease{"StopInput", [](CQELBasePlayer& p) { p.StopInput(); }},
                      InputRelease{"Shutdown", [](CQELBasePlayer& p) { p.Shutdown(); }}),
    [](const auto& info) { return std::string(info.param.name); });

class DecodedStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(DecodedStreams, DecodeCallbackGetsTheDecodersOwnPicturesCloseToFfmpeg) {
  const Stream& s = GetParam();
  std::vector<Vop> vops = LoadVops(s.name);
  ASSERT_GT(vops.size(), 5u);
  std::vector<Picture> direct = DecodeDirect(vops);
  ASSERT_GE(direct.size(), vops.size() - 1);
  std::vector<uint8_t> ref = ReadFile(MediaDir() + "/" + s.name + ".yuv");
  const size_t frameBytes = static_cast<size_t>(s.width) * s.height * 3 / 2;
  ASSERT_GE(ref.size(), direct.size() * frameBytes);

  auto player = StreamPlayer();
  Seen seen;
  ASSERT_TRUE(player->SetDecodeCallback(&Seen::Decoded, reinterpret_cast<intptr_t>(&seen)));
  ASSERT_TRUE(player->Play(nullptr));
  Feed(*player, vops, s.resolution);
  ASSERT_TRUE(seen.WaitPictures(direct.size()));
  player->Shutdown();

  ASSERT_EQ(seen.pictures.size(), direct.size());
  for (size_t i = 0; i < direct.size(); ++i) {
    ASSERT_EQ(direct[i].width, s.width);
    Picture got = Crop(seen.pictures[i], s.width, s.height);
    ASSERT_EQ(got.y, direct[i].y) << "picture " << i;
    ASSERT_EQ(got.u, direct[i].u) << "picture " << i;
    ASSERT_EQ(got.v, direct[i].v) << "picture " << i;
    const uint8_t* r = ref.data() + i * frameBytes;
    const size_t luma = static_cast<size_t>(s.width) * s.height;
    EXPECT_GE(Psnr(got.y.data(), r, luma), 48.0) << "picture " << i;
    EXPECT_GE(Psnr(got.u.data(), r + luma, luma / 4), 48.0) << "picture " << i;
    EXPECT_GE(Psnr(got.v.data(), r + luma * 5 / 4, luma / 4), 48.0) << "picture " << i;
  }
  // Every picture came with the frame that completed it.
  int videoInfos = 0;
  for (const FRAME_INFO& info : seen.infos) videoInfos += info.kind == 1;
  EXPECT_EQ(videoInfos, static_cast<int>(direct.size()));
}

INSTANTIATE_TEST_SUITE_P(Media, DecodedStreams,
                         ::testing::Values(Stream{"cif", 2, 352, 288}, Stream{"d1", 4, 704, 576},
                                           Stream{"cif_bframes", 2, 352, 288},
                                           Stream{"d1_noise", 4, 704, 576},
                                           Stream{"qvga", 7, 320, 240}),
                         [](const auto& info) { return info.param.name; });

// The renderer shows each picture where the decoder keeps it. What lays the
// decoder's pictures out anew (a new decoder, a VOL of another size after the
// held picture was taken) and frames that give no picture must leave the last
// picture as it was, as a twin renderer that copies every picture out shows.
struct KeepCase {
  const char* name;
  bool takeHeld;
  bool recreate;
  bool newSize;
};

class RendererKeeps : public ::testing::TestWithParam<KeepCase> {};

TEST_P(RendererKeeps, TheLastPictureThroughWhatGivesNone) {
  const KeepCase& c = GetParam();
  const std::vector<Vop> cif = LoadVops("cif_bframes");
  const std::vector<Vop> d1 = LoadVops("d1");
  CVideoRender render(3);
  CVideoRender twin(4);
  ASSERT_TRUE(render.Open(nullptr));
  ASSERT_TRUE(twin.Open(nullptr));
  for (const Vop& vop : cif) {
    const auto size = static_cast<uint32_t>(vop.bytes.size());
    ASSERT_EQ(render.Decode(vop.bytes.data(), size), twin.Decode(vop.bytes.data(), size));
    twin.PictureBuffer();
  }
  if (c.takeHeld) {
    ASSERT_TRUE(render.TakeHeldPicture());
    ASSERT_TRUE(twin.TakeHeldPicture());
  }
  const Picture want = FromPlayerBuffer(twin.PictureBuffer(), 352, 288);
  if (c.recreate) {
    ASSERT_TRUE(render.RecreateDecoder());
  }
  const uint8_t noStartCode[] = {0x12, 0x34, 0x00, 0x00, 0x56};
  EXPECT_FALSE(render.Decode(noStartCode, sizeof noStartCode));
  if (c.newSize) {
    // The first VOP after the new layout gives no picture.
    EXPECT_FALSE(render.Decode(d1[0].bytes.data(), static_cast<uint32_t>(d1[0].bytes.size())));
  }
  int w = 0, h = 0;
  render.PictureSize(&w, &h);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  const Picture got = FromPlayerBuffer(render.PictureBuffer(), 352, 288);
  EXPECT_TRUE(got.y == want.y);
  EXPECT_TRUE(got.u == want.u);
  EXPECT_TRUE(got.v == want.v);
}

INSTANTIATE_TEST_SUITE_P(Cases, RendererKeeps,
                         ::testing::Values(KeepCase{"no_picture", false, false, false},
                                           KeepCase{"new_decoder", false, true, true},
                                           KeepCase{"held_then_new_size", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reference picture: the plain conversion of a decoded picture to a size.
std::vector<uint32_t> Reference(const Picture& p, int width, int height) {
  Yv12View v;
  v.y = p.y.data();
  v.u = p.u.data();
  v.v = p.v.data();
  v.strideY = p.width;
  v.strideU = v.strideV = p.width / 2;
  v.width = p.width;
  v.height = p.height;
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  CYv12Stretcher plain(&qel::player::Yv12RowToRgb32C);
  EXPECT_TRUE(plain.Stretch(v, out.data(), width, height, width * 4));
  return out;
}

class PacedPlayer : public ::testing::Test {
 protected:
  StepClock clock_;
  qel::ScopedClock scoped_{&clock_};
};

class HeadlessPictures : public PacedPlayer, public ::testing::WithParamInterface<Stream> {};

TEST_P(HeadlessPictures, WindowShowsTheReferenceConversionAtTheDecodersSize) {
  const Stream& s = GetParam();
  std::vector<Vop> vops = LoadVops(s.name);
  std::vector<Picture> direct = DecodeDirect(vops);
  qel::HeadlessWindow window(500, 375);
  auto player = FilePlayer();
  Seen seen;
  player->Render().SetWndHookFun(&Seen::Hooked, reinterpret_cast<intptr_t>(&seen));
  EXPECT_FALSE(player->PlayControl(PLAY_CONTROL_NO_PACING));  // no speed row, mode stored
  ASSERT_TRUE(player->SetDisplayBufNumber(2));
  Feed(*player, vops, s.resolution);
  ASSERT_TRUE(player->Play(window.hwnd()));
  // The first timed wait comes when the queue has run empty.
  EXPECT_EQ(clock_.NextWait(), 40);
  // Every picture, and the last one once more before the wait.
  EXPECT_EQ(window.PresentedCount(), static_cast<int>(direct.size()) + 1);
  int w = 0, h = 0;
  std::vector<uint32_t> shown = window.LastPicture(&w, &h);
  ASSERT_EQ(w, 500);
  ASSERT_EQ(h, 375);
  EXPECT_TRUE(shown == Reference(direct.back(), 500, 375));
  EXPECT_EQ(player->PlayedFrames(), static_cast<int>(vops.size()));
  EXPECT_EQ(player->CurFrameRate(), 25);
  int pw = 0, ph = 0;
  player->Render().PictureSize(&pw, &ph);
  EXPECT_EQ(pw, s.width);
  EXPECT_EQ(ph, s.height);

  // The BMP of the shown picture, parsed back: the bare picture at the capture size.
  const std::string path = ::testing::TempDir() + "capture_" + s.name + ".bmp";
  ASSERT_TRUE(player->CaptureBmp(path.c_str()));
  std::vector<uint8_t> bmp = ReadFile(path);
  const bool large = s.width > 352 || s.height > 288;
  const int cw = large ? 704 : 352, ch = large ? 576 : 288;
  const size_t rowBytes = (static_cast<size_t>(cw) * 3 + 3) / 4 * 4;
  ASSERT_EQ(bmp.size(), 54 + rowBytes * ch);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  uint32_t field;
  std::memcpy(&field, bmp.data() + 10, 4);
  EXPECT_EQ(field, 54u);
  std::memcpy(&field, bmp.data() + 18, 4);
  EXPECT_EQ(field, static_cast<uint32_t>(cw));
  std::memcpy(&field, bmp.data() + 22, 4);
  EXPECT_EQ(field, static_cast<uint32_t>(ch));
  EXPECT_EQ(bmp[28], 24);
  std::vector<uint32_t> expect = Reference(direct.back(), cw, ch);
  for (int y : {0, ch / 3, ch - 1}) {
    for (int x : {0, cw / 2, cw - 1}) {
      const uint8_t* px = bmp.data() + 54 + (ch - 1 - y) * rowBytes + x * 3;
      const uint32_t got = px[0] | (px[1] << 8) | (px[2] << 16);
      EXPECT_EQ(got, expect[static_cast<size_t>(y) * cw + x]) << x << "," << y;
    }
  }
  std::remove(path.c_str());
  player->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Media, HeadlessPictures,
                         ::testing::Values(Stream{"cif", 2, 352, 288}, Stream{"d1", 4, 704, 576},
                                           Stream{"qvga", 7, 320, 240}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PacedPlayer, NormalPlayKeepsTheFrameSlotsOfLostSequenceNumbers) {
  std::vector<Vop> vops = LoadVops("cif");
  qel::HeadlessWindow window(352, 288);
  auto player = StreamPlayer();
  ASSERT_TRUE(player->SetAllowLostFrame(5));
  // Sequence numbers 1..8, then 11 onwards: two numbers lost.
  std::vector<Vop> head(vops.begin(), vops.begin() + 8), tail(vops.begin() + 8, vops.begin() + 10);
  Feed(*player, head, 2, 1);
  Feed(*player, tail, 2, 11);
  ASSERT_TRUE(player->Play(window.hwnd()));
  // Frame 1 gives no picture (the decoder runs one behind); frames 2..8 are
  // each followed by one interval.
  for (int i = 2; i <= 8; ++i) EXPECT_EQ(clock_.Step(), 40) << "after frame " << i;
  // Frame 11 is shown in the slot after 8 and then waits for its own slot.
  EXPECT_EQ(clock_.Step(), 120);
  EXPECT_EQ(clock_.Step(), 40);
  EXPECT_EQ(player->PlayedFrames(), 10);
  player->Shutdown();
}

struct SpeedCase {
  int code;
  uint8_t rate;
  int64_t wait;
};

class Speeds : public PacedPlayer, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(Speeds, EachModeWaitsItsShareOfTheInterval) {
  const SpeedCase& c = GetParam();
  std::vector<Vop> vops = LoadVops("cif");
  vops.resize(6);
  qel::HeadlessWindow window(352, 288);
  auto player = FilePlayer();
  ASSERT_TRUE(player->SetDisplayBufNumber(2));
  player->PlayControl(c.code);
  Feed(*player, vops, 2, 1, c.rate);
  ASSERT_TRUE(player->Play(window.hwnd()));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(clock_.Step(), c.wait) << "wait " << i;
  player->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Modes, Speeds,
                         ::testing::Values(SpeedCase{PLAY_CONTROL_FAST2, 25, 20},
                                           SpeedCase{PLAY_CONTROL_FAST4, 25, 10},
                                           SpeedCase{PLAY_CONTROL_FAST8, 25, 5},
                                           SpeedCase{PLAY_CONTROL_FAST16, 25, 2},
                                           SpeedCase{PLAY_CONTROL_SLOW2, 25, 80},
                                           SpeedCase{PLAY_CONTROL_SLOW4, 25, 160},
                                           SpeedCase{PLAY_CONTROL_SLOW8, 25, 320},
                                           // 500 ms x 16 is above 999 ms: one interval instead.
                                           SpeedCase{PLAY_CONTROL_SLOW16, 2, 500},
                                           // Unknown codes keep the last speed (1/1 here).
                                           SpeedCase{13, 25, 40}));

TEST_F(PacedPlayer, PacingStartsAfreshAfterAPause) {
  std::vector<Vop> vops = LoadVops("cif");
  vops.resize(16);
  qel::HeadlessWindow window(352, 288);
  auto player = FilePlayer();
  ASSERT_TRUE(player->SetDisplayBufNumber(2));
  Feed(*player, vops, 2);
  ASSERT_TRUE(player->Play(window.hwnd()));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(clock_.Step(), 40);
  ASSERT_EQ(clock_.NextWait(), 40);  // a picture shown, waiting for its slot
  const int shown = window.PresentedCount();
  EXPECT_FALSE(player->PlayControl(PLAY_CONTROL_PAUSE));
  clock_.Advance(10000);  // a pause of ten seconds
  clock_.Finish();        // the thread wakes and holds in the pause
  EXPECT_TRUE(player->PlayControl(PLAY_CONTROL_NORMAL));
  // The schedule starts again from the picture that was due when the pause
  // began, which comes at once with the next; after them the pictures come at
  // least an interval apart again, not back to back to catch up with the ten
  // seconds of the pause.
  for (int i = 1; i <= 4; ++i) {
    EXPECT_GE(clock_.NextWait(), 40) << "after picture " << i << " since the pause";
    EXPECT_EQ(window.PresentedCount(), shown + 1 + i) << "pictures shown back to back after the pause";
    clock_.Finish();
  }
  player->Shutdown();
}

TEST_F(PacedPlayer, SingleStepShowsOnePicturePerCall) {
  std::vector<Vop> vops = LoadVops("cif");
  vops.resize(10);
  qel::HeadlessWindow window(352, 288);
  auto player = FilePlayer();
  Seen seen;
  player->Render().SetWndHookFun(&Seen::Hooked, reinterpret_cast<intptr_t>(&seen));
  ASSERT_TRUE(player->SetDisplayBufNumber(2));
  EXPECT_FALSE(player->PlayControl(PLAY_CONTROL_PAUSE));  // no speed row, but paused
  Feed(*player, vops, 2);
  ASSERT_TRUE(player->Play(window.hwnd()));
  EXPECT_FALSE(player->RefreshPlay());  // paused without a picture yet
  for (int call = 1; call <= 3; ++call) {
    EXPECT_FALSE(player->PlayControl(PLAY_CONTROL_STEP));
    ASSERT_TRUE(seen.WaitPresents(call));
  }
  EXPECT_EQ(seen.Presents(), 3);
  EXPECT_TRUE(player->RefreshPlay());  // single step presents the last picture again
  EXPECT_EQ(seen.Presents(), 4);
  EXPECT_EQ(window.PresentedCount(), 4);
  player->Shutdown();
}

TEST_F(PacedPlayer, IFramesOnlyDecodesIFramesAndFullSpeedDoesNotWait) {
  std::vector<Vop> vops = LoadVops("cif");
  int iFrames = 0;
  for (const Vop& v : vops) iFrames += v.codingType == 0;
  ASSERT_GE(iFrames, 2);
  auto player = FilePlayer();
  Seen seen;
  ASSERT_TRUE(player->SetDecodeCallback(&Seen::Decoded, reinterpret_cast<intptr_t>(&seen)));
  ASSERT_TRUE(player->PlayControl(PLAY_CONTROL_IFRAMES));
  Feed(*player, vops, 2);
  ASSERT_TRUE(player->Play(nullptr));
  EXPECT_EQ(clock_.NextWait(), 40);  // only once the queue is empty
  player->Shutdown();
  // The decoder runs one behind: n I-frames give n - 1 pictures, all from I-frames.
  ASSERT_EQ(seen.pictures.size(), static_cast<size_t>(iFrames - 1));
  for (const FRAME_INFO& info : seen.infos) EXPECT_EQ(info.iFrame, 1);
  EXPECT_EQ(player->PlayedFrames(), static_cast<int>(vops.size()));
}

TEST(PlayerEngine, PredictedFramesTakeTheirTimeFromTheLastIFrame) {
  std::vector<Vop> vops = LoadVops("cif");
  auto player = StreamPlayer();
  ASSERT_TRUE(player->SetAllowLostFrame(100));
  Seen seen;
  ASSERT_TRUE(player->SetDecodeCallback(&Seen::Decoded, reinterpret_cast<intptr_t>(&seen)));
  ASSERT_TRUE(player->Play(nullptr));
  const uint32_t sns[] = {10, 12, 35, 36};
  for (int i = 0; i < 4; ++i) {
    FRAME_HEADER h = VideoHeader(sns[i], i == 0, static_cast<uint32_t>(vops[i].bytes.size()), 2, 25,
                                 i == 0 ? 1000 : 5);
    ASSERT_EQ(player->InputFrame(h, vops[i].bytes.data(), h.size, false), 1);
  }
  ASSERT_TRUE(seen.WaitPictures(3));
  player->Shutdown();
  // Pictures come with frames 12, 35 and 36.
  ASSERT_EQ(seen.infos.size(), 3u);
  EXPECT_EQ(seen.infos[0].timestamp, 1000);
  EXPECT_EQ(seen.infos[1].timestamp, 1001);
  EXPECT_EQ(seen.infos[2].sequence, 36);
  EXPECT_EQ(player->OsdTime(), 1001u);
}

struct LossCase {
  int allowed;
  std::vector<uint32_t> sequences;  // the first is an I-frame
  uint32_t queued;
};

class LossDetection : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossDetection, GapsBeyondTheAllowedLossWaitForTheNextIFrame) {
  const LossCase& c = GetParam();
  auto player = StreamPlayer();
  ASSERT_TRUE(player->SetAllowLostFrame(c.allowed));
  std::vector<uint8_t> payload(64, 0x11);
  bool first = true;
  for (uint32_t sn : c.sequences) {
    FRAME_HEADER h = VideoHeader(sn, first, 64);
    EXPECT_EQ(player->InputFrame(h, payload.data(), 64, false), 1);
    first = false;
  }
  EXPECT_EQ(player->QueuedFrames(), c.queued);
}

INSTANTIATE_TEST_SUITE_P(Cases, LossDetection,
                         ::testing::Values(LossCase{0, {10, 11, 13, 14}, 2},
                                           LossCase{1, {10, 11, 13, 14}, 4},
                                           // A step backwards is a gap as well.
                                           LossCase{3, {10, 11, 9, 12}, 2}));

TEST(PlayerEngine, AVideoFrameThatCannotBeQueuedCountsAsLost) {
  auto player = StreamPlayer();
  std::vector<uint8_t> small(64, 1), huge(300 * 1024, 2);
  FRAME_HEADER h = VideoHeader(1, true, 64);
  EXPECT_EQ(player->InputFrame(h, small.data(), 64, false), 1);
  h = VideoHeader(2, false, static_cast<uint32_t>(huge.size()));
  EXPECT_EQ(player->InputFrame(h, huge.data(), h.size, false), 0);  // larger than the frame buffer
  h = VideoHeader(3, false, 64);
  EXPECT_EQ(player->InputFrame(h, small.data(), 64, false), 1);  // dropped: its reference is gone
  h = VideoHeader(4, true, 64);
  EXPECT_EQ(player->InputFrame(h, small.data(), 64, false), 1);
  EXPECT_EQ(player->QueuedFrames(), 2u);
}

TEST(PlayerEngine, LargeFramesStartPlayingBeforeTheBufferCountIsReached) {
  // 25 frames of 45 KB do not fit into the 1 MB ring, so a count of 50 would
  // never be reached; the held-back producer starts the decode thread.
  auto player = StreamPlayer();
  ASSERT_TRUE(player->SetDisplayBufNumber(50));
  ASSERT_TRUE(player->Play(nullptr));
  std::vector<uint8_t> payload(45 * 1024, 0);
  auto feeding = std::async(std::launch::async, [&] {
    for (uint32_t sn = 1; sn <= 60; ++sn) {
      FRAME_HEADER h = VideoHeader(sn, sn == 1, static_cast<uint32_t>(payload.size()));
      if (player->InputFrame(h, payload.data(), h.size, false) != 1) return false;
    }
    return true;
  });
  ASSERT_EQ(feeding.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(feeding.get());
  player->Shutdown();
}

TEST(PlayerEngine, AResolutionChangeStartsANewDecoderAndFramesWithoutSizeDoNot) {
  std::vector<Vop> cif = LoadVops("cif");
  std::vector<Vop> d1 = LoadVops("d1");
  cif.resize(8);
  std::vector<Picture> cifDirect = DecodeDirect(cif), d1Direct = DecodeDirect(d1);
  auto player = StreamPlayer();
  Seen seen;
  ASSERT_TRUE(player->SetDecodeCallback(&Seen::Decoded, reinterpret_cast<intptr_t>(&seen)));
  ASSERT_TRUE(player->Play(nullptr));
  uint32_t sn = 1;
  for (size_t i = 0; i < cif.size(); ++i) {
    // Unknown resolution codes and notices carry no size: the decoder stays.
    FRAME_HEADER h = VideoHeader(sn++, i == 0, static_cast<uint32_t>(cif[i].bytes.size()), i % 2 ? 7 : 2);
    ASSERT_EQ(player->InputFrame(h, cif[i].bytes.data(), h.size, false), 1);
    FRAME_HEADER notice = OtherHeader(qel::player::FRAME_TYPE_NOTICE, 0, 0);
    notice.frameRate = 25;
    ASSERT_EQ(player->InputFrame(notice, nullptr, 0, false), 1);
  }
  for (size_t i = 0; i < d1.size(); ++i) {
    FRAME_HEADER h = VideoHeader(sn++, d1[i].codingType == 0, static_cast<uint32_t>(d1[i].bytes.size()), 4);
    ASSERT_EQ(player->InputFrame(h, d1[i].bytes.data(), h.size, false), 1);
  }
  const size_t total = cifDirect.size() + d1Direct.size();
  ASSERT_TRUE(seen.WaitPictures(total));
  player->Shutdown();
  ASSERT_EQ(seen.pictures.size(), total);
  for (size_t i = 0; i < cifDirect.size(); ++i) {
    EXPECT_EQ(Crop(seen.pictures[i], 352, 288).y, cifDirect[i].y) << i;
  }
  for (size_t i = 0; i < d1Direct.size(); ++i) {
    EXPECT_EQ(Crop(seen.pictures[cifDirect.size() + i], 704, 576).y, d1Direct[i].y) << i;
  }
}

TEST(PlayerEngine, TheEndOfAFileIsAnnouncedWithThePort) {
  std::vector<Vop> vops = LoadVops("cif");
  vops.resize(3);
  qel::HeadlessWindow endWindow(10, 10);
  auto player = FilePlayer(42);
  player->SetFileEndMsg(endWindow.hwnd(), 1124);
  ASSERT_TRUE(player->SetDisplayBufNumber(2));
  Feed(*player, vops, 2);
  ASSERT_EQ(player->InputFrame(FRAME_HEADER{}, nullptr, 0, true), 1);
  EXPECT_FALSE(player->InputData(vops[0].bytes.data(), 10));  // file players take no InputData
  EXPECT_FALSE(player->PlayControl(PLAY_CONTROL_NO_PACING));  // no speed row, mode stored
  ASSERT_TRUE(player->Play(nullptr));
  qel::PostedMessage msg{};
  ASSERT_TRUE(endWindow.WaitMessage(&msg, 20000));
  EXPECT_EQ(msg.msg, 1124u);
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_EQ(msg.lParam, 0);
  player->Shutdown();
  EXPECT_TRUE(endWindow.TakeMessages().empty());
  EXPECT_EQ(player->FilePath().size(), 616u);  // paths of any length are kept whole
}

TEST(PlayerEngine, AFeedingThreadIsHeldWhilePausedAndReleasedByStop) {
  auto player = FilePlayer();
  ASSERT_TRUE(player->HoldWhilePaused());
  player->PlayControl(PLAY_CONTROL_PAUSE);
  auto held = std::async(std::launch::async, [&] { return player->HoldWhilePaused(); });
  player->PlayControl(PLAY_CONTROL_NORMAL);
  ASSERT_EQ(held.wait_for(kGenerous), std::future_status::ready);
  EXPECT_TRUE(held.get());
  player->PlayControl(PLAY_CONTROL_PAUSE);
  auto stopped = std::async(std::launch::async, [&] { return player->HoldWhilePaused(); });
  player->Shutdown();
  ASSERT_EQ(stopped.wait_for(kGenerous), std::future_status::ready);
  EXPECT_FALSE(stopped.get());
  EXPECT_EQ(player->Mode(), PLAY_CONTROL_NORMAL);
}

TEST(PlayerEngine, StreamPlayersInFrameRecordFormatRefusePlayControl) {
  auto live = StreamPlayer();
  EXPECT_FALSE(live->PlayControl(PLAY_CONTROL_FAST2));
  EXPECT_EQ(live->Mode(), PLAY_CONTROL_NORMAL);
  auto ps = StreamHeader("ZMP");
  CQELBasePlayer program(3, ps.data());
  EXPECT_TRUE(program.PlayControl(PLAY_CONTROL_FAST2));
  auto file = FilePlayer();
  EXPECT_TRUE(file->PlayControl(PLAY_CONTROL_SLOW4));
  EXPECT_EQ(file->Mode(), PLAY_CONTROL_SLOW4);
}

TEST(PlayerEngine, ChannelNameIsATerminatedCopy) {
  auto header = StreamHeader("ZMT");
  std::memset(header.data() + 124, 'N', 32);
  CQELBasePlayer player(1, header.data());
  EXPECT_EQ(std::string(player.ChannelName()), std::string(32, 'N'));
  player.SetChannelName("CAM 7 with a name longer than the thirty-two bytes", 51);
  EXPECT_EQ(std::string(player.ChannelName()), std::string("CAM 7 with a name longer than th"));
  EXPECT_FALSE(player.SetAllowLostFrame(-1));
  EXPECT_EQ(player.AllowLostFrame(), 0);
}

// The drawing callback draws into the back image; capture includes it.
void QEL_CALL DrawRedBox(int, HDC dc, unsigned, int width, int height, intptr_t) {
  qel::FillRect(dc, RECT{0, 0, width / 2, height / 2}, qel::Rgb(255, 0, 0));
}

TEST_F(PacedPlayer, DrawingAndOverlayReachTheWindowAndTheCapture) {
  std::vector<Vop> vops = LoadVops("cif");
  vops.resize(4);
  qel::HeadlessWindow window(352, 288);
  auto player = FilePlayer();
  player->Render().SetDrawFun(&DrawRedBox, 0);
  EXPECT_FALSE(player->PlayControl(PLAY_CONTROL_NO_PACING));  // no speed row, mode stored
  ASSERT_TRUE(player->SetDisplayBufNumber(2));
  Feed(*player, vops, 2);
  // An analysis record: one type-0 rule, a two-point line (50,200)-(300,200).
  std::vector<uint8_t> rec(4 + 80, 0);
  rec[3] = 1;
  rec[4] = 2;
  auto put16 = [&](size_t at, int v) { rec[at] = v & 0xFF; rec[at + 1] = v >> 8; };
  put16(8, 50), put16(10, 200), put16(12, 300), put16(14, 200);
  FRAME_HEADER alg = OtherHeader(qel::player::FRAME_TYPE_ALG, 0, static_cast<uint32_t>(rec.size()));
  ASSERT_EQ(player->InputFrame(alg, rec.data(), alg.size, false), 1);
  FRAME_HEADER last = VideoHeader(4, false, static_cast<uint32_t>(vops[3].bytes.size()));
  ASSERT_EQ(player->InputFrame(last, vops[3].bytes.data(), last.size, false), 1);
  ASSERT_TRUE(player->Play(window.hwnd()));
  EXPECT_EQ(clock_.NextWait(), 40);
  int w, h;
  std::vector<uint32_t> shown = window.LastPicture(&w, &h);
  ASSERT_EQ(w, 352);
  EXPECT_EQ(shown[10 * 352 + 10], 0x00FF0000u);    // the callback's red box
  EXPECT_EQ(shown[200 * 352 + 100], 0x0000FF00u);  // the overlay's green line
  const std::string path = ::testing::TempDir() + "drawn.bmp";
  ASSERT_TRUE(player->CaptureBmp(path.c_str()));
  std::vector<uint8_t> bmp = ReadFile(path);
  ASSERT_EQ(bmp.size(), 54u + 352 * 288 * 3);
  const uint8_t* px = bmp.data() + 54 + (287 - 10) * 352 * 3 + 10 * 3;
  EXPECT_EQ(px[2], 255);  // red
  EXPECT_EQ(px[1], 0);
  std::remove(path.c_str());
  // A file that cannot be written leaves nothing behind.
  const std::string bad = ::testing::TempDir() + "no-such-dir/x.bmp";
  EXPECT_FALSE(player->CaptureBmp(bad.c_str()));
  player->Shutdown();
}

TEST(PlayerEngine, APlayerWithoutWindowCannotCapture) {
  auto player = StreamPlayer();
  ASSERT_TRUE(player->Play(nullptr));
  EXPECT_FALSE(player->CaptureBmp((::testing::TempDir() + "none.bmp").c_str()));
  EXPECT_FALSE(player->CaptureBmp(nullptr));
}

TEST(PlayerEngine, DemuxCallbackGetsEveryFrameButAnalysisRecordsUndecoded) {
  auto player = StreamPlayer();
  Seen seen;
  std::vector<std::vector<uint8_t>> payloads;
  struct Sink {
    static void QEL_CALL Demuxed(int, void* data, int size, FRAME_INFO* info, intptr_t user) {
      auto* s = reinterpret_cast<std::pair<Seen*, std::vector<std::vector<uint8_t>>*>*>(user);
      std::lock_guard<std::mutex> lk(s->first->mu);
      s->first->infos.push_back(*info);
      auto* bytes = static_cast<uint8_t*>(data);
      s->second->push_back(std::vector<uint8_t>(bytes, bytes + size));
      s->first->cv.notify_all();
    }
  };
  std::pair<Seen*, std::vector<std::vector<uint8_t>>*> sink{&seen, &payloads};
  ASSERT_FALSE(player->SetDemuxCallback(nullptr, 0));
  ASSERT_TRUE(player->SetDemuxCallback(&Sink::Demuxed, reinterpret_cast<intptr_t>(&sink)));
  ASSERT_TRUE(player->SetDisplayBufNumber(2));
  std::vector<uint8_t> video(100, 7), audio(288, 9), alg(84, 0);
  FRAME_HEADER h = VideoHeader(5, true, 100, 4, 12, 4242);
  ASSERT_EQ(player->InputFrame(h, video.data(), 100, false), 1);
  FRAME_HEADER a = OtherHeader(qel::player::FRAME_TYPE_AUDIO, 6, 288);
  ASSERT_EQ(player->InputFrame(a, audio.data(), 288, false), 1);
  FRAME_HEADER g = OtherHeader(qel::player::FRAME_TYPE_ALG, 7, 84);
  ASSERT_EQ(player->InputFrame(g, alg.data(), 84, false), 1);
  h = VideoHeader(6, false, 100, 4, 12, 1);
  ASSERT_EQ(player->InputFrame(h, video.data(), 100, false), 1);
  ASSERT_TRUE(player->Play(nullptr));
  {
    std::unique_lock<std::mutex> lk(seen.mu);
    ASSERT_TRUE(seen.cv.wait_for(lk, kGenerous, [&] { return seen.infos.size() >= 3; }));
  }
  player->Shutdown();
  ASSERT_EQ(seen.infos.size(), 3u);
  const FRAME_INFO& v = seen.infos[0];
  EXPECT_EQ(v.sequence, 5);
  EXPECT_EQ(v.kind, 1);
  EXPECT_EQ(v.iFrame, 1);
  EXPECT_EQ(v.width, 704);
  EXPECT_EQ(v.height, 576);
  EXPECT_EQ(v.frameRate, 12);
  EXPECT_EQ(v.timestamp, 4242);
  EXPECT_EQ(payloads[0], video);
  EXPECT_EQ(seen.infos[1].kind, 0);
  EXPECT_EQ(payloads[1], audio);
  EXPECT_EQ(seen.infos[2].sequence, 6);
  EXPECT_EQ(seen.infos[2].iFrame, 0);
  EXPECT_EQ(seen.infos[2].timestamp, 1);  // as queued
  EXPECT_EQ(player->PlayedFrames(), 0);   // nothing decoded or shown
}

TEST(PlayerEngine, AudioReachesTheDecodeCallbackWithoutASoundDevice) {
  auto player = StreamPlayer();
  Seen seen;
  ASSERT_TRUE(player->SetDecodeCallback(&Seen::Decoded, reinterpret_cast<intptr_t>(&seen)));
  ASSERT_TRUE(player->Play(nullptr));
  std::vector<uint8_t> audio(288, 0);
  FRAME_HEADER v = OtherHeader(qel::player::FRAME_TYPE_VOICE3, 3, 288);  // a voice stream does not wait
  v.timestamp = 77;
  ASSERT_EQ(player->InputFrame(v, audio.data(), 288, false), 1);
  {
    std::unique_lock<std::mutex> lk(seen.mu);
    ASSERT_TRUE(seen.cv.wait_for(lk, kGenerous, [&] { return !seen.infos.empty(); }));
  }
  player->Shutdown();
  EXPECT_TRUE(player->IsVoiceStream());
  EXPECT_FALSE(player->Sound().IsOpen());
  EXPECT_EQ(seen.infos[0].kind, 2);
  EXPECT_EQ(seen.infos[0].sequence, 3);
  EXPECT_EQ(seen.infos[0].timestamp, 77);
}

// The hook sends the picture to a second window while it is set.
struct Redirect {
  HWND to = nullptr;
  static void QEL_CALL Hook(int, HWND* target, intptr_t user) {
    auto* self = reinterpret_cast<Redirect*>(user);
    if (self->to != nullptr) *target = self->to;
  }
};

// A host laid out as a toolkit's image may be: rows padded past the picture
// and an opaque top byte wanted in every pixel. With lend false it offers no
// surface and takes presents only, adding the top byte as the Qt host does.
// Used from the test's thread only.
class PaddedHost : public qel::WindowHost {
 public:
  static constexpr int kPad = 3;
  static constexpr uint32_t kUntouched = 0x01020304u;
  explicit PaddedHost(bool lend) : lend_(lend) {}

  void Post(UINT, WPARAM, LPARAM) override {}
  bool ClientSize(int* w, int* h) override {
    *w = *h = 1;
    return true;
  }
  bool ScreenRect(RECT* r) override {
    *r = RECT{0, 0, 1, 1};
    return true;
  }
  bool Visible() override { return true; }
  void Present(const uint32_t* pixels, int w, int h, int strideBytes) override {
    Keep(pixels, w, h, strideBytes / 4, 0xFF000000u);
  }
  uint32_t* LockSurface(int w, int h, int* strideBytes, uint32_t* alphaMask) override {
    if (!lend_) return nullptr;
    memory_.assign(static_cast<size_t>(w + kPad) * h, kUntouched);
    lockedW_ = w;
    lockedH_ = h;
    *strideBytes = (w + kPad) * 4;
    *alphaMask = 0xFF000000u;
    return memory_.data();
  }
  void UnlockSurface(bool presented) override {
    if (!presented) return;
    ++surfaces;
    for (int y = 0; y < lockedH_; ++y) {
      for (int x = lockedW_; x < lockedW_ + kPad; ++x) {
        if (memory_[static_cast<size_t>(y) * (lockedW_ + kPad) + x] != kUntouched) paddingWritten = true;
      }
    }
    Keep(memory_.data(), lockedW_, lockedH_, lockedW_ + kPad, 0);
  }

  std::vector<uint32_t> shown;  // tightly packed
  int width = 0, height = 0;
  int presents = 0, surfaces = 0;
  bool paddingWritten = false;

 private:
  void Keep(const uint32_t* pixels, int w, int h, int stridePixels, uint32_t mask) {
    shown.clear();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) shown.push_back(pixels[static_cast<size_t>(y) * stridePixels + x] | mask);
    }
    width = w;
    height = h;
    ++presents;
  }
  const bool lend_;
  std::vector<uint32_t> memory_;
  int lockedW_ = 0, lockedH_ = 0;
};

// The renderer's present of its current picture converted by the stretch at
// width x height, with the mask in every pixel.
std::vector<uint32_t> Stretched(CVideoRender& render, int width, int height, uint32_t mask = 0) {
  int pw = 0, ph = 0;
  render.PictureSize(&pw, &ph);
  const uint8_t* buf = render.PictureBuffer();
  Yv12View v;
  v.y = buf;
  v.v = buf + CVideoRender::kOffsetV;
  v.u = buf + CVideoRender::kOffsetU;
  v.strideY = 704;
  v.strideU = v.strideV = 352;
  v.width = pw;
  v.height = ph;
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  EXPECT_TRUE(CYv12Stretcher().Stretch(v, out.data(), width, height, width * 4, mask));
  return out;
}

// The pixels of a 24-bit bottom-up BMP as 0x00RRGGBB, top row first.
std::vector<uint32_t> BmpPixels(const std::string& path, int width, int height) {
  const std::vector<uint8_t> bmp = ReadFile(path);
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  std::vector<uint32_t> out;
  if (bmp.size() != 54 + rowBytes * height) return out;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bmp.data() + 54 + rowBytes * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      out.push_back(uint32_t{row[x * 3 + 2]} << 16 | uint32_t{row[x * 3 + 1]} << 8 | row[x * 3]);
    }
  }
  return out;
}

struct WindowSize {
  int width, height;
};

class SurfacePresents : public ::testing::TestWithParam<WindowSize> {};

TEST_P(SurfacePresents, EveryHostShowsThePixelsOfTheStretch) {
  // The same pictures presented into the headless window's surface, into a
  // padded surface that wants an opaque top byte, and (no surface) through a
  // copy: each shows exactly the stretch of the picture at the window's size.
  const WindowSize ws = GetParam();
  std::vector<Vop> vops = LoadVops("cif");
  vops.resize(6);
  qel::HeadlessWindow window(ws.width, ws.height);
  auto lending = std::make_shared<PaddedHost>(true);
  auto copying = std::make_shared<PaddedHost>(false);
  const HWND lendingHwnd = qel::RegisterWindow(lending);
  const HWND copyingHwnd = qel::RegisterWindow(copying);
  Redirect redirect;
  CVideoRender render(5);
  ASSERT_TRUE(render.Open(window.hwnd()));
  render.SetWndHookFun(&Redirect::Hook, reinterpret_cast<intptr_t>(&redirect));
  int pictures = 0;
  for (const Vop& vop : vops) {
    if (!render.Decode(vop.bytes.data(), static_cast<uint32_t>(vop.bytes.size()))) continue;
    ++pictures;
    for (HWND to : {HWND{nullptr}, lendingHwnd, copyingHwnd}) {
      redirect.to = to;
      EXPECT_TRUE(render.Present());
    }
    const std::vector<uint32_t> want = Stretched(render, ws.width, ws.height);
    const std::vector<uint32_t> opaque = Stretched(render, ws.width, ws.height, 0xFF000000u);
    int w = 0, h = 0;
    EXPECT_TRUE(window.LastPicture(&w, &h) == want) << "headless, picture " << pictures;
    EXPECT_EQ(w, ws.width);
    EXPECT_EQ(h, ws.height);
    EXPECT_TRUE(lending->shown == opaque) << "lent surface, picture " << pictures;
    EXPECT_TRUE(copying->shown == opaque) << "copy, picture " << pictures;
    EXPECT_EQ(lending->width, ws.width);
    EXPECT_EQ(lending->height, ws.height);
  }
  ASSERT_GE(pictures, 4);
  EXPECT_EQ(window.PresentedCount(), pictures);
  EXPECT_EQ(lending->presents, pictures);
  EXPECT_EQ(lending->surfaces, pictures);
  EXPECT_FALSE(lending->paddingWritten) << "rows are written to the picture's width only";
  EXPECT_EQ(copying->presents, pictures);
  EXPECT_EQ(copying->surfaces, 0);
  // A hidden window takes nothing, by either way.
  redirect.to = nullptr;
  window.SetVisible(false);
  EXPECT_FALSE(render.Present());
  EXPECT_EQ(window.PresentedCount(), pictures);
  render.Close();
  qel::UnregisterWindow(lendingHwnd);
  qel::UnregisterWindow(copyingHwnd);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SurfacePresents,
                         ::testing::Values(WindowSize{352, 288}, WindowSize{353, 291}, WindowSize{500, 375},
                                           WindowSize{175, 143}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(SurfacePresents, CapturesNeverShowAnOldDrawnPicture) {
  // Presents with a drawing callback go through the back image, presents
  // without one straight into the window: a capture with the callback set
  // again before the next present shows the picture last shown, never the
  // back image drawn before.
  std::vector<Vop> vops = LoadVops("cif");
  qel::HeadlessWindow window(352, 288);
  CVideoRender render(6);
  ASSERT_TRUE(render.Open(window.hwnd()));
  size_t next = 0;
  auto decodeNext = [&] {
    while (next < vops.size()) {
      const Vop& vop = vops[next++];
      if (render.Decode(vop.bytes.data(), static_cast<uint32_t>(vop.bytes.size()))) return true;
    }
    return false;
  };
  const std::string path = ::testing::TempDir() + "surface_capture.bmp";
  auto capture = [&] {
    EXPECT_TRUE(render.CaptureBmp(path.c_str(), false));
    std::vector<uint32_t> px = BmpPixels(path, 352, 288);
    std::remove(path.c_str());
    return px;
  };
  auto drawn = [](std::vector<uint32_t> px) {
    for (int y = 0; y < 144; ++y) {
      for (int x = 0; x < 176; ++x) px[static_cast<size_t>(y) * 352 + x] = 0x00FF0000u;
    }
    return px;
  };

  ASSERT_TRUE(decodeNext());
  render.SetDrawFun(&DrawRedBox, 0);
  ASSERT_TRUE(render.Present());
  EXPECT_TRUE(window.LastPicture(nullptr, nullptr) == drawn(Stretched(render, 352, 288)));
  EXPECT_TRUE(capture() == drawn(Stretched(render, 352, 288)));

  for (int round = 0; round < 2; ++round) {
    render.SetDrawFun(nullptr, 0);
    ASSERT_TRUE(decodeNext());
    ASSERT_TRUE(render.Present());
    const std::vector<uint32_t> plain = Stretched(render, 352, 288);
    EXPECT_TRUE(window.LastPicture(nullptr, nullptr) == plain) << "round " << round;
    EXPECT_TRUE(capture() == plain) << "round " << round;
    render.SetDrawFun(&DrawRedBox, 0);
    EXPECT_TRUE(capture() == plain) << "no present since the callback came back, round " << round;
    ASSERT_TRUE(render.Present());
    EXPECT_TRUE(window.LastPicture(nullptr, nullptr) == drawn(plain)) << "round " << round;
    EXPECT_TRUE(capture() == drawn(plain)) << "round " << round;
  }
  EXPECT_EQ(window.PresentedCount(), 5);
  render.Close();
}

TEST_F(PacedPlayer, TheWindowHookMovesThePictureToAnotherWindow) {
  std::vector<Vop> vops = LoadVops("cif");
  vops.resize(3);
  qel::HeadlessWindow play(352, 288), other(176, 144);
  Redirect redirect{other.hwnd()};
  auto player = FilePlayer();
  player->Render().SetWndHookFun(&Redirect::Hook, reinterpret_cast<intptr_t>(&redirect));
  EXPECT_FALSE(player->PlayControl(PLAY_CONTROL_NO_PACING));
  ASSERT_TRUE(player->SetDisplayBufNumber(2));
  Feed(*player, vops, 2);
  ASSERT_TRUE(player->Play(play.hwnd()));
  EXPECT_EQ(clock_.NextWait(), 40);
  EXPECT_EQ(play.PresentedCount(), 0);
  EXPECT_EQ(other.PresentedCount(), 3);  // two pictures and the repeat
  int w, h;
  other.LastPicture(&w, &h);
  EXPECT_EQ(w, 352);  // drawn at the play window's size
  // A target that is gone takes nothing.
  other.Destroy();
  EXPECT_FALSE(player->Render().Present());
  redirect.to = nullptr;
  EXPECT_TRUE(player->Render().Present());
  EXPECT_EQ(play.PresentedCount(), 1);
  player->Shutdown();
}

// A window whose present is held until released, so that a present can be
// caught in progress.
class HeldHost : public PaddedHost {
 public:
  HeldHost() : PaddedHost(false) {}
  void Present(const uint32_t*, int, int, int) override {
    std::unique_lock<std::mutex> lock(mu_);
    inside_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    ++presents_;
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return inside_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  int presents() {
    std::lock_guard<std::mutex> lock(mu_);
    return presents_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool inside_ = false, released_ = false;
  int presents_ = 0;
};

TEST(WindowHook, NoPictureReachesTheOldTargetOnceTheHookIsCleared) {
  // A caller clears the hook and then clears the window it named: a present
  // already on its way there must have ended by the time the hook is cleared.
  std::vector<Vop> vops = LoadVops("cif");
  qel::HeadlessWindow play(352, 288);
  auto held = std::make_shared<HeldHost>();
  const HWND other = qel::RegisterWindow(held);
  Redirect redirect{other};
  CVideoRender render(6);
  ASSERT_TRUE(render.Open(play.hwnd()));
  render.SetWndHookFun(&Redirect::Hook, reinterpret_cast<intptr_t>(&redirect));
  bool decoded = false;
  for (const Vop& vop : vops) {
    if ((decoded = render.Decode(vop.bytes.data(), static_cast<uint32_t>(vop.bytes.size())))) break;
  }
  ASSERT_TRUE(decoded);
  std::thread presenter([&] { render.Present(); });
  ASSERT_TRUE(held->WaitInside()) << "the present never reached the redirected window";
  std::atomic<int> atReturn{-1};
  std::thread clearer([&] {
    render.SetWndHookFun(nullptr, 0);
    atReturn = held->presents();
  });
  // Time for a clear that does not wait to return while the present is held
  // (the outcome of a correct clear does not depend on it).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  held->Release();
  clearer.join();
  presenter.join();
  EXPECT_EQ(atReturn.load(), 1) << "the hook was cleared while a present to its window was in progress";
  EXPECT_TRUE(render.Present());
  EXPECT_EQ(held->presents(), 1);
  EXPECT_EQ(play.PresentedCount(), 1) << "the next picture goes to the play window";
  render.Close();
  qel::UnregisterWindow(other);
}

TEST(BmpWriter, RowsAreBottomUpAndPadded) {
  const uint32_t pixels[2 * 3] = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
  std::vector<uint8_t> f = qel::player::EncodeBmp24(pixels, 3, 2, 12);
  ASSERT_EQ(f.size(), 54u + 2 * 12);
  uint32_t fileSize;
  std::memcpy(&fileSize, f.data() + 2, 4);
  EXPECT_EQ(fileSize, f.size());
  // The bottom row (second image row) comes first, blue-green-red.
  const uint8_t expect[12] = {0x0C, 0x0B, 0x0A, 0x0F, 0x0E, 0x0D, 0x12, 0x11, 0x10, 0, 0, 0};
  EXPECT_EQ(std::memcmp(f.data() + 54, expect, 12), 0);
}

}  // namespace
