// Voice talk: the talk exports and the talk side of CRealPlay (the talk frames
// sent to the device, and the older firmware's talk connection).
#include <cstring>

#include "QELPlayer.h"
#include "cmd_ptz.h"
#include "proto/commands.h"
#include "proto/stream_records.h"
#include "real_play.h"
#include "sdk_state.h"

namespace qel::client {
namespace {

constexpr uint32_t kOldTalkOpeningKind = 3;
constexpr uint8_t kAudioFrameType = 1;
constexpr LONG kParaAudio = 30;
constexpr DWORD kErrTalkConnect = 1050;
constexpr DWORD kErrDataConnect = 1051;
constexpr DWORD kErrMalformedReply = 1056;

void PutU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Starts a talk the newer way on a session; the request is the caller's and
// is updated in place.
DVR_TALK_HANDLE StartTalk(const std::shared_ptr<CDVRSession>& session, DVR_CLIENT_INFO* request) {
  request->streamType = 0;
  if (request->localIp == nullptr) request->localIp = LocalIPv4Text();
  if (request->recvMode != 0) request->localPort = 0;
  auto talk = std::make_shared<CRealPlay>(session, CRealPlay::Mode::Talk);
  const DWORD result = talk->Start(*request);
  if (result != 0) {
    talk->Close();
    SetLastErr(result);
    return nullptr;
  }
  Registry().Add(ListKind::RealPlay, talk);
  SetLastErr(0);
  return talk->Handle();
}

// The older firmware's talk for a live view: the voice is switched on, the
// device opens a talk stream for the view's channel, and the frames go over a
// connection to the talk port; the device's voice comes with the live view.
DVR_TALK_HANDLE StartOldTalk(const std::shared_ptr<CRealPlay>& live, uint16_t talkPort) {
  CDVRSession& session = *live->Session();
  const int32_t channel = live->Channel();
  DWORD result = SetVoiceStatus(session, 1, channel);
  if (result != 0) {
    SetLastErr(result);
    return nullptr;
  }
  proto::STREAM_OPEN_REQUEST open{};
  open.channel = channel;
  open.transport = DVR_TRANSPORT_TCP;
  open.sessionId = session.SessionId();
  open.oldTalk = 1;
  CommandReply reply;
  result = session.Request(proto::CMD_OPEN_VIDEO_STREAM, &open, sizeof open, &reply);
  if (result == 0 && static_cast<int32_t>(reply.U32At(0)) != session.SessionId()) result = kErrMalformedReply;
  if (result != 0) {
    // The voice was switched on for this talk: it goes off again.
    SetVoiceStatus(session, 0, channel);
    SetLastErr(result);
    return nullptr;
  }
  auto talk = std::make_shared<CRealPlay>(live->Session(), CRealPlay::Mode::Talk);
  result = talk->StartOldTalk(channel, static_cast<int32_t>(reply.U32At(4)), talkPort);
  if (result != 0) {
    talk->Close();  // switches the voice off
    SetLastErr(result);
    return nullptr;
  }
  QEL_DVR_SetVideoStreamPara(live->Handle(), kParaAudio, 1);
  QEL_PLAYER_PlaySound(live->PlayerPort());
  talk->TookSound();
  Registry().Add(ListKind::RealPlay, talk);
  SetLastErr(0);
  return talk->Handle();
}

}  // namespace

DWORD CRealPlay::StartOldTalk(int32_t channel, int32_t streamId, uint16_t talkPort) {
  oldTalk_ = true;
  oldTalkChannel_ = channel;
  streamId_ = streamId;
  streamSessionId_ = session_->SessionId();
  channel_ = 0;  // the talk frames of this way carry channel 0
  std::memset(deviceIp_, 0, sizeof deviceIp_);
  std::memcpy(deviceIp_, session_->Ip(), strnlen(session_->Ip(), sizeof deviceIp_ - 1));
  if (!data_.Connect(deviceIp_, talkPort)) return kErrTalkConnect;
  uint8_t opening[12];
  PutU32(opening, kOldTalkOpeningKind);
  PutU32(opening + 4, static_cast<uint32_t>(streamSessionId_));
  PutU32(opening + 8, static_cast<uint32_t>(streamId));
  if (data_.Send(opening, sizeof opening) != static_cast<int>(sizeof opening)) {
    std::lock_guard<std::mutex> lk(sendMu_);
    data_.Close();
    return kErrDataConnect;
  }
  return 0;
}

bool CRealPlay::SendTalkFrame(const uint8_t* frame) {
  // One frame at a time: its sequence number, its bytes in the buffer and its
  // send belong together, so frames of two threads never mix on the wire.
  std::lock_guard<std::mutex> lk(sendMu_);
  uint8_t* p = talkFrame_;
  std::memset(p, 0, kFrameHeaderSize);
  PutU32(p, kFrameMagic);
  p[4] = kAudioFrameType;
  p[5] = static_cast<uint8_t>(Channel());
  PutU32(p + 8, kTalkFramePayload);
  PutU32(p + 12, talkSequence_++);  // used up also when the send fails
  std::memcpy(p + kFrameHeaderSize, frame, kTalkFramePayload);
  return data_.Send(p, kTalkFrameSize) == static_cast<int>(kTalkFrameSize);
}

}  // namespace qel::client

using namespace qel::client;

extern "C" {

QEL_EXPORT DVR_TALK_HANDLE QEL_CALL QEL_DVR_VoiceComStartByUser(DVR_USER_HANDLE user, DVR_CLIENT_INFO* info) {
  std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  if (info == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  return StartTalk(session, info);
}

QEL_EXPORT DVR_TALK_HANDLE QEL_CALL QEL_DVR_VoiceComStartByReal(DVR_REAL_HANDLE handle, WORD talkPort) {
  std::shared_ptr<CRealPlay> live = CheckHandleAs<CRealPlay>(ListKind::RealPlay, handle);
  if (!live) return nullptr;
  if (live->Session()->Capability(DVR_CAP_NEW_TALK) != 0) {
    DVR_CLIENT_INFO request = live->Request();
    request.localIp = live->LocalIp();  // the view's own copy of the address text
    request.dataCallback = nullptr;
    request.user = nullptr;
    return StartTalk(live->Session(), &request);
  }
  return StartOldTalk(live, talkPort);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_VoiceComSendData(DVR_TALK_HANDLE handle, const char* data, int32_t length) {
  std::shared_ptr<CRealPlay> talk = CheckHandleAs<CRealPlay>(ListKind::RealPlay, handle);
  if (!talk) return FALSE;
  if (data == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  if (length != static_cast<int32_t>(kTalkFramePayload)) return FALSE;
  return talk->SendTalkFrame(reinterpret_cast<const uint8_t*>(data)) ? TRUE : FALSE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_VoiceComStop(DVR_TALK_HANDLE handle) { return QEL_DVR_StopRealPlay(handle); }

}  // extern "C"
