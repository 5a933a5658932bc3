// The device information page. The identity record (type 103/104, 68 bytes):
// number (32 bits), name (16), address (16), remark (32). The system
// parameters (type 101/102, 8 bytes): language, video standard, motion frame
// flag (the channel page's), video output, refresh rate, menu transparency,
// VGA field mode, a reserved byte. The page starts each save of the system
// parameters from the sheet's one copy of that record, so the channel page's
// edits are never reverted by this page.
#include "page_dev_info.h"

#include "option_context.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

// Control identifiers, each matching one entry in kTemplate; Load, the save and the notification
// handlers find their controls by these ids.
constexpr int kNumber = 2225, kName = 2157, kAddress = 2226, kRemark = 2156;
constexpr int kLanguage = 2227, kStandard = 2228, kRefresh = 2229, kOutput = 2230, kVgaField = 2231;
constexpr int kTransparency = 2224, kTransparencySpin = 2223;
constexpr int kRestore = 2232, kSave = 2146;

// Only the identity edits and the two buttons are visible; the system-parameter and time-parameter
// groups carry kHidden, so the parameter combos and the transparency edit keep whatever Load put
// in them.
const ui::DialogTemplate kTemplate = {2027, "设备信息", 300, 200, {
    {Kind::Static, ui::IDC_STATIC, "设备编号:", 10, 12, 50, 8},
    {Kind::Edit, kNumber, "", 65, 10, 100, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "设备名称:", 10, 30, 50, 8},
    {Kind::Edit, kName, "", 65, 28, 100, 12},
    {Kind::Static, ui::IDC_STATIC, "设备地址:", 10, 48, 50, 8},
    {Kind::Edit, kAddress, "", 65, 46, 100, 12},
    {Kind::Static, ui::IDC_STATIC, "设备备注:", 10, 66, 50, 8},
    {Kind::Edit, kRemark, "", 65, 64, 180, 12},
    {Kind::Group, 2722, "系统参数", 5, 84, 290, 70, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "语言/Language:", 10, 96, 55, 8, ui::kHidden},
    {Kind::Combo, kLanguage, "", 65, 94, 70, 60, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "菜单透明度:", 150, 96, 55, 8, ui::kHidden},
    {Kind::Edit, kTransparency, "", 205, 94, 40, 12, ui::kDigits | ui::kHidden},
    {Kind::UpDown, kTransparencySpin, "", 245, 94, 10, 12, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "*视频制式:", 10, 114, 55, 8, ui::kHidden},
    {Kind::Combo, kStandard, "", 65, 112, 70, 60, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "*视频输出:", 150, 114, 55, 8, ui::kHidden},
    {Kind::Combo, kOutput, "", 205, 112, 80, 60, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "*刷新频率:", 10, 132, 55, 8, ui::kHidden},
    {Kind::Combo, kRefresh, "", 65, 130, 70, 60, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "*VGA是否单场输出:", 142, 132, 63, 8, ui::kHidden},
    {Kind::Combo, kVgaField, "", 205, 130, 80, 60, ui::kHidden},
    {Kind::Group, 2729, "时间参数", 5, 156, 290, 22, ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "格式", 10, 164, 20, 8, ui::kHidden},
    {Kind::Combo, 2290, "", 35, 162, 70, 60, ui::kHidden, {"YYYY-MM-DD", "MM-DD-YYYY", "DD-MM-YYYY"}},
    {Kind::Check, 2059, "显示", 115, 162, 40, 10, ui::kHidden},
    {Kind::Button, 2291, "位 置", 160, 161, 40, 14, ui::kHidden},
    {Kind::Button, kRestore, "恢　复", 180, 180, 50, 14},
    {Kind::Button, kSave, "保存", 240, 180, 50, 14},
}};

// Message prefixes naming which record is meant; the failure reports append either a read-failure
// or a save-failure suffix to them.
const char kIdentFields[] =
    "第一部分信息内容如下:\n　　1.设备编号\n　　2.设备名称\n　　3.设备地址\n　　4.设备备注\n以上四项信息";
const char kParamFields[] =
    "第二部分信息内容如下:\n　　1.语言\n　　2.视频制式\n　　3.刷新频率\n　　4.菜单透明度\n　　5.视频输出\n"
    "　　6.VGA是否单场输出\n以上六项信息";
const char kTransparencyRange[] = "请输入数字,菜单透明度取值范围为:20到255";
const char kNumberRange[] = "请输入数字,设备编号取值范围为:1到9999";

// Byte of the system parameters shown by each combo.
struct ParamCombo {
  int id;
  size_t byte;
  bool restarts;  // a change makes the recorder restart
};
// Byte 5 (transparency) is stored separately from its edit, and bytes 2 and 7 have no combo, so a
// save carries them over unchanged from the record it starts from.
constexpr ParamCombo kParamCombos[] = {
    {kLanguage, 0, false}, {kStandard, 1, true}, {kOutput, 3, true}, {kRefresh, 4, true}, {kVgaField, 6, true},
};

// Last accepted device number text, shared by every instance of the page.
std::string& NumberLastGood() {
  // A function-local static, created on the first call and kept for the rest of the program, so
  // every page instance passes the same string to CheckEditValue.
  static std::string text;
  return text;
}

// ParseDecimal is given 255 as the upper bound and this check adds the lower bound, so "19" parses
// but is rejected, while "20" and "255" are accepted.
bool TransparencyFits(const std::string& text, uint32_t* value) {
  return ParseDecimal(text, 255, value) && *value >= 20;
}

}  // namespace

COptPageGeneralDevInfo::COptPageGeneralDevInfo(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved), ident_(68, 0), param_(8, 0) {
  // Until Load reads the device, the last accepted transparency is the translated "0" string.
  lastGood_ = Language().GetString("0");
  OnCommand(kSave, [this] { OnSave(); });
  OnCommand(kRestore, [this] { OnRestore(); });
  OnNotify(ui::EN_CHANGE, kNumber, [this] { OnDeviceNumberChange(); });
  OnNotify(ui::EN_CHANGE, kTransparency, [this] { OnTransparencyChange(); });
  OnNotify(ui::EN_KILLFOCUS, kTransparency, [this] { OnTransparencyKillFocus(); });
}

bool COptPageGeneralDevInfo::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageGeneralDevInfo", *this);
  // Load runs on every initialisation, including the one OnRestore triggers, so a restore rereads
  // both records from the device.
  Load();
  return true;
}

void COptPageGeneralDevInfo::Load() {
  // The limits match the record layout: four digits for a number up to 9999, and 16, 16 and 32
  // characters for the text fields written at offsets 4, 20 and 36.
  Item<ui::Edit>(kNumber)->LimitText(4);
  Item<ui::Edit>(kName)->LimitText(16);
  Item<ui::Edit>(kAddress)->LimitText(16);
  Item<ui::Edit>(kRemark)->LimitText(32);
  FillCombo(Item<ui::ComboBox>(kLanguage), {"中文", "英文", "俄文"});
  FillCombo(Item<ui::ComboBox>(kStandard), {"PAL", "NTSC"});
  FillCombo(Item<ui::ComboBox>(kRefresh), {"60", "75"});
  FillCombo(Item<ui::ComboBox>(kOutput), {"VGA 800*600", "VGA 1024*768"});
  FillCombo(Item<ui::ComboBox>(kVgaField), {"普通(2场)", "防抖(1场)"});
  // First entries and "128" are what the page shows when the system parameters cannot be read.
  for (const ParamCombo& c : kParamCombos) Item<ui::ComboBox>(c.id)->SetCurSel(0);
  Item<ui::Edit>(kTransparency)->LimitText(3);
  Item<ui::UpDown>(kTransparencySpin)->SetRange(0, 255);
  SetDlgItemText(kTransparency, "128");

  // A failed identity read is reported, but the system parameters are still read.
  const bool identRead = ReadRecord(user_, 103, ident_, 68);
  if (identRead) {
    SetDlgItemText(kNumber, std::to_string(Get32(ident_, 0)));
    SetDlgItemText(kName, GetTextField(ident_, 4, 16));
    SetDlgItemText(kAddress, GetTextField(ident_, 20, 16));
    SetDlgItemText(kRemark, GetTextField(ident_, 36, 32));
  } else {
    ReportFailure(this, std::string(kIdentFields) + "读取失败!");
  }
  const bool paramRead = ReadRecord(user_, 101, param_, 8);
  if (paramRead) {
    for (const ParamCombo& c : kParamCombos) SelectCode(Item<ui::ComboBox>(c.id), param_[c.byte]);
    // The transparency byte is shown as decimal text and also becomes the value an invalid entry
    // is reverted to.
    lastGood_ = std::to_string(param_[5]);
    SetDlgItemText(kTransparency, lastGood_);
    // Publishes the bytes read to the shared context, marked as read, so a later save can start
    // from this copy.
    if (OPTION_CONTEXT* ctx = GetOptionContext()) {
      std::memcpy(ctx->systemParam, param_.data(), 8);
      ctx->systemParamRead = true;
    }
  } else {
    ReportFailure(this, std::string(kParamFields) + "读取失败!");
  }
  // Without both records a save would write defaults over the device.
  loaded_ = identRead && paramRead;
  GetDlgItem(kSave)->EnableWindow(loaded_);
  // The success message appears only after a restore that read both records; if that reload fails,
  // restorePending_ stays set until a later initialisation succeeds.
  if (restorePending_ && loaded_) {
    MessageBox(Language().GetString("恢复成功!"));
    restorePending_ = false;
  }
}

void COptPageGeneralDevInfo::FocusAndSelect(int id) {
  auto* edit = Item<ui::Edit>(id);
  edit->SetFocus();
  edit->SetSel(0, -1);
}

void COptPageGeneralDevInfo::Warn(int focusId, const std::string& text) {
  MessageBox(Language().GetString(text));
  FocusAndSelect(focusId);
}

void COptPageGeneralDevInfo::OnSave() {
  // Matches the disabled "保存" button, so a save never writes records that were not read.
  if (!loaded_) return;
  // The transparency is checked only where the user can see and change it.
  // The template keeps it hidden: it then shows, and goes back as, the byte
  // the device sent, whatever its value.
  const std::string transparency = GetDlgItemText(kTransparency);
  uint32_t t = 0;
  if (UserCanChange(*this, kTransparency) && !TransparencyFits(transparency, &t)) {
    Warn(kTransparency, kTransparencyRange);
    return;
  }
  uint32_t number = 0;
  // The device number must be between 1 and 9999; "0" and non-numeric text are refused before
  // anything is written.
  if (!ParseDecimal(GetDlgItemText(kNumber), 9999, &number) || number == 0) {
    Warn(kNumber, kNumberRange);
    return;
  }

  // The edits go into a copy, and ident_ is updated only after the device accepts the write.
  Record ident = ident_;
  Put32(ident, 0, number);
  PutTextField(ident, 4, 16, GetDlgItemText(kName));
  PutTextField(ident, 20, 16, GetDlgItemText(kAddress));
  PutTextField(ident, 36, 32, GetDlgItemText(kRemark));
  bool failed = false;
  // The identity write does not depend on the parameter write: if one fails, the other is still
  // attempted, and each failure is reported.
  if (WriteRecord(user_, 104, ident)) {
    ident_ = ident;
  } else {
    ReportFailure(this, std::string(kIdentFields) + "保存失败!");
    failed = true;
  }

  OPTION_CONTEXT* ctx = GetOptionContext();
  Record param = param_;
  // Falls back to this page's own copy when there is no context or the context was never filled.
  if (ctx && ctx->systemParamRead) param.assign(ctx->systemParam, ctx->systemParam + 8);
  bool restarts = false;
  for (const ParamCombo& c : kParamCombos) {
    const uint8_t before = param[c.byte];
    StoreSelection(Item<ui::ComboBox>(c.id), param, c.byte);
    // The restart message is only for combos flagged restarts whose byte actually changed; for
    // example, changing only the language gives no restart notice.
    restarts = restarts || (c.restarts && param[c.byte] != before);
  }
  // The transparency byte is always taken from the edit text, and with the group hidden that text
  // is the byte Load showed.
  StoreDecimal(param, 5, 1, transparency);
  // The device takes the record reliably only when it is sent twice.
  if (WriteRecord(user_, 102, param) && WriteRecord(user_, 102, param)) {
    param_ = param;
    if (ctx) {
      std::memcpy(ctx->systemParam, param.data(), 8);
      ctx->systemParamRead = true;
    }
  } else {
    ReportFailure(this, std::string(kParamFields) + "保存失败!");
    failed = true;
  }
  // The success message needs both writes to have succeeded.
  if (failed) return;
  MessageBox(Language().GetString("保存成功!"));
  if (restarts) MessageBox(Language().GetString("设备正在重启中,请关闭本对话框!"));
}

void COptPageGeneralDevInfo::OnRestore() {
  // Set before the re-initialisation so that Load can confirm the restore.
  restorePending_ = true;
  OnInitDialog();
}

void COptPageGeneralDevInfo::OnDeviceNumberChange() {
  // A return of 0 from CheckEditValue means the text was refused; the user is warned and focus
  // goes back to the number edit.
  if (CheckEditValue(Item<ui::Edit>(kNumber), kDecimalDigits, 9999, 1, 0, NumberLastGood()) == 0) {
    Warn(kNumber, kNumberRange);
  }
}

void COptPageGeneralDevInfo::OnTransparencyChange() {
  // Change notifications are ignored while the page has no window.
  if (!HasWindow()) return;
  const std::string text = GetDlgItemText(kTransparency);
  // Text containing a non-digit is replaced at once by the last accepted value; digit-only text
  // outside 20..255 stays in the edit so partial typing is possible (typing "2" on the way to
  // "25").
  if (ContainsOnly(text, kDecimalDigits) == 0) {
    SetDlgItemText(kTransparency, lastGood_);
    return;
  }
  uint32_t t = 0;
  if (TransparencyFits(text, &t)) lastGood_ = text;
}

void COptPageGeneralDevInfo::OnTransparencyKillFocus() {
  uint32_t t = 0;
  // On leaving the edit, an out-of-range value such as "5" is replaced by the last accepted value
  // and the user is warned.
  if (TransparencyFits(GetDlgItemText(kTransparency), &t)) return;
  SetDlgItemText(kTransparency, lastGood_);
  Warn(kTransparency, kTransparencyRange);
}

}  // namespace qel::config
