// Kit start and stop, last error, debug settings, notifications, wait settings,
// version texts and capability pass-through.
#include <vector>

#include "QELAssist.h"
#include "QELClient.h"
#include "QELPlayer.h"
#include "alarm_listener.h"
#include "audio_capture.h"
#include "handles.h"
#include "qel/window.h"
#include "release_notes.h"
#include "sdk_state.h"

using namespace qel::client;

QEL_EXPORT BOOL QEL_CALL QEL_DVR_InitSDK(void) {
  if (KitStarted()) {
    SetLastErr(DVR_ERR_REINIT);
    return FALSE;
  }
  // Sockets need no start-up on this platform, so DVR_ERR_SOCKET_INIT cannot occur.
  SetKitStarted(true);
  RefreshLocalIPv4();
  SetLastErr(0);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_DeInitSDK(void) {
  if (!KitStarted()) {
    SetLastErr(DVR_ERR_NOT_INIT);
    return FALSE;
  }
  CAudioCapture::Instance().Stop();
  SetLastErr(StopAlarmListener() ? 0 : DVR_ERR_LISTEN_OFF);

  // Every object leaves its list under the lists' lock, in the order objects
  // depend on one another; they are destroyed after the lock is released so that
  // no lookup of another thread waits on a device meanwhile.
  std::vector<std::shared_ptr<CListedObject>> objects;
  {
    HandleRegistry& reg = Registry();
    qel::LockGuard lk(reg.Lock());
    for (ListKind kind : {ListKind::Upgrade, ListKind::RealPlay, ListKind::Playback, ListKind::LogFind,
                          ListKind::FileFind, ListKind::FileFindEx, ListKind::Session}) {
      for (auto& object : reg.TakeAll(kind)) objects.push_back(std::move(object));
    }
  }
  for (auto& object : objects) object->Close();
  objects.clear();
  SetKitStarted(false);
  return TRUE;
}

QEL_EXPORT DWORD QEL_CALL QEL_DVR_GetLastError(void) { return LastError(); }

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetLastError(DWORD error) {
  SetLastErr(error);
  return TRUE;
}

QEL_EXPORT int QEL_CALL QEL_DVR_SetDebugPara(int level, int range) {
  ClientDebug().SetPara(level, range);
  return level;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_RegistMessage(HWND window, UINT message) {
  if (window != nullptr && !qel::IsWindow(window)) {
    SetLastErr(DVR_ERR_WND_HANDLE);
    return FALSE;
  }
  SetNotifyTarget(window, message);
  SetLastErr(0);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetConnectTime(DWORD timeoutMs, DWORD retries) {
  if (timeoutMs < kMinConnectTimeoutMs || timeoutMs > kMaxConnectTimeoutMs ||
      retries > kMaxConnectRetries) {
    SetLastErr(DVR_ERR_PARAM_RANGE);
    return FALSE;
  }
  SetWaitParams(timeoutMs, retries);
  SetLastErr(0);
  return TRUE;
}

QEL_EXPORT DWORD QEL_CALL QEL_DVR_GetSDKVersion(void) { return QEL_DVR_SDK_VERSION; }

QEL_EXPORT const char* QEL_CALL QEL_DVR_GetSDKPubishName(void) { return QEL_ASSIST_GetVersion(); }

QEL_EXPORT const char* QEL_CALL QEL_DVR_GetSDKUpdateInfos(void) { return ReleaseNotes(); }

QEL_EXPORT DWORD QEL_CALL QEL_DVR_IsSupport(void) { return QEL_PLAYER_IsSupport(); }
