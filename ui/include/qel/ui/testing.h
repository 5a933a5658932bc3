// Helpers for tests that act on dialogs as a user does: clicks, picks, typing
// (real key events), leaving a field, and answers to modal runs.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

class QWidget;

#include "qel/ui/dialog.h"
#include "qel/ui/sheet.h"

namespace qel::ui::test {

void Click(Dialog& dialog, int id);          // a button, check box or radio
void Pick(Dialog& dialog, int id, int index);  // a combo box or list box item
// Types text into an edit as key presses at the end of its text.
void Type(Dialog& dialog, int id, const std::string& text);
// Selects all of an edit and types text over it.
void Retype(Dialog& dialog, int id, const std::string& text);
void Backspace(Dialog& dialog, int id, int count = 1);
void Leave(Dialog& dialog, int id);  // the edit loses the focus
void PickTreeItem(Dialog& dialog, int id, TreeItem item);
void PickTab(Dialog& dialog, int id, int index);
void ClickRow(Dialog& dialog, int id, int row);
void DoubleClickRow(Dialog& dialog, int id, int row);
void DragTrackbar(Dialog& dialog, int id, int pos);
void StepUpDown(Dialog& dialog, int id, int delta);

// A mouse message as the dialog's window gets it from the user (client coordinates).
void Mouse(Dialog& dialog, UINT message, POINT at);
// Presses the left button at from after queueing the moves and then the
// release at the last point (or Escape when release is false), so that a drag
// loop started by the press sees them.
void Drag(Dialog& dialog, POINT from, const std::vector<POINT>& moves, bool release = true);
// Presses the left button at from after queueing the steps, so that the drag
// loop the press starts runs them in turn: moves, releases and right presses
// through Mouse, keys through Key, a capture taken by another dialog, a
// window closed. The test ends the drag with one of them.
void DragThrough(Dialog& dialog, POINT from, std::vector<std::function<void()>> steps);

// Runs once the next modal run has shown and entered its loop (in order of
// registration, one per run). Use it to act on the dialog and end it. Every
// modal run in a program linked with these helpers has a deadline (30 s unless
// set): a run still open then ends with IDABORT and is reported, by default
// with a message on stderr and an abort of the program.
void OnNextModal(std::function<void(Dialog&)> action);
// The next popup menu, once it shows: clicks the item with command id as a
// user does (a disabled item takes no click); the menu then closes, with the
// choice or without one. Queue it before the action that opens the menu.
void ChooseMenuCommand(UINT id);
// A left press (and release) in the arrow part of drop-down button id, as a
// user's mouse gives it; a menu that opens runs its loop inside this call.
void PressDropDownArrow(Dialog& dialog, int id);
// A left click on the text part of drop-down button id.
void ClickDropDownText(Dialog& dialog, int id);
// A left double-click on control id (two presses, the second a double-click).
void DoubleClick(Dialog& dialog, int id);
inline constexpr int kDefaultModalDeadlineMs = 30000;
// ms 0: the default; expired (when given) takes the report instead of the abort.
void SetModalDeadline(int ms, std::function<void(const std::string&)> expired = {});
// The static, check box, radio, button and group texts of a dialog that do
// not fit their rectangles in the font they are drawn with, each as
// "id 'text': needs W x H, has w x h". Statics break lines where the text
// allows it, as they are drawn.
std::vector<std::string> ClippedTexts(const Dialog& dialog);
// The same for the list views of a dialog: each column header and cell wider
// than its column, as "id column c 'text': needs W, has w" and
// "id row r column c 'text': needs W, has w".
std::vector<std::string> ClippedColumnTexts(const Dialog& dialog);

// A left press on control id (at its centre) and a left release on it, as
// the user's mouse gives them: apart, so that a test can act while it is held.
void PressControl(Dialog& dialog, int id);
void ReleaseControl(Dialog& dialog, int id);
// A key press and release (a virtual-key code, VK_*) given to control id, or
// to the dialog's own window for id 0.
void Key(Dialog& dialog, int id, UINT virtualKey);

// Runs what the UI thread has queued (posted messages, repaints, deferred deletes).
void ProcessEvents();

// An X server of the program's own: Xvfb on a free display with a screen of
// width x height (those of the first call), started on the first call and
// stopped when the program ends. display is empty when Xvfb is not installed
// (installed false) or did not start.
struct OwnXServer {
  std::string display;
  int pid = -1;
  bool installed = false;
};
const OwnXServer& StartOwnXServer(int width = 800, int height = 600);

// What the X server of the display shows in a rectangle of its screen, in its
// own pixels, read over a connection of the caller's own (RGB32; parts
// outside the screen, or all of it when the server cannot be read, are
// 0xDEADBEEF).
QImage ScreenPixels(const std::string& display, const QRect& rect);

// Where a part of a widget (its whole area when part is empty) lies on the
// screen, in the server's pixels, found from its top-level window and its
// place in it. A widget's own mapToGlobal asks its native window where it is
// when it has one, and so follows that window wherever it was put: it cannot
// tell whether the window lies over the widget.
QRect ScreenArea(const QWidget* widget, const QRect& part = QRect());

}  // namespace qel::ui::test
