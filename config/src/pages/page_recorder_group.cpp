// The recorder-group page. The control state (type 185/186) is a 32-bit flag;
// the network table (type 187/188, 204 bytes) holds 17 entries of 12 bytes:
// number (32 bits), category (16), port (16), IPv4 address (network order).
// Entry 0 is the device's second network card (its category and port are
// kept); entries 1 to 16 are the recorders.
#include "page_recorder_group.h"

#include <cerrno>
#include <cstdlib>

#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kCardNumber = 2299, kCardAddress = 2302, kRecorder = 2307, kNumber = 2304, kPort = 2309;
constexpr int kAddress = 2306, kCategory = 2056, kControllable = 2059, kRestore = 2003, kSave = 2004;
constexpr size_t kEntryBytes = 12;

const ui::DialogTemplate kTemplate = {2834, "后接录像机网络参数", 300, 200, {
    {Kind::Group, ui::IDC_STATIC, "第二块网卡", 5, 5, 290, 30},
    {Kind::Static, ui::IDC_STATIC, "编号", 12, 18, 30, 8},
    {Kind::Edit, kCardNumber, "", 45, 16, 60, 12},
    {Kind::Static, ui::IDC_STATIC, "IP地址", 120, 18, 35, 8},
    {Kind::IpAddress, kCardAddress, "", 160, 16, 100, 12},
    {Kind::Group, ui::IDC_STATIC, "后接录像机", 5, 40, 290, 70},
    {Kind::Combo, kRecorder, "", 12, 52, 80, 150, ui::kStyleNone,
     {"录像机1", "录像机2", "录像机3", "录像机4", "录像机5", "录像机6", "录像机7", "录像机8", "录像机9",
      "录像机10", "录像机11", "录像机12", "录像机13", "录像机14", "录像机15", "录像机16"}},
    {Kind::Static, ui::IDC_STATIC, "编号", 12, 72, 30, 8},
    {Kind::Edit, kNumber, "", 45, 70, 60, 12},
    {Kind::Static, ui::IDC_STATIC, "端口", 120, 72, 35, 8},
    {Kind::Edit, kPort, "", 160, 70, 60, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "IP地址", 12, 90, 30, 8},
    {Kind::IpAddress, kAddress, "", 45, 88, 100, 12},
    {Kind::Static, ui::IDC_STATIC, "类别", 160, 90, 30, 8},
    {Kind::Combo, kCategory, "", 195, 88, 60, 60, ui::kStyleNone, {"UDP", "TCP"}},
    {Kind::Group, ui::IDC_STATIC, "网络控制状态", 5, 115, 290, 28},
    {Kind::Check, kControllable, "可控", 12, 127, 60, 10},
    {Kind::Button, kRestore, "恢复", 180, 180, 50, 14},
    {Kind::Button, kSave, "保存", 240, 180, 50, 14},
}};

// A signed 32-bit decimal; false for other text.
bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<uint32_t>(static_cast<int32_t>(v));
  return true;
}

// A number or address the user left unusable keeps the value read.
void StoreNumber(Record& r, size_t offset, const std::string& text) {
  uint32_t v = 0;
  if (ParseNumber(text, &v)) Put32(r, offset, v);
}
void StoreAddress(const ui::IpAddress* ip, Record& r, size_t offset) {
  uint32_t address = 0;
  if (!ip->IsBlank() && ip->GetAddress(&address) > 0) Put32(r, offset, address);
}

}  // namespace

OptPageDVSNVRGroup::OptPageDVSNVRGroup(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved), control_(4, 0), table_(204, 0) {
  OnNotify(ui::CBN_SELCHANGE, kRecorder, [this] { OnRecorderChanged(); });
  OnCommand(kRestore, [this] { OnRestore(); });
  OnCommand(kSave, [this] { OnSave(); });
}

bool OptPageDVSNVRGroup::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("OptPageDVSNVRGroup", *this);
  Item<ui::Edit>(kPort)->LimitText(5);
  Read();
  return true;
}

bool OptPageDVSNVRGroup::Read() {
  Item<ui::ComboBox>(kRecorder)->SetCurSel(0);
  auto failed = [this] {
    MessageBox(Language().GetString("获取信息失败!") + LastErrorText());
  };
  if (ReadRecord(user_, 185, control_, 4)) {
    controlRead_ = true;
    CheckDlgButton(kControllable, Get32(control_, 0) != 0 ? 1 : 0);
  } else {
    failed();
  }
  const bool tableRead = ReadRecord(user_, 187, table_, 204);
  if (tableRead) {
    tableRead_ = true;
    SetDlgItemText(kCardNumber, std::to_string(static_cast<int32_t>(Get32(table_, 0))));
    Item<ui::IpAddress>(kCardAddress)->SetAddress(Get32(table_, 8));
    current_ = 1;
    ShowEntry(current_);
  } else {
    failed();
  }
  // Only records that were read are ever written.
  GetDlgItem(kSave)->EnableWindow(controlRead_ || tableRead_);
  return tableRead;
}

void OptPageDVSNVRGroup::ShowEntry(int entry) {
  const size_t base = static_cast<size_t>(entry) * kEntryBytes;
  Item<ui::IpAddress>(kAddress)->SetAddress(Get32(table_, base + 8));
  SetDlgItemText(kNumber, std::to_string(static_cast<int32_t>(Get32(table_, base))));
  SelectCode(Item<ui::ComboBox>(kCategory), static_cast<int>(Get16(table_, base + 4)));
  SetDlgItemText(kPort, std::to_string(Get16(table_, base + 6)));
}

void OptPageDVSNVRGroup::StoreEntry(int entry) {
  if (!tableRead_) return;
  const size_t base = static_cast<size_t>(entry) * kEntryBytes;
  StoreNumber(table_, base, GetDlgItemText(kNumber));
  const int category = Item<ui::ComboBox>(kCategory)->GetCurSel();
  if (category >= 0) Put16(table_, base + 4, static_cast<uint32_t>(category));
  StoreDecimal(table_, base + 6, 2, GetDlgItemText(kPort));
  StoreAddress(Item<ui::IpAddress>(kAddress), table_, base + 8);
}

// The numbers and the port as the page's members take them: a text that is
// no integer, or a port beyond 16 bits, stops with the exchange's message and
// the focus on its control.
bool OptPageDVSNVRGroup::ShownValuesFit(bool withCard) {
  ui::DataExchange dx(this, true);
  int value = 0;
  if (withCard) dx.Text(kCardNumber, value);
  dx.Text(kNumber, value);
  dx.Text(kPort, value);
  dx.MinMax(kPort, value, 0, 0xFFFF);
  return !dx.failed();
}

void OptPageDVSNVRGroup::OnRecorderChanged() {
  // A shown entry that cannot be stored keeps its recorder on show.
  if (tableRead_ && !ShownValuesFit(false)) {
    Item<ui::ComboBox>(kRecorder)->SetCurSel(current_ - 1);
    return;
  }
  StoreEntry(current_);
  current_ = Item<ui::ComboBox>(kRecorder)->GetCurSel() + 1;
  ShowEntry(current_);
}

void OptPageDVSNVRGroup::OnRestore() {
  if (Read()) MessageBox(Language().GetString("获取信息成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void OptPageDVSNVRGroup::OnSave() {
  // A value that cannot be stored stops the save before anything is sent.
  if (tableRead_ && !ShownValuesFit(true)) return;
  bool failed = false;
  if (controlRead_) {
    Record control = control_;
    StoreCheck(control, 0, 4, IsDlgButtonChecked(kControllable));
    if (WriteRecord(user_, 186, control)) {
      control_ = control;
    } else {
      ReportFailure(this, "录像机控制状态保存失败!");
      failed = true;
    }
  }
  if (tableRead_) {
    StoreNumber(table_, 0, GetDlgItemText(kCardNumber));
    StoreAddress(Item<ui::IpAddress>(kCardAddress), table_, 8);
    StoreEntry(current_);
    if (!WriteRecord(user_, 188, table_)) {
      ReportFailure(this, "录像机网络参数信息失败!");
      failed = true;
    }
  }
  if (!failed && (controlRead_ || tableRead_)) {
    MessageBox(Language().GetString("保存成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
  }
}

}  // namespace qel::config
