/*
 * Draws a video-analysis record over a drawing context. The record is a 4-byte header whose byte 3
 * is the rule count, then for each rule an 80-byte block (up to 16 points, type, state, sub-type,
 * direction, rectangle count) followed by that many 24-byte rectangles. Each rule's polygon is
 * outlined in red or green, line rules get a direction arrow, and rectangles are outlined, with
 * coordinates scaled from 352 x 288 to the drawing area. Fields are read little-endian, and
 * drawing stops at the first rule or rectangle run that would pass the end of the record.
 */
#include "analysis_overlay.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qel/draw.h"

namespace qel::player {

namespace {

constexpr COLORREF kGreen = 0x0000FF00;
constexpr COLORREF kRed = 0x000000FF;
constexpr int kMaxPoints = 16;

// Byte-wise little-endian reads, independent of host byte order and alignment.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Chooses red over green for a rule's outline: type 10 with state 0 at index 0 stays green, while
// an unlisted type such as 5 is always red.
bool InAlarm(int type, int state, int index) {
  switch (type) {
    case 0:
    case 20:
      return false;
    case 10:
      return state == 2 || state == 4 || index != 0;
    case 30:
    case 31:
      return state != 0 && state != 4;
    default:
      return true;
  }
}

// Length of the segment whose angle has cosine c: along x unless the segment is
// vertical.
float SegmentLength(float dx, float dy, float c) {
  // For dx 3, dy 4 the cosine is ±0.6, giving 3 / 0.6 = 5; a vertical segment (dx 0) falls back to
  // |dy|.
  float len = (dx == 0.0f) ? 0.0f : std::fabs(dx) / std::fabs(c);
  if (len == 0.0f) len = std::fabs(dy);
  return len;
}

void ArrowHead(HDC dc, POINT a, POINT b) {
  const float theta = std::atan2(static_cast<float>(a.y - b.y), static_cast<float>(a.x - b.x));
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  // The head is a quarter of the segment, clamped to 2..10 pixels, so a 100-pixel segment still
  // gets a 10-pixel head.
  float t = SegmentLength(static_cast<float>(a.x - b.x), static_cast<float>(a.y - b.y), c) / 4;
  if (t < 2) t = 2;
  if (t > 10) t = 10;
  // The tip is at b and the two wings lie t back toward a, offset by t/2 to either side.
  const POINT q1{b.x + static_cast<int>(t * c - t * s / 2), b.y + static_cast<int>(t * s + t * c / 2)};
  const POINT q2{b.x + static_cast<int>(t * c + t * s / 2), b.y + static_cast<int>(t * s - t * c / 2)};
  BeginPath(dc);
  MoveToEx(dc, b.x, b.y, nullptr);
  const POINT seq[] = {q1, q2, b, q1, q2, b};
  for (const POINT& p : seq) LineTo(dc, p.x, p.y);
  EndPath(dc);
  StrokeAndFillPath(dc);
}

void DirectionArrow(HDC dc, POINT p0, POINT p1, int direction) {
  // (x0, y0) is the end with the smaller x; the second point when both are equal.
  POINT e0 = p0, e1 = p1;
  if (p0.x >= p1.x) {
    e0 = p1;
    e1 = p0;
  }
  const float theta = std::atan2(static_cast<float>(e0.y - e1.y), static_cast<float>(e0.x - e1.x));
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  const float len = SegmentLength(static_cast<float>(e0.x - e1.x), static_cast<float>(e0.y - e1.y), c);
  const float h = len / 2;
  const float q = h / 4;
  // a and b lie a quarter-length apart, across the midpoint and at right angles to the segment,
  // forming the arrow's shaft.
  POINT a{e1.x + static_cast<int>(c * h - q * s), e1.y + static_cast<int>(s * h + q * c)};
  POINT b{e1.x + static_cast<int>(c * h + q * s), e1.y + static_cast<int>(s * h - q * c)};
  MoveToEx(dc, a.x, a.y, nullptr);
  LineTo(dc, b.x, b.y);
  // For a vertical segment the shaft is ordered so that a has the smaller x, keeping the arrow's
  // sense fixed.
  if (e0.x == e1.x && a.x > b.x) std::swap(a, b);
  if (direction == 2) {
    ArrowHead(dc, b, a);
  } else {
    ArrowHead(dc, a, b);
  }
}

}  // namespace

bool DrawAnalysisOverlay(HDC dc, int width, int height, const uint8_t* record, size_t size) {
  // A record too short for the header draws nothing but still counts as success.
  if (record == nullptr || size < 4) return true;
  const int rules = record[3];
  if (rules >= 255) return false;
  // The scale is taken from the drawing area alone: the record's space is
  // 352 x 288 whatever the picture size, so no picture width is divided by.
  const double xs = width / 352.0;
  const double ys = height / 288.0;
  // For example, a 704-wide area gives xs 2, so x 100 maps to 200.
  auto sx = [&](int x) { return static_cast<int>(x * xs); };
  auto sy = [&](int y) { return static_cast<int>(y * ys); };
  SetTextColor(dc, kGreen);
  SetBkMode(dc, TRANSPARENT);
  SetTextCharacterExtra(dc, 1);

  int rule0Type = -1;
  uint32_t rule0Count = 0;
  size_t off = 4;
  for (int i = 0; i < rules; ++i) {
    // off never exceeds size after the previous rule's checks, so this subtraction cannot wrap.
    if (size - off < kOverlayRuleSize) return true;
    const uint8_t* r = record + off;
    const int n = r[0] > kMaxPoints ? kMaxPoints : r[0];
    POINT pts[kMaxPoints];
    for (int k = 0; k < kMaxPoints; ++k) {
      pts[k] = POINT{sx(Le16(r + 4 + 4 * k)), sy(Le16(r + 6 + 4 * k))};
    }
    const int type = r[68];
    const int state = r[69];
    const int subType = Le16(r + 70);
    const int lineDirection = r[72];
    const uint32_t rects = Le32(r + 76);
    if (i == 0) {
      rule0Type = type;
      rule0Count = rects;
    }
    // A hidden rule skips its outline and rectangles; the arrow test below does not look at it.
    const bool hidden = type == 0 && (subType == 30 || subType == 31);

    Pen previous = SelectPen(dc, Pen{});
    bool penChanged = true;
    if (n > 0 && !hidden) {
      const bool red = InAlarm(type, state, i) || type == 30 || type == 31;
      SelectPen(dc, Pen{red ? kRed : kGreen, 2});
      MoveToEx(dc, pts[0].x, pts[0].y, nullptr);
      for (int k = 1; k < n; ++k) LineTo(dc, pts[k].x, pts[k].y);
      LineTo(dc, pts[0].x, pts[0].y);
    } else {
      SelectPen(dc, previous);
      penChanged = false;
    }
    // Two-point type-0 rules take their direction from byte 72, while type-8 rules use their
    // state.
    if ((n == 2 && type == 0) || type == 8) {
      DirectionArrow(dc, pts[0], pts[1], type == 8 ? state : lineDirection);
    }
    if (penChanged) SelectPen(dc, previous);

    if (rects >= 255) return true;
    const size_t rectBytes = static_cast<size_t>(rects) * kOverlayRectSize;
    if (size - off - kOverlayRuleSize < rectBytes) return true;
    const uint8_t* rect = r + kOverlayRuleSize;
    for (uint32_t k = 0; k < rects; ++k, rect += kOverlayRectSize) {
      const int left = Le16(rect + 8), top = Le16(rect + 10);
      const int right = Le16(rect + 12), bottom = Le16(rect + 14);
      // Rectangles with any coordinate of 1024 or more are skipped, and the remaining ones are
      // still read.
      if (hidden || left >= 1024 || top >= 1024 || right >= 1024 || bottom >= 1024) continue;
      SelectBrush(dc, kNullBrush);  // stays selected
      Pen old = SelectPen(dc, Pen{type == 20 ? kGreen : kRed, 2});
      Rectangle(dc, sx(left), sy(top), sx(right), sy(bottom));
      SelectPen(dc, old);
    }
    if (rule0Type == 10) {
      char text[128];
      std::snprintf(text, sizeof text, "Count : %u", rule0Count);
      // The position is scaled twice: for a 704 x 576 area, x is 10 x 2 x 2 = 40.
      TextOut(dc, static_cast<int>(10 * xs * width / 352), static_cast<int>(270 * ys * height / 288),
              text);
    }
    off += kOverlayRuleSize + rectBytes;
  }
  return true;
}

}  // namespace qel::player
