// Test helpers acting as a user. Typing goes through real key events to the
// Qt widget, so the widget's own handling and the kit's filters both run.
#include "qel/ui/testing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QHeaderView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qel/ui/menu.h"
#include "qel/ui/mouse.h"

namespace qel::ui::test {

namespace {

// Null when the id names no control or a control that is not a line edit. The typing helpers then
// do nothing.
QLineEdit* LineEditOf(Dialog& dialog, int id) {
  Control* c = dialog.GetDlgItem(id);
  return c ? qobject_cast<QLineEdit*>(c->widget()) : nullptr;
}

// A press and its release are sent synchronously, so the widget and the event filters have handled
// both before this returns.
void SendKey(QWidget* w, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

}  // namespace

// Buttons are tried first, then check boxes. Any other control, or an unknown id, is ignored.
void Click(Dialog& dialog, int id) {
  if (auto* b = dialog.Item<Button>(id)) return b->Click();
  if (auto* c = dialog.Item<CheckBox>(id)) return c->UserClick();
}

void Pick(Dialog& dialog, int id, int index) {
  if (auto* c = dialog.Item<ComboBox>(id)) return c->UserSelect(index);
  if (auto* l = dialog.Item<ListBox>(id)) return l->UserSelect(index);
}

// A disabled field takes no typing, as for a user. Without a selection the cursor moves to the
// end, so the text is appended; with a selection, the first character replaces it. Each code point
// is one key event. ASCII characters carry their upper-cased code as the key ('a' gives 0x41,
// Key_A); other characters carry key 0 with only the text.
void Type(Dialog& dialog, int id, const std::string& text) {
  QLineEdit* e = LineEditOf(dialog, id);
  if (!e || !e->isEnabled()) return;
  if (!e->hasSelectedText()) e->end(false);
  for (char32_t c : FromUtf8(text).toStdU32String()) {
    const QString s = QString::fromStdU32String(std::u32string(1, c));
    const int key = c < 0x80 ? QChar(static_cast<char16_t>(c)).toUpper().unicode() : 0;
    SendKey(e, key, s);
  }
}

// Selecting everything first makes the typed text replace the field's contents instead of
// extending them.
void Retype(Dialog& dialog, int id, const std::string& text) {
  if (QLineEdit* e = LineEditOf(dialog, id)) e->selectAll();
  Type(dialog, id, text);
}

// A count of zero or less sends nothing.
void Backspace(Dialog& dialog, int id, int count) {
  QLineEdit* e = LineEditOf(dialog, id);
  if (!e || !e->isEnabled()) return;
  for (int i = 0; i < count; ++i) SendKey(e, Qt::Key_Backspace, QString());
}

// IP address controls have their own focus-out handling. Other controls get a FocusOut event with
// the tab reason, as if the user tabbed away; keyboard focus itself does not move.
void Leave(Dialog& dialog, int id) {
  Control* c = dialog.GetDlgItem(id);
  if (!c) return;
  QWidget* w = c->widget();
  if (auto* ip = dynamic_cast<IpAddress*>(c)) return ip->UserFocusOut();
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(w, &out);
}

void PickTreeItem(Dialog& dialog, int id, TreeItem item) {
  if (auto* t = dialog.Item<TreeCtrl>(id)) t->UserSelect(item);
}

void PickTab(Dialog& dialog, int id, int index) {
  if (auto* t = dialog.Item<TabCtrl>(id)) t->UserSelect(index);
}

void ClickRow(Dialog& dialog, int id, int row) {
  if (auto* l = dialog.Item<ListCtrl>(id)) l->UserClick(row);
}

void DoubleClickRow(Dialog& dialog, int id, int row) {
  if (auto* l = dialog.Item<ListCtrl>(id)) return l->UserDoubleClick(row);
  if (auto* b = dialog.Item<ListBox>(id)) return b->UserDoubleClick(row);
}

void DragTrackbar(Dialog& dialog, int id, int pos) {
  if (auto* t = dialog.Item<Trackbar>(id)) t->UserDrag(pos);
}

void StepUpDown(Dialog& dialog, int id, int delta) {
  if (auto* u = dialog.Item<UpDown>(id)) u->UserStep(delta);
}

namespace {

// The point is in the dialog window's coordinates, and the global position is derived from it. The
// caller owns the returned event.
QMouseEvent* MouseEvent(Dialog& d, QEvent::Type type, POINT at, Qt::MouseButton button, Qt::MouseButtons held) {
  const QPointF local(at.x, at.y);
  const QPointF global = d.window()->mapToGlobal(local);
  return new QMouseEvent(type, local, global, button, held, Qt::NoModifier);
}

}  // namespace

// Mouse messages map to a Qt event type and button. Any other message becomes a move with no
// button.
void Mouse(Dialog& dialog, UINT message, POINT at) {
  if (!dialog.window()) return;
  QEvent::Type type = QEvent::MouseMove;
  Qt::MouseButton button = Qt::NoButton;
  switch (message) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case WM_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    default: break;
  }
  std::unique_ptr<QMouseEvent> e(MouseEvent(dialog, type, at, button, button));
  QApplication::sendEvent(dialog.window(), e.get());
}

// The moves and the closing step are queued first, and the press is sent last. A press that starts
// a nested loop (a drag) therefore finds these events waiting and handles them in that loop. The
// queued calls hold the dialog by reference, so it must outlive them.
void Drag(Dialog& dialog, POINT from, const std::vector<POINT>& moves, bool release) {
  QWidget* w = dialog.window();
  if (!w) return;
  // Each event is made when it is delivered: Qt keeps one state per pointer,
  // so events made ahead of time would all carry the last position.
  auto queue = [w](std::function<void()> send) { QMetaObject::invokeMethod(w, std::move(send), Qt::QueuedConnection); };
  for (POINT p : moves) {
    queue([&dialog, p] {
      std::unique_ptr<QMouseEvent> e(MouseEvent(dialog, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton));
      QApplication::sendEvent(dialog.window(), e.get());
    });
  }
  // The drag ends at the last move, or at the start point when there are no moves. A release ends
  // it there; otherwise Escape cancels it.
  const POINT last = moves.empty() ? from : moves.back();
  queue([&dialog, last, release] {
    if (release) {
      std::unique_ptr<QMouseEvent> e(MouseEvent(dialog, QEvent::MouseButtonRelease, last, Qt::LeftButton, Qt::NoButton));
      QApplication::sendEvent(dialog.window(), e.get());
    } else {
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dialog.window(), &esc);
    }
  });
  Mouse(dialog, WM_LBUTTONDOWN, from);
}

// Uses the same ordering as Drag: the queued steps run, in order, inside whatever loop the press
// starts. Nothing here releases the button, so ending the drag is left to the steps.
void DragThrough(Dialog& dialog, POINT from, std::vector<std::function<void()>> steps) {
  QWidget* w = dialog.window();
  if (!w) return;
  for (auto& step : steps) QMetaObject::invokeMethod(w, std::move(step), Qt::QueuedConnection);
  Mouse(dialog, WM_LBUTTONDOWN, from);
}

void OnNextModal(std::function<void(Dialog&)> action) { QueueModalAction(std::move(action)); }

namespace {

// A left-button event at a point of any widget, as the window system delivers it.
void SendMouse(QWidget* w, QEvent::Type type, QPoint at) {
  // A move reports the left button as held, so a series of moves looks like a drag. A release
  // reports no button held.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The move comes first, so widgets that follow the pointer, such as a menu's highlighted item, are
// already at the point when the press arrives.
void PressAndRelease(QWidget* w, QPoint at) {
  SendMouse(w, QEvent::MouseMove, at);
  SendMouse(w, QEvent::MouseButtonPress, at);
  SendMouse(w, QEvent::MouseButtonRelease, at);
}

QWidget* WidgetOf(Dialog& dialog, int id) {
  Control* c = dialog.GetDlgItem(id);
  return c ? c->widget() : nullptr;
}

// Every modal run of a program linked with these helpers has a deadline: a
// run that nothing ends is reported and ended, instead of hanging until the
// test runner gives up on the whole program. By default the report is a
// message on stderr and an abort, which fails the test program at once.
int g_modalDeadlineMs = kDefaultModalDeadlineMs;
// When set, this receives the report instead of the stderr message and abort.
std::function<void(const std::string&)> g_modalExpired;

void ReportExpiredRun(const std::string& message) {
  if (g_modalExpired) return g_modalExpired(message);
  std::fprintf(stderr, "%s\n", message.c_str());
  std::abort();
}

// The constructor runs when the program starts and installs the watch for modal runs. The watch
// arms a single-shot timer with the deadline in force at that moment. The timer is bound to the
// window, so it is dropped if the window is destroyed.
struct ModalDeadline {
  ModalDeadline() {
    SetModalWatch([](Dialog& d) {
      QPointer<QWidget> window = d.window();
      const std::string caption = d.GetWindowText();
      const int deadline = g_modalDeadlineMs;
      // The checks skip runs that ended or were replaced. window turns null when the window is
      // destroyed, a hidden window means the run ended, and a different d.window() means the
      // dialog made a new window.
      QTimer::singleShot(deadline, window, [&d, window, caption, deadline] {
        // A window still shown belongs to the dialog's run (ending a run hides it).
        if (!window || !window->isVisible() || d.window() != window.data() || !d.InModalRun()) return;
        // The run may be stuck in a loop nested in it (a drag, a popup menu):
        // those end first, so that the run itself can return.
        EndDragLoopsWithin(d);
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        // The run is ended before the report. With a hook that does not abort, the test goes on
        // with the dialog closed and the run returning IDABORT.
        d.EndDialog(IDABORT);
        ReportExpiredRun("the modal run of \"" + caption + "\" was still open after " + std::to_string(deadline) +
                         " ms: nothing the test did ended it");
      });
    });
  }
};
// Exists only for what its constructor installs.
const ModalDeadline g_modalDeadline;

}  // namespace

// Zero or a negative value restores the default deadline, and an empty function restores the
// stderr-and-abort report. Timers already armed keep the deadline they were given.
void SetModalDeadline(int ms, std::function<void(const std::string&)> expired) {
  g_modalDeadlineMs = ms > 0 ? ms : kDefaultModalDeadlineMs;
  g_modalExpired = std::move(expired);
}

namespace {

// What a control's text needs: the text in the control's font, and for boxes
// and buttons the parts the style draws beside it. Zero for other controls.
QSize NeededSize(const Control& c) {
  QWidget* w = c.widget();
  const QFontMetrics fm(w->font());
  QStyle* style = w->style();
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty()) return {};
    // A static breaks its lines where the text allows it, as the label draws them.
    const QRect lines = fm.boundingRect(QRect(0, 0, l->width(), 100000), Qt::TextWordWrap, l->text());
    return lines.size();
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (g->title().isEmpty()) return {};
    // The title gets an average character's width of room in addition to its own width.
    return {fm.horizontalAdvance(g->title()) + 2 * fm.averageCharWidth(), fm.height()};
  }
  // Push buttons must be tested before QAbstractButton, which they also are. Check boxes and radio
  // buttons reach the next case and add the indicator and its spacing.
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    return {fm.horizontalAdvance(b->text()) + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w),
            fm.height()};
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    const int box = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                    style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    return {fm.horizontalAdvance(b->text()) + box, fm.height()};
  }
  return {};
}

}  // namespace

// The action is queued for a menu that is shown later. The first non-separator entry whose data
// equals id is clicked at its centre; if no entry matches, nothing is pressed.
void ChooseMenuCommand(UINT id) {
  QueueMenuAction([id](QMenu& menu) {
    for (QAction* a : menu.actions()) {
      if (a->isSeparator() || a->data().toUInt() != id) continue;
      PressAndRelease(&menu, menu.actionGeometry(a).center());
      return;
    }
  });
}

void PressDropDownArrow(Dialog& dialog, int id) {
  // The click lands in the middle of the arrow part on the right edge, at x = width - kArrowWidth
  // / 2, halfway down.
  if (QWidget* w = WidgetOf(dialog, id)) PressAndRelease(w, QPoint(w->width() - DropDownButton::kArrowWidth / 2, w->height() / 2));
}

void ClickDropDownText(Dialog& dialog, int id) {
  // The click is 4 pixels in from the left edge, on the text part and not on the arrow.
  if (QWidget* w = WidgetOf(dialog, id)) PressAndRelease(w, QPoint(4, w->height() / 2));
}

// This is the order in which a window system delivers a double click: a press and a release, then
// a double-click event in place of the second press, then its release.
void DoubleClick(Dialog& dialog, int id) {
  QWidget* w = WidgetOf(dialog, id);
  if (!w) return;
  const QPoint at(w->width() / 2, w->height() / 2);
  SendMouse(w, QEvent::MouseButtonPress, at);
  SendMouse(w, QEvent::MouseButtonRelease, at);
  SendMouse(w, QEvent::MouseButtonDblClick, at);
  SendMouse(w, QEvent::MouseButtonRelease, at);
}

namespace {

// The column headers and cells of a list view that do not fit their columns.
void ClippedColumns(const Control& c, QTreeWidget* v, std::vector<std::string>* clipped) {
  // A header needs its text plus the header margin on both sides. A cell needs its text plus the
  // focus frame margin and one pixel on both sides. A header of 60 pixels with a 4-pixel margin
  // needs 68, so it is reported in a 64-pixel column. Empty texts are never reported, and only
  // top-level rows are checked.
  QStyle* style = v->style();
  const int headerMargin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, v);
  const int cellMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1);
  const QFontMetrics headerFont(v->header()->font());
  const QFontMetrics cellFont(v->font());
  const auto report = [&](const std::string& where, const QString& text, int need, int has) {
    clipped->push_back(std::to_string(c.GetDlgCtrlID()) + " " + where + " '" + text.toStdString() + "': needs " +
                       std::to_string(need) + ", has " + std::to_string(has));
  };
  for (int col = 0; col < v->columnCount(); ++col) {
    const int has = v->columnWidth(col);
    const QString header = v->headerItem()->text(col);
    const int need = headerFont.horizontalAdvance(header) + headerMargin;
    if (!header.isEmpty() && need > has) report("column " + std::to_string(col), header, need, has);
    for (int row = 0; row < v->topLevelItemCount(); ++row) {
      const QString text = v->topLevelItem(row)->text(col);
      const int cell = cellFont.horizontalAdvance(text) + cellMargin;
      if (!text.isEmpty() && cell > has) report("row " + std::to_string(row) + " column " + std::to_string(col), text, cell, has);
    }
  }
}

}  // namespace

// Controls for which NeededSize gives zero never appear. Width must fit exactly, but height may
// fall short by one pixel: a 14-pixel label whose text needs 15 passes, and one that needs 16 is
// reported.
std::vector<std::string> ClippedTexts(const Dialog& dialog) {
  std::vector<std::string> clipped;
  for (const auto& c : dialog.Controls()) {
    const QSize need = NeededSize(*c);
    const QSize has = c->widget()->size();
    // Heights made from dialog units round to a pixel either way.
    if (need.width() <= has.width() && need.height() <= has.height() + 1) continue;
    clipped.push_back(std::to_string(c->GetDlgCtrlID()) + " '" + c->GetWindowText() + "': needs " +
                      std::to_string(need.width()) + " x " + std::to_string(need.height()) + ", has " +
                      std::to_string(has.width()) + " x " + std::to_string(has.height()));
  }
  return clipped;
}

std::vector<std::string> ClippedColumnTexts(const Dialog& dialog) {
  std::vector<std::string> clipped;
  for (const auto& c : dialog.Controls()) {
    // Only list views that show their header are checked.
    if (auto* v = qobject_cast<QTreeWidget*>(c->widget()); v && !v->isHeaderHidden()) ClippedColumns(*c, v, &clipped);
  }
  return clipped;
}

// Presses at the control's centre without releasing, so a test can check the held state before
// calling ReleaseControl.
void PressControl(Dialog& dialog, int id) {
  if (QWidget* w = WidgetOf(dialog, id)) SendMouse(w, QEvent::MouseButtonPress, w->rect().center());
}

void ReleaseControl(Dialog& dialog, int id) {
  if (QWidget* w = WidgetOf(dialog, id)) SendMouse(w, QEvent::MouseButtonRelease, w->rect().center());
}

// Id 0 sends the key to the dialog window itself. The virtual key is mapped with QtKeyOf and sent
// without text.
void Key(Dialog& dialog, int id, UINT virtualKey) {
  QWidget* w = id == 0 ? dialog.window() : WidgetOf(dialog, id);
  if (w) SendKey(w, QtKeyOf(virtualKey), QString());
}

// Deferred deletions are delivered last and separately, since processEvents alone does not run
// them. Objects that called deleteLater are gone once this returns.
void ProcessEvents() {
  QCoreApplication::sendPostedEvents(nullptr, 0);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qel::ui::test
