// The exports of QELPlayer. Every export that takes a port follows the same
// rules: a port outside 0..255 stores PLAYER_ERR_PARAM, a port without a player
// stores PLAYER_ERR_PORT_EMPTY, and otherwise the player's own answer is
// returned (a refusal by the player stores no error).
#include <cpuid.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "QELPlayer.h"
#include "base_player.h"
#include "export_guard.h"
#include "frame_record.h"
#include "player_core.h"
#include "port_table.h"
#include "qel/sound_out.h"
#include "qel/text.h"

using qel::player::CPortTable;
using qel::player::Guarded;
using qel::player::CQELBasePlayer;
using qel::player::PortPlayer;
using qel::player::Ports;
using qel::player::SetLastError;

namespace {

// Silences the port that has the sound and clears the sound port. Returns the
// output's stop result, 0 when that port has no player any more, and -1 when
// no port has the sound.
int StopSoundPort() {
  // The sound port is cleared with one atomic exchange, so of two threads stopping at once only
  // one sees the port and stops its output; the other gets -1.
  int port = Ports().SoundPort().exchange(-1);
  if (!CPortTable::ValidPort(port)) return -1;
  std::shared_ptr<CQELBasePlayer> player = Ports().Get(port);
  // The port may have been stopped since it took the sound; then 0 is returned without touching
  // any output.
  if (!player) return 0;
  return player->Sound().Stop() ? 1 : 0;
}

constexpr unsigned int kSdkVersion = 0x01010075;  // 1.1.117

// The change log, one entry per build (UTF-8 here, handed out as GBK).
constexpr const char* kChangeLog[] = {
    "1.播放端口表与系统端口分配",
    "1.帧记录与录像文件头检查",
    "1.帧队列与数据环形缓冲区",
    "1.码流输入与等待I帧",
    "1.丢帧检测与允许丢帧数",
    "1.MPEG-4视频解码器接入播放器",
    "1.YV12转RGB32缩放显示\n2.显示缓冲帧数设置",
    "1.按帧率与序号控制播放节奏",
    "1.暂停、单帧、慢放与快放",
    "1.只播放I帧与不限速播放",
    "1.解码回调与分离回调",
    "1.画图回调与窗口挂钩",
    "1.智能分析叠加图形",
    "1.BMP抓图\n2.抓图失败不留下残缺文件",
    "1.分辨率变化时重建解码器",
    "1.文件结束消息",
    "1.显示缓冲在大帧时也能开始播放\n2.队列满时丢帧按丢失处理",
    "1.版本与更新说明查询\n2.默认录像文件头",
};

const std::string& ChangeLogGbk() {
  // Built once on the first call, using the language's thread-safe initialization of a local
  // static. The string is allocated and never freed, so the returned c_str pointer stays valid for
  // the rest of the process, even while statics are destroyed at exit.
  static const std::string* text = [] {
    std::string utf8;
    int build = 100;
    for (const char* entry : kChangeLog) {
      if (!utf8.empty()) utf8 += "\n\n";
      // Entries are numbered from Build 100 in array order, so the 18 entries run from Build 100
      // to Build 117, each block separated by a blank line.
      utf8 += "Build " + std::to_string(build++) + "\n";
      utf8 += entry;
    }
    auto gbk = qel::Utf8ToGbk(utf8);
    // When the GBK conversion fails, the UTF-8 text is handed out instead of nothing.
    return new std::string(gbk ? *gbk : utf8);
  }();
  return *text;
}

}  // namespace

extern "C" {

QEL_PLAYER_API unsigned int QEL_CALL QEL_PLAYER_GetSDKVersion(void) { return kSdkVersion; }

QEL_PLAYER_API const char* QEL_CALL QEL_PLAYER_GetSDKUpdateInfos(void) {
  return ChangeLogGbk().c_str();
}

QEL_PLAYER_API unsigned int QEL_CALL QEL_PLAYER_IsSupport(void) {
  // The renderer presents through the window registry, decodes into a YV12
  // picture and converts and scales it in software in both directions.
  unsigned int bits = PLAYER_SUPPORT_DISPLAY | PLAYER_SUPPORT_YV12 | PLAYER_SUPPORT_BLIT |
                      PLAYER_SUPPORT_BLIT_FOURCC | PLAYER_SUPPORT_SHRINK_X |
                      PLAYER_SUPPORT_SHRINK_Y | PLAYER_SUPPORT_STRETCH_X |
                      PLAYER_SUPPORT_STRETCH_Y;
  // A usable sound device: a sound output opens (and closes again at once).
  qel::SetSoundDebugPrinter(&qel::player::PlayerDebug());
  // A no-op callback is enough here: only whether the output opens matters.
  if (qel::OpenSoundOutput([](uint8_t*, uint32_t) {})) bits |= PLAYER_SUPPORT_SOUND;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  // CPUID leaf 1 reports feature flags in EDX, where bit 25 is SSE and bit 23 is MMX. When the
  // leaf is not available, neither bit is added.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    if (edx & (1u << 25)) bits |= PLAYER_SUPPORT_SSE;
    if (edx & (1u << 23)) bits |= PLAYER_SUPPORT_MMX;
  }
  return bits;
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_DDrawDeviceGetCount(void) {
  // Pictures are presented through the platform's window registry: one display.
  return 1;
}

// Selecting a display device succeeds whatever the arguments, since there is only the one display.
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_DDrawDeviceSet(int, int) { return 1; }

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_SetDebugPara(int level, int rangeFlag) {
  qel::player::PlayerDebug().SetPara(level, rangeFlag);
  // Returns the level as passed, not a value read back from the debug printer.
  return level;
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetLastError(void) { return qel::player::LastError(); }

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_SetLastError(int code) {
  SetLastError(code);
  // Any code is stored as given, and the call always reports success.
  return 1;
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_AllocSysPort(void) {
  int port = Ports().AllocSysPort();
  // The negative port is handed back to the caller unchanged, along with the stored error.
  if (port < 0) SetLastError(PLAYER_ERR_NO_FREE_PORT);
  return port;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_ReleaseSysPort(int port) {
  if (!Ports().ReleaseSysPort(port)) {
    // Every failure of the table's release is reported as PLAYER_ERR_PARAM.
    SetLastError(PLAYER_ERR_PARAM);
    return FALSE;
  }
  return TRUE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_OpenStream(int port, const void* header, int headerLen,
                                                  int bufCount) {
  // Every bad argument stores the same PLAYER_ERR_PARAM before any player is built. This covers a
  // header of the wrong size or content, a display-buffer count outside
  // kMinDisplayBuf..kMaxDisplayBuf and a port outside 0..255.
  if (header == nullptr || headerLen != QEL_PLAYER_HEADER_SIZE ||
      bufCount < static_cast<int>(CQELBasePlayer::kMinDisplayBuf) ||
      bufCount > static_cast<int>(CQELBasePlayer::kMaxDisplayBuf) ||
      !qel::player::CheckRecordFileHeader(header) || !CPortTable::ValidPort(port)) {
    SetLastError(PLAYER_ERR_PARAM);
    return FALSE;
  }
  // An exception while building or storing the player returns FALSE with no error stored.
  return Guarded(FALSE, [&]() -> BOOL {
    auto player = std::make_shared<CQELBasePlayer>(port, header);
    // The buffer count is set before the player goes into the port table, so no other export can
    // reach the player with the default count.
    player->SetDisplayBufNumber(bufCount);
    Ports().Open(port, std::move(player));
    return TRUE;
  });
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_Play(int port, HWND hwnd) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  // An exception thrown while starting play becomes FALSE instead of leaving the exported
  // function.
  return Guarded(FALSE, [&]() -> BOOL { return player->Play(hwnd); });
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_Stop(int port) {
  if (!CPortTable::ValidPort(port)) {
    SetLastError(PLAYER_ERR_PARAM);
    return FALSE;
  }
  // Taking the player out of the table first means no later export on this port finds it while it
  // shuts down. An empty port still returns TRUE.
  std::shared_ptr<CQELBasePlayer> player = Ports().Take(port);
  // A caller still inside InputData on this player is released here and drops
  // the last reference on its way out.
  if (player) player->Shutdown();
  return TRUE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_InputData(int port, const void* data, int length,
                                                 int reserved) {
  (void)reserved;
  auto player = PortPlayer(port);
  return player && player->InputData(data, length);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_StopInput(int port) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  player->StopInput();
  return TRUE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_ResetDisplayBuf(int port) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  player->ResetDisplayBuf();
  return TRUE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetDisplayBufNumber(int port, int count) {
  auto player = PortPlayer(port);
  return player && player->SetDisplayBufNumber(count);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_PlayControl(int port, int code) {
  auto player = PortPlayer(port);
  return player && player->PlayControl(code);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RefreshPlay(int port) {
  auto player = PortPlayer(port);
  return player && player->RefreshPlay();
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetPlayStat(int port) {
  if (!CPortTable::ValidPort(port)) {
    SetLastError(PLAYER_ERR_PARAM);
    // An out-of-range port answers 255 and an empty port 0, so the two cases can be told apart
    // from the result alone.
    return 255;
  }
  auto player = PortPlayer(port);
  return player ? player->Mode() : 0;
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetAllowLostFrame(int port) {
  auto player = PortPlayer(port);
  return player ? player->AllowLostFrame() : 0;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetAllowLostFrame(int port, int count) {
  auto player = PortPlayer(port);
  return player && player->SetAllowLostFrame(count);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetFileEndMsg(int port, HWND window, UINT message) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  player->SetFileEndMsg(window, message);
  return TRUE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterDecCallBackFun(int port, PlayerDecCallBackFun fn,
                                                              intptr_t user) {
  auto player = PortPlayer(port);
  return player && player->SetDecodeCallback(fn, user);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterDemuxCallBackFun(int port,
                                                                PlayerDemuxCallBackFun fn,
                                                                intptr_t user) {
  auto player = PortPlayer(port);
  return player && player->SetDemuxCallback(fn, user);
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetCurFrameRate(int port) {
  auto player = PortPlayer(port);
  return player ? player->CurFrameRate() : 0;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_GetPictureSize(int port, int* width, int* height) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  player->PictureSize(width, height);
  return TRUE;
}

QEL_PLAYER_API void QEL_CALL QEL_PLAYER_DiskMakeFileHeader(void* header) {
  // A null buffer is ignored without any error, since the export has no result to report it with.
  if (header != nullptr) qel::player::MakeDefaultRecordHeader(header);
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterDrawFun(int port, PlayerDrawFun fn,
                                                       intptr_t user) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  player->Render().SetDrawFun(fn, user);
  return TRUE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_RigisterWndHookFun(int port, PlayerWndHookFun fn,
                                                          intptr_t user) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  player->Render().SetWndHookFun(fn, user);
  return TRUE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_CaptureBMPPicture(int port, const char* path) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  if (path == nullptr) return FALSE;  // a refusal of the call: no error is stored
  return Guarded(FALSE, [&]() -> BOOL { return player->CaptureBmp(path); });
}

QEL_PLAYER_API unsigned int QEL_CALL QEL_PLAYER_GetOSDTime(int port) {
  auto player = PortPlayer(port);
  return player ? player->OsdTime() : 0;
}

QEL_PLAYER_API const char* QEL_CALL QEL_PLAYER_GetChannelName(int port) {
  // The text lives in the player and stays valid until the port is stopped or reopened.
  auto player = PortPlayer(port);
  return player ? player->ChannelName() : nullptr;
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetPlayedTime(int port) {
  auto player = PortPlayer(port);
  return player ? player->PlayedTime() : 0;
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetPlayedFrames(int port) {
  auto player = PortPlayer(port);
  return player ? player->PlayedFrames() : 0;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_PlaySound(int port) {
  auto player = PortPlayer(port);
  if (!player) return FALSE;
  // Asking for the sound on the port that already has it keeps it playing as it is, without a
  // restart.
  if (Ports().SoundPort().load() == port) return TRUE;
  // Any other port loses the sound first, and StopSoundPort leaves the sound port at -1. So when
  // Start fails below, no port has the sound.
  StopSoundPort();
  // Without a sound output the call still succeeds; the port just stays silent.
  if (player->Sound().Start()) Ports().SoundPort() = port;
  return TRUE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_StopSound(void) {
  int result = StopSoundPort();
  // With no port holding the sound, the call stores PLAYER_ERR_PARAM yet still returns TRUE.
  // Otherwise it returns the output's stop result, 1 or 0.
  if (result < 0) {
    SetLastError(PLAYER_ERR_PARAM);
    return TRUE;
  }
  return result;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_SetVolume(int port, int volume) {
  auto player = PortPlayer(port);
  return player && player->Sound().SetVolume(volume);
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_GetVolume(int port) {
  auto player = PortPlayer(port);
  // Unlike most getters here, a missing player gives -1, not 0.
  return player ? player->Sound().GetVolume() : -1;
}

}  // extern "C"
