// The patrol page. The patrol record (type 131/132, 28 bytes): patrol on,
// live sound, multi-picture sound, picture mode and the seconds per step (16
// bits each), two kept bytes, then the channel order of the 16 steps (one
// byte each, the channel's index).
#include "page_patrol.h"

#include <algorithm>
#include <iterator>

#include "option_context.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kOn = 2059, kLiveSound = 2158, kMultiSound = 2063, kMode = 2058, kTime = 2148;
constexpr int kRestore = 2003, kSave = 2004;
// The 16 order combos in step order: kOrder[i] edits byte kOrderOffset + i of the record.
constexpr int kOrder[16] = {2159, 2160, 2161, 2163, 2168, 2169, 2170, 2171,
                            2172, 2173, 2174, 2175, 2176, 2177, 2178, 2179};
// The order bytes follow the five 16-bit fields (10 bytes) and the two kept bytes, so 10 + 2 = 12,
// and step 15 lands on byte 27, the last of the 28.
constexpr size_t kOrderOffset = 12;
constexpr int kMaxChannels = 16;

// The order combos in two rows of eight joined by arrows.
std::vector<ui::ControlTemplate> PatrolControls() {
  std::vector<ui::ControlTemplate> c = {
      {Kind::Check, kOn, "启动", 10, 10, 60, 10},
      {Kind::Static, ui::IDC_STATIC, "轮巡时间", 10, 28, 45, 8},
      {Kind::Edit, kTime, "", 60, 26, 40, 12, ui::kDigits},
      {Kind::Static, ui::IDC_STATIC, "秒", 103, 28, 15, 8},
      {Kind::Static, ui::IDC_STATIC, "画面模式", 150, 28, 45, 8},
      {Kind::Combo, kMode, "", 200, 26, 60, 100, ui::kDisabled,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
      {Kind::Static, ui::IDC_STATIC, "现场声音", 10, 46, 45, 8},
      {Kind::Combo, kLiveSound, "", 60, 44, 60, 100},
      {Kind::Static, ui::IDC_STATIC, "多画面声音", 150, 46, 45, 8},
      {Kind::Combo, kMultiSound, "", 200, 44, 60, 100},
      {Kind::Static, ui::IDC_STATIC, "轮巡顺序", 10, 64, 45, 8},
  };
  for (int i = 0; i < 16; ++i) {
    // Step i goes to column i % 8 and row i / 8: step 10 sits at x = 10 + 2 * 36 = 82, y = 78 + 20
    // = 98.
    const int x = 10 + (i % 8) * 36, y = 78 + (i / 8) * 20;
    c.push_back({Kind::Combo, kOrder[i], "", x, y, 26, 100});
    // No arrow follows the eighth combo of a row, since nothing comes after it on that row.
    if (i % 8 != 7) c.push_back({Kind::Static, ui::IDC_STATIC, "->", x + 27, y + 2, 9, 8});
  }
  c.push_back({Kind::Button, kRestore, "恢复", 180, 180, 50, 14});
  c.push_back({Kind::Button, kSave, "保存", 240, 180, 50, 14});
  return c;
}

const ui::DialogTemplate kTemplate = {132, "轮巡设置", 300, 200, PatrolControls()};

// The combos that show a 16-bit field as their index.
struct ComboField {
  int id;
  size_t offset;
};
// Byte offsets of 16-bit fields: live sound at 2, multi-picture sound at 4, mode at 6; the on flag
// at 0 and the time at 8 are handled on their own.
constexpr ComboField kComboFields[] = {{kLiveSound, 2}, {kMultiSound, 4}, {kMode, 6}};

}  // namespace

COptPageScenePatrol::COptPageScenePatrol(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved), record_(28, 0) {
  OnCommand(kRestore, [this] { OnRestore(); });
  OnCommand(kSave, [this] { OnSave(); });
  // Only typing is clamped: a time the device holds is shown and kept as read.
  OnNotifyEx(ui::EN_CHANGE, kTime, [this](const ui::Notification& n) {
    if (n.byUser) OnTimeChanged();
  });
}

bool COptPageScenePatrol::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageScenePatrol", *this);
  const OPTION_CONTEXT* ctx = GetOptionContext();
  // The record orders 16 steps.
  channels_ = ctx && ctx->briefValid ? static_cast<int>(std::min<uint32_t>(ctx->brief.dwChannels, kMaxChannels)) : 0;
  std::vector<std::string> numbers;
  for (int j = 1; j <= channels_; ++j) numbers.push_back(std::to_string(j));
  // Combos beyond the channel count are disabled and get no items; item j - 1 reads j, so a stored
  // channel index 0 shows as "1".
  for (int i = 0; i < 16; ++i) {
    auto* combo = Item<ui::ComboBox>(kOrder[i]);
    combo->EnableWindow(i < channels_);
    if (i < channels_) {
      combo->ResetContent();
      for (const std::string& n : numbers) combo->AddString(n);
    }
  }
  auto* live = Item<ui::ComboBox>(kLiveSound);
  // Live sound lists 无 and 随动 before the numbers, so its code 2 is channel 1; multi-picture sound
  // lists only 无, so its code 1 is channel 1.
  FillCombo(live, {"无", "随动"});
  auto* multi = Item<ui::ComboBox>(kMultiSound);
  FillCombo(multi, {"无"});
  for (const std::string& n : numbers) {
    live->AddString(n);
    multi->AddString(n);
  }
  loaded_ = ReadRecord(user_, 131, record_, 28);
  // Without a record read a save would write zeros over the device.
  GetDlgItem(kSave)->EnableWindow(loaded_);
  if (!loaded_) {
    MessageBox(Language().GetString("获取信息失败!") + LastErrorText());
    return false;
  }
  ShowRecord();
  // A single-channel device has every control disabled, the save button included, and OnRestore
  // keeps the save button disabled for it.
  if (channels_ == 1) {
    for (const auto& c : Controls()) c->EnableWindow(false);
  }
  return true;
}

void COptPageScenePatrol::ShowRecord() {
  CheckDlgButton(kOn, Get16(record_, 0) != 0 ? 1 : 0);
  SetDlgItemText(kTime, std::to_string(Get16(record_, 8)));
  for (const ComboField& f : kComboFields) SelectCode(Item<ui::ComboBox>(f.id), static_cast<int>(Get16(record_, f.offset)));
  for (int i = 0; i < 16; ++i) SelectCode(Item<ui::ComboBox>(kOrder[i]), record_[kOrderOffset + i]);
}

// A typed value that ParseDecimal rejects against 600, such as 700, is replaced by 600, and 0 by
// 1; an empty edit is left as it is while the user types.
void COptPageScenePatrol::OnTimeChanged() {
  const std::string text = GetDlgItemText(kTime);
  uint32_t v = 0;
  if (text.empty()) return;
  if (!ParseDecimal(text, 600, &v)) {
    SetDlgItemText(kTime, "600");
  } else if (v == 0) {
    SetDlgItemText(kTime, "1");
  }
}

void COptPageScenePatrol::OnRestore() {
  Record read;
  if (!ReadRecord(user_, 131, read, 28)) {
    MessageBox(Language().GetString("获取信息失败!") + LastErrorText());
    return;
  }
  // Only a successful read replaces record_; a failed one leaves the earlier record and the save
  // button as they were.
  record_ = read;
  loaded_ = true;
  GetDlgItem(kSave)->EnableWindow(channels_ != 1);
  MessageBox(Language().GetString("获取信息成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
  ShowRecord();
}

void COptPageScenePatrol::OnSave() {
  // Without channels there is no order to store.
  if (!loaded_ || channels_ == 0) return;
  // Edits go into a copy, so a failed write leaves record_ as the device last sent it.
  Record record = record_;
  StoreCheck(record, 0, 2, IsDlgButtonChecked(kOn));
  uint32_t time = 0;
  // The limit here is 0xFFFF rather than the typing limit of 600, so a time above 600 read from
  // the device is written back unchanged; text that does not parse keeps the time as read.
  if (ParseDecimal(GetDlgItemText(kTime), 0xFFFF, &time)) Put16(record, 8, time);
  for (const ComboField& f : kComboFields) {
    const int sel = Item<ui::ComboBox>(f.id)->GetCurSel();
    // A combo with no selection returns -1 and leaves its field as read.
    if (sel >= 0) Put16(record, f.offset, static_cast<uint32_t>(sel));
  }
  for (int i = 0; i < 16; ++i) StoreSelection(Item<ui::ComboBox>(kOrder[i]), record, kOrderOffset + i);
  if (!WriteRecord(user_, 132, record)) {
    MessageBox(Language().GetString("设置信息失败!") + LastErrorText());
    return;
  }
  // record_ takes the edited values only after the device has accepted the write, so the next save
  // starts from them.
  record_ = record;
  MessageBox(Language().GetString("设置信息成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace qel::config
