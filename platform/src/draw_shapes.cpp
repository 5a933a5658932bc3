// Pen lines, rectangles, polygons and paths of the drawing contexts.
//
// One-pixel lines are stepped here directly on the pixels, so that they follow
// GDI's rules exactly (end point excluded, so the vertices of a figure are drawn
// once) and can invert or xor the image. Wide pens and fills go through Cairo:
// fills use the path at integer coordinates, which covers the pixels whose
// centres lie inside, and so leaves out the right and bottom edges as GDI does.
#include <algorithm>
#include <cstdlib>

#include "draw_internal.h"

namespace qel {

using namespace draw_internal;

namespace {

// Cairo keeps coordinates in 24.8 fixed point; anything this far out is off the image anyway.
constexpr double kCoordLimit = 1 << 22;

double CairoCoord(LONG v) { return std::clamp<double>(v, -kCoordLimit, kCoordLimit); }

int64_t FloorDiv(__int128 a, int64_t b) {  // b > 0
  __int128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return static_cast<int64_t>(q);
}

// A one-pixel line from a towards b, b excluded, with the raster operation.
// Only the steps whose major coordinate lies on the image are visited.
void ThinLine(DrawContext& c, POINT a, POINT b, uint32_t px, int rop) {
  const int64_t dx = int64_t{b.x} - a.x;
  const int64_t dy = int64_t{b.y} - a.y;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
  if (n == 0) return;
  const int64_t m0 = xMajor ? a.x : a.y;
  const int64_t k0 = xMajor ? a.y : a.x;
  const int64_t dk = xMajor ? dy : dx;
  const int64_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
  const int64_t mSize = xMajor ? c.width : c.height;
  const int64_t kSize = xMajor ? c.height : c.width;
  int64_t lo = step > 0 ? -m0 : m0 - mSize + 1;
  int64_t hi = step > 0 ? mSize - m0 : m0 + 1;
  lo = std::max<int64_t>(lo, 0);
  hi = std::min(hi, n);
  for (int64_t i = lo; i < hi; ++i) {
    // The minor coordinate rounded to the nearest pixel, halves away from the start.
    const int64_t k = k0 + FloorDiv(static_cast<__int128>(2) * i * dk + n, 2 * n);
    if (k < 0 || k >= kSize) continue;
    const int64_t m = m0 + step * i;
    uint32_t& p = c.Row(static_cast<int>(xMajor ? k : m))[xMajor ? m : k];
    if (rop == R2_NOT) {
      p = ~p & 0x00FFFFFFu;
    } else if (rop == R2_XORPEN) {
      p = (p ^ px) & 0x00FFFFFFu;
    } else {
      p = px;
    }
  }
}

void AddToCairo(cairo_t* cr, const Figure& f, double offset) {
  if (f.points.empty()) return;
  cairo_move_to(cr, CairoCoord(f.points[0].x) + offset, CairoCoord(f.points[0].y) + offset);
  for (size_t i = 1; i < f.points.size(); ++i) {
    cairo_line_to(cr, CairoCoord(f.points[i].x) + offset, CairoCoord(f.points[i].y) + offset);
  }
  if (f.closed) cairo_close_path(cr);
}

void FillFigures(DrawContext& c, const std::vector<Figure>& figures) {
  if (c.brush.hollow) return;
  BeginCairo(c);
  for (const Figure& f : figures) AddToCairo(c.cr, f, 0);
  cairo_set_fill_rule(c.cr, c.fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  double x1, y1, x2, y2;
  cairo_fill_extents(c.cr, &x1, &y1, &x2, &y2);
  SetCairoColor(c.cr, c.brush.color);
  cairo_fill(c.cr);
  EndCairo(c, x1, y1, x2, y2);
}

void StrokeFigures(DrawContext& c, const std::vector<Figure>& figures) {
  if (c.pen.width <= 1 || c.rop != R2_COPYPEN) {
    const uint32_t px = ColorRefToPixel(c.pen.color);
    for (const Figure& f : figures) {
      const auto& p = f.points;
      for (size_t i = 1; i < p.size(); ++i) ThinLine(c, p[i - 1], p[i], px, c.rop);
      if (f.closed && p.size() > 1) ThinLine(c, p.back(), p.front(), px, c.rop);
    }
    return;
  }
  BeginCairo(c);
  // Odd widths are centred on the pixel centres, even widths on the pixel edges,
  // so that a line covers whole pixels.
  const double offset = c.pen.width % 2 != 0 ? 0.5 : 0.0;
  for (const Figure& f : figures) AddToCairo(c.cr, f, offset);
  cairo_set_line_width(c.cr, c.pen.width);
  cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(c.cr, CAIRO_LINE_JOIN_ROUND);
  double x1, y1, x2, y2;
  cairo_stroke_extents(c.cr, &x1, &y1, &x2, &y2);
  SetCairoColor(c.cr, c.pen.color);
  cairo_stroke(c.cr);
  EndCairo(c, x1, y1, x2, y2);
}

// The figure that a LineTo inside a path bracket extends.
Figure& OpenFigure(DrawContext& c) {
  if (c.path.empty() || c.path.back().closed) c.path.push_back(Figure{{c.pos}, false});
  return c.path.back();
}

// Fills and/or strokes the finished path, which is used up.
bool UsePath(HDC dc, bool fill, bool stroke) {
  Locked c(dc);
  if (!c || c->pathState != PathState::Ready) return false;
  if (fill) FillFigures(*c, c->path);
  if (stroke) StrokeFigures(*c, c->path);
  c->path.clear();
  c->pathState = PathState::None;
  return true;
}

}  // namespace

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
  Locked c(dc);
  if (!c) return false;
  if (previous != nullptr) *previous = c->pos;
  c->pos = POINT{x, y};
  if (c->pathState == PathState::Building) c->path.push_back(Figure{{c->pos}, false});
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  Locked c(dc);
  if (!c) return false;
  const POINT to{x, y};
  if (c->pathState == PathState::Building) {
    OpenFigure(*c).points.push_back(to);
  } else {
    StrokeFigures(*c, {Figure{{c->pos, to}, false}});
  }
  c->pos = to;
  return true;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  Locked c(dc);
  if (!c || c->pathState == PathState::Building) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left == right || top == bottom) return true;
  if (!c->brush.hollow) {
    const uint32_t px = ColorRefToPixel(c->brush.color);
    ForEachPixel(*c, RECT{left, top, right, bottom}, [px](uint32_t& p) { p = px; });
  }
  const Figure outline{{{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}}, true};
  StrokeFigures(*c, {outline});
  return true;
}

bool Polygon(HDC dc, const POINT* points, int count) {
  Locked c(dc);
  if (!c || points == nullptr || count < 2) return false;
  Figure f{std::vector<POINT>(points, points + count), true};
  if (c->pathState == PathState::Building) {
    c->path.push_back(std::move(f));
    return true;
  }
  const std::vector<Figure> figures{std::move(f)};
  FillFigures(*c, figures);
  StrokeFigures(*c, figures);
  return true;
}

bool BeginPath(HDC dc) {
  Locked c(dc);
  if (!c) return false;
  c->path.clear();
  c->pathState = PathState::Building;
  return true;
}

bool CloseFigure(HDC dc) {
  Locked c(dc);
  if (!c || c->pathState != PathState::Building || c->path.empty() || c->path.back().closed) return false;
  c->path.back().closed = true;
  c->pos = c->path.back().points.front();
  return true;
}

bool EndPath(HDC dc) {
  Locked c(dc);
  if (!c || c->pathState != PathState::Building) return false;
  c->pathState = PathState::Ready;
  return true;
}

bool FillPath(HDC dc) { return UsePath(dc, true, false); }
bool StrokePath(HDC dc) { return UsePath(dc, false, true); }
bool StrokeAndFillPath(HDC dc) { return UsePath(dc, true, true); }

}  // namespace qel
