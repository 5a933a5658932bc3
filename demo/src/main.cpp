// QELDemo: logs in to the devices of "config.ini", shows their live video in
// a grid of up to 64 windows and lists their notifications and alarms.
#include <cstdio>
#include <cstring>

#include "QELClient.h"
#include "device_list.h"
#include "main_dlg.h"
#include "qel/ui/dialog.h"
#include "qel/ui/services.h"

namespace {

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: QELDemo [--help]\n"
               "Shows the live video, alarms and settings of the devices in its device list.\n"
               "  --help   this text\n"
               "Settings (environment):\n"
               "  QEL_DEMO_CONFIG       the device list file (default: config.ini beside the program\n"
               "                        when one stands there, else $XDG_CONFIG_HOME/qel/config.ini,\n"
               "                        ~/.config/qel/config.ini when XDG_CONFIG_HOME is not set)\n"
               "  QEL_ASSIST_KEY        the 16-character cipher key the devices use\n"
               "  QEL_SECRET_KEY_FILE   the key that protects the stored passwords\n"
               "                        (default $XDG_CONFIG_HOME/qel/secret.key)\n"
               "  QEL_SOUND_CAPTURE_DEVICE  the ALSA microphone of talks (default 'default')\n"
               "  DISPLAY, WAYLAND_DISPLAY  the display the window is shown on;\n"
               "  QT_QPA_PLATFORM=offscreen runs it without a screen\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qel::demo;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage(stdout);
      return 0;
    }
    std::fprintf(stderr, "QELDemo: unexpected argument %s\n", argv[i]);
    Usage(stderr);
    return 2;
  }
  if (!qel::ui::EnsureApplication()) {
    std::fprintf(stderr,
                 "QELDemo: no display to show the window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY "
                 "(Wayland) is set. Start it in a graphical session, or with QT_QPA_PLATFORM=offscreen "
                 "to run it without a screen.\n");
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
