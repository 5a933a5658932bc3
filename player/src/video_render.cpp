#include "video_render.h"

#include "qel/window.h"

namespace qel::player {

bool CVideoRender::Open(HWND hwnd) {
  if (hwnd != nullptr && !qel::IsWindow(hwnd)) return false;
  std::lock_guard<std::mutex> lock(windowLock_);
  window_ = hwnd;
  return true;
}

void CVideoRender::Close() {
  std::lock_guard<std::mutex> lock(windowLock_);
  window_ = nullptr;
  hasPicture_ = false;
}

void CVideoRender::SetDrawFun(PlayerDrawFun fn, intptr_t user) {
  std::lock_guard<std::recursive_mutex> lock(drawLock_);
  drawFn_ = fn;
  drawUser_ = fn ? user : 0;
}

void CVideoRender::SetWndHookFun(PlayerWndHookFun fn, intptr_t user) {
  std::lock_guard<std::recursive_mutex> lock(hookLock_);
  hookFn_ = fn;
  hookUser_ = fn ? user : 0;
}

bool CVideoRender::Refresh() {
  std::lock_guard<std::mutex> lock(windowLock_);
  return !hasPicture_;
}

bool CVideoRender::CaptureBmp(const char* path) {
  if (path == nullptr) return false;
  std::lock_guard<std::mutex> lock(windowLock_);
  return hasPicture_;
}

}  // namespace qel::player
