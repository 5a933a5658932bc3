// The about box: versions of the libraries and the demo's build date.
#include "QELPlayer.h"
#include "demo_dialogs.h"
#include "qel/ui/services.h"

namespace qel::demo {

namespace {

using ui::Kind;

// Ids only need to be unique within this template; 1135 is used again in the alarm view.
enum : int { IDC_PLAYER_VERSION = 1141, IDC_CLIENT_VERSION = 1142, IDC_BUILD = 1143, IDC_PUBLISH = 1144,
             IDC_UPDATE_INFO = 1135 };

// The static texts with their own ids are placeholders that OnInitDialog overwrites. The update
// button is created hidden.
const ui::DialogTemplate kAbout = {100, "About QELDemo", 235, 100, {
    {Kind::Static, ui::IDC_STATIC, "QELDemo, Version 1.0", 10, 8, 150, 10},
    {Kind::Static, ui::IDC_STATIC, "Publish Version:", 10, 24, 70, 10},
    {Kind::Static, IDC_PUBLISH, "Outside Pubish Name", 85, 24, 140, 10},
    {Kind::Static, ui::IDC_STATIC, "QELPlayer.dll:", 10, 38, 70, 10},
    {Kind::Static, IDC_PLAYER_VERSION, "QELPlayer.dll File Version", 85, 38, 140, 10},
    {Kind::Static, ui::IDC_STATIC, "QELClient.dll:", 10, 52, 70, 10},
    {Kind::Static, IDC_CLIENT_VERSION, "QELClient.dll File Version", 85, 52, 140, 10},
    {Kind::Static, ui::IDC_STATIC, "Demo Build:", 10, 66, 70, 10},
    {Kind::Static, IDC_BUILD, "Demo Build Date", 85, 66, 140, 10},
    {Kind::Button, IDC_UPDATE_INFO, "UpdateInfo", 10, 80, 50, 14, ui::kHidden},
    {Kind::Button, ui::IDOK, "OK", 175, 80, 50, 14, ui::kDefault},
}};

}  // namespace

// Top byte, next byte, then the whole low 16 bits: 0x01020003 gives "1.2.3" and 0x0102FFFF gives
// "1.2.65535".
std::string VersionText(uint32_t version) {
  return std::to_string(version >> 24) + "." + std::to_string((version >> 16) & 0xFF) + "." +
         std::to_string(version & 0xFFFF);
}

CAboutDlg::CAboutDlg() : Dialog(&kAbout) {
  // Shows the client library's update notes first, then the player's, in two message boxes.
  OnCommand(IDC_UPDATE_INFO, [this] {
    MessageBox(QEL_DVR_GetSDKUpdateInfos());
    MessageBox(QEL_PLAYER_GetSDKUpdateInfos());
  });
}

bool CAboutDlg::OnInitDialog() {
  SetDlgItemText(IDC_PLAYER_VERSION, VersionText(QEL_PLAYER_GetSDKVersion()));
  SetDlgItemText(IDC_CLIENT_VERSION, VersionText(QEL_DVR_GetSDKVersion()));
  SetDlgItemText(IDC_PUBLISH, QEL_DVR_GetSDKPubishName());
  // The date and time when this file was compiled, e.g. "May  6 2026 08:30:00".
  SetDlgItemText(IDC_BUILD, std::string(__DATE__) + " " + __TIME__);
  return Dialog::OnInitDialog();
}

}  // namespace qel::demo
