// The process-wide window registry and the headless window.
//
// Handles are sequence numbers (starting at 1) cast to HWND, so a handle is never
// 0 and never reused while the process lives. The registry holds the hosts as
// shared pointers and calls them outside its own lock: a host that is being
// unregistered stays alive until the call in progress returns.
#include "qel/window.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>

#include "handle_registry.h"

namespace qel {

namespace {

HandleRegistry<HWND, WindowHost>& TheRegistry() {
  // Never destroyed, so windows unregistered from static destructors stay safe.
  static auto* r = new HandleRegistry<HWND, WindowHost>;
  return *r;
}

std::shared_ptr<WindowHost> Find(HWND hwnd) { return TheRegistry().Find(hwnd); }

}  // namespace

HWND RegisterWindow(std::shared_ptr<WindowHost> host) {
  if (!host) return nullptr;
  return TheRegistry().Add(std::move(host));
}

void UnregisterWindow(HWND hwnd) {
  // Released here, after the registry's lock, in case the host's destructor calls back.
  TheRegistry().Remove(hwnd);
}

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

bool PostWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto host = Find(hwnd);
  if (!host) return false;
  host->Post(msg, wParam, lParam);
  return true;
}

bool GetWindowClientSize(HWND hwnd, int* width, int* height) {
  auto host = Find(hwnd);
  if (!host || width == nullptr || height == nullptr) return false;
  return host->ClientSize(width, height);
}

bool GetWindowScreenRect(HWND hwnd, RECT* rect) {
  auto host = Find(hwnd);
  if (!host || rect == nullptr) return false;
  return host->ScreenRect(rect);
}

bool IsWindowVisible(HWND hwnd) {
  auto host = Find(hwnd);
  return host && host->Visible();
}

bool PresentToWindow(HWND hwnd, const uint32_t* pixels, int width, int height, int strideBytes) {
  if (pixels == nullptr || width <= 0 || height <= 0 ||
      static_cast<int64_t>(strideBytes) < static_cast<int64_t>(width) * 4) {
    return false;
  }
  auto host = Find(hwnd);
  if (!host || !host->Visible()) return false;
  host->Present(pixels, width, height, strideBytes);
  return true;
}

uint32_t* WindowHost::LockSurface(int, int, int*, uint32_t*) { return nullptr; }

void WindowHost::UnlockSurface(bool) {}

WindowSurface::WindowSurface(HWND hwnd, int width, int height) {
  if (width <= 0 || height <= 0) return;
  auto host = Find(hwnd);
  if (!host || !host->Visible()) return;
  int stride = 0;
  uint32_t alpha = 0;
  uint32_t* pixels = host->LockSurface(width, height, &stride, &alpha);
  if (pixels == nullptr) return;
  host_ = std::move(host);
  pixels_ = pixels;
  strideBytes_ = stride;
  alphaMask_ = alpha;
}

WindowSurface::~WindowSurface() { Unlock(false); }

bool WindowSurface::Present() {
  if (!host_) return false;
  Unlock(true);
  return true;
}

void WindowSurface::Unlock(bool presented) {
  if (!host_) return;
  host_->UnlockSurface(presented);
  host_.reset();
  pixels_ = nullptr;
}

struct HeadlessWindow::State : WindowHost {
  mutable std::mutex mu;
  std::condition_variable cv;
  int width = 0;
  int height = 0;
  bool visible = true;
  std::deque<PostedMessage> messages;
  int presented = 0;
  int picWidth = 0;
  int picHeight = 0;
  // Presents copy into this buffer in place, under the lock: one of the same
  // size neither allocates nor clears memory. A locked surface is this buffer,
  // written while the lock stays held (locked).
  std::vector<uint32_t> picture;
  std::unique_lock<std::mutex> locked;
  int lockedWidth = 0;
  int lockedHeight = 0;

  void Post(UINT msg, WPARAM wParam, LPARAM lParam) override {
    {
      std::lock_guard<std::mutex> lk(mu);
      messages.push_back({msg, wParam, lParam});
    }
    cv.notify_all();
  }
  bool ClientSize(int* w, int* h) override {
    std::lock_guard<std::mutex> lk(mu);
    *w = width;
    *h = height;
    return true;
  }
  bool ScreenRect(RECT* rect) override {
    std::lock_guard<std::mutex> lk(mu);
    *rect = RECT{0, 0, width, height};
    return true;
  }
  bool Visible() override {
    std::lock_guard<std::mutex> lk(mu);
    return visible;
  }
  void Present(const uint32_t* pixels, int w, int h, int strideBytes) override {
    std::lock_guard<std::mutex> lk(mu);
    if (Buffer(w, h) == nullptr) return;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    const auto* src = reinterpret_cast<const unsigned char*>(pixels);
    if (strideBytes == w * 4) {
      std::memcpy(picture.data(), src, count * 4);
    } else {
      for (int y = 0; y < h; ++y) {
        std::memcpy(picture.data() + static_cast<size_t>(y) * static_cast<size_t>(w),
                    src + static_cast<ptrdiff_t>(y) * strideBytes, static_cast<size_t>(w) * 4);
      }
    }
    Shown(w, h);
  }
  uint32_t* LockSurface(int w, int h, int* strideBytes, uint32_t* alphaMask) override {
    std::unique_lock<std::mutex> lk(mu);
    uint32_t* pixels = Buffer(w, h);
    if (pixels == nullptr) return nullptr;
    *strideBytes = w * 4;
    *alphaMask = 0;
    lockedWidth = w;
    lockedHeight = h;
    locked = std::move(lk);
    return pixels;
  }
  // Called by the thread that locked.
  void UnlockSurface(bool presented) override {
    if (!locked) return;
    if (presented) {
      Shown(lockedWidth, lockedHeight);
    } else {
      // Partly written: no picture rather than a mixed one.
      picture.clear();
      picWidth = picHeight = 0;
    }
    // Emptied while still held: the next locker writes the member only once
    // the mutex is released.
    std::unique_lock<std::mutex> release = std::move(locked);
  }

  // Lock held. The buffer sized for a w x h picture; null when the window
  // was hidden between the registry's check and now.
  uint32_t* Buffer(int w, int h) {
    if (!visible) return nullptr;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (picture.size() != count) picture.resize(count);
    return picture.data();
  }
  // Lock held.
  void Shown(int w, int h) {
    picWidth = w;
    picHeight = h;
    ++presented;
  }
};

HeadlessWindow::HeadlessWindow(int width, int height) : state_(std::make_shared<State>()) {
  state_->width = width;
  state_->height = height;
  hwnd_ = RegisterWindow(state_);
}

HeadlessWindow::~HeadlessWindow() { Destroy(); }

void HeadlessWindow::Destroy() { UnregisterWindow(hwnd_); }

void HeadlessWindow::SetVisible(bool visible) {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->visible = visible;
}

void HeadlessWindow::Resize(int width, int height) {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->width = width;
  state_->height = height;
}

std::vector<PostedMessage> HeadlessWindow::TakeMessages() {
  std::lock_guard<std::mutex> lk(state_->mu);
  std::vector<PostedMessage> out(state_->messages.begin(), state_->messages.end());
  state_->messages.clear();
  return out;
}

bool HeadlessWindow::WaitMessage(PostedMessage* out, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(state_->mu);
  auto has = [this] { return !state_->messages.empty(); };
  if (timeoutMs == QEL_INFINITE) {
    state_->cv.wait(lk, has);
  } else if (!state_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), has)) {
    return false;
  }
  if (out) *out = state_->messages.front();
  state_->messages.pop_front();
  return true;
}

int HeadlessWindow::PresentedCount() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  return state_->presented;
}

std::vector<uint32_t> HeadlessWindow::LastPicture(int* width, int* height) const {
  std::lock_guard<std::mutex> lk(state_->mu);
  if (width) *width = state_->picWidth;
  if (height) *height = state_->picHeight;
  return state_->picture;
}

}  // namespace qel
