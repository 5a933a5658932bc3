// Drawing contexts: GDI-style drawing over an RGB32 image (0x00RRGGBB per pixel).
//
// An HDC names one context. Handles are sequence numbers, never 0 and never
// reused while the process lives, so a call with a deleted handle is refused
// (false, or the failure value named below) and never reaches another image.
// Every function may be called from any thread; calls on one context are
// serialised, and DeleteDC waits for a call in progress on that context, so a
// caller-owned image is never touched after DeleteDC returns.
//
// Coordinates are pixels, (0, 0) the top-left corner. As in GDI, rectangles
// include their left and top edges and exclude their right and bottom edges,
// lines exclude their end point, and drawing is clipped to the image.
// Colours are COLORREF values (0x00BBGGRR); the image keeps 0 in the top byte.
// Geometry and text are drawn without antialiasing, so every pixel touched
// takes exactly the pen, brush or text colour.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>
#include "qel/wintypes.h"

namespace qel {

constexpr COLORREF Rgb(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
// The image pixel (0x00RRGGBB) of a COLORREF.
constexpr uint32_t ColorRefToPixel(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
// Returned by the colour setters for an unknown context.
constexpr COLORREF kInvalidColor = 0xFFFFFFFFu;

// Background modes of text (SetBkMode).
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// Raster operations of pen lines (SetROP2).
constexpr int R2_NOT = 6;      // inverts the pixels under the line
constexpr int R2_XORPEN = 7;   // pixel ^= pen colour
constexpr int R2_COPYPEN = 13; // pixel = pen colour (the default)
// Fill modes of polygons and paths (SetPolyFillMode).
constexpr int ALTERNATE = 1;  // even-odd (the default)
constexpr int WINDING = 2;    // non-zero winding number

// A solid pen. A width of 0 or 1 draws one-pixel lines; wider pens have round
// ends and joins, centred on the line.
struct Pen {
  COLORREF color = 0;
  int width = 1;
};
// A solid brush, or the null brush (hollow: shapes are outlined only).
struct Brush {
  COLORREF color = 0x00FFFFFF;
  bool hollow = false;
};
constexpr Brush kNullBrush{0, true};

// A read-only RGB32 picture (0x00RRGGBB; the top byte is ignored), rows top to
// bottom, the stride a multiple of 4 and at least width * 4.
struct ImageView {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int strideBytes = 0;
};

// A context over the caller's pixels, which must stay valid until DeleteDC.
// The stride is a multiple of 4 and at least width * 4; sides 1 to 32767.
// nullptr for bad arguments.
HDC CreateImageDC(uint32_t* pixels, int width, int height, int strideBytes);
// A context over an image of its own, black.
HDC CreateMemoryDC(int width, int height);
bool DeleteDC(HDC dc);
bool IsDC(HDC dc);
// A tightly packed copy of the context's image.
bool GetDCPixels(HDC dc, std::vector<uint32_t>* pixels, int* width, int* height);

// State. A fresh context has black text on an opaque white background, the
// default font (cell height 16), no extra spacing, a black one-pixel pen, a
// white brush, R2_COPYPEN, ALTERNATE and the current position (0, 0).
// Each setter returns the previous value: kInvalidColor, 0 or the default pen
// or brush for an unknown context, and leaves the state alone (returning 0)
// for a mode it does not know.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
// Extra pixels added after every character of a text.
int SetTextCharacterExtra(HDC dc, int extra);
// Font height as a GDI font's height: above 0 the cell height (ascent plus
// descent), below 0 the character (em) height, 0 the default. The size is
// limited to 1024 pixels. Returns the previous height; 0 for an unknown context.
int SetFontHeight(HDC dc, int height);
Pen SelectPen(HDC dc, const Pen& pen);
Brush SelectBrush(HDC dc, const Brush& brush);
int SetROP2(HDC dc, int rop);
int SetPolyFillMode(HDC dc, int mode);

// Text through the CJK font "WenQuanYi Micro Hei". (x, y) is the top-left
// corner of the text's cell; in OPAQUE mode the cell is first filled with the
// background colour. False for text that is not valid UTF-8.
bool TextOut(HDC dc, int x, int y, std::string_view utf8);
// The same for GBK (code page 936) text. A double-byte character cut off at the
// end of the text, as happens in fixed-size name fields, is left out.
bool TextOutGbk(HDC dc, int x, int y, std::string_view gbk);
// Width (advances plus extra spacing) and cell height of a text.
bool GetTextExtent(HDC dc, std::string_view utf8, int* cx, int* cy);

// Pixel operations on a rectangle, clipped to the image. A rectangle whose
// right is not above its left, or bottom not below its top, is empty.
bool FillRect(HDC dc, const RECT& rect, COLORREF color);
bool InvertRect(HDC dc, const RECT& rect);
bool XorRect(HDC dc, const RECT& rect, COLORREF color);
// Copies the source rectangle (sx, sy, sw, sh) of src, which must lie inside
// src, to the destination rectangle (x, y, w, h), scaled by picking the nearest
// source pixel. Empty sizes draw nothing; negative sizes are refused. The
// source must not overlap the context's own image.
bool StretchBlt(HDC dc, int x, int y, int w, int h, const ImageView& src, int sx, int sy, int sw,
                int sh);

// Lines and shapes. Pen lines follow the raster operation; under R2_NOT and
// R2_XORPEN they are one pixel wide whatever the pen's width, so drawing the
// same line twice restores the image. Fills always copy the brush colour.
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line from the current position to (x, y), which becomes the current position.
bool LineTo(HDC dc, int x, int y);
// Fills with the brush and outlines with the pen. The corners may come in any
// order; the rectangle covers [left, right) x [top, bottom) once ordered.
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
// A closed polygon (at least 2 points), filled under the fill mode and outlined.
bool Polygon(HDC dc, const POINT* points, int count);

// Paths. Between BeginPath and EndPath, MoveToEx, LineTo, Polygon and
// CloseFigure build the path instead of drawing (Rectangle and text are
// refused). The path is then filled under the fill mode, stroked, or both,
// which uses it up. Filling closes open figures.
bool BeginPath(HDC dc);
bool CloseFigure(HDC dc);
bool EndPath(HDC dc);
bool FillPath(HDC dc);
bool StrokePath(HDC dc);
bool StrokeAndFillPath(HDC dc);

}  // namespace qel
