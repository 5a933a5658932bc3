// The renderer of one player. It owns the player's decoder and its 4 MB
// picture memory and a 704 x 576-capable YV12 picture buffer. The decoder
// hands each picture out in place, in its picture memory; the picture is
// copied into the buffer only when it is asked for there (decode callback)
// and before frames that may lay the decoder's pictures out anew (a VOL). A
// present converts and stretches the picture to the window's client size.
// When nothing draws on it, it goes straight into the surface of the window
// the hook names, where the host offers one. Otherwise it goes into an RGB32
// back image; the drawing callback draws on a drawing context over the image
// (under the draw lock), then the analysis overlay, then the window hook runs
// and the image is handed to the host of the target window. It also writes
// BMP still pictures.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QELPlayer.h"
#include "qel/sync.h"
#include "yv12_stretch.h"

class CMpeg4Decoder;

namespace qel::player {

class CVideoRender {
 public:
  // The picture buffer: Y (stride 704) at 0, V at 405504, U at 506880 (strides 352).
  static constexpr uint32_t kPictureBufferSize = 655360;
  static constexpr int kMaxWidth = 704;
  static constexpr int kMaxHeight = 576;
  static constexpr uint32_t kOffsetV = 704 * 576;
  static constexpr uint32_t kOffsetU = kOffsetV + 352 * 288;

  explicit CVideoRender(int port);
  ~CVideoRender();
  CVideoRender(const CVideoRender&) = delete;
  CVideoRender& operator=(const CVideoRender&) = delete;

  // Creates the decoder and attaches to hwnd (NULL: decoding without display).
  // False when the window is not a live window of the registry or the decoder
  // cannot be created.
  bool Open(HWND hwnd);
  void Close();
  // A new decoder for a new picture size; false when it cannot be created.
  bool RecreateDecoder();

  // Decodes one frame into the picture buffer; true when a picture came out.
  bool Decode(const uint8_t* data, uint32_t size);
  // The decoder gives a picture out only when the next VOP comes (it runs one
  // reference picture behind): at the end of a stream it still holds the
  // last one. Takes that picture into the picture buffer; false when none is held.
  bool TakeHeldPicture();
  // The last picture in the picture buffer's layout, copied there first when
  // the decoder still holds it in place.
  uint8_t* PictureBuffer();
  bool HasPicture() const { return hasPicture_.load(); }
  void PictureSize(int* width, int* height) const;

  void SetDrawFun(PlayerDrawFun fn, intptr_t user);
  void SetWndHookFun(PlayerWndHookFun fn, intptr_t user);
  // Keeps a copy of an analysis record (size 0: nothing to draw).
  void SetOverlay(const uint8_t* record, uint32_t size);

  void SetOsdTime(uint32_t seconds) { osdTime_.store(seconds); }
  uint32_t OsdTime() const { return osdTime_.load(); }

  // Shows the last picture in the window (or the hook's target). False when
  // there is no picture, no window, or the host did not take it.
  bool Present();
  // Writes the picture shown as a 24-bit BMP (704 x 576 for pictures larger
  // than 352 x 288, else 352 x 288). With a drawing callback the picture
  // includes what it drew; waitPresent first lets a present in progress
  // finish (up to a time-out). False without a window or picture; a failed
  // write leaves no file behind.
  bool CaptureBmp(const char* path, bool waitPresent);

 private:
  // Decodes size bytes (0: takes the held picture) into the picture buffer.
  bool DecodeInto(const uint8_t* data, uint32_t size);
  Yv12View PictureView() const;
  // The picture buffer's planes (no size).
  Yv12View BufferView() const;
  // Under the surface lock: copies a picture the decoder holds in place into
  // the picture buffer and shows it from there.
  void KeepPictureInBuffer();
  // Converts the picture into the back image, sized width x height.
  void StretchIntoBack(int width, int height);
  // Runs the window hook on the window; the window the picture goes to.
  HWND HookTarget();

  const int port_;
  std::unique_ptr<uint8_t[]> workArea_;
  // Zeroed by calloc: pages no picture size reaches (a 352 x 288 picture
  // uses a third of the buffer) are zero without being written or resident.
  struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeBytes> picture_;
  CMpeg4Decoder* decoder_ = nullptr;  // used by the decode thread only, after Open

  // Guards the window, the picture size and the back image against capture
  // and re-opening; held for a whole present.
  mutable std::mutex surfaceLock_;
  HWND window_ = nullptr;
  HWND target_ = nullptr;
  bool display_ = false;
  int picWidth_ = 0;
  int picHeight_ = 0;
  // Where the last picture is: the picture buffer or the decoder's picture
  // memory (shown_.y outside the buffer).
  Yv12View shown_;
  std::atomic<bool> hasPicture_{false};
  std::vector<uint32_t> back_;
  int backWidth_ = 0;
  int backHeight_ = 0;
  // The back image holds the picture last shown; false after a present that
  // went straight into the window's surface.
  bool backShown_ = false;
  CYv12Stretcher stretcher_;
  qel::Event presentDone_{true, true};

  std::recursive_mutex drawLock_;
  PlayerDrawFun drawFn_ = nullptr;
  intptr_t drawUser_ = 0;
  std::recursive_mutex hookLock_;
  // The thread inside Present (surfaceLock_ held), for a hook changed from its callbacks.
  std::atomic<std::thread::id> presentingThread_{};
  PlayerWndHookFun hookFn_ = nullptr;
  intptr_t hookUser_ = 0;
  std::mutex overlayLock_;
  std::vector<uint8_t> overlay_;
  std::atomic<uint32_t> osdTime_{0};
};

}  // namespace qel::player
