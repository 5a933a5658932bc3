// Internals shared by the drawing-context sources: the context record, the
// registry lookup that locks a context for one call, and the pixel helpers.
#pragma once
#include <cairo.h>

#include <memory>
#include <mutex>
#include <vector>

#include "qel/draw.h"

namespace qel::draw_internal {

struct Figure {
  std::vector<POINT> points;
  bool closed = false;
};

enum class PathState { None, Building, Ready };

struct DrawContext {
  std::mutex mu;
  bool alive = true;

  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes
  std::vector<uint32_t> owned;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;

  COLORREF textColor = 0;
  COLORREF bkColor = 0x00FFFFFF;
  int bkMode = OPAQUE;
  int charExtra = 0;
  int fontHeight = 0;
  double fontEm = 0;  // em size for fontHeight; 0 until worked out
  Pen pen;
  Brush brush;
  int rop = R2_COPYPEN;
  int fillMode = ALTERNATE;
  POINT pos{0, 0};
  PathState pathState = PathState::None;
  std::vector<Figure> path;

  ~DrawContext();
  void Release();  // drops Cairo and the owned image; the context is dead afterwards

  uint32_t* Row(int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                       static_cast<ptrdiff_t>(y) * stride);
  }
};

// The live context of a handle, locked for the duration of one call; empty when
// the handle is unknown or deleted.
class Locked {
 public:
  explicit Locked(HDC dc);
  explicit operator bool() const { return ctx_ != nullptr; }
  DrawContext* operator->() const { return ctx_.get(); }
  DrawContext& operator*() const { return *ctx_; }

 private:
  std::shared_ptr<DrawContext> ctx_;
  std::unique_lock<std::mutex> lock_;
};

// A rectangle clipped to the image; empty (and false) when nothing is left.
bool ClipToImage(const DrawContext& c, const RECT& in, RECT* out);
// Applies fn(pixel&) to every pixel of a rectangle (clipped to the image).
template <typename Fn>
void ForEachPixel(DrawContext& c, const RECT& rect, Fn fn) {
  RECT r;
  if (!ClipToImage(c, rect, &r)) return;
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = c.Row(y);
    for (int x = r.left; x < r.right; ++x) fn(row[x]);
  }
}

// Cairo writes 0xFF into the unused top byte of the pixels it paints; each
// Cairo drawing is bracketed by these so that the image keeps 0x00RRGGBB.
// The box is the drawing's extent in image coordinates.
void BeginCairo(DrawContext& c);
void EndCairo(DrawContext& c, double x1, double y1, double x2, double y2);
void SetCairoColor(cairo_t* cr, COLORREF color);

}  // namespace qel::draw_internal
