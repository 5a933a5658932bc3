// The preview selection dialog: device, channel, transport and stream.
#include <arpa/inet.h>

#include "demo_dialogs.h"
#include "demo_texts.h"
#include "qel/socket.h"

namespace qel::demo {

namespace {

using ui::Kind;

enum : int {
  IDC_DEVICE = 1157,
  IDC_CHANNEL = 1158,
  IDC_TCP = 1159,
  IDC_RTP = 1160,
  IDC_MAIN_STREAM = 1161,
  IDC_SUB_STREAM = 1162,
  IDC_PUSH = 1163,
  IDC_FETCH = 1164,
  IDC_LOCAL_IP = 1165,
};

const ui::DialogTemplate kPreviewSel = {112, "选择预览设备及通道", 200, 132, {
    {Kind::Static, ui::IDC_STATIC, "DVR设备:", 10, 12, 40, 10},
    {Kind::Combo, IDC_DEVICE, "", 55, 10, 135, 100},
    {Kind::Static, ui::IDC_STATIC, "DVR通道:", 10, 30, 40, 10},
    {Kind::Combo, IDC_CHANNEL, "", 55, 28, 135, 100},
    {Kind::Radio, IDC_TCP, "TCP", 55, 48, 40, 10, ui::kGroup},
    {Kind::Radio, IDC_RTP, "RTP", 100, 48, 40, 10},
    {Kind::Radio, IDC_MAIN_STREAM, "主码流", 55, 62, 40, 10, ui::kGroup | ui::kDisabled},
    {Kind::Radio, IDC_SUB_STREAM, "子码流", 100, 62, 40, 10, ui::kDisabled},
    {Kind::Radio, IDC_PUSH, "主动", 55, 76, 40, 10, ui::kGroup | ui::kDisabled},
    {Kind::Radio, IDC_FETCH, "被动", 100, 76, 40, 10, ui::kDisabled},
    {Kind::Static, ui::IDC_STATIC, "本 地 IP:", 10, 92, 40, 10},
    {Kind::Edit, IDC_LOCAL_IP, "", 55, 90, 135, 13, ui::kReadOnly},
    {Kind::Button, ui::IDOK, "确 认", 55, 110, 50, 15, ui::kDefault},
    {Kind::Button, ui::IDCANCEL, "取 消", 115, 110, 50, 15},
}};

}  // namespace

// The device combo refills the channel list on each change, and the channel combo enables both
// stream radios only when an entry after the first is chosen (index above 0), so with channel 1
// picked they stay disabled; both transport radios share one handler.
CPreviewSelDlg::CPreviewSelDlg(CDvrConnManager* list) : Dialog(&kPreviewSel), list_(list) {
  OnNotify(ui::CBN_SELCHANGE, IDC_DEVICE, [this] { FillChannels(); });
  OnNotify(ui::CBN_SELCHANGE, IDC_CHANNEL, [this] {
    const bool notFirst = Item<ui::ComboBox>(IDC_CHANNEL)->GetCurSel() > 0;
    GetDlgItem(IDC_MAIN_STREAM)->EnableWindow(notFirst);
    GetDlgItem(IDC_SUB_STREAM)->EnableWindow(notFirst);
  });
  OnCommand(IDC_TCP, [this] { TransportClicked(); });
  OnCommand(IDC_RTP, [this] { TransportClicked(); });
}

bool CPreviewSelDlg::OnInitDialog() {
  deviceIndex_ = 0;
  channel_ = 0;
  auto* devices = Item<ui::ComboBox>(IDC_DEVICE);
  for (int i = 0; i < list_->Count(); ++i) {
    const tagDVR_CONNINFO* d = list_->Device(i);
    // Devices without a login handle are skipped, so a combo position need not equal the record's
    // index; the index stored as item data is what FillChannels and OnOK read back.
    if (!d->loginHandle) continue;
    // The item keeps the record's index: two records may not be told apart by address.
    const int item = devices->AddString(FieldText(d->ip));
    devices->SetItemData(item, static_cast<uintptr_t>(i));
  }
  if (devices->GetCount() > 0) devices->SetCurSel(0);
  FillChannels();
  return Dialog::OnInitDialog();
}

void CPreviewSelDlg::FillChannels() {
  auto* channels = Item<ui::ComboBox>(IDC_CHANNEL);
  channels->ResetContent();
  auto* devices = Item<ui::ComboBox>(IDC_DEVICE);
  const int sel = devices->GetCurSel();
  // With no device selected (index -1, as with an empty list), d is null, the channel list is left
  // empty and localIp_ keeps whatever it held before.
  const tagDVR_CONNINFO* d = sel >= 0 ? list_->Device(static_cast<int>(devices->GetItemData(sel))) : nullptr;
  if (d) {
    // Channels are listed from 1, so list index 0 is channel 1; OnOK turns the index back into a
    // channel number by adding 1.
    for (int c = 1; c <= d->chanNum; ++c) channels->AddString("通道" + std::to_string(c));
    if (d->chanNum > 0) channels->SetCurSel(0);
    // The local address the device reaches: the first of this PC's, or the
    // first on the device's own /24 network.
    const std::vector<uint32_t> local = LocalIPv4Addresses();
    in_addr device{};
    if (!local.empty()) {
      localIp_ = DottedIp(local.front());
      // If the device's ip text is not a dotted IPv4 address, the first local address is kept.
      if (inet_pton(AF_INET, d->ip, &device) == 1) {
        for (uint32_t a : local) {
          // Shifting both host-order addresses right by 8 compares their top 24 bits. For example,
          // local a.b.c.20 and device a.b.c.64 match and the local one is taken, while a.b.d.5
          // does not match and leaves the first local address.
          if ((ntohl(a) >> 8) == (ntohl(device.s_addr) >> 8)) {
            localIp_ = DottedIp(a);
            break;
          }
        }
      }
    } else {
      // With no local IPv4 address at all, the loopback text is shown.
      localIp_ = "127.0.0.1";
    }
  }
  UpdateData(false);
}

void CPreviewSelDlg::TransportClicked() {
  // The radios are read first so transportChoice_ holds the click. Then TCP (choice 0) selects
  // receive mode index 1 and RTP selects index 0, and the write puts that on the radios.
  UpdateData(true);
  recvModeChoice_ = transportChoice_ == 0 ? 1 : 0;
  UpdateData(false);
}

void CPreviewSelDlg::DoDataExchange(ui::DataExchange& dx) {
  dx.Radio(IDC_TCP, transportChoice_);
  dx.Radio(IDC_MAIN_STREAM, streamChoice_);
  dx.Radio(IDC_PUSH, recvModeChoice_);
  dx.Text(IDC_LOCAL_IP, localIp_);
}

void CPreviewSelDlg::OnOK() {
  if (!UpdateData(true)) return;
  auto* devices = Item<ui::ComboBox>(IDC_DEVICE);
  const int sel = devices->GetCurSel();
  // No device selection gives -1, and no channel selection gives channel_ 0 (-1 + 1).
  deviceIndex_ = sel >= 0 ? static_cast<int>(devices->GetItemData(sel)) : -1;
  channel_ = Item<ui::ComboBox>(IDC_CHANNEL)->GetCurSel() + 1;
  // Only radio index 1 (RTP) maps to RTP; any other value, including -1, gives TCP.
  transport_ = transportChoice_ == 1 ? DVR_TRANSPORT_RTP : DVR_TRANSPORT_TCP;
  EndDialog(ui::IDOK);
}

}  // namespace qel::demo
