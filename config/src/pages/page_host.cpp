// The alarm-host pages. Records (little-endian):
// - zones (type 177/178, 72 bytes): queue time, entry delay, exit delay (16
//   bits each), arming on, a kept byte, then 16 zones of 4 bytes: bypass on,
//   input type, zone type, a kept byte;
// - linkage (type 179/180, 480 bytes): 16 entries of 30 bytes, one per alarm
//   type (the six listed are edited, the others kept): relays 1-4 linked,
//   their durations (16 bits each), buzzer mode, a kept byte, buzzer duration
//   (16 bits), switching manner, the channels of outputs 1-8, PTZ linked, PTZ
//   protocol, address and preset, a kept byte;
// - scene switching (type 181/182, 64 bytes): 8 channels of 8 bytes: on,
//   mode, interval in seconds (16 bits), the channels switched through (16
//   bits, bit i channel i+1), two kept bytes;
// - serial parameters (type 183/184, 20 bytes): host address, recorder
//   protocol, PTZ protocol, a kept byte, then four 4-byte baud fields whose
//   low byte is the rate's index (the other three bytes are kept).
#include "page_host.h"

#include <span>

#include "result_text.h"
#include "selectors.h"

namespace qel::config {

namespace {

using ui::Kind;

// Command ids used in every host page's template. CHostPage binds restore and save for all of
// them; only the zone and scene pages bind copy.
constexpr int kRestore = 2003, kSave = 2004, kCopy = 2000;

// A combo that shows a byte of the record as its item index.
struct ComboByte {
  int id;
  // Offset from the entry base given to ShowCombos and StoreCombos, not from the start of the
  // record.
  size_t offset;
};

// Each combo selects the item for the byte at base plus its offset. For zone 5 (base 28) and
// offset 2, the zone type comes from record byte 30.
void ShowCombos(ui::Dialog& page, const Record& r, size_t base, std::span<const ComboByte> combos) {
  for (const ComboByte& c : combos) SelectCode(page.Item<ui::ComboBox>(c.id), r[base + c.offset]);
}
// Counterpart of ShowCombos: each combo's selection goes back into the byte it was shown from, at
// the same base plus offset.
void StoreCombos(const ui::Dialog& page, Record& r, size_t base, std::span<const ComboByte> combos) {
  for (const ComboByte& c : combos) StoreSelection(page.Item<ui::ComboBox>(c.id), r, base + c.offset);
}

}  // namespace

// GetField reads each field at the edit's width. A two-byte field at offset 4 shows bytes 4 and 5
// as one little-endian number.
void ShowNumbers(ui::Dialog& page, const Record& r, const std::vector<NumberEdit>& edits) {
  for (const NumberEdit& e : edits) page.SetDlgItemText(e.id, std::to_string(GetField(r, e.offset, e.width)));
}

bool StoreNumbers(ui::Dialog& page, Record& r, const std::vector<NumberEdit>& edits) {
  ui::DataExchange dx(&page, true);
  // Every value is checked before any is written, so a refused edit leaves all fields of the
  // record untouched.
  std::vector<int> values(edits.size(), 0);
  for (size_t i = 0; i < edits.size(); ++i) {
    dx.Text(edits[i].id, values[i]);
    // Width 2 allows 0..65535 and any other width allows 0..255. For example, 300 typed into a
    // one-byte field is refused here.
    dx.MinMax(edits[i].id, values[i], 0, edits[i].width == 2 ? 0xFFFF : 0xFF);
  }
  if (dx.failed()) return false;
  for (size_t i = 0; i < edits.size(); ++i) {
    // The range checks above make this cast lossless, since v never exceeds 65535.
    const auto v = static_cast<uint32_t>(values[i]);
    if (edits[i].width == 2) {
      Put16(r, edits[i].offset, v);
    } else {
      r[edits[i].offset] = static_cast<uint8_t>(v);
    }
  }
  return true;
}

// ---- common read, restore and save ----

CHostPage::CHostPage(const ui::DialogTemplate* tmpl, DVR_USER_HANDLE user, uint32_t reserved, const HostRecord& kind)
    : PropertyPage(tmpl), record_(kind.size, 0), user_(user), reserved_(reserved), kind_(kind) {
  // Restore and save are bound once here for every derived page. Derived constructors add only
  // their own selectors.
  OnCommand(kRestore, [this] { OnRestore(); });
  OnCommand(kSave, [this] { OnSave(); });
}

bool CHostPage::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog(kind_.className, *this);
  // PrepareControls runs before the read, so a derived page's selectors are set before ShowRecord
  // first fills the controls.
  PrepareControls();
  // loaded_ is still false at the first initialisation, so Save starts disabled and only a
  // successful Read enables it.
  GetDlgItem(kSave)->EnableWindow(loaded_);
  if (!Read()) ReportFirstReadFailure();
  return true;
}

bool CHostPage::Read() {
  // The read goes into a local record. A failed read therefore leaves record_, loaded_ and the
  // shown values as they were, so a failed Restore keeps the last good record.
  Record got;
  if (!ReadRecord(user_, kind_.readType, got, kind_.size)) return false;
  record_ = std::move(got);
  loaded_ = true;
  GetDlgItem(kSave)->EnableWindow(true);
  // ShowRecord runs only after record_ is replaced, so every derived page fills its controls from
  // the bytes just read.
  ShowRecord();
  return true;
}

void CHostPage::ReportReadFailure() {
  MessageBox(Language().GetString("获取信息失败!") + LastErrorText());
}

// The base page shows the same message as a failed Restore; the scene page overrides this with its
// own message.
void CHostPage::ReportFirstReadFailure() { ReportReadFailure(); }

void CHostPage::OnRestore() {
  if (!Read()) {
    ReportReadFailure();
    return;
  }
  MessageBox(Language().GetString("获取信息成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void CHostPage::OnSave() {
  // A value that cannot be stored stops the save before anything is sent.
  if (!loaded_ || !StoreShown()) return;
  // The shown values are already in record_ at this point. If the write fails they stay there, and
  // the next save sends them again.
  if (!WriteRecord(user_, kind_.writeType, record_)) {
    ReportFailure(this, "保存失败!");
    return;
  }
  MessageBox(Language().GetString("保存成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

// first is the offset of entry 0. CopyEntry(8, 4, 2) addresses entries at 8, 12, 16 and so on, and
// copies entry 2's bytes 16..19 over each ticked entry.
void CHostPage::CopyEntry(size_t first, size_t entryBytes, int source) {
  constexpr int kTargets = 8;
  CDlgSelChn sel;
  sel.m_nCount = kTargets;
  // The source starts ticked in the selector. The loop skips it anyway, so unticking it changes
  // nothing.
  sel.m_dwChanMask = 1u << source;
  if (sel.DoModal(this) != ui::IDOK) return;
  // "全部" also ticks the hidden boxes: only the eight shown name targets.
  for (int i = 0; i < CDlgSelChn::UsableBoxes(kTargets); ++i) {
    if (i == source || (sel.m_dwChanMask & (1u << i)) == 0) continue;
    std::memmove(record_.data() + first + static_cast<size_t>(i) * entryBytes,
                 record_.data() + first + static_cast<size_t>(source) * entryBytes, entryBytes);
  }
}

// ---- zones ----

namespace {

constexpr int kQueueTime = 2352, kEntryDelay = 2354, kExitDelay = 2356, kArming = 2059;
constexpr int kZone = 2056, kBypass = 2361, kInputType = 2058, kZoneType = 2057;
// Zone entries follow the three 16-bit times (0..5), the arming byte (6) and a kept byte (7).
// Sixteen 4-byte zones from offset 8 fill the 72 bytes.
constexpr size_t kZoneBase = 8, kZoneBytes = 4, kArmingOffset = 6;

// Read type, write type, size and language section, in HostRecord's field order.
const HostRecord kZoneRecord = {177, 178, 72, "OptPageDVSAlarmInZone"};

// These offsets are inside a zone entry. Byte 0 (bypass) is a check box handled in ShowZone and
// StoreZone, and byte 3 is never touched.
constexpr ComboByte kZoneCombos[] = {{kInputType, 1}, {kZoneType, 2}};

const std::vector<NumberEdit> kZoneTimes = {{kQueueTime, 0, 2}, {kEntryDelay, 2, 2}, {kExitDelay, 4, 2}};

const ui::DialogTemplate kZoneTemplate = {2829, "报警输入防区", 300, 200, {
    {Kind::Static, ui::IDC_STATIC, "音视频排队时间", 10, 12, 70, 8},
    {Kind::Edit, kQueueTime, "", 85, 10, 50, 12},
    {Kind::Static, ui::IDC_STATIC, "进入延迟时间", 150, 12, 65, 8},
    {Kind::Edit, kEntryDelay, "", 220, 10, 50, 12},
    {Kind::Static, ui::IDC_STATIC, "退出延迟时间", 10, 30, 70, 8},
    {Kind::Edit, kExitDelay, "", 85, 28, 50, 12},
    {Kind::Check, kArming, "启动布防", 150, 29, 65, 10},
    {Kind::Group, ui::IDC_STATIC, "防区", 5, 48, 290, 80},
    {Kind::Combo, kZone, "", 12, 62, 70, 150, ui::kStyleNone,
     {"输入1", "输入2", "输入3", "输入4", "输入5", "输入6", "输入7", "输入8", "输入9", "输入10", "输入11",
      "输入12", "输入13", "输入14", "输入15", "输入16"}},
    {Kind::Button, kCopy, "复制", 95, 61, 40, 14},
    {Kind::Static, ui::IDC_STATIC, "旁路防区", 150, 64, 45, 8},
    {Kind::Check, kBypass, "启用", 200, 63, 40, 10},
    {Kind::Static, ui::IDC_STATIC, "输入类型", 12, 86, 45, 8},
    {Kind::Combo, kInputType, "", 60, 84, 75, 60, ui::kStyleNone, {"常开", "常闭"}},
    {Kind::Static, ui::IDC_STATIC, "防区类型", 150, 86, 45, 8},
    {Kind::Combo, kZoneType, "", 200, 84, 75, 80, ui::kStyleNone, {"旁路", "24小时", "即时", "延时"}},
    {Kind::Button, kRestore, "恢复", 180, 180, 50, 14},
    {Kind::Button, kSave, "保存", 240, 180, 50, 14},
}};

// For example, zone 5 starts at 8 + 5 * 4 = 28.
size_t ZoneOffset(int zone) { return kZoneBase + static_cast<size_t>(zone) * kZoneBytes; }

}  // namespace

OptPageDVSAlarmInZone::OptPageDVSAlarmInZone(DVR_USER_HANDLE user, uint32_t reserved)
    : CHostPage(&kZoneTemplate, user, reserved, kZoneRecord) {
  OnNotify(ui::CBN_SELCHANGE, kZone, [this] { OnZoneChanged(); });
  OnCommand(kCopy, [this] { OnCopy(); });
}

void OptPageDVSAlarmInZone::ShowRecord() {
  ShowNumbers(*this, record_, kZoneTimes);
  CheckDlgButton(kArming, record_[kArmingOffset] != 0 ? 1 : 0);
  // Every read puts the selector back to the first zone, so a Restore also leaves whichever zone
  // was being edited.
  Item<ui::ComboBox>(kZone)->SetCurSel(0);
  zone_ = 0;
  ShowZone(zone_);
}

void OptPageDVSAlarmInZone::ShowZone(int zone) {
  const size_t base = ZoneOffset(zone);
  CheckDlgButton(kBypass, record_[base] != 0 ? 1 : 0);
  ShowCombos(*this, record_, base, kZoneCombos);
}

void OptPageDVSAlarmInZone::StoreZone(int zone) {
  const size_t base = ZoneOffset(zone);
  // The bypass check goes into the first byte of the zone entry, one byte wide.
  StoreCheck(record_, base, 1, IsDlgButtonChecked(kBypass));
  StoreCombos(*this, record_, base, kZoneCombos);
}

bool OptPageDVSAlarmInZone::StoreShown() {
  // Numbers are stored first, so a refused time stops StoreShown before the arming byte or the
  // zone is touched.
  if (!StoreNumbers(*this, record_, kZoneTimes)) return false;
  StoreCheck(record_, kArmingOffset, 1, IsDlgButtonChecked(kArming));
  // Only the zone on show is stored here. Other zones went into record_ when the selector left
  // them.
  StoreZone(zone_);
  return true;
}

void OptPageDVSAlarmInZone::OnZoneChanged() {
  const int zone = Item<ui::ComboBox>(kZone)->GetCurSel();
  // A selector with no selection changes nothing.
  if (zone < 0) return;
  // The zone being left is stored before zone_ moves on; otherwise ShowZone would overwrite its
  // edits. This store cannot refuse, since a zone has only check and combo fields.
  StoreZone(zone_);
  zone_ = zone;
  ShowZone(zone_);
}

void OptPageDVSAlarmInZone::OnCopy() {
  // Storing first makes the copy carry what is on screen rather than what was last stored.
  StoreZone(zone_);
  CopyEntry(kZoneBase, kZoneBytes, zone_);
}

// ---- output linkage ----

namespace {

constexpr int kAlarmType = 2270, kRelayOn = 2333, kRelayTime = 2337, kBuzzerMode = 2058, kBuzzerTime = 2347;
constexpr int kSwitchManner = 2060, kSlot = 2061, kSlotChannel = 2350, kPtzOn = 2059, kPtzProtocol = 2057;
constexpr int kPtzAddress = 2321, kPtzPreset = 2323;
// Sixteen 30-byte entries fill the 480 bytes, but the type combo reaches only the first six.
constexpr size_t kLinkBytes = 30;

const HostRecord kLinkRecord = {179, 180, 480, "OptPageDVSAlarmOutRelate"};

std::vector<ui::ControlTemplate> LinkControls() {
  std::vector<ui::ControlTemplate> c = {
      {Kind::Static, ui::IDC_STATIC, "报警类型", 10, 10, 45, 8},
      {Kind::Combo, kAlarmType, "", 60, 8, 80, 100, ui::kStyleNone,
       {"报警输入", "视频丢失", "遮拦报警", "移动侦测", "卡号报警", "异常报警"}},
      {Kind::Group, ui::IDC_STATIC, "继电器", 5, 26, 145, 78},
  };
  // Relay rows are 15 units apart. Check ids run kRelayOn..kRelayOn+3 and edit ids
  // kRelayTime..kRelayTime+3, which ShowEntry, StoreEntry and LinkNumbers address as id + i.
  for (int i = 0; i < 4; ++i) {
    const int y = 40 + i * 15;
    c.push_back({Kind::Static, ui::IDC_STATIC, "继电器" + std::to_string(i + 1), 10, y + 2, 36, 8});
    c.push_back({Kind::Check, kRelayOn + i, "关联", 48, y + 1, 32, 10});
    c.push_back({Kind::Static, ui::IDC_STATIC, "持续时间", 82, y + 2, 38, 8});
    c.push_back({Kind::Edit, kRelayTime + i, "", 120, y, 26, 12});
  }
  const std::vector<ui::ControlTemplate> rest = {
      {Kind::Group, ui::IDC_STATIC, "蜂鸣器", 155, 26, 140, 48},
      {Kind::Static, ui::IDC_STATIC, "关联模式", 160, 40, 45, 8},
      {Kind::Combo, kBuzzerMode, "", 210, 38, 80, 80, ui::kStyleNone, {"不关联", "模式1", "模式2", "模式3"}},
      {Kind::Static, ui::IDC_STATIC, "持续时间", 160, 58, 45, 8},
      {Kind::Edit, kBuzzerTime, "", 210, 56, 50, 12},
      {Kind::Group, ui::IDC_STATIC, "通道切换", 5, 108, 145, 66},
      {Kind::Static, ui::IDC_STATIC, "关联方式", 10, 122, 45, 8},
      {Kind::Combo, kSwitchManner, "", 60, 120, 80, 80, ui::kStyleNone, {"不关联", "视频", "音视频"}},
      {Kind::Static, ui::IDC_STATIC, "通道关联", 10, 140, 45, 8},
      {Kind::Combo, kSlot, "", 60, 138, 80, 120, ui::kStyleNone,
       {"输出1", "输出2", "输出3", "输出4", "输出5", "输出6", "输出7", "输出8"}},
      {Kind::Static, ui::IDC_STATIC, "第", 60, 158, 12, 8},
      {Kind::Edit, kSlotChannel, "", 74, 156, 36, 12},
      {Kind::Static, ui::IDC_STATIC, "通道", 114, 158, 25, 8},
      {Kind::Group, ui::IDC_STATIC, "云台", 155, 78, 140, 96},
      {Kind::Check, kPtzOn, "云台关联", 160, 92, 60, 10},
      {Kind::Static, ui::IDC_STATIC, "云台协议", 160, 110, 50, 8},
      {Kind::Combo, kPtzProtocol, "", 215, 108, 75, 80, ui::kStyleNone, {"PELCO-D", "PELCO-P", "JVC"}},
      {Kind::Static, ui::IDC_STATIC, "云台地址", 160, 128, 50, 8},
      {Kind::Edit, kPtzAddress, "", 215, 126, 50, 12},
      {Kind::Static, ui::IDC_STATIC, "云台预置位", 160, 146, 50, 8},
      {Kind::Edit, kPtzPreset, "", 215, 144, 50, 12},
      {Kind::Button, kRestore, "恢复", 180, 180, 50, 14},
      {Kind::Button, kSave, "保存", 240, 180, 50, 14},
  };
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}

// LinkControls builds the control list once, when this constant is initialised.
const ui::DialogTemplate kLinkTemplate = {2830, "报警输出联动", 300, 200, LinkControls()};

// For example, type 2 starts at 2 * 30 = 60.
size_t LinkOffset(int type) { return static_cast<size_t>(type) * kLinkBytes; }

// The number edits of an entry, the output channel of the slot shown last.
std::vector<NumberEdit> LinkNumbers(size_t base, int slot) {
  std::vector<NumberEdit> edits;
  // Relay i's duration is at base + 4 + 2i. For type 2 (base 60), relay 3's duration takes bytes
  // 68 and 69.
  for (int i = 0; i < 4; ++i) edits.push_back({kRelayTime + i, base + 4 + 2 * static_cast<size_t>(i), 2});
  edits.push_back({kBuzzerTime, base + 14, 2});
  edits.push_back({kPtzAddress, base + 27, 1});
  edits.push_back({kPtzPreset, base + 28, 1});
  // Only the slot on show has an edit, so just one of the eight output-channel bytes (17..24) is
  // in the list at a time.
  edits.push_back({kSlotChannel, base + 17 + static_cast<size_t>(slot), 1});
  return edits;
}

// Offsets inside an entry: buzzer mode at 12, switching manner at 16, PTZ protocol at 26.
constexpr ComboByte kLinkCombos[] = {{kBuzzerMode, 12}, {kSwitchManner, 16}, {kPtzProtocol, 26}};

}  // namespace

OptPageDVSAlarmOutRelate::OptPageDVSAlarmOutRelate(DVR_USER_HANDLE user, uint32_t reserved)
    : CHostPage(&kLinkTemplate, user, reserved, kLinkRecord) {
  OnNotify(ui::CBN_SELCHANGE, kAlarmType, [this] { OnTypeChanged(); });
  OnNotify(ui::CBN_SELCHANGE, kSlot, [this] { OnSlotChanged(); });
}

// This runs only at initialisation. type_ survives later reads, so a Restore shows the type
// currently selected rather than the first.
void OptPageDVSAlarmOutRelate::PrepareControls() {
  type_ = 0;
  slot_ = 0;
  Item<ui::ComboBox>(kAlarmType)->SetCurSel(0);
}

void OptPageDVSAlarmOutRelate::ShowRecord() { ShowEntry(type_); }

void OptPageDVSAlarmOutRelate::ShowEntry(int type) {
  const size_t base = LinkOffset(type);
  for (int i = 0; i < 4; ++i) CheckDlgButton(kRelayOn + i, record_[base + static_cast<size_t>(i)] != 0 ? 1 : 0);
  CheckDlgButton(kPtzOn, record_[base + 25] != 0 ? 1 : 0);
  ShowCombos(*this, record_, base, kLinkCombos);
  // Every entry shown starts again at output 1, so slot_ and the selector must be reset together.
  Item<ui::ComboBox>(kSlot)->SetCurSel(0);
  slot_ = 0;
  ShowNumbers(*this, record_, LinkNumbers(base, slot_));
}

bool OptPageDVSAlarmOutRelate::StoreEntry(int type) {
  const size_t base = LinkOffset(type);
  // slot_ still names the slot on show, so the channel edit goes back into the byte it was read
  // from.
  if (!StoreNumbers(*this, record_, LinkNumbers(base, slot_))) return false;
  for (int i = 0; i < 4; ++i) StoreCheck(record_, base + static_cast<size_t>(i), 1, IsDlgButtonChecked(kRelayOn + i));
  StoreCheck(record_, base + 25, 1, IsDlgButtonChecked(kPtzOn));
  StoreCombos(*this, record_, base, kLinkCombos);
  return true;
}

bool OptPageDVSAlarmOutRelate::StoreShown() { return StoreEntry(type_); }

void OptPageDVSAlarmOutRelate::OnTypeChanged() {
  auto* combo = Item<ui::ComboBox>(kAlarmType);
  const int type = combo->GetCurSel();
  // A combo with no selection changes nothing.
  if (type < 0) return;
  // An entry that cannot be stored keeps its type on show.
  if (!StoreEntry(type_)) {
    combo->SetCurSel(type_);
    return;
  }
  type_ = type;
  ShowEntry(type_);
}

void OptPageDVSAlarmOutRelate::OnSlotChanged() {
  auto* combo = Item<ui::ComboBox>(kSlot);
  const int slot = combo->GetCurSel();
  if (slot < 0) return;
  // Byte 17 of the entry holds output 1's channel. For type 1 and slot 3 the byte is 30 + 17 + 3 =
  // 50.
  const size_t channels = LinkOffset(type_) + 17;
  // Only the single channel edit is checked and stored here. The entry's other fields stay in the
  // controls until the type changes or a save runs.
  if (!StoreNumbers(*this, record_, {{kSlotChannel, channels + static_cast<size_t>(slot_), 1}})) {
    // A refused channel keeps the previous slot selected, so the edit still matches slot_.
    combo->SetCurSel(slot_);
    return;
  }
  slot_ = slot;
  ShowNumbers(*this, record_, {{kSlotChannel, channels + static_cast<size_t>(slot_), 1}});
}

// ---- scene switching ----

namespace {

constexpr int kChannel = 2120, kSwitchOn = 2059, kMode = 2058, kInterval = 2293, kAll = 2295, kFirstBox = 2296;
// kBoxes matches both m_bChan's sixteen members and the 16-bit channel mask.
constexpr int kBoxes = 16, kMaxInterval = 3600;
constexpr size_t kSceneBytes = 8;

const HostRecord kSceneRecord = {181, 182, 64, "OptPageDVSSceneSwitch"};

std::vector<ui::ControlTemplate> SceneControls() {
  std::vector<ui::ControlTemplate> c = {
      {Kind::Combo, kChannel, "", 10, 10, 70, 120, ui::kStyleNone,
       {"通道1", "通道2", "通道3", "通道4", "通道5", "通道6", "通道7", "通道8"}},
      {Kind::Button, kCopy, "复制", 95, 9, 40, 14},
      {Kind::Check, kSwitchOn, "开启切换", 10, 32, 60, 10},
      {Kind::Static, ui::IDC_STATIC, "切换模式", 95, 33, 45, 8},
      {Kind::Combo, kMode, "", 145, 31, 70, 80, ui::kStyleNone, {"视频", "音频", "音视频"}},
      {Kind::Static, ui::IDC_STATIC, "时间间隔", 10, 52, 45, 8},
      {Kind::Edit, kInterval, "", 60, 50, 40, 12},
      {Kind::Static, ui::IDC_STATIC, "（范围：0－3600，单位秒）", 105, 52, 150, 8},
      {Kind::Group, ui::IDC_STATIC, "切换通道", 5, 70, 290, 66},
      {Kind::Check, kAll, "全部", 12, 82, 40, 10, ui::kThreeState},
  };
  // Boxes sit six to a row, box i in column i % 6 and row i / 6, so sixteen boxes make rows of 6,
  // 6 and 4.
  for (int i = 0; i < kBoxes; ++i) {
    c.push_back({Kind::Check, kFirstBox + i, "CHAN" + std::to_string(i + 1), 12 + (i % 6) * 46,
                 96 + (i / 6) * 13, 44, 10});
  }
  c.push_back({Kind::Button, kRestore, "恢复", 180, 180, 50, 14});
  c.push_back({Kind::Button, kSave, "保存", 240, 180, 50, 14});
  return c;
}

const ui::DialogTemplate kSceneTemplate = {2831, "现场自动切换状态", 300, 200, SceneControls()};

// For example, channel 3 starts at 3 * 8 = 24.
size_t SceneOffset(int channel) { return static_cast<size_t>(channel) * kSceneBytes; }

// The "全部" state for sixteen box states: ticked when all are, clear when
// none is, the third state otherwise.
int AllState(const int (&boxes)[kBoxes]) {
  int ticked = 0;
  for (int b : boxes) ticked += b != 0 ? 1 : 0;
  // For example, 16 ticked gives 1, 0 gives 0, and 5 gives 2.
  return ticked == kBoxes ? 1 : ticked == 0 ? 0 : 2;
}

}  // namespace

OptPageDVSSceneSwitch::OptPageDVSSceneSwitch(DVR_USER_HANDLE user, uint32_t reserved)
    : CHostPage(&kSceneTemplate, user, reserved, kSceneRecord) {
  OnNotify(ui::CBN_SELCHANGE, kChannel, [this] { OnChannelChanged(); });
  // Each channel box refreshes the kAll box's state as soon as it is clicked.
  for (int i = 0; i < kBoxes; ++i) OnCommand(kFirstBox + i, [this] { ShowAllState(); });
  OnCommand(kAll, [this] { OnAllClicked(); });
  // Checking on focus loss refuses an interval out of range before the user moves on, not only at
  // save or switch.
  OnNotify(ui::EN_KILLFOCUS, kInterval, [this] { OnIntervalLeft(); });
  OnCommand(kCopy, [this] { OnCopy(); });
}

// UpdateData(true) fills these members from the controls and UpdateData(false) fills the controls
// from them. m_nChannel is exchanged too, but stores address a channel through channel_.
void OptPageDVSSceneSwitch::DoDataExchange(ui::DataExchange& dx) {
  dx.Check(kSwitchOn, m_bSwitch);
  dx.CBIndex(kMode, m_nMode);
  dx.Text(kInterval, m_nInterval);
  dx.CBIndex(kChannel, m_nChannel);
  for (int i = 0; i < kBoxes; ++i) dx.Check(kFirstBox + i, m_bChan[i]);
}

void OptPageDVSSceneSwitch::ReportFirstReadFailure() { ReportFailure(this, "获取参数失败!"); }

void OptPageDVSSceneSwitch::ShowRecord() { ShowChannel(0); }

void OptPageDVSSceneSwitch::ShowChannel(int channel) {
  const size_t base = SceneOffset(channel);
  // channel_ is set before the controls are filled, so every later store goes to the channel on
  // show.
  channel_ = channel;
  m_nChannel = channel;
  m_bSwitch = record_[base] != 0 ? 1 : 0;
  // A mode byte of 3 or more selects no item (-1). StoreChannel then leaves that byte as read.
  m_nMode = record_[base + 1] < 3 ? record_[base + 1] : -1;
  m_nInterval = static_cast<int>(Get16(record_, base + 2));
  const uint32_t mask = Get16(record_, base + 4);
  // Bit i ticks box i, so a mask of 5 ticks channels 1 and 3.
  for (int i = 0; i < kBoxes; ++i) m_bChan[i] = (mask >> i) & 1;
  UpdateData(false);
  ShowAllState();
}

// An interval the device holds is kept as read; one the user gives must lie
// in 0..3600 (a negative one included).
bool OptPageDVSSceneSwitch::IntervalAllowed(int channel) const {
  // An interval of 5000 read from the device passes as long as it is left unchanged. Typing 5000
  // over a stored 60 is refused.
  return (m_nInterval >= 0 && m_nInterval <= kMaxInterval) ||
         m_nInterval == static_cast<int>(Get16(record_, SceneOffset(channel) + 2));
}

void OptPageDVSSceneSwitch::RangeRefused() {
  MessageBox(Language().GetString("输入范围为:0-3600,请重新输入!"));
  GetDlgItem(kInterval)->SetFocus();
}

bool OptPageDVSSceneSwitch::StoreChannel(int channel) {
  // A failed exchange shows its own message, so only the range refusal needs one here.
  if (!UpdateData(true)) return false;
  if (!IntervalAllowed(channel)) {
    RangeRefused();
    return false;
  }
  const size_t base = SceneOffset(channel);
  StoreCheck(record_, base, 1, m_bSwitch);
  // An unshown mode code (m_nMode -1) keeps the device's byte.
  if (m_nMode >= 0) record_[base + 1] = static_cast<uint8_t>(m_nMode);
  Put16(record_, base + 2, static_cast<uint32_t>(m_nInterval));
  uint32_t mask = 0;
  // Boxes 1 and 3 build mask 0b101 = 5. Bits 16 and above stay clear.
  for (int i = 0; i < kBoxes; ++i) mask |= (m_bChan[i] != 0 ? 1u : 0u) << i;
  Put16(record_, base + 4, mask);
  return true;
}

bool OptPageDVSSceneSwitch::StoreShown() { return StoreChannel(channel_); }

void OptPageDVSSceneSwitch::ShowAllState() {
  int boxes[kBoxes];
  // The states come from the controls, not m_bChan, because a box click has not been through the
  // data exchange yet.
  for (int i = 0; i < kBoxes; ++i) boxes[i] = IsDlgButtonChecked(kFirstBox + i);
  allState_ = AllState(boxes);
  CheckDlgButton(kAll, allState_);
}

void OptPageDVSSceneSwitch::OnAllClicked() {
  // A click ticks every box only when none is ticked. From all ticked (1) or some ticked (2), it
  // clears them all.
  allState_ = allState_ == 0 ? 1 : 0;
  for (int i = 0; i < kBoxes; ++i) {
    m_bChan[i] = allState_;
    CheckDlgButton(kFirstBox + i, allState_);
  }
  CheckDlgButton(kAll, allState_);
}

void OptPageDVSSceneSwitch::OnChannelChanged() {
  const int channel = Item<ui::ComboBox>(kChannel)->GetCurSel();
  if (channel < 0) return;
  // A shown channel that cannot be stored stays on show.
  if (!StoreChannel(channel_)) {
    Item<ui::ComboBox>(kChannel)->SetCurSel(channel_);
    return;
  }
  // ShowChannel also moves channel_ to the new channel.
  ShowChannel(channel);
}

void OptPageDVSSceneSwitch::OnIntervalLeft() {
  // The message box and the focus given back make the edit lose the focus
  // again: those losses are part of this check, not new ones.
  if (checking_) return;
  checking_ = true;
  // before is the value from the last exchange, so a refused interval puts back the last one the
  // members held.
  const int before = m_nInterval;
  if (UpdateData(true) && !IntervalAllowed(channel_)) {
    m_nInterval = before;
    UpdateData(false);
    RangeRefused();
  }
  checking_ = false;
}

void OptPageDVSSceneSwitch::OnCopy() {
  // Unlike the zone page, a refused interval stops the copy.
  if (!StoreChannel(channel_)) return;
  // Channel entries start at offset 0 of the record.
  CopyEntry(0, kSceneBytes, channel_);
}

// ---- serial parameters ----

namespace {

constexpr int kHostAddress = 2315;
// Offsets 1 and 2 are the protocols. Offsets 4, 8, 12 and 16 are the low bytes of the four baud
// fields, so the other three bytes of each field are never written.
constexpr ComboByte kSerialCombos[] = {{2056, 1}, {2057, 2}, {2058, 4}, {2059, 8}, {2060, 12}, {2061, 16}};

const HostRecord kSerialRecord = {183, 184, 20, "OptPageDVSDevConfig"};

const std::vector<NumberEdit> kAddress = {{kHostAddress, 0, 1}};

// The item index is stored as the rate byte, so this order fixes the codes. For example, 9600 is
// written as 3.
const std::vector<std::string> kRates = {"1200", "2400", "4800", "9600"};

const ui::DialogTemplate kSerialTemplate = {2832, "串口设置", 300, 200, {
    {Kind::Static, ui::IDC_STATIC, "主机地址", 10, 12, 45, 8},
    {Kind::Edit, 2315, "", 60, 10, 60, 12},
    {Kind::Static, ui::IDC_STATIC, "DVR协议", 10, 30, 45, 8},
    {Kind::Combo, 2056, "", 60, 28, 75, 60, ui::kStyleNone, {"QEL"}},
    {Kind::Static, ui::IDC_STATIC, "云台协议", 150, 30, 45, 8},
    {Kind::Combo, 2057, "", 200, 28, 75, 80, ui::kStyleNone, {"PELCO_D", "PELCO_P", "JVC"}},
    {Kind::Group, ui::IDC_STATIC, "波特率", 5, 48, 290, 48},
    {Kind::Static, ui::IDC_STATIC, "键盘", 12, 62, 40, 8},
    {Kind::Combo, 2058, "", 60, 60, 75, 80, ui::kStyleNone, kRates},
    {Kind::Static, ui::IDC_STATIC, "录像机", 150, 62, 45, 8},
    {Kind::Combo, 2059, "", 200, 60, 75, 80, ui::kStyleNone, kRates},
    {Kind::Static, ui::IDC_STATIC, "云台", 12, 80, 40, 8},
    {Kind::Combo, 2060, "", 60, 78, 75, 80, ui::kStyleNone, kRates},
    {Kind::Static, ui::IDC_STATIC, "alt3512", 150, 80, 45, 8},
    {Kind::Combo, 2061, "", 200, 78, 75, 80, ui::kStyleNone, kRates},
    {Kind::Button, kRestore, "恢复", 180, 180, 50, 14},
    {Kind::Button, kSave, "保存", 240, 180, 50, 14},
}};

}  // namespace

OptPageDVSDevConfig::OptPageDVSDevConfig(DVR_USER_HANDLE user, uint32_t reserved)
    : CHostPage(&kSerialTemplate, user, reserved, kSerialRecord) {}

void OptPageDVSDevConfig::ShowRecord() {
  // The host address is one byte, so StoreShown refuses values above 255.
  ShowNumbers(*this, record_, kAddress);
  ShowCombos(*this, record_, 0, kSerialCombos);
}

bool OptPageDVSDevConfig::StoreShown() {
  if (!StoreNumbers(*this, record_, kAddress)) return false;
  StoreCombos(*this, record_, 0, kSerialCombos);
  return true;
}

}  // namespace qel::config
