// The channel parameters page. Three records, read and written together:
//  - the channel record, 16 items and 4 kept bytes, in one of two forms the
//    firmware decides: type 129/130 (708 bytes, 44-byte items with one cover
//    area) or, on B09 firmware, type 153/154 (1668 bytes, 104-byte items with
//    four). An item: title x and y (16 bits each), 16 name bytes (GBK, not
//    terminated when full), the cover areas, then the cover mode (0 none, 1
//    recordings and live view, 2 live view only), the live sound (index in
//    the sound combo), show title and a kept byte;
//  - the motion record, type 127/128, 16 items of 224 bytes: four detection
//    areas, four daily segments of 32 bytes (start minute, end minute, start
//    hour, end hour, sensitivity, quality, enabled, kept; 32 bits each), six
//    kept bytes, two flag bytes forced to at least 1 on save, then motion on,
//    record type, a kept word and the post-record seconds (16 bits each);
//  - the system parameters, type 101/102, of which byte 2 tells the device to
//    draw the motion-detection frames. Every page editing that record starts
//    from the sheet's one copy of it.
// An area is left, top, bottom, right, kept (32 bits each); only the low 16
// bits of right are the device's, the rest goes back as read.
#include "page_channel.h"

#include <algorithm>
#include <cstring>

#include "dlg_show_pos.h"
#include "option_context.h"
#include "result_text.h"
#include "selectors.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kChannel = 2120, kSound = 2158, kTitle = 2161, kShowTitle = 2059, kRecordType = 2258;
constexpr int kMotionFrame = 2014, kRecordCover = 2072, kLiveCover = 2074, kPostRecord = 2145, kMotionOn = 2068;
constexpr int kSegmentOn[4] = {2203, 2204, 2205, 2206};
constexpr int kSegmentStart[4] = {2132, 2133, 2134, 2135};
constexpr int kSegmentEnd[4] = {2136, 2137, 2138, 2139};
constexpr int kQuality[4] = {2209, 2210, 2211, 2212};
constexpr int kSensitivity[4] = {2213, 2214, 2215, 2216};
constexpr int kRestore = 2003, kSave = 2004, kCopy = 2217, kPosition = 2163, kCoverArea = 2162, kMotionArea = 2146;

constexpr int kMaxChannels = 16;
constexpr size_t kItemSize = 44, kItemSizeEx = 104;
constexpr size_t kChannelSize = 708, kChannelSizeEx = 1668, kMotionSize = 3584, kSystemSize = 8;
constexpr size_t kName = 4, kNameWidth = 16, kAreas = 20, kAreaSize = sizeof(DVR_VIDEO_AREA);
constexpr size_t kMotionItem = 224, kSegments = 80, kSegmentSize = 32;
constexpr size_t kFlags[2] = {214, 215};
constexpr size_t kMotionOnAt = 216, kRecordTypeAt = 218, kPostRecordAt = 222;
constexpr size_t kMotionFrameByte = 2;
constexpr uint32_t kPostRecordMin = 10, kPostRecordMax = 3600;
constexpr uint32_t kTalkDevices[] = {6003, 6016};

std::vector<ui::ControlTemplate> ChannelControls() {
  const std::vector<std::string> quality = {"1", "2", "3", "4", "5", "6"};
  const std::vector<std::string> sensitivity = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  std::vector<ui::ControlTemplate> c = {
      {Kind::Static, ui::IDC_STATIC, "通道选择", 8, 10, 40, 8},
      {Kind::Combo, kChannel, "", 52, 8, 45, 120},
      {Kind::Button, kCopy, "复制到...", 110, 7, 50, 14},
      {Kind::Static, ui::IDC_STATIC, "通道名称", 8, 30, 40, 8},
      {Kind::Edit, kTitle, "", 52, 28, 80, 12},
      {Kind::Check, kShowTitle, "显示名称", 140, 29, 50, 10},
      {Kind::Button, kPosition, "位置", 195, 27, 40, 14},
      {Kind::Static, ui::IDC_STATIC, "现场声音", 8, 48, 40, 8},
      {Kind::Combo, kSound, "", 52, 46, 60, 120},
      {Kind::Check, kRecordCover, "录像遮盖", 8, 65, 50, 10},
      {Kind::Check, kLiveCover, "现场遮盖", 65, 65, 50, 10},
      {Kind::Button, kCoverArea, "遮盖区域", 125, 63, 50, 14},
      {Kind::Group, ui::IDC_STATIC, "移动侦测", 5, 82, 320, 140},
      {Kind::Check, kMotionOn, "移动侦测", 12, 95, 50, 10},
      {Kind::Button, kMotionArea, "侦测区域", 70, 93, 50, 14},
      {Kind::Check, kMotionFrame, "显示移动侦测边框", 130, 95, 100, 10},
      {Kind::Static, ui::IDC_STATIC, "启动", 40, 114, 25, 8},
      {Kind::Static, ui::IDC_STATIC, "开始时间", 70, 114, 60, 8},
      {Kind::Static, ui::IDC_STATIC, "结束时间", 135, 114, 60, 8},
      {Kind::Static, ui::IDC_STATIC, "画质", 200, 114, 40, 8},
      {Kind::Static, ui::IDC_STATIC, "灵敏度", 250, 114, 40, 8},
  };
  for (int i = 0; i < 4; ++i) {
    const int y = 126 + i * 18;
    c.push_back({Kind::Static, ui::IDC_STATIC, "时间段" + std::to_string(i + 1), 12, y + 2, 28, 8});
    c.push_back({Kind::Check, kSegmentOn[i], "", 44, y + 1, 14, 10});
    c.push_back({Kind::DateTime, kSegmentStart[i], "", 70, y, 60, 13, ui::kTimeFormat});
    c.push_back({Kind::DateTime, kSegmentEnd[i], "", 135, y, 60, 13, ui::kTimeFormat});
    c.push_back({Kind::Combo, kQuality[i], "", 200, y, 40, 100, ui::kStyleNone, quality});
    c.push_back({Kind::Combo, kSensitivity[i], "", 250, y, 40, 120, ui::kStyleNone, sensitivity});
  }
  c.push_back({Kind::Static, ui::IDC_STATIC, "录像类型:", 12, 202, 42, 8});
  c.push_back({Kind::Combo, kRecordType, "", 56, 200, 50, 60, ui::kStyleNone, {"普通", "报警"}});
  c.push_back({Kind::Static, ui::IDC_STATIC, "延录时间:", 120, 202, 42, 8});
  c.push_back({Kind::Edit, kPostRecord, "", 164, 200, 35, 12, ui::kDigits});
  c.push_back({Kind::Static, ui::IDC_STATIC, "秒", 202, 202, 10, 8});
  c.push_back({Kind::Button, kRestore, "恢复", 215, 230, 50, 14});
  c.push_back({Kind::Button, kSave, "保存", 272, 230, 50, 14});
  return c;
}

const ui::DialogTemplate kTemplate = {115, "通道参数", 330, 250, ChannelControls()};

size_t SegmentAt(int c, int s) {
  return static_cast<size_t>(c) * kMotionItem + kSegments + static_cast<size_t>(s) * kSegmentSize;
}

// A stored code as a combo index; a value no item shows stays without a selection.
int Code(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, 0x7FFF)); }

// Takes a placed area back: left, top, bottom and the low 16 bits of right;
// the high half of right and the kept word stay as read.
void PutArea(Record& r, size_t at, const DVR_VIDEO_AREA& a) {
  Put32(r, at, a.left);
  Put32(r, at + 4, a.top);
  Put32(r, at + 8, a.bottom);
  Put16(r, at + 12, a.right & 0xFFFF);
}

void StoreSelection32(const ui::ComboBox* combo, Record& r, size_t at) {
  const int sel = combo->GetCurSel();
  if (sel >= 0) Put32(r, at, static_cast<uint32_t>(sel));
}

// Runs the position dialog over areas of a record (count 1 or 4) and takes
// them back on OK.
void PlaceAreas(ui::Dialog* owner, int channel, Record& r, size_t at, int count) {
  CDlgShowPos dlg;
  dlg.m_nChannel = channel + 1;
  dlg.m_nMode = count == 1 ? SHOWPOS_ONE_AREA : SHOWPOS_FOUR_AREAS;
  DVR_VIDEO_AREA* areas = count == 1 ? &dlg.m_area : dlg.m_areas;
  for (int k = 0; k < count; ++k) areas[k] = FieldAt<DVR_VIDEO_AREA>(r, at + k * kAreaSize);
  if (dlg.DoModal(owner) != ui::IDOK) return;
  for (int k = 0; k < count; ++k) PutArea(r, at + k * kAreaSize, areas[k]);
}

}  // namespace

COptPageSceneChannel::COptPageSceneChannel(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate),
      user_(user),
      reserved_(reserved),
      channel_(kChannelSize, 0),
      motion_(kMotionSize, 0),
      system_(kSystemSize, 0) {
  OnCommand(kRestore, [this] { OnRestoreChannel(); });
  OnCommand(kSave, [this] { OnSaveChannel(); });
  OnNotify(ui::CBN_SELCHANGE, kChannel, [this] { OnChannelChanged(); });
  OnCommand(kRecordCover, [this] { ApplyCoverRule(); });
  OnNotify(ui::EN_KILLFOCUS, kPostRecord, [this] { OnPostRecordKillFocus(); });
  OnCommand(kCopy, [this] { OnCopyChannelSettings(); });
  OnCommand(kPosition, [this] { OnTitlePosition(); });
  OnCommand(kCoverArea, [this] { OnCoverArea(); });
  OnCommand(kMotionArea, [this] { OnMotionArea(); });
}

size_t COptPageSceneChannel::ItemSize() const { return extended_ ? kItemSizeEx : kItemSize; }

size_t COptPageSceneChannel::CoverModeAt(int c) const {
  return ItemAt(c) + (extended_ ? kAreas + 4 * kAreaSize : kAreas + kAreaSize);
}

bool COptPageSceneChannel::OnInitDialog() {
  // Emptied first, so that the template's items come back once each.
  for (const auto& c : Controls()) {
    if (auto* combo = dynamic_cast<ui::ComboBox*>(c.get())) combo->ResetContent();
  }
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageSceneChannel", *this);
  auto* title = Item<ui::Edit>(kTitle);
  title->LimitText(static_cast<int>(kNameWidth));
  title->EnableWindow(false);

  const OPTION_CONTEXT* ctx = GetOptionContext();
  // The records hold 16 channels.
  channels_ = ctx && ctx->briefValid ? static_cast<int>(std::min<uint32_t>(ctx->brief.dwChannels, kMaxChannels)) : 0;
  const int extended = IsB09Firmware(ctx);
  if (extended != extended_ || channel_.size() != (extended ? kChannelSizeEx : kChannelSize)) {
    extended_ = extended;
    channel_.assign(extended_ ? kChannelSizeEx : kChannelSize, 0);
    channelRead_ = false;
  }

  auto* channels = Item<ui::ComboBox>(kChannel);
  auto* sound = Item<ui::ComboBox>(kSound);
  channels->ResetContent();
  FillCombo(sound, {"无"});
  for (int j = 1; j <= channels_; ++j) {
    channels->AddString(std::to_string(j));
    sound->AddString(std::to_string(j));
  }
  channels->SetCurSel(0);
  if (ctx && ctx->briefValid &&
      std::find(std::begin(kTalkDevices), std::end(kTalkDevices), ctx->brief.dwDeviceType) != std::end(kTalkDevices)) {
    sound->AddString(Language().GetString("对讲"));
  }

  int32_t error = 0;
  if (!ReadRecords(&error)) MessageBox(Language().GetString("获取失败!") + GetErrorText(error));
  // Channel 1 is shown from what the records hold even when a read failed:
  // controls left showing nothing would be stored over the channel's item.
  ShowChannel(0);
  return true;
}

// Reads the three records in the order channel, motion, system parameters;
// a read that fails keeps what the record held and shows its own message.
// *error is the result code of the last read that failed (a later read that
// succeeds clears the client's last error).
bool COptPageSceneChannel::ReadRecords(int32_t* error) {
  const bool channel = ReadRecord(user_, extended_ ? DVR_GET_CHANNEL_CONFIG_EX : DVR_GET_CHANNEL_CONFIG, channel_,
                                  extended_ ? kChannelSizeEx : kChannelSize);
  if (channel) {
    channelRead_ = true;
  } else {
    *error = Report("获取通道信息失败:");
  }
  const bool motion = ReadRecord(user_, DVR_GET_MOTION_CONFIG, motion_, kMotionSize);
  if (motion) {
    motionRead_ = true;
  } else {
    *error = Report("获取移动侦测信息失败:");
  }
  const bool system = ReadRecord(user_, DVR_GET_SYSTEM_PARAM, system_, kSystemSize);
  OPTION_CONTEXT* ctx = GetOptionContext();
  if (system) {
    systemRead_ = true;
    if (ctx) {
      std::memcpy(ctx->systemParam, system_.data(), kSystemSize);
      ctx->systemParamRead = true;
    }
  } else {
    *error = Report("获取移动侦测边框信息失败:");
    // The sheet's copy, read by another page, shows and keeps the device's flag.
    if (ctx && ctx->systemParamRead) {
      system_.assign(ctx->systemParam, ctx->systemParam + kSystemSize);
      systemRead_ = true;
    }
  }
  CheckDlgButton(kMotionFrame, system_[kMotionFrameByte] != 0 ? 1 : 0);
  return channel && motion && system;
}

int32_t COptPageSceneChannel::Report(const std::string& text) {
  const auto error = static_cast<int32_t>(QEL_DVR_GetLastError());
  MessageBox(Language().GetString(text) + GetErrorText(error));
  return error;
}

void COptPageSceneChannel::ShowChannel(int c) {
  shown_ = c;
  ShowChannelSettings(c);
  ApplyCoverRule();
  shownRecordCover_ = IsDlgButtonChecked(kRecordCover);
  shownLiveCover_ = IsDlgButtonChecked(kLiveCover);
}

void COptPageSceneChannel::ShowChannelSettings(int c) {
  const size_t item = ItemAt(c), mode = CoverModeAt(c);
  SetDlgItemText(kTitle, GetTextField(channel_, item + kName, kNameWidth));
  CheckDlgButton(kShowTitle, channel_[mode + 2] != 0 ? 1 : 0);
  SelectCode(Item<ui::ComboBox>(kSound), channel_[mode + 1]);
  // A mode no pair of checks shows leaves them as they are.
  switch (channel_[mode]) {
    case 0:
      CheckDlgButton(kRecordCover, 0);
      CheckDlgButton(kLiveCover, 0);
      break;
    case 1:
      CheckDlgButton(kRecordCover, 1);
      CheckDlgButton(kLiveCover, 1);
      break;
    case 2:
      CheckDlgButton(kRecordCover, 0);
      CheckDlgButton(kLiveCover, 1);
      break;
    default:
      break;
  }
  const size_t m = static_cast<size_t>(c) * kMotionItem;
  CheckDlgButton(kMotionOn, Get16(motion_, m + kMotionOnAt) != 0 ? 1 : 0);
  SelectCode(Item<ui::ComboBox>(kRecordType), Code(Get16(motion_, m + kRecordTypeAt)));
  SetDlgItemText(kPostRecord, std::to_string(Get16(motion_, m + kPostRecordAt)));
  for (int s = 0; s < 4; ++s) {
    const size_t at = SegmentAt(c, s);
    Item<ui::DateTimePicker>(kSegmentStart[s])->SetTime(PickerTime(Get32(motion_, at + 8), Get32(motion_, at)));
    Item<ui::DateTimePicker>(kSegmentEnd[s])->SetTime(PickerTime(Get32(motion_, at + 12), Get32(motion_, at + 4)));
    CheckDlgButton(kSegmentOn[s], Get32(motion_, at + 24) != 0 ? 1 : 0);
    SelectCode(Item<ui::ComboBox>(kSensitivity[s]), Code(Get32(motion_, at + 16)));
    SelectCode(Item<ui::ComboBox>(kQuality[s]), Code(Get32(motion_, at + 20)));
  }
}

// Stores the shown controls into the shown channel's items; without a
// channel there is no item to store into.
void COptPageSceneChannel::StoreChannelSettings() {
  if (channels_ == 0) return;
  const int c = shown_;
  const size_t item = ItemAt(c), mode = CoverModeAt(c);
  StoreCheck(channel_, mode + 2, 1, IsDlgButtonChecked(kShowTitle));
  PutTextField(channel_, item + kName, kNameWidth, GetDlgItemText(kTitle));
  StoreSelection(Item<ui::ComboBox>(kSound), channel_, mode + 1);

  const size_t m = static_cast<size_t>(c) * kMotionItem;
  StoreCheck(motion_, m + kMotionOnAt, 2, IsDlgButtonChecked(kMotionOn));
  StoreDecimal(motion_, m + kPostRecordAt, 2, GetDlgItemText(kPostRecord));
  StoreSelection16(Item<ui::ComboBox>(kRecordType), motion_, m + kRecordTypeAt);
  StoreCoverMode(mode);

  for (int s = 0; s < 4; ++s) {
    const size_t at = SegmentAt(c, s);
    uint32_t hour = Get32(motion_, at + 8), minute = Get32(motion_, at);
    const SYSTEMTIME start = PickedTime(*this, kSegmentStart[s]);
    if (hour > 23) {
      // A start at 24:00 or later is shown as 23:59 and taken as shown.
      hour = start.wHour;
      minute = start.wMinute;
    } else {
      StorePickedTime(start, false, &hour, &minute);
    }
    Put32(motion_, at + 8, hour);
    Put32(motion_, at, minute);
    hour = Get32(motion_, at + 12);
    minute = Get32(motion_, at + 4);
    StorePickedTime(PickedTime(*this, kSegmentEnd[s]), true, &hour, &minute);
    Put32(motion_, at + 12, hour);
    Put32(motion_, at + 4, minute);
    StoreCheck(motion_, at + 24, 4, IsDlgButtonChecked(kSegmentOn[s]));
    StoreSelection32(Item<ui::ComboBox>(kSensitivity[s]), motion_, at + 16);
    StoreSelection32(Item<ui::ComboBox>(kQuality[s]), motion_, at + 20);
  }
}

// Both checks clear: 0; both set: 1; live view alone: 2; recordings alone
// (which the cover rule prevents) writes nothing. A mode the checks cannot
// show stays while the checks are as they were shown.
void COptPageSceneChannel::StoreCoverMode(size_t at) {
  const int record = IsDlgButtonChecked(kRecordCover), live = IsDlgButtonChecked(kLiveCover);
  if (channel_[at] > 2 && record == shownRecordCover_ && live == shownLiveCover_) return;
  if (!record && !live) {
    channel_[at] = 0;
  } else if (record && live) {
    channel_[at] = 1;
  } else if (live) {
    channel_[at] = 2;
  }
}

// Covering the recordings always covers the live view.
void COptPageSceneChannel::ApplyCoverRule() {
  const bool record = IsDlgButtonChecked(kRecordCover) != 0;
  if (record) CheckDlgButton(kLiveCover, 1);
  GetDlgItem(kLiveCover)->EnableWindow(!record);
}

// The title as the device's bytes: the name field as read while the text
// shown is its own, else the text as GBK cut to the field.
std::string COptPageSceneChannel::TitleBytes(int c) const {
  Record name(channel_.begin() + static_cast<std::ptrdiff_t>(ItemAt(c) + kName),
              channel_.begin() + static_cast<std::ptrdiff_t>(ItemAt(c) + kName + kNameWidth));
  PutTextField(name, 0, kNameWidth, GetDlgItemText(kTitle));
  return std::string(reinterpret_cast<const char*>(name.data()),
                     strnlen(reinterpret_cast<const char*>(name.data()), kNameWidth));
}

void COptPageSceneChannel::OnChannelChanged() {
  const int sel = Item<ui::ComboBox>(kChannel)->GetCurSel();
  if (sel < 0) return;
  StoreChannelSettings();
  ShowChannel(sel);
}

// Warns about a value outside 10 to 3600 but keeps it; the next store takes it.
void COptPageSceneChannel::OnPostRecordKillFocus() {
  uint32_t v = 0;
  if (ParseDecimal(GetDlgItemText(kPostRecord), 0xFFFFFFFFu, &v) && v >= kPostRecordMin && v <= kPostRecordMax) return;
  MessageBox(Language().GetString("请输入一个10~3600之间的整数"), "", ui::MB_OK | ui::MB_ICONEXCLAMATION);
  GetDlgItem(kPostRecord)->SetFocus();
}

// Copies the shown channel's whole item and motion item over the chosen
// channels; only boxes of channels the device has count.
void COptPageSceneChannel::OnCopyChannelSettings() {
  if (channels_ == 0) return;
  StoreChannelSettings();
  CDlgSelChn sel;
  sel.m_dwChanMask = 1u << shown_;
  sel.m_nCount = channels_;
  if (sel.DoModal(this) != ui::IDOK) return;
  const int usable = CDlgSelChn::UsableBoxes(channels_);
  for (int i = 0; i < usable; ++i) {
    if (i == shown_ || (sel.m_dwChanMask & (1u << i)) == 0) continue;
    std::memcpy(channel_.data() + ItemAt(i), channel_.data() + ItemAt(shown_), ItemSize());
    std::memcpy(motion_.data() + static_cast<size_t>(i) * kMotionItem,
                motion_.data() + static_cast<size_t>(shown_) * kMotionItem, kMotionItem);
  }
}

void COptPageSceneChannel::OnTitlePosition() {
  if (channels_ == 0) return;
  const size_t item = ItemAt(shown_);
  CDlgShowPos dlg;
  dlg.m_nChannel = shown_ + 1;
  dlg.m_nMode = SHOWPOS_TEXT;
  dlg.m_strText = TitleBytes(shown_);
  dlg.m_wTextX = static_cast<uint16_t>(Get16(channel_, item));
  dlg.m_wTextY = static_cast<uint16_t>(Get16(channel_, item + 2));
  if (dlg.DoModal(this) != ui::IDOK) return;
  Put16(channel_, item, dlg.m_wTextX);
  Put16(channel_, item + 2, dlg.m_wTextY);
}

void COptPageSceneChannel::OnCoverArea() {
  if (channels_ == 0) return;
  PlaceAreas(this, shown_, channel_, ItemAt(shown_) + kAreas, extended_ ? 4 : 1);
}

void COptPageSceneChannel::OnMotionArea() {
  if (channels_ == 0) return;
  PlaceAreas(this, shown_, motion_, static_cast<size_t>(shown_) * kMotionItem, 4);
}

void COptPageSceneChannel::OnRestoreChannel() {
  Item<ui::ComboBox>(kChannel)->SetCurSel(0);
  int32_t error = 0;
  const bool read = ReadRecords(&error);
  ShowChannel(0);
  if (read) MessageBox(Language().GetString("获取全部信息成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

// Writes channel, motion and system parameters in that order; a record the
// device never sent is not written (its copy holds zeros, not the device's
// settings) and counts as a failed write.
void COptPageSceneChannel::OnSaveChannel() {
  StoreChannelSettings();
  OPTION_CONTEXT* ctx = GetOptionContext();
  Record system = system_;
  if (ctx && ctx->systemParamRead) system.assign(ctx->systemParam, ctx->systemParam + kSystemSize);
  StoreCheck(system, kMotionFrameByte, 1, IsDlgButtonChecked(kMotionFrame));

  const bool channel =
      channelRead_ && WriteRecord(user_, extended_ ? DVR_SET_CHANNEL_CONFIG_EX : DVR_SET_CHANNEL_CONFIG, channel_);
  if (!channel) Report("保存通道信息失败:");

  if (motionRead_) {
    for (int c = 0; c < kMaxChannels; ++c) {
      for (size_t flag : kFlags) {
        uint8_t& b = motion_[static_cast<size_t>(c) * kMotionItem + flag];
        if (b == 0) b = 1;
      }
    }
  }
  const bool motion = motionRead_ && WriteRecord(user_, DVR_SET_MOTION_CONFIG, motion_);
  if (!motion) Report("保存移动侦测信息失败:");

  const bool written = systemRead_ && WriteRecord(user_, DVR_SET_SYSTEM_PARAM, system);
  if (written) {
    system_ = system;
    if (ctx) {
      std::memcpy(ctx->systemParam, system.data(), kSystemSize);
      ctx->systemParamRead = true;
    }
  } else {
    Report("保存移动侦测边框信息失败:");
  }
  if (channel && motion && written) {
    MessageBox(Language().GetString("设置项全部保存成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
  }
}

}  // namespace qel::config
