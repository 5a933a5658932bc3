// Live preview: the start and stop exports and the receive worker of CRealPlay.
#include "real_play.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "QELPlayer.h"
#include "cmd_ptz.h"
#include "proto/commands.h"
#include "proto/stream_records.h"
#include "qel/clock.h"
#include "record_header.h"
#include "rtp_receiver.h"
#include "sdk_state.h"

namespace qel::client {
namespace {

constexpr uint64_t kSilenceMs = 30000;
// The worker wakes this often while nothing arrives, to check the silence and
// the stop flag; it blocks in poll in between.
constexpr int kPollMs = 200;
constexpr uint32_t kDeviceTypeWithChannelCheck = 6003;
constexpr uint32_t kDataOpeningKind = 2;
constexpr uint32_t kMaxReplyStreamId = 18;
constexpr uint32_t kMaxReplyStreamCount = 16;
constexpr uint32_t kDefaultBufferCount = 5;
constexpr DWORD kErrPlayer = 1100;
constexpr DWORD kErrDataConnect = 1051;
constexpr DWORD kErrMalformedReply = 1056;


void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

void CopyText(char* dst, size_t size, const char* src) {
  std::memset(dst, 0, size);
  if (src != nullptr) std::memcpy(dst, src, strnlen(src, size - 1));
}

const char* DropText(FrameAssembler::Drop why) {
  switch (why) {
    case FrameAssembler::Drop::OutOfStep: return "no frame header, bytes skipped";
    case FrameAssembler::Drop::CutShort: return "frame record cut short, bytes skipped";
    case FrameAssembler::Drop::TooLarge: return "frame record larger than the frame buffer, payload size";
    case FrameAssembler::Drop::BadChannel: return "frame record of an unknown channel";
    case FrameAssembler::Drop::BadType: return "frame record of an unknown type";
  }
  return "";
}

// The silence check of a receive loop: a silence is due once when no data has
// come for kSilenceMs since the last data (or the worker's start); data that
// comes again makes a later silence a new one.
class SilenceWatch {
 public:
  explicit SilenceWatch(uint64_t startMs) : lastData_(startMs) {}
  bool Due() {
    if (noticed_ || qel::NowMs() - lastData_ <= kSilenceMs) return false;
    noticed_ = true;
    return true;
  }
  void Data(uint64_t atMs) {
    lastData_ = atMs;
    noticed_ = false;
  }
  // The current silence has been reported.
  bool Noticed() const { return noticed_; }

 private:
  uint64_t lastData_;
  bool noticed_ = false;
};

}  // namespace

CRealPlay::CRealPlay(std::shared_ptr<CDVRSession> session, Mode mode)
    : CListedObject(session->Handle()), session_(std::move(session)), mode_(mode) {}

CRealPlay::~CRealPlay() { Close(); }

void CRealPlay::SetDataCallback(DVR_REALDATA_CALLBACK callback, void* user) {
  // The flag changes under the same lock as the callback, so that the header
  // it asks for goes to the new callback, never to the one being replaced.
  std::lock_guard<std::mutex> lk(dataMu_);
  if (callback != dataCallback_) headerPending_ = true;
  dataCallback_ = callback;
  dataUser_ = user;
}

void CRealPlay::BuildStreamHeader() {
  RecordHeaderFields fields;
  fields.subMagic = "ZMT";
  fields.deviceIp = deviceIp_;
  fields.dataPort = static_cast<uint16_t>(request_.dataPort);
  fields.transport = request_.transport == DVR_TRANSPORT_TCP   ? 2
                     : request_.transport == DVR_TRANSPORT_RTP ? 1
                                                               : 0;
  fields.channelName = channelName_;
  FillRecordFileHeader(streamHeader_, fields);
}

bool CRealPlay::OpenDisplay(const DVR_CLIENT_INFO& request) {
  CopyText(deviceIp_, sizeof deviceIp_, session_->Ip());
  if (deviceIp_[0] == '\0') return false;
  // Channel name: the title of the channel's entry in the cached channel
  // configuration (both forms keep it at offset 4 of an entry).
  const bool extended = session_->Capability(kCapMultiMask) != 0;
  const uint32_t configSize = extended ? proto::kChannelConfigExSize : proto::kChannelConfigSize;
  const uint32_t entrySize = (configSize - 4) / proto::kChannelConfigEntries;
  const int channel = session_->ChannelCount() == 1 ? 1 : request.channel;
  if (channel <= 0) {
    CopyText(channelName_, sizeof channelName_, "CHAN0");
  } else if (channel <= static_cast<int>(proto::kChannelConfigEntries)) {
    std::unique_ptr<uint8_t[]> config(new uint8_t[configSize]());
    if (session_->CachedChannelConfig(config.get(), configSize)) {
      std::memcpy(channelName_, config.get() + (channel - 1) * entrySize + 4, 16);
      channelName_[16] = '\0';
    }
  }
  BuildStreamHeader();
  osd_.SetName(channelName_);

  // A talk always has a player for the device's voice, shown in the window
  // when there is one.
  if (request.playWnd != nullptr || IsTalk()) {
    const int port = QEL_PLAYER_AllocSysPort();
    if (port < 0) return false;
    const uint32_t count = request.bufferCount >= 2 && request.bufferCount <= 50 ? request.bufferCount
                                                                                   : kDefaultBufferCount;
    if (!QEL_PLAYER_OpenStream(port, streamHeader_, kStreamHeaderSize, static_cast<int>(count))) {
      QEL_PLAYER_ReleaseSysPort(port);
      return false;
    }
    if (!QEL_PLAYER_Play(port, request.playWnd)) {
      QEL_PLAYER_Stop(port);
      QEL_PLAYER_ReleaseSysPort(port);
      return false;
    }
    playerPort_ = port;
    if (IsTalk()) QEL_PLAYER_PlaySound(port);
  }
  SetDataCallback(request.dataCallback, request.user);
  return true;
}

DWORD CRealPlay::OpenStream() {
  const bool push = request_.recvMode == 0;
  proto::STREAM_OPEN_REQUEST open{};
  open.channel = request_.channel;
  open.transport = request_.transport;  // as the caller gave it
  open.sessionId = session_->SessionId();
  if (push) {
    IPv4AddressBytes(localIp_, open.clientAddr);
    open.clientPort = static_cast<uint16_t>(request_.localPort);
  }
  open.subStream = request_.streamType != 0 ? 1 : 0;
  CommandReply reply;
  const DWORD result =
      session_->Request(IsTalk() ? proto::CMD_OPEN_TALK_STREAM : proto::CMD_OPEN_VIDEO_STREAM, &open, sizeof open, &reply);
  if (result != 0) return result;
  // A reply that names this session tells which stream the device opened for
  // it: that id is kept even when the rest of the reply is refused, so that the
  // clean-up's close reaches that stream. A reply naming another session says
  // nothing about ours; its id may be another client's stream, so the close
  // keeps the placeholder.
  const uint32_t streamId = reply.U32At(4);
  const bool ourSession = static_cast<int32_t>(reply.U32At(0)) == session_->SessionId();
  if (IsTalk()) {
    // Only a reply that names a stream gives the talk one; a shorter reply
    // leaves it without, so the clean-up stops no talk of another client.
    if (ourSession && reply.PayloadLength() >= 8) streamId_ = static_cast<int32_t>(streamId);
    if (!ourSession) return kErrMalformedReply;
    streamSessionId_ = session_->SessionId();
    return 0;
  }
  if (ourSession) streamId_ = static_cast<int32_t>(streamId);
  if (!ourSession || reply.U32At(8) > kMaxReplyStreamCount || streamId > kMaxReplyStreamId) {
    return kErrMalformedReply;
  }
  streamSessionId_ = session_->SessionId();
  return 0;
}

DWORD CRealPlay::Start(const DVR_CLIENT_INFO& request) {
  request_ = request;
  channel_ = request.channel;
  CopyText(localIp_, sizeof localIp_, request.localIp != nullptr ? request.localIp : LocalIPv4Text());
  transport_ = request.transport == DVR_TRANSPORT_RTP ? DVR_TRANSPORT_RTP : DVR_TRANSPORT_TCP;
  if (!OpenDisplay(request)) return kErrPlayer;
  const bool push = request.recvMode == 0;
  // The receiver is ready before the device is asked to send.
  if (push && transport_ == DVR_TRANSPORT_RTP && OpenRtp() != 0) return DVR_ERR_SOCKET_SET;

  DWORD result = OpenStream();
  if (result != 0) return result;

  if (!push && transport_ == DVR_TRANSPORT_TCP) {
    uint8_t opening[12];
    PutU32(opening, kDataOpeningKind);
    PutU32(opening + 4, static_cast<uint32_t>(streamSessionId_));
    PutU32(opening + 8, static_cast<uint32_t>(streamId_.load()));
    if (!data_.Connect(deviceIp_, static_cast<uint16_t>(request.dataPort))) return kErrDataConnect;
    if (data_.Send(opening, sizeof opening) != static_cast<int>(sizeof opening)) {
      data_.Close();
      return kErrDataConnect;
    }
  }
  stop_ = false;
  // The silence is counted from here, not from whenever the thread gets going.
  workerStartMs_ = qel::NowMs();
  worker_ = std::thread([this] { ReceiveProc(); });

  if (push) {
    uint32_t id = static_cast<uint32_t>(streamId_.load());
    result = session_->Request(IsTalk() ? proto::CMD_START_TALK_STREAM : proto::CMD_START_VIDEO_STREAM, &id,
                               sizeof id, nullptr);
    if (result != 0) return result;  // the clean-up sends the close (talk: stop) command
  }
  return 0;
}

void CRealPlay::Close() {
  if (closed_) return;
  closed_ = true;
  if (playerPort_ >= 0) QEL_PLAYER_StopInput(playerPort_);
  {
    std::lock_guard<std::mutex> lk(stopMu_);
    stop_ = true;
  }
  stopCv_.notify_all();
  data_.Shutdown();  // wakes the worker's poll
  if (rtp_) rtp_->Close();  // wakes the worker's read; the receive thread ends
  if (worker_.joinable()) worker_.join();
  rtp_.reset();
  {
    // A talk frame being sent finishes first; later sends find no socket.
    std::lock_guard<std::mutex> lk(sendMu_);
    data_.Close();
  }
  StopSaving();  // after the worker: every record the callback saw is in the file
  CloseOnDevice();
  int port;
  {
    std::lock_guard<std::mutex> lk(portMu_);
    port = playerPort_.exchange(-1);
  }
  if (port >= 0) {
    QEL_PLAYER_Stop(port);
    QEL_PLAYER_ReleaseSysPort(port);
  }
}

void CRealPlay::CloseOnDevice() {
  if (oldTalk_) {
    if (oldTalkSound_) QEL_PLAYER_StopSound();
    SetVoiceStatus(*session_, 0, oldTalkChannel_);  // the result changes nothing here
    return;
  }
  uint32_t id = static_cast<uint32_t>(streamId_.load());
  if (!IsTalk()) {
    session_->Request(proto::CMD_CLOSE_VIDEO_STREAM, &id, sizeof id, nullptr);
  } else if (streamId_ != kNoStreamId) {
    session_->Request(proto::CMD_CLOSE_TALK_STREAM, &id, sizeof id, nullptr);
  }
}

void CRealPlay::ReceiveProc() {
  try {
    ReceiveLoop();
  } catch (...) {
    PrintWorkerException(Handle());
  }
}

void CRealPlay::WaitForStop() {
  std::unique_lock<std::mutex> lk(stopMu_);
  stopCv_.wait(lk, [this] { return stop_.load(); });
}

void CRealPlay::ReportSilence() {
  if (session_->Broken()) return;
  const int32_t channel = Channel();  // the stream's channel, after any channel switch
  if (session_->DeviceType() == kDeviceTypeWithChannelCheck && channel > 0 && channel <= 32) {
    CommandReply reply;
    if (session_->Request(proto::CMD_GET_ACTUAL_CHANS, nullptr, 0, &reply) == 0 &&
        (reply.U32At(0) & (1u << (channel - 1))) == 0) {
      NotifyApp(DVR_NOTIFY_NO_VIDEO, Handle());
      return;
    }
  }
  NotifyApp(LostNotice(), Handle());
}

void CRealPlay::ReportLoss() {
  if (!session_->Broken()) NotifyApp(LostNotice(), Handle());
}

void CRealPlay::Deliver(const uint8_t* record, uint32_t length) {
  RefreshOsd();
  if (playerPort_ >= 0) QEL_PLAYER_InputData(playerPort_, record, static_cast<int>(length), 0);
  {
    std::lock_guard<std::mutex> lk(dataMu_);
    if (dataCallback_ != nullptr) {
      if (headerPending_.exchange(false)) {
        dataCallback_(Handle(), DVR_DATA_STREAM_HEADER, streamHeader_, kStreamHeaderSize, dataUser_);
      }
      dataCallback_(Handle(), IsTalk() ? DVR_DATA_TALK_FRAME : DVR_DATA_LIVE_FRAME, record,
                    static_cast<int32_t>(length), dataUser_);
    }
  }
  SaveRecord(record, length);
}

DWORD CRealPlay::OpenRtp() {
  // The device sends to the address named in the open request. When that is a
  // multicast group (the application gave a group as its local address), the
  // receiver joins it on the device's data port; otherwise the device address
  // decides, as a group address of the device itself does.
  uint32_t local = 0;
  const bool group = qel::ParseIPv4(localIp_, &local) && IsMulticastGroup(local);
  try {
    frame_.reset(new uint8_t[kFrameBufferSize]);
  } catch (const std::bad_alloc&) {
    return DVR_ERR_SOCKET_SET;
  }
  rtp_ = RTP_RECEIVER::Open(group ? localIp_ : deviceIp_, static_cast<uint16_t>(request_.localPort),
                            static_cast<uint16_t>(request_.dataPort), ClientDebug());
  return rtp_ ? 0 : DVR_ERR_SOCKET_SET;
}

bool CRealPlay::AcceptRtpRecord(uint32_t length) {
  const uint8_t* p = frame_.get();
  uint32_t magic = 0;
  uint32_t size = 0;
  if (length >= kFrameHeaderSize) {
    std::memcpy(&magic, p, 4);
    std::memcpy(&size, p + 8, 4);
  }
  if (length < kFrameHeaderSize || size != length - kFrameHeaderSize) {
    QEL_CLIENT_DEBUG(3, "this=%p, RTP record of %u bytes does not match its header's size %u: dropped",
                     Handle(), length, size);
    return false;
  }
  if (magic != kFrameMagic || !FrameAssembler::KnownType(p[4])) {
    QEL_CLIENT_DEBUG(3, "this=%p, RTP record with magic %08X, type %u: dropped", Handle(), magic, p[4]);
    return false;
  }
  if (p[5] > kMaxFrameChannel) {
    QEL_CLIENT_DEBUG(2, "this=%p, %s: %u", Handle(), DropText(FrameAssembler::Drop::BadChannel), p[5]);
    return false;
  }
  Deliver(p, length);
  return true;
}

// Push over RTP: the receiver hands out whole frame records. Any record read
// counts as data for the silence check; a silence is reported once, and a
// stream that comes back may be reported again when it falls silent anew.
void CRealPlay::ReceiveRtpLoop() {
  SilenceWatch silence(workerStartMs_);
  while (!stop_) {
    if (silence.Due()) ReportSilence();
    const int n = rtp_->Read(frame_.get(), kFrameBufferSize, nullptr, nullptr, kPollMs);
    if (stop_) break;
    if (n <= 0) continue;
    silence.Data(qel::NowMs());
    AcceptRtpRecord(static_cast<uint32_t>(n));
  }
}

void CRealPlay::ReceiveLoop() {
  if (request_.recvMode == 0 && transport_ == DVR_TRANSPORT_RTP) {
    ReceiveRtpLoop();
    return;
  }
  // Only a stream fetched over TCP has a receive path here; the others wait
  // for the stop without reporting silence.
  if (request_.recvMode == 0 || transport_ != DVR_TRANSPORT_TCP) {
    WaitForStop();
    return;
  }
  FrameAssembler assembler;
  SilenceWatch silence(workerStartMs_);
  auto onRecord = [this](const uint8_t* record, uint32_t length) { Deliver(record, length); };
  auto onDrop = [this](FrameAssembler::Drop why, uint32_t value) {
    QEL_CLIENT_DEBUG(2, "this=%p, %s: %u", Handle(), DropText(why), value);
  };
  while (!stop_) {
    if (silence.Due()) ReportSilence();
    pollfd pfd{data_.socket, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, kPollMs);
    if (stop_) break;
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    ssize_t n = -1;
    if (ready > 0) {
      size_t room = 0;
      uint8_t* space = assembler.Space(&room);
      n = ::recv(data_.socket, space, room, 0);
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      // The connection is gone: report it unless this silence was reported
      // already, then wait for the stop.
      if (!silence.Noticed()) ReportLoss();
      WaitForStop();
      return;
    }
    // The time of arrival, taken before the records go out to the callback.
    const uint64_t received = qel::NowMs();
    if (assembler.Commit(static_cast<size_t>(n), onRecord, onDrop) > 0) silence.Data(received);
  }
}

// ---- exports ---------------------------------------------------------------------------

namespace {
std::shared_ptr<CRealPlay> CheckRealPlay(const void* handle) {
  return CheckHandleAs<CRealPlay>(ListKind::RealPlay, handle);
}
}  // namespace

}  // namespace qel::client

using namespace qel::client;

extern "C" {

QEL_EXPORT DVR_REAL_HANDLE QEL_CALL QEL_DVR_StartRealPlay(DVR_USER_HANDLE user, const DVR_CLIENT_INFO* info) {
  std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  if (info == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  auto play = std::make_shared<CRealPlay>(session);
  const DWORD result = play->Start(*info);
  if (result != 0) {
    play->Close();
    SetLastErr(result);
    return nullptr;
  }
  Registry().Add(ListKind::RealPlay, play);
  SetLastErr(0);
  return play->Handle();
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_StopRealPlay(DVR_REAL_HANDLE handle) {
  std::shared_ptr<CListedObject> play = Registry().Remove(ListKind::RealPlay, handle);
  if (!play) {
    SetLastErr(DVR_ERR_REAL_HANDLE);
    return FALSE;
  }
  play->Close();
  SetLastErr(0);
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetRealDataCallBack(DVR_REAL_HANDLE handle, DVR_REALDATA_CALLBACK callback,
                                                     void* user) {
  std::shared_ptr<CRealPlay> play = CheckRealPlay(handle);
  if (!play) return FALSE;
  play->SetDataCallback(callback, user);
  return TRUE;
}

QEL_EXPORT DVR_USER_HANDLE QEL_CALL QEL_DVR_GetUserHandle(DVR_REAL_HANDLE handle) {
  std::shared_ptr<CRealPlay> play = CheckRealPlay(handle);
  if (!play) return nullptr;
  SetLastErr(0);
  return play->Owner();
}

QEL_EXPORT int QEL_CALL QEL_DVR_GetPlayerPort(DVR_REAL_HANDLE handle) {
  std::shared_ptr<CRealPlay> play = CheckRealPlay(handle);
  if (!play) return -1;
  SetLastErr(0);
  return play->PlayerPort();
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetPlayerBufNumber(DVR_REAL_HANDLE handle, int count) {
  std::shared_ptr<CRealPlay> play = CheckRealPlay(handle);
  if (!play) return FALSE;
  SetLastErr(0);
  return QEL_PLAYER_SetDisplayBufNumber(play->PlayerPort(), count);
}

QEL_EXPORT int QEL_CALL QEL_DVR_GetStreamID(DVR_REAL_HANDLE handle) {
  std::shared_ptr<CRealPlay> play = CheckRealPlay(handle);
  if (!play) return kNoStreamId;
  return play->StreamId();
}

}  // extern "C"
