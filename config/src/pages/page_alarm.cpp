// The alarm pages. Part 1 holds an input entry per source (sensor type, zone
// type and zone delay, three 16-bit words), the arming schedule and the
// arming switch; part 3 an output entry per source (linked outputs, sound and
// network prompts, PTZ linkage kind, two kept bytes, preset and cruise path
// numbers), the delays of the four alarm outputs and two output time windows
// whose enable words hold one bit per output. The entry of a source is
// alarm type x 16 + source index. Edits stay in the page's copy of both parts
// until "保　存" writes them, part 1 first.
#include "page_alarm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "selectors.h"
#include "option_context.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

// Control identifiers of the page template; they must match the ids used in AlarmControls.
constexpr int kType = 2270, kSensor = 2271, kTerminal = 2273, kZone = 2274, kException = 2277;
constexpr int kOutput = 2068, kPtzKind = 2058, kZoneDelay = 2272, kOutputDelay = 2042, kPtzNumber = 2044;
constexpr int kArmed = 2275, kPromptsAll = 2276, kSound = 2296, kNetwork = 2280, kMail = 2281;
constexpr int kOutputsAll = 2295, kOutputBox[4] = {2291, 2292, 2293, 2294};
constexpr int kWindowOn[2] = {2059, 2255}, kWindowStart[2] = {2260, 2261}, kWindowEnd[2] = {2264, 2265};
constexpr int kSchedule = 2269, kCopySource = 2268, kCopyOutput = 2002, kRestore = 2232, kSave = 2146;
// The largest delay, in seconds, that CheckDelay accepts in either delay edit.
constexpr int kDelayMax = 3600;
// At most 16 sources per alarm type have entries, since an entry index is type x 16 + source;
// copies never go past this.
constexpr int kEntrySources = 16;

// Shown whenever part 1 fails to be read or written.
const char* const kPart1Failed =
    "第一部分信息内容如下:\n　　1.报警触发类型\n　　2.防区类型\n　　3.防区延时\n　　4.布防时间\n　　5.是否启动布防\n"
    "以上五项信息读取失败!";
const char* const kPart3Failed =
    "第三部分信息内容如下:\n　　1.是否报警输出\n　　2.报警提示种类\n　　3.报警联动\n以上三项信息读取失败!";

// The analysis variant adds a seventh type and hides the PTZ linkage group, whose style is taken
// from ptz below.
std::vector<ui::ControlTemplate> AlarmControls(bool analysis) {
  std::vector<std::string> types = {"报警输入", "视频丢失", "遮拦报警", "移动侦测", "卡号报警", "异常报警"};
  if (analysis) types.push_back("智能报警");
  const uint32_t ptz = analysis ? ui::kHidden : ui::kStyleNone;
  std::vector<ui::ControlTemplate> c = {
      {Kind::Static, ui::IDC_STATIC, "报警类型", 8, 10, 45, 8},
      {Kind::Combo, kType, "", 55, 8, 70, 120, ui::kStyleNone, types},
      {Kind::Static, ui::IDC_STATIC, "报警端子", 135, 10, 40, 8},
      {Kind::Combo, kTerminal, "", 178, 8, 40, 100},
      {Kind::Check, kArmed, "布防", 232, 9, 40, 10},
      {Kind::Static, ui::IDC_STATIC, "报警器类型", 8, 28, 45, 8},
      {Kind::Combo, kSensor, "", 55, 26, 70, 100, ui::kStyleNone, {"开路", "闭路"}},
      {Kind::Static, ui::IDC_STATIC, "防区类型", 135, 28, 40, 8},
      {Kind::Combo, kZone, "", 178, 26, 60, 100, ui::kStyleNone, {"24小时", "即时", "延时", "旁路"}},
      {Kind::Static, ui::IDC_STATIC, "防区延时", 8, 46, 45, 8},
      {Kind::Edit, kZoneDelay, "", 55, 44, 40, 12, ui::kDigits},
      {Kind::Static, ui::IDC_STATIC, "S", 98, 46, 8, 8},
      {Kind::Static, ui::IDC_STATIC, "异常类型", 135, 46, 40, 8},
      {Kind::Combo, kException, "", 178, 44, 90, 120, ui::kStyleNone,
       {"硬盘设置错误", "硬盘满", "网络断开", "非法本地访问", "硬盘故障", "风扇故障", "通道故障", "时间错误"}},
      {Kind::Button, kSchedule, "布防时段", 55, 62, 55, 14},
      {Kind::Button, kCopySource, "复制到", 118, 62, 50, 14},
      {Kind::Group, ui::IDC_STATIC, "报警提示", 5, 80, 320, 28},
      {Kind::Check, kPromptsAll, "全", 12, 93, 25, 10},
      {Kind::Check, kSound, "声音提示", 45, 93, 55, 10},
      {Kind::Check, kNetwork, "网络上传", 105, 93, 55, 10},
      {Kind::Check, kMail, "发送邮件", 165, 93, 55, 10, ui::kHidden},
      {Kind::Group, ui::IDC_STATIC, "输出控制", 5, 112, 320, 96},
      {Kind::Static, ui::IDC_STATIC, "报警输出", 12, 126, 40, 8},
      {Kind::Combo, kOutput, "", 55, 124, 70, 100},
      {Kind::Static, ui::IDC_STATIC, "输出延时", 135, 126, 40, 8},
      {Kind::Edit, kOutputDelay, "", 178, 124, 40, 12, ui::kDigits},
      {Kind::Static, ui::IDC_STATIC, "S", 221, 126, 8, 8},
      {Kind::Button, kCopyOutput, "复制到", 250, 123, 50, 14},
      {Kind::Check, kOutputsAll, "全", 12, 142, 25, 10},
  };
  // One box per alarm output 1 to 4, 25 units apart; boxes past OutputCount are disabled at init.
  for (int i = 0; i < 4; ++i) c.push_back({Kind::Check, kOutputBox[i], std::to_string(i + 1), 45 + i * 25, 142, 22, 10});
  c.push_back({Kind::Static, ui::IDC_STATIC, "启动", 55, 158, 28, 8});
  c.push_back({Kind::Static, ui::IDC_STATIC, "开始时间", 90, 158, 60, 8});
  c.push_back({Kind::Static, ui::IDC_STATIC, "结束时间", 160, 158, 60, 8});
  // Two rows of time window controls, at y 170 and 188.
  for (int w = 0; w < 2; ++w) {
    const int y = 170 + w * 18;
    c.push_back({Kind::Static, ui::IDC_STATIC, "时间段" + std::to_string(w + 1), 12, y + 2, 40, 8});
    c.push_back({Kind::Check, kWindowOn[w], "", 58, y + 1, 14, 10});
    c.push_back({Kind::DateTime, kWindowStart[w], "", 90, y, 60, 13, ui::kTimeFormat});
    c.push_back({Kind::DateTime, kWindowEnd[w], "", 160, y, 60, 13, ui::kTimeFormat});
  }
  c.push_back({Kind::Group, ui::IDC_STATIC, "云台联动", 5, 211, 130, 30, ptz});
  c.push_back({Kind::Combo, kPtzKind, "", 12, 223, 70, 100, ptz, {"无", "预置位", "轨迹", "巡航路径"}});
  c.push_back({Kind::Edit, kPtzNumber, "", 90, 223, 30, 12, ptz | ui::kDigits});
  c.push_back({Kind::Button, kRestore, "恢　复", 215, 226, 50, 14});
  c.push_back({Kind::Button, kSave, "保　存", 272, 226, 50, 14});
  return c;
}

const ui::DialogTemplate kServerTemplate = {2825, "报警设置", 330, 250, AlarmControls(false)};
const ui::DialogTemplate kAnalysisTemplate = {2836, "报警设置", 330, 250, AlarmControls(true)};

// Both pages share all of CAlarmPage's code; what differs between them comes from these two
// layouts and their templates.
const AlarmLayout kServerLayout = {"COptpageAlarmSetDVS", &kServerTemplate, 6, 1252, 824, 143, 144, 147, 148,
                                   576, 1248, 768, {776, 800}, true, true, true, true, false};
const AlarmLayout kAnalysisLayout = {"COptpageSentryAlarmSet", &kAnalysisTemplate, 7, 1348, 952,
                                     0x0400000E, 0x0400000F, 0x04000012, 0x04000013,
                                     672, 1344, 896, {904, 928}, false, false, false, false, true};

}  // namespace

// Both copies start zero-filled at the layout's sizes and stay zero until a read of that part
// succeeds.
CAlarmPage::CAlarmPage(const AlarmLayout& layout, DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(layout.tmpl),
      layout_(layout),
      user_(user),
      reserved_(reserved),
      in_(layout.inSize, 0),
      out_(layout.outSize, 0) {
  // These handlers run only once the page has been initialised.
  Guarded(ui::CBN_SELCHANGE, kType, &CAlarmPage::OnAlarmTypeChanged);
  Guarded(ui::CBN_SELCHANGE, kTerminal, &CAlarmPage::OnTerminalChanged);
  Guarded(ui::CBN_SELCHANGE, kException, &CAlarmPage::OnExceptionChanged);
  Guarded(ui::CBN_SELCHANGE, kOutput, &CAlarmPage::OnOutputChanged);
  Guarded(ui::CBN_SELCHANGE, kZone, &CAlarmPage::OnZoneTypeChanged);
  Guarded(ui::CBN_SELCHANGE, kPtzKind, &CAlarmPage::OnPtzKindChanged);
  Guarded(ui::BN_CLICKED, kPromptsAll, &CAlarmPage::GivePromptState);
  Guarded(ui::BN_CLICKED, kOutputsAll, &CAlarmPage::GiveOutputState);
  Guarded(ui::BN_CLICKED, kSchedule, &CAlarmPage::OnEditSchedule);
  Guarded(ui::BN_CLICKED, kCopySource, &CAlarmPage::OnCopySource);
  Guarded(ui::BN_CLICKED, kCopyOutput, &CAlarmPage::OnCopyOutput);
  Guarded(ui::BN_CLICKED, kSave, &CAlarmPage::OnSave);
  Guarded(ui::BN_CLICKED, kRestore, &CAlarmPage::OnRestore);
  // The delay edits are not guarded: CheckDelay runs on every change, including those made while
  // loading.
  OnNotifyEx(ui::EN_CHANGE, kZoneDelay, [this](const ui::Notification& n) { CheckDelay(n, zoneDelayGood_); });
  OnNotifyEx(ui::EN_CHANGE, kOutputDelay, [this](const ui::Notification& n) { CheckDelay(n, outputDelayGood_); });
}

// Without valid device information the page is never initialised and its
// controls hold no selection: the handlers then do nothing.
void CAlarmPage::Guarded(int code, int id, void (CAlarmPage::*handler)()) {
  OnNotify(code, id, [this, handler] {
    if (ready_) (this->*handler)();
  });
}

// Two outputs, or four when the device has more than seven channels; never more than four.
int CAlarmPage::OutputCount() const { return std::min(Item<ui::ComboBox>(kOutput)->GetCount(), 4); }

bool CAlarmPage::OnInitDialog() {
  // Emptied first, so that the template's items come back once each.
  for (const auto& c : Controls()) {
    if (auto* combo = dynamic_cast<ui::ComboBox*>(c.get())) combo->ResetContent();
  }
  // The base initialisation runs after the combos are emptied, so each item comes back once, also
  // when Restore calls this again.
  PropertyPage::OnInitDialog();
  Language().TranslateDialog(layout_.className, *this);
  const OPTION_CONTEXT* ctx = GetOptionContext();
  // Without device information ready_ stays false and every guarded handler does nothing.
  if (ctx == nullptr || !ctx->briefValid) {
    ready_ = false;
    MessageBox(Language().GetString("版本信息读取失败,界面将无法初始化!"),
               LastErrorText(), ui::MB_OK | ui::MB_ICONSTOP);
    return false;
  }
  // The channel count is clamped so it fits in an int.
  channels_ = static_cast<int>(std::min<uint32_t>(ctx->brief.dwChannels, 0x7FFF));
  // While loading_ is set, CheckDelay takes every text the page sets as the last good text.
  loading_ = true;
  Item<ui::Edit>(kZoneDelay)->LimitText(4);
  Item<ui::Edit>(kOutputDelay)->LimitText(4);
  Item<ui::Edit>(kPtzNumber)->LimitText(2);
  for (int w = 0; w < 2; ++w) {
    for (int id : {kWindowOn[w], kWindowStart[w], kWindowEnd[w]}) GetDlgItem(id)->EnableWindow(true);
  }
  auto* outputs = Item<ui::ComboBox>(kOutput);
  FillCombo(outputs, {"报警输出1", "报警输出2"});
  // E.g. an 8-channel device gets outputs 1 to 4, a 4-channel one only 1 and 2.
  if (channels_ > 7) {
    outputs->AddString(Language().GetString("报警输出3"));
    outputs->AddString(Language().GetString("报警输出4"));
  }
  for (int i = 0; i < 4; ++i) GetDlgItem(kOutputBox[i])->EnableWindow(i < OutputCount());
  terminal_ = output_ = exception_ = 0;
  // The page is made ready even when a part fails: that part keeps the copy it had, zeros on the
  // first load.
  const bool read = ReadAlarmRecords();
  ready_ = true;
  CheckDlgButton(kArmed, Get16(in_, layout_.armingOffset) != 0 ? 1 : 0);
  outputs->SetCurSel(0);
  Item<ui::ComboBox>(kType)->SetCurSel(0);
  // Reloads the terminal list for type 0 and shows terminal 0.
  ChangeAlarmType();
  Item<ui::ComboBox>(kTerminal)->SetCurSel(0);
  // With storeShownOnInit, what the controls now show for source 0 and output 0 is put back into
  // the copy before it is loaded again.
  if (layout_.storeShownOnInit) StoreTerminal(terminal_);
  terminal_ = 0;
  LoadTerminal(0);
  SyncAllBoxes();
  outputs->SetCurSel(0);
  if (layout_.storeShownOnInit) StoreOutput(output_);
  output_ = 0;
  LoadOutput(0);
  // Success is reported only for a restore in which both parts were read.
  if (read && restore_) MessageBox(Language().GetString("恢复成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
  restore_ = false;
  loading_ = false;
  return true;
}

// Both parts are always read; a part that fails keeps what the page had.
bool CAlarmPage::ReadAlarmRecords() {
  const bool in = ReadRecord(user_, layout_.readIn, in_, layout_.inSize);
  if (in) {
    inRead_ = true;
  } else {
    ReportFailure(this, kPart1Failed);
  }
  if (layout_.clampTimesOnRead) {
    for (int i = 0; i < kScheduleSegments; ++i) {
      // Segment i of the arming schedule lies i segment sizes past scheduleOffset; each is passed
      // through ClampStart in place.
      const size_t at = layout_.scheduleOffset + static_cast<size_t>(i) * sizeof(SCHEDULE_SEGMENT);
      SCHEDULE_SEGMENT s = FieldAt<SCHEDULE_SEGMENT>(in_, at);
      ClampStart(s);
      PutField(in_, at, s);
    }
  }
  const bool out = ReadRecord(user_, layout_.readOut, out_, layout_.outSize);
  if (out) {
    outRead_ = true;
  } else {
    ReportFailure(this, kPart3Failed);
  }
  // True only when both parts were read.
  return in && out;
}

// A part the device never sent is not written: its copy holds zeros, not the
// device's settings.
bool CAlarmPage::WriteAlarmRecords() {
  // Both parts are attempted independently, and each failure shows its own message.
  const bool in = inRead_ && WriteRecord(user_, layout_.writeIn, in_);
  if (!in) ReportFailure(this, kPart1Failed);
  const bool out = outRead_ && WriteRecord(user_, layout_.writeOut, out_);
  if (!out) ReportFailure(this, kPart3Failed);
  return in && out;
}

// Switches between the controls of a numbered source and the exception list, which is enabled
// exactly when they are not.
void CAlarmPage::SetSourceMode(bool on) {
  for (int id : {kArmed, kSchedule, kTerminal, kCopySource, kSensor, kZone, kZoneDelay, kOutputDelay, kPtzKind, kPtzNumber}) {
    GetDlgItem(id)->EnableWindow(on);
  }
  GetDlgItem(kException)->EnableWindow(!on);
}

// With no type selected nothing changes and type_ keeps the type last shown.
void CAlarmPage::ChangeAlarmType() {
  const int type = Item<ui::ComboBox>(kType)->GetCurSel();
  if (type < 0) return;
  type_ = type;
  SetSourceMode(true);
  auto* terminals = Item<ui::ComboBox>(kTerminal);
  terminals->ResetContent();
  // The arming and zone controls are first disabled and then enabled again only for types that
  // have them.
  for (int id : {kArmed, kSchedule, kCopySource, kSensor, kZone, kZoneDelay}) GetDlgItem(id)->EnableWindow(false);
  if (type == kExceptionType) {
    SetSourceMode(false);
    Item<ui::ComboBox>(kException)->SetCurSel(0);
    exception_ = 0;
    LoadException(0);
  } else {
    for (int id : {kArmed, kSchedule, kCopySource}) GetDlgItem(id)->EnableWindow(true);
    const bool zones = type != 4;  // a card alarm has no zone settings
    for (int id : {kSensor, kZone, kZoneDelay, kTerminal}) GetDlgItem(id)->EnableWindow(zones);
    // Six terminals only for the alarm input type on a layout that allows it with exactly 4
    // channels; otherwise four.
    const int count = layout_.sixInputsOnFourChannels && type == 0 && channels_ == 4 ? 6 : 4;
    for (int i = 1; i <= count; ++i) terminals->AddString(std::to_string(i));
    terminals->SetCurSel(0);
    terminal_ = 0;
    LoadTerminal(0);
  }
  SyncAllBoxes();
}

// An input entry holds the sensor word at +0, the zone word at +2 and the zone delay at +4.
void CAlarmPage::LoadTerminal(int s) {
  const size_t in = InEntry(s), out = OutEntry(s);
  CheckDlgButton(kArmed, Get16(in_, layout_.armingOffset) != 0 ? 1 : 0);
  SelectCode(Item<ui::ComboBox>(kSensor), static_cast<int>(Get16(in_, in)));
  const uint32_t zone = Get16(in_, in + 2);
  SelectCode(Item<ui::ComboBox>(kZone), static_cast<int>(zone));
  SetDlgItemText(kZoneDelay, std::to_string(Get16(in_, in + 4)));
  // The delay only counts for zone code 2, the third zone item.
  GetDlgItem(kZoneDelay)->EnableWindow(zone == 2);
  LoadPromptsAndOutputs(out);
  // Prompts and linked outputs are per source, while the output's delay and windows are shown for
  // the output selected.
  LoadOutput(output_);
  if (!layout_.ptz) return;
  // The PTZ kind byte is at +3; its number is at +6 for kind 1 and at +7 for kind 3.
  const int kind = out_[out + 3];
  SelectCode(Item<ui::ComboBox>(kPtzKind), kind);
  OnPtzKindChanged();
  if (kind == 1 || kind == 3) {
    // This overwrites the text OnPtzKindChanged set, so a stored 0 is shown as 0 here, not 1.
    SetDlgItemText(kPtzNumber, std::to_string(out_[out + (kind == 1 ? 6 : 7)]));
  } else {
    SetDlgItemText(kPtzNumber, "0");
    GetDlgItem(kPtzNumber)->EnableWindow(false);
  }
}

void CAlarmPage::StoreTerminal(int s) {
  const size_t in = InEntry(s), out = OutEntry(s);
  StoreSelection16(Item<ui::ComboBox>(kSensor), in_, in);
  StoreSelection16(Item<ui::ComboBox>(kZone), in_, in + 2);
  StoreEditNumber(in_, in + 4, 2, GetDlgItemText(kZoneDelay));
  // The arming switch has one word for the whole page, not one per source.
  StoreCheck(in_, layout_.armingOffset, 2, IsDlgButtonChecked(kArmed));
  StorePromptsAndOutputs(out);
  StoreOutput(output_);
  if (layout_.ptz) StoreSelection(Item<ui::ComboBox>(kPtzKind), out_, out + 3);
  // The number of the kind in force is kept (or taken from the edit where it
  // is shown); the other number is cleared. A kind no item shows keeps both.
  const int kind = out_[out + 3];
  if (kind > 3) return;
  // E.g. kind 1 with "5" in the edit stores 5 at +6 and clears +7.
  if (layout_.ptz && (kind == 1 || kind == 3)) StoreEditNumber(out_, out + (kind == 1 ? 6 : 7), 1, GetDlgItemText(kPtzNumber));
  if (kind != 1) out_[out + 6] = 0;
  if (kind != 3) out_[out + 7] = 0;
}

// An exception source has only an output entry; nothing in part 1 is read for it.
void CAlarmPage::LoadException(int x) {
  LoadOutput(output_);
  LoadPromptsAndOutputs(OutEntry(x));
}

void CAlarmPage::StoreException(int x) {
  StorePromptsAndOutputs(OutEntry(x));
  StoreOutput(output_);
}

// Byte 0 of an output entry is the bitmask of linked outputs, bytes 1 and 2 the sound and network
// switches.
void CAlarmPage::LoadPromptsAndOutputs(size_t out) {
  const bool sound = out_[out + 1] != 0, network = out_[out + 2] != 0;
  CheckDlgButton(kPromptsAll, sound && network ? 1 : 0);
  // With both prompts on, "全" ticks and disables all three prompt boxes, the hidden mail box
  // included; otherwise each is set from its byte.
  GivePromptState();
  if (!(sound && network)) {
    CheckDlgButton(kSound, sound ? 1 : 0);
    CheckDlgButton(kNetwork, network ? 1 : 0);
  }
  // E.g. a mask of 5 ticks boxes 1 and 3.
  for (int i = 0; i < OutputCount(); ++i) CheckDlgButton(kOutputBox[i], (out_[out] >> i) & 1);
}

void CAlarmPage::StorePromptsAndOutputs(size_t out) {
  uint8_t linked = 0;
  // The mask is rebuilt from zero, so bits of outputs the device lacks are cleared; with two
  // outputs bits 2 and 3 become 0.
  for (int i = 0; i < OutputCount(); ++i) {
    if (IsDlgButtonChecked(kOutputBox[i])) linked = static_cast<uint8_t>(linked | (1u << i));
  }
  out_[out] = linked;
  StoreCheck(out_, out + 1, 1, IsDlgButtonChecked(kSound));
  StoreCheck(out_, out + 2, 1, IsDlgButtonChecked(kNetwork));
}

void CAlarmPage::LoadOutput(int o) {
  // An output index outside 0 to 3 leaves the controls as they are.
  if (o < 0 || o >= 4) return;
  SetDlgItemText(kOutputDelay, std::to_string(Get16(out_, layout_.delaysOffset + 2 * static_cast<size_t>(o))));
  for (int w = 0; w < 2; ++w) {
    // The two windows are shared by every output; each output has only its enable bit, and only
    // outputs 1 and 2 have theirs shown.
    SCHEDULE_SEGMENT s = FieldAt<SCHEDULE_SEGMENT>(out_, layout_.windowOffset[w]);
    if (layout_.clampTimesOnRead) {
      ClampStart(s);
      s.endMinute = std::min<uint32_t>(s.endMinute, 59);
    }
    // An end at 24 is shown as 23:59, and that value is written back into the copy.
    if (s.endHour == 24) {
      s.endHour = 23;
      s.endMinute = 59;
    }
    PutField(out_, layout_.windowOffset[w], s);
    if (o < 2) CheckDlgButton(kWindowOn[w], (s.enabled >> o) & 1);
    Item<ui::DateTimePicker>(kWindowStart[w])->SetTime(PickerTime(s.startHour, s.startMinute));
    Item<ui::DateTimePicker>(kWindowEnd[w])->SetTime(PickerTime(s.endHour, s.endMinute));
  }
}

void CAlarmPage::StoreOutput(int o) {
  if (o < 0 || o >= 4) return;
  StoreEditNumber(out_, layout_.delaysOffset + 2 * static_cast<size_t>(o), 2, GetDlgItemText(kOutputDelay));
  for (int w = 0; w < 2; ++w) {
    SCHEDULE_SEGMENT s = FieldAt<SCHEDULE_SEGMENT>(out_, layout_.windowOffset[w]);
    // E.g. output index 1 with the box ticked sets bit 1 of the enable word; outputs 3 and 4 leave
    // the word alone.
    if (o < 2) s.enabled = IsDlgButtonChecked(kWindowOn[w]) ? s.enabled | (1u << o) : s.enabled & ~(1u << o);
    StorePickedTime(PickedTime(*this, kWindowStart[w]), false, &s.startHour, &s.startMinute);
    StorePickedTime(PickedTime(*this, kWindowEnd[w]), true, &s.endHour, &s.endMinute);
    PutField(out_, layout_.windowOffset[w], s);
  }
}

// Uses type_, the type last shown, not the combo's new selection; this is what lets a type change
// save the old source.
void CAlarmPage::StoreShownSource() {
  if (type_ == kExceptionType) {
    StoreException(exception_);
  } else {
    StoreTerminal(terminal_);
  }
}

void CAlarmPage::SyncAllBoxes() {
  // "全" is ticked only when the hidden mail box is ticked too, which GivePromptState does.
  const bool prompts = IsDlgButtonChecked(kSound) && IsDlgButtonChecked(kNetwork) && IsDlgButtonChecked(kMail);
  CheckDlgButton(kPromptsAll, prompts ? 1 : 0);
  for (int id : {kSound, kNetwork, kMail}) GetDlgItem(id)->EnableWindow(!prompts);
  // With no outputs the "全" box stays unticked.
  bool outputs = OutputCount() > 0;
  for (int i = 0; i < OutputCount(); ++i) outputs = outputs && IsDlgButtonChecked(kOutputBox[i]);
  CheckDlgButton(kOutputsAll, outputs ? 1 : 0);
  for (int i = 0; i < OutputCount(); ++i) GetDlgItem(kOutputBox[i])->EnableWindow(!outputs);
}

// Ticking "全" ticks and disables every prompt box; unticking clears and enables them all.
void CAlarmPage::GivePromptState() {
  const int all = IsDlgButtonChecked(kPromptsAll);
  for (int id : {kSound, kNetwork, kMail}) {
    CheckDlgButton(id, all);
    GetDlgItem(id)->EnableWindow(all == 0);
  }
}

void CAlarmPage::GiveOutputState() {
  const int all = IsDlgButtonChecked(kOutputsAll);
  for (int i = 0; i < OutputCount(); ++i) {
    CheckDlgButton(kOutputBox[i], all);
    GetDlgItem(kOutputBox[i])->EnableWindow(all == 0);
  }
}

// The shown source is stored first, so its edits survive the change of type.
void CAlarmPage::OnAlarmTypeChanged() {
  StoreShownSource();
  ChangeAlarmType();
}

// The shown item is stored under its old index before the index changes; swapping the steps would
// write it into the newly chosen entry. No selection changes nothing and returns false.
bool CAlarmPage::SwitchShown(int comboId, int* shown, void (CAlarmPage::*store)(int),
                             void (CAlarmPage::*load)(int)) {
  const int sel = Item<ui::ComboBox>(comboId)->GetCurSel();
  if (sel < 0) return false;
  (this->*store)(*shown);
  *shown = sel;
  (this->*load)(sel);
  return true;
}

void CAlarmPage::OnTerminalChanged() {
  // The "全" boxes are brought in line only after a terminal change.
  if (SwitchShown(kTerminal, &terminal_, &CAlarmPage::StoreTerminal, &CAlarmPage::LoadTerminal)) SyncAllBoxes();
}

void CAlarmPage::OnExceptionChanged() {
  SwitchShown(kException, &exception_, &CAlarmPage::StoreException, &CAlarmPage::LoadException);
}

void CAlarmPage::OnOutputChanged() {
  SwitchShown(kOutput, &output_, &CAlarmPage::StoreOutput, &CAlarmPage::LoadOutput);
}

void CAlarmPage::OnZoneTypeChanged() {
  GetDlgItem(kZoneDelay)->EnableWindow(Item<ui::ComboBox>(kZone)->GetCurSel() == 2);
}

void CAlarmPage::OnPtzKindChanged() {
  const int kind = Item<ui::ComboBox>(kPtzKind)->GetCurSel();
  if (kind == 1 || kind == 3) {
    // The number comes from the copy of the shown terminal; a stored 0 is offered as 1.
    const int stored = out_[OutEntry(terminal_) + (kind == 1 ? 6 : 7)];
    SetDlgItemText(kPtzNumber, std::to_string(stored != 0 ? stored : 1));
    GetDlgItem(kPtzNumber)->EnableWindow(true);
  } else {
    GetDlgItem(kPtzNumber)->EnableWindow(false);
  }
}

// Only typing is checked: texts the page sets itself become the last good
// text as they are.
void CAlarmPage::CheckDelay(const ui::Notification& n, std::string& lastGood) {
  auto* edit = Item<ui::Edit>(n.id);
  if (!n.byUser || loading_) {
    lastGood = edit->GetWindowText();
    return;
  }
  // Text outside digits or above 3600 fails the check; the message shows only on layouts that ask
  // for it, and the edit is refocused with its text selected.
  if (CheckEditValue(edit, kDecimalDigits, kDelayMax, 0, 1, lastGood)) return;
  if (layout_.delayMessage) MessageBox(Language().GetString("请输入数字,延时取值范围为:0到3600"));
  edit->SetFocus();
  edit->SetSel(0, -1);
}

void CAlarmPage::OnEditSchedule() {
  auto week = FieldAt<ALARM_SCHEDULE>(in_, layout_.scheduleOffset);
  COptpageAlarmSchedule editor(this);
  // The editor works on a copy of the week; only a result of 1 writes it back.
  if (editor.EditSchedule(1, &week, nullptr, kScheduleSegments) == 1) PutField(in_, layout_.scheduleOffset, week);
}

// Copies the shown source's entries to the chosen sources of the same type.
// Only the boxes the selector showed count: a box "全部" ticked while hidden
// names no source of this type.
void CAlarmPage::OnCopySource() {
  // Stored first so the copy carries the latest edits of the shown source.
  StoreShownSource();
  const bool exception = type_ == kExceptionType;
  const int source = exception ? exception_ : terminal_;
  // An exception source is one of the eight exception kinds; other sources are numbered by
  // channel.
  const int count = exception ? 8 : channels_;
  CDlgSelChn sel;
  sel.m_dwChanMask = 1u << source;
  sel.m_nCount = count;
  if (sel.DoModal(this) != ui::IDOK) return;
  const int usable = std::min(CDlgSelChn::UsableBoxes(count), kEntrySources);
  for (int i = 0; i < usable; ++i) {
    if (i == source || (sel.m_dwChanMask & (1u << i)) == 0) continue;
    // An input entry is 6 bytes (three 16-bit words) and an output entry 8 bytes.
    std::memmove(in_.data() + InEntry(i), in_.data() + InEntry(source), 6);
    std::memmove(out_.data() + OutEntry(i), out_.data() + OutEntry(source), 8);
  }
}

void CAlarmPage::OnCopyOutput() {
  // The shown output is stored first so its delay and window bits are copied as edited.
  StoreOutput(output_);
  CDlgSelChn sel;
  sel.m_bOutputs = 1;
  sel.m_dwChanMask = 1u << output_;
  if (sel.DoModal(this) != ui::IDOK) return;
  const int usable = std::min(OutputCount(), CDlgSelChn::OutputBoxes(channels_));
  const uint32_t delay = Get16(out_, layout_.delaysOffset + 2 * static_cast<size_t>(output_));
  for (int i = 0; i < usable; ++i) {
    if (i == output_ || (sel.m_dwChanMask & (1u << i)) == 0) continue;
    Put16(out_, layout_.delaysOffset + 2 * static_cast<size_t>(i), delay);
    // Enable bits are copied only when both outputs are output 1 or 2, the two that have window
    // boxes; the window times are shared and need no copy.
    if (output_ >= 2 || i >= 2) continue;
    for (int w = 0; w < 2; ++w) {
      SCHEDULE_SEGMENT s = FieldAt<SCHEDULE_SEGMENT>(out_, layout_.windowOffset[w]);
      const uint32_t bit = (s.enabled >> output_) & 1;
      // E.g. output 1 enabled in a window and output 2 chosen sets bit 1 of that window's enable
      // word.
      s.enabled = (s.enabled & ~(1u << i)) | (bit << i);
      PutField(out_, layout_.windowOffset[w], s);
    }
  }
}

void CAlarmPage::OnSave() {
  // The shown source is stored first; success is reported only when both parts were written.
  StoreShownSource();
  if (WriteAlarmRecords()) MessageBox(Language().GetString("保存执行成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void CAlarmPage::OnRestore() {
  restore_ = true;
  // Re-running initialisation rereads both parts and reloads every control; restore_ makes it
  // report success when both reads work.
  OnInitDialog();
}

// The device server's alarm page.
COptpageAlarmSetDVS::COptpageAlarmSetDVS(DVR_USER_HANDLE user, uint32_t reserved)
    : CAlarmPage(kServerLayout, user, reserved) {}

// The analysis device's alarm page, with the intelligent alarm type and no PTZ linkage.
COptpageSentryAlarmSet::COptpageSentryAlarmSet(DVR_USER_HANDLE user, uint32_t reserved)
    : CAlarmPage(kAnalysisLayout, user, reserved) {}

}  // namespace qel::config
