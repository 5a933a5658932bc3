// Drawing contexts: the registry of handles, the context's state, and the
// pixel operations done directly on the image (fills, inversion, xor, stretch).
//
// Handles are sequence numbers (starting at 1) cast to HDC, never reused. The
// registry holds contexts as shared pointers; a call finds its context, then
// holds the context's own lock for the whole call. DeleteDC removes the handle
// first and then takes that lock, so it returns only after a call in progress
// has finished with the image.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw_internal.h"
#include "handle_registry.h"

namespace qel {

namespace draw_internal {

namespace {

HandleRegistry<HDC, DrawContext>& TheRegistry() {
  // Never destroyed, so contexts deleted from static destructors stay safe.
  static auto* r = new HandleRegistry<HDC, DrawContext>;
  return *r;
}

}  // namespace

DrawContext::~DrawContext() { Release(); }

void DrawContext::Release() {
  alive = false;
  if (cr != nullptr) cairo_destroy(cr);
  if (surface != nullptr) cairo_surface_destroy(surface);
  cr = nullptr;
  surface = nullptr;
  pixels = nullptr;
  std::vector<uint32_t>().swap(owned);
}

Locked::Locked(HDC dc) : ctx_(TheRegistry().Find(dc)) {
  if (!ctx_) return;
  lock_ = std::unique_lock<std::mutex>(ctx_->mu);
  if (!ctx_->alive) {
    lock_.unlock();
    ctx_.reset();
  }
}

bool ClipToImage(const DrawContext& c, const RECT& in, RECT* out) {
  out->left = std::max<LONG>(in.left, 0);
  out->top = std::max<LONG>(in.top, 0);
  out->right = std::min<LONG>(in.right, c.width);
  out->bottom = std::min<LONG>(in.bottom, c.height);
  return out->left < out->right && out->top < out->bottom;
}

void BeginCairo(DrawContext& c) {
  // The caller may have written the image since the last call.
  cairo_surface_mark_dirty(c.surface);
  cairo_new_path(c.cr);
}

void EndCairo(DrawContext& c, double x1, double y1, double x2, double y2) {
  cairo_surface_flush(c.surface);
  // One pixel of margin around the extent, which Cairo reports in user units.
  const auto lo = [](double v) { return static_cast<LONG>(std::clamp(std::floor(v) - 1, -1.0, 40000.0)); };
  const auto hi = [](double v) { return static_cast<LONG>(std::clamp(std::ceil(v) + 1, -1.0, 40000.0)); };
  ForEachPixel(c, RECT{lo(x1), lo(y1), hi(x2), hi(y2)}, [](uint32_t& p) { p &= 0x00FFFFFFu; });
}

void SetCairoColor(cairo_t* cr, COLORREF color) {
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
}

namespace {

constexpr int kMaxSide = 32767;  // Cairo's image limit

std::shared_ptr<DrawContext> MakeContext(uint32_t* pixels, int width, int height, int stride) {
  auto ctx = std::make_shared<DrawContext>();
  ctx->pixels = pixels;
  ctx->width = width;
  ctx->height = height;
  ctx->stride = stride;
  ctx->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                     CAIRO_FORMAT_RGB24, width, height, stride);
  ctx->cr = cairo_create(ctx->surface);
  if (cairo_status(ctx->cr) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_set_antialias(ctx->cr, CAIRO_ANTIALIAS_NONE);
  return ctx;
}

// The previous value of a context field, replaced by v; fail when the context is unknown.
template <typename T, typename Field>
T Swap(HDC dc, Field field, T v, T fail) {
  Locked c(dc);
  if (!c) return fail;
  T old = (*c).*field;
  (*c).*field = v;
  return old;
}

// The end of a span that starts at `start` and is `len` long, kept within LONG.
LONG SpanEnd(int start, int len) {
  return static_cast<LONG>(std::min<int64_t>(int64_t{start} + len, INT32_MAX));
}

}  // namespace

}  // namespace draw_internal

using namespace draw_internal;

HDC CreateImageDC(uint32_t* pixels, int width, int height, int strideBytes) {
  if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      strideBytes % 4 != 0 || static_cast<int64_t>(strideBytes) < static_cast<int64_t>(width) * 4) {
    return nullptr;
  }
  auto ctx = MakeContext(pixels, width, height, strideBytes);
  return ctx ? TheRegistry().Add(std::move(ctx)) : nullptr;
}

HDC CreateMemoryDC(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  std::vector<uint32_t> image(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  auto ctx = MakeContext(image.data(), width, height, width * 4);
  if (!ctx) return nullptr;
  ctx->owned.swap(image);  // the buffer moves without reallocation
  return TheRegistry().Add(std::move(ctx));
}

bool DeleteDC(HDC dc) {
  std::shared_ptr<DrawContext> ctx = TheRegistry().Remove(dc);
  if (!ctx) return false;
  std::lock_guard<std::mutex> lk(ctx->mu);  // waits for a call in progress
  ctx->Release();
  return true;
}

bool IsDC(HDC dc) { return static_cast<bool>(Locked(dc)); }

bool GetDCPixels(HDC dc, std::vector<uint32_t>* pixels, int* width, int* height) {
  Locked c(dc);
  if (!c || pixels == nullptr || width == nullptr || height == nullptr) return false;
  pixels->resize(static_cast<size_t>(c->width) * static_cast<size_t>(c->height));
  for (int y = 0; y < c->height; ++y) {
    std::memcpy(pixels->data() + static_cast<size_t>(y) * static_cast<size_t>(c->width), c->Row(y),
                static_cast<size_t>(c->width) * 4);
  }
  *width = c->width;
  *height = c->height;
  return true;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  return Swap(dc, &DrawContext::textColor, color & 0x00FFFFFFu, kInvalidColor);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  return Swap(dc, &DrawContext::bkColor, color & 0x00FFFFFFu, kInvalidColor);
}

int SetBkMode(HDC dc, int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return Swap(dc, &DrawContext::bkMode, mode, 0);
}

int SetTextCharacterExtra(HDC dc, int extra) { return Swap(dc, &DrawContext::charExtra, extra, 0); }

Pen SelectPen(HDC dc, const Pen& pen) { return Swap(dc, &DrawContext::pen, pen, Pen{}); }

Brush SelectBrush(HDC dc, const Brush& brush) { return Swap(dc, &DrawContext::brush, brush, Brush{}); }

int SetROP2(HDC dc, int rop) {
  if (rop != R2_NOT && rop != R2_XORPEN && rop != R2_COPYPEN) return 0;
  return Swap(dc, &DrawContext::rop, rop, 0);
}

int SetPolyFillMode(HDC dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return Swap(dc, &DrawContext::fillMode, mode, 0);
}

bool FillRect(HDC dc, const RECT& rect, COLORREF color) {
  Locked c(dc);
  if (!c) return false;
  const uint32_t px = ColorRefToPixel(color);
  ForEachPixel(*c, rect, [px](uint32_t& p) { p = px; });
  return true;
}

bool InvertRect(HDC dc, const RECT& rect) {
  Locked c(dc);
  if (!c) return false;
  ForEachPixel(*c, rect, [](uint32_t& p) { p = ~p & 0x00FFFFFFu; });
  return true;
}

bool XorRect(HDC dc, const RECT& rect, COLORREF color) {
  Locked c(dc);
  if (!c) return false;
  const uint32_t px = ColorRefToPixel(color);
  ForEachPixel(*c, rect, [px](uint32_t& p) { p = (p ^ px) & 0x00FFFFFFu; });
  return true;
}

bool StretchBlt(HDC dc, int x, int y, int w, int h, const ImageView& src, int sx, int sy, int sw,
                int sh) {
  Locked c(dc);
  if (!c || w < 0 || h < 0 || sw < 0 || sh < 0 || src.pixels == nullptr || src.width <= 0 ||
      src.height <= 0 || src.strideBytes % 4 != 0 ||
      static_cast<int64_t>(src.strideBytes) < static_cast<int64_t>(src.width) * 4 ||
      sx < 0 || sy < 0 || static_cast<int64_t>(sx) + sw > src.width ||
      static_cast<int64_t>(sy) + sh > src.height) {
    return false;
  }
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return true;
  RECT r;
  if (!ClipToImage(*c, RECT{x, y, SpanEnd(x, w), SpanEnd(y, h)}, &r)) return true;
  // Destination pixel i takes the source pixel under its centre: (2i + 1) * sw / 2w.
  const auto pick = [](int64_t i, int64_t srcLen, int64_t dstLen) {
    return static_cast<int>((2 * i + 1) * srcLen / (2 * dstLen));
  };
  std::vector<int> cols(static_cast<size_t>(r.right - r.left));
  for (LONG dx = r.left; dx < r.right; ++dx) cols[static_cast<size_t>(dx - r.left)] = sx + pick(dx - x, sw, w);
  const auto* base = reinterpret_cast<const unsigned char*>(src.pixels);
  for (LONG dy = r.top; dy < r.bottom; ++dy) {
    const auto* srow = reinterpret_cast<const uint32_t*>(
        base + static_cast<ptrdiff_t>(sy + pick(dy - y, sh, h)) * src.strideBytes);
    uint32_t* drow = c->Row(dy);
    for (LONG dx = r.left; dx < r.right; ++dx) {
      drow[dx] = srow[cols[static_cast<size_t>(dx - r.left)]] & 0x00FFFFFFu;
    }
  }
  return true;
}

}  // namespace qel
