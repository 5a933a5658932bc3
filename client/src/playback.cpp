// Remote playback and download: the open and stop exports, the receive run of
// CPlayBack, seeking, play control through the player, the overlay and the
// application's callbacks.
#include "playback.h"

#include <cstring>

#include "QELPlayer.h"
#include "proto/commands.h"
#include "sdk_state.h"

namespace qel::client {
namespace {

// Clears the low bits so an offset or length rounds down to a whole block, which only works
// because kPlaybackBlock is a power of two. With a block of 0x20000, 0x35000 becomes 0x20000.
constexpr uint64_t kBlockMask = ~static_cast<uint64_t>(kPlaybackBlock - 1);
constexpr int kPlayerBufferCount = 25;
constexpr DWORD kCodeRefused = 255;  // codes from here on are refused

#pragma pack(push, 1)
// The body sent with CMD_PLAYBACK_OPEN. It is packed so that its bytes go out exactly as laid out,
// and the asserts below pin the size to 32 and fix where start, length and mode sit.
struct DVR_PLAYBACK_REQUEST {
  uint32_t key1;
  uint32_t key2;
  uint64_t start;   // a multiple of 0x20000
  uint64_t length;  // a multiple of 0x20000, not 0
  uint32_t reserved;
  uint8_t mode;     // PlaybackMode
  uint8_t zero[3];
};
#pragma pack(pop)
static_assert(sizeof(DVR_PLAYBACK_REQUEST) == 32);
static_assert(offsetof(DVR_PLAYBACK_REQUEST, start) == 8);
static_assert(offsetof(DVR_PLAYBACK_REQUEST, length) == 16);
static_assert(offsetof(DVR_PLAYBACK_REQUEST, mode) == 28);

// The position status of a receive that did not return the whole block.
int32_t RunStatus(int io) {
  // Any value other than the three named results, such as a partial count, falls to
  // DVR_PLAYBACK_POS_OTHER.
  switch (io) {
    case kIoTimeout: return DVR_PLAYBACK_POS_TIMEOUT;
    case kIoError: return DVR_PLAYBACK_POS_SOCKET;
    case kIoClosed: return DVR_PLAYBACK_POS_CLOSED;
    default: return DVR_PLAYBACK_POS_OTHER;
  }
}

}  // namespace

// The base is built first, so session->Handle() is read before the move into session_ empties the
// pointer.
CPlayBack::CPlayBack(std::shared_ptr<CDVRSession> session, PlaybackMode mode)
    : CListedObject(session->Handle()),
      session_(std::move(session)),
      mode_(mode),
      blockSize_(mode == PlaybackMode::Analysis ? kAnalysisBlock : kPlaybackBlock) {
  osd_.maskShow = 0;  // the overlay has the time and title lines only
}

// Close returns at once when StopPlayBack has already closed the object, so nothing is stopped
// twice.
CPlayBack::~CPlayBack() { Close(); }

// Reads key1_ and key2_, so OpenRange must have stored them first. A seek calls this again with a
// new offset and the same keys. The id is written only on success.
DWORD CPlayBack::RequestOpen(uint64_t offset, uint64_t length, uint32_t* id) {
  DVR_PLAYBACK_REQUEST request{};
  request.key1 = key1_;
  request.key2 = key2_;
  request.start = offset;
  request.length = length;
  request.mode = static_cast<uint8_t>(mode_);
  CommandReply reply;
  const DWORD result = session_->Request(proto::CMD_PLAYBACK_OPEN, &request, sizeof request, &reply);
  if (result == 0) *id = reply.U32At(0);
  return result;
}

void CPlayBack::WritePlayBackHeader() {
  RecordHeaderFields fields;
  // Only ByName gets "ZMP"; every other mode, Analysis downloads included, gets "ZMT".
  fields.subMagic = mode_ == PlaybackMode::ByName ? "ZMP" : "ZMT";
  fields.deviceIp = session_->Ip();
  fields.dataPort = dataPort_;
  fields.transport = 2;  // TCP
  fields.transportExtra = 0;
  fields.channelName = "CHAN0";
  // header_ is the one stream header every consumer gets: the player stream, the download file,
  // the save file and the data callback's first call.
  FillRecordFileHeader(header_, fields);
}

// Clearing closing_ makes a failed receive of this new run count as a failure again after a stop
// or seek set it.
DWORD CPlayBack::Connect(uint64_t runStart, uint64_t runLength, uint32_t id) {
  if (!data_.Connect(session_->Ip(), dataPort_)) return DVR_ERR_CONNECT;
  playbackId_ = id;
  runStart_ = runStart;
  runLength_ = runLength;
  closing_ = false;
  return 0;
}

DWORD CPlayBack::OpenPlayer(HWND window) {
  // A seek opens a fresh player. The one the stopped run was feeding is released first, so only
  // one port is held.
  if (port_ >= 0) {
    QEL_PLAYER_Stop(port_);
    QEL_PLAYER_ReleaseSysPort(port_);
    port_ = -1;
  }
  const int port = QEL_PLAYER_AllocSysPort();
  if (port < 0) return DVR_ERR_PLAYER;
  // The port is stored before OpenStream, so a failed stream open still leaves it for Close to
  // release.
  port_ = port;  // released by the next opening or the destruction
  if (!QEL_PLAYER_OpenStream(port, header_, kRecordFileHeaderSize, kPlayerBufferCount)) return DVR_ERR_PLAYER;
  window_ = window;
  // The object's address is the user value that DrawOsd and WndHook cast back. Close releases the
  // port, so the player cannot call into a destroyed object.
  QEL_PLAYER_RigisterDrawFun(port, &CPlayBack::DrawOsd, reinterpret_cast<intptr_t>(this));
  {
    // The application's window hook follows the view onto the new player.
    std::lock_guard<std::recursive_mutex> lk(hookMu_);
    if (hookFn_ != nullptr) QEL_PLAYER_RigisterWndHookFun(port, &CPlayBack::WndHook, reinterpret_cast<intptr_t>(this));
  }
  return QEL_PLAYER_Play(port, window) ? 0 : DVR_ERR_PLAYER;
}

DWORD CPlayBack::StartRun(int32_t position) {
  // The id must be the first bytes on the data connection. A short send fails the start before any
  // thread exists, so StopRun has nothing to join.
  const uint32_t id = playbackId_;  // little-endian on the wire, as in memory
  if (data_.Send(&id, sizeof id) != static_cast<int>(sizeof id)) return DVR_ERR_RECV;
  // After a seek this is the target per-mille, so the position reads the target until the first
  // block arrives.
  position_ = position;
  stopRequest_ = false;
  const uint64_t runStart = runStart_;
  const uint64_t runLength = runLength_;
  // The run bounds are copied into the lambda, so the thread does not depend on the fields a later
  // Connect overwrites.
  thread_ = std::thread([this, runStart, runLength] { ReceiveProc(runStart, runLength); });
  return 0;
}

// The port and keys are stored before RequestOpen because it reads them. The range is kept only
// once the device accepts it, because positions and seeks are measured against it.
DWORD CPlayBack::OpenRange(const Range& range, uint32_t* id) {
  dataPort_ = range.dataPort;
  key1_ = range.key1;
  key2_ = range.key2;
  const DWORD result = RequestOpen(range.start, range.length, id);
  if (result != 0) return result;
  rangeStart_ = range.start;
  rangeLength_ = range.length;
  WritePlayBackHeader();
  return 0;
}

// Steps run in order and the first failure is returned. Finish then closes whatever the earlier
// steps opened.
DWORD CPlayBack::OpenPlayback(const Range& range, HWND window) {
  uint32_t id = 0;
  DWORD result = OpenRange(range, &id);
  if (result != 0) return result;
  result = Connect(range.start, range.length, id);
  if (result == 0) result = OpenPlayer(window);
  if (result == 0) result = StartRun(0);
  return result;
}

// A download never opens a player, so port_ stays -1. ReportFinished, ReportFailed and Control use
// that to tell it from a playback.
DWORD CPlayBack::OpenDownload(const Range& range, const char* saveFile) {
  uint32_t id = 0;
  DWORD result = OpenRange(range, &id);
  if (result != 0) return result;
  // The file starts with the stream header; a file whose header cannot be
  // written is refused here rather than failing at the first block.
  if (saveFile != nullptr && !download_.Start(saveFile, header_, kRecordFileHeaderSize)) {
    return DVR_ERR_FILE_CREATE;
  }
  result = Connect(range.start, range.length, id);
  if (result == 0) result = StartRun(0);
  return result;
}

void CPlayBack::StopRun() {
  // Set first, so a loop that still gets its block ends at its next check.
  stopRequest_ = true;
  if (thread_.joinable()) {
    // Set before the shutdown, so the failed receive the shutdown causes is not reported as a
    // failure of the run.
    closing_ = true;
    data_.Shutdown();  // wakes a receive blocked on the socket
    const int port = port_;
    if (port >= 0) {
      // Releases a receive thread waiting for room in the player's queue, also a paused one.
      QEL_PLAYER_StopInput(port);
      QEL_PLAYER_ResetDisplayBuf(port);
      QEL_PLAYER_PlayControl(port, PLAY_CONTROL_NORMAL);
    }
    // The thread is joined before the socket is closed, so the thread never receives on a closed
    // socket.
    thread_.join();
    data_.Close();
  }
  // Also when no run was started: an opening that failed after creating the
  // file leaves nothing open.
  download_.Stop();
}

void CPlayBack::Close() {
  // Makes Close safe to call from both StopPlayBack and the destructor.
  if (closed_) return;
  closed_ = true;
  StopRun();
  // Stopped after StopRun, so no thread writes to the save file once it is closed.
  save_.Stop();
  if (port_ >= 0) {
    QEL_PLAYER_Stop(port_);
    QEL_PLAYER_ReleaseSysPort(port_);
    port_ = -1;
  }
  data_.Close();
}

// ---- the receive run ---------------------------------------------------------------------

void CPlayBack::ReceiveProc(uint64_t runStart, uint64_t runLength) {
  try {
    ReceiveRun(runStart, runLength);
  } catch (...) {
    PrintWorkerException(Handle());
  }
}

void CPlayBack::ReceiveRun(uint64_t runStart, uint64_t runLength) {
  // One buffer per run, reused for every block; each block goes to every
  // consumer from it. The thread blocks in the receive (a stop wakes it by
  // shutting the socket down) and ends once the run has finished or failed.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[blockSize_]);
  // With a run shorter than one block, the single receive asks for just the run's length.
  const uint64_t chunk = std::min<uint64_t>(runLength, blockSize_);
  // The bytes of the range that lie before this run: 0 for the first run, and the seek offset
  // minus rangeStart_ after a seek.
  const uint64_t before = runStart - rangeStart_;
  uint64_t received = 0;
  while (!stopRequest_) {
    const uint64_t remaining = runLength - received;
    // Reaching the run's length is success. The position then reads kPositionDone and the
    // application is told.
    if (remaining == 0) {
      position_ = kPositionDone;
      ReportFinished();
      return;
    }
    const int len = static_cast<int>(std::min(remaining, chunk));
    const int n = data_.RecvExact(buffer.get(), len);
    if (n != len) {
      // A stop or seek closing the connection is no failure of the run.
      if (!closing_) ReportFailed(RunStatus(n));
      return;
    }
    received += static_cast<uint64_t>(len);
    // The position is scaled over the whole range, not the run. With kPositionDone of 1000 and a
    // range of 0x400000, a seek to 500 starts at 0x200000; after one 0x20000 block it reads
    // (0x200000+0x20000)*1000/0x400000 = 531.
    position_ = static_cast<int32_t>((before + received) * kPositionDone / rangeLength_);
    // A failed download write ends the run as failed. Other consumers never fail here.
    if (!Deliver(buffer.get(), static_cast<uint32_t>(len))) {
      ReportFailed(DVR_PLAYBACK_POS_OTHER);
      return;
    }
  }
}

// Each block goes, in order, to the download file, the save file, the player queue and the
// application's data callback.
bool CPlayBack::Deliver(const uint8_t* block, uint32_t n) {
  // A download whose file cannot be written has failed: it is reported, not
  // carried on without its file.
  if (download_.WriteThrough(block, n) == CRecordSaver::StepResult::WriteFailed) return false;
  // A playback's save file that cannot be written is closed and the playback
  // goes on. No notice: the download notices name downloads, and the
  // application learns of it from the debug channel.
  if (save_.WriteThrough(block, n) == CRecordSaver::StepResult::WriteFailed) {
    const int error = save_.WriteError();
    QEL_CLIENT_DEBUG(2, "this=%p, the save file could not be written (%s) and is closed", Handle(),
                     error != 0 ? std::strerror(error) : "nothing written");
  }
  const int port = port_;
  if (port >= 0) QEL_PLAYER_InputData(port, block, static_cast<int>(n), 0);
  std::lock_guard<std::recursive_mutex> lk(dataMu_);
  if (dataFn_ != nullptr) {
    // Clearing the flag before the call means one header per callback change, even if the callback
    // sets a new callback from inside.
    if (headerDue_) {
      headerDue_ = false;
      dataFn_(Handle(), DVR_DATA_STREAM_HEADER, header_, kRecordFileHeaderSize, dataUser_);
    }
    dataFn_(Handle(), DVR_DATA_PLAYBACK, block, static_cast<int32_t>(n), dataUser_);
  }
  return true;
}

void CPlayBack::ReportFinished() {
  // An object with a player port gets the playback notice, and a download gets the download
  // notice.
  NotifyApp(port_ >= 0 ? DVR_NOTIFY_PLAYBACK_DONE : DVR_NOTIFY_DOWN_DONE, Handle());
}

void CPlayBack::ReportFailed(int32_t status) {
  // The position holds the failure status instead of a per-mille, so GET_POS and
  // QEL_DVR_DownFileGetPos report why the run ended.
  position_ = status;
  QEL_CLIENT_DEBUG(2, "this=%p, the run failed, status %d", Handle(), status);
  NotifyApp(port_ >= 0 ? DVR_NOTIFY_PLAYBACK_ERROR : DVR_NOTIFY_DOWN_ERROR, Handle());
}

// ---- seeking and play control ------------------------------------------------------------

BOOL CPlayBack::Seek(LONG perMille) {
  // Negative values wrap to large unsigned ones and are refused with the out-of-range values; for
  // example, -1 becomes 0xFFFFFFFF.
  const uint32_t v = static_cast<uint32_t>(perMille);
  // A download writing its file cannot seek, since its file must hold the range in order.
  if (download_.Saving() || v > static_cast<uint32_t>(kPositionDone)) return FALSE;
  // The old run is stopped before any new request, so there is at most one receive thread and one
  // data connection.
  StopRun();
  if (v == static_cast<uint32_t>(kPositionDone)) {
    // The end of the range: nothing is left to ask the device for (a range
    // of length 0 is not a valid request), so the playback finishes here.
    position_ = kPositionDone;
    ReportFinished();
    SetLastErr(0);
    return TRUE;
  }
  // For example, with kPositionDone of 1000, v of 500 and a range of 0x400000, the offset is
  // rangeStart_ + 0x200000, which is already whole.
  uint64_t offset = rangeStart_ + rangeLength_ * v / kPositionDone;
  offset &= kBlockMask;
  // rangeStart_ and rangeLength_ are whole blocks and v is below kPositionDone, so the rounded
  // offset lies below the end and newLength is at least one block.
  const uint64_t newLength = (rangeStart_ + rangeLength_ - offset) & kBlockMask;
  uint32_t id = 0;
  DWORD result = RequestOpen(offset, newLength, &id);
  if (result == 0) result = Connect(offset, newLength, id);
  // Uses the window from the first opening; OpenPlayer swaps the old player port for a new one.
  if (result == 0) result = OpenPlayer(window_);
  if (result == 0) result = StartRun(static_cast<int32_t>(v));
  return StoreResult(result);
}

BOOL CPlayBack::Control(DWORD code, LONG value, LONG* out) {
  // Refused codes are rejected before the port check, so they set DVR_ERR_PARAM even for a
  // download.
  if (code >= kCodeRefused) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  const int port = port_;
  // A download has no player, so every accepted code, GET_POS included, returns FALSE for it
  // without setting an error.
  if (port < 0) return FALSE;
  switch (code) {
    case DVR_PLAYBACK_SOUND_ON:
      return QEL_PLAYER_PlaySound(port);
    case DVR_PLAYBACK_SOUND_OFF:
      // The player's sound off takes no port.
      return QEL_PLAYER_StopSound();
    case DVR_PLAYBACK_SET_VOLUME:
      return QEL_PLAYER_SetVolume(port, value);
    case DVR_PLAYBACK_SEEK:
      return Seek(value);
    case DVR_PLAYBACK_GET_POS:
      if (out != nullptr) *out = position_;
      return TRUE;
    case DVR_PLAYBACK_GET_PLAYED_TIME:
      if (out != nullptr) *out = QEL_PLAYER_GetPlayedTime(port);
      return TRUE;
    case DVR_PLAYBACK_GET_TOTAL_TIME: {
      if (out == nullptr) return TRUE;
      // Asks the device to turn the byte offsets 0 to rangeLength_ into times; the total is the
      // difference of the two times it returns.
      DVR_FILE_CONVERT convert{};
      convert.dwDirection = 0;  // offsets to times
      convert.qwStartOffset = 0;
      convert.qwEndOffset = rangeLength_;
      if (!QEL_DVR_FindFileConvert(session_->Handle(), key1_, key2_, &convert)) return FALSE;
      *out = static_cast<LONG>(convert.dwEndTime - convert.dwStartTime);
      return TRUE;
    }
    case DVR_PLAYBACK_GET_PLAYED_FRAMES:
      if (out != nullptr) *out = QEL_PLAYER_GetPlayedFrames(port);
      return TRUE;
    default:
      // The named cases are matched first, so only other codes up to PLAY_CONTROL_IFRAMES reach
      // the player.
      if (code <= PLAY_CONTROL_IFRAMES) return QEL_PLAYER_PlayControl(port, static_cast<int>(code));
      return TRUE;  // codes without an action
  }
}

// ---- saving and callbacks ----------------------------------------------------------------

BOOL CPlayBack::SaveData(const char* path) {
  // Starts a copy of the playback while it runs; Deliver writes each later block to it, after the
  // header given here.
  return save_.Start(path, header_, kRecordFileHeaderSize) ? TRUE : FALSE;
}

void CPlayBack::StopSave() { save_.Stop(); }

void CPlayBack::SetDataCallback(DVR_REALDATA_CALLBACK callback, void* user) {
  // The flag changes under the same lock as the callback, so that the header
  // it asks for goes to the new callback.
  std::lock_guard<std::recursive_mutex> lk(dataMu_);
  // Only a changed callback gets the header again. Setting the same callback twice does not repeat
  // it.
  if (callback != dataFn_) headerDue_ = true;
  dataFn_ = callback;
  dataUser_ = user;
}

void CPlayBack::SetWndHook(DVR_WNDHOOK_CALLBACK callback, void* user) {
  {
    std::lock_guard<std::recursive_mutex> lk(hookMu_);
    hookFn_ = callback;
    hookUser_ = user;
  }
  if (callback != nullptr) {
    // Registers on the current port; OpenPlayer registers again on each new port a seek opens.
    QEL_PLAYER_RigisterWndHookFun(port_, &CPlayBack::WndHook, reinterpret_cast<intptr_t>(this));
  } else {
    QEL_PLAYER_RigisterWndHookFun(port_, nullptr, 0);
  }
}

void CPlayBack::SetDrawCallback(DVR_DRAW_CALLBACK callback, void* user) {
  std::lock_guard<std::recursive_mutex> lk(drawMu_);
  drawFn_ = callback;
  drawUser_ = user;
}

void QEL_CALL CPlayBack::DrawOsd(int port, HDC dc, unsigned int osdTime, int width, int height, intptr_t user) {
  // user is the object's address, registered in OpenPlayer.
  auto* self = reinterpret_cast<CPlayBack*>(user);
  // The title is the channel name the recorded stream carries.
  const char* name = QEL_PLAYER_GetChannelName(port);
  // The title is refreshed on every draw from the stream being played, so it follows the stream
  // after a seek.
  self->osd_.SetName(name != nullptr ? name : "");
  OsdPicture picture;
  picture.time = osdTime;  // a negative time (top bit set) draws no time line
  picture.width = width;
  picture.height = height;
  picture.timeLine = true;
  DrawLiveOsd(dc, self->osd_, picture);
  // The application draws over the built-in overlay. The lock keeps SetDrawCallback from swapping
  // the callback and its user value mid-call.
  std::lock_guard<std::recursive_mutex> lk(self->drawMu_);
  if (self->drawFn_ != nullptr) self->drawFn_(self->Handle(), dc, width, height, self->drawUser_);
}

void QEL_CALL CPlayBack::WndHook(int, HWND* window, intptr_t user) {
  auto* self = reinterpret_cast<CPlayBack*>(user);
  std::lock_guard<std::recursive_mutex> lk(self->hookMu_);
  if (self->hookFn_ != nullptr) self->hookFn_(self->Handle(), window, self->hookUser_);
}

// ---- exports ---------------------------------------------------------------------------

namespace {

// Only objects listed as playbacks are found, so a handle that is being stopped or that failed to
// open yields nullptr.
std::shared_ptr<CPlayBack> CheckPlayBack(const void* handle) {
  return CheckHandleAs<CPlayBack>(ListKind::Playback, handle);
}

// Looks the session up and rounds the range; nullptr (and the error) when
// either is refused.
std::shared_ptr<CDVRSession> CheckOpening(DVR_USER_HANDLE user, WORD dataPort, DWORD key1, DWORD key2,
                                          uint64_t start, uint64_t length, CPlayBack::Range* range) {
  std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  range->dataPort = dataPort;
  range->key1 = key1;
  range->key2 = key2;
  // Both values round down to whole blocks. With a block of 0x20000, a length of 0x1FFFF becomes 0
  // and is refused below.
  range->start = start & kBlockMask;
  range->length = length & kBlockMask;
  if (range->length == 0) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  return session;
}

// Lists an opened object, or closes it and stores the failure.
DVR_PLAYBACK_HANDLE Finish(const std::shared_ptr<CPlayBack>& playback, DWORD result) {
  // A failed opening is closed here and never listed, so the application gets no handle for it.
  if (result != 0) {
    playback->Close();
    SetLastErr(result);
    return nullptr;
  }
  // Listed only after every step succeeded, so lookups never see a half-opened object.
  Registry().Add(ListKind::Playback, playback);
  SetLastErr(0);
  return playback->Handle();
}

DVR_PLAYBACK_HANDLE DownFile(DVR_USER_HANDLE user, WORD dataPort, DWORD key1, DWORD key2, uint64_t start,
                             uint64_t length, const char* saveFile, PlaybackMode mode) {
  CPlayBack::Range range;
  std::shared_ptr<CDVRSession> session = CheckOpening(user, dataPort, key1, key2, start, length, &range);
  if (!session) return nullptr;
  auto playback = std::make_shared<CPlayBack>(session, mode);
  return Finish(playback, playback->OpenDownload(range, saveFile));
}

BOOL StopPlayBack(DVR_PLAYBACK_HANDLE handle) {
  // Removed before closing, so other exports stop finding the handle while the close waits for the
  // receive thread.
  std::shared_ptr<CListedObject> playback = Registry().Remove(ListKind::Playback, handle);
  if (!playback) {
    SetLastErr(UnknownHandleError(ListKind::Playback));
    return FALSE;
  }
  playback->Close();
  SetLastErr(0);
  return TRUE;
}

BOOL SetOsdLine(DVR_PLAYBACK_HANDLE handle, OsdLine& (CPlayBack::*line)(), BOOL show, const POINT* position,
                const COLORREF* colour) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  ((*playback).*line)().Set(show, position, colour);
  return TRUE;
}

BOOL SetDataCallBack(DVR_PLAYBACK_HANDLE handle, DVR_REALDATA_CALLBACK callback, void* user) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  playback->SetDataCallback(callback, user);
  return TRUE;
}

}  // namespace

}  // namespace qel::client

using namespace qel::client;

extern "C" {

QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_PlayBackByName(DVR_USER_HANDLE user, WORD dataPort, DWORD key1,
                                                              DWORD key2, uint64_t start, uint64_t length,
                                                              HWND window, DWORD /*reserved*/) {
  CPlayBack::Range range;
  std::shared_ptr<CDVRSession> session = CheckOpening(user, dataPort, key1, key2, start, length, &range);
  if (!session) return nullptr;
  // Unlike the downloads, this opens a player on the window and starts at position 0.
  auto playback = std::make_shared<CPlayBack>(session, PlaybackMode::ByName);
  return Finish(playback, playback->OpenPlayback(range, window));
}

QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_DownFileByName(DVR_USER_HANDLE user, WORD dataPort, DWORD key1,
                                                              DWORD key2, uint64_t start, uint64_t length,
                                                              const char* saveFile) {
  return DownFile(user, dataPort, key1, key2, start, length, saveFile, PlaybackMode::ByName);
}

QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_AlgDownFileByName(DVR_USER_HANDLE user, WORD dataPort,
                                                                 DWORD key1, DWORD key2, uint64_t start,
                                                                 uint64_t length, const char* saveFile) {
  // Analysis downloads receive in kAnalysisBlock pieces and write the "ZMT" header.
  return DownFile(user, dataPort, key1, key2, start, length, saveFile, PlaybackMode::Analysis);
}

QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_PlayBackByTime(DVR_USER_HANDLE, DWORD, DWORD, DWORD,
                                                              const void* startTime, const void* endTime, DWORD,
                                                              DWORD) {
  if (startTime == nullptr || endTime == nullptr) SetLastErr(DVR_ERR_PARAM);
  return nullptr;
}

QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_DownFileByTime(DVR_USER_HANDLE, DWORD, DWORD, DWORD,
                                                              const void* startTime, const void* endTime,
                                                              const char* saveFile) {
  if (startTime == nullptr || endTime == nullptr || saveFile == nullptr) SetLastErr(DVR_ERR_PARAM);
  return nullptr;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackStop(DVR_PLAYBACK_HANDLE handle) { return StopPlayBack(handle); }

QEL_EXPORT BOOL QEL_CALL QEL_DVR_DownFileStop(DVR_PLAYBACK_HANDLE handle) { return StopPlayBack(handle); }

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackControl(DVR_PLAYBACK_HANDLE handle, DWORD code, LONG value, LONG* out) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  return playback->Control(code, value, out);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackRefresh(DVR_PLAYBACK_HANDLE handle) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  return QEL_PLAYER_RefreshPlay(playback->PlayerPort());
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackSaveData(DVR_PLAYBACK_HANDLE handle, const char* path) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  if (path == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  return playback->SaveData(path);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackStopSave(DVR_PLAYBACK_HANDLE handle) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  playback->StopSave();
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackGetOsdTime(DVR_PLAYBACK_HANDLE handle, SYSTEMTIME* time) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  if (time == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  // The player's overlay time is a Unix time, converted to the application's SYSTEMTIME.
  return UnixToSystemTime(QEL_PLAYER_GetOSDTime(playback->PlayerPort()), time);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackSetOSDTimePara(DVR_PLAYBACK_HANDLE handle, BOOL show,
                                                       const POINT* position, const COLORREF* colour) {
  return SetOsdLine(handle, &CPlayBack::TimeLine, show, position, colour);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackSetOSDTitlePara(DVR_PLAYBACK_HANDLE handle, BOOL show,
                                                        const POINT* position, const COLORREF* colour) {
  return SetOsdLine(handle, &CPlayBack::TitleLine, show, position, colour);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackCaptureBMPPicture(DVR_PLAYBACK_HANDLE handle, const char* path) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  return QEL_PLAYER_CaptureBMPPicture(playback->PlayerPort(), path);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackSetDataCallBack(DVR_PLAYBACK_HANDLE handle,
                                                        DVR_REALDATA_CALLBACK callback, void* user) {
  return SetDataCallBack(handle, callback, user);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_DownSetDataCallBack(DVR_PLAYBACK_HANDLE handle, DVR_REALDATA_CALLBACK callback,
                                                    void* user) {
  return SetDataCallBack(handle, callback, user);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackWndHookFunc(DVR_PLAYBACK_HANDLE handle, DVR_WNDHOOK_CALLBACK callback,
                                                    void* user) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  playback->SetWndHook(callback, user);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackDrawFunc(DVR_PLAYBACK_HANDLE handle, DVR_DRAW_CALLBACK callback,
                                                 void* user) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  if (!playback) return FALSE;
  playback->SetDrawCallback(callback, user);
  return TRUE;
}

QEL_EXPORT int QEL_CALL QEL_DVR_DownFileGetPos(DVR_PLAYBACK_HANDLE handle) {
  std::shared_ptr<CPlayBack> playback = CheckPlayBack(handle);
  // An unknown handle gives -1. Otherwise the result is the per-mille position, or the failure
  // status ReportFailed stored.
  if (!playback) return -1;
  return playback->Position();
}

}  // extern "C"
