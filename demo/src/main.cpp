// QELDemo: logs in to the devices of "config.ini", shows their live video in
// a grid of up to 64 windows and lists their notifications and alarms.
#include <cstdio>

#include "QELClient.h"
#include "device_list.h"
#include "main_dlg.h"
#include "qel/ui/dialog.h"
#include "qel/ui/services.h"

int main() {
  using namespace qel::demo;
  if (!qel::ui::EnsureApplication()) {
    std::fprintf(stderr, "QELDemo: no display to show the window on\n");
    return 1;
  }
  qel::ui::SetAppName("QELDemo");
  // The result does not matter: a library started before stays started.
  QEL_DVR_InitSDK();
  CDvrConnManager* list = CDvrConnManager::GetInstance();
  DemoOptions options;
  std::string error, note;
  if (!list->LoadConfig(&error, &note)) {
    options.startNotes.push_back("设备列表 " + list->Path() + " 读取失败: " + error);
  } else {
    if (!note.empty()) options.startNotes.push_back("设备列表 " + list->Path() + ": " + note);
    // A password found in plain text is stored protected at once, not left
    // readable in the file until the list next changes.
    if (list->HadPlainPasswords() && !list->SaveConfig(&error)) {
      options.startNotes.push_back("设备列表 " + list->Path() + " 保存失败: " + error);
    }
  }
  {
    CQELDemoDlg dialog(list, options);
    dialog.DoModal();
  }
  CDvrConnManager::DeleteInstance();
  QEL_DVR_DeInitSDK();
  return 0;
}
