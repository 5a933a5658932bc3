// Text of the drawing contexts: Cairo's font selection (fontconfig underneath)
// with the CJK font, rendered without antialiasing so that text pixels take
// exactly the text colour, laid out as GDI's TextOut with top-left alignment.
#include <algorithm>
#include <climits>
#include <cmath>

#include "draw_internal.h"
#include "qel/text.h"

namespace qel {

using namespace draw_internal;

namespace {

constexpr const char* kFontFamily = "WenQuanYi Micro Hei";
constexpr int kDefaultCellHeight = 16;
constexpr double kMaxEm = 1024;

// Selects the font for the context's height, once per change of height.
void EnsureFont(DrawContext& c) {
  if (c.fontEm > 0) return;
  cairo_select_font_face(c.cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(c.cr, options);
  cairo_font_options_destroy(options);
  const int height = c.fontHeight == 0 ? kDefaultCellHeight : c.fontHeight;
  double em = -static_cast<double>(height);
  if (height > 0) {
    // A cell height: scale by the font's own ratio of em to ascent plus descent.
    cairo_set_font_size(c.cr, 1000);
    cairo_font_extents_t fe;
    cairo_font_extents(c.cr, &fe);
    const double cell = fe.ascent + fe.descent;
    em = cell > 0 ? height * 1000.0 / cell : height;
  }
  c.fontEm = std::clamp(em, 1.0, kMaxEm);
  cairo_set_font_size(c.cr, c.fontEm);
}

// Glyphs of a text placed with the top-left corner of its cell at (x, y).
class Layout {
 public:
  Layout(DrawContext& c, double x, double y, std::string_view utf8) {
    if (utf8.size() > static_cast<size_t>(INT_MAX)) return;
    EnsureFont(c);
    cairo_scaled_font_t* font = cairo_get_scaled_font(c.cr);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(font, &fe);
    const double ascent = std::round(fe.ascent);
    if (cairo_scaled_font_text_to_glyphs(font, x, y + ascent, utf8.data(), static_cast<int>(utf8.size()),
                                         &glyphs_, &count_, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
      glyphs_ = nullptr;
      return;
    }
    ok_ = true;
    cairo_text_extents_t te;
    cairo_scaled_font_glyph_extents(font, glyphs_, count_, &te);
    for (int i = 0; i < count_; ++i) glyphs_[i].x += static_cast<double>(i) * c.charExtra;
    cx_ = static_cast<int64_t>(std::lround(te.x_advance)) + int64_t{count_} * c.charExtra;
    cy_ = static_cast<int64_t>(ascent + std::round(fe.descent));
  }
  ~Layout() { cairo_glyph_free(glyphs_); }
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  bool ok() const { return ok_; }
  cairo_glyph_t* glyphs() const { return glyphs_; }
  int count() const { return count_; }
  int64_t cx() const { return cx_; }
  int64_t cy() const { return cy_; }

 private:
  bool ok_ = false;
  cairo_glyph_t* glyphs_ = nullptr;
  int count_ = 0;
  int64_t cx_ = 0;
  int64_t cy_ = 0;
};

LONG ToLong(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int SetFontHeight(HDC dc, int height) {
  Locked c(dc);
  if (!c) return 0;
  const int old = c->fontHeight;
  if (height != old) {
    c->fontHeight = height;
    c->fontEm = 0;
  }
  return old;
}

bool TextOut(HDC dc, int x, int y, std::string_view utf8) {
  Locked c(dc);
  if (!c || c->pathState == PathState::Building) return false;
  Layout text(*c, x, y, utf8);
  if (!text.ok()) return false;
  const RECT cell{x, y, ToLong(x + text.cx()), ToLong(y + text.cy())};
  if (cell.left >= c->width || cell.top >= c->height || cell.right <= 0 || cell.bottom <= 0 ||
      text.count() == 0) {
    return true;  // nothing of it is on the image
  }
  if (c->bkMode == OPAQUE) {
    const uint32_t px = ColorRefToPixel(c->bkColor);
    ForEachPixel(*c, cell, [px](uint32_t& p) { p = px; });
  }
  BeginCairo(*c);
  SetCairoColor(c->cr, c->textColor);
  cairo_show_glyphs(c->cr, text.glyphs(), text.count());
  // The ink box is given relative to the first glyph's origin.
  cairo_text_extents_t ink;
  cairo_glyph_extents(c->cr, text.glyphs(), text.count(), &ink);
  const double ox = text.glyphs()[0].x + ink.x_bearing;
  const double oy = text.glyphs()[0].y + ink.y_bearing;
  EndCairo(*c, ox, oy, ox + ink.width, oy + ink.height);
  return true;
}

bool TextOutGbk(HDC dc, int x, int y, std::string_view gbk) {
  auto utf8 = GbkToUtf8(gbk);
  // A lead byte (0x81-0xFE) at the very end lost its second byte to a field's size.
  if (!utf8 && !gbk.empty()) {
    const auto last = static_cast<unsigned char>(gbk.back());
    if (last >= 0x81 && last <= 0xFE) utf8 = GbkToUtf8(gbk.substr(0, gbk.size() - 1));
  }
  return utf8 && TextOut(dc, x, y, *utf8);
}

bool GetTextExtent(HDC dc, std::string_view utf8, int* cx, int* cy) {
  Locked c(dc);
  if (!c || cx == nullptr || cy == nullptr) return false;
  Layout text(*c, 0, 0, utf8);
  if (!text.ok()) return false;
  *cx = ToLong(text.cx());
  *cy = ToLong(text.cy());
  return true;
}

}  // namespace qel
