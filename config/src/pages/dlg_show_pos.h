// The position dialog: places a channel title, one cover area or four areas
// on the live picture of a channel with the rectangle tracker, and converts
// between the device's reference units and the video window's pixels.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "QELClient.h"
#include "qel/ui/dialog.h"
#include "qel/ui/mouse.h"

namespace qel::config {

// A rectangle on a channel's picture in reference units (20 bytes, little-endian).
struct DVR_VIDEO_AREA { uint32_t left; uint32_t top; uint32_t bottom; uint32_t right; uint32_t kept; };
static_assert(sizeof(DVR_VIDEO_AREA) == 20);
enum SHOWPOS_MODE { SHOWPOS_TEXT = 0, SHOWPOS_ONE_AREA = 1, SHOWPOS_FOUR_AREAS = 2 };

class CDlgShowPos : public ui::Dialog {
 public:
  explicit CDlgShowPos();      // template 2021; run with DoModal(parentDialog)
  ~CDlgShowPos() override;
  int m_nChannel = 0;          // 1-based
  SHOWPOS_MODE m_nMode = SHOWPOS_TEXT;
  uint16_t m_wTextX = 0, m_wTextY = 0;
  DVR_VIDEO_AREA m_area{};
  DVR_VIDEO_AREA m_areas[4]{};
  std::string m_strText;       // the title text as the device's GBK bytes

  bool OnInitDialog() override;
  void OnOK() override;
  void OnDestroy() override;

  // The drawing callback of the live view; user is the dialog.
  static void QEL_CALL ShowPosDrawCallback(DVR_REAL_HANDLE real, HDC dc, int32_t width, int32_t height, void* user);
  // Draws what is being placed over one picture of pw x ph pixels; runs on
  // the player's thread.
  virtual void DrawTracker(HDC dc, int pw, int ph);

  // The width of a title in reference half-pixels (GBK text, up to its first NUL).
  static int TextWidth(const std::string& gbk);

  // The live view (0 when none is open).
  DVR_REAL_HANDLE RealHandle() const { return m_hReal; }
  // The tracker's rectangle in the video window's pixels, as the drawing sees it.
  RECT TrackerRect() const;
  // The size of the last picture drawn (0 before the first).
  int PictureWidth() const { return m_nPicWidth.load(); }
  int PictureHeight() const { return m_nPicHeight.load(); }

 private:
  ui::LRESULT OnLButtonDown(POINT dialogPoint);
  ui::LRESULT OnSetCursor(POINT dialogPoint);
  // The video window's client size; false when it has none to divide by.
  bool VideoSize(int* cw, int* ch) const;
  POINT VideoOrigin() const;
  // The confinement, in the video window's pixels, of a press on a part of
  // an area's tracker (modes 1 and 2).
  RECT AreaConfinement(int hit, POINT cursor, int cw, int ch, bool fourAreas) const;
  void PlaceTracker(int cw, int ch);
  void SetTracker(const RECT& r);
  void Publish();
  void StopLiveView();

  DVR_USER_HANDLE m_hUser = nullptr;
  DVR_REAL_HANDLE m_hReal = nullptr;
  std::atomic<int> m_nPicWidth{0}, m_nPicHeight{0};
  ui::RectTracker m_tracker;
  int m_nRefWidth = 352, m_nRefHeight = 288;
  std::atomic<HWND> m_videoHwnd{nullptr};

  // The items of the mode in the video window's pixels while the dialog
  // runs, and which of them the operator moved: OK converts only those, and
  // gives the others back as they came.
  RECT m_pixAreas[4]{};
  bool m_moved[4]{};

  // What the drawing callback draws, copied under the lock by the UI thread
  // whenever it changes. No client call is made while the lock is held: the
  // client runs the callback under its own drawing lock.
  struct Shown {
    SHOWPOS_MODE mode = SHOWPOS_TEXT;
    RECT tracker{};
    RECT areas[4]{};
    std::string text;
  };
  mutable std::mutex m_mu;
  Shown m_shown;
};

}  // namespace qel::config
