// The display side of a live view: the OSD the library draws in the player's
// drawing callback, the chained drawing and window-hook callbacks, capture and
// sound handed to the player port, and saving the stream to a record file.
//
// The player calls the drawing callback for each picture it decodes, at moments
// a test does not control and over pictures whose pixels depend on the stream.
// This program therefore stands between the client library and the player: it
// defines the player's registration, capture and sound exports itself (an
// executable's definition comes first in symbol lookup), records what the
// client passes, forwards to the real player (without the callbacks), and then
// calls the registered drawing callback as the player's display thread would,
// over an image of its own.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "QELPlayer.h"
#include "client_fixture.h"
#include "proto/commands.h"
#include "qel/draw.h"
#include "qel/osd_icons.h"
#include "qel/window.h"
#include "real_play_save.h"

namespace {

// What the client library passed to the player.
struct PlayerCalls {
  std::mutex mu;
  int drawPort = -100;
  PlayerDrawFun drawFn = nullptr;
  intptr_t drawUser = 0;
  int drawRegistrations = 0;
  int hookPort = -100;
  PlayerWndHookFun hookFn = nullptr;
  intptr_t hookUser = 0;
  int capturePort = -100;
  std::string capturePath;
  int soundPort = -100;
  int stopSoundCalls = 0;
  int volumePort = -100;
  int volume = -1;
};

PlayerCalls& Calls() {
  static PlayerCalls calls;
  return calls;
}

template <class F>
F Real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterDrawFun(int port, PlayerDrawFun fn, intptr_t user) {
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    Calls().drawPort = port;
    Calls().drawFn = fn;
    Calls().drawUser = user;
    ++Calls().drawRegistrations;
  }
  // The tests run the registered callback themselves over pictures of their own.
  // The real player decodes the live stream and would call it too, at moments
  // the test does not control, so it gets no callback: only the port's answer counts.
  static auto real = Real<BOOL(QEL_CALL*)(int, PlayerDrawFun, intptr_t)>("QEL_PLAYER_RigisterDrawFun");
  return real(port, nullptr, 0);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterWndHookFun(int port, PlayerWndHookFun fn, intptr_t user) {
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    Calls().hookPort = port;
    Calls().hookFn = fn;
    Calls().hookUser = user;
  }
  // As with the drawing callback: the tests call the hook themselves.
  static auto real = Real<BOOL(QEL_CALL*)(int, PlayerWndHookFun, intptr_t)>("QEL_PLAYER_RigisterWndHookFun");
  return real(port, nullptr, 0);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_CaptureBMPPicture(int port, const char* path) {
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    Calls().capturePort = port;
    Calls().capturePath = path != nullptr ? path : "(null)";
  }
  static auto real = Real<BOOL(QEL_CALL*)(int, const char*)>("QEL_PLAYER_CaptureBMPPicture");
  return real(port, path);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_PlaySound(int port) {
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    Calls().soundPort = port;
  }
  static auto real = Real<BOOL(QEL_CALL*)(int)>("QEL_PLAYER_PlaySound");
  return real(port);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_StopSound(void) {
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    ++Calls().stopSoundCalls;
  }
  static auto real = Real<BOOL(QEL_CALL*)()>("QEL_PLAYER_StopSound");
  return real();
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetVolume(int port, int volume) {
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    Calls().volumePort = port;
    Calls().volume = volume;
  }
  static auto real = Real<BOOL(QEL_CALL*)(int, int)>("QEL_PLAYER_SetVolume");
  return real(port, volume);
}

}  // extern "C"

namespace qel::client::testing {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr COLORREF kBlue = 0x00FF0000;  // the default OSD colour
constexpr COLORREF kRed = 0x000000FF;
constexpr COLORREF kGreen = 0x0000FF00;
constexpr COLORREF kYellow = 0x0000FFFF;

// Collects what the data callback receives.
class Collector {
 public:
  static void QEL_CALL Callback(DVR_REAL_HANDLE, int32_t type, const void* data, int32_t length, void* user) {
    auto* self = static_cast<Collector*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lk(self->mu_);
    if (type == DVR_DATA_STREAM_HEADER) {
      self->header_.assign(p, p + length);
    } else {
      self->frames_.emplace_back(p, p + length);
    }
    self->cv_.notify_all();
  }
  bool WaitFrames(size_t n, uint32_t timeoutMs = 10000) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return frames_.size() >= n; });
  }
  std::vector<Bytes> Frames() {
    std::lock_guard<std::mutex> lk(mu_);
    return frames_;
  }
  Bytes Header() {
    std::lock_guard<std::mutex> lk(mu_);
    return header_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Bytes header_;
  std::vector<Bytes> frames_;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A scratch directory, removed with its files.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qel_display_XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    for (const auto& f : files_) ::unlink(f.c_str());
    ::rmdir(path_.c_str());
  }
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// An RGB32 picture with a drawing context over it.
class Picture {
 public:
  Picture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height, 0) {
    dc_ = qel::CreateImageDC(pixels_.data(), width, height, width * 4);
  }
  ~Picture() { qel::DeleteDC(dc_); }
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t At(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
  const std::vector<uint32_t>& Pixels() const { return pixels_; }

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
  HDC dc_;
};

// The application's drawing callback: remembers its call and what the picture
// held when it was called, then draws a yellow square at (0, 0).
struct AppDraw {
  int calls = 0;
  DVR_REAL_HANDLE handle = nullptr;
  int width = 0;
  int height = 0;
  uint32_t seenAtMask = 0;  // the pixel at probe when the callback ran
  POINT probe{0, 0};
  static void QEL_CALL Callback(DVR_REAL_HANDLE h, HDC dc, int32_t width, int32_t height, void* user) {
    auto* self = static_cast<AppDraw*>(user);
    ++self->calls;
    self->handle = h;
    self->width = width;
    self->height = height;
    std::vector<uint32_t> px;
    int w = 0, hh = 0;
    if (qel::GetDCPixels(dc, &px, &w, &hh)) self->seenAtMask = px[size_t(self->probe.y) * w + self->probe.x];
    qel::FillRect(dc, RECT{0, 0, 4, 4}, kYellow);
  }
};

class DisplayTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    {
      std::lock_guard<std::mutex> lk(Calls().mu);
      Calls().drawPort = Calls().hookPort = Calls().capturePort = -100;
      Calls().soundPort = Calls().volumePort = -100;
      Calls().drawFn = nullptr;
      Calls().hookFn = nullptr;
    }
    ASSERT_TRUE(sim_.LoadMedia(qel::sim::SampleMedia(qel::sim::SampleMediaDir())));
    qel::sim::StreamOptions o;
    o.paced = false;
    o.recordLimit = 0;
    sim_.SetStreamOptions(o);
  }
  void TearDown() override {
    if (view_ != nullptr) QEL_DVR_StopRealPlay(view_);
    if (user_ != nullptr) QEL_DVR_Logout(user_);
    ClientTest::TearDown();
  }

  // Logs in to a device with this profile once its channel configuration is in
  // the session's cache: the keep-alive reads it at its first beat (the change
  // counter differs from the client's 0) and beats again only after storing it.
  void LogInTo(const qel::sim::DeviceProfile& profile) {
    ScopedEnv beat("QEL_CLIENT_TEST_KEEPALIVE_MS", "20,20");
    sim_.SetProfile(profile);
    sim_.SetChangeCounter(1);
    DVR_BRIEF_INFO info{};  // the login reads the device information only for this
    user_ = LogIn(&info);
    ASSERT_NE(user_, nullptr);
    ASSERT_TRUE(WaitForCode(proto::CMD_KEEPALIVE, 2));
    const size_t configs =
        Count(proto::CMD_GET_CHANNEL_CONFIG) + Count(proto::CMD_GET_CHANNEL_CONFIG_EX);
    ASSERT_EQ(configs, 1u);
  }

  static qel::sim::DeviceProfile Profile(uint8_t channels, bool extended) {
    qel::sim::DeviceProfile p;
    p.channels = channels;
    p.videoInputs = channels;
    p.firmwareVersion = extended ? "V6.10B09D01" : "V6.10B08D01";
    p.channelConfig = {{"Gate", {{10, 20, 50, 60}, {100, 100, 120, 110}}},
                       {"Yard", {}},
                       {"Hall", {{5, 6, 7, 8}}}};
    return p;
  }

  // A request for a view of channel fetched over TCP, into collector_.
  DVR_CLIENT_INFO Request(int channel, bool window) {
    DVR_CLIENT_INFO info{};
    info.channel = channel;
    info.recvMode = 1;
    info.transport = DVR_TRANSPORT_TCP;
    info.dataPort = sim_.DataPort();
    info.playWnd = window ? window_.hwnd() : nullptr;
    info.dataCallback = &Collector::Callback;
    info.user = &collector_;
    return info;
  }

  // Starts a fetched view of channel, with a headless window when window is
  // set, and waits for records unless the client drops them all.
  void StartView(int channel, bool window = true, bool frames = true) {
    const DVR_CLIENT_INFO info = Request(channel, window);
    view_ = QEL_DVR_StartRealPlay(user_, &info);
    ASSERT_NE(view_, nullptr) << QEL_DVR_GetLastError();
    if (frames) {
      ASSERT_TRUE(collector_.WaitFrames(2));  // the OSD has followed the cache
    }
  }

  // Registers app_ and draws one picture through the callback the client gave the player.
  void Draw(Picture* picture, uint32_t osdTime) {
    ASSERT_TRUE(QEL_DVR_RegistDrawFunc(view_, &AppDraw::Callback, &app_));
    PlayerDrawFun fn;
    intptr_t user;
    {
      std::lock_guard<std::mutex> lk(Calls().mu);
      ASSERT_EQ(Calls().drawPort, QEL_DVR_GetPlayerPort(view_));
      fn = Calls().drawFn;
      user = Calls().drawUser;
    }
    ASSERT_NE(fn, nullptr);
    fn(QEL_DVR_GetPlayerPort(view_), picture->dc(), osdTime, picture->width(), picture->height(), user);
  }

  qel::HeadlessWindow window_{352, 288};
  DVR_USER_HANDLE user_ = nullptr;
  DVR_REAL_HANDLE view_ = nullptr;
  Collector collector_;
  AppDraw app_;
};

// What a picture of the given size must show: masks, texts and icons drawn
// with the platform's own calls at the places and sizes expected.
struct Expected {
  std::vector<RECT> masks;
  COLORREF maskColor = kBlue;
  const char* time = nullptr;  // nullptr: no time line
  POINT timeAt{10, 10};
  COLORREF timeColor = kBlue;
  const char* title = nullptr;
  POINT titleAt{10, 25};
  COLORREF titleColor = kBlue;
  RECT recordIcon{0, 0, 0, 0};  // x, y, width, height; empty: not shown
  RECT talkIcon{0, 0, 0, 0};
};

void ExpectPicture(const Picture& got, const Expected& e) {
  Picture want(got.width(), got.height());
  HDC dc = want.dc();
  qel::SetBkMode(dc, qel::TRANSPARENT);
  for (const RECT& r : e.masks) qel::FillRect(dc, r, e.maskColor);
  if (e.time != nullptr) {
    qel::SetTextColor(dc, e.timeColor);
    qel::TextOut(dc, e.timeAt.x, e.timeAt.y, e.time);
  }
  if (e.title != nullptr) {
    qel::SetTextColor(dc, e.titleColor);
    qel::TextOut(dc, e.titleAt.x, e.titleAt.y, e.title);
  }
  if (e.recordIcon.right > 0) {
    qel::StretchBlt(dc, e.recordIcon.left, e.recordIcon.top, e.recordIcon.right, e.recordIcon.bottom,
                    qel::RecordIcon(), 0, 0, qel::kOsdIconSize, qel::kOsdIconSize);
  }
  if (e.talkIcon.right > 0) {
    qel::StretchBlt(dc, e.talkIcon.left, e.talkIcon.top, e.talkIcon.right, e.talkIcon.bottom, qel::TalkIcon(),
                    0, 0, qel::kOsdIconSize, qel::kOsdIconSize);
  }
  qel::FillRect(dc, RECT{0, 0, 4, 4}, kYellow);  // the application draws last
  size_t differing = 0;
  for (size_t i = 0; i < got.Pixels().size(); ++i) differing += got.Pixels()[i] != want.Pixels()[i];
  EXPECT_EQ(differing, 0u) << got.width() << "x" << got.height();
}

// ---- the OSD ------------------------------------------------------------------------

struct SizeCase {
  int width;
  int height;
  RECT mask;        // channel 1's first cover area {10, 20, 50, 60} as drawn
  RECT recordIcon;  // x, y, width, height
  RECT talkIcon;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class OsdSizes : public DisplayTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(OsdSizes, MasksTextsAndIconsFollowThePictureSize) {
  const SizeCase& c = GetParam();
  LogInTo(Profile(4, false));
  StartView(1);
  const int on = 1;
  ASSERT_EQ(QEL_DVR_SetIconState(view_, &on, &on), 1);
  Picture picture(c.width, c.height);
  Draw(&picture, 0);
  Expected e;
  e.masks = {c.mask};  // the short record form has one cover area
  e.time = "1970-01-01 00:00:00";
  e.title = "Gate";
  e.recordIcon = c.recordIcon;
  e.talkIcon = c.talkIcon;
  ExpectPicture(picture, e);
}

INSTANTIATE_TEST_SUITE_P(
    Display, OsdSizes,
    ::testing::Values(SizeCase{352, 288, {10, 20, 50, 60}, {320, 240, 24, 24}, {20, 240, 24, 24}},
                      SizeCase{704, 576, {20, 40, 100, 120}, {640, 480, 48, 48}, {40, 480, 48, 48}},
                      SizeCase{704, 288, {20, 20, 100, 60}, {640, 240, 48, 24}, {40, 240, 48, 24}},
                      SizeCase{640, 480, {10, 20, 50, 60}, {320, 240, 24, 24}, {20, 240, 24, 24}}),
    [](const auto& info) {
      return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

TEST_F(DisplayTest, SettingsChangePositionsColoursAndWhatIsShown) {
  LogInTo(Profile(4, false));
  StartView(1);
  const POINT timeAt{30, 100};
  const POINT titleAt{40, 150};
  EXPECT_TRUE(QEL_DVR_SetOSDTimePara(view_, TRUE, &timeAt, &kRed));
  EXPECT_TRUE(QEL_DVR_SetOSDTitlePara(view_, TRUE, &titleAt, &kGreen));
  EXPECT_TRUE(QEL_DVR_SetOSDScenePara(view_, TRUE, &kGreen));
  {
    Picture picture(352, 288);
    Draw(&picture, 1700000000);  // 2023-11-14 22:13:20
    Expected e;
    e.masks = {{10, 20, 50, 60}};
    e.maskColor = kGreen;
    e.time = "2023-11-14 22:13:20";
    e.timeAt = timeAt;
    e.timeColor = kRed;
    e.title = "Gate";
    e.titleAt = titleAt;
    e.titleColor = kGreen;
    ExpectPicture(picture, e);
  }
  // NULL position and colour keep them; hidden lines and masks are not drawn.
  EXPECT_TRUE(QEL_DVR_SetOSDTimePara(view_, FALSE, nullptr, nullptr));
  EXPECT_TRUE(QEL_DVR_SetOSDScenePara(view_, FALSE, nullptr));
  EXPECT_TRUE(QEL_DVR_SetOSDTitlePara(view_, TRUE, nullptr, nullptr));
  {
    Picture picture(352, 288);
    Draw(&picture, 0);
    Expected e;
    e.title = "Gate";
    e.titleAt = titleAt;
    e.titleColor = kGreen;
    ExpectPicture(picture, e);
  }
  // A time stamp with the top bit set has no time line.
  EXPECT_TRUE(QEL_DVR_SetOSDTimePara(view_, TRUE, nullptr, nullptr));
  EXPECT_TRUE(QEL_DVR_SetOSDTitlePara(view_, FALSE, nullptr, nullptr));
  {
    Picture picture(352, 288);
    Draw(&picture, 0x80000000u);
    ExpectPicture(picture, Expected{});
  }
  // Icons come and go one by one; NULL keeps a state.
  const int on = 1;
  const int off = 0;
  EXPECT_EQ(QEL_DVR_SetIconState(view_, nullptr, &on), 1);
  EXPECT_EQ(QEL_DVR_SetIconState(view_, nullptr, nullptr), 1);
  {
    Picture picture(352, 288);
    Draw(&picture, 0x80000000u);
    Expected e;
    e.talkIcon = {20, 240, 24, 24};
    ExpectPicture(picture, e);
  }
  EXPECT_EQ(QEL_DVR_SetIconState(view_, &on, &off), 1);
  {
    Picture picture(352, 288);
    Draw(&picture, 0x80000000u);
    Expected e;
    e.recordIcon = {320, 240, 24, 24};
    ExpectPicture(picture, e);
  }
}

struct ChannelCase {
  const char* name;
  uint8_t channels;
  bool extended;
  int channel;
  std::vector<RECT> masks;
  bool timeLine;
  const char* title;
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class OsdChannels : public DisplayTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(OsdChannels, TitleAndMasksComeFromTheChannelCache) {
  const ChannelCase& c = GetParam();
  LogInTo(Profile(c.channels, c.extended));
  StartView(c.channel);
  Picture picture(352, 288);
  Draw(&picture, 0);
  Expected e;
  e.masks = c.masks;
  e.time = c.timeLine ? "1970-01-01 00:00:00" : nullptr;
  e.title = c.title;
  ExpectPicture(picture, e);
  // The stream header carries the name the view was opened with.
  EXPECT_STREQ(reinterpret_cast<const char*>(collector_.Header().data() + 124), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Display, OsdChannels,
    ::testing::Values(
        // The short record form keeps one cover area per channel, the extended one four.
        ChannelCase{"ShortForm", 4, false, 1, {{10, 20, 50, 60}}, true, "Gate"},
        ChannelCase{"ExtendedForm", 4, true, 1, {{10, 20, 50, 60}, {100, 100, 120, 110}, {}, {}}, true, "Gate"},
        // A channel without cover areas has no mask.
        ChannelCase{"NoCover", 4, false, 2, {}, true, "Yard"},
        // Channel 0 of a device with more channels: "CHAN0", no time line, no mask.
        ChannelCase{"ChannelZero", 4, false, 0, {}, false, "CHAN0"},
        // A device with one channel shows channel 1's name on every view.
        ChannelCase{"OneChannelDevice", 1, false, 0, {}, false, "Gate"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, ChannelAboveSixteenHasNoTitleAndNoMask) {
  // The device serves channel 17, whose records the client drops; its cache
  // has entries for 16 channels.
  LogInTo(Profile(17, false));
  StartView(17, true, false);
  Picture picture(352, 288);
  Draw(&picture, 0);
  Expected e;
  e.time = "1970-01-01 00:00:00";
  e.title = "";
  ExpectPicture(picture, e);
}

// ---- the callback chains ---------------------------------------------------------

TEST_F(DisplayTest, TheOsdIsDrawnFirstThenTheApplicationsCallback) {
  LogInTo(Profile(4, false));
  StartView(1);
  const int port = QEL_DVR_GetPlayerPort(view_);
  ASSERT_GE(port, QEL_PLAYER_SYS_PORT_FIRST);
  // Nothing is registered with the player until the application registers.
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    EXPECT_NE(Calls().drawPort, port);
  }
  app_.probe = {30, 40};  // inside the mask
  Picture picture(352, 288);
  Draw(&picture, 0);
  EXPECT_EQ(app_.calls, 1);
  EXPECT_EQ(app_.handle, view_);
  EXPECT_EQ(app_.width, 352);
  EXPECT_EQ(app_.height, 288);
  EXPECT_EQ(app_.seenAtMask, qel::ColorRefToPixel(kBlue));
  EXPECT_EQ(picture.At(0, 0), qel::ColorRefToPixel(kYellow));

  // Removing the application's callback removes the library's from the player.
  EXPECT_TRUE(QEL_DVR_RegistDrawFunc(view_, nullptr, nullptr));
  std::lock_guard<std::mutex> lk(Calls().mu);
  EXPECT_EQ(Calls().drawPort, port);
  EXPECT_EQ(Calls().drawFn, nullptr);
}

struct AppHook {
  int calls = 0;
  DVR_REAL_HANDLE handle = nullptr;
  HWND seen = nullptr;
  HWND replacement = nullptr;
  static void QEL_CALL Callback(DVR_REAL_HANDLE h, HWND* window, void* user) {
    auto* self = static_cast<AppHook*>(user);
    ++self->calls;
    self->handle = h;
    self->seen = *window;
    if (self->replacement != nullptr) *window = self->replacement;
  }
};

TEST_F(DisplayTest, TheWindowHookReachesTheApplicationAndMayReplaceTheWindow) {
  LogInTo(Profile(4, false));
  StartView(1);
  const int port = QEL_DVR_GetPlayerPort(view_);
  qel::HeadlessWindow other(352, 288);
  AppHook hook;
  hook.replacement = other.hwnd();
  ASSERT_TRUE(QEL_DVR_RegistWndHookFunc(view_, &AppHook::Callback, &hook));
  PlayerWndHookFun fn;
  intptr_t user;
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    EXPECT_EQ(Calls().hookPort, port);
    fn = Calls().hookFn;
    user = Calls().hookUser;
  }
  ASSERT_NE(fn, nullptr);
  HWND target = window_.hwnd();
  fn(port, &target, user);
  EXPECT_EQ(hook.calls, 1);
  EXPECT_EQ(hook.handle, view_);
  EXPECT_EQ(hook.seen, window_.hwnd());
  EXPECT_EQ(target, other.hwnd());

  // A replaced hook gets the next call; removal clears the player's hook.
  AppHook second;
  ASSERT_TRUE(QEL_DVR_RegistWndHookFunc(view_, &AppHook::Callback, &second));
  fn(port, &target, user);
  EXPECT_EQ(hook.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(target, other.hwnd());  // unchanged by a hook that keeps the window
  ASSERT_TRUE(QEL_DVR_RegistWndHookFunc(view_, nullptr, nullptr));
  std::lock_guard<std::mutex> lk(Calls().mu);
  EXPECT_EQ(Calls().hookPort, port);
  EXPECT_EQ(Calls().hookFn, nullptr);
}

// ---- capture, sound and the pass-through exports -------------------------------------

TEST_F(DisplayTest, CaptureAndSoundGoToThePlayerPort) {
  LogInTo(Profile(4, false));
  StartView(1);
  const int port = QEL_DVR_GetPlayerPort(view_);

  EXPECT_FALSE(QEL_DVR_CaptureBMPPicture(view_, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  // The player answers for itself: it captures once it has shown a picture of
  // the stream, which may or may not have happened yet. The path is taken as it
  // stands, never as a format.
  TempDir dir;
  const std::string path = dir.File("qel capture %s.bmp");
  if (QEL_DVR_CaptureBMPPicture(view_, path.c_str())) {
    EXPECT_GT(FileSize(path), 54);
  } else {
    EXPECT_EQ(FileSize(path), -1);
  }
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    EXPECT_EQ(Calls().capturePort, port);
    EXPECT_EQ(Calls().capturePath, path);
  }
  EXPECT_TRUE(QEL_DVR_OpenSound(view_));
  EXPECT_EQ(QEL_DVR_SetVolume(view_, 70), QEL_PLAYER_SetVolume(port, 70));
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    EXPECT_EQ(Calls().soundPort, port);
    EXPECT_EQ(Calls().volumePort, port);
    EXPECT_EQ(Calls().volume, 70);
  }
  int stops;
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    stops = Calls().stopSoundCalls;
  }
  QEL_DVR_CloseSound();
  std::lock_guard<std::mutex> lk(Calls().mu);
  EXPECT_EQ(Calls().stopSoundCalls, stops + 1);
}

TEST_F(DisplayTest, PlayerBufferCountGoesToThePlayerPortAsGiven) {
  LogInTo(Profile(4, false));
  StartView(1);
  struct {
    int count;
    BOOL expected;
  } cases[] = {{2, TRUE}, {50, TRUE}, {1, FALSE}, {51, FALSE}, {-3, FALSE}};
  for (const auto& c : cases) {
    EXPECT_EQ(QEL_DVR_SetPlayerBufNumber(view_, c.count), c.expected) << c.count;
    EXPECT_EQ(QEL_DVR_GetLastError(), 0u) << c.count;  // cleared, even when the player refuses
  }
}

TEST_F(DisplayTest, AViewWithoutWindowPassesPortMinusOne) {
  LogInTo(Profile(4, false));
  StartView(1, false);
  EXPECT_EQ(QEL_DVR_GetPlayerPort(view_), -1);
  // Registrations succeed; the player refuses the port.
  EXPECT_TRUE(QEL_DVR_RegistDrawFunc(view_, &AppDraw::Callback, &app_));
  EXPECT_TRUE(QEL_DVR_RegistWndHookFunc(view_, &AppHook::Callback, nullptr));
  {
    std::lock_guard<std::mutex> lk(Calls().mu);
    EXPECT_EQ(Calls().drawPort, -1);
    EXPECT_EQ(Calls().hookPort, -1);
  }
  EXPECT_FALSE(QEL_DVR_CaptureBMPPicture(view_, "/tmp/qel_never.bmp"));
  EXPECT_FALSE(QEL_DVR_OpenSound(view_));
  EXPECT_FALSE(QEL_DVR_SetVolume(view_, 50));
  EXPECT_FALSE(QEL_DVR_SetPlayerBufNumber(view_, 10));
  std::lock_guard<std::mutex> lk(Calls().mu);
  EXPECT_EQ(Calls().capturePort, -1);
  EXPECT_EQ(Calls().soundPort, -1);
  EXPECT_EQ(Calls().volumePort, -1);
}

TEST_F(DisplayTest, UnknownHandlesAndFixedAnswers) {
  int other = 0;
  const int on = 1;
  const POINT at{1, 1};
  struct Case {
    const char* name;
    long result;
    long expected;
  } cases[] = {
      {"SetOSDTimePara", QEL_DVR_SetOSDTimePara(&other, TRUE, &at, &kRed), 0},
      {"SetOSDTitlePara", QEL_DVR_SetOSDTitlePara(&other, TRUE, &at, &kRed), 0},
      {"SetOSDScenePara", QEL_DVR_SetOSDScenePara(&other, TRUE, &kRed), 0},
      {"SetIconState", QEL_DVR_SetIconState(&other, &on, &on), -2},
      {"RegistDrawFunc", QEL_DVR_RegistDrawFunc(&other, &AppDraw::Callback, nullptr), 0},
      {"RegistWndHookFunc", QEL_DVR_RegistWndHookFunc(&other, nullptr, nullptr), 0},
      {"CaptureBMPPicture", QEL_DVR_CaptureBMPPicture(&other, "/tmp/x.bmp"), 0},
      {"SaveRealData", QEL_DVR_SaveRealData(&other, "/tmp/x.qel"), 0},
      {"StopSaveRealData", QEL_DVR_StopSaveRealData(&other), 0},
      {"GetRealSaveStat", QEL_DVR_GetRealSaveStat(&other), 0},
      {"OpenSound", QEL_DVR_OpenSound(&other), 0},
      {"SetVolume", QEL_DVR_SetVolume(&other, 10), 0},
      {"SetPlayerBufNumber", QEL_DVR_SetPlayerBufNumber(&other, 10), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
  EXPECT_EQ(::access("/tmp/x.qel", F_OK), -1);
  for (LONG v : {0, 1, -1, 12345}) {
    EXPECT_EQ(QEL_DVR_OpenSoundShare(v), 0);
    EXPECT_EQ(QEL_DVR_CloseSoundShare(v), 0);
    EXPECT_EQ(QEL_DVR_SetAudioShareMode(v), 0);
  }
  EXPECT_EQ(QEL_DVR_DDrawDeviceGetCount(), QEL_PLAYER_DDrawDeviceGetCount());
  EXPECT_EQ(QEL_DVR_DDrawDeviceSet(3, 4), QEL_PLAYER_DDrawDeviceSet(3, 4));
}

// ---- saving through the exports --------------------------------------------------

// Lowers the largest file size a write may reach, for this scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit l = old_;
    l.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

class SaveTest : public DisplayTest {
 protected:
  // A view whose stream waits before its first record (the channel has no
  // video until Release), and then sends `records`.
  void StartHeld(uint32_t records) {
    qel::sim::StreamOptions o;
    o.paced = false;
    o.recordLimit = records;
    sim_.SetStreamOptions(o);
    sim_.SetChannelVideo(1, false);
    user_ = LogIn();
    ASSERT_NE(user_, nullptr);
    const DVR_CLIENT_INFO info = Request(1, false);
    view_ = QEL_DVR_StartRealPlay(user_, &info);
    ASSERT_NE(view_, nullptr) << QEL_DVR_GetLastError();
  }
  void Release() { sim_.SetChannelVideo(1, true); }
  // The header the callback got, then the given frame records.
  Bytes FileOf(const std::vector<Bytes>& frames, size_t from, size_t to) {
    Bytes file = collector_.Header();
    for (size_t i = from; i < to; ++i) file.insert(file.end(), frames[i].begin(), frames[i].end());
    return file;
  }
  TempDir dir_;
};

TEST_F(SaveTest, TheFileHoldsTheHeaderAndEveryRecordAsTheCallbackGotIt) {
  StartHeld(120);
  const std::string path = dir_.File("live.qel");
  {
    std::ofstream old(path);
    old << std::string(5000, 'x');  // an existing file is replaced
  }
  EXPECT_FALSE(QEL_DVR_GetRealSaveStat(view_));
  ASSERT_TRUE(QEL_DVR_SaveRealData(view_, path.c_str()));
  EXPECT_TRUE(QEL_DVR_GetRealSaveStat(view_));
  Release();
  ASSERT_TRUE(collector_.WaitFrames(120));
  // Stopping the view ends its saving once the last record is in.
  EXPECT_TRUE(QEL_DVR_StopRealPlay(view_));
  view_ = nullptr;
  const std::vector<Bytes> frames = collector_.Frames();
  ASSERT_EQ(frames.size(), 120u);
  const Bytes file = ReadFile(path);
  ASSERT_EQ(collector_.Header().size(), 256u);
  EXPECT_EQ(std::memcmp(file.data(), "QORVINE", 8), 0);
  EXPECT_EQ(std::memcmp(file.data() + 32, "ZMT", 4), 0);
  const Bytes want = FileOf(frames, 0, frames.size());
  EXPECT_TRUE(file == want) << file.size() << " bytes, expected " << want.size() << ", first difference at "
                            << (std::mismatch(file.begin(), file.end(), want.begin(), want.end()).first -
                                file.begin());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0133, 0u);  // no execute bits, not writable by others
}

TEST_F(SaveTest, StartingAgainSwitchesFilesWithoutLosingARecord) {
  StartHeld(400);
  const std::string first = dir_.File("first.qel");
  const std::string second = dir_.File("second.qel");
  ASSERT_TRUE(QEL_DVR_SaveRealData(view_, first.c_str()));
  Release();
  ASSERT_TRUE(collector_.WaitFrames(100));
  ASSERT_TRUE(QEL_DVR_SaveRealData(view_, second.c_str()));
  ASSERT_TRUE(collector_.WaitFrames(400));
  // Stopping the view stops its saving.
  EXPECT_TRUE(QEL_DVR_StopRealPlay(view_));
  view_ = nullptr;
  const std::vector<Bytes> frames = collector_.Frames();
  const Bytes a = ReadFile(first);
  const Bytes b = ReadFile(second);
  // The first file ends where the second begins.
  size_t split = 0;
  size_t bytes = 256;
  while (split < frames.size() && bytes < a.size()) bytes += frames[split++].size();
  EXPECT_TRUE(a == FileOf(frames, 0, split)) << a.size();
  EXPECT_TRUE(b == FileOf(frames, split, frames.size())) << b.size() << " from record " << split;
  EXPECT_GE(split, 99u);  // the 100th record may have been saved after the switch
}

TEST_F(SaveTest, AWriteErrorEndsSavingAndTheStateSaysSo) {
  StartHeld(200);  // more than 1 MiB: the buffer is written out at least once
  const std::string path = dir_.File("full.qel");
  ASSERT_TRUE(QEL_DVR_SaveRealData(view_, path.c_str()));
  {
    FileSizeLimit limit(256 + 1000);
    Release();
    ASSERT_TRUE(collector_.WaitFrames(200));
    EXPECT_FALSE(QEL_DVR_GetRealSaveStat(view_));
  }
  EXPECT_TRUE(QEL_DVR_StopSaveRealData(view_));  // nothing is open any more
  EXPECT_LE(FileSize(path), 256 + 1000);
}

TEST_F(SaveTest, SaveStateAndFilesThatCannotBeWritten) {
  StartHeld(10);
  const std::string path = dir_.File("state.qel");
  EXPECT_TRUE(QEL_DVR_StopSaveRealData(view_));  // never started
  ASSERT_TRUE(QEL_DVR_SaveRealData(view_, path.c_str()));
  EXPECT_TRUE(QEL_DVR_GetRealSaveStat(view_));
  EXPECT_TRUE(QEL_DVR_StopSaveRealData(view_));
  EXPECT_FALSE(QEL_DVR_GetRealSaveStat(view_));
  EXPECT_TRUE(QEL_DVR_StopSaveRealData(view_));
  EXPECT_EQ(FileSize(path), 256);

  // A NULL name leaves the last error as it was.
  int other = 0;
  QEL_DVR_GetRealSaveStat(&other);
  EXPECT_FALSE(QEL_DVR_SaveRealData(view_, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
  const std::string missing = dir_.File("no such dir/live.qel");
  for (const char* path : {missing.c_str(), "", "/"}) {
    EXPECT_FALSE(QEL_DVR_SaveRealData(view_, path)) << path;
    EXPECT_FALSE(QEL_DVR_GetRealSaveStat(view_));
  }
  // The header cannot be written: nothing stays open.
  EXPECT_FALSE(QEL_DVR_SaveRealData(view_, "/dev/full"));
  EXPECT_FALSE(QEL_DVR_GetRealSaveStat(view_));
  EXPECT_TRUE(QEL_DVR_StopSaveRealData(view_));
}

// ---- the save buffer on its own ------------------------------------------------------

// A frame record of the given total length; key: a video key frame.
Bytes Record(uint32_t length, bool key, uint8_t fill) {
  Bytes r(length, fill);
  if (length >= 28) {
    const uint32_t magic = 0xBF9D1FDB;
    const uint32_t size = length - 28;
    std::memcpy(r.data(), &magic, 4);
    r[4] = 2;
    std::memcpy(r.data() + 8, &size, 4);
    r[27] = key ? 1 : 0;
  }
  return r;
}

class SaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("saved.qel");
    header_.assign(256, 0x5A);
  }
  bool Start() { return saver_.Start(path_.c_str(), header_.data(), 256); }
  CRecordSaver::StepResult Step(const Bytes& r) { return saver_.Step(r.data(), static_cast<uint32_t>(r.size())); }

  TempDir dir_;
  std::string path_;
  Bytes header_;
  CRecordSaver saver_;
};

TEST_F(SaverTest, BufferedBytesAreWrittenBeforeAKeyFrame) {
  ASSERT_TRUE(Start());
  const Bytes small = Record(10, false, 1);  // 10 bytes buffered
  const Bytes key = Record(300, true, 2);
  EXPECT_EQ(Step(small), CRecordSaver::StepResult::Saved);
  EXPECT_EQ(FileSize(path_), 256);
  EXPECT_EQ(Step(key), CRecordSaver::StepResult::Saved);
  EXPECT_EQ(FileSize(path_), 266);  // the 10 bytes, not the key frame
  // A key frame with nothing buffered writes nothing.
  ASSERT_TRUE(saver_.Stop());
  ASSERT_TRUE(Start());
  EXPECT_EQ(Step(key), CRecordSaver::StepResult::Saved);
  EXPECT_EQ(FileSize(path_), 256);
  EXPECT_TRUE(saver_.Stop());
  Bytes want = header_;
  want.insert(want.end(), key.begin(), key.end());
  EXPECT_TRUE(ReadFile(path_) == want);
}

TEST_F(SaverTest, AStreamWithoutKeyFramesIsWrittenInPiecesUnderOneMebibyte) {
  ASSERT_TRUE(Start());
  Bytes want = header_;
  const uint32_t length = 200028;  // five fit in the buffer, the sixth does not
  for (int i = 0; i < 11; ++i) {
    const Bytes r = Record(length, false, static_cast<uint8_t>(i));
    ASSERT_EQ(Step(r), CRecordSaver::StepResult::Saved);
    want.insert(want.end(), r.begin(), r.end());
    const long flushed = 256 + (i / 5) * 5L * length;
    EXPECT_EQ(FileSize(path_), flushed) << "after record " << i;
  }
  EXPECT_TRUE(saver_.Saving());
  EXPECT_TRUE(saver_.Stop());
  EXPECT_FALSE(saver_.Saving());
  EXPECT_TRUE(ReadFile(path_) == want);
}

TEST_F(SaverTest, AFailedWriteEndsSaving) {
  ASSERT_TRUE(Start());
  FileSizeLimit limit(256 + 100);
  EXPECT_EQ(Step(Record(200, false, 1)), CRecordSaver::StepResult::Saved);
  EXPECT_EQ(Step(Record(100, true, 2)), CRecordSaver::StepResult::WriteFailed);
  EXPECT_FALSE(saver_.Saving());
  EXPECT_EQ(Step(Record(100, false, 3)), CRecordSaver::StepResult::NotSaving);
  EXPECT_TRUE(saver_.Stop());  // nothing was open any more
}

TEST_F(SaverTest, AFailedLastWriteIsReportedByStop) {
  ASSERT_TRUE(Start());
  FileSizeLimit limit(256 + 100);
  EXPECT_EQ(Step(Record(200, false, 1)), CRecordSaver::StepResult::Saved);
  EXPECT_FALSE(saver_.Stop());
  EXPECT_FALSE(saver_.Saving());
  EXPECT_TRUE(saver_.Stop());
}

TEST_F(SaverTest, TalkRecordsAreWrittenAtOnce) {
  ASSERT_TRUE(Start());
  const Bytes r = Record(316, false, 7);
  EXPECT_EQ(saver_.WriteThrough(r.data(), 316), CRecordSaver::StepResult::Saved);
  EXPECT_EQ(FileSize(path_), 256 + 316);
  {
    FileSizeLimit limit(256 + 400);
    EXPECT_EQ(saver_.WriteThrough(r.data(), 316), CRecordSaver::StepResult::WriteFailed);
  }
  EXPECT_FALSE(saver_.Saving());
  EXPECT_TRUE(saver_.Stop());
}

TEST_F(SaverTest, StartRefusals) {
  EXPECT_FALSE(saver_.Start(nullptr, header_.data(), 256));
  EXPECT_FALSE(saver_.Start("/dev/full", header_.data(), 256));
  EXPECT_FALSE(saver_.Saving());
  EXPECT_TRUE(saver_.Stop());
  // A failed start after a running one has still ended the running one, flushed.
  ASSERT_TRUE(Start());
  const Bytes r = Record(64, false, 9);
  EXPECT_EQ(Step(r), CRecordSaver::StepResult::Saved);
  EXPECT_FALSE(saver_.Start(nullptr, header_.data(), 256));  // changes nothing
  EXPECT_TRUE(saver_.Saving());
  EXPECT_FALSE(saver_.Start("/nonexistent-dir/x.qel", header_.data(), 256));
  EXPECT_FALSE(saver_.Saving());
  EXPECT_EQ(FileSize(path_), 256 + 64);
}

}  // namespace
}  // namespace qel::client::testing

namespace qel::client::testing {
namespace {

// The OSD re-reads the channel configuration only when the session's cache
// changed: a configuration changed on the device while the view runs still
// reaches the title and masks drawn.
TEST_F(DisplayTest, OsdFollowsAChannelConfigurationChangedMidStream) {
  qel::sim::DeviceProfile p = Profile(4, false);
  {
    ScopedEnv beat("QEL_CLIENT_TEST_KEEPALIVE_MS", "20,20");
    LogInTo(p);
  }
  StartView(1);
  {
    Picture picture(352, 288);
    Draw(&picture, 0);
    Expected e;
    e.masks = {{10, 20, 50, 60}};
    e.time = "1970-01-01 00:00:00";
    e.title = "Gate";
    ExpectPicture(picture, e);
  }
  p.channelConfig = {{"Door", {{1, 2, 3, 4}}}, {"Yard", {}}, {"Hall", {{5, 6, 7, 8}}}};
  sim_.SetProfile(p);
  sim_.SetChangeCounter(2);
  ASSERT_TRUE(WaitForCode(proto::CMD_GET_CHANNEL_CONFIG, 2));
  // The keep-alive after the read shows that the read was stored.
  ASSERT_TRUE(WaitForCode(proto::CMD_KEEPALIVE, Count(proto::CMD_KEEPALIVE) + 1));
  ASSERT_TRUE(collector_.WaitFrames(collector_.Frames().size() + 3));
  {
    Picture picture(352, 288);
    Draw(&picture, 0);
    Expected e;
    e.masks = {{1, 2, 3, 4}};
    e.time = "1970-01-01 00:00:00";
    e.title = "Door";
    ExpectPicture(picture, e);
  }
}

}  // namespace
}  // namespace qel::client::testing
