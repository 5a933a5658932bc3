// What the dialog windows, the capture and the pre-dispatch filter tell each
// other inside the kit.
#pragma once
#include "qel/ui/dialog.h"

class QWidget;

namespace qel::ui {

// Installs, once, the application-wide filter that runs the dialogs'
// PreTranslateMessage and sends WM_KEYDOWN, WM_ACTIVATE and the capture
// notice of a pressed control.
void InstallPreDispatch();
// The dialog whose window w is; null for any other widget.
Dialog* DialogOfWindow(const QWidget* w);
// A control pressed with the left button loses the capture to gaining (null:
// to no window of the kit): its dialog gets WM_CAPTURECHANGED.
void TakePressedControlCapture(HWND gaining);
// Drops the kit capture of a dialog whose window goes away, without a notice.
void DropCapture(Dialog* dialog);

}  // namespace qel::ui
