// One video window of the main window's grid: a child dialog whose window
// handle is the play window of its previews. It paints its border (red when
// selected) and, without a preview, a grey face; a click selects it, a
// double-click enlarges it to the whole grid and back.
#pragma once
#include "QELClient.h"
#include "device_list.h"
#include "qel/ui/dialog.h"

namespace qel::demo {

class CQELDemoDlg;

inline constexpr COLORREF kBorderNormal = 0x808000;    // red 0, green 128, blue 128
inline constexpr COLORREF kBorderSelected = 0x0000FF;  // red
inline constexpr COLORREF kEmptyFace = 0x646464;       // grey 100

class CVideoWnd : public ui::Dialog {
 public:
  CVideoWnd(CQELDemoDlg* main, int index);

  bool OnInitDialog() override;
  void OnPaint(QPainter& painter) override;

  int index() const { return index_; }
  uint16_t localPort() const { return localPort_; }
  COLORREF border() const { return border_; }
  void SetBorder(COLORREF colour) { border_ = colour; }
  int enlarged() const { return enlarged_; }

  // Starts the preview of the window's binding: 1, or 0 when it has one
  // already, is not bound, or the library refuses.
  int StartRealPlay(int networkDelay);
  // Stops the preview and unbinds the window: 1, or 0 without a preview.
  int StopRealPlay();
  // The picture of a stopped preview is forgotten and the face painted grey.
  void ForgetPicture();

 private:
  CQELDemoDlg* main_;
  int index_;
  uint16_t localPort_;
  COLORREF border_ = kBorderNormal;
  int enlarged_ = 0;
  tagWND_PLAYINFO& Play();
  void Select();
};

}  // namespace qel::demo
