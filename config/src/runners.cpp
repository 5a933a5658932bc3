// The exports and the two ways of running the sheet: modally, and embedded
// in place of a window of the caller.
#include <QCoreApplication>
#include <QWidget>
#include <memory>

#include "QELConfig.h"
#include "app.h"
#include "language.h"
#include "option_context.h"
#include "prop_sheet.h"
#include "qel/ui/window_host.h"
#include "qel/window.h"
#include "runners.h"

namespace qel::config {

namespace {

// The owner of the embedded sheet and of the option context: freeing the
// manager frees the context, so the next run starts from a fresh one.
class COptionManage {
 public:
  virtual ~COptionManage() {
    // At unload after the host's Qt application has gone there is nothing
    // left to take the sheet's widgets down with; the objects stay with the process.
    if (QCoreApplication::instance() == nullptr) {
      (void)sheet.release();
    }
    sheet.reset();
    FreeOptionContext();
  }
  std::unique_ptr<COptPropSheet> sheet;
};

COptionManage& GlobalManager() {
  static COptionManage manager;
  return manager;
}

bool g_modalRun = false;

// The option context exists from load on, and the global manager with it.
[[maybe_unused]] const bool kContextAtLoad = (GlobalManager(), GetOptionContext() != nullptr);

void LayoutEmbeddedSheet(COptPropSheet* sheet) {
  QWidget* w = sheet->window();
  w->resize(w->width() + kShift, w->height());
  const int h = w->height();
  if (ui::Control* tree = sheet->GetDlgItem(kTreeId)) tree->MoveWindow(RECT{0, 0, kShift, h});
  if (ui::Control* note = sheet->GetDlgItem(kNoteId)) note->MoveWindow(RECT{kShift, h - 30, kShift + 450, h});
  if (ui::Control* back = sheet->GetDlgItem(kBackId)) back->ShowWindow(false);
}

bool CreateEmbeddedSheet(QWidget* host, COptPropSheet* sheet) {
  QWidget* parent = host->parentWidget();
  const QRect g = host->geometry();
  const RECT rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  host->hide();
  OPTION_CONTEXT* c = GetOptionContext();
  COptPropSheet::AddPages(c->userHandle, c->reserved, sheet);
  const bool created = sheet->CreateEmbedded(parent, rect);
  if (!created) return false;
  sheet->MoveWindow(rect);
  LayoutEmbeddedSheet(sheet);
  parent->update();
  return true;
}

}  // namespace

COptPropSheet* EmbeddedSheet() { return GlobalManager().sheet.get(); }

int RunConfigSheetModal(int startPage, bool topMost) {
  if (!LoadDeviceInfo()) return 0;
  OPTION_CONTEXT* c = GetOptionContext();
  COptPropSheet sheet(DeviceAddress(c->userHandle), std::max(startPage, 0));
  COptPropSheet::AddPages(c->userHandle, c->reserved, &sheet);
  sheet.SetTopMostFlag(topMost);
  return sheet.DoModal();
}

int RunConfigSheetEmbedded(int startPage, HWND hostWnd, bool topMost) {
  if (startPage < 0) startPage = 0;
  if (!LoadDeviceInfo()) return 0;
  OPTION_CONTEXT* c = GetOptionContext();
  QWidget* host = ui::WidgetFromHwnd(hostWnd);
  if (!host || !host->parentWidget()) return 0;
  const std::string caption = DeviceAddress(c->userHandle);
  std::unique_ptr<COptPropSheet>& held = GlobalManager().sheet;
  // A sheet made for another session (another device, or a session logged out
  // and in again) has that session's pages: it is made anew for this one.
  if (held && held->UserHandle() != c->userHandle) held.reset();
  if (!held) {
    held = std::make_unique<COptPropSheet>(caption, startPage);
    if (!CreateEmbeddedSheet(host, held.get())) {
      held.reset();
      return 0;
    }
  }
  held->SetActivePage(startPage);
  if (!held->HasWindow()) {
    // Its parent window went away since the last call: build it again in place of this host.
    held = std::make_unique<COptPropSheet>(caption, startPage);
    if (!CreateEmbeddedSheet(host, held.get())) {
      held.reset();
      return 0;
    }
  }
  held->SetTopMostFlag(topMost);
  if (ui::PropertyPage* page = held->GetActivePage(); page && page->HasWindow()) {
    for (const auto& control : page->Controls()) {
      if (auto* combo = dynamic_cast<ui::ComboBox*>(control.get())) combo->ResetContent();
    }
    page->OnInitDialog();
  }
  held->Invalidate();
  return 1;
}

bool ModalRunOpen() { return g_modalRun; }

int DoConfigByUserHandle(DVR_USER_HANDLE user, HWND hostWnd, int startPage, int langType, BOOL topMost,
                         const WORD* ports, DWORD resMask) {
  if (user == nullptr) return 0;
  // The option context belongs to the open modal run; a second run would free it under it.
  if (g_modalRun) return 0;
  if (!ui::EnsureApplication()) return 0;
  OPTION_CONTEXT* c = GetOptionContext();
  if (!c) return 0;
  c->userHandle = user;
  c->reserved = 0;
  c->langType = langType;
  for (int i = 0; i < 4; ++i) c->ports[i] = ports ? ports[i] : kDefaultPorts[i];
  c->resolutionMask = resMask ? resMask : kDefaultResolutionMask;
  if (hostWnd != nullptr) {
    if (!IsWindow(hostWnd)) return 0;
    QWidget* host = ui::WidgetFromHwnd(hostWnd);
    if (!host || !host->parentWidget()) return 0;
    return RunConfigSheetEmbedded(startPage, hostWnd, topMost != 0);
  }
  COptionManage local;
  g_modalRun = true;
  const int result = RunConfigSheetModal(startPage, topMost != 0);
  g_modalRun = false;
  return result != 0 ? 1 : 0;
}

}  // namespace qel::config

using namespace qel::config;

QEL_EXPORT int QEL_CALL QEL_CONFIG_DoConfigByUserHandle(DVR_USER_HANDLE userHandle, HWND hostWnd, int startPage,
                                                        int langType, BOOL topMost, const WORD* ports,
                                                        DWORD resMask) {
  return DoConfigByUserHandle(userHandle, hostWnd, startPage, langType, topMost, ports, resMask);
}

QEL_EXPORT int QEL_CALL QEL_CONFIG_DoConfigByRealHandle(DVR_REAL_HANDLE realHandle, HWND hostWnd, int startPage,
                                                        int langType, BOOL topMost, const WORD* ports,
                                                        DWORD resMask) {
  DVR_USER_HANDLE user = QEL_DVR_GetUserHandle(realHandle);
  if (user == nullptr) return 0;
  return DoConfigByUserHandle(user, hostWnd, startPage, langType, topMost, ports, resMask);
}

QEL_EXPORT int QEL_CALL QEL_CONFIG_DoConfig(const char* host, int port, const char* user, const char* password,
                                            int startPage, int langType, BOOL topMost, const WORD* ports,
                                            DWORD resMask) {
  if (ModalRunOpen()) return 0;
  DVR_USER_HANDLE handle = QEL_DVR_Login(host, static_cast<WORD>(port), user, password, nullptr);
  if (handle == nullptr) return 0;
  const int result = DoConfigByUserHandle(handle, nullptr, startPage, langType, topMost, ports, resMask);
  QEL_DVR_Logout(handle);
  return result;
}
