// The video-analysis region editors: modal dialogs that place detection
// polygons, standard-object rectangles and trip lines over the live picture of
// a channel. The analysis pages create an editor, hand it the region record
// with its set-region operation, run it with DoModal and, after IDOK, read the
// record back with its get-region operation.
//
// Region coordinates are 16-bit units of a 352 x 288 reference picture
// (352 x 240 on NTSC devices); the editors convert them to the video
// window's pixels while they run and back on OK.
//
// This header declares the region records and every editor's public
// interface; it is the only header the pages need.
#pragma once
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "QELClient.h"
#include "qel/ui/dialog.h"
#include "qel/ui/mouse.h"
#include "region_trackers.h"
#include "result_text.h"

namespace qel::config {

static_assert(std::endian::native == std::endian::little, "the region records are little-endian");

#pragma pack(push, 1)
// A rectangle in reference units (8 bytes).
struct REGION_RECT {
  uint16_t left;
  uint16_t top;
  uint16_t right;
  uint16_t bottom;
};

// Up to three standard-object rectangles and the target's height (28 bytes).
struct REGION_RECT_SET {
  uint16_t height;     // target height in centimetres
  uint8_t kept;        // kept as received
  uint8_t count;       // rectangles in use, at most 3; the editors never change it
  REGION_RECT rects[3];
};

struct REGION_POINT {
  uint16_t x;
  uint16_t y;
};

// A closed polygon of 3 to 16 points (68 bytes).
struct REGION_POLYGON {
  uint8_t count;       // points in use
  uint8_t enable;      // the area's switch where an editor keeps it here
  uint8_t kept[2];     // kept as received
  REGION_POINT points[16];
};

// The four detection areas of a rule (272 bytes).
struct REGION_POLYGON_SET {
  REGION_POLYGON polygons[4];
};

// A trip line and its crossing direction (12 bytes).
struct TRIP_LINE {
  uint16_t x1;
  uint16_t y1;
  uint16_t x2;
  uint16_t y2;
  int32_t direction;   // 0 off, 1 or 2 the crossing direction
};

// The four trip lines of a rule (48 bytes).
struct TRIP_LINE_SET {
  TRIP_LINE lines[4];
};
#pragma pack(pop)

static_assert(sizeof(REGION_RECT) == 8);
static_assert(sizeof(REGION_RECT_SET) == 28);
static_assert(sizeof(REGION_POINT) == 4);
static_assert(sizeof(REGION_POLYGON) == 68);
static_assert(sizeof(REGION_POLYGON_SET) == 272);
static_assert(sizeof(TRIP_LINE) == 12);
static_assert(sizeof(TRIP_LINE_SET) == 48);

// The reference picture an editor converts against: 352 x 288, or 352 x 240
// when the device's video standard is NTSC (read when the editor is built).
struct VideoEdgeVal {
  VideoEdgeVal();
  uint16_t m_wRefWidth = 352;
  uint16_t m_wRefHeight = 288;
};

// What all editors share: the live view of the channel in picture 2218, the
// drawing callback that draws the regions over each picture, the caption and
// the handles. The opener may set the public members directly.
class CRegionEditor : public ui::Dialog {
 public:
  ~CRegionEditor() override;

  std::string m_strCaption;               // the dialog's title (UTF-8); empty leaves it empty
  int m_nChannel = 1;                     // 1-based
  DVR_USER_HANDLE m_hUser = nullptr;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnDestroy() override;

  // The live view (null when none is open).
  DVR_REAL_HANDLE RealHandle() const { return m_hReal; }

  // The live view's drawing callback; user is the editor.
  static void QEL_CALL DrawRegionCallback(DVR_REAL_HANDLE real, HDC dc, int32_t width, int32_t height, void* user);
  // Draws the regions over one picture of width x height pixels; runs on the
  // player's thread.
  virtual void DrawRegions(HDC dc, int width, int height) = 0;

 protected:
  CRegionEditor(const ui::DialogTemplate* tmpl, const char* className);
  // Loads the region into the trackers once the live view runs (the video
  // window's client size is cw x ch).
  virtual void LoadRegion(int cw, int ch) = 0;
  // Converts the trackers back into the region copy (OK, before the controls are read).
  virtual void SaveRegion() = 0;
  // The mouse over the dialog, in its client coordinates.
  virtual void OnVideoLButtonDown(POINT) {}
  virtual void OnVideoDoubleClick(POINT) {}
  // The set-cursor step of a move; true when a cursor was set.
  virtual bool OnVideoSetCursor(POINT) { return false; }
  ui::VideoStatic* Video() const;
  // Stops the live view; every class that draws calls it in its destructor,
  // so that no picture is drawn while the state it reads goes.
  void StopLiveView();

  DVR_REAL_HANDLE m_hReal = nullptr;

 private:
  const char* className_;
};

// ---- polygons ----

// What the four polygon editors share: one polygon tracker per polygon and
// the scale between reference units and the video window's pixels.
class CPolyRegionEditor : public CRegionEditor {
 public:
  ~CPolyRegionEditor() override;
  void DrawRegions(HDC dc, int width, int height) override;
  void DoDataExchange(ui::DataExchange& dx) override;
  // The tracker of polygon i (tests).
  CPolyTracker& Tracker(int i) { return m_trackers[i]; }

 protected:
  enum Kind { kDect, kDectB02, kSentry, kTotal };
  CPolyRegionEditor(const ui::DialogTemplate* tmpl, const char* className, Kind kind, int polygons);
  void LoadRegion(int cw, int ch) override;
  void SaveRegion() override;
  void OnVideoLButtonDown(POINT p) override;
  bool OnVideoSetCursor(POINT p) override;
  void SetReference(int w, int h) { m_refW = w; m_refH = h; }

  const Kind m_kind;
  const int m_nPolys;
  REGION_POLYGON m_polys[4]{};
  std::atomic<int> m_enable[4]{};
  CPolyTracker m_trackers[4];
  double m_sx = 1.0, m_sy = 1.0;
  int m_refW = 352, m_refH = 288;

 private:
  bool m_loaded[4]{};                   // the tracker holds the polygon
  POINT m_loadedPoints[4][16]{};        // as the tracker got it, to tell a vertex not moved
};

// Four detection areas with a separate enable mask (bit i = area i).
class CDlgSetDectPoly : public CPolyRegionEditor, public VideoEdgeVal {
 public:
  CDlgSetDectPoly();
  ~CDlgSetDectPoly() override;
  // Copies the set; area i starts enabled when bit i of the mask is set. Returns 1 (0 without an editor).
  static int SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CDlgSetDectPoly* editor,
                       uint16_t enableMask, const REGION_POLYGON_SET* set);
  // The edited set and mask; 0 when an argument is missing.
  static int GetRegion(REGION_POLYGON_SET* set, CDlgSetDectPoly* editor, uint16_t* enableMask);
};

// Four detection areas whose enable flags are byte 1 of each polygon.
class CDlgSetDectPolyB02 : public CPolyRegionEditor, public VideoEdgeVal {
 public:
  CDlgSetDectPolyB02();
  ~CDlgSetDectPolyB02() override;
  static int SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CDlgSetDectPolyB02* editor,
                       const REGION_POLYGON_SET* set);
  static int GetRegion(REGION_POLYGON_SET* set, CDlgSetDectPolyB02* editor);

  int m_bSingleArea = 0;  // the opener may set it: only the first area's box can change

 protected:
  void LoadRegion(int cw, int ch) override;
};

// The guard post's two areas, A and B. The opener sets m_hUser and
// m_nChannel before SetRegion.
class CDlgSetSentryPoly : public CPolyRegionEditor, public VideoEdgeVal {
 public:
  CDlgSetSentryPoly();
  ~CDlgSetSentryPoly() override;
  static int SetRegion(const char* caption, CDlgSetSentryPoly* editor, const REGION_POLYGON* polygonA,
                       const REGION_POLYGON* polygonB);
  static int GetRegion(CDlgSetSentryPoly* editor, REGION_POLYGON* polygonA, REGION_POLYGON* polygonB);
  bool PreTranslateMessage(const ui::PreMessage& msg) override;

 protected:
  void LoadRegion(int cw, int ch) override;

 private:
  CStaticEx m_swatchA, m_swatchB;
};

// One detection polygon with option bits (bit 0 = enabled); always 352 x 288.
class CDlgSetTotalPoly : public CPolyRegionEditor {
 public:
  CDlgSetTotalPoly();
  ~CDlgSetTotalPoly() override;
  static int SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CDlgSetTotalPoly* editor,
                       uint16_t options, const REGION_POLYGON* polygon);
  // The edited polygon and options (0 or 1); 0 when an argument is missing.
  static int GetRegion(REGION_POLYGON* polygon, CDlgSetTotalPoly* editor, uint16_t* options);
};

// ---- standard-object rectangles ----

// What the rectangle editors share: up to three rectangle trackers kept in
// the video window's pixels.
class CStdObjEditor : public CRegionEditor {
 public:
  ~CStdObjEditor() override;
  void DrawRegions(HDC dc, int width, int height) override;
  // The tracker of rectangle i (tests).
  const ui::RectTracker& Tracker(int i) const { return m_trackers[i]; }

 protected:
  enum Kind { kBank, kSingle, kB02, kEx };
  // The conversion of one editor: divisors, limits and drag bounds.
  struct Frame {
    int64_t dx, dy, xMax, yMaxLoad, yMaxSave;
    LONG left, top, right, bottom;  // drag bounds in the video window
  };
  CStdObjEditor(const ui::DialogTemplate* tmpl, const char* className, Kind kind);
  Frame FrameOf(int cw, int ch) const;
  void LoadRegion(int cw, int ch) override;
  void SaveRegion() override;
  void OnVideoLButtonDown(POINT p) override;
  bool OnVideoSetCursor(POINT p) override;
  void SetReference(int w, int h) { m_refW = w; m_refH = h; }
  // The rectangles the editor shows: rects[0..count) of its copy.
  virtual REGION_RECT* Rects() = 0;
  virtual int RectsInUse() const = 0;

  const Kind m_kind;
  int m_refW = 352, m_refH = 288;
  int m_cw = 0, m_ch = 0;
  ui::RectTracker m_trackers[3];
  int m_nShown = 0;                       // trackers in use
  RECT m_loaded[3]{};                     // the trackers' rectangles when loaded

 private:
  std::mutex m_shownLock;                 // guards what the drawing reads
  RECT m_shown[3]{};
  int m_nDrawn = 0;
};

// What the three editors of a REGION_RECT_SET share, including their
// set-region and get-region operations: CDlgSetBankStdObj::SetRegion,
// CDlgSetStdObjEx::SetRegion and CDlgSetStdObjB02::SetRegion name the same
// operation.
class CStdObjSetEditor : public CStdObjEditor {
 public:
  ~CStdObjSetEditor() override;
  // Copies the set (when given) and its rectangle count; returns 1 (0 without an editor).
  static int SetRegion(DVR_USER_HANDLE user, int channel, const char* caption, CStdObjSetEditor* editor,
                       const REGION_RECT_SET* set);
  // The edited set; 0 when an argument is missing.
  static int GetRegion(REGION_RECT_SET* set, CStdObjSetEditor* editor);
  void DoDataExchange(ui::DataExchange& dx) override;

 protected:
  CStdObjSetEditor(const ui::DialogTemplate* tmpl, const char* className, Kind kind);
  void LoadRegion(int cw, int ch) override;
  void SaveRegion() override;
  REGION_RECT* Rects() override { return m_rects; }
  int RectsInUse() const override { return m_nCount >= 0 && m_nCount <= 3 ? m_nCount : 0; }

  REGION_RECT_SET m_region{};
  REGION_RECT m_rects[3]{};               // the rectangles OK writes
  int m_nCount = 0;
  int m_nHeight = 0;                      // the target's height (edit 2362)
  int m_bShowHeight = 1;
};

// Three rectangles against a fixed 350 x 286 divisor.
class CDlgSetBankStdObj : public CStdObjSetEditor {
 public:
  CDlgSetBankStdObj();
  ~CDlgSetBankStdObj() override;
};

// Three rectangles and the target's height, clamped to [0, 1000].
class CDlgSetStdObjB02 : public CStdObjSetEditor, public VideoEdgeVal {
 public:
  CDlgSetStdObjB02();
  ~CDlgSetStdObjB02() override;
  using CStdObjSetEditor::m_bShowHeight;  // the opener may clear it to hide the height
};

// Three rectangles and the target's height.
class CDlgSetStdObjEx : public CStdObjSetEditor, public VideoEdgeVal {
 public:
  CDlgSetStdObjEx();
  ~CDlgSetStdObjEx() override;
};

// One rectangle: the opener sets m_hUser, m_nChannel, m_strCaption and
// m_rect before the run and reads m_rect back after IDOK.
class CDlgSetStdObj : public CStdObjEditor, public VideoEdgeVal {
 public:
  CDlgSetStdObj();
  ~CDlgSetStdObj() override;
  REGION_RECT m_rect{};

 protected:
  REGION_RECT* Rects() override { return &m_rect; }
  int RectsInUse() const override { return 1; }
};

// ---- trip lines ----

// What the two trip-line editors share: the line tracker and its four lines.
class CTripLineEditor : public CRegionEditor, public VideoEdgeVal {
 public:
  ~CTripLineEditor() override;
  void DrawRegions(HDC dc, int width, int height) override;
  void DoDataExchange(ui::DataExchange& dx) override;
  // The tracker and its lines (tests).
  CLineTracker& Tracker() { return m_tracker; }
  CLineList& Lines() { return m_list; }

 protected:
  CTripLineEditor(const char* className, bool separateEnable);
  void LoadRegion(int cw, int ch) override;
  void SaveRegion() override;
  void OnVideoLButtonDown(POINT p) override;
  void OnVideoDoubleClick(POINT p) override;
  bool OnVideoSetCursor(POINT p) override;
  void OnEnableClicked();
  // The set as the lines are now, with the directions of the enable flags.
  void WriteLines(TRIP_LINE_SET* set);

  const bool m_ex;                        // separate enable flags; lines switched off are not drawn
  TRIP_LINE_SET m_region{};
  TRIP_LINE_SET m_loaded{};               // the copy after loading
  int m_bEnable[4]{};
  CLineTracker m_tracker;
  CLineList m_list;
  double m_sx = 1.0, m_sy = 1.0;
  int m_loadedPx[4][4]{};                 // each line as the list got it, to tell an untouched line
  bool m_built = false;                   // the list holds the four lines
};

// Four trip lines; a line is on while its direction is not 0.
class CDlgSetStumLine : public CTripLineEditor {
 public:
  CDlgSetStumLine();
  ~CDlgSetStumLine() override;
  // Copies the set when given; returns 1 (0 without an editor).
  static int SetRegion(DVR_USER_HANDLE user, int channel, CDlgSetStumLine* editor, const TRIP_LINE_SET* set,
                       const char* caption);
  // The edited lines; 0 when an argument is missing.
  static int GetRegion(TRIP_LINE_SET* set, CDlgSetStumLine* editor);
};

// Four trip lines with separate enable flags; lines switched off are not drawn.
class CDlgSetStumLineEx : public CTripLineEditor {
 public:
  CDlgSetStumLineEx();
  ~CDlgSetStumLineEx() override;
  static int SetRegion(DVR_USER_HANDLE user, int channel, CDlgSetStumLineEx* editor, const TRIP_LINE_SET* set,
                       const char* caption, int32_t enable0, int32_t enable1, int32_t enable2, int32_t enable3);
  // As the other; the enable flags are returned where asked for (each may be null).
  static int GetRegion(TRIP_LINE_SET* set, CDlgSetStumLineEx* editor, int32_t* enable0, int32_t* enable1,
                       int32_t* enable2, int32_t* enable3);
};

}  // namespace qel::config
