// Alarm control and video-server commands: arming and pre-recording, the
// status of the back-end recorders behind a video server, a raw RS485 command,
// and the control of an attached alarm host.
#include <cstring>

#include "QELClient.h"
#include "cmd_payload.h"
#include "proto/commands.h"
#include "proto/records.h"

using namespace qel::client;
namespace proto = qel::proto;

QEL_EXPORT BOOL QEL_CALL QEL_DVR_DefenceCtrl(DVR_USER_HANDLE user, int on) {
  return PlainCommand(user, on != 0 ? proto::CMD_DEFENCE_ON : proto::CMD_DEFENCE_OFF);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PreRecordCtrl(DVR_USER_HANDLE user, int on) {
  return PlainCommand(user, on != 0 ? proto::CMD_PRE_RECORD_ON : proto::CMD_PRE_RECORD_OFF);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVS_GetBackDVRStatus(DVR_USER_HANDLE user, DVR_BACKEND_STATUS* status) {
  return UserCommand(user, [status](CDVRSession& s) -> DWORD {
    if (status == nullptr) return DVR_ERR_PARAM;
    return ReadRecord(s, proto::CMD_BACKEND_DVR, status, sizeof *status);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVS_SendRS485Command(DVR_USER_HANDLE user, const void* data, DWORD length) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (data == nullptr || length > proto::kRs485DataBytes) return DVR_ERR_PARAM;
    proto::RS485_COMMAND command{};
    command.length = length;
    std::memcpy(command.data, data, length);
    return SendRecord(s, proto::CMD_RS485_COMMAND, command);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVS_Control3512AlarmHost(DVR_USER_HANDLE user, DWORD code, const void* data,
                                                      DWORD length) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (data == nullptr || length > proto::kAlarmHostDataBytes) return DVR_ERR_PARAM;
    proto::ALARM_HOST_CONTROL control{};
    std::memcpy(control.data, data, length);
    control.length = static_cast<uint8_t>(length);
    control.code = static_cast<uint8_t>(code);
    // The host's reply values are read and kept to the library; only the result is reported.
    proto::ALARM_HOST_REPLY reply{};
    CommandReply body;
    const DWORD result = s.Request(proto::CMD_PTZ_GROUP_WRITE, &control, sizeof control, &body);
    if (result == 0) body.CopyPayload(&reply, sizeof reply);
    return result;
  });
}
