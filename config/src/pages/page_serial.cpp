// The serial-port page. The serial record (8 bytes, read and written with the
// device's own command codes) holds one 4-byte entry per port, RS485 first;
// byte 3 of an entry is the baud-rate index and the other three bytes are
// written back as read.
#include "page_serial.h"

#include "result_text.h"

namespace qel::config {

namespace {

using ui::Kind;

constexpr int kDevice = 2056, kBaud = 2057, kApply = 2365;
constexpr int kReadType = 0x08000015, kWriteType = 0x08000016;

const ui::DialogTemplate kTemplate = {2015, "串口设置", 300, 200, {
    {Kind::Static, 2366, "设  备:", 10, 12, 40, 8},
    {Kind::Combo, kDevice, "", 55, 10, 80, 60},
    {Kind::Static, 2367, "波特率:", 10, 30, 40, 8},
    {Kind::Combo, kBaud, "", 55, 28, 80, 100},
    {Kind::Button, kApply, "应 用", 240, 180, 50, 14},
}};

}  // namespace

COptPageUartCtrl::COptPageUartCtrl(DVR_USER_HANDLE user, uint32_t reserved)
    : PropertyPage(&kTemplate), user_(user), reserved_(reserved), record_(8, 0) {
  OnNotify(ui::CBN_SELCHANGE, kDevice, [this] { ShowPort(); });
  OnCommand(kApply, [this] { OnApply(); });
}

bool COptPageUartCtrl::OnInitDialog() {
  PropertyPage::OnInitDialog();
  Language().TranslateDialog("COptPageUartCtrl", *this);
  auto* device = Item<ui::ComboBox>(kDevice);
  device->ResetContent();
  device->AddString("RS485");
  device->AddString("RS232");
  device->SetCurSel(0);
  auto* baud = Item<ui::ComboBox>(kBaud);
  baud->ResetContent();
  for (const char* rate : {"2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"}) {
    baud->AddString(rate);
  }
  loaded_ = ReadRecord(user_, kReadType, record_, 8);
  // Without a record read an apply would write zeros over the device.
  GetDlgItem(kApply)->EnableWindow(loaded_);
  if (!loaded_) {
    MessageBox(Language().GetString("获取串口信息失败!"));
    return true;
  }
  ShowPort();
  return true;
}

void COptPageUartCtrl::ShowPort() {
  const int port = Item<ui::ComboBox>(kDevice)->GetCurSel();
  auto* baud = Item<ui::ComboBox>(kBaud);
  if (!loaded_ || port < 0) {
    baud->SetCurSel(-1);
    return;
  }
  SelectCode(baud, record_[static_cast<size_t>(port) * 4 + 3]);
}

void COptPageUartCtrl::OnApply() {
  const int port = Item<ui::ComboBox>(kDevice)->GetCurSel();
  if (!loaded_ || port < 0) return;
  Record record = record_;
  // Without a chosen rate the port keeps the rate read.
  StoreSelection(Item<ui::ComboBox>(kBaud), record, static_cast<size_t>(port) * 4 + 3);
  if (!WriteRecord(user_, kWriteType, record)) {
    MessageBox(Language().GetString("设置串口信息失败!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
    return;
  }
  record_ = record;
  MessageBox(Language().GetString("保存成功!"), "", ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace qel::config
