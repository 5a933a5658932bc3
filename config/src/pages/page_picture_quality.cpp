// The picture-quality page. The quality record (type 123/124, 84 bytes) holds
// seven 12-byte entries; the page edits the seventh, the network transmission
// quality: resolution code, bit-rate type, frame rate, filter, I-frame
// interval, quantiser, audio bit rate, a kept byte, stream type, a kept byte
// and the 16-bit video bit rate.
#include "page_picture_quality.h"

#include "option_context.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kEntryCombo = 2130, kStreamType = 2057, kResolution = 2058, kRateType = 2059;
constexpr int kBitRate = 2131, kFrameRate = 2133, kFilter = 2079, kAudioRate = 2089, kQuant = 2134, kIFrame = 2135;
constexpr int kRestore = 2003, kSave = 2004;
constexpr size_t kEntry = 6;  // the network transmission entry
constexpr size_t kEntryBytes = 12;

const ui::DialogTemplate kTemplate = {130, "画质设置", 300, 200, {
    {Kind::Static, ui::IDC_STATIC, "画质选择:", 10, 12, 50, 8},
    {Kind::Combo, kEntryCombo, "", 65, 10, 80, 80, ui::kDisabled,
     {"画质1", "画质2", "画质3", "画质4", "画质5", "画质6", "传输"}},
    {Kind::Static, ui::IDC_STATIC, "码流类型:", 10, 30, 50, 8},
    {Kind::Combo, kStreamType, "", 65, 28, 80, 60, ui::kStyleNone, {"复合流", "视频流"}},
    {Kind::Static, ui::IDC_STATIC, "压缩格式:", 155, 30, 50, 8},
    {Kind::Combo, kResolution, "", 205, 28, 80, 80},
    {Kind::Static, ui::IDC_STATIC, "码率类型:", 10, 48, 50, 8},
    {Kind::Combo, kRateType, "", 65, 46, 80, 60, ui::kStyleNone, {"变码率", "定码率", "定上限变码流"}},
    {Kind::Static, ui::IDC_STATIC, "视频码率:", 155, 48, 50, 8},
    {Kind::Edit, kBitRate, "", 205, 46, 55, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "Kbps", 263, 48, 25, 8},
    {Kind::Static, ui::IDC_STATIC, "帧率:", 10, 66, 50, 8},
    {Kind::Edit, kFrameRate, "", 65, 64, 80, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "滤波:", 155, 66, 50, 8},
    {Kind::Combo, kFilter, "", 205, 64, 80, 60, ui::kStyleNone, {"0", "1", "2"}},
    {Kind::Static, ui::IDC_STATIC, "音频码率:", 10, 84, 50, 8},
    {Kind::Combo, kAudioRate, "", 65, 82, 60, 60, ui::kStyleNone, {"32", "64"}},
    {Kind::Static, ui::IDC_STATIC, "Kbps", 128, 84, 20, 8},
    {Kind::Static, ui::IDC_STATIC, "量化:", 155, 84, 50, 8, ui::kHidden},
    {Kind::Edit, kQuant, "", 205, 82, 80, 12, ui::kDigits | ui::kHidden},
    {Kind::Static, ui::IDC_STATIC, "I帧间隔:", 10, 102, 50, 8, ui::kHidden},
    {Kind::Edit, kIFrame, "", 65, 100, 80, 12, ui::kDigits | ui::kHidden},
    {Kind::Button, kRestore, "恢复", 180, 180, 50, 14},
    {Kind::Button, kSave, "保存", 240, 180, 50, 14},
}};

// The combos that show a byte of the entry as their index.
struct ComboByte {
  int id;
  size_t offset;
};
constexpr ComboByte kComboBytes[] = {{kRateType, 1}, {kFilter, 3}, {kAudioRate, 6}, {kStreamType, 8}};

// The edits: control, offset, width in bytes, name, range and the message of
// the check made when the edit loses the focus (none: the edit is clamped as
// it is typed into instead).
struct EditField {
  int id;
  size_t offset, width;
  const char* name;
  uint32_t lo, hi;
  const char* message;
};
constexpr EditField kEdits[] = {
    {kIFrame, 4, 1, "I帧间隔", 25, 200, "请输入一个25-200之间的数字."},
    {kQuant, 5, 1, "量化", 2, 31, "请输入一个2-31之间的数字."},
    {kBitRate, 10, 2, "视频码率", 64, 4096, "请输入一个64-4096之间的数字."},
    {kFrameRate, 2, 1, "帧率", 1, 25, nullptr},
};

struct Resolution {
  uint32_t bit;  // of the context's resolution mask; 0: always offered
  const char* name;
  uint8_t code;
};
constexpr Resolution kResolutions[] = {
    {1u << 0, "CIF", 0}, {1u << 1, "SCIF", 1}, {1u << 2, "1/2D1", 2}, {1u << 3, "2CIF", 3}, {1u << 4, "D1", 4},
    {0, "QCIF", 6},
};

}  // namespace

COptPageRecordAdvance::COptPageRecordAdvance(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved), record_(84, 0) {
  OnCommand(kRestore, [this] { OnRestore(); });
  OnCommand(kSave, [this] { OnSave(); });
  OnNotify(ui::CBN_SELCHANGE, kEntryCombo, [this] { ShowQualityItem(); });
  for (int id : {kStreamType, kResolution, kRateType, kFilter, kAudioRate}) {
    OnNotify(ui::CBN_SELCHANGE, id, [this] { StoreQualityItem(); });
  }
  // Only typing is clamped: a rate the device holds is shown and kept as read.
  OnNotifyEx(ui::EN_CHANGE, kFrameRate, [this](const ui::Notification& n) {
    if (n.byUser) OnFrameRateChanged();
  });
  for (const EditField& f : kEdits) {
    if (!f.message) continue;
    OnNotify(ui::EN_KILLFOCUS, f.id, [this, f] {
      if (!Fits(f.id, f.lo, f.hi)) Refuse(f.id, Language().GetString(f.message));
      StoreQualityItem();
    });
  }
}

bool COptPageRecordAdvance::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageRecordAdvance", *this);
  loaded_ = ReadRecord(user_, 123, record_, 84);
  // Without a record read a save would write zeros over the device.
  GetDlgItem(kSave)->EnableWindow(loaded_);
  if (!loaded_) {
    MessageBox(Language().GetString("获取失败!") + LastErrorText());
    return false;
  }
  Item<ui::ComboBox>(kEntryCombo)->SetCurSel(static_cast<int>(kEntry));
  FillResolutionCombo();
  ShowQualityItem();
  return true;
}

void COptPageRecordAdvance::FillResolutionCombo() {
  auto* combo = Item<ui::ComboBox>(kResolution);
  combo->ResetContent();
  const OPTION_CONTEXT* ctx = GetOptionContext();
  const uint32_t mask = ctx ? ctx->resolutionMask : 0;
  for (const Resolution& r : kResolutions) {
    if (r.bit != 0 && (mask & r.bit) == 0) continue;
    const int i = combo->AddString(Language().GetString(r.name));
    combo->SetItemData(i, r.code);
  }
}

void COptPageRecordAdvance::ShowQualityItem() {
  const size_t base = kEntry * kEntryBytes;
  // A resolution this device is not offered leaves the combo without a selection, and the code as read.
  SelectItemData(Item<ui::ComboBox>(kResolution), record_[base]);
  for (const ComboByte& c : kComboBytes) SelectCode(Item<ui::ComboBox>(c.id), record_[base + c.offset]);
  for (const EditField& f : kEdits) {
    SetDlgItemText(f.id, std::to_string(GetField(record_, base + f.offset, f.width)));
  }
}

void COptPageRecordAdvance::StoreQualityItem() {
  if (!loaded_) return;
  const size_t base = kEntry * kEntryBytes;
  StoreItemData(Item<ui::ComboBox>(kResolution), record_, base);
  for (const ComboByte& c : kComboBytes) StoreSelection(Item<ui::ComboBox>(c.id), record_, base + c.offset);
  for (const EditField& f : kEdits) StoreDecimal(record_, base + f.offset, f.width, GetDlgItemText(f.id));
}

bool COptPageRecordAdvance::Fits(int id, uint32_t lo, uint32_t hi) const {
  uint32_t v = 0;
  return ParseDecimal(GetDlgItemText(id), hi, &v) && v >= lo;
}

void COptPageRecordAdvance::Refuse(int id, const std::string& text) {
  MessageBox(text);
  Item<ui::Edit>(id)->SetFocus();
}

void COptPageRecordAdvance::OnFrameRateChanged() {
  const std::string text = GetDlgItemText(kFrameRate);
  if (text.empty()) return;
  uint32_t v = 0;
  if (!ParseDecimal(text, 25, &v)) {
    SetDlgItemText(kFrameRate, "25");
  } else if (v < 1) {
    SetDlgItemText(kFrameRate, "1");
  }
  StoreQualityItem();
}

void COptPageRecordAdvance::OnRestore() {
  Record read;
  if (!ReadRecord(user_, 123, read, 84)) {
    MessageBox(Language().GetString("获取失败!") + LastErrorText());
    return;
  }
  record_ = read;
  if (!loaded_) FillResolutionCombo();
  loaded_ = true;
  GetDlgItem(kSave)->EnableWindow(true);
  MessageBox(Language().GetString("获取成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
  ShowQualityItem();
}

void COptPageRecordAdvance::OnSave() {
  if (!loaded_) return;
  // A value out of range in a field the user can see and change stops the
  // save, with a message naming the field. The I-frame interval and the
  // quantiser are hidden: they go back as the device sent them, whatever
  // their values.
  for (const EditField& f : kEdits) {
    if (!f.message || !UserCanChange(*this, f.id) || Fits(f.id, f.lo, f.hi)) continue;
    Refuse(f.id, RangeRefusal(f.name, f.lo, f.hi));
    return;
  }
  StoreQualityItem();
  if (!WriteRecord(user_, 124, record_)) {
    MessageBox(Language().GetString("设置失败!") + LastErrorText());
    return;
  }
  MessageBox(Language().GetString("设置成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace qel::config
