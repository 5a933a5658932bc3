// Stream lists and stream parameters: the device's open video and talk streams
// listed, closed and purged; the parameters of one stream read and changed by
// the stream id its live or talk handle was opened under; the transfer rate of
// a session and the device's RTP state.
#include <algorithm>

#include "QELClient.h"
#include "cmd_payload.h"
#include "proto/commands.h"
#include "proto/stream_records.h"
#include "qel/socket.h"
#include "real_play.h"

namespace qel::client {
namespace {

using proto::STREAM_ENTRY;  // the words at 0 and 40 are not read
using proto::STREAM_PARA;

#pragma pack(push, 1)
// A parameter read: the stream id and code that the reply echoes.
struct STREAM_PARA_QUERY {
  int32_t streamId;
  int32_t code;
};

struct TRANS_RATE_REQUEST {
  int32_t sessionId;
  int32_t rate;
};
#pragma pack(pop)

constexpr int kListFailed = -1;
constexpr uint32_t kMaxListEntries = DVR_MAX_STREAM_LIST;
// The placeholder id of a stream the device never opened: refused by the purge,
// whose -1 addresses every stream.
constexpr LONG kPlaceholderStreamId = -2;
constexpr int32_t kRateStep = 512000;

// Dotted text of an address: at most 15 characters, so it always fits.
void FormatAddress(uint32_t addr, char (&text)[16]) {
  CopyTerminatedText(text, sizeof text, FormatIPv4(addr).c_str());
}

void ConvertEntry(const STREAM_ENTRY& e, DVR_STREAM_INFO* out) {
  out->lStreamID = e.streamId;
  out->lSessionID = e.sessionId;
  out->lChannel = e.channel;
  out->lTransport = e.transport;
  FormatAddress(e.sourceAddr, out->szSourceIP);
  out->dwSourcePort = e.sourcePort;
  FormatAddress(e.destAddr, out->szDestIP);
  out->dwDestPort = e.destPort;
  out->dwState = e.state;
}

// The list exports: the number of streams (at most 18, whole entries only),
// 0 when the request fails, -1 for a NULL array or an unknown handle.
int StreamList(DVR_USER_HANDLE user, DVR_STREAM_INFO* streams, uint32_t code) {
  if (streams == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return kListFailed;
  }
  const std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return kListFailed;
  CommandReply reply;
  const DWORD result = session->Request(code, nullptr, 0, &reply);
  SetLastErr(result);
  if (result != 0) return 0;
  const uint32_t count =
      std::min<uint32_t>(reply.PayloadLength() / static_cast<uint32_t>(sizeof(STREAM_ENTRY)), kMaxListEntries);
  STREAM_ENTRY entries[kMaxListEntries];
  reply.CopyPayload(entries, count * static_cast<uint32_t>(sizeof(STREAM_ENTRY)));
  for (uint32_t i = 0; i < count; ++i) ConvertEntry(entries[i], &streams[i]);
  return static_cast<int>(count);
}

// A stream command whose payload is one stream id.
BOOL StreamIdCommand(DVR_USER_HANDLE user, uint32_t code, LONG streamId) {
  return UserCommand(user, [=](CDVRSession& s) { return SendRecord(s, code, streamId); });
}

BOOL PurgeStream(DVR_USER_HANDLE user, uint32_t code, LONG streamId) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (streamId == kPlaceholderStreamId) return DVR_ERR_PARAM;
    return SendRecord(s, code, streamId);
  });
}

// Reads one parameter of the handle's stream. The device must answer for the
// stream and the parameter asked about; any other answer is refused with
// DVR_ERR_BAD_DATA and the value is left as it was.
BOOL GetStreamPara(const void* handle, uint32_t code, LONG para, LONG* value) {
  return LiveCommand(handle, [=](CRealPlay& play) -> DWORD {
    const STREAM_PARA_QUERY query{play.StreamId(), para};
    CommandReply reply;
    const DWORD result = play.Session()->Request(code, &query, sizeof query, &reply);
    if (result != 0) return result;
    STREAM_PARA answer{};
    reply.CopyPayload(&answer, sizeof answer);
    if (answer.streamId != query.streamId || answer.code != query.code) return DVR_ERR_BAD_DATA;
    if (value != nullptr) *value = answer.value;
    return 0;
  });
}

DWORD SetStreamPara(CRealPlay& play, uint32_t code, LONG para, LONG value) {
  return SendRecord(*play.Session(), code, STREAM_PARA{play.StreamId(), para, value});
}

}  // namespace
}  // namespace qel::client

using namespace qel::client;
namespace proto = qel::proto;

QEL_EXPORT int QEL_CALL QEL_DVR_GetVideoStreamList(DVR_USER_HANDLE user, DVR_STREAM_INFO* streams) {
  return StreamList(user, streams, proto::CMD_GET_VIDEO_STREAM_LIST);
}

QEL_EXPORT int QEL_CALL QEL_DVR_GetTalkStreamList(DVR_USER_HANDLE user, DVR_STREAM_INFO* streams) {
  return StreamList(user, streams, proto::CMD_GET_TALK_STREAM_LIST);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetVideoStreamInfo(DVR_USER_HANDLE user, void* info) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (info == nullptr) return DVR_ERR_PARAM;
    CommandReply reply;
    const DWORD result = s.Request(proto::CMD_GET_VIDEO_STREAM_INFO, nullptr, 0, &reply);
    // What the device sent, never more than DVR_STREAM_INFO_MAX_SIZE bytes.
    if (result == 0) reply.CopyPayload(info, reply.PayloadLength());
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_CloseVideoStream(DVR_USER_HANDLE user, LONG streamId) {
  return StreamIdCommand(user, proto::CMD_CLOSE_VIDEO_STREAM, streamId);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PurgeVideoStream(DVR_USER_HANDLE user, LONG streamId) {
  return PurgeStream(user, proto::CMD_PURGE_VIDEO_STREAM, streamId);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PurgeTalkStream(DVR_USER_HANDLE user, LONG streamId) {
  return PurgeStream(user, proto::CMD_PURGE_TALK_STREAM, streamId);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetVideoStreamPara(DVR_REAL_HANDLE handle, LONG code, LONG* value) {
  return GetStreamPara(handle, proto::CMD_GET_VIDEO_STREAM_PARA, code, value);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetTalkStreamPara(DVR_TALK_HANDLE handle, LONG code, LONG* value) {
  return GetStreamPara(handle, proto::CMD_GET_TALK_STREAM_PARA, code, value);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVideoStreamPara(DVR_REAL_HANDLE handle, LONG code, LONG value) {
  return LiveCommand(handle, [=](CRealPlay& play) -> DWORD {
    const DWORD result = SetStreamPara(play, proto::CMD_SET_VIDEO_STREAM_PARA, code, value);
    // The device now sends the other channel: the view follows, so that its
    // PTZ and picture commands address that channel.
    if (result == 0 && code == DVR_PARA_CHANNEL && play.Channel() > 0) play.SetChannel(value);
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetTalkStreamPara(DVR_TALK_HANDLE handle, LONG code, LONG value) {
  return LiveCommand(handle, [=](CRealPlay& play) {
    return SetStreamPara(play, proto::CMD_SET_TALK_STREAM_PARA, code, value);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ChangeCurTransRate(DVR_USER_HANDLE user, LONG rate) {
  return UserCommand(user, [=](CDVRSession& s) {
    // Whole steps of 512000, rounded toward zero.
    const TRANS_RATE_REQUEST request{s.SessionId(), rate / kRateStep * kRateStep};
    return SendRecord(s, proto::CMD_CHANGE_TRANS_RATE, request);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_RtpStateCtrl(DVR_USER_HANDLE user, BOOL on) {
  return PlainCommand(user, on != FALSE ? proto::CMD_RTP_START : proto::CMD_RTP_STOP);
}
