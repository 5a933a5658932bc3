// The video-analysis region editors. Each opens a live view of the channel
// in its video window, loads its region into trackers kept in the window's
// pixels, draws the regions over every picture from the live view's drawing
// callback and converts the trackers back into reference units on OK.
//
// What the drawing callback reads is guarded: the polygon and line trackers
// lock themselves (the line editors change their lines under the line
// tracker's lock), the rectangle editors publish copies of their rectangles
// under a lock of their own, and the enable flags the drawing reads are
// atomic. No client call is made while any of these locks is held, since the
// client runs the callback under its own drawing lock.
//
// A coordinate the operator did not move goes back as it was loaded (held
// to the saving limits), so opening and confirming never drifts it by the
// rounding of the two conversions.
#include "region_editors.h"

#include <algorithm>
#include <cstring>

#include "language.h"
#include "live_picture.h"
#include "option_context.h"
#include "page_records.h"
#include "qel/draw.h"
#include "qel/window.h"

namespace qel::config {

namespace {

using ui::Kind;

// Video() looks up the video window by this id, and the live view and every tracker draw into it.
constexpr int kVideo = 2218;
// The four area boxes have consecutive ids and are always addressed as kAreaCheck + i, for i from
// 0 to 3, both in the data exchange and in the command handlers.
constexpr int kAreaCheck = 2059;       // 2059..2062: 区域1..区域4
constexpr int kLineCheck = 2285;       // 2285..2288: 绊线1..绊线4
constexpr int kLineGroup = 2280;
// These appear only in the templates built with HeightField. The B02 editor hides both when
// m_bShowHeight is 0.
constexpr int kHeightEdit = 2362, kHeightLabel = 2375;
constexpr int kSwatchA = 2363, kSwatchB = 2364;
constexpr int kLegend = 2372, kLegendA = 2373, kLegendB = 2374;
// Passed as the hit code when a polygon or line tracker is asked to set the cursor.
constexpr int kHtClient = 1;
// COLORREF keeps red in the low byte, so 0x0000FF is pure red and 0x006E00 has only its green byte
// set.
constexpr COLORREF kRed = 0x0000FF, kDarkGreen = 0x006E00;
// Set on each rectangle tracker in the constructor and set again on every loaded rectangle.
constexpr unsigned kRectStyle = ui::RectTracker::solidLine | ui::RectTracker::resizeOutside;

// When lo exceeds hi, lo wins. For example, Clamp(5, 10, 3) takes min(5, 3) = 3 and then max(10,
// 3) = 10.
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::max(lo, std::min(v, hi)); }
// Saturates instead of wrapping: -7 becomes 0 and 70000 becomes 65535.
uint16_t Narrow16(int64_t v) { return static_cast<uint16_t>(Clamp(v, 0, 0xFFFF)); }

// The frame every template shares: the video window, OK and Cancel.
std::vector<ui::ControlTemplate> Frame(std::vector<ui::ControlTemplate> extra) {
  // The shared controls come first and the extras are appended, so the video window, OK and Cancel
  // sit at the same place in every template.
  std::vector<ui::ControlTemplate> controls = {
      {Kind::Video, kVideo, "", 7, 7, 264, 216, ui::kBorder},
      {Kind::Button, ui::IDOK, "确定", 278, 191, 50, 14, ui::kDefault},
      {Kind::Button, ui::IDCANCEL, "取消", 278, 209, 50, 14},
  };
  controls.insert(controls.end(), extra.begin(), extra.end());
  return controls;
}

// Builds a group box and four check boxes with ids first..first+3, labelled label plus "1" to "4".
// They are stacked 14 units apart at y 20, 34, 48 and 62, inside a group that spans y 7 to 77.
std::vector<ui::ControlTemplate> Checks(int group, const char* groupText, int first, const char* label) {
  std::vector<ui::ControlTemplate> c = {{Kind::Group, group, groupText, 278, 7, 50, 70}};
  for (int i = 0; i < 4; ++i) {
    c.push_back({Kind::Check, first + i, std::string(label) + std::to_string(i + 1), 284, 20 + 14 * i, 40, 10});
  }
  return c;
}

std::vector<ui::ControlTemplate> HeightField() {
  return {{Kind::Static, kHeightLabel, "标的高(CM):", 278, 7, 50, 10},
          {Kind::Edit, kHeightEdit, "", 278, 19, 50, 12}};
}

// Every editor uses the same 335 x 230 frame. Only the extras differ: none, area boxes, line
// boxes, the sentry legend or the height field.
const ui::DialogTemplate kStdObj = {2822, "标准探测物设置", 335, 230, Frame({})};
const ui::DialogTemplate kDectPoly = {2823, "检测区域设置", 335, 230,
                                      Frame(Checks(ui::IDC_STATIC, "启用状态", kAreaCheck, "区域"))};
const ui::DialogTemplate kStumLine = {2824, "绊线设置", 335, 230, Frame(Checks(kLineGroup, "启用状态", kLineCheck, "绊线"))};
// The two bordered statics are empty here. CDlgSetSentryPoly::LoadRegion subclasses them into
// colour swatches.
const ui::DialogTemplate kSentryPoly = {2833, "岗哨检测区域设置", 335, 230, Frame({
    {Kind::Static, kLegend, "图例:", 278, 7, 50, 10},
    {Kind::Static, kSwatchA, "", 278, 20, 12, 10, ui::kBorder},
    {Kind::Static, kLegendA, "警戒区", 294, 21, 34, 10},
    {Kind::Static, kSwatchB, "", 278, 34, 12, 10, ui::kBorder},
    {Kind::Static, kLegendB, "脱岗区", 294, 35, 34, 10},
})};
const ui::DialogTemplate kStdObjEx = {2838, "标准探测物设置", 335, 230, Frame(HeightField())};
const ui::DialogTemplate kTotalPoly = {2841, "检测区域设置", 335, 230, Frame({})};
const ui::DialogTemplate kBankStdObj = {2842, "标准探测物设置", 335, 230, Frame({})};
const ui::DialogTemplate kStdObjB02 = {2847, "标准探测物设置", 335, 230, Frame(HeightField())};
const ui::DialogTemplate kDectPolyB02 = {2848, "检测区域设置", 335, 230,
                                         Frame(Checks(ui::IDC_STATIC, "启用状态", kAreaCheck, "区域"))};

// The shared part of most SetRegion calls: it fills in what OnInitDialog needs before the dialog
// runs, and a null caption becomes an empty string.
void Start(CRegionEditor* e, DVR_USER_HANDLE user, int channel, const char* caption) {
  e->m_hUser = user;
  e->m_nChannel = channel;
  e->m_strCaption = caption != nullptr ? caption : "";
}

// The mouse messages carry x in the low word and y in the high word of LPARAM.
POINT MessagePoint(LPARAM l) {
  return POINT{ui::LoWord(static_cast<uintptr_t>(l)), ui::HiWord(static_cast<uintptr_t>(l))};
}

}  // namespace

// The reference height becomes 240 only when the option context exists and its videoStandard is 1.
// Otherwise it keeps its default.
VideoEdgeVal::VideoEdgeVal() {
  const OPTION_CONTEXT* ctx = GetOptionContext();
  if (ctx != nullptr && ctx->videoStandard == 1) m_wRefHeight = 240;
}

// ---- the frame ---------------------------------------------------------------------

CRegionEditor::CRegionEditor(const ui::DialogTemplate* tmpl, const char* className)
    : Dialog(tmpl), className_(className) {
  // Mouse messages are routed to virtual handlers, so each editor kind decides how a press, a
  // double click or a move over the video works.
  OnMessage(ui::WM_LBUTTONDOWN, [this](WPARAM, LPARAM l) {
    OnVideoLButtonDown(MessagePoint(l));
    return ui::LRESULT{0};
  });
  OnMessage(ui::WM_LBUTTONDBLCLK, [this](WPARAM, LPARAM l) {
    OnVideoDoubleClick(MessagePoint(l));
    return ui::LRESULT{0};
  });
  // Returns 1 when some tracker took over the cursor, and 0 otherwise.
  OnMessage(ui::WM_MOUSEMOVE, [this](WPARAM, LPARAM l) {
    return static_cast<ui::LRESULT>(OnVideoSetCursor(MessagePoint(l)) ? 1 : 0);
  });
}

// Also done in each derived destructor and in OnDestroy. StopLiveView clears the handle, so every
// call after the first returns at once.
CRegionEditor::~CRegionEditor() { StopLiveView(); }

ui::VideoStatic* CRegionEditor::Video() const { return Item<ui::VideoStatic>(kVideo); }

// The order matters: translate, load cursors, start the live view, and only then set up the
// regions.
bool CRegionEditor::OnInitDialog() {
  Dialog::OnInitDialog();
  Language().TranslateDialog(className_, *this);
  LoadTrackerCursors();
  ui::VideoStatic* video = Video();
  const HWND videoHwnd = video != nullptr ? video->GetSafeHwnd() : nullptr;
  m_hReal = StartDialogLiveView(*this, m_hUser, LiveViewRequest{m_nChannel, videoHwnd, 1, 5, nullptr});
  // If the live view fails to start, the dialog still opens, but with no caption, no loaded
  // regions and no drawing callback.
  if (m_hReal == nullptr) return true;
  SetWindowText(m_strCaption);
  int cw = 0, ch = 0;
  // A size that cannot be read is passed on as 0 x 0, which each LoadRegion treats as nothing to
  // convert into.
  if (!GetWindowClientSize(videoHwnd, &cw, &ch)) cw = ch = 0;
  // The regions are in place before the first picture is drawn.
  LoadRegion(cw, ch);
  // Registered last, with this as the user pointer, so the callback never sees regions that are
  // still loading.
  QEL_DVR_RegistDrawFunc(m_hReal, &CRegionEditor::DrawRegionCallback, this);
  return true;
}

// Saves before Dialog::OnOK closes the dialog, while SaveRegion can still read the controls
// through UpdateData.
void CRegionEditor::OnOK() {
  SaveRegion();
  Dialog::OnOK();
}

void CRegionEditor::OnDestroy() {
  Dialog::OnDestroy();
  StopLiveView();
}

// Safe to call more than once, because the handle is cleared after the stop.
void CRegionEditor::StopLiveView() {
  if (m_hReal == nullptr) return;
  QEL_DVR_StopRealPlay(m_hReal);
  m_hReal = nullptr;
}

// Runs on the client's drawing path. It drops calls with no editor, no DC or an empty picture,
// then forwards to the virtual DrawRegions of the editor given at registration.
void QEL_CALL CRegionEditor::DrawRegionCallback(DVR_REAL_HANDLE, HDC dc, int32_t width, int32_t height,
                                                void* user) {
  if (user == nullptr || dc == nullptr || width <= 0 || height <= 0) return;
  static_cast<CRegionEditor*>(user)->DrawRegions(dc, width, height);
}

// ---- polygons ----------------------------------------------------------------------

CPolyRegionEditor::CPolyRegionEditor(const ui::DialogTemplate* tmpl, const char* className, Kind kind,
                                     int polygons)
    : CRegionEditor(tmpl, className), m_kind(kind), m_nPolys(polygons) {}

// Stops the live view here as well, so the drawing callback is ended as part of this destructor,
// before the base destructor runs.
CPolyRegionEditor::~CPolyRegionEditor() { StopLiveView(); }

// The area switches: a box shows a nonzero flag ticked and gives the flag
// back as 1 or 0 only when its state differs from what the flag shows, so a
// flag the user did not change (a box disabled in the single-area mode
// included) keeps the byte the device sent.
void CPolyRegionEditor::DoDataExchange(ui::DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  // Only the two detection-area kinds have area boxes. The other kinds exchange nothing here.
  if (m_kind != kDect && m_kind != kDectB02) return;
  for (int i = 0; i < 4; ++i) {
    const int stored = m_enable[i].load();
    int v = stored != 0 ? 1 : 0;
    dx.Check(kAreaCheck + i, v);
    // For example, a stored 5 shows ticked. If it is still ticked, it stays 5. If unticked, it
    // becomes 0, and a stored 0 that gets ticked becomes 1.
    if ((v != 0) != (stored != 0)) m_enable[i] = v;
  }
}

void CPolyRegionEditor::LoadRegion(int cw, int ch) {
  // All four trackers get the client size, even when the editor uses fewer polygons.
  for (int i = 0; i < 4; ++i) m_trackers[i].SetClientSize(cw, ch);
  if (cw <= 0 || ch <= 0) return;  // nothing to convert into: every polygon goes back as received
  const int w = m_refW, h = m_refH;
  // These are pixels per reference unit. For example, a reference width of 352 in a 528-pixel
  // window gives m_sx = 1.5.
  m_sx = static_cast<double>(cw) / w;
  m_sy = static_cast<double>(ch) / h;
  for (int i = 0; i < m_nPolys; ++i) {
    REGION_POLYGON& poly = m_polys[i];
    // More points than the record holds: the area is offered as its first
    // four points, and that is what OK saves.
    if (poly.count > 16) poly.count = 4;
    POINT px[16];
    for (int k = 0; k < poly.count; ++k) {
      REGION_POINT pt = poly.points[k];
      // Each vertex is held to 2..w-4 and 2..h-4. The detection kinds write the held value back
      // into the record, so that is what an unmoved vertex saves. The sentry record keeps its raw
      // values and only the shown pixels are held.
      pt.x = static_cast<uint16_t>(Clamp(pt.x, 2, w - 4));
      pt.y = static_cast<uint16_t>(Clamp(pt.y, 2, h - 4));
      if (m_kind != kSentry) poly.points[k] = pt;
      // With m_sx at 1.5, a reference x of 100 is shown at pixel 150.
      px[k] = POINT{SaturateToInt(pt.x * m_sx), SaturateToInt(pt.y * m_sy)};
    }
    // Loaded pixels are remembered only when the tracker accepted the polygon. Only then can
    // SaveRegion match vertices against them.
    m_loaded[i] = m_trackers[i].SetPolygon(px, poly.count);
    if (m_loaded[i]) std::copy(px, px + poly.count, m_loadedPoints[i]);
    // The detection and total areas are limited to four points. The sentry trackers keep their own
    // limit.
    if (m_kind != kSentry) m_trackers[i].SetMaxPoints(4);
  }
}

void CPolyRegionEditor::SaveRegion() {
  // Reads the area boxes into m_enable before the polygons are converted.
  UpdateData(true);
  // Without a scale from LoadRegion, every polygon stays exactly as received.
  if (m_sx <= 0 || m_sy <= 0) return;
  const int w = m_refW, h = m_refH;
  for (int i = 0; i < m_nPolys; ++i) {
    POINT px[16];
    int origins[16];
    // For each vertex, the tracker also reports the index it came from. Only indices in
    // 0..loaded.count-1 are matched against the loaded points. At most 16 vertices are taken.
    const int n = std::min(m_trackers[i].GetPolygon(px, origins), 16);
    if (n == 0) continue;  // nothing was edited
    REGION_POLYGON& poly = m_polys[i];
    // A copy taken before the points are overwritten, so loaded values can still be read while the
    // new ones are written.
    const REGION_POLYGON loaded = poly;
    poly.count = static_cast<uint8_t>(n);
    for (int k = 0; k < n; ++k) {
      // A vertex still at the pixel it was loaded at keeps its own loaded
      // value, so an area not moved goes back without the rounding of the
      // two conversions.
      const int o = origins[k];
      int64_t x = 0, y = 0;
      if (m_loaded[i] && o >= 0 && o < loaded.count && px[k].x == m_loadedPoints[i][o].x &&
          px[k].y == m_loadedPoints[i][o].y) {
        x = loaded.points[o].x;
        y = loaded.points[o].y;
      } else {
        // The reverse conversion. With m_sx at 1.5, pixel 150 gives 100.
        x = SaturateToInt(px[k].x / m_sx);
        y = SaturateToInt(px[k].y / m_sy);
      }
      // Every kind except the total area is held to the load limits again, including loaded
      // values. This is where the raw sentry values get held.
      if (m_kind != kTotal) {
        x = Clamp(x, 2, w - 4);
        y = Clamp(y, 2, h - 4);
      }
      // Narrow16 bounds the total area's unclamped values to 16 bits.
      poly.points[k] = REGION_POINT{Narrow16(x), Narrow16(y)};
    }
  }
}

void CPolyRegionEditor::OnVideoLButtonDown(POINT p) {
  ui::VideoStatic* video = Video();
  if (video == nullptr) return;
  for (int i = 0; i < m_nPolys; ++i) {
    // The first tracker whose Track takes the press wins. Where areas overlap, the lower index is
    // edited.
    if (m_trackers[i].Track(*this, *video, p)) break;
  }
}

bool CPolyRegionEditor::OnVideoSetCursor(POINT p) {
  ui::VideoStatic* video = Video();
  if (video == nullptr) return false;
  for (int i = 0; i < m_nPolys; ++i) {
    // Uses the same first-wins order as the press, so the cursor shown matches the area a press
    // would take.
    if (m_trackers[i].SetCursor(*this, *video, p, kHtClient)) return true;
  }
  return false;
}

void CPolyRegionEditor::DrawRegions(HDC dc, int width, int height) {
  for (int i = 0; i < m_nPolys; ++i) {
    // A disabled detection or total area is hidden. Both sentry areas are always drawn.
    if (m_kind != kSentry && m_enable[i].load() == 0) continue;
    m_trackers[i].DrawLines(dc, width, height);
    m_trackers[i].DrawHandles(dc, width, height);
  }
}

CDlgSetDectPoly::CDlgSetDectPoly() : CPolyRegionEditor(&kDectPoly, "CDlgSetDectPoly", kDect, 4) {
  // The reference size for the conversions is set here. The total-area editor's constructor makes
  // no such call.
  SetReference(m_wRefWidth, m_wRefHeight);
  // Each click copies the box into m_enable at once, so the drawing callback shows or hides that
  // area immediately.
  for (int i = 0; i < 4; ++i) OnCommand(kAreaCheck + i, [this] { UpdateData(true); });
}
CDlgSetDectPoly::~CDlgSetDectPoly() = default;

int CDlgSetDectPoly::SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CDlgSetDectPoly* editor,
                               uint16_t enableMask, const REGION_POLYGON_SET* set) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  if (set != nullptr) std::memcpy(editor->m_polys, set->polygons, sizeof(set->polygons));
  // Bit i of the mask enables area i. For example, mask 0b0101 enables areas 1 and 3.
  for (int i = 0; i < 4; ++i) editor->m_enable[i] = (enableMask >> i) & 1;
  return 1;
}

int CDlgSetDectPoly::GetRegion(REGION_POLYGON_SET* set, CDlgSetDectPoly* editor, uint16_t* enableMask) {
  if (set == nullptr || editor == nullptr || enableMask == nullptr) return 0;
  std::memcpy(set->polygons, editor->m_polys, sizeof(set->polygons));
  uint16_t mask = 0;
  // Any nonzero flag becomes its bit. For example, flags {1, 0, 5, 0} give mask 5.
  for (int i = 0; i < 4; ++i) mask |= static_cast<uint16_t>((editor->m_enable[i].load() != 0 ? 1 : 0) << i);
  *enableMask = mask;
  return 1;
}

CDlgSetDectPolyB02::CDlgSetDectPolyB02() : CPolyRegionEditor(&kDectPolyB02, "CDlgSetDectPolyB02", kDectB02, 4) {
  SetReference(m_wRefWidth, m_wRefHeight);
  for (int i = 0; i < 4; ++i) OnCommand(kAreaCheck + i, [this] { UpdateData(true); });
}
CDlgSetDectPolyB02::~CDlgSetDectPolyB02() = default;

void CDlgSetDectPolyB02::LoadRegion(int cw, int ch) {
  CPolyRegionEditor::LoadRegion(cw, ch);
  for (int i = 0; i < 4; ++i) {
    // In single-area mode only the first box can be changed. The other boxes keep their flags
    // through the rule in DoDataExchange.
    if (ui::Control* c = GetDlgItem(kAreaCheck + i)) c->EnableWindow(i == 0 || m_bSingleArea == 0);
  }
}

int CDlgSetDectPolyB02::SetRegion(DVR_USER_HANDLE user, int channel, const char* caption,
                                  CDlgSetDectPolyB02* editor, const REGION_POLYGON_SET* set) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  if (set != nullptr) std::memcpy(editor->m_polys, set->polygons, sizeof(set->polygons));
  // Reads the flags from the polygons' own enable bytes after the copy. With a null set, they come
  // from the polygons the editor already held.
  for (int i = 0; i < 4; ++i) editor->m_enable[i] = editor->m_polys[i].enable;
  return 1;
}

int CDlgSetDectPolyB02::GetRegion(REGION_POLYGON_SET* set, CDlgSetDectPolyB02* editor) {
  if (set == nullptr || editor == nullptr) return 0;
  std::memcpy(set->polygons, editor->m_polys, sizeof(set->polygons));
  // Flags the user did not change keep the byte the device sent. Changed flags are 0 or 1.
  for (int i = 0; i < 4; ++i) set->polygons[i].enable = static_cast<uint8_t>(Clamp(editor->m_enable[i].load(), 0, 255));
  return 1;
}

CDlgSetSentryPoly::CDlgSetSentryPoly() : CPolyRegionEditor(&kSentryPoly, "CDlgSetSentryPoly", kSentry, 2) {
  // Only two polygons are used. There are no area boxes, so m_enable plays no part in drawing.
  SetReference(m_wRefWidth, m_wRefHeight);
}
CDlgSetSentryPoly::~CDlgSetSentryPoly() = default;

void CDlgSetSentryPoly::LoadRegion(int cw, int ch) {
  CPolyRegionEditor::LoadRegion(cw, ch);
  // Colours the first area and the swatches to match the legend. Since this runs from LoadRegion,
  // the legend is coloured only when the live view started.
  m_trackers[0].SetPenColour(kDarkGreen);
  m_swatchA.SetFillColour(kDarkGreen);
  m_swatchB.SetFillColour(kRed);
  m_swatchA.SubclassDlgItem(kSwatchA, this);
  m_swatchB.SubclassDlgItem(kSwatchB, this);
}

bool CDlgSetSentryPoly::PreTranslateMessage(const ui::PreMessage& msg) {
  // Delete asks both sentry trackers to drop a point. The key still goes on to normal processing.
  if (msg.message == ui::WM_KEYDOWN && msg.wParam == ui::VK_DELETE) {
    m_trackers[1].DeletePoint();
    m_trackers[0].DeletePoint();
  }
  return CPolyRegionEditor::PreTranslateMessage(msg);
}

// Takes no user or channel, unlike the other SetRegion calls; those are set on the editor by other
// means. A null polygon pointer leaves that polygon as it was.
int CDlgSetSentryPoly::SetRegion(const char* caption, CDlgSetSentryPoly* editor, const REGION_POLYGON* a,
                                 const REGION_POLYGON* b) {
  if (editor == nullptr) return 0;
  editor->m_strCaption = caption != nullptr ? caption : "";
  if (a != nullptr) editor->m_polys[0] = *a;
  if (b != nullptr) editor->m_polys[1] = *b;
  return 1;
}

int CDlgSetSentryPoly::GetRegion(CDlgSetSentryPoly* editor, REGION_POLYGON* a, REGION_POLYGON* b) {
  if (editor == nullptr || a == nullptr || b == nullptr) return 0;
  *a = editor->m_polys[0];
  *b = editor->m_polys[1];
  return 1;
}

CDlgSetTotalPoly::CDlgSetTotalPoly() : CPolyRegionEditor(&kTotalPoly, "CDlgSetTotalPoly", kTotal, 1) {}
CDlgSetTotalPoly::~CDlgSetTotalPoly() = default;

int CDlgSetTotalPoly::SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CDlgSetTotalPoly* editor,
                                uint16_t options, const REGION_POLYGON* polygon) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  if (polygon != nullptr) editor->m_polys[0] = *polygon;
  // Only bit 0 of the options is kept, and GetRegion gives back 0 or 1.
  editor->m_enable[0] = options & 1;
  return 1;
}

int CDlgSetTotalPoly::GetRegion(REGION_POLYGON* polygon, CDlgSetTotalPoly* editor, uint16_t* options) {
  if (polygon == nullptr || editor == nullptr || options == nullptr) return 0;
  *polygon = editor->m_polys[0];
  *options = editor->m_enable[0].load() != 0 ? 1 : 0;
  return 1;
}

// ---- standard-object rectangles ---------------------------------------------------------

CStdObjEditor::CStdObjEditor(const ui::DialogTemplate* tmpl, const char* className, Kind kind)
    : CRegionEditor(tmpl, className), m_kind(kind) {
  for (auto& t : m_trackers) {
    t.m_nStyle = kRectStyle;
    // While a rectangle is dragged, each step publishes it under m_shownLock into the slot of its
    // own index, found from the tracker's address in the array. This lets the drawing follow the
    // drag.
    t.SetStepHook([this, &t](const RECT& r) {
      std::lock_guard<std::mutex> lk(m_shownLock);
      m_shown[&t - m_trackers] = r;
    });
  }
}

CStdObjEditor::~CStdObjEditor() { StopLiveView(); }

// Builds the conversion limits for the kind. The bank frame uses fixed numbers. The other kinds
// derive theirs from the reference size.
CStdObjEditor::Frame CStdObjEditor::FrameOf(int cw, int ch) const {
  const int64_t w = m_refW, h = m_refH;
  Frame f{};
  switch (m_kind) {
    case kBank:
      f = Frame{350, 286, 348, 284, 284, 0, 0, static_cast<LONG>(348 * int64_t{cw} / 350),
                static_cast<LONG>(284 * int64_t{ch} / 286)};
      break;
    case kB02:
      f = Frame{w - 2, h - 8, w - 4, h - 4, h - 8, 0, 0, static_cast<LONG>((w - 4) * cw / (w - 2)),
                static_cast<LONG>((h - 10) * ch / (h - 8))};
      break;
    case kSingle:
    case kEx:
      f = Frame{w - 2, h - 2, w - 4, h - 4, h - 4, 0, 0, cw, ch};
      break;
  }
  // left and top are the pixel of reference coordinate 2. For example, cw 528 and dx 350 give 1056
  // / 350 = 3 by integer division.
  f.left = static_cast<LONG>(2 * int64_t{cw} / f.dx);
  f.top = static_cast<LONG>(2 * int64_t{ch} / f.dy);
  return f;
}

void CStdObjEditor::LoadRegion(int cw, int ch) {
  // Stored even when zero. SaveRegion, the mouse handlers and the drawing all skip their work on a
  // zero size.
  m_cw = cw;
  m_ch = ch;
  const int n = RectsInUse();
  if (cw <= 0 || ch <= 0) return;
  const Frame f = FrameOf(cw, ch);
  REGION_RECT* rects = Rects();
  for (int i = 0; i < n; ++i) {
    REGION_RECT& r = rects[i];
    // The held edges are written back into the record, so an unmoved edge saves the held value.
    r.left = static_cast<uint16_t>(Clamp(r.left, 2, f.xMax));
    r.right = static_cast<uint16_t>(Clamp(r.right, 2, f.xMax));
    r.top = static_cast<uint16_t>(Clamp(r.top, 2, f.yMaxLoad));
    r.bottom = static_cast<uint16_t>(Clamp(r.bottom, 2, f.yMaxLoad));
    // Integer conversion. For example, left 100 with cw 528 and dx 350 gives 52800 / 350 = 150.
    const RECT px{static_cast<LONG>(r.left * int64_t{cw} / f.dx), static_cast<LONG>(r.top * int64_t{ch} / f.dy),
                  static_cast<LONG>(r.right * int64_t{cw} / f.dx), static_cast<LONG>(r.bottom * int64_t{ch} / f.dy)};
    m_trackers[i].m_rect = px;
    m_trackers[i].m_nStyle = kRectStyle;
    // The loaded pixels are kept so SaveRegion can tell which edges were moved.
    m_loaded[i] = px;
  }
  // Published in one step under the lock. m_nShown bounds saving and the mouse handlers, and
  // m_nDrawn bounds the drawing.
  std::lock_guard<std::mutex> lk(m_shownLock);
  for (int i = 0; i < n; ++i) m_shown[i] = m_trackers[i].m_rect;
  m_nShown = n;
  m_nDrawn = n;
}

void CStdObjEditor::SaveRegion() {
  // Without a size from LoadRegion, the rectangles stay as received.
  if (m_cw <= 0 || m_ch <= 0) return;
  const Frame f = FrameOf(m_cw, m_ch);
  REGION_RECT* rects = Rects();
  for (int i = 0; i < m_nShown; ++i) {
    const RECT& t = m_trackers[i].m_rect;
    // An edge still where it was loaded keeps its loaded value; every edge
    // is held to the saving limits, moved or not.
    const RECT& was = m_loaded[i];
    const REGION_RECT from = rects[i];
    const auto x = [&](LONG v, LONG wasV, uint16_t fromV) {
      // A moved edge is converted back. For example, pixel 151 with dx 350 and cw 528 gives 52850
      // / 528 = 100. Either way, the result is held to 2..xMax.
      return v == wasV ? Narrow16(Clamp(fromV, 2, f.xMax)) : Narrow16(Clamp(f.dx * v / m_cw, 2, f.xMax));
    };
    const auto y = [&](LONG v, LONG wasV, uint16_t fromV) {
      return v == wasV ? Narrow16(Clamp(fromV, 2, f.yMaxSave)) : Narrow16(Clamp(f.dy * v / m_ch, 2, f.yMaxSave));
    };
    rects[i] = REGION_RECT{x(t.left, was.left, from.left), y(t.top, was.top, from.top),
                           x(t.right, was.right, from.right), y(t.bottom, was.bottom, from.bottom)};
  }
}

void CStdObjEditor::OnVideoLButtonDown(POINT dialogPoint) {
  ui::VideoStatic* video = Video();
  if (video == nullptr || m_cw <= 0 || m_ch <= 0) return;
  // Trackers work in video-window coordinates, not dialog coordinates.
  const POINT p = CTrackerBase::ToVideo(*this, *video, dialogPoint);
  const Frame f = FrameOf(m_cw, m_ch);
  for (int i = 0; i < m_nShown; ++i) {
    ui::RectTracker& t = m_trackers[i];
    const int hit = t.HitTest(p);
    // A negative hit means the point missed this rectangle. The first rectangle hit is the only
    // one dragged.
    if (hit < 0) continue;
    // The cursor is held inside the frame limits for the whole drag, so the rectangle cannot leave
    // the part of the picture that can be saved.
    ConfineToVideo(*this, *video, DragConfinement(hit, t.m_rect, p, RECT{f.left, f.top, f.right, f.bottom}));
    t.Track(*this, *video, p, false);
    // Releases the confinement as soon as tracking ends, so the cursor is not left trapped in the
    // video.
    ui::ClipCursor(nullptr);
    std::lock_guard<std::mutex> lk(m_shownLock);
    // Publishes the final rectangle, in case the last step hook did not see it.
    m_shown[i] = t.m_rect;
    return;
  }
}

bool CStdObjEditor::OnVideoSetCursor(POINT dialogPoint) {
  ui::VideoStatic* video = Video();
  if (video == nullptr || m_cw <= 0 || m_ch <= 0) return false;
  const POINT p = CTrackerBase::ToVideo(*this, *video, dialogPoint);
  for (int i = 0; i < m_nShown; ++i) {
    const int hit = m_trackers[i].HitTest(p);
    // Uses the same first-hit order as the press.
    if (hit >= 0 && m_trackers[i].SetCursor(*this, hit)) return true;
  }
  return false;
}

void CStdObjEditor::DrawRegions(HDC dc, int width, int height) {
  RECT shown[3];
  int n = 0;
  {
    std::lock_guard<std::mutex> lk(m_shownLock);
    n = m_nDrawn;
    // Copies under the lock and draws outside it, so a drag step never waits on the drawing.
    std::copy(std::begin(m_shown), std::end(m_shown), shown);
  }
  if (m_cw <= 0 || m_ch <= 0) return;
  DcState keep(dc);
  // Rectangles are kept in the window's pixels and scaled to the picture's own size, which the
  // callback passes and which can differ from the window.
  for (int i = 0; i < n; ++i) DrawTrackedRect(dc, m_trackers[i], ScaleRect(shown[i], width, height, m_cw, m_ch));
}

CStdObjSetEditor::CStdObjSetEditor(const ui::DialogTemplate* tmpl, const char* className, Kind kind)
    : CStdObjEditor(tmpl, className, kind) {
  if (kind == kB02) {
    // Only the B02 editor limits the height on leaving the edit, to 0..1000, and shows the limited
    // value back.
    OnNotify(ui::EN_KILLFOCUS, kHeightEdit, [this] {
      UpdateData(true);
      m_nHeight = static_cast<int>(Clamp(m_nHeight, 0, 1000));
      UpdateData(false);
    });
  }
}
CStdObjSetEditor::~CStdObjSetEditor() = default;

void CStdObjSetEditor::DoDataExchange(ui::DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  // Only the B02 and Ex kinds have a height edit to exchange.
  if (m_kind == kB02 || m_kind == kEx) dx.Text(kHeightEdit, m_nHeight);
}

void CStdObjSetEditor::LoadRegion(int cw, int ch) {
  if (m_kind == kB02 || m_kind == kEx) {
    // A B02 editor without the height entry hides it and shows 0. Otherwise the record's height is
    // read as signed, so 0xFFFF shows as -1.
    if (m_kind == kB02 && m_bShowHeight == 0) {
      if (ui::Control* c = GetDlgItem(kHeightLabel)) c->ShowWindow(false);
      if (ui::Control* c = GetDlgItem(kHeightEdit)) c->ShowWindow(false);
      m_nHeight = 0;
    } else {
      m_nHeight = static_cast<int16_t>(m_region.height);
    }
  }
  CStdObjEditor::LoadRegion(cw, ch);
  // Runs after the base load, so the edit gets the height chosen above.
  UpdateData(false);
}

// The height goes into the set only from an edit the user can see and
// change: an editor opened without the height entry gives back the height
// the set came with.
void CStdObjSetEditor::SaveRegion() {
  CStdObjEditor::SaveRegion();
  if ((m_kind == kB02 || m_kind == kEx) && UserCanChange(*this, kHeightEdit)) {
    UpdateData(true);
    // Stored as signed 16 bits. For example, -5 becomes 0xFFFB. The Ex kind has no 0..1000 limit,
    // so 1200 is kept.
    m_region.height = static_cast<uint16_t>(static_cast<int16_t>(Clamp(m_nHeight, -32768, 32767)));
  }
}

int CStdObjSetEditor::SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CStdObjSetEditor* editor,
                                const REGION_RECT_SET* set) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  if (set != nullptr) {
    editor->m_region = *set;
    editor->m_nCount = set->count;
    // The rectangles are held apart from m_region while editing. GetRegion copies them back before
    // handing the set out.
    std::copy(std::begin(set->rects), std::end(set->rects), editor->m_rects);
  }
  return 1;
}

int CStdObjSetEditor::GetRegion(REGION_RECT_SET* set, CStdObjSetEditor* editor) {
  if (set == nullptr || editor == nullptr) return 0;
  // The height and every other field come from m_region. The rectangles come from the edited copy.
  std::copy(std::begin(editor->m_rects), std::end(editor->m_rects), editor->m_region.rects);
  *set = editor->m_region;
  return 1;
}

// The bank kind sets no reference size, because its frame uses fixed numbers.
CDlgSetBankStdObj::CDlgSetBankStdObj() : CStdObjSetEditor(&kBankStdObj, "CDlgSetBankStdObj", kBank) {}
CDlgSetBankStdObj::~CDlgSetBankStdObj() = default;
CDlgSetStdObjB02::CDlgSetStdObjB02() : CStdObjSetEditor(&kStdObjB02, "CDlgSetStdObjB02", kB02) {
  SetReference(m_wRefWidth, m_wRefHeight);
}
CDlgSetStdObjB02::~CDlgSetStdObjB02() = default;
CDlgSetStdObjEx::CDlgSetStdObjEx() : CStdObjSetEditor(&kStdObjEx, "CDlgSetStdObjEx", kEx) {
  SetReference(m_wRefWidth, m_wRefHeight);
}
CDlgSetStdObjEx::~CDlgSetStdObjEx() = default;
CDlgSetStdObj::CDlgSetStdObj() : CStdObjEditor(&kStdObj, "CDlgSetStdObj", kSingle) {
  SetReference(m_wRefWidth, m_wRefHeight);
}
CDlgSetStdObj::~CDlgSetStdObj() = default;

// ---- trip lines ----------------------------------------------------------------------

CTripLineEditor::CTripLineEditor(const char* className, bool separateEnable)
    : CRegionEditor(&kStumLine, className), m_ex(separateEnable) {
  // Each line box runs OnEnableClicked, which updates the line list at once.
  for (int i = 0; i < 4; ++i) OnCommand(kLineCheck + i, [this] { OnEnableClicked(); });
}

CTripLineEditor::~CTripLineEditor() { StopLiveView(); }

void CTripLineEditor::DoDataExchange(ui::DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  // The boxes are bound directly to m_bEnable.
  for (int i = 0; i < 4; ++i) dx.Check(kLineCheck + i, m_bEnable[i]);
}

void CTripLineEditor::LoadRegion(int cw, int ch) {
  m_tracker.SetClientSize(cw, ch);
  const int w = m_wRefWidth, h = m_wRefHeight;
  for (TRIP_LINE& l : m_region.lines) {
    l.x1 = static_cast<uint16_t>(Clamp(l.x1, 2, w - 4));
    l.x2 = static_cast<uint16_t>(Clamp(l.x2, 2, w - 4));
    l.y1 = static_cast<uint16_t>(Clamp(l.y1, 2, h - 4));
    l.y2 = static_cast<uint16_t>(Clamp(l.y2, 2, h - 4));
    // Endpoints are ordered so that x1 >= x2. For example, (10,20)-(50,60) becomes
    // (50,60)-(10,20).
    if (l.x1 < l.x2) {
      // By value: the record's fields are packed.
      const TRIP_LINE was = l;
      l.x1 = was.x2, l.y1 = was.y2;
      l.x2 = was.x1, l.y2 = was.y1;
    }
  }
  // The held and ordered lines are what WriteLines starts from, so an untouched line goes back in
  // this form.
  m_loaded = m_region;
  if (cw > 0 && ch > 0) {
    m_sx = static_cast<double>(cw) / w;
    m_sy = static_cast<double>(ch) / h;
    // Items are built under the tracker's lock, which DrawRegions also takes.
    std::lock_guard<std::recursive_mutex> lk(m_tracker.Lock());
    for (int i = 0; i < 4; ++i) {
      const TRIP_LINE& l = m_region.lines[i];
      auto* item = new CLineItem;
      item->index = i;
      item->x1 = SaturateToInt(l.x1 * m_sx);
      item->y1 = SaturateToInt(l.y1 * m_sy);
      item->x2 = SaturateToInt(l.x2 * m_sx);
      item->y2 = SaturateToInt(l.y2 * m_sy);
      item->direction = l.direction;
      item->showDirection = l.direction != 0 ? 1 : 0;
      // Lines in the plain editor are always shown. The Ex editor shows a line only when its flag
      // is set.
      item->enabled = m_ex ? m_bEnable[i] : 1;
      m_loadedPx[i][0] = item->x1;
      m_loadedPx[i][1] = item->y1;
      m_loadedPx[i][2] = item->x2;
      m_loadedPx[i][3] = item->y2;
      m_list.Append(item);
    }
    // The mouse handlers do nothing until the items exist.
    m_built = true;
  }
  // Shows the flags in the boxes even when no items were built.
  UpdateData(false);
}

// Only the boxes are read here. The lines are converted later, in WriteLines, when GetRegion is
// called.
void CTripLineEditor::SaveRegion() { UpdateData(true); }

void CTripLineEditor::OnVideoLButtonDown(POINT p) {
  ui::VideoStatic* video = Video();
  if (video == nullptr || !m_built) return;
  m_tracker.Track(*this, *video, m_list, p);
  if (!m_ex) return;
  std::lock_guard<std::recursive_mutex> lk(m_tracker.Lock());
  for (CLineItem* i = m_list.head; i != nullptr; i = i->next) {
    // The Ex editor makes a nearly vertical line exactly vertical. For example, x1 200 and x2 202
    // give x2 = 200.
    if (std::abs(i->x1 - i->x2) < 3) i->x2 = i->x1;
  }
}

void CTripLineEditor::OnVideoDoubleClick(POINT) {
  if (m_built) m_tracker.SwitchDirection(m_list);
}

bool CTripLineEditor::OnVideoSetCursor(POINT p) {
  ui::VideoStatic* video = Video();
  return video != nullptr && m_built && m_tracker.SetCursor(*this, *video, p, kHtClient);
}

void CTripLineEditor::OnEnableClicked() {
  UpdateData(true);
  std::lock_guard<std::recursive_mutex> lk(m_tracker.Lock());
  for (int k = 0; k < 4; ++k) {
    CLineItem* item = m_list.Find(k);
    if (item == nullptr) continue;
    // Ticking a line that has no direction gives it direction 1 with its arrow shown. Unticking
    // clears both. Either way, the flag is normalised to 0 or 1.
    if (m_bEnable[k] != 0) {
      if (item->direction == 0) {
        item->direction = 1;
        item->showDirection = 1;
      }
      if (m_ex) item->showDirection = 1;
      m_bEnable[k] = 1;
    } else {
      item->showDirection = 0;
      item->direction = 0;
      m_bEnable[k] = 0;
    }
    // In the Ex editor, the box also shows or hides the line itself.
    if (m_ex) item->enabled = m_bEnable[k];
  }
}

void CTripLineEditor::WriteLines(TRIP_LINE_SET* set) {
  std::lock_guard<std::recursive_mutex> lk(m_tracker.Lock());
  for (int k = 0; k < 4; ++k) {
    TRIP_LINE& out = set->lines[k];
    out = m_loaded.lines[k];
    const CLineItem* item = m_list.Find(k);
    if (item == nullptr) continue;  // never loaded: as it came
    // A line with its box unticked always goes back with direction 0.
    out.direction = m_bEnable[k] != 0 ? item->direction : 0;
    const int px[4] = {item->x1, item->y1, item->x2, item->y2};
    // If all four pixels are unchanged, or there is no scale, the line keeps its loaded
    // coordinates.
    if (std::equal(std::begin(px), std::end(px), m_loadedPx[k]) || m_sx <= 0 || m_sy <= 0) continue;
    // A coordinate still at one the line was loaded with keeps that loaded value.
    const TRIP_LINE& was = m_loaded.lines[k];
    // A coordinate equal to either endpoint's loaded pixel on that axis takes that loaded value.
    // For example, if x1 was loaded at pixel 150 (100) and x2 at pixel 75 (50), moving the first
    // end to 180 gives x1 = 120 while x2 stays 50.
    const auto x = [&](int v) {
      if (v == m_loadedPx[k][0]) return was.x1;
      if (v == m_loadedPx[k][2]) return was.x2;
      return Narrow16(SaturateToInt(v / m_sx));
    };
    const auto y = [&](int v) {
      if (v == m_loadedPx[k][1]) return was.y1;
      if (v == m_loadedPx[k][3]) return was.y2;
      return Narrow16(SaturateToInt(v / m_sy));
    };
    out.x1 = x(item->x1);
    out.y1 = y(item->y1);
    out.x2 = x(item->x2);
    out.y2 = y(item->y2);
  }
}

void CTripLineEditor::DrawRegions(HDC dc, int width, int height) {
  std::lock_guard<std::recursive_mutex> lk(m_tracker.Lock());
  // Draws enabled lines under the same lock that the editing and WriteLines take.
  for (const CLineItem* i = m_list.head; i != nullptr; i = i->next) {
    if (i->enabled != 0) m_tracker.DrawLine(dc, width, height, i->x1, i->y1, i->x2, i->y2);
  }
  m_tracker.DrawSelection(dc, width, height);
}

CDlgSetStumLine::CDlgSetStumLine() : CTripLineEditor("CDlgSetStumLine", false) {}
CDlgSetStumLine::~CDlgSetStumLine() = default;

int CDlgSetStumLine::SetRegion(DVR_USER_HANDLE user, int channel, CDlgSetStumLine* editor, const TRIP_LINE_SET* set,
                               const char* caption) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  if (set != nullptr) {
    editor->m_region = *set;
    editor->m_loaded = *set;
    // The plain editor's flags come from the directions: any nonzero direction ticks the box. A
    // null set leaves the region and the flags unchanged.
    for (int i = 0; i < 4; ++i) editor->m_bEnable[i] = set->lines[i].direction != 0 ? 1 : 0;
  }
  return 1;
}

int CDlgSetStumLine::GetRegion(TRIP_LINE_SET* set, CDlgSetStumLine* editor) {
  if (set == nullptr || editor == nullptr) return 0;
  editor->WriteLines(set);
  return 1;
}

CDlgSetStumLineEx::CDlgSetStumLineEx() : CTripLineEditor("CDlgSetStumLineEx", true) {}
CDlgSetStumLineEx::~CDlgSetStumLineEx() = default;

int CDlgSetStumLineEx::SetRegion(DVR_USER_HANDLE user, int channel, CDlgSetStumLineEx* editor,
                                 const TRIP_LINE_SET* set, const char* caption, int32_t enable0, int32_t enable1,
                                 int32_t enable2, int32_t enable3) {
  if (editor == nullptr) return 0;
  Start(editor, user, channel, caption);
  if (set != nullptr) {
    editor->m_region = *set;
    editor->m_loaded = *set;
    const int32_t flags[4] = {enable0, enable1, enable2, enable3};
    // The Ex editor stores the four flags exactly as given, separate from the directions.
    std::copy(std::begin(flags), std::end(flags), editor->m_bEnable);
  }
  return 1;
}

int CDlgSetStumLineEx::GetRegion(TRIP_LINE_SET* set, CDlgSetStumLineEx* editor, int32_t* enable0,
                                 int32_t* enable1, int32_t* enable2, int32_t* enable3) {
  if (set == nullptr || editor == nullptr) return 0;
  editor->WriteLines(set);
  int32_t* out[4] = {enable0, enable1, enable2, enable3};
  for (int i = 0; i < 4; ++i) {
    // A null flag pointer is skipped. The lines are still written.
    if (out[i] != nullptr) *out[i] = editor->m_bEnable[i];
  }
  return 1;
}

}  // namespace qel::config
