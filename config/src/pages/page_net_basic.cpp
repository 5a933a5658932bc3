// The basic network page. The network record (type 113/114, 368 bytes) is
// read whole; the page writes back the fields it shows and every other byte
// as read (byte 353 is set to 1 by every save).
#include "page_net_basic.h"

#include "option_context.h"
#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kAddressMode = 2244, kLinkMode = 2245, kAlarmProtocol = 2246, kDdnsProvider = 2247;
constexpr int kEvent = 2252, kTransport = 2253, kPacketSize = 2254;
constexpr int kDelay = 1015, kTtl = 1016, kNetNumber = 1014, kMulticastPort = 2153, kMailOn = 2250;
constexpr int kRestore = 2232, kSave = 2146;

// Combos listed here without items (address mode, link mode, alarm protocol, DDNS provider) are
// filled by Load.
const ui::DialogTemplate kTemplate = {2026, "基本参数", 330, 250, {
    {Kind::Static, ui::IDC_STATIC, "IP地址设置模式", 5, 7, 55, 8},
    {Kind::Combo, kAddressMode, "", 60, 5, 95, 60},
    {Kind::Static, ui::IDC_STATIC, "工作模式", 170, 7, 55, 8},
    {Kind::Combo, kLinkMode, "", 225, 5, 95, 60},
    {Kind::Static, ui::IDC_STATIC, "用户名", 5, 23, 55, 8},
    {Kind::Edit, 1013, "", 60, 21, 95, 12, ui::kPassword},
    {Kind::Static, ui::IDC_STATIC, "密码", 170, 23, 55, 8},
    {Kind::Edit, 2237, "", 225, 21, 95, 12, ui::kPassword},
    {Kind::Static, ui::IDC_STATIC, "IP地址", 5, 39, 55, 8},
    {Kind::IpAddress, 2242, "", 60, 37, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "子网掩码", 170, 39, 55, 8},
    {Kind::IpAddress, 2243, "", 225, 37, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "网关", 5, 55, 55, 8},
    {Kind::IpAddress, 2241, "", 60, 53, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "DNS", 170, 55, 55, 8},
    {Kind::IpAddress, 2240, "", 225, 53, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "传输方式", 5, 71, 55, 8},
    {Kind::Combo, kTransport, "", 60, 69, 95, 60, ui::kStyleNone, {"TCP", "单播", "组播"}},
    {Kind::Static, ui::IDC_STATIC, "延迟", 170, 71, 55, 8},
    {Kind::Edit, kDelay, "", 225, 69, 95, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "TTL", 5, 87, 55, 8},
    {Kind::Edit, kTtl, "", 60, 85, 95, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "包大小", 170, 87, 55, 8},
    {Kind::Combo, kPacketSize, "", 225, 85, 95, 60, ui::kStyleNone, {"512", "1024", "2048", "4096", "8192", "16384"}},
    {Kind::Static, ui::IDC_STATIC, "组播IP", 5, 103, 55, 8},
    {Kind::IpAddress, 2238, "", 60, 101, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "组播端口", 170, 103, 55, 8},
    {Kind::Edit, kMulticastPort, "", 225, 101, 95, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "报警协议", 5, 119, 55, 8},
    {Kind::Combo, kAlarmProtocol, "", 60, 117, 95, 60},
    {Kind::Static, ui::IDC_STATIC, "日志中心", 170, 119, 55, 8},
    {Kind::IpAddress, 2239, "", 225, 117, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "报警中心IP", 5, 135, 55, 8},
    {Kind::IpAddress, 2251, "", 60, 133, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "网络编号", 170, 135, 55, 8},
    {Kind::Edit, kNetNumber, "", 225, 133, 40, 12, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "事件", 5, 151, 55, 8},
    {Kind::Combo, kEvent, "", 60, 149, 95, 80, ui::kStyleNone,
     {"报告正常", "报告IP地址", "报警输出", "磁盘错误", "视频丢失", "视频恢复", "所有类型"}},
    {Kind::Group, ui::IDC_STATIC, "DDNS", 5, 166, 155, 60},
    {Kind::Static, ui::IDC_STATIC, "服务商", 10, 178, 45, 8},
    {Kind::Combo, kDdnsProvider, "", 60, 176, 95, 60},
    {Kind::Static, ui::IDC_STATIC, "用户名", 10, 194, 45, 8},
    {Kind::Edit, 2248, "", 60, 192, 95, 12, ui::kPassword},
    {Kind::Static, ui::IDC_STATIC, "密码", 10, 210, 45, 8},
    {Kind::Edit, 2249, "", 60, 208, 95, 12, ui::kPassword},
    {Kind::Group, ui::IDC_STATIC, "邮件报警", 165, 150, 160, 78},
    {Kind::Check, kMailOn, "启用邮件报警", 170, 160, 100, 10},
    {Kind::Static, ui::IDC_STATIC, "ESMTP主机", 170, 174, 50, 8},
    {Kind::Edit, 2152, "", 225, 172, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "邮件地址", 170, 188, 50, 8},
    {Kind::Edit, 2151, "", 225, 186, 95, 12},
    {Kind::Static, ui::IDC_STATIC, "认证用户名", 170, 202, 50, 8},
    {Kind::Edit, 2147, "", 225, 200, 95, 12, ui::kPassword},
    {Kind::Static, ui::IDC_STATIC, "认证密码", 170, 216, 50, 8},
    {Kind::Edit, 2150, "", 225, 214, 95, 12, ui::kPassword},
    {Kind::Button, kRestore, "恢复", 210, 232, 50, 14},
    {Kind::Button, kSave, "保　存", 270, 232, 50, 14},
}};

// The combos and the byte each one shows.
struct ComboField {
  int id;
  // This type is reused for the IP address controls, where offset names a 32-bit field.
  size_t offset;
};
// Offsets are bytes of net_, and each combo shows its byte as the item index.
constexpr ComboField kComboFields[] = {
    {kAddressMode, 0}, {kTransport, 3}, {kPacketSize, 5}, {kAlarmProtocol, 7},
    {kDdnsProvider, 172}, {kEvent, 175}, {kLinkMode, 363},
};

// The IP address controls and their 32-bit network-order fields.
constexpr ComboField kAddressFields[] = {
    {2238, 8}, {2242, 20}, {2243, 24}, {2241, 28}, {2251, 32}, {2240, 104}, {2239, 336},
};

// The text edits: control, offset, field width, typing limit.
struct TextField {
  int id;
  size_t offset, width;
  // width is the byte count PutTextField writes; limit is what LimitText lets the user type.
  int limit;
};
constexpr TextField kTextFields[] = {
    {2248, 40, 32, 15}, {2249, 72, 32, 11}, {2151, 108, 64, 64}, {2147, 176, 32, 15},
    {2150, 208, 32, 13}, {2152, 240, 32, 15}, {1013, 272, 32, 15}, {2237, 304, 32, 13},
};

// Used both when the save checks the port and when each change to the port edit is checked.
const char kPortRange[] = "请输入数字,设备编号取值范围为:0到65535";

// A function-local static, so the last accepted port text is shared by every instance of the page
// and survives reloads.
std::string& PortLastGood() {
  static std::string text;
  return text;
}

}  // namespace

COptPageGeneralNetBasicSet::COptPageGeneralNetBasicSet(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved), net_(368, 0) {
  OnCommand(kSave, [this] { OnSave(); });
  // Restore reruns the whole initialisation. restorePending_ lets Load tell that run from the
  // first one, so only a restore shows the success message.
  OnCommand(kRestore, [this] {
    restorePending_ = true;
    OnInitDialog();
  });
  // The port is checked on every change, not only at save.
  OnNotify(ui::EN_CHANGE, kMulticastPort, [this] { OnMulticastPortChange(); });
}

bool COptPageGeneralNetBasicSet::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageGeneralNetBasicSet", *this);
  Load();
  return true;
}

void COptPageGeneralNetBasicSet::Load() {
  Item<ui::Edit>(kMulticastPort)->LimitText(5);
  Item<ui::Edit>(kDelay)->LimitText(3);
  Item<ui::Edit>(kNetNumber)->LimitText(3);
  for (const TextField& f : kTextFields) Item<ui::Edit>(f.id)->LimitText(f.limit);
  FillCombo(Item<ui::ComboBox>(kAddressMode), {"手工", "DHCP", "ADSL"});
  FillCombo(Item<ui::ComboBox>(kLinkMode),
            {"自适应", "100Mbps全双工", "100Mbps半双工", "10Mbps全双工", "10Mbps半双工"});
  FillCombo(Item<ui::ComboBox>(kAlarmProtocol), {"禁用", "TCP", "UDP"});
  std::vector<std::string> providers = {"禁用", "花生壳"};
  // The third provider is offered only when IsB09Firmware holds for the option context.
  if (IsB09Firmware(GetOptionContext())) providers.push_back("金万维");
  FillCombo(Item<ui::ComboBox>(kDdnsProvider), providers);
  // Selections are set before the read, so the combos show their first item if the read fails.
  for (int id : {kAddressMode, kLinkMode, kAlarmProtocol, kDdnsProvider}) Item<ui::ComboBox>(id)->SetCurSel(0);

  loaded_ = ReadRecord(user_, 113, net_, 368);
  // Without a record read a save would write zeros over the device.
  GetDlgItem(kSave)->EnableWindow(loaded_);
  if (!loaded_) {
    ReportFailure(this, "界面信息全部读取失败!");
    return;
  }
  // Each combo shows its byte through SelectCode; the mail check and numbers follow from their own
  // offsets.
  for (const ComboField& f : kComboFields) SelectCode(Item<ui::ComboBox>(f.id), net_[f.offset]);
  for (const ComboField& f : kAddressFields) Item<ui::IpAddress>(f.id)->SetAddress(Get32(net_, f.offset));
  for (const TextField& f : kTextFields) SetDlgItemText(f.id, GetTextField(net_, f.offset, f.width));
  CheckDlgButton(kMailOn, net_[173] != 0 ? 1 : 0);
  SetDlgItemText(kMulticastPort, std::to_string(Get16(net_, 12)));
  char number[8];
  // %03u pads to three digits, so 7 shows as 007 and 1234 stays 1234. The buffer has room for the
  // five digits of 65535.
  std::snprintf(number, sizeof number, "%03u", Get16(net_, 36));
  SetDlgItemText(kNetNumber, number);
  SetDlgItemText(kDelay, std::to_string(net_[4]));
  SetDlgItemText(kTtl, std::to_string(net_[14]));
  if (restorePending_) {
    // restorePending_ is cleared only after the message, so the first initialisation never shows
    // it.
    MessageBox(Language().GetString("恢复成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
    restorePending_ = false;
  }
}

void COptPageGeneralNetBasicSet::OnSave() {
  if (!loaded_) return;
  uint32_t delay = 0, ttl = 0, port = 0, number = 0;
  // The delay and the TTL are one byte each on the device.
  if (!ParseDecimal(GetDlgItemText(kDelay), 255, &delay)) {
    // The delay is one byte: the message names the range the check keeps.
    MessageBox(Language().GetString("网络延迟范围为0-255,请重新设置"));
    return;
  }
  // A TTL of 0 parses but is refused by ttl < 1.
  if (!ParseDecimal(GetDlgItemText(kTtl), 255, &ttl) || ttl < 1) {
    MessageBox(Language().GetString("网络TTL范围为1-255,请重新设置"));
    return;
  }
  // The port is checked again here, because the change handler only reports a refusal and does not
  // stop the save.
  if (!ParseDecimal(GetDlgItemText(kMulticastPort), 65535, &port)) {
    MessageBox(Language().GetString(kPortRange));
    return;
  }
  const std::string numberText = GetDlgItemText(kNetNumber);
  // An empty network number is written as 0, while text that does not parse keeps the number read.
  if (!numberText.empty() && !ParseDecimal(numberText, 65535, &number)) number = Get16(net_, 36);

  // Edits go into a copy, so a failed write leaves net_ as read for the next save.
  Record net = net_;
  for (const ComboField& f : kComboFields) StoreSelection(Item<ui::ComboBox>(f.id), net, f.offset);
  for (const ComboField& f : kAddressFields) {
    // A blank control keeps the address read.
    const auto* ip = Item<ui::IpAddress>(f.id);
    uint32_t address = 0;
    // The read address is replaced only when the control is not blank and GetAddress returns a
    // positive count.
    if (!ip->IsBlank() && ip->GetAddress(&address) > 0) Put32(net, f.offset, address);
  }
  // Each text is written into its fixed-width field of the copy.
  for (const TextField& f : kTextFields) PutTextField(net, f.offset, f.width, GetDlgItemText(f.id));
  StoreCheck(net, 173, 1, IsDlgButtonChecked(kMailOn));
  Put16(net, 12, port);
  Put16(net, 36, number);
  net[4] = static_cast<uint8_t>(delay);
  net[14] = static_cast<uint8_t>(ttl);
  net[353] = 1;
  if (!WriteRecord(user_, 114, net)) {
    ReportFailure(this, "界面信息全部保存失败!");
    return;
  }
  // net_ takes the written bytes only after success, so the next save starts from what the device
  // was sent.
  net_ = net;
  MessageBox(Language().GetString("保存成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

void COptPageGeneralNetBasicSet::OnMulticastPortChange() {
  // CheckEditValue receives the port limit 65535 and the shared last-accepted text. A result of 0
  // shows the range message.
  if (CheckEditValue(Item<ui::Edit>(kMulticastPort), kDecimalDigits, 65535, 1, 0, PortLastGood()) == 0) {
    MessageBox(Language().GetString(kPortRange));
  }
}

}  // namespace qel::config
