// Numbers shared by the dialogs written on the kit: result codes, message ids,
// notification codes, control styles and message-box types. They keep the
// values of the platform the dialogs were first written for, so that a code
// stored in a record or compared with a constant keeps its meaning.
#pragma once
#include <cstdint>

#include "qel/wintypes.h"

namespace qel::ui {

using LRESULT = intptr_t;

// Dialog results and well-known control ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDC_STATIC = 65535;  // a label that no code addresses

// Window messages that the kit delivers to a dialog's message map.
inline constexpr UINT WM_DESTROY = 0x0002;
// The client area's new size: wParam SIZE_RESTORED, SIZE_MINIMIZED or
// SIZE_MAXIMIZED; lParam: width in the low word, height in the high word.
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;  // wParam low word: scroll code, high word: position; lParam: control id
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;  // lParam: x in the low word, y in the high word (client pixels)
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_USER = 0x0400;

// Keyboard, activation and capture notices.
inline constexpr UINT WM_ACTIVATE = 0x0006;          // wParam low word: WA_INACTIVE when the window loses activation
inline constexpr UINT WM_KEYDOWN = 0x0100;           // wParam: virtual-key code; lParam: repeat count 1
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;    // to the window losing the mouse capture; lParam: the taker or null
inline constexpr UINT WA_INACTIVE = 0;

// Virtual-key codes (letters and digits are their upper-case ASCII codes).
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;  // VK_F1 + n - 1 for F1 to F12

// Scroll codes of WM_HSCROLL / WM_VSCROLL from a trackbar.
inline constexpr int TB_LINEUP = 0;
inline constexpr int TB_LINEDOWN = 1;
inline constexpr int TB_PAGEUP = 2;
inline constexpr int TB_PAGEDOWN = 3;
inline constexpr int TB_THUMBPOSITION = 4;
inline constexpr int TB_THUMBTRACK = 5;
inline constexpr int TB_TOP = 6;
inline constexpr int TB_BOTTOM = 7;
inline constexpr int TB_ENDTRACK = 8;

// Notification codes (command notifications are positive, control notifications negative).
inline constexpr int BN_CLICKED = 0;
inline constexpr int BN_DOUBLECLICKED = 5;
inline constexpr int EN_SETFOCUS = 0x0100;
inline constexpr int EN_KILLFOCUS = 0x0200;
inline constexpr int EN_CHANGE = 0x0300;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_DBLCLK = 2;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int STN_CLICKED = 0;
inline constexpr int STN_DBLCLK = 1;
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RCLICK = -5;
inline constexpr int LVN_ITEMCHANGED = -101;
inline constexpr int LVN_COLUMNCLICK = -108;
inline constexpr int TVN_SELCHANGED = -402;
inline constexpr int TCN_SELCHANGE = -551;
inline constexpr int UDN_DELTAPOS = -722;
inline constexpr int DTN_DATETIMECHANGE = -759;
inline constexpr int IPN_FIELDCHANGED = -860;

// Control styles of a template entry (combinable).
enum Style : uint32_t {
  kStyleNone = 0,
  kDisabled = 1u << 0,
  kHidden = 1u << 1,
  kGroup = 1u << 2,       // starts a new radio group (radios after it up to the next kGroup)
  kTabStop = 1u << 3,
  kPassword = 1u << 4,    // edit: shows bullets
  kDigits = 1u << 5,      // edit: typing accepts the digits 0-9 only
  kReadOnly = 1u << 6,    // edit
  kMultiline = 1u << 7,   // edit
  kThreeState = 1u << 8,  // check box: unchecked, checked, indeterminate
  kPushLike = 1u << 9,    // check box or radio drawn as a push button
  kDefault = 1u << 10,    // button: the default push button (Enter)
  kDropDown = 1u << 11,   // combo: editable text (default: drop list)
  kCheckBoxes = 1u << 12, // report list: a check box per row
  kSingleSel = 1u << 13,  // report list / list box: one row at a time
  kVertical = 1u << 14,   // trackbar / progress
  kBorder = 1u << 15,     // static: sunken frame
  kNotify = 1u << 16,     // static: sends STN_CLICKED / STN_DBLCLK
  kTimeFormat = 1u << 17, // time picker: time of day (default: date)
  kCenter = 1u << 18,     // static text centred
  kRight = 1u << 19,      // static text right-aligned
};

// Message-box types and icons.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONSTOP = MB_ICONERROR;
inline constexpr UINT MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr UINT MB_ICONASTERISK = MB_ICONINFORMATION;
// The default button of a box (Enter presses it); the first one unless given.
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;

// Extended styles of the report list (ListCtrl::SetExtendedStyle).
inline constexpr uint32_t LVS_EX_GRIDLINES = 0x1;
inline constexpr uint32_t LVS_EX_CHECKBOXES = 0x4;
inline constexpr uint32_t LVS_EX_FULLROWSELECT = 0x20;
inline constexpr uint32_t LVS_EX_ONECLICKACTIVATE = 0x40;
inline constexpr uint32_t LVS_EX_FLATSB = 0x100;

inline constexpr LPARAM MakeLParam(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
inline constexpr int LoWord(uintptr_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline constexpr int HiWord(uintptr_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
inline constexpr WPARAM MakeWParam(int lo, int hi) {
  return static_cast<WPARAM>(static_cast<uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
inline constexpr COLORREF Rgb(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Commands: a menu choice or a button's click as the parent receives it
// (wParam: command id in the low word, notification code in the high word,
// 0 for menus; lParam: 0). The system menu's commands come as WM_SYSCOMMAND.
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;

// Window styles a dialog answers in GetStyle and takes in ModifyStyle.
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;  // a minimise box; the window gets a taskbar entry
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;      // title bar and border
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;

// Show commands of Dialog::ShowWindow(int).
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Buttons held during a mouse message (its wParam).
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;

}  // namespace qel::ui
