// The PTZ page. The PTZ record (type 115/116, 140 bytes): the address type
// and the recorder address (16 bits each), then 17 entries of 8 bytes, entry
// 0 for "受控" and entry i for channel i: PTZ address, a kept byte, the
// protocol (16 bits), data bits, stop bits, parity and baud rate. The coded
// fields hold the index of their combo item; a code the lists do not hold is
// shown as no selection and kept.
#include "page_ptz.h"

#include <algorithm>

#include "option_context.h"
#include "pages/ptz_dialogs.h"
#include "pages/selectors.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kGetType = 115, kSetType = 116;
constexpr size_t kRecordSize = 140, kEntriesOffset = 4, kEntrySize = 8, kEntries = 17;
constexpr int kAddressType = 2170, kRecorderLabel = 2182, kRecorderAddress = 2035, kChannelLabel = 2181,
              kChannel = 2120, kCopy = 2217, kPtzAddress = 2034, kProtocol = 2171, kBaud = 2172, kDataBits = 2174,
              kStopBits = 2173, kParity = 2064, kPreset = 2219, kCruise = 2162, kTrack = 2002, kRestore = 2003,
              kSave = 2004;
constexpr uint32_t kMaxAddress = 255;

const ui::DialogTemplate kTemplate = {2843, "串口设置", 300, 200, {
    {Kind::Static, ui::IDC_STATIC, "地址类型", 10, 12, 45, 8},
    {Kind::Combo, kAddressType, "", 60, 10, 70, 60, ui::kStyleNone, {"QEL", "通用"}},
    {Kind::Static, kRecorderLabel, "录像机地址", 150, 12, 50, 8},
    {Kind::Edit, kRecorderAddress, "", 205, 10, 40, 12, ui::kDigits},
    {Kind::Static, kChannelLabel, "通道选择", 10, 32, 45, 8},
    {Kind::Combo, kChannel, "", 60, 30, 70, 120},
    {Kind::Button, kCopy, "复制到...", 150, 29, 55, 14},
    {Kind::Static, 2183, "云台地址", 10, 52, 45, 8},
    {Kind::Edit, kPtzAddress, "", 60, 50, 40, 12, ui::kDigits},
    {Kind::Static, 2184, "通信协议", 150, 52, 45, 8},
    {Kind::Combo, kProtocol, "", 205, 50, 70, 80, ui::kStyleNone, {"PELCO-D", "PELCO-P", "AD/AB", "KDT", "ADT"}},
    {Kind::Static, 2185, "波特率", 10, 72, 45, 8},
    {Kind::Combo, kBaud, "", 60, 70, 70, 100, ui::kStyleNone,
     {"2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"}},
    {Kind::Static, 2186, "数据位", 150, 72, 45, 8},
    {Kind::Combo, kDataBits, "", 205, 70, 70, 80, ui::kStyleNone, {"8", "7", "6", "5", "4"}},
    {Kind::Static, 2187, "停止位", 10, 92, 45, 8},
    {Kind::Combo, kStopBits, "", 60, 90, 70, 60, ui::kStyleNone, {"1", "1.5", "2"}},
    {Kind::Static, 2188, "校验位", 150, 92, 45, 8},
    {Kind::Combo, kParity, "", 205, 90, 70, 60, ui::kStyleNone, {"无", "奇", "偶"}},
    {Kind::Button, kPreset, "设置预置位", 10, 120, 60, 14},
    {Kind::Button, kCruise, "设置巡航", 80, 120, 60, 14},
    {Kind::Button, kTrack, "设置轨迹", 150, 120, 60, 14},
    {Kind::Button, kRestore, "恢复", 180, 180, 50, 14},
    {Kind::Button, kSave, "保存", 240, 180, 50, 14},
}};

// The controls an address type of "QEL" hides ("通用" shows them).
constexpr int kGeneralOnly[] = {kRecorderLabel, kRecorderAddress, kChannelLabel, kChannel, 2183, kPtzAddress,
                                2184, kProtocol, 2185, kBaud, 2186, kDataBits, 2187, kStopBits, 2188, kParity,
                                kCopy, kPreset, kCruise, kTrack};

// The one-byte combo fields of an entry; the protocol is the 16-bit field at 2.
struct EntryCombo {
  int id;
  size_t offset;
};
constexpr EntryCombo kEntryCombos[] = {{kDataBits, 4}, {kStopBits, 5}, {kParity, 6}, {kBaud, 7}};

size_t EntryOffset(int entry) { return kEntriesOffset + static_cast<size_t>(entry) * kEntrySize; }

}  // namespace

CPtzPage::CPtzPage(DVR_USER_HANDLE user, uint32_t reserved, const char* className)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved), className_(className), record_(kRecordSize, 0) {
  OnCommand(kRestore, [this] { OnRestore(); });
  OnCommand(kSave, [this] { OnSave(); });
  OnCommand(kCopy, [this] { OnCopy(); });
  OnCommand(kPreset, [this] { OpenDialog<CDlgPreset>(); });
  OnCommand(kTrack, [this] { OpenDialog<CDlgTrack>(); });
  OnCommand(kCruise, [this] { OpenDialog<CDlgCruise>(); });
  OnNotify(ui::CBN_SELCHANGE, kChannel, [this] { LoadChannelEntry(); });
  OnNotify(ui::CBN_SELCHANGE, kAddressType, [this] { UpdateAddressTypeControls(); });
  for (int id : {kProtocol, kBaud, kStopBits, kDataBits, kParity}) {
    OnNotify(ui::CBN_SELCHANGE, id, [this] { StoreChannelEntry(); });
  }
  // Only typing is corrected: the page's own setting of the texts (which also
  // sends EN_CHANGE) must not store one channel's values into another's entry.
  for (int id : {kPtzAddress, kRecorderAddress}) {
    OnNotifyEx(ui::EN_CHANGE, id, [this, id](const ui::Notification& n) {
      if (n.byUser) OnAddressEdited(id);
    });
  }
}

bool CPtzPage::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog(className_, *this);
  Item<ui::Edit>(kPtzAddress)->LimitText(3);
  Item<ui::Edit>(kRecorderAddress)->LimitText(3);
  GetDlgItem(kRecorderLabel)->ShowWindow(false);
  GetDlgItem(kRecorderAddress)->ShowWindow(false);
  const OPTION_CONTEXT* ctx = GetOptionContext();
  // The record has entries for 16 channels; a larger device edits those.
  const int count = ctx && ctx->briefValid ? static_cast<int>(ctx->brief.dwChannels) : 0;
  channels_ = std::clamp(count, 0, static_cast<int>(kEntries) - 1);
  auto* channel = Item<ui::ComboBox>(kChannel);
  channel->ResetContent();
  channel->AddString(Language().GetString("受控"));
  for (int i = 1; i <= channels_; ++i) channel->AddString(Language().GetString(std::to_string(i)));
  channel->SetCurSel(0);
  // Channel 1 is the entry shown once a record is read, by this read or by a
  // later "恢复"; a failed read leaves the combo at "受控" until then.
  channel_ = channels_ >= 1 ? 1 : 0;
  loaded_ = ReadRecord(user_, kGetType, record_, kRecordSize);
  // Without a record read a save would write zeros over the device.
  GetDlgItem(kSave)->EnableWindow(loaded_);
  if (!loaded_) {
    MessageBox(Language().GetString("获取信息失败!") + LastErrorText());
    return false;
  }
  ShowRecord();
  return true;
}

// The address type, the recorder address and the selected channel's entry.
void CPtzPage::ShowRecord() {
  SelectCode(Item<ui::ComboBox>(kAddressType), static_cast<int>(Get16(record_, 0)));
  SetDlgItemText(kRecorderAddress, std::to_string(Get16(record_, 2)));
  Item<ui::ComboBox>(kChannel)->SetCurSel(channel_);
  LoadChannelEntry();
  UpdateAddressTypeControls();
}

void CPtzPage::LoadChannelEntry() {
  const int sel = Item<ui::ComboBox>(kChannel)->GetCurSel();
  if (sel >= 0) channel_ = sel;
  const size_t at = EntryOffset(channel_);
  SetDlgItemText(kPtzAddress, std::to_string(record_[at]));
  SelectCode(Item<ui::ComboBox>(kProtocol), static_cast<int>(Get16(record_, at + 2)));
  for (const EntryCombo& c : kEntryCombos) SelectCode(Item<ui::ComboBox>(c.id), record_[at + c.offset]);
}

// The shown values into the selected channel's entry at once, so that
// switching channels never loses an edit. Byte 1 is never touched, and a
// combo without a selection keeps its stored code.
void CPtzPage::StoreChannelEntry() {
  const size_t at = EntryOffset(channel_);
  StoreDecimal(record_, at, 1, GetDlgItemText(kPtzAddress));
  StoreSelection16(Item<ui::ComboBox>(kProtocol), record_, at + 2);
  for (const EntryCombo& c : kEntryCombos) StoreSelection(Item<ui::ComboBox>(c.id), record_, at + c.offset);
}

void CPtzPage::UpdateAddressTypeControls() {
  const bool general = Item<ui::ComboBox>(kAddressType)->GetCurSel() == 1;
  for (int id : kGeneralOnly) GetDlgItem(id)->ShowWindow(general);
}

// Typing into an address: an emptied edit shows 0, a value above 255 shows
// 255, and the PTZ address goes into the channel's entry.
void CPtzPage::OnAddressEdited(int id) {
  const std::string text = GetDlgItemText(id);
  uint32_t value = 0;
  if (!text.empty() && !ParseDecimal(text, kMaxAddress, &value)) value = kMaxAddress;
  if (text != std::to_string(value)) SetDlgItemText(id, std::to_string(value));
  if (id == kPtzAddress) StoreChannelEntry();
}

void CPtzPage::OnRestore() {
  Record read;
  if (!ReadRecord(user_, kGetType, read, kRecordSize)) {
    MessageBox(Language().GetString("获取信息失败!") + LastErrorText());
    return;
  }
  record_ = read;
  loaded_ = true;
  GetDlgItem(kSave)->EnableWindow(true);
  MessageBox(Language().GetString("获取信息成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
  ShowRecord();
}

void CPtzPage::OnSave() {
  if (!loaded_) return;
  StoreChannelEntry();
  Record record = record_;
  StoreSelection16(Item<ui::ComboBox>(kAddressType), record, 0);
  StoreDecimal(record, 2, 2, GetDlgItemText(kRecorderAddress));
  if (!WriteRecord(user_, kSetType, record)) {
    MessageBox(Language().GetString("设置信息失败!") + LastErrorText());
    return;
  }
  record_ = record;
  MessageBox(Language().GetString("设置信息成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
  ShowRecord();
}

// Copies the shown entry onto the entries of the channels ticked in the
// channel selector ("受控" is the box after the last channel). Only the
// record changes; "保存" writes it.
void CPtzPage::OnCopy() {
  CDlgSelChn select;
  select.m_bShowCtrl = 1;
  select.m_dwChanMask = channel_ >= 1 ? 1u << (channel_ - 1) : 1u << channels_;
  if (select.DoModal(this) != ui::IDOK) return;
  const size_t from = EntryOffset(channel_);
  const Record source(record_.begin() + static_cast<std::ptrdiff_t>(from),
                      record_.begin() + static_cast<std::ptrdiff_t>(from + kEntrySize));
  auto copyTo = [&](int entry) { std::copy(source.begin(), source.end(), record_.begin() + static_cast<std::ptrdiff_t>(EntryOffset(entry))); };
  for (int i = 0; i < channels_; ++i) {
    if (select.m_dwChanMask & (1u << i)) copyTo(i + 1);
  }
  if (select.m_dwChanMask & (1u << channels_)) copyTo(0);
}

// The dialogs get the selected entry's channel: the channel number, or 0 for "受控".
template <class D>
void CPtzPage::OpenDialog() {
  D dialog;
  dialog.m_nChannel = channel_;
  dialog.DoModal(this);
}

}  // namespace qel::config
