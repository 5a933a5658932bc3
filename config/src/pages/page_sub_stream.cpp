// The sub-stream page. The sub-stream record (type 151/152, 208 bytes) holds
// 17 entries of 12 bytes (entry 0 the composite picture, never shown; entries
// 1 to 16 the channels) and a 32-bit channel mask at offset 204, which a save
// sets to bits 0 to N. An entry: resolution code, bit-rate type code, frame
// rate, I-frame interval, filter, a kept byte, stream type, quantiser, audio
// bit rate, a kept byte and the 16-bit video bit rate.
#include "page_sub_stream.h"

#include <algorithm>
#include <iterator>

#include "option_context.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kChannel = 2056, kResolution = 2057, kRateType = 2059, kFilter = 2079, kStreamType = 2060;
constexpr int kAudioRate = 2061, kFrameRate = 2381, kIFrame = 2149, kQuality = 2150, kQuant = 2151;
constexpr int kBitRate = 2152, kRestore = 2003, kSave = 2004;
constexpr size_t kEntryBytes = 12, kMaskOffset = 204;
constexpr int kMaxChannels = 16;

const ui::DialogTemplate kTemplate = {107, "码流参数", 300, 200, {
    {Kind::Static, ui::IDC_STATIC, "Dvs通道", 10, 12, 50, 8},
    {Kind::Combo, kChannel, "", 65, 10, 80, 120},
    {Kind::Static, ui::IDC_STATIC, "压缩分辨率", 10, 30, 50, 8},
    {Kind::Combo, kResolution, "", 65, 28, 80, 60},
    {Kind::Static, ui::IDC_STATIC, "码率类型", 155, 30, 45, 8},
    {Kind::Combo, kRateType, "", 205, 28, 80, 60, ui::kStyleNone, {"变码率", "定码率", "网传定码率"}},
    {Kind::Static, ui::IDC_STATIC, "帧率", 10, 48, 50, 8},
    {Kind::Edit, kFrameRate, "", 65, 46, 40, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "PAL1-25;NTSC1-30", 108, 48, 60, 8},
    {Kind::Static, ui::IDC_STATIC, "I帧间隔", 170, 48, 35, 8},
    {Kind::Edit, kIFrame, "", 205, 46, 40, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "25-100", 248, 48, 40, 8},
    {Kind::Static, ui::IDC_STATIC, "滤波值", 10, 66, 50, 8},
    {Kind::Combo, kFilter, "", 65, 64, 80, 100, ui::kStyleNone, {"无", "1", "2", "3", "4", "5", "6", "7"}},
    {Kind::Static, ui::IDC_STATIC, "编码质量", 155, 66, 45, 8},
    {Kind::Edit, kQuality, "6", 205, 64, 40, 12, ui::kDigits | ui::kDisabled},
    {Kind::Static, ui::IDC_STATIC, "固定为6", 248, 66, 40, 8},
    {Kind::Static, ui::IDC_STATIC, "码流类型", 10, 84, 50, 8},
    {Kind::Combo, kStreamType, "", 65, 82, 80, 60, ui::kStyleNone, {"复合流", "视频流"}},
    {Kind::Static, ui::IDC_STATIC, "量化值", 155, 84, 45, 8},
    {Kind::Edit, kQuant, "", 205, 82, 40, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "2-31", 248, 84, 40, 8},
    {Kind::Static, ui::IDC_STATIC, "音频码率", 10, 102, 50, 8},
    {Kind::Combo, kAudioRate, "", 65, 100, 80, 60, ui::kDisabled, {"32KBPS", "64KBPS"}},
    {Kind::Static, ui::IDC_STATIC, "视频码率", 155, 102, 45, 8},
    {Kind::Edit, kBitRate, "", 205, 100, 40, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "64-4096kbps", 248, 102, 45, 8},
    {Kind::Button, kRestore, "恢复", 180, 180, 50, 14},
    {Kind::Button, kSave, "保存", 240, 180, 50, 14},
}};

// A coded field and its combo: item i stores codes[i].
struct CodedCombo {
  int id;
  size_t offset;
  std::vector<uint8_t> codes;
};
const CodedCombo kCoded[] = {
    {kRateType, 1, {0, 1, 3}},
    {kFilter, 4, {0, 1, 2, 3, 4, 5, 6, 7}},
    {kStreamType, 6, {0, 1}},
    {kAudioRate, 8, {0, 1}},
};

// The edits in the order of the save checks: control, offset, width, name, range.
struct EditField {
  int id;
  size_t offset, width;
  const char* name;
  uint32_t lo, hi;
};
constexpr EditField kEdits[] = {
    {kIFrame, 3, 1, "I帧间隔", 25, 200},
    {kQuant, 7, 1, "量化值", 2, 31},
    {kBitRate, 10, 2, "视频码率", 64, 4096},
    {kFrameRate, 2, 1, "帧率", 1, 25},  // 30 on NTSC devices
};

uint32_t EditMax(const EditField& f) {
  const OPTION_CONTEXT* ctx = GetOptionContext();
  return f.id == kFrameRate && ctx && ctx->videoStandard == 1 ? 30 : f.hi;
}

void SelectCodeOf(ui::ComboBox* combo, const std::vector<uint8_t>& codes, uint8_t code) {
  // A code in no entry leaves the combo without a selection, so the stored code stays.
  const auto it = std::find(codes.begin(), codes.end(), code);
  combo->SetCurSel(it == codes.end() ? -1 : static_cast<int>(it - codes.begin()));
}

}  // namespace

COptPageSceneSubStream::COptPageSceneSubStream(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved), record_(208, 0) {
  OnNotify(ui::CBN_SELCHANGE, kChannel, [this] { OnChannelChanged(); });
  OnCommand(kRestore, [this] { OnRestore(); });
  OnCommand(kSave, [this] { OnSave(); });
}

bool COptPageSceneSubStream::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageSceneSubStream", *this);
  const OPTION_CONTEXT* ctx = GetOptionContext();
  // The record has entries for 16 channels.
  channels_ = ctx && ctx->briefValid ? static_cast<int>(std::min<uint32_t>(ctx->brief.dwChannels, kMaxChannels)) : 0;
  auto* channel = Item<ui::ComboBox>(kChannel);
  channel->ResetContent();
  for (int j = 1; j <= channels_; ++j) {
    const std::string name = FillFormat(Language().GetString("通道%d"), {std::to_string(j)});
    const int i = channel->AddString(Language().GetString(name));
    channel->SetItemData(i, static_cast<uintptr_t>(j));
  }
  channel->SetCurSel(0);
  auto* resolution = Item<ui::ComboBox>(kResolution);
  resolution->ResetContent();
  for (const auto& [name, code] : {std::pair{"CIF", 0}, std::pair{"2CIF", 4}, std::pair{"QCIF", 6}}) {
    resolution->SetItemData(resolution->AddString(Language().GetString(name)), static_cast<uintptr_t>(code));
  }
  resolution->SetCurSel(0);

  loaded_ = ReadRecord(user_, 151, record_, 208);
  current_ = 1;
  ShowSubStreamItem(current_);
  if (!loaded_ && QEL_DVR_GetLastError() == 4) {
    MessageBox(Language().GetString("获取失败!") + GetErrorText(4));
  }
  // Without a record read a save would write zeros over the device.
  GetDlgItem(kRestore)->EnableWindow(loaded_);
  GetDlgItem(kSave)->EnableWindow(loaded_);
  return true;
}

void COptPageSceneSubStream::ShowSubStreamItem(int entry) {
  const size_t base = static_cast<size_t>(entry) * kEntryBytes;
  for (const EditField& f : kEdits) {
    SetDlgItemText(f.id, std::to_string(GetField(record_, base + f.offset, f.width)));
  }
  SelectItemData(Item<ui::ComboBox>(kResolution), record_[base]);
  for (const CodedCombo& c : kCoded) SelectCodeOf(Item<ui::ComboBox>(c.id), c.codes, record_[base + c.offset]);
}

void COptPageSceneSubStream::StoreSubStreamItem(int entry) {
  if (!loaded_ || entry < 1 || entry > channels_) return;
  const size_t base = static_cast<size_t>(entry) * kEntryBytes;
  StoreItemData(Item<ui::ComboBox>(kResolution), record_, base);
  for (const CodedCombo& c : kCoded) {
    const int sel = Item<ui::ComboBox>(c.id)->GetCurSel();
    if (sel >= 0 && static_cast<size_t>(sel) < c.codes.size()) record_[base + c.offset] = c.codes[sel];
  }
  for (const EditField& f : kEdits) StoreDecimal(record_, base + f.offset, f.width, GetDlgItemText(f.id));
}

void COptPageSceneSubStream::OnChannelChanged() {
  StoreSubStreamItem(current_);
  auto* channel = Item<ui::ComboBox>(kChannel);
  current_ = static_cast<int>(channel->GetItemData(channel->GetCurSel()));
  ShowSubStreamItem(current_);
}

void COptPageSceneSubStream::OnRestore() {
  Record read;
  if (!ReadRecord(user_, 151, read, 208)) {
    MessageBox(Language().GetString("获取失败!") + LastErrorText());
    return;
  }
  record_ = read;
  loaded_ = true;
  Item<ui::ComboBox>(kChannel)->SetCurSel(0);
  current_ = 1;
  ShowSubStreamItem(current_);
  GetDlgItem(kRestore)->EnableWindow(true);
  GetDlgItem(kSave)->EnableWindow(true);
  MessageBox(Language().GetString("获取成功!"));
}

bool COptPageSceneSubStream::FindRangeFault(int entry, int* id, const char** name, uint32_t* lo,
                                            uint32_t* hi) const {
  const size_t base = static_cast<size_t>(entry) * kEntryBytes;
  for (const EditField& f : kEdits) {
    // The shown entry is checked in its controls, so that a value too large for its field is caught.
    uint32_t v = GetField(record_, base + f.offset, f.width);
    bool fits = true;
    if (entry == current_) fits = ParseDecimal(GetDlgItemText(f.id), 0xFFFF, &v);
    if (!fits || v < f.lo || v > EditMax(f)) {
      *id = f.id, *name = f.name, *lo = f.lo, *hi = EditMax(f);
      return true;
    }
  }
  return false;
}

void COptPageSceneSubStream::OnSave() {
  // With no channels there is no entry to save into.
  if (!loaded_ || channels_ == 0) return;
  auto* channel = Item<ui::ComboBox>(kChannel);
  if (channel->GetCurSel() >= 0) current_ = static_cast<int>(channel->GetItemData(channel->GetCurSel()));
  StoreSubStreamItem(current_);
  // Every channel is checked, the shown one first; a fault elsewhere shows that channel.
  std::vector<int> order = {current_};
  for (int e = 1; e <= channels_; ++e) {
    if (e != current_) order.push_back(e);
  }
  for (int e : order) {
    int id = 0;
    const char* name = nullptr;
    uint32_t lo = 0, hi = 0;
    if (!FindRangeFault(e, &id, &name, &lo, &hi)) continue;
    if (e != current_) {
      channel->SetCurSel(e - 1);
      current_ = e;
      ShowSubStreamItem(e);
    }
    Item<ui::Edit>(id)->SetFocus();
    MessageBox(RangeRefusal(name, lo, hi));
    return;
  }
  Put32(record_, kMaskOffset, (1u << (channels_ + 1)) - 1);
  if (!WriteRecord(user_, 152, record_)) {
    MessageBox(Language().GetString("设置失败，请先关闭预览!"));
    return;
  }
  MessageBox(Language().GetString("设置成功!"));
}

}  // namespace qel::config
