// The process-wide window registry. An HWND is an opaque handle to a window that
// some host registered: a Qt widget through the dialog kit, or a headless window
// for tests and toolkit-free applications. Handles are never reused while the
// process lives, so a stale handle is refused and never reaches another window.
// Every function here may be called from any thread.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>
#include "qel/wintypes.h"

namespace qel {

// What a host provides. Post must not block (queue the message and return).
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void Post(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual bool ClientSize(int* width, int* height) = 0;
  virtual bool ScreenRect(RECT* rect) = 0;
  virtual bool Visible() = 0;
  // A presented RGB32 picture (0x00RRGGBB per pixel). Hosts copy what they keep.
  virtual void Present(const uint32_t* pixels, int width, int height, int strideBytes) = 0;

  // Optional: the host's own picture memory for the next width x height
  // picture, so that a writer fills it in place instead of presenting a copy.
  // Gives the first row (rows strideBytes apart) and in *alphaMask the top
  // bits every written pixel must carry (0xFF000000 for a surface whose format
  // wants an opaque top byte, else 0); nullptr when the host offers none (the
  // default) or cannot take a picture now. A surface given stays locked
  // (presents and other locks wait) until UnlockSurface: presented true shows
  // what was written exactly as a Present of it would; false drops it.
  virtual uint32_t* LockSurface(int width, int height, int* strideBytes, uint32_t* alphaMask);
  virtual void UnlockSurface(bool presented);
};

HWND RegisterWindow(std::shared_ptr<WindowHost> host);
// After this the handle is refused everywhere; a present or post under way may still finish.
void UnregisterWindow(HWND hwnd);

bool IsWindow(HWND hwnd);
// Posts without waiting. False for an unknown or destroyed window.
bool PostWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool GetWindowClientSize(HWND hwnd, int* width, int* height);
bool GetWindowScreenRect(HWND hwnd, RECT* rect);
bool IsWindowVisible(HWND hwnd);
// Does nothing (and returns false) for a window that is gone or hidden.
bool PresentToWindow(HWND hwnd, const uint32_t* pixels, int width, int height, int strideBytes);

// A window's surface locked for writing one picture in place: empty when the
// window is gone or hidden or its host offers no surface (the writer then
// presents a picture of its own). The host is held while locked, so a window
// destroyed meanwhile stays safe to write. Present shows what was written;
// a surface destroyed without Present is dropped. One thread uses it.
class WindowSurface {
 public:
  WindowSurface(HWND hwnd, int width, int height);
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  explicit operator bool() const { return pixels_ != nullptr; }
  uint32_t* pixels() const { return pixels_; }
  int strideBytes() const { return strideBytes_; }
  // The top bits every written pixel must carry.
  uint32_t alphaMask() const { return alphaMask_; }
  // Unlocks and shows the picture; false when there was no surface.
  bool Present();

 private:
  void Unlock(bool presented);

  std::shared_ptr<WindowHost> host_;
  uint32_t* pixels_ = nullptr;
  int strideBytes_ = 0;
  uint32_t alphaMask_ = 0;
};

struct PostedMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// A window without a toolkit: a client size, a visibility flag, a queue of the
// messages posted to it, and a copy of the last picture presented. Its surface
// is that picture's buffer: a picture written there in place counts as
// presented on unlock; one dropped leaves the window without a picture.
class HeadlessWindow {
 public:
  HeadlessWindow(int width, int height);
  ~HeadlessWindow();  // unregisters the handle
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  void Destroy();  // unregisters now; the object stays readable
  void SetVisible(bool visible);
  void Resize(int width, int height);

  // Removes and returns every message posted so far.
  std::vector<PostedMessage> TakeMessages();
  // Waits up to timeoutMs for the next message and removes it.
  bool WaitMessage(PostedMessage* out, uint32_t timeoutMs);

  int PresentedCount() const;
  // The last presented picture, tightly packed (width x height RGB32); empty when none.
  std::vector<uint32_t> LastPicture(int* width, int* height) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  HWND hwnd_ = nullptr;
};

}  // namespace qel
