// The renderer of one player: the window it shows pictures in, the drawing and
// window-hook callbacks, the OSD time of the picture shown, BMP capture.
//
// Pictures reach it once the decoder and the YV12 converter are in the engine;
// until then it attaches to a window and keeps its callbacks but has no picture
// to show, draw or capture.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "QELPlayer.h"

namespace qel::player {

class CVideoRender {
 public:
  explicit CVideoRender(int port) : port_(port) {}
  CVideoRender(const CVideoRender&) = delete;
  CVideoRender& operator=(const CVideoRender&) = delete;

  // Attaches to hwnd (NULL: frames are decoded without display). False when the
  // window is not a live window of the registry.
  bool Open(HWND hwnd);
  void Close();

  void SetDrawFun(PlayerDrawFun fn, intptr_t user);
  void SetWndHookFun(PlayerWndHookFun fn, intptr_t user);

  void SetOsdTime(uint32_t seconds) { osdTime_.store(seconds); }
  uint32_t OsdTime() const { return osdTime_.load(); }

  // Presents the last picture again; true when there is nothing to present.
  bool Refresh();
  // Writes the picture shown as a BMP file; false while no picture has been shown.
  bool CaptureBmp(const char* path);

 private:
  const int port_;
  std::mutex windowLock_;
  HWND window_ = nullptr;
  bool hasPicture_ = false;
  std::recursive_mutex drawLock_;
  PlayerDrawFun drawFn_ = nullptr;
  intptr_t drawUser_ = 0;
  std::recursive_mutex hookLock_;
  PlayerWndHookFun hookFn_ = nullptr;
  intptr_t hookUser_ = 0;
  std::atomic<uint32_t> osdTime_{0};
};

}  // namespace qel::player
