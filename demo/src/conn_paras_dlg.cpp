// The connection parameters of one device.
#include <arpa/inet.h>

#include <charconv>

#include "demo_dialogs.h"
#include "demo_texts.h"

namespace qel::demo {

namespace {

using ui::Kind;

enum : int {
  IDC_NUMBER = 1022,
  IDC_NAME = 1011,
  IDC_IP = 1015,
  IDC_CMD_PORT = 1012,
  IDC_SCENE_PORT = 1016,
  IDC_AUDIO_PORT = 1018,
  IDC_DOWN_PORT = 1017,
  IDC_USER = 1013,
  IDC_PASSWORD = 1014,
};

const ui::DialogTemplate kConnParas = {105, "添加设备", 200, 190, {
    {Kind::Group, ui::IDC_STATIC, "连接参数", 5, 3, 190, 160},
    {Kind::Static, ui::IDC_STATIC, "序号", 15, 18, 50, 10},
    {Kind::Edit, IDC_NUMBER, "", 70, 16, 115, 13, ui::kReadOnly},
    {Kind::Static, ui::IDC_STATIC, "名    称", 15, 34, 50, 10},
    {Kind::Edit, IDC_NAME, "", 70, 32, 115, 13},
    {Kind::Static, ui::IDC_STATIC, "IP 地 址*", 15, 50, 50, 10},
    {Kind::IpAddress, IDC_IP, "", 70, 48, 115, 13},
    {Kind::Static, ui::IDC_STATIC, "命令端口*", 15, 66, 50, 10},
    {Kind::Edit, IDC_CMD_PORT, "", 70, 64, 115, 13, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "现场端口*", 15, 82, 50, 10},
    {Kind::Edit, IDC_SCENE_PORT, "", 70, 80, 115, 13, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "对讲端口*", 15, 98, 50, 10},
    {Kind::Edit, IDC_AUDIO_PORT, "", 70, 96, 115, 13, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "下载端口*", 15, 114, 50, 10},
    {Kind::Edit, IDC_DOWN_PORT, "", 70, 112, 115, 13, ui::kDigits},
    {Kind::Static, ui::IDC_STATIC, "用 户 名", 15, 130, 50, 10},
    {Kind::Edit, IDC_USER, "", 70, 128, 115, 13},
    {Kind::Static, ui::IDC_STATIC, "密    码", 15, 146, 50, 10},
    {Kind::Edit, IDC_PASSWORD, "", 70, 144, 115, 13, ui::kPassword},
    {Kind::Button, ui::IDOK, "确定", 40, 170, 50, 15, ui::kDefault},
    {Kind::Button, ui::IDCANCEL, "取消", 110, 170, 50, 15},
}};

// A record holds each port in 16 bits and no device listens on port 0: a
// port outside 1..65535 would be cut to another port (99999 to 34463) or
// aim at none, so it is refused with the field named and the dialog stays.
constexpr unsigned long kMaxPort = 65535;

struct PortField {
  int id;
  const char* name;
  unsigned CDlgConnParas::*value;
};
constexpr PortField kPortFields[] = {
    {IDC_CMD_PORT, "命令端口", &CDlgConnParas::cmdPort_},
    {IDC_SCENE_PORT, "现场端口", &CDlgConnParas::scenePort_},
    {IDC_AUDIO_PORT, "对讲端口", &CDlgConnParas::audioPort_},
    {IDC_DOWN_PORT, "下载端口", &CDlgConnParas::downPort_},
};

// The decimal port of a field's text (blanks around it allowed); 0 for
// anything else, which the range refuses with the rest.
unsigned long PortOf(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  const size_t last = text.find_last_not_of(' ');
  unsigned long v = 0;
  const char* end = text.data() + last + 1;
  const auto [at, ec] = std::from_chars(text.data() + first, end, v);
  return ec == std::errc() && at == end ? v : 0;
}

void ExchangePort(ui::DataExchange& dx, const PortField& field, unsigned& value) {
  if (!dx.saving()) return dx.Text(field.id, value);
  std::string text;
  dx.Text(field.id, text);
  if (dx.failed()) return;
  const unsigned long port = PortOf(text);
  if (port < 1 || port > kMaxPort) {
    return dx.Fail(field.id, std::string(field.name) + "的取值范围为1到65535,请重新输入!");
  }
  value = static_cast<unsigned>(port);
}

}  // namespace

CDlgConnParas::CDlgConnParas(int edit) : Dialog(&kConnParas), edit_(edit) {}

bool CDlgConnParas::OnInitDialog() {
  SetWindowText(edit_ ? "修改设备连接信息" : "添加设备");
  in_addr a{};
  if (inet_pton(AF_INET, ip_.c_str(), &a) == 1) Item<ui::IpAddress>(IDC_IP)->SetAddress(a.s_addr);
  return Dialog::OnInitDialog();
}

void CDlgConnParas::DoDataExchange(ui::DataExchange& dx) {
  dx.Text(IDC_NUMBER, number_);
  dx.Text(IDC_NAME, name_);
  for (const PortField& f : kPortFields) ExchangePort(dx, f, this->*f.value);
  dx.Text(IDC_USER, user_);
  dx.Text(IDC_PASSWORD, password_);
}

void CDlgConnParas::OnOK() {
  uint32_t address = 0;
  Item<ui::IpAddress>(IDC_IP)->GetAddress(&address);
  const std::string ip = DottedIp(address);
  // An address is refused when another record has it, in either mode: two
  // records with one address could not be told apart by the device's replies.
  if (ipExists && ipExists(ip)) {
    MessageBox("指定的IP已经存在,请重新输入!");
    return;
  }
  if (!UpdateData(true)) return;
  ip_ = ip;
  EndDialog(ui::IDOK);
}

tagDVR_CONNINFO CDlgConnParas::ToRecord() const {
  tagDVR_CONNINFO r;
  CopyField(r.name, name_);
  CopyField(r.ip, ip_);
  CopyField(r.user, user_);
  CopyField(r.passwd, password_);
  r.cmdport = static_cast<uint16_t>(cmdPort_);
  r.sceneport = static_cast<uint16_t>(scenePort_);
  r.audioport = static_cast<uint16_t>(audioPort_);
  r.downport = static_cast<uint16_t>(downPort_);
  return r;
}

void CDlgConnParas::FromRecord(const tagDVR_CONNINFO& r) {
  name_ = FieldText(r.name);
  ip_ = FieldText(r.ip);
  user_ = FieldText(r.user);
  password_ = FieldText(r.passwd);
  cmdPort_ = r.cmdport;
  scenePort_ = r.sceneport;
  audioPort_ = r.audioport;
  downPort_ = r.downport;
}

}  // namespace qel::demo
