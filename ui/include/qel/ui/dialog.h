// Dialogs of the kit: built from a template table, with numeric control ids,
// data exchange between members and controls, handler maps keyed by
// (notification, control id) and by message, modal and modeless runs, child
// dialogs, timers on the platform clock and posted messages.
//
// A page or dialog is written as: its template table, its handlers (registered
// in the constructor), its DoDataExchange and its OnInitDialog:
//
//   const qel::ui::DialogTemplate kTemplate = {2001, "设备信息", 300, 200, {
//       {Kind::Static, IDC_STATIC, "名称:", 7, 9, 40, 8},
//       {Kind::Edit, 2101, "", 50, 7, 80, 12},
//       {Kind::Button, 2146, "保存", 240, 180, 50, 14},
//   }};
//   class CPage : public qel::ui::Dialog {
//    public:
//     CPage() : Dialog(&kTemplate) { OnCommand(2146, [this] { Save(); }); }
//     void DoDataExchange(qel::ui::DataExchange& dx) override { dx.Text(2101, name_); }
//   };
//
// The dialog object owns its window; the window never owns the dialog. A
// dialog outlives its window and may create a new one.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel/ui/constants.h"
#include "qel/ui/controls.h"
#include "qel/wintypes.h"

class QWidget;
class QFont;
class QPainter;
class QEventLoop;
class QImage;

namespace qel::ui {

enum class Kind {
  Static,
  Group,
  Button,
  Check,
  Radio,
  Edit,
  UpDown,    // paired with the edit created just before it
  Combo,     // items: the initial list
  ListBox,
  List,      // report-style list view
  Tree,
  Tab,       // items: the initial tabs
  Progress,
  Trackbar,
  IpAddress,
  DateTime,
  Video,
};

// One control of a template. Geometry in dialog units (a quarter of the
// average character width across, an eighth of its height down), absolute in
// the dialog: controls are flat siblings, group boxes included.
struct ControlTemplate {
  Kind kind = Kind::Static;
  int id = IDC_STATIC;
  std::string text;
  int x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = kStyleNone;
  std::vector<std::string> items = {};
};

struct DialogTemplate {
  int id = 0;  // the dialog's own control id (keys its caption in translations)
  std::string caption;
  int cx = 0, cy = 0;  // client size in dialog units
  std::vector<ControlTemplate> controls;
};

// The font of every dialog of the kit (9 points, a CJK face); its metrics
// give the dialog base units.
const QFont& DialogFont();
// Dialog units to pixels: a quarter of the dialog font's average character
// width across, an eighth of its height down.
int DluToPixelsX(int dlu);
int DluToPixelsY(int dlu);

class Dialog;

// Moves values between a dialog's members and its controls. On saving, a text
// that does not parse as the member's type (or fails a range check) stops the
// exchange: the user is told in a message box, the control gets the focus and
// UpdateData returns false.
class DataExchange {
 public:
  DataExchange(Dialog* dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  bool saving() const { return saving_; }
  bool failed() const { return failed_; }
  Dialog* dialog() const { return dialog_; }

  void Text(int id, std::string& value);
  void Text(int id, int& value);
  void Text(int id, unsigned& value);
  void Text(int id, double& value);
  void Check(int id, int& value);   // 0, 1, 2
  void Radio(int id, int& value);   // id: the group's first radio; value: the checked one's index or -1
  void CBIndex(int id, int& value); // -1 for none
  void LBIndex(int id, int& value);
  void Slider(int id, int& value);
  void IPAddress(int id, uint32_t& networkOrder);
  void DateTime(int id, SYSTEMTIME& value);
  // Range checks, after the exchange of the same control.
  void MinMax(int id, int value, int min, int max);
  void MaxChars(int id, const std::string& value, int count);
  // Stops the exchange with a message.
  void Fail(int id, const std::string& message);

 private:
  Dialog* dialog_;
  bool saving_;
  bool failed_ = false;
  bool Skip() const { return failed_; }
  template <class C, class V, class Get, class Set>
  void Exchange(int id, V& value, Get get, Set set);
};

// A message as the dialog sees it before it is dispatched (PreTranslateMessage).
struct PreMessage {
  UINT message = 0;            // WM_KEYDOWN, WM_LBUTTONDOWN or WM_LBUTTONUP
  WPARAM wParam = 0;           // WM_KEYDOWN: the virtual-key code (VK_*)
  LPARAM lParam = 0;           // mouse: the position in the receiver's client pixels (MakeLParam)
  Control* control = nullptr;  // the control it goes to; null for the dialog's own window
};

using NotifyHandler = std::function<void(const Notification&)>;
using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;

class Dialog {
 public:
  // tmpl may be null for dialogs whose controls are made by code; it must outlive the dialog.
  explicit Dialog(const DialogTemplate* tmpl = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // ---- runs ----
  // Runs the dialog modally and returns the code given to EndDialog. A dialog
  // that ends itself in OnInitDialog is never shown. Runs nest.
  int DoModal(Dialog* parent = nullptr);
  // A modeless top-level dialog; it stays until DestroyWindow. With show
  // false it is created hidden (as from a template without the visible
  // style) and shows when ShowWindow is called.
  bool Create(Dialog* parent = nullptr, bool show = true);
  // A child dialog inside another widget at a pixel rectangle of its client area.
  bool CreateChild(QWidget* parent, const RECT& rect);
  bool CreateChild(Dialog* parent, const RECT& rect);
  void EndDialog(int result);
  void DestroyWindow();
  bool HasWindow() const { return window_ != nullptr; }
  bool InModalRun() const { return loop_ != nullptr; }
  QWidget* window() const { return window_; }
  const DialogTemplate* dialogTemplate() const { return tmpl_; }
  // The window's handle in the platform registry (made on first use; null without a window).
  HWND GetSafeHwnd();

  // ---- overridables ----
  // Called once per window before it shows. The base moves the members into
  // the controls (UpdateData(false)) and returns true.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(DataExchange& dx);
  // The base ends a modal run with IDOK after a successful UpdateData(true).
  virtual void OnOK();
  virtual void OnCancel();  // the base ends the run with IDCANCEL
  // Paints the client area after the controls' background, before the controls.
  virtual void OnPaint(QPainter& painter);
  virtual void OnDestroy() {}
  // Sees every key-down and left-button down and up of the dialog's window
  // and of its controls before the receiver handles it; true swallows it.
  // Dialogs around a child dialog see its messages after it. The base returns false.
  virtual bool PreTranslateMessage(const PreMessage& msg);

  // ---- handler maps ----
  void OnNotify(int code, int id, std::function<void()> handler);
  void OnNotifyEx(int code, int id, NotifyHandler handler);
  void OnCommand(int id, std::function<void()> handler) { OnNotify(BN_CLICKED, id, std::move(handler)); }
  void OnMessage(UINT message, MessageHandler handler);
  // Menu commands first..last (WM_COMMAND with notification 0) that have no
  // handler of their own; the handler gets the command id.
  void OnCommandRange(int first, int last, std::function<void(int id)> handler);

  // ---- messages ----
  // Queued for the UI thread; false without a window.
  bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // Runs the notification handlers for (code, id); what controls call.
  void Dispatch(const Notification& n);
  // What Enter and Escape do in a top-level dialog.
  void PressEnter();
  void PressEscape();

  // ---- timers on the platform clock (WM_TIMER with the id in wParam) ----
  bool SetTimer(uintptr_t id, uint32_t periodMs);
  bool KillTimer(uintptr_t id);

  // ---- controls ----
  Control* GetDlgItem(int id) const;
  template <class T>
  T* Item(int id) const {
    return dynamic_cast<T*>(GetDlgItem(id));
  }
  // Every control in creation order.
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }
  // Adds a control to a dialog that has a window (geometry in pixels).
  Control* CreateControl(const ControlTemplate& t, const RECT& pixels);
  int GetDlgCtrlID() const;
  void SetDlgCtrlID(int id) { ownId_ = id; }

  std::string GetWindowText() const;
  void SetWindowText(const std::string& text);
  std::string GetDlgItemText(int id) const;
  void SetDlgItemText(int id, const std::string& text);
  // The text as a decimal integer; *ok false when it is not one.
  int GetDlgItemInt(int id, bool* ok = nullptr, bool isSigned = true) const;
  void SetDlgItemInt(int id, int value, bool isSigned = true);
  void CheckDlgButton(int id, int state);
  int IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int first, int last, int checked);
  int GetCheckedRadioButton(int first, int last) const;
  bool UpdateData(bool saveAndValidate = true);
  // Message box owned by this dialog (through the replaceable service).
  int MessageBox(const std::string& text, const std::string& caption = "", UINT type = MB_OK);

  RECT GetClientRect() const;
  void MoveWindow(const RECT& rect);  // in the parent's client pixels
  void ShowWindow(bool show);
  bool IsWindowVisible() const;
  void EnableWindow(bool enable);
  void Invalidate();
  void SetTopMost(bool topMost);
  void CenterWindow();

  // ---- window styles and states (top-level dialogs) ----
  // WS_CAPTION, WS_MINIMIZEBOX, WS_SYSMENU, WS_VISIBLE, WS_CHILD as they stand.
  uint32_t GetStyle() const;
  // Removes and adds WS_CAPTION (a window without it has no title bar or
  // border), WS_MINIMIZEBOX (a minimise box and a taskbar entry of its own)
  // and WS_SYSMENU. A visible window stays visible.
  void ModifyStyle(uint32_t remove, uint32_t add);
  // SW_HIDE, SW_SHOW, SW_SHOWNORMAL / SW_RESTORE (normal size), SW_SHOWMAXIMIZED,
  // SW_SHOWMINIMIZED / SW_MINIMIZE. A top-level window is maximised even when
  // its size is fixed, and without a window manager it takes the screen's
  // free area; the restore after it gives back its place, size and size
  // limits. The new size reaches the dialog as WM_SIZE when it arrives.
  void ShowWindow(int swCommand);
  bool IsZoomed() const;
  bool IsIconic() const;
  // The window's icon (title bar, taskbar, task switcher).
  void SetIcon(const QImage& icon);

 protected:
  // Makes the controls of the template; called after the window exists.
  virtual void CreateControls();
  // The initial client size in pixels (the template's size by default).
  virtual void InitialSize(int* width, int* height) const;

 private:
  friend class DialogWindow;
  friend class Control;
  friend class CheckBox;
  friend class DataExchange;
  friend class TimerService;
  friend class PreDispatch;
  std::vector<CheckBox*> RadioGroup(const CheckBox* radio) const;
  void RefillTemplateCombos();
  void FocusFirstControl();
  void CheckRadioInGroup(CheckBox* radio);
  const DialogTemplate* tmpl_;
  QWidget* window_ = nullptr;
  std::vector<std::unique_ptr<Control>> controls_;
  std::map<std::pair<int, int>, std::vector<NotifyHandler>> notifyMap_;
  std::map<UINT, std::vector<MessageHandler>> messageMap_;
  QEventLoop* loop_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
  int ownId_ = 0;
  int dispatchDepth_ = 0;
  HWND hwnd_ = nullptr;
  std::string caption_;
  std::shared_ptr<bool> alive_;

  bool BuildWindow(QWidget* parent, bool topLevel);
  void WindowGone();
  LRESULT DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_COMMAND to the notification handlers or a command range; false when none takes it.
  bool RouteCommand(WPARAM wParam);
  struct CommandRange {
    int first, last;
    std::function<void(int)> handler;
  };
  std::vector<CommandRange> commandRanges_;
  std::unique_ptr<Control> MakeControl(const ControlTemplate& t);
};

// Creates the Qt application object when the process has none (the caller's
// thread becomes the UI thread). Returns false when none can be made: on
// another thread than the application's, or with no display (neither DISPLAY
// nor WAYLAND_DISPLAY set) unless QT_QPA_PLATFORM names a platform.
bool EnsureApplication();

// Fires the timers that are due on the platform clock now; the kit calls it
// from its own timer, tests after moving a ManualClock.
void FireDueTimers();

// The virtual-key code of a Qt key (0 when it has none) and the Qt key of a virtual-key code.
UINT VirtualKeyOf(int qtKey);
int QtKeyOf(UINT virtualKey);

// For the test helpers: an action run once the next modal run has entered its loop.
void QueueModalAction(std::function<void(Dialog&)> action);
// For the test helpers: called as every modal run enters its loop.
void SetModalWatch(std::function<void(Dialog&)> watch);

}  // namespace qel::ui
