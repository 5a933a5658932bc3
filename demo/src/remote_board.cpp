// The remote key panel: the recorder's front-panel and remote-control keys
// sent as virtual keys, with reboot and factory restore, each logged.
#include <cstdio>
#include <string>

#include "demo_texts.h"
#include "device_dialogs.h"

namespace qel::demo {

namespace {

using ui::Kind;

enum : int {
  IDC_KEY_CHANNEL1 = 1068,  // .. 1083 "Chan16"
  IDC_KEY_TIMER = 1084,
  IDC_KEY_DIGIT1 = 1090,    // .. 1098 "9", 1099 "0"
  IDC_KEY_REBOOT = 1108,
  IDC_KEY_RESTORE = 1109,
  IDC_BOARD_LOG = 2001,
  IDC_BOARD_CLEAR = 2002,
};

// A key code with the name the log uses for it. Code 0 is the factory restore, which Restore
// passes to KeyLogText.
struct KeyRow {
  int32_t code;
  const char* name;
};

// The key codes and the names the log gives them.
const KeyRow kKeys[] = {
    {0, "恢复出厂值"}, {128, "定时"}, {130, "布/撤防"}, {129, "移动侦测"}, {133, "云台控制"},
    {135, "键盘锁"}, {49, "组合画面"}, {33, "通道1"}, {34, "通道2"}, {35, "通道3"}, {36, "通道4"},
    {37, "通道5"}, {38, "通道6"}, {39, "通道7"}, {40, "通道8"}, {41, "通道9"}, {42, "通道10"},
    {43, "通道11"}, {44, "通道12"}, {45, "通道13"}, {46, "通道14"}, {47, "通道15"}, {48, "通道16"},
    {1, "开始录像(数字1)"}, {2, "开始播放(数字2)"}, {3, "停止录像/播放(数字3)"}, {4, "快退(数字4)"},
    {6, "快进(数字5)"}, {5, "暂停(数字6)"}, {8, "逐帧播放(数字7)"}, {9, "上一段(数字8)"},
    {16, "下一段(数字9)"}, {7, "回到该录像段首(数字0)"}, {19, "报警清除"}, {20, "画质选择(+)"},
    {21, "信息显示(-)"}, {22, "菜单"}, {23, "方向-左"}, {24, "方向-右"}, {25, "方向-上"}, {32, "方向-下"},
};

// The key buttons other than the channels and digits: control, caption, key.
struct KeyButton {
  int id;
  const char* caption;
  int key;
};
// MakeBoardTemplate puts the first six of these on one row and the last eight on another, while
// the constructor wires all fourteen to their key codes.
const KeyButton kFunctionButtons[] = {
    {1084, "定时", 128}, {1085, "布撤防", 130}, {1086, "侦测", 129}, {1087, "云台", 133},
    {1088, "键盘锁", 135}, {1089, "多画面", 49}, {1100, "清除", 19}, {1101, "画质", 20},
    {1102, "信息", 21}, {1103, "菜单", 22}, {1104, "左", 23}, {1105, "右", 24},
    {1106, "上", 25}, {1107, "下", 32},
};
// Digits "1" .. "9", then "0".
const int kDigitKeys[10] = {1, 2, 3, 4, 6, 5, 8, 9, 16, 7};

ui::DialogTemplate MakeBoardTemplate() {
  ui::DialogTemplate t{142, "远程面板", 300, 230, {}};
  for (int n = 0; n < 16; ++n) {
    // The sixteen channel buttons form two rows of eight. For example, n = 9 gives column 1 and
    // row 1, so x is 41 and y is 22.
    t.controls.push_back({Kind::Button, IDC_KEY_CHANNEL1 + n, "Chan" + std::to_string(n + 1), 5 + (n % 8) * 36,
                          5 + (n / 8) * 17, 34, 14});
  }
  for (int i = 0; i < 6; ++i) {
    const KeyButton& b = kFunctionButtons[i];
    t.controls.push_back({Kind::Button, b.id, b.caption, 5 + i * 48, 42, 45, 14});
  }
  for (int d = 0; d < 10; ++d) {
    // (d + 1) % 10 captions the buttons "1" to "9" and then "0" for d = 9, the same order
    // kDigitKeys uses.
    t.controls.push_back({Kind::Button, IDC_KEY_DIGIT1 + d, std::to_string((d + 1) % 10), 5 + d * 29, 60, 27, 14});
  }
  for (int i = 6; i < 14; ++i) {
    const KeyButton& b = kFunctionButtons[i];
    t.controls.push_back({Kind::Button, b.id, b.caption, 5 + (i - 6) * 36, 78, 34, 14});
  }
  t.controls.push_back({Kind::Button, IDC_KEY_REBOOT, "重启", 5, 96, 50, 14});
  t.controls.push_back({Kind::Button, IDC_KEY_RESTORE, "恢复默认", 60, 96, 50, 14});
  t.controls.push_back({Kind::Button, IDC_BOARD_CLEAR, "清除信息", 115, 96, 50, 14});
  t.controls.push_back({Kind::ListBox, IDC_BOARD_LOG, "", 5, 114, 290, 110});
  return t;
}

// Built once during static initialisation; each dialog keeps the address of this object.
const ui::DialogTemplate kBoardTemplate = MakeBoardTemplate();

// 0 for success, else the client library's last error.
int Outcome(BOOL ok) { return ok ? 0 : static_cast<int>(QEL_DVR_GetLastError()); }

}  // namespace

CRemoteBoard::CRemoteBoard(DVR_USER_HANDLE login) : Dialog(&kBoardTemplate), login_(login) {
  // Channel button n sends key 33 + n, so Chan1 sends 33 and Chan16 sends 48, the channel codes in
  // kKeys.
  for (int n = 0; n < 16; ++n) OnCommand(IDC_KEY_CHANNEL1 + n, [this, n] { SendKey(33 + n); });
  for (int d = 0; d < 10; ++d) {
    const int key = kDigitKeys[d];
    OnCommand(IDC_KEY_DIGIT1 + d, [this, key] { SendKey(key); });
  }
  for (const KeyButton& b : kFunctionButtons) {
    const int key = b.key;
    OnCommand(b.id, [this, key] { SendKey(key); });
  }
  OnCommand(IDC_KEY_REBOOT, [this] { Reboot(); });
  OnCommand(IDC_KEY_RESTORE, [this] { Restore(); });
  OnCommand(IDC_BOARD_CLEAR, [this] { Item<ui::ListBox>(IDC_BOARD_LOG)->ResetContent(); });
}

bool CRemoteBoard::OnInitDialog() {
  Dialog::OnInitDialog();
  const char* ip = QEL_DVR_GetObjectIP(login_);
  // The device IP is appended after the separator; a null IP leaves the caption ending in "----".
  SetWindowText(kBoardTemplate.caption + "----" + (ip ? ip : ""));
  return true;
}

// Linear search that returns the first matching name. Unknown codes give nullptr, and KeyLogText
// then logs the generic operation text.
const char* CRemoteBoard::KeyName(int key) {
  for (const KeyRow& k : kKeys) {
    if (k.code == key) return k.name;
  }
  return nullptr;
}

std::string CRemoteBoard::KeyLogText(int key, int result) {
  std::string text = "操作";
  if (const char* name = KeyName(key)) text = std::string("按键 ") + name + " 操作";
  // A result of 0 is success. On failure the reason is added only when GetErrorText returns
  // non-empty text.
  if (result == 0) return text + "成功!";
  text += "失败!";
  const std::string reason = GetErrorText(result);
  if (!reason.empty()) text += "错误原因:" + reason;
  return text;
}

// Outcome reads the library's last error right after the call, so the logged code belongs to this
// key.
void CRemoteBoard::SendKey(int key) { AddLine(KeyLogText(key, Outcome(QEL_DVR_SendVirtualKey(login_, key)))); }

void CRemoteBoard::Restore() { AddLine(KeyLogText(0, Outcome(QEL_DVR_RestoreConfig(login_)))); }

void CRemoteBoard::Reboot() {
  const int result = Outcome(QEL_DVR_Reboot(login_));
  if (result == 0) {
    AddLine("远程重新启动操作成功!");
  } else {
    AddLine("远程重新启动操作失败! 错误原因:" + GetErrorText(result));
  }
}

void CRemoteBoard::AddLine(const std::string& text) {
  auto* log = Item<ui::ListBox>(IDC_BOARD_LOG);
  // Selecting the line just added keeps the newest entry in view.
  log->SetCurSel(log->AddString(text));
}

}  // namespace qel::demo
