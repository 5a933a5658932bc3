#include "video_render.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "analysis_overlay.h"
#include "player_core.h"
#include "bmp_writer.h"
#include "qel/draw.h"
#include "qel/window.h"
#include "qel_decoder.h"

namespace qel::player {

namespace {
// How long a capture waits for a present in progress before it takes the picture.
constexpr uint32_t kCapturePresentWaitMs = 1000;

// The decoder's diagnostics go out through the player's debug printer, with
// its level and range, never straight to the caller's stderr.
void DecoderText(int level, const char* text) { PlayerDebug().Print(level, "%s", text); }

// Creates a decoder over the work area, its diagnostics routed as above.
CMpeg4Decoder* CreateDecoder(uint8_t* workArea) {
  DecoderSetMessageSink(&DecoderText);
  return DecoderCreate(CVideoRender::kMaxWidth, CVideoRender::kMaxHeight, workArea,
                       static_cast<int>(CVideoRender::kOffsetV), static_cast<int>(CVideoRender::kOffsetU),
                       CVideoRender::kMaxWidth, CVideoRender::kMaxWidth / 2);
}
}  // namespace

CVideoRender::CVideoRender(int port)
    : port_(port),
      workArea_(new uint8_t[DECODER_PICTURE_MEMORY_SIZE]),
      picture_(static_cast<uint8_t*>(std::calloc(kPictureBufferSize, 1))) {
  if (!picture_) throw std::bad_alloc();
  shown_ = BufferView();
}

Yv12View CVideoRender::BufferView() const {
  Yv12View v;
  uint8_t* pic = picture_.get();
  v.y = pic;
  v.v = pic + kOffsetV;
  v.u = pic + kOffsetU;
  v.strideY = kMaxWidth;
  v.strideU = v.strideV = kMaxWidth / 2;
  return v;
}

CVideoRender::~CVideoRender() { Close(); }

bool CVideoRender::Open(HWND hwnd) {
  Close();
  if (hwnd != nullptr && !qel::IsWindow(hwnd)) return false;
  CMpeg4Decoder* dec = CreateDecoder(workArea_.get());
  if (dec == nullptr) return false;
  std::lock_guard<std::mutex> lock(surfaceLock_);
  decoder_ = dec;
  window_ = hwnd;
  target_ = hwnd;
  display_ = hwnd != nullptr;
  return true;
}

void CVideoRender::Close() {
  std::lock_guard<std::mutex> lock(surfaceLock_);
  if (decoder_ != nullptr) DecoderDestroy(decoder_);
  decoder_ = nullptr;
  window_ = nullptr;
  target_ = nullptr;
  display_ = false;
  hasPicture_ = false;
  picWidth_ = picHeight_ = 0;
  shown_ = BufferView();
}

bool CVideoRender::RecreateDecoder() {
  // The new decoder lays its pictures out over the same memory only when a VOL
  // comes, and DecodeInto keeps the picture shown in place before that.
  CMpeg4Decoder* dec = CreateDecoder(workArea_.get());
  std::lock_guard<std::mutex> lock(surfaceLock_);
  if (decoder_ != nullptr) DecoderDestroy(decoder_);
  decoder_ = dec;
  return dec != nullptr;
}

bool CVideoRender::Decode(const uint8_t* data, uint32_t size) {
  // A length of 0 would tell the decoder that the stream has ended.
  if (size == 0) return false;
  return DecodeInto(data, size);
}

bool CVideoRender::TakeHeldPicture() { return DecodeInto(nullptr, 0); }

bool CVideoRender::DecodeInto(const uint8_t* data, uint32_t size) {
  if (decoder_ == nullptr) return false;
  // The surface lock keeps a capture or a present from reading a half-written
  // picture.
  std::lock_guard<std::mutex> lock(surfaceLock_);
  // Bytes that may lay the decoder's pictures out anew would take a picture
  // held in place with them, even when they give none.
  if (!DecoderKeepsPictures(data, static_cast<int>(size))) KeepPictureInBuffer();
  const Yv12View buffer = BufferView();
  DECODE_OUTPUT out{};
  out.planeY = const_cast<uint8_t*>(buffer.y);
  out.planeV = const_cast<uint8_t*>(buffer.v);
  out.planeU = const_cast<uint8_t*>(buffer.u);
  out.strideY = buffer.strideY;
  out.strideV = buffer.strideV;
  out.strideU = buffer.strideU;
  DecoderDecode(decoder_, data, static_cast<int>(size), 0, DECODE_IN_PLACE, &out);
  if (!out.ready || out.width <= 0 || out.height <= 0) return false;
  picWidth_ = out.width;
  picHeight_ = out.height;
  shown_.y = out.planeY;
  shown_.v = out.planeV;
  shown_.u = out.planeU;
  shown_.strideY = out.strideY;
  shown_.strideV = out.strideV;
  shown_.strideU = out.strideU;
  hasPicture_ = true;
  return true;
}

void CVideoRender::KeepPictureInBuffer() {
  const Yv12View buffer = BufferView();
  if (shown_.y == buffer.y) return;
  if (hasPicture_) {
    const Yv12View from = PictureView();
    auto copy = [](uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h) {
      for (int y = 0; y < h; ++y) {
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride,
                    src + static_cast<ptrdiff_t>(y) * srcStride, static_cast<size_t>(w));
      }
    };
    copy(const_cast<uint8_t*>(buffer.y), buffer.strideY, from.y, from.strideY, picWidth_, picHeight_);
    copy(const_cast<uint8_t*>(buffer.v), buffer.strideV, from.v, from.strideV, picWidth_ / 2, picHeight_ / 2);
    copy(const_cast<uint8_t*>(buffer.u), buffer.strideU, from.u, from.strideU, picWidth_ / 2, picHeight_ / 2);
  }
  shown_ = buffer;
}

uint8_t* CVideoRender::PictureBuffer() {
  std::lock_guard<std::mutex> lock(surfaceLock_);
  KeepPictureInBuffer();
  return picture_.get();
}

void CVideoRender::PictureSize(int* width, int* height) const {
  std::lock_guard<std::mutex> lock(surfaceLock_);
  if (width) *width = picWidth_;
  if (height) *height = picHeight_;
}

Yv12View CVideoRender::PictureView() const {
  Yv12View v = shown_;
  v.width = picWidth_;
  v.height = picHeight_;
  return v;
}

void CVideoRender::SetDrawFun(PlayerDrawFun fn, intptr_t user) {
  std::lock_guard<std::recursive_mutex> lock(drawLock_);
  drawFn_ = fn;
  drawUser_ = fn ? user : 0;
}

void CVideoRender::SetWndHookFun(PlayerWndHookFun fn, intptr_t user) {
  // A present in progress on another thread ends first: once the hook has
  // changed, no picture goes to the window the old hook named, so the caller
  // may clear that window. (A callback of this renderer's own present that
  // changes the hook does not wait for itself.)
  std::unique_lock<std::mutex> presenting(surfaceLock_, std::defer_lock);
  if (presentingThread_.load() != std::this_thread::get_id()) presenting.lock();
  std::lock_guard<std::recursive_mutex> lock(hookLock_);
  hookFn_ = fn;
  hookUser_ = fn ? user : 0;
}

void CVideoRender::SetOverlay(const uint8_t* record, uint32_t size) {
  std::lock_guard<std::mutex> lock(overlayLock_);
  if (record == nullptr || size == 0) {
    overlay_.clear();
  } else {
    overlay_.assign(record, record + size);
  }
}

void CVideoRender::StretchIntoBack(int width, int height) {
  if (width != backWidth_ || height != backHeight_) {
    back_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    backWidth_ = width;
    backHeight_ = height;
  }
  stretcher_.Stretch(PictureView(), back_.data(), width, height, width * 4);
  backShown_ = true;
}

HWND CVideoRender::HookTarget() {
  HWND target = window_;
  {
    std::lock_guard<std::recursive_mutex> hook(hookLock_);
    if (hookFn_ != nullptr) hookFn_(port_, &target, hookUser_);
  }
  target_ = target;
  return target;
}

bool CVideoRender::Present() {
  std::unique_lock<std::mutex> lock(surfaceLock_);
  presentingThread_.store(std::this_thread::get_id());
  struct Presenting {
    std::atomic<std::thread::id>& thread;
    ~Presenting() { thread.store(std::thread::id()); }
  } presenting{presentingThread_};
  if (!hasPicture_ || !display_) return false;
  int width = 0, height = 0;
  if (!GetWindowClientSize(window_, &width, &height) || width <= 0 || height <= 0) return false;
  bool drawing;
  {
    std::lock_guard<std::recursive_mutex> draw(drawLock_);
    drawing = drawFn_ != nullptr;
  }
  if (!drawing) {
    std::lock_guard<std::mutex> overlay(overlayLock_);
    drawing = !overlay_.empty();
  }
  presentDone_.Reset();
  if (!drawing) {
    // Nothing draws on the picture: it is converted straight into the target
    // window's own surface when its host offers one, with no copy.
    const HWND target = HookTarget();
    qel::WindowSurface surface(target, width, height);
    if (surface) {
      stretcher_.Stretch(PictureView(), surface.pixels(), width, height, surface.strideBytes(),
                         surface.alphaMask());
      backShown_ = false;
      presentDone_.Set();
      return surface.Present();
    }
    StretchIntoBack(width, height);
    presentDone_.Set();
    return PresentToWindow(target, back_.data(), width, height, width * 4);
  }
  StretchIntoBack(width, height);
  // A drawing context is made only when something draws on the image.
  HDC dc = CreateImageDC(back_.data(), width, height, width * 4);
  {
    std::lock_guard<std::recursive_mutex> draw(drawLock_);
    if (drawFn_ != nullptr && dc != nullptr) {
      drawFn_(port_, dc, osdTime_.load(), width, height, drawUser_);
    }
  }
  {
    std::lock_guard<std::mutex> overlay(overlayLock_);
    if (!overlay_.empty() && dc != nullptr) {
      DrawAnalysisOverlay(dc, width, height, overlay_.data(), overlay_.size());
    }
  }
  if (dc != nullptr) DeleteDC(dc);
  presentDone_.Set();
  return PresentToWindow(HookTarget(), back_.data(), width, height, width * 4);
}

bool CVideoRender::CaptureBmp(const char* path, bool waitPresent) {
  if (path == nullptr) return false;
  bool hasDraw;
  {
    std::lock_guard<std::recursive_mutex> draw(drawLock_);
    hasDraw = drawFn_ != nullptr;
  }
  if (hasDraw && waitPresent) presentDone_.Wait(kCapturePresentWaitMs);
  std::lock_guard<std::mutex> lock(surfaceLock_);
  if (!display_ || !hasPicture_) return false;
  const bool large = picWidth_ > 352 || picHeight_ > 288;
  const int w = large ? 704 : 352;
  const int h = large ? 576 : 288;
  std::vector<uint32_t> image(static_cast<size_t>(w) * h);
  if (hasDraw && backShown_) {
    // The back image as drawn by the callback and the overlay, stretched.
    for (int y = 0; y < h; ++y) {
      const uint32_t* src =
          back_.data() + static_cast<size_t>((int64_t{y} * backHeight_) / h) * backWidth_;
      for (int x = 0; x < w; ++x) {
        image[static_cast<size_t>(y) * w + x] = src[(int64_t{x} * backWidth_) / w];
      }
    }
  } else {
    CYv12Stretcher plain;
    plain.Stretch(PictureView(), image.data(), w, h, w * 4);
  }
  return WriteBmp24(path, image.data(), w, h, w * 4);
}

}  // namespace qel::player
