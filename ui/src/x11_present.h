// Pictures drawn into a native X11 window straight from the presenting thread,
// on a connection to the X server of the kit's own (the UI thread's connection
// is never used), so that live video keeps moving while the UI thread is busy.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class QImage;
class QRegion;

namespace qel::ui {

// Pixels painted over every picture (what a window draws on top of its video),
// as runs of premultiplied ARGB pixels with some coverage.
struct PictureOverlay {
  struct Run {
    int x, y;
    std::vector<uint32_t> pixels;
  };
  int width = 0, height = 0;
  std::vector<Run> runs;

  // The runs of an ARGB32-premultiplied image: every pixel with some alpha.
  static std::shared_ptr<const PictureOverlay> FromImage(const QImage& image);
  // Blends the runs over an RGB32 picture of the overlay's size.
  void Apply(uint32_t* pixels, int width, int height, int strideBytes) const;
};

// True when the application's platform is X11 and the kit's connection to the
// same server is open (opened on first call; UI thread).
bool X11PresentAvailable();

// Sets a native window's shape (X Shape extension, bounding region) to the
// region, in the window's device pixels; an empty region removes the shape
// (the whole window). Sent on the kit's connection, which the presenting
// threads put their pictures on: the server carries out requests of one
// connection in order, so every picture put after the call returns is
// clipped to the new shape, without waiting for the server. Any thread.
void ShapeX11Window(uint32_t window, const QRegion& shape);
// Waits until the X server has carried out every request the application's
// own connection (the UI thread's) has made so far: a native window Qt has
// just made then exists for the kit's connection too. UI thread.
void WaitForQtRequests();

// One window's drawing state on the kit's connection (graphics context,
// shared-memory image). One presenting thread at a time.
class X11Target {
 public:
  X11Target();
  ~X11Target();
  X11Target(const X11Target&) = delete;
  X11Target& operator=(const X11Target&) = delete;

  // Draws an RGB32 picture over the whole window, width x height device
  // pixels, scaled to it as QPainter::drawImage(rect, picture) scales without
  // smoothing (nearest pixel); the overlay (when given and of the window's
  // size) over it. False when the window cannot be drawn this way (a depth or
  // byte order the picture does not match, the connection broken); the caller
  // then shows the picture another way.
  bool Put(uint32_t window, const QImage& picture, int width, int height, const PictureOverlay* overlay);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace qel::ui
