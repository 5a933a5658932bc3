#include "qel/window.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace qel {
namespace {

constexpr uint32_t kLongMs = 10000;

TEST(WindowRegistry, HandlesAreNeverZeroNorReused) {
  std::set<HWND> seen;
  for (int i = 0; i < 200; ++i) {
    HeadlessWindow w(16, 16);
    ASSERT_NE(w.hwnd(), nullptr);
    EXPECT_TRUE(seen.insert(w.hwnd()).second) << "handle reused";
    EXPECT_TRUE(IsWindow(w.hwnd()));
  }
  for (HWND h : seen) EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(IsWindow(nullptr));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(~uintptr_t{0})));
}

TEST(WindowRegistry, PostsQueueInOrderAndFailAfterDestroy) {
  HeadlessWindow w(320, 240);
  EXPECT_TRUE(PostWindowMessage(w.hwnd(), 0x400, 1, -1));
  EXPECT_TRUE(PostWindowMessage(w.hwnd(), 0x401, 2, 3));
  auto msgs = w.TakeMessages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].msg, 0x400u);
  EXPECT_EQ(msgs[0].wParam, 1u);
  EXPECT_EQ(msgs[0].lParam, -1);
  EXPECT_EQ(msgs[1].msg, 0x401u);
  EXPECT_TRUE(w.TakeMessages().empty());

  const HWND h = w.hwnd();
  w.Destroy();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostWindowMessage(h, 0x400, 0, 0));
  EXPECT_TRUE(w.TakeMessages().empty());
  int cx = 0, cy = 0;
  EXPECT_FALSE(GetWindowClientSize(h, &cx, &cy));
  EXPECT_FALSE(IsWindowVisible(h));
}

TEST(WindowRegistry, AnswersSizeRectAndVisibility) {
  HeadlessWindow w(320, 240);
  int cx = 0, cy = 0;
  ASSERT_TRUE(GetWindowClientSize(w.hwnd(), &cx, &cy));
  EXPECT_EQ(cx, 320);
  EXPECT_EQ(cy, 240);
  w.Resize(704, 576);
  RECT r{};
  ASSERT_TRUE(GetWindowScreenRect(w.hwnd(), &r));
  EXPECT_EQ(r.right - r.left, 704);
  EXPECT_EQ(r.bottom - r.top, 576);
  EXPECT_TRUE(IsWindowVisible(w.hwnd()));
  w.SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(w.hwnd()));
  EXPECT_FALSE(GetWindowClientSize(w.hwnd(), nullptr, &cy));
}

TEST(WindowRegistry, PresentCopiesThePictureTightlyAndSkipsHiddenWindows) {
  HeadlessWindow w(3, 2);
  // 3 x 2 pixels in rows of 4 pixels (a padded stride).
  const std::vector<uint32_t> padded = {1, 2, 3, 0xDEAD, 4, 5, 6, 0xBEEF};
  w.SetVisible(false);
  EXPECT_FALSE(PresentToWindow(w.hwnd(), padded.data(), 3, 2, 16));
  EXPECT_EQ(w.PresentedCount(), 0);

  w.SetVisible(true);
  EXPECT_TRUE(PresentToWindow(w.hwnd(), padded.data(), 3, 2, 16));
  EXPECT_EQ(w.PresentedCount(), 1);
  int pw = 0, ph = 0;
  EXPECT_EQ(w.LastPicture(&pw, &ph), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(pw, 3);
  EXPECT_EQ(ph, 2);

  EXPECT_FALSE(PresentToWindow(w.hwnd(), padded.data(), 3, 2, 8));  // stride shorter than a row
  EXPECT_FALSE(PresentToWindow(w.hwnd(), nullptr, 3, 2, 16));
  const HWND h = w.hwnd();
  w.Destroy();
  EXPECT_FALSE(PresentToWindow(h, padded.data(), 3, 2, 16));
  EXPECT_EQ(w.PresentedCount(), 1);
}

TEST(WindowRegistry, EachPresentShowsItsOwnPictureWhateverTheSizesBefore) {
  // The window reuses its buffers between presents: every present must still
  // show exactly its own pixels, after a larger, a smaller or an equal one.
  struct Shot {
    int width, height, strideBytes;
    uint32_t base;
  };
  const Shot shots[] = {{4, 3, 16, 100}, {4, 3, 20, 200}, {2, 2, 8, 300}, {5, 4, 24, 400}, {5, 4, 20, 500}};
  HeadlessWindow w(8, 8);
  for (const Shot& s : shots) {
    const int rowPixels = s.strideBytes / 4;
    std::vector<uint32_t> image(static_cast<size_t>(rowPixels) * s.height, 0xFFFFFFFFu);
    std::vector<uint32_t> want;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        image[static_cast<size_t>(y) * rowPixels + x] = s.base + static_cast<uint32_t>(y * s.width + x);
        want.push_back(s.base + static_cast<uint32_t>(y * s.width + x));
      }
    }
    ASSERT_TRUE(PresentToWindow(w.hwnd(), image.data(), s.width, s.height, s.strideBytes));
    int pw = 0, ph = 0;
    EXPECT_EQ(w.LastPicture(&pw, &ph), want) << "picture " << s.base;
    EXPECT_EQ(pw, s.width);
    EXPECT_EQ(ph, s.height);
  }
  EXPECT_EQ(w.PresentedCount(), 5);
}

TEST(WindowRegistry, WaitMessageReceivesAPostFromAnotherThread) {
  HeadlessWindow w(10, 10);
  PostedMessage m{};
  EXPECT_FALSE(w.WaitMessage(&m, 0));
  std::thread poster([h = w.hwnd()] { PostWindowMessage(h, 0x0410, 7, 8); });
  ASSERT_TRUE(w.WaitMessage(&m, kLongMs));
  poster.join();
  EXPECT_EQ(m.msg, 0x0410u);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 8);
  EXPECT_TRUE(w.TakeMessages().empty());
}

// A host that records the calls it gets.
class RecordingHost : public WindowHost {
 public:
  void Post(UINT msg, WPARAM, LPARAM) override { posted.push_back(msg); }
  bool ClientSize(int* w, int* h) override {
    *w = 1;
    *h = 1;
    return true;
  }
  bool ScreenRect(RECT* r) override {
    *r = RECT{10, 20, 11, 21};
    return true;
  }
  bool Visible() override { return true; }
  void Present(const uint32_t*, int, int, int) override { ++presents; }

  std::vector<UINT> posted;
  int presents = 0;
};

TEST(WindowRegistry, ReleasesTheHostOnUnregister) {
  auto host = std::make_shared<RecordingHost>();
  std::weak_ptr<RecordingHost> watch = host;
  const HWND h = RegisterWindow(host);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(PostWindowMessage(h, 5, 0, 0));
  RECT r{};
  ASSERT_TRUE(GetWindowScreenRect(h, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(host->posted, std::vector<UINT>{5});
  host.reset();
  EXPECT_FALSE(watch.expired());  // the registry keeps it while registered
  UnregisterWindow(h);
  EXPECT_TRUE(watch.expired());
  UnregisterWindow(h);  // twice is harmless
  EXPECT_EQ(RegisterWindow(nullptr), nullptr);
}

TEST(WindowRegistry, ManyThreadsRegisterAndPostAtOnce) {
  HeadlessWindow target(1, 1);
  std::vector<std::thread> threads;
  std::vector<std::vector<HWND>> handles(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        HeadlessWindow w(1, 1);
        handles[t].push_back(w.hwnd());
        PostWindowMessage(target.hwnd(), static_cast<UINT>(t), 0, 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<HWND> all;
  for (auto& v : handles) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 400u);
  EXPECT_EQ(target.TakeMessages().size(), 400u);
}

}  // namespace
}  // namespace qel
