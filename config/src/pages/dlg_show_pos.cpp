// The position dialog. It opens a live view of the channel in its video
// window, draws what is being placed over every picture from the client's
// drawing callback, and moves or resizes it with the rectangle tracker while
// the cursor is confined so that the rectangle stays inside the picture.
//
// Units: the device keeps areas in a 352 x 288 reference picture (352 x 240
// on NTSC devices) and the title position in half-units of it; the dialog
// works in the video window's pixels and converts when it opens and on OK.
// All products are taken in 64 bits and divisions truncate toward zero.
// An item the operator did not move is given back on OK exactly as it came,
// so opening and confirming never drifts a value by the rounding of the two
// conversions, and an unused all-zero area stays zero.
#include "dlg_show_pos.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "language.h"
#include "live_picture.h"
#include "option_context.h"
#include "qel/draw.h"
#include "qel/ui/controls.h"
#include "qel/window.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kVideo = 2218;
constexpr int kRefWidth = 352, kRefHeight = 288, kRefHeightNtsc = 240;
// The tracker's first rectangle and style (solid line, handles outside).
constexpr RECT kTrackerStart{0, 0, 300, 200};
constexpr unsigned kTrackerStyle = ui::RectTracker::solidLine | ui::RectTracker::resizeOutside;
// The title's rectangle: half its width in reference half-pixels plus 7, 13 high.
constexpr int kTitleExtraWidth = 7, kTitleHeight = 13;
// Where a confirmed title may stand, in reference half-units.
constexpr int64_t kTitleMinX = 120, kTitleRightMargin = 34, kTitleMinY = 46, kTitleBottomMargin = 160;
constexpr COLORREF kBlue = qel::Rgb(0, 0, 255);

const ui::DialogTemplate kTemplate = {2021, "视频窗口", 220, 166, {
    {Kind::Video, kVideo, "", 7, 7, 206, 135, ui::kBorder},
    {Kind::Button, ui::IDOK, "确定", 107, 148, 50, 14, ui::kDefault},
    {Kind::Button, ui::IDCANCEL, "取消", 163, 148, 50, 14},
}};

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }

// v x num / den for pixel and unit conversions (den > 0).
LONG Scale(int64_t v, int64_t num, int64_t den) { return static_cast<LONG>(v * num / den); }

uint32_t RightEdge(const DVR_VIDEO_AREA& a) { return a.right & 0xFFFFu; }

// The text up to its first NUL, as a fixed-size device field may hold it.
std::string_view UpToNul(const std::string& s) { return std::string_view(s.data(), strnlen(s.data(), s.size())); }

// An area moved in the window back into reference units (W x H): edges just
// inside the tracked rectangle, clamped to the picture before they are
// narrowed; the right edge goes into the low 16 bits and the rest of the
// record stays as it came.
DVR_VIDEO_AREA ToReference(const RECT& px, const DVR_VIDEO_AREA& as, int w, int h, int cw, int ch) {
  int64_t left = Clamp(int64_t{px.left} * w / cw + 1, 0, w);
  int64_t right = Clamp(int64_t{px.right} * w / cw - 1, 0, w);
  int64_t top = Clamp(int64_t{px.top} * h / ch + 1, 0, h);
  int64_t bottom = Clamp(int64_t{px.bottom} * h / ch - 1, 0, h);
  if (left >= right) right = left;
  if (top >= bottom) bottom = top;
  DVR_VIDEO_AREA out = as;
  out.left = static_cast<uint32_t>(left);
  out.top = static_cast<uint32_t>(top);
  out.bottom = static_cast<uint32_t>(bottom);
  out.right = (as.right & 0xFFFF0000u) | static_cast<uint32_t>(right);
  return out;
}

}  // namespace

CDlgShowPos::CDlgShowPos() : Dialog(&kTemplate), m_tracker(kTrackerStart, kTrackerStyle) {
  m_tracker.SetStepHook([this](const RECT& r) {
    std::lock_guard<std::mutex> lk(m_mu);
    m_shown.tracker = r;
  });
  OnMessage(ui::WM_LBUTTONDOWN, [this](WPARAM, LPARAM l) {
    return OnLButtonDown(POINT{ui::LoWord(static_cast<uintptr_t>(l)), ui::HiWord(static_cast<uintptr_t>(l))});
  });
  OnMessage(ui::WM_MOUSEMOVE, [this](WPARAM, LPARAM l) {
    return OnSetCursor(POINT{ui::LoWord(static_cast<uintptr_t>(l)), ui::HiWord(static_cast<uintptr_t>(l))});
  });
}

CDlgShowPos::~CDlgShowPos() { StopLiveView(); }

int CDlgShowPos::TextWidth(const std::string& gbk) {
  const std::string_view text = UpToNul(gbk);
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned c = byte(i), next = byte(i + 1);
    if (c == 0xA7 && ((next >= 0xA1 && next <= 0xC1) || (next >= 0xD1 && next <= 0xF1))) {
      width += 12;  // a Cyrillic letter
      i += 2;
    } else if (c >= 0xA1) {
      if (next >= 0xA1) {
        width += 25;  // a two-byte character
        i += 2;
      } else {
        i += 1;
      }
    } else {
      width += 13;
      i += 1;
    }
  }
  return width;
}

bool CDlgShowPos::VideoSize(int* cw, int* ch) const {
  return GetWindowClientSize(m_videoHwnd.load(), cw, ch) && *cw > 0 && *ch > 0;
}

POINT CDlgShowPos::VideoOrigin() const {
  const ui::Control* video = GetDlgItem(kVideo);
  if (video == nullptr) return POINT{0, 0};
  const RECT r = video->GetWindowRect();
  return POINT{r.left, r.top};
}

bool CDlgShowPos::OnInitDialog() {
  Dialog::OnInitDialog();
  Language().TranslateDialog("CDlgShowPos", *this);
  auto* video = Item<ui::VideoStatic>(kVideo);
  m_videoHwnd = video != nullptr ? video->GetSafeHwnd() : nullptr;
  int cw = 0, ch = 0;
  if (!GetWindowClientSize(m_videoHwnd.load(), &cw, &ch)) cw = ch = 0;
  LoadTrackerCursors();
  const OPTION_CONTEXT* ctx = GetOptionContext();
  m_hUser = ctx != nullptr ? ctx->userHandle : nullptr;
  m_hReal = StartDialogLiveView(*this, m_hUser, LiveViewRequest{m_nChannel, m_videoHwnd.load(), 0, 0, this});
  if (m_hReal == nullptr) return true;

  m_nRefWidth = kRefWidth;
  m_nRefHeight = ctx != nullptr && ctx->videoStandard == 1 ? kRefHeightNtsc : kRefHeight;
  std::fill(std::begin(m_moved), std::end(m_moved), false);
  PlaceTracker(cw, ch);
  Publish();
  // Registered once the drawn state is in place.
  QEL_DVR_RegistDrawFunc(m_hReal, &CDlgShowPos::ShowPosDrawCallback, this);
  return true;
}

// The items of the mode in the window's pixels. Device values are first
// clamped to the reference picture, so no product can overflow and a stored
// value far outside the picture cannot throw the tracker out of the window.
void CDlgShowPos::PlaceTracker(int cw, int ch) {
  const int w = m_nRefWidth, h = m_nRefHeight;
  std::fill(std::begin(m_pixAreas), std::end(m_pixAreas), RECT{});
  switch (m_nMode) {
    case SHOWPOS_TEXT: {
      const int64_t tw = TextWidth(m_strText);
      const int64_t x = Clamp(m_wTextX, 0, 2 * w), y = Clamp(m_wTextY, 0, 2 * h);
      const LONG x0 = Scale(x - tw, cw, 2 * w - 4) + 1;
      const LONG y0 = Scale(y, ch, 2 * h - 16) + 1;
      SetTracker(RECT{x0, y0, x0 + static_cast<LONG>(tw / 2) + kTitleExtraWidth, y0 + kTitleHeight});
      break;
    }
    case SHOWPOS_ONE_AREA: {
      // The area an operator can reach: 2 in from the left, top and right, 8 up from the bottom.
      const int64_t left = Clamp(m_area.left, 2, w - 2), right = Clamp(RightEdge(m_area), 2, w - 2);
      const int64_t top = Clamp(m_area.top, 2, h - 8), bottom = Clamp(m_area.bottom, 2, h - 8);
      m_pixAreas[0] = RECT{Scale(left, cw, w), Scale(top, ch, h), Scale(right, cw, w), Scale(bottom, ch, h)};
      SetTracker(m_pixAreas[0]);
      break;
    }
    case SHOWPOS_FOUR_AREAS: {
      for (int k = 0; k < 4; ++k) {
        const DVR_VIDEO_AREA& a = m_areas[k];
        m_pixAreas[k] = RECT{Scale(Clamp(a.left, 0, w), cw, w), Scale(Clamp(a.top, 0, h), ch, h),
                             Scale(Clamp(RightEdge(a), 0, w), cw, w), Scale(Clamp(a.bottom, 0, h), ch, h)};
      }
      SetTracker(m_pixAreas[0]);
      break;
    }
  }
}

void CDlgShowPos::SetTracker(const RECT& r) { m_tracker.m_rect = r; }

void CDlgShowPos::Publish() {
  std::lock_guard<std::mutex> lk(m_mu);
  m_shown.mode = m_nMode;
  m_shown.tracker = m_tracker.m_rect;
  std::copy(std::begin(m_pixAreas), std::end(m_pixAreas), std::begin(m_shown.areas));
  m_shown.text = std::string(UpToNul(m_strText));
}

RECT CDlgShowPos::TrackerRect() const {
  std::lock_guard<std::mutex> lk(m_mu);
  return m_shown.tracker;
}

RECT CDlgShowPos::AreaConfinement(int hit, POINT c, int cw, int ch, bool fourAreas) const {
  const int w = m_nRefWidth, h = m_nRefHeight;
  const RECT bounds{Scale(2, cw, w), Scale(2, ch, h), Scale(w - 2, cw, w), Scale(h - 8, ch, h)};
  RECT r = DragConfinement(hit, m_tracker.m_rect, c, bounds);
  // In four-area mode the top-right corner stops one pixel above the bottom edge.
  if (fourAreas && hit == ui::RectTracker::hitTopRight) --r.bottom;
  return r;
}

ui::LRESULT CDlgShowPos::OnLButtonDown(POINT p) {
  int cw = 0, ch = 0;
  auto* video = Item<ui::VideoStatic>(kVideo);
  // A window without a size has nothing to place on.
  if (video == nullptr || !VideoSize(&cw, &ch)) return 0;
  const POINT o = VideoOrigin();
  const POINT c{p.x - o.x, p.y - o.y};
  switch (m_nMode) {
    case SHOWPOS_TEXT: {
      // The title is only moved, never resized.
      const RECT& r = m_tracker.m_rect;
      ConfineToVideo(*this, *video,
                     RECT{c.x - r.left + 1, Scale(45, ch, 560) - r.top + c.y + 1, cw - r.right + c.x - 15,
                          Scale(515, ch, 560) - r.top + c.y - 1});
      if (m_tracker.HitTest(c) == ui::RectTracker::hitMiddle && m_tracker.Track(*this, *video, c)) m_moved[0] = true;
      ui::ClipCursor(nullptr);
      break;
    }
    case SHOWPOS_ONE_AREA: {
      const int hit = m_tracker.HitTest(c);
      if (hit != ui::RectTracker::hitNothing) {
        ConfineToVideo(*this, *video, AreaConfinement(hit, c, cw, ch, false));
        if (m_tracker.Track(*this, *video, c)) m_moved[0] = true;
        ui::ClipCursor(nullptr);
        m_pixAreas[0] = m_tracker.m_rect;
      }
      break;
    }
    case SHOWPOS_FOUR_AREAS: {
      int k = 0, hit = ui::RectTracker::hitNothing;
      for (; k < 4; ++k) {
        SetTracker(m_pixAreas[k]);
        hit = m_tracker.HitTest(c);
        if (hit != ui::RectTracker::hitNothing) break;
      }
      if (hit == ui::RectTracker::hitNothing) {
        Publish();  // the tracker now stands on the last area
        return 0;
      }
      ConfineToVideo(*this, *video, AreaConfinement(hit, c, cw, ch, true));
      if (m_tracker.Track(*this, *video, c)) m_moved[k] = true;
      ui::ClipCursor(nullptr);
      m_pixAreas[k] = m_tracker.m_rect;
      break;
    }
  }
  Publish();
  Invalidate();
  return 0;
}

ui::LRESULT CDlgShowPos::OnSetCursor(POINT p) {
  const POINT o = VideoOrigin();
  m_tracker.SetCursor(*this, m_tracker.HitTest(POINT{p.x - o.x, p.y - o.y}));
  return 0;
}

void CDlgShowPos::OnOK() {
  int cw = 0, ch = 0;
  // Without a window size nothing was placed: the caller's data stays.
  if (VideoSize(&cw, &ch)) {
    const int w = m_nRefWidth, h = m_nRefHeight;
    switch (m_nMode) {
      case SHOWPOS_TEXT:
        if (m_moved[0]) {
          const RECT& r = m_tracker.m_rect;
          const int64_t x = TextWidth(m_strText) + (2 * int64_t{r.left} - 2) * (w - 2) / cw;
          const int64_t y = 2 * int64_t{h - 8} * r.top / ch;
          m_wTextX = static_cast<uint16_t>(Clamp(x, kTitleMinX, 2 * w - kTitleRightMargin));
          m_wTextY = static_cast<uint16_t>(Clamp(y, kTitleMinY, 2 * h - kTitleBottomMargin));
        }
        break;
      case SHOWPOS_ONE_AREA:
        if (m_moved[0]) m_area = ToReference(m_pixAreas[0], m_area, w, h, cw, ch);
        break;
      case SHOWPOS_FOUR_AREAS:
        for (int k = 0; k < 4; ++k) {
          if (m_moved[k]) m_areas[k] = ToReference(m_pixAreas[k], m_areas[k], w, h, cw, ch);
        }
        break;
    }
  }
  Dialog::OnOK();
}

void CDlgShowPos::StopLiveView() {
  if (m_hReal == nullptr) return;
  // Returns once the callback has run for the last time.
  QEL_DVR_StopRealPlay(m_hReal);
  m_hReal = nullptr;
}

void CDlgShowPos::OnDestroy() {
  StopLiveView();
  Dialog::OnDestroy();
}

void QEL_CALL CDlgShowPos::ShowPosDrawCallback(DVR_REAL_HANDLE, HDC dc, int32_t width, int32_t height, void* user) {
  if (user != nullptr) static_cast<CDlgShowPos*>(user)->DrawTracker(dc, width, height);
}

void CDlgShowPos::DrawTracker(HDC dc, int pw, int ph) {
  m_nPicWidth = pw;
  m_nPicHeight = ph;
  int cw = 0, ch = 0;
  // A window that is gone, or has no size, gets nothing drawn.
  if (!GetWindowClientSize(m_videoHwnd.load(), &cw, &ch) || cw <= 0 || ch <= 0 || pw <= 0 || ph <= 0) return;
  Shown s;
  {
    std::lock_guard<std::mutex> lk(m_mu);
    s = m_shown;
  }
  const RECT t = ScaleRect(s.tracker, pw, ph, cw, ch);
  DcState keep(dc);
  DrawTrackedRect(dc, m_tracker, t);  // reads only the tracker's style and handle size
  if (s.mode == SHOWPOS_TEXT) {
    const COLORREF oldColor = SetTextColor(dc, kBlue);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    TextOutGbk(dc, t.left, t.top, s.text);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColor);
  } else if (s.mode == SHOWPOS_FOUR_AREAS) {
    for (const RECT& area : s.areas) {
      RECT a = ScaleRect(area, pw, ph, cw, ch);
      // An area without width or height still shows as a line.
      if (a.left == a.right) ++a.right;
      if (a.top == a.bottom) ++a.bottom;
      Rectangle(dc, a.left, a.top, a.right, a.bottom);
    }
  }
}

}  // namespace qel::config
