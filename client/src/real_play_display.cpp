// The display side of a live view: the OSD drawn in the player's drawing
// callback, the application's drawing and window-hook callbacks chained behind
// the library's own, capture and sound passed to the player port, saving the
// stream to a record file, and their exports.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "QELPlayer.h"
#include "live_osd.h"
#include "proto/records.h"
#include "qel/draw.h"
#include "qel/osd_icons.h"
#include "qel/timeconv.h"
#include "real_play.h"
#include "sdk_state.h"

namespace qel::client {
namespace {

// CIF picture size. Mask and icon coordinates are given in it, and the drawing scales them to the
// picture's real size.
constexpr int kCifWidth = 352;
constexpr int kCifHeight = 288;
// This is the cover-mode value that follows a channel entry's areas. Only this value makes
// RefreshLiveOsd take the areas as masks.
constexpr uint8_t kCoverModeMasked = 2;
constexpr uint32_t kAreaSize = 20;  // DVR_VIDEO_AREA
// Both forms of an entry start like the short one: the name, then the first cover area.
constexpr uint32_t kNameOffset = offsetof(proto::CHANNEL_CONFIG_ENTRY, name);
constexpr uint32_t kAreasOffset = offsetof(proto::CHANNEL_CONFIG_ENTRY, coverArea);
// Icon positions in CIF coordinates. DrawIcon multiplies them by the picture's whole-number scale.
constexpr int kRecordIconX = 320;
constexpr int kTalkIconX = 20;
constexpr int kIconY = 240;

// Reads a 32-bit word in host byte order from any alignment. The memcpy avoids an unaligned load
// from the config bytes.
uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A cover area: 32-bit left, top, bottom, then the right edge in the low 16
// bits of the fourth word.
RECT AreaRect(const uint8_t* area) {
  // For a fourth word of 0x00010160, only the low half counts: right = 0x160 = 352.
  RECT r;
  r.left = static_cast<LONG>(U32(area));
  r.top = static_cast<LONG>(U32(area + 4));
  r.bottom = static_cast<LONG>(U32(area + 8));
  r.right = static_cast<LONG>(U32(area + 12) & 0xFFFF);
  return r;
}

void DrawIcon(HDC dc, const ImageView& icon, int x, int y, int sx, int sy) {
  // Position and size are both multiplied by the scale. At 704x576 (sx = sy = 2), the record icon
  // at (320,240) lands at (640,480), drawn at twice its size.
  StretchBlt(dc, x * sx, y * sy, icon.width * sx, icon.height * sy, icon, 0, 0, icon.width, icon.height);
}

}  // namespace

// ---- OSD state -------------------------------------------------------------------------

void LiveOsd::SetMask(int index, const RECT& r) {
  // Stored as left, top, right, bottom. Mask reads them back in the same order into RECT.
  masks_[index][0] = r.left;
  masks_[index][1] = r.top;
  masks_[index][2] = r.right;
  masks_[index][3] = r.bottom;
}

RECT LiveOsd::Mask(int index) const {
  return RECT{masks_[index][0], masks_[index][1], masks_[index][2], masks_[index][3]};
}

// The buffer is cleared first so a shorter name leaves no tail of the previous one. At most
// kOsdNameSize bytes are copied. The lock keeps the drawing thread's Name from seeing a
// half-written name.
void LiveOsd::SetName(const char* field) {
  std::lock_guard<std::mutex> lk(nameMu_);
  std::memset(name_, 0, sizeof name_);
  std::memcpy(name_, field, strnlen(field, kOsdNameSize));
}

// Copies the whole buffer under the same lock, so the caller's buffer must be at least as large as
// name_. DrawLiveOsd passes kOsdNameSize + 1 bytes.
void LiveOsd::Name(char* out) const {
  std::lock_guard<std::mutex> lk(nameMu_);
  std::memcpy(out, name_, sizeof name_);
}

// Called from the player's drawing callback for each picture. Masks are filled first, then time,
// title and icons, so text and icons lie over the masks.
void DrawLiveOsd(HDC dc, const LiveOsd& osd, const OsdPicture& picture) {
  SetBkMode(dc, TRANSPARENT);

  // Masks need both the application's switch (maskShow) and a masked cover mode in the cached
  // channel config (maskActive, set by RefreshLiveOsd).
  if (osd.maskShow != 0 && osd.maskActive != 0) {
    const COLORREF color = osd.maskColor;
    // Without the multi-mask capability, only the first area is drawn. This matches the single
    // area RefreshLiveOsd reads from the short entry.
    const int count = picture.allMasks ? kOsdMaskCount : 1;
    for (int i = 0; i < count; ++i) {
      // CIF coordinates, doubled on a side that is exactly twice CIF.
      RECT r = osd.Mask(i);
      // Only an exact doubling is scaled. At 704x576, a mask (10,20)-(100,80) becomes
      // (20,40)-(200,160). At any other size the CIF coordinates are used as they stand.
      if (picture.width == 2 * kCifWidth) {
        r.left *= 2;
        r.right *= 2;
      }
      if (picture.height == 2 * kCifHeight) {
        r.top *= 2;
        r.bottom *= 2;
      }
      FillRect(dc, r, color);
    }
  }

  SYSTEMTIME st{};
  // The time line needs a positive channel (see PlayerDrawProc). A time with the top bit set, or
  // one the conversion rejects, draws no time at all.
  if (osd.time.show != 0 && picture.timeLine && (picture.time & 0x80000000u) == 0 &&
      UnixToSystemTime(picture.time, &st)) {
    char text[48];  // room for any 16-bit field values
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    SetTextColor(dc, osd.time.color);
    TextOut(dc, osd.time.x, osd.time.y, text);
  }

  if (osd.title.show != 0) {
    char name[kOsdNameSize + 1];
    // The name is copied under its lock because the worker's RefreshLiveOsd may rewrite it while
    // the player draws.
    osd.Name(name);
    SetTextColor(dc, osd.title.color);
    TextOutGbk(dc, osd.title.x, osd.title.y, name);
  }

  // Integer scale: 704/352 gives 2, and a 1280-wide picture gives 3.
  const int sx = picture.width / kCifWidth;
  const int sy = picture.height / kCifHeight;
  if (osd.recordIcon != 0) DrawIcon(dc, RecordIcon(), kRecordIconX, kIconY, sx, sy);
  if (osd.talkIcon != 0) DrawIcon(dc, TalkIcon(), kTalkIconX, kIconY, sx, sy);
}

// Runs for each accepted frame on the worker. When the source snapshot equals the last one, it
// returns at once. The cached config is therefore only copied after a change of generation,
// channel, channel count or multi-mask capability.
void RefreshLiveOsd(LiveOsd& osd, const CDVRSession& session, int channel) {
  // The generation is read before the copy: a write in between raises it, and
  // the next refresh reads again.
  const LiveOsd::Source source{true, session.ChannelConfigGeneration(), channel, session.ChannelCount(),
                               session.Capability(kCapMultiMask) != 0};
  if (source == osd.refreshedFrom) return;
  osd.refreshedFrom = source;
  const bool oneChannel = source.channelCount == 1;
  // A channel of 0 or below has no entry of its own. The exception is a one-channel device, where
  // entry 1 still gives the title below.
  if (channel <= 0 && !oneChannel) return;
  const bool extended = source.extended;
  const uint32_t size = extended ? proto::kChannelConfigExSize : proto::kChannelConfigSize;
  // The config's first 4 bytes are not part of any entry. The rest is split evenly over
  // kChannelConfigEntries entries.
  const uint32_t entrySize = (size - 4) / proto::kChannelConfigEntries;
  uint8_t config[proto::kChannelConfigExSize];
  // When the cache cannot supply the config, the name and masks stay as they were. refreshedFrom
  // is already updated, so the same source is not tried again until something changes.
  if (!session.CachedChannelConfig(config, size)) return;
  // Entry c (1-based) starts at (c-1)*entrySize. Its name sits at kNameOffset in both forms.
  auto name = [&](int c) { return reinterpret_cast<const char*>(config + (c - 1) * entrySize + kNameOffset); };

  if (channel > static_cast<int>(proto::kChannelConfigEntries)) {
    osd.maskActive = 0;  // no entry: the name stays as opened, no mask
  } else if (channel > 0) {
    const uint8_t* entry = config + (channel - 1) * entrySize;
    const int areas = extended ? kOsdMaskCount : 1;
    osd.SetName(name(channel));
    // The byte right after the last area holds the cover mode. In the short form it is at
    // kAreasOffset + 20; in the extended form it comes after kOsdMaskCount areas.
    if (entry[kAreasOffset + areas * kAreaSize] == kCoverModeMasked) {
      for (int i = 0; i < areas; ++i) osd.SetMask(i, AreaRect(entry + kAreasOffset + i * kAreaSize));
      osd.maskActive = 1;
    } else {
      osd.maskActive = 0;
    }
  }
  // On a one-channel device the title always comes from entry 1, whatever channel number the view
  // has.
  if (oneChannel) osd.SetName(name(1));
}

// ---- CRealPlay: OSD, callbacks, saving ---------------------------------------------

void CRealPlay::RefreshOsd() { RefreshLiveOsd(osd_, *session_, Channel()); }

// The user value is the CRealPlay registered in SetDrawCallback. The library's OSD is drawn before
// the application's callback, so the application can draw over it.
void QEL_CALL CRealPlay::PlayerDrawProc(int, HDC dc, unsigned int osdTime, int width, int height,
                                        intptr_t user) {
  auto* self = reinterpret_cast<CRealPlay*>(user);
  OsdPicture picture;
  picture.time = osdTime;
  picture.width = width;
  picture.height = height;
  picture.allMasks = self->session_->Capability(kCapMultiMask) != 0;
  picture.timeLine = self->Channel() > 0;
  DrawLiveOsd(dc, self->osd_, picture);
  // The lock is recursive, so an application callback that calls SetDrawCallback from inside the
  // drawing does not deadlock on this thread.
  std::lock_guard<std::recursive_mutex> lk(self->drawMu_);
  if (self->drawCallback_ != nullptr) self->drawCallback_(self->Handle(), dc, width, height, self->drawUser_);
}

// Same shape as the drawing procedure: the application's hook runs under hookMu_ with the view's
// handle.
void QEL_CALL CRealPlay::PlayerHookProc(int, HWND* window, intptr_t user) {
  auto* self = reinterpret_cast<CRealPlay*>(user);
  std::lock_guard<std::recursive_mutex> lk(self->hookMu_);
  if (self->hookCallback_ != nullptr) self->hookCallback_(self->Handle(), window, self->hookUser_);
}

// The player calls back with this object as its user value until the port is
// stopped, which the stop sequence does before the object goes away.
void CRealPlay::SetDrawCallback(DVR_DRAW_CALLBACK callback, void* user) {
  {
    std::lock_guard<std::recursive_mutex> lk(drawMu_);
    drawCallback_ = callback;
    drawUser_ = user;
  }
  // A null callback also removes the library's procedure from the port, so the player stops
  // calling back.
  std::lock_guard<std::mutex> pk(portMu_);
  QEL_PLAYER_RigisterDrawFun(playerPort_.load(), callback != nullptr ? &PlayerDrawProc : nullptr,
                             reinterpret_cast<intptr_t>(this));
}

void CRealPlay::SetWndHookCallback(DVR_WNDHOOK_CALLBACK callback, void* user) {
  {
    std::lock_guard<std::recursive_mutex> lk(hookMu_);
    hookCallback_ = callback;
    hookUser_ = user;
  }
  std::lock_guard<std::mutex> pk(portMu_);
  QEL_PLAYER_RigisterWndHookFun(playerPort_.load(), callback != nullptr ? &PlayerHookProc : nullptr,
                                reinterpret_cast<intptr_t>(this));
}

void CRealPlay::SaveRecord(const uint8_t* record, uint32_t length) {
  // A talk's records are written as they come, a live stream's buffered up to its key frames.
  const CRecordSaver::StepResult result =
      IsTalk() ? saver_.WriteThrough(record, length) : saver_.Step(record, length);
  // This log line is the only report of a failed write here. The worker goes on delivering frames
  // to the player and the data callback.
  if (result == CRecordSaver::StepResult::WriteFailed) {
    QEL_CLIENT_DEBUG(1, "this=%p, writing the save file failed: saving ended", Handle());
  }
}

// False means the saver could not write the last buffered data. That result goes back to
// QEL_DVR_StopSaveRealData.
bool CRealPlay::StopSaving() {
  if (saver_.Stop()) return true;
  QEL_CLIENT_DEBUG(1, "this=%p, the save file's last data could not be written", Handle());
  return false;
}

namespace {
// Looks up a live or talk handle. It returns an empty pointer on a miss, and each export then
// returns before touching the player.
std::shared_ptr<CRealPlay> LiveView(const void* handle) {
  return CheckHandleAs<CRealPlay>(ListKind::RealPlay, handle);
}
}  // namespace

}  // namespace qel::client

using namespace qel::client;

extern "C" {

// The OSD setters only change the view's LiveOsd. The next picture's drawing callback applies the
// new values.
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetOSDTimePara(DVR_REAL_HANDLE handle, BOOL show, const POINT* position,
                                                const COLORREF* colour) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  play->Osd().time.Set(show, position, colour);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetOSDTitlePara(DVR_REAL_HANDLE handle, BOOL show, const POINT* position,
                                                 const COLORREF* colour) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  play->Osd().title.Set(show, position, colour);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetOSDScenePara(DVR_REAL_HANDLE handle, BOOL show, const COLORREF* colour) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  // A nonzero show draws masks only where the channel config also marks them active. A null colour
  // keeps the current one.
  play->Osd().maskShow = show;
  if (colour != nullptr) play->Osd().maskColor = *colour;
  return TRUE;
}

// Unlike the BOOL exports, an unknown handle returns -2. A null pointer leaves that icon
// unchanged, and any nonzero value turns it on.
QEL_EXPORT int QEL_CALL QEL_DVR_SetIconState(DVR_REAL_HANDLE handle, const int* record, const int* talk) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return -2;
  if (record != nullptr) play->Osd().recordIcon = *record != 0;
  if (talk != nullptr) play->Osd().talkIcon = *talk != 0;
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_RegistDrawFunc(DVR_REAL_HANDLE handle, DVR_DRAW_CALLBACK callback, void* user) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  play->SetDrawCallback(callback, user);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_RegistWndHookFunc(DVR_REAL_HANDLE handle, DVR_WNDHOOK_CALLBACK callback,
                                                   void* user) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  play->SetWndHookCallback(callback, user);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_CaptureBMPPicture(DVR_REAL_HANDLE handle, const char* path) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  // The handle is checked before the path, so an unknown handle keeps the lookup's error. Only a
  // null path sets DVR_ERR_PARAM.
  if (path == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  return QEL_PLAYER_CaptureBMPPicture(play->PlayerPort(), path);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SaveRealData(DVR_REAL_HANDLE handle, const char* path) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  // A null path returns FALSE without setting an error. The saver starts from the view's 256-byte
  // stream header.
  if (!play || path == nullptr) return FALSE;
  return play->StartSaving(path) ? TRUE : FALSE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_StopSaveRealData(DVR_REAL_HANDLE handle) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  return play->StopSaving() ? TRUE : FALSE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetRealSaveStat(DVR_REAL_HANDLE handle) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  return play && play->Saving() ? TRUE : FALSE;
}

// Sound is played on this view's own player port. Closing takes no handle and goes straight to the
// player's stop.
QEL_EXPORT BOOL QEL_CALL QEL_DVR_OpenSound(DVR_REAL_HANDLE handle) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  return QEL_PLAYER_PlaySound(play->PlayerPort());
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_CloseSound(void) { return QEL_PLAYER_StopSound(); }

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVolume(DVR_REAL_HANDLE handle, int volume) {
  std::shared_ptr<CRealPlay> play = LiveView(handle);
  if (!play) return FALSE;
  return QEL_PLAYER_SetVolume(play->PlayerPort(), volume);
}

// Sound sharing between views is not offered.
static BOOL SoundShareUnsupported(LONG) { return FALSE; }
// All three return FALSE every time and ignore their value.
QEL_EXPORT BOOL QEL_CALL QEL_DVR_OpenSoundShare(LONG value) { return SoundShareUnsupported(value); }
QEL_EXPORT BOOL QEL_CALL QEL_DVR_CloseSoundShare(LONG value) { return SoundShareUnsupported(value); }
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetAudioShareMode(LONG value) { return SoundShareUnsupported(value); }

// Both DirectDraw device exports pass straight through to the player.
QEL_EXPORT int QEL_CALL QEL_DVR_DDrawDeviceGetCount(void) { return QEL_PLAYER_DDrawDeviceGetCount(); }

QEL_EXPORT int QEL_CALL QEL_DVR_DDrawDeviceSet(int value1, int value2) {
  return QEL_PLAYER_DDrawDeviceSet(value1, value2);
}

}  // extern "C"
