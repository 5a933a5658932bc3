/*
 * Tests the window registry: RegisterWindow maps a WindowHost to a handle, and the free functions
 * look the handle up and forward to that host. They refuse once the handle is gone. HeadlessWindow
 * is such a host, registered while it lives; it queues posted messages and keeps the last picture
 * presented and a present count. PresentToWindow copies a strided picture into a tight one.
 * WindowSurface instead lends a buffer that is filled in place and shown by one Present; the
 * window stays locked against other presents meanwhile.
 */
#include "qel/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace qel {
namespace {

constexpr uint32_t kLongMs = 10000;

// Each window is destroyed at the end of its iteration, yet every handle must be new. None may
// still count as a window after the loop.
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
  // The lParam of -1 must come back negative.
  EXPECT_TRUE(PostWindowMessage(w.hwnd(), 0x400, 1, -1));
  EXPECT_TRUE(PostWindowMessage(w.hwnd(), 0x401, 2, 3));
  auto msgs = w.TakeMessages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].msg, 0x400u);
  EXPECT_EQ(msgs[0].wParam, 1u);
  EXPECT_EQ(msgs[0].lParam, -1);
  EXPECT_EQ(msgs[1].msg, 0x401u);
  // TakeMessages drains the queue, so a second call returns nothing.
  EXPECT_TRUE(w.TakeMessages().empty());

  const HWND h = w.hwnd();
  // After Destroy, every call on the old handle refuses.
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
  // A null output pointer is refused even on a live window.
  EXPECT_FALSE(GetWindowClientSize(w.hwnd(), nullptr, &cy));
}

TEST(WindowRegistry, PresentCopiesThePictureTightlyAndSkipsHiddenWindows) {
  // The stride is 16 bytes, or four pixels, for a width of three. The fourth value of each row is
  // padding and must not appear in the picture.
  HeadlessWindow w(3, 2);
  // 3 x 2 pixels in rows of 4 pixels (a padded stride).
  const std::vector<uint32_t> padded = {1, 2, 3, 0xDEAD, 4, 5, 6, 0xBEEF};
  w.SetVisible(false);
  // A hidden window takes no picture and the present is not counted.
  EXPECT_FALSE(PresentToWindow(w.hwnd(), padded.data(), 3, 2, 16));
  EXPECT_EQ(w.PresentedCount(), 0);

  w.SetVisible(true);
  EXPECT_TRUE(PresentToWindow(w.hwnd(), padded.data(), 3, 2, 16));
  EXPECT_EQ(w.PresentedCount(), 1);
  int pw = 0, ph = 0;
  EXPECT_EQ(w.LastPicture(&pw, &ph), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(pw, 3);
  EXPECT_EQ(ph, 2);

  // A stride of 8 bytes holds only two pixels, less than the width of three.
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
  // Each shot follows one of another size or stride: the same 4x3 with a wider stride, then a
  // smaller 2x2, a larger 5x4 padded, and the same 5x4 with a tight stride of 20 bytes.
  const Shot shots[] = {{4, 3, 16, 100}, {4, 3, 20, 200}, {2, 2, 8, 300}, {5, 4, 24, 400}, {5, 4, 20, 500}};
  HeadlessWindow w(8, 8);
  for (const Shot& s : shots) {
    // The padding pixels stay 0xFFFFFFFF, so any padding that leaks into the picture breaks the
    // match with want.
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
  // With a zero timeout on an empty queue, WaitMessage returns false at once.
  EXPECT_FALSE(w.WaitMessage(&m, 0));
  std::thread poster([h = w.hwnd()] { PostWindowMessage(h, 0x0410, 7, 8); });
  ASSERT_TRUE(w.WaitMessage(&m, kLongMs));
  poster.join();
  EXPECT_EQ(m.msg, 0x0410u);
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 8);
  // WaitMessage removed the message it returned from the queue.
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
  // The post reaches the host's Post, and the screen rect comes from ScreenRect.
  EXPECT_TRUE(PostWindowMessage(h, 5, 0, 0));
  RECT r{};
  ASSERT_TRUE(GetWindowScreenRect(h, &r));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(host->posted, std::vector<UINT>{5});
  host.reset();
  // The registry keeps its own shared reference until UnregisterWindow, and drops it there.
  EXPECT_FALSE(watch.expired());  // the registry keeps it while registered
  UnregisterWindow(h);
  EXPECT_TRUE(watch.expired());
  UnregisterWindow(h);  // twice is harmless
  // A null host gets no handle.
  EXPECT_EQ(RegisterWindow(nullptr), nullptr);
}

// Fills the surface's w x h pixels with base + index (and the mask).
std::vector<uint32_t> WriteSurface(const WindowSurface& s, int w, int h, uint32_t base) {
  std::vector<uint32_t> written;
  for (int y = 0; y < h; ++y) {
    // Rows are found through strideBytes, which may be more than w * 4. The value kept is the one
    // written, alphaMask() included.
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(s.pixels()) +
                                            static_cast<ptrdiff_t>(y) * s.strideBytes());
    for (int x = 0; x < w; ++x) {
      row[x] = (base + static_cast<uint32_t>(y * w + x)) | s.alphaMask();
      written.push_back(row[x]);
    }
  }
  return written;
}

TEST(WindowSurface, HeadlessSurfaceIsThePictureBufferAndCountsAsAPresent) {
  HeadlessWindow w(8, 8);
  const std::vector<uint32_t> padded = {1, 2, 3, 0xDEAD, 4, 5, 6, 0xBEEF};
  ASSERT_TRUE(PresentToWindow(w.hwnd(), padded.data(), 3, 2, 16));
  uint32_t* first = nullptr;
  for (uint32_t base : {100u, 200u}) {
    WindowSurface s(w.hwnd(), 3, 2);
    ASSERT_TRUE(s);
    // A headless surface has a tight stride (3 × 4 = 12 bytes) and no alpha mask.
    EXPECT_EQ(s.strideBytes(), 12);
    EXPECT_EQ(s.alphaMask(), 0u);
    // One buffer for every picture of a size: nothing allocated per picture.
    if (first == nullptr) first = s.pixels();
    EXPECT_EQ(s.pixels(), first);
    std::vector<uint32_t> written = WriteSurface(s, 3, 2, base);
    EXPECT_TRUE(s.Present());
    // After Present the surface tests false, and a second Present fails.
    EXPECT_FALSE(s);
    EXPECT_FALSE(s.Present()) << "a surface presents once";
    int pw = 0, ph = 0;
    EXPECT_EQ(w.LastPicture(&pw, &ph), written);
    EXPECT_EQ(pw, 3);
    EXPECT_EQ(ph, 2);
  }
  // One PresentToWindow and two surfaces make three presents.
  EXPECT_EQ(w.PresentedCount(), 3);
  // A present after a surface, and a surface of another size.
  ASSERT_TRUE(PresentToWindow(w.hwnd(), padded.data(), 3, 2, 16));
  EXPECT_EQ(w.LastPicture(nullptr, nullptr), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  WindowSurface big(w.hwnd(), 5, 4);
  ASSERT_TRUE(big);
  std::vector<uint32_t> written = WriteSurface(big, 5, 4, 300);
  EXPECT_TRUE(big.Present());
  int pw = 0, ph = 0;
  EXPECT_EQ(w.LastPicture(&pw, &ph), written);
  EXPECT_EQ(pw, 5);
  EXPECT_EQ(ph, 4);
  // The count adds one PresentToWindow and the 5x4 surface to the earlier three, making five.
  EXPECT_EQ(w.PresentedCount(), 5);
}

// No surface is given for a hidden window, a zero width, a negative height, a null handle, a host
// without surfaces, or a destroyed window. No such attempt counts as a present.
TEST(WindowSurface, NoSurfaceForHiddenGoneOrEmptyWindowsNorHostsWithout) {
  HeadlessWindow w(8, 8);
  w.SetVisible(false);
  EXPECT_FALSE(WindowSurface(w.hwnd(), 4, 4));
  w.SetVisible(true);
  EXPECT_FALSE(WindowSurface(w.hwnd(), 0, 4));
  EXPECT_FALSE(WindowSurface(w.hwnd(), 4, -1));
  EXPECT_FALSE(WindowSurface(nullptr, 4, 4));
  auto host = std::make_shared<RecordingHost>();
  const HWND h = RegisterWindow(host);
  {
    WindowSurface s(h, 1, 1);
    EXPECT_FALSE(s) << "a host offers no surface unless it says so";
    EXPECT_FALSE(s.Present());
  }
  EXPECT_EQ(host->presents, 0);
  UnregisterWindow(h);
  const HWND gone = w.hwnd();
  w.Destroy();
  WindowSurface s(gone, 4, 4);
  EXPECT_FALSE(s);
  EXPECT_FALSE(s.Present());
  EXPECT_EQ(w.PresentedCount(), 0);
}

TEST(WindowSurface, ADroppedSurfaceLeavesNoHalfWrittenPicture) {
  HeadlessWindow w(8, 8);
  const std::vector<uint32_t> pic = {1, 2, 3, 4};
  ASSERT_TRUE(PresentToWindow(w.hwnd(), pic.data(), 2, 2, 8));
  {
    WindowSurface s(w.hwnd(), 2, 2);
    ASSERT_TRUE(s);
    s.pixels()[0] = 99;
  }
  int pw = -1, ph = -1;
  // Dropping a surface without Present leaves no picture: an empty one sized 0x0, and the count
  // stays at 1.
  EXPECT_TRUE(w.LastPicture(&pw, &ph).empty());
  EXPECT_EQ(pw, 0);
  EXPECT_EQ(ph, 0);
  EXPECT_EQ(w.PresentedCount(), 1);
  // The window takes pictures as before.
  ASSERT_TRUE(PresentToWindow(w.hwnd(), pic.data(), 2, 2, 8));
  EXPECT_EQ(w.LastPicture(nullptr, nullptr), pic);
}

TEST(WindowSurface, AWindowDestroyedWhileLockedStaysSafeToWrite) {
  auto w = std::make_unique<HeadlessWindow>(8, 8);
  const HWND h = w->hwnd();
  WindowSurface s(h, 6, 5);
  ASSERT_TRUE(s);
  // The window goes away while the surface holds its lock. Writing to the surface and presenting
  // it still succeed, but no new surface is given for the old handle.
  w.reset();  // unregistered and released by its owner while the surface is locked
  EXPECT_FALSE(IsWindow(h));
  WriteSurface(s, 6, 5, 7);
  EXPECT_TRUE(s.Present()) << "a present under way finishes";
  EXPECT_FALSE(WindowSurface(h, 6, 5));
}

TEST(WindowSurface, APresentFromAnotherThreadWaitsForTheLockedSurface) {
  HeadlessWindow w(8, 8);
  const std::vector<uint32_t> later = {5, 6, 7, 8};
  std::thread presenter;
  std::vector<uint32_t> written;
  {
    WindowSurface s(w.hwnd(), 2, 2);
    ASSERT_TRUE(s);
    // This present starts while the surface holds the window. The final picture is later's and the
    // count is 2, which shows it waited for s.Present.
    presenter = std::thread([&] { PresentToWindow(w.hwnd(), later.data(), 2, 2, 8); });
    written = WriteSurface(s, 2, 2, 1);
    // Whenever the other present comes, it must not mix with this picture.
    EXPECT_TRUE(s.Present());
  }
  presenter.join();
  EXPECT_EQ(w.PresentedCount(), 2);
  EXPECT_EQ(w.LastPicture(nullptr, nullptr), later);
}

TEST(WindowSurface, ThreadsTakingTurnsAtOneWindowEachShowAWholePicture) {
  HeadlessWindow w(8, 8);
  // Each of 3 threads takes 2000 surfaces and fills all 16 pixels with its own mark. A failed
  // surface or any pixel that changes before Present counts as mixed.
  constexpr int kThreads = 3, kEach = 2000;
  std::atomic<int> mixed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        WindowSurface s(w.hwnd(), 4, 4);
        if (!s) {
          mixed.fetch_add(1);
          continue;
        }
        const uint32_t mark = static_cast<uint32_t>(t * kEach + i);
        for (int p = 0; p < 16; ++p) s.pixels()[p] = mark;
        for (int p = 0; p < 16; ++p) {
          if (s.pixels()[p] != mark) mixed.fetch_add(1);
        }
        s.Present();
      }
    });
  }
  // A lock lost between the threads would hang them: fail with a message instead.
  std::promise<void> joined;
  // A hung thread cannot be joined with a timeout, so a helper joins them all. std::abort ends the
  // run with a message rather than letting the test hang.
  std::thread joiner([&] {
    for (auto& th : threads) th.join();
    joined.set_value();
  });
  if (joined.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "threads locking one window's surface had not finished after 30 s\n");
    std::abort();
  }
  joiner.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(w.PresentedCount(), kThreads * kEach);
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
  // All 400 handles differ, even though each window was destroyed before the next was made and
  // four threads registered at once. Every one of the 400 posts reached the target.
  EXPECT_EQ(all.size(), 400u);
  EXPECT_EQ(target.TakeMessages().size(), 400u);
}

}  // namespace
}  // namespace qel
