// The controls of the dialog kit. Each wraps one Qt widget and behaves as the
// dialogs expect of the classic common controls, not as Qt does by default:
//  - notifications for user actions only where the classic control sends them
//    only then (BN_CLICKED, CBN_SELCHANGE, LBN_SELCHANGE, TCN_SELCHANGE,
//    trackbar scrolls, DTN_DATETIMECHANGE); EN_CHANGE also for every text set
//    by code, even the same text; TVN_SELCHANGED also for a selection by code;
//    EN_KILLFOCUS whenever the edit loses the focus;
//  - a combo box keeps no selection (-1) until one is made and drops it when
//    the selected item is deleted; emptying a list or tree sends nothing;
//  - an edit's limit counts GBK bytes and applies to typing only;
//  - a three-state check box cycles unchecked, checked, indeterminate;
//  - a group box is a frame beside the controls, not their parent.
// Controls belong to their dialog's window and are destroyed with it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qel/ui/constants.h"
#include "qel/wintypes.h"

class QWidget;
class QIcon;
class QString;

namespace qel::ui {

class Dialog;

// What a control tells its dialog's handler map besides (code, id).
struct Notification {
  int code = 0;
  int id = 0;
  int item = -1;        // row, item index or tab of the notification, -1 when none
  int oldItem = -1;     // LVN_ITEMCHANGED / TVN_SELCHANGED: the item before
  uintptr_t treeItem = 0;     // TVN_SELCHANGED: the new item
  uintptr_t oldTreeItem = 0;  // TVN_SELCHANGED: the item before
  int delta = 0;        // UDN_DELTAPOS: +1 up, -1 down
  bool byUser = false;  // the action came from the user
};

class Control {
 public:
  Control(Dialog* owner, int id, QWidget* widget);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int GetDlgCtrlID() const { return id_; }
  // The classic window class name ("Button", "Edit", "ComboBox", "SysListView32", ...).
  virtual const char* ClassName() const = 0;
  QWidget* widget() const { return widget_; }
  Dialog* owner() const { return owner_; }
  // A window handle for this control in the platform registry (made on first use).
  HWND GetSafeHwnd();

  virtual std::string GetWindowText() const;
  virtual void SetWindowText(const std::string& text);
  void EnableWindow(bool enable);
  bool IsWindowEnabled() const;
  void ShowWindow(bool show);
  bool IsWindowVisible() const;  // its own visibility flag, whatever its window shows
  void SetFocus();
  // Pixels in the dialog's client coordinates.
  void MoveWindow(const RECT& rect);
  RECT GetWindowRect() const;

 protected:
  void Notify(Notification n) const;
  void Notify(int code, bool byUser) const;
  void NotifyItem(int code, int item, bool byUser) const;
  // While a code action runs, the widget's own signals are not notifications.
  struct Quiet {
    explicit Quiet(Control* c) : c_(c) { ++c_->quiet_; }
    ~Quiet() { --c_->quiet_; }
    Control* c_;
  };
  bool quiet() const { return quiet_ > 0; }

 private:
  int quiet_ = 0;
  Dialog* owner_;
  int id_;
  QWidget* widget_;
};

class Static : public Control {
 public:
  Static(Dialog* owner, int id, const std::string& text, uint32_t style);
  const char* ClassName() const override { return "Static"; }
  // Paints the whole control in one colour (0x00BBGGRR) instead of its text.
  void SetFillColour(COLORREF colour);
  // Draws the text in this colour (0x00BBGGRR) on the dialog's background.
  void SetTextColour(COLORREF colour);
};

// A frame with a title. Hiding or disabling it touches only the frame.
class GroupBox : public Control {
 public:
  GroupBox(Dialog* owner, int id, const std::string& text, uint32_t style);
  const char* ClassName() const override { return "Button"; }
};

class Button : public Control {
 public:
  Button(Dialog* owner, int id, const std::string& text, uint32_t style);
  const char* ClassName() const override { return "Button"; }
  bool IsDefault() const { return default_; }
  void Click();  // what a press of the button does (BN_CLICKED)

 private:
  bool default_;
};

// Check boxes (two or three states, push-like) and radio buttons. States:
// 0 unchecked, 1 checked, 2 indeterminate.
class CheckBox : public Control {
 public:
  CheckBox(Dialog* owner, int id, const std::string& text, uint32_t style, bool radio);
  const char* ClassName() const override { return "Button"; }
  int GetCheck() const;
  void SetCheck(int state);  // by code: no notification, other radios untouched
  bool IsRadio() const { return radio_; }
  bool IsThreeState() const { return threeState_; }
  bool StartsGroup() const { return startsGroup_; }
  // What a click of the user does: the next state (radios: checked, the rest of
  // the group cleared), then BN_CLICKED.
  void UserClick();

 private:
  friend class Dialog;
  bool radio_;
  bool threeState_;
  bool startsGroup_;
  int state_ = 0;
  void Show();
  void UserClickState();
};

class Edit : public Control {
 public:
  Edit(Dialog* owner, int id, const std::string& text, uint32_t style);
  const char* ClassName() const override { return "Edit"; }
  std::string GetWindowText() const override;
  // Sets the text whatever the limit and sends EN_CHANGE, even for the same text.
  void SetWindowText(const std::string& text) override;
  // The most GBK bytes typing may reach (0: no limit); text set by code is not cut.
  void LimitText(int bytes);
  int GetLimitText() const { return limit_; }
  void SetReadOnly(bool readOnly);
  bool IsReadOnly() const;
  bool IsPassword() const;
  void SetSel(int start, int end);  // characters; (0, -1) selects all
  void GetSel(int* start, int* end) const;
  void ReplaceSel(const std::string& text);  // as typing, without the limit
  // What typing does at the caret: filtered by the digits-only style and the
  // limit, then EN_CHANGE when the text changed.
  void UserType(const std::string& text);
  void UserFocusIn();
  void UserFocusOut();  // EN_KILLFOCUS

 private:
  friend class EditWidget;
  uint32_t style_;
  int limit_ = 0;
  std::string shown_;  // the text before the last user edit (for refusing what does not fit)
  void OnUserEdited(const std::string& before, const std::string& after);
};

// An up-down control paired with the edit created just before it (its buddy):
// the arrows step the buddy's integer within the range and write it back.
class UpDown : public Control {
 public:
  UpDown(Dialog* owner, int id, uint32_t style, Edit* buddy);
  const char* ClassName() const override { return "msctls_updown32"; }
  void SetRange(int lo, int hi);
  void GetRange(int* lo, int* hi) const;
  int GetPos() const;  // the buddy's value, clamped to the range
  void SetPos(int pos);  // writes the buddy's text (EN_CHANGE)
  Edit* GetBuddy() const { return buddy_; }
  void UserStep(int delta);  // an arrow click: UDN_DELTAPOS, then the buddy changes

 private:
  Edit* buddy_;
  int lo_ = 0;
  int hi_ = 100;
};

class ComboBox : public Control {
 public:
  ComboBox(Dialog* owner, int id, uint32_t style, const std::vector<std::string>& items);
  const char* ClassName() const override { return "ComboBox"; }
  std::string GetWindowText() const override;
  void SetWindowText(const std::string& text) override;
  int AddString(const std::string& text);  // the new index; the selection stays
  int InsertString(int index, const std::string& text);  // -1 appends
  int DeleteString(int index);  // the count left, -1 for a bad index; drops a selection on it
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // by code: no notification; -1 clears; returns the selection or -1
  std::string GetLBText(int index) const;
  bool SetItemData(int index, uintptr_t data);
  uintptr_t GetItemData(int index) const;  // 0 for a bad index
  int FindStringExact(int start, const std::string& text) const;
  void UserSelect(int index);  // what a pick from the list does (CBN_SELCHANGE)

 private:
  bool keepNone_ = false;
};

class ListBox : public Control {
 public:
  ListBox(Dialog* owner, int id, uint32_t style);
  const char* ClassName() const override { return "ListBox"; }
  int AddString(const std::string& text);
  int InsertString(int index, const std::string& text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // no notification
  std::string GetText(int index) const;
  bool SetItemData(int index, uintptr_t data);
  uintptr_t GetItemData(int index) const;
  void UserSelect(int index);  // LBN_SELCHANGE
  void UserDoubleClick(int index);  // LBN_DBLCLK
};

// The report-style list view: columns with headers, rows of texts.
class ListCtrl : public Control {
 public:
  ListCtrl(Dialog* owner, int id, uint32_t style);
  ~ListCtrl() override;
  const char* ClassName() const override { return "SysListView32"; }
  // LVS_EX_* flags: grid lines are drawn, check boxes added; rows are always selected whole.
  void SetExtendedStyle(uint32_t style);
  uint32_t GetExtendedStyle() const;
  int InsertColumn(int index, const std::string& header, int widthPixels);
  bool DeleteColumn(int index);
  int GetColumnCount() const;
  std::string GetColumnText(int index) const;
  bool SetColumnText(int index, const std::string& header);
  int InsertItem(int index, const std::string& text);  // the new row's index
  bool SetItemText(int row, int column, const std::string& text);
  std::string GetItemText(int row, int column) const;
  bool DeleteItem(int row);
  bool DeleteAllItems();  // sends nothing
  int GetItemCount() const;
  bool SetItemData(int row, uintptr_t data);
  uintptr_t GetItemData(int row) const;
  // The first selected row, -1 when none.
  int GetSelectionMark() const;
  bool IsSelected(int row) const;
  // By code, as the classic control: LVN_ITEMCHANGED for each row whose selection changes.
  bool SetItemSelected(int row, bool selected);
  bool GetCheck(int row) const;  // rows have check boxes with the kCheckBoxes style
  bool SetCheck(int row, bool checked);
  void EnsureVisible(int row);
  // What the user's mouse does on a row (-1: empty space): the selection
  // moves (LVN_ITEMCHANGED), then NM_CLICK / NM_DBLCLK / NM_RCLICK.
  void UserClick(int row);
  void UserDoubleClick(int row);
  void UserRightClick(int row);
  void UserToggleCheck(int row);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  void SelectOnly(int row);
  void NotifySelectionChanges(bool byUser);
};

// A tree of items. An item handle stays valid until its item is deleted.
using TreeItem = uintptr_t;
inline constexpr TreeItem kTreeRoot = 0;
inline constexpr TreeItem kTreeLast = ~static_cast<uintptr_t>(0);

class TreeCtrl : public Control {
 public:
  TreeCtrl(Dialog* owner, int id, uint32_t style);
  const char* ClassName() const override { return "SysTreeView32"; }
  // Images index the list set with SetImageList (-1: none).
  TreeItem InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent = kTreeRoot,
                      TreeItem after = kTreeLast);
  bool DeleteItem(TreeItem item);
  bool DeleteAllItems();  // sends nothing
  bool SetItemData(TreeItem item, uintptr_t data);
  uintptr_t GetItemData(TreeItem item) const;
  std::string GetItemText(TreeItem item) const;
  bool SetItemText(TreeItem item, const std::string& text);
  int GetItemImage(TreeItem item) const;
  TreeItem GetRootItem() const;
  TreeItem GetChildItem(TreeItem item) const;
  TreeItem GetNextSiblingItem(TreeItem item) const;
  TreeItem GetParentItem(TreeItem item) const;
  int GetCount() const;
  // Every item in insertion order.
  std::vector<TreeItem> ItemsInInsertionOrder() const;
  TreeItem GetSelectedItem() const;
  // Selects and sends TVN_SELCHANGED when the selection changes, by code as by the user.
  bool SelectItem(TreeItem item);
  bool Expand(TreeItem item, bool expand = true);
  void SetImageList(const std::vector<QIcon>& images);
  void SetItemHeight(int pixels);
  int GetItemHeight() const;
  void UserSelect(TreeItem item);  // a click on the item

 private:
  std::vector<TreeItem> order_;
  std::vector<QIcon>* images_ = nullptr;
  std::unique_ptr<std::vector<QIcon>> imageStore_;
  bool selecting_ = false;
  void OnCurrentChanged(TreeItem now, TreeItem before, bool byUser);
  friend class TreeWatcher;
};

class TabCtrl : public Control {
 public:
  TabCtrl(Dialog* owner, int id, uint32_t style, const std::vector<std::string>& items);
  const char* ClassName() const override { return "SysTabControl32"; }
  int InsertItem(int index, const std::string& text);
  bool DeleteItem(int index);
  bool DeleteAllItems();
  int GetItemCount() const;
  std::string GetItemText(int index) const;
  bool SetItemText(int index, const std::string& text);
  int GetCurSel() const;
  int SetCurSel(int index);  // by code: no notification; returns the previous tab
  void UserSelect(int index);  // TCN_SELCHANGE
};

class Progress : public Control {
 public:
  Progress(Dialog* owner, int id, uint32_t style);
  const char* ClassName() const override { return "msctls_progress32"; }
  void SetRange(int lo, int hi);
  int SetPos(int pos);  // returns the previous position
  int GetPos() const;
};

// A trackbar. User moves reach the dialog as WM_HSCROLL (or WM_VSCROLL) with
// the scroll code in wParam's low word and the control id in lParam.
class Trackbar : public Control {
 public:
  Trackbar(Dialog* owner, int id, uint32_t style);
  const char* ClassName() const override { return "msctls_trackbar32"; }
  void SetRange(int lo, int hi);
  void GetRange(int* lo, int* hi) const;
  void SetPos(int pos);  // by code: no message
  int GetPos() const;
  void SetPageSize(int size);
  // A drag of the thumb to pos: TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK.
  void UserDrag(int pos);
  void UserStep(int code);  // TB_LINEUP / TB_LINEDOWN / TB_PAGEUP / TB_PAGEDOWN / TB_TOP / TB_BOTTOM
 private:
  bool vertical_;
  void Scroll(int code) const;
};

// An IPv4 address in four fields. The address is the 32-bit value of the
// records, in network order: the first field shows its lowest byte.
class IpAddress : public Control {
 public:
  IpAddress(Dialog* owner, int id, uint32_t style);
  const char* ClassName() const override { return "SysIPAddress32"; }
  std::string GetWindowText() const override;  // dotted text ("0.0.0.0" when blank)
  void SetWindowText(const std::string& dotted) override;
  void SetAddress(uint32_t networkOrder);
  // The address, blank fields as 0; returns the number of fields not blank.
  int GetAddress(uint32_t* networkOrder) const;
  bool IsBlank() const;
  void ClearAddress();
  // Typing into one field (0-3) at its end: digits, at most 3; a value above
  // 255 becomes 255 with a box that names the range.
  void UserTypeField(int field, const std::string& text);
  // The focus leaves the control: a field above 255 is corrected so, then EN_KILLFOCUS.
  void UserFocusOut();

 private:
  bool StoreTypedField(int field, const std::string& text);  // false when the control takes no typing
  bool CorrectField(int field);  // true when the field was above 255
  // Shows text in the field as typed there: IPN_FIELDCHANGED, then EN_CHANGE.
  void SetTypedField(int field, const ::QString& text);
};

// A date or (with kTimeFormat) time-of-day picker.
class DateTimePicker : public Control {
 public:
  DateTimePicker(Dialog* owner, int id, uint32_t style);
  const char* ClassName() const override { return "SysDateTimePick32"; }
  bool GetTime(SYSTEMTIME* time) const;
  bool SetTime(const SYSTEMTIME& time);  // by code: no notification
  void UserSetTime(const SYSTEMTIME& time);  // DTN_DATETIMECHANGE
};

// A static that shows video: it owns a window handle in the platform registry,
// and pictures presented to that handle from any thread show in it. With
// kNotify it sends STN_CLICKED and STN_DBLCLK for left clicks and double-clicks.
class VideoStatic : public Control {
 public:
  VideoStatic(Dialog* owner, int id, uint32_t style);
  const char* ClassName() const override { return "Static"; }
  // The number of pictures shown so far (painted on the UI thread).
  int PicturesShown() const;
  // A line of client coordinates kept over the picture and inverted (one
  // pixel wide, as with R2_NOT) over every picture painted until the same
  // line is inverted again, which removes it: a rubber line during a drag.
  void InvertLine(POINT from, POINT to);
  // The lines kept now, in the order they were inverted.
  std::vector<std::pair<POINT, POINT>> InvertedLines() const;
};

// Qt helpers for the kit's own code.
std::string ToUtf8(const ::QString& s);
::QString FromUtf8(const std::string& s);
// The size of a text in GBK bytes (characters GBK lacks count as 2).
int GbkLength(const std::string& utf8);

}  // namespace qel::ui
