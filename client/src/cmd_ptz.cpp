// PTZ control, presets, cruise paths and tracks, light and wiper, the device's
// own control codes, virtual keys, the card number, the voice state, the UART
// agent and raw serial data, and the slave processors. One-byte fields take
// the low byte of their argument; a preset number that its byte cannot carry
// is refused instead of acting on another preset.
#include "cmd_ptz.h"

#include <cstring>

#include "QELClient.h"
#include "export_shape.h"
#include "proto/commands.h"
#include "proto/records.h"
#include "real_play.h"

namespace qel::client {
namespace {

namespace p = qel::proto;

// PtzControl accepts channels 1 to 16 and maps them to targets counted from kPtzTargetBase.
constexpr int kFirstPtzChannel = 1;
constexpr int kLastPtzChannel = 16;
// SetVoiceStatus accepts channels 0 to 16.
constexpr uint32_t kLastVoiceChannel = 16;
// The largest preset a one-byte field carries.
constexpr int kMaxPreset = 255;

// Keeps the low 8 bits: Low(257) is 1 and Low(-1) is 255.
uint8_t Low(int v) { return static_cast<uint8_t>(v); }

// Refuses presets outside 0 to 255, so 256 returns DVR_ERR_PARAM_RANGE instead of reaching the
// device as preset 0.
bool PresetFits(int preset) { return preset >= 0 && preset <= kMaxPreset; }

DWORD SendBytes(CDVRSession& s, uint32_t code, int b0, int b1, int b2 = 0) {
  // Each argument keeps its low byte and the fourth byte is zero; with b2 left out the payload is
  // {b0, b1, 0, 0}.
  const p::PTZ_BYTES_REQUEST request{Low(b0), Low(b1), Low(b2), 0};
  return s.Request(code, &request, sizeof request);
}

// Sends the processor number as the whole payload; a reply is kept only when the caller passes
// one.
DWORD SendScpu(CDVRSession& s, uint32_t code, DWORD processor, CommandReply* reply = nullptr) {
  const p::SCPU_REQUEST request{processor};
  return s.Request(code, &request, sizeof request, reply);
}

// A slave-processor read: the first `size` reply bytes, on success only.
DWORD ReadScpu(CDVRSession& s, uint32_t code, DWORD processor, void* out, uint32_t size) {
  // Refused before the request, so nothing is sent for a null destination.
  if (out == nullptr) return DVR_ERR_PARAM;
  CommandReply reply;
  const DWORD result = SendScpu(s, code, processor, &reply);
  // Only the first size bytes are copied; the caller's buffer is untouched on failure.
  if (result == 0) reply.CopyPayload(out, size);
  return result;
}

}  // namespace

DWORD PtzControl(CDVRSession& s, int channel, int command) {
  // The range is checked before the target is derived: channel 3 becomes kPtzTargetBase + 2, and
  // channel 0 or 17 is refused.
  if (channel < kFirstPtzChannel || channel > kLastPtzChannel) return DVR_ERR_PARAM;
  const p::PTZ_CONTROL_REQUEST request{p::kPtzTargetBase + static_cast<uint32_t>(channel - 1),
                                       static_cast<uint32_t>(command)};
  return s.Request(p::CMD_PTZ_CONTROL, &request, sizeof request);
}

DWORD PtzPreset(CDVRSession& s, int channel, int command, int preset) {
  // Although the request holds the preset in 16 bits, the same 0 to 255 rule applies as for cruise
  // points.
  if (!PresetFits(preset)) return DVR_ERR_PARAM_RANGE;
  const p::PTZ_PRESET_REQUEST request{Low(channel), Low(command), static_cast<uint16_t>(preset)};
  return s.Request(p::CMD_PTZ_PRESET, &request, sizeof request);
}

DWORD PtzAddCruisePos(CDVRSession& s, int channel, int path, int point, int preset, int speed, int dwell) {
  if (!PresetFits(preset)) return DVR_ERR_PARAM_RANGE;
  // The fourth byte is zero; channel, path, point and speed keep their low bytes and dwell is cut
  // to 16 bits.
  const p::PTZ_CRUISE_POINT request{Low(channel), Low(path),  Low(point),
                                    0,            Low(preset), Low(speed),
                                    static_cast<uint16_t>(dwell)};
  return s.Request(p::CMD_PTZ_ADD_CRUISE_POS, &request, sizeof request);
}

DWORD PtzDelCruisePos(CDVRSession& s, int channel, int path, int point) {
  return SendBytes(s, p::CMD_PTZ_DEL_CRUISE_POS, channel, path, point);
}

DWORD PtzCruiseCtrl(CDVRSession& s, int channel, int path, bool start) {
  // start selects the command; the payload is {channel, path, 0, 0} either way.
  return SendBytes(s, start ? p::CMD_PTZ_CRUISE_START : p::CMD_PTZ_CRUISE_STOP, channel, path);
}

DWORD PtzTrackCtrl(CDVRSession& s, int channel, int command) {
  return SendBytes(s, p::CMD_PTZ_TRACK, channel, command);
}

// The action is derived from assist and on: assist 0 gives 1 or 2, and assist 1 with on false
// gives 2 * 1 + 2 = 4.
DWORD PtzAssistCtrl(CDVRSession& s, int channel, int assist, bool on) {
  // 1 light on, 2 light off, 3 wiper on, 4 wiper off.
  const int action = 2 * assist + (on ? 1 : 2);
  return SendBytes(s, p::CMD_PTZ_ASSIST, channel, action);
}

DWORD SetVoiceStatus(CDVRSession& s, int state, int channel) {
  // The unsigned cast turns a negative channel into a large value, so one comparison refuses both
  // ends and accepts 0 to 16.
  if (static_cast<uint32_t>(channel) > kLastVoiceChannel) return DVR_ERR_PARAM_RANGE;
  // state goes first and channel second, both as low bytes.
  return SendBytes(s, p::CMD_SET_VOICE_STATUS, state, channel);
}

}  // namespace qel::client

using namespace qel::client;
namespace proto = qel::proto;

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZControlOther(DVR_USER_HANDLE user, int channel, int command) {
  return UserCommand(user, [=](CDVRSession& s) { return PtzControl(s, channel, command); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_DVRLocalControl(DVR_USER_HANDLE user, DWORD code, DWORD value) {
  return UserCommand(user, [=](CDVRSession& s) {
    // The caller's code goes in as the target, with no channel check or mapping, and value as the
    // command.
    const proto::PTZ_CONTROL_REQUEST request{code, value};
    return s.Request(proto::CMD_PTZ_CONTROL, &request, sizeof request);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZPresetOther(DVR_USER_HANDLE user, int channel, int command, int preset) {
  return UserCommand(user, [=](CDVRSession& s) { return PtzPreset(s, channel, command, preset); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZAddCruisePosOther(DVR_USER_HANDLE user, int channel, int path, int point,
                                                      int preset, int speed, int dwell) {
  return UserCommand(user, [=](CDVRSession& s) {
    return PtzAddCruisePos(s, channel, path, point, preset, speed, dwell);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZDelCruisePosOther(DVR_USER_HANDLE user, int channel, int path, int point) {
  return UserCommand(user, [=](CDVRSession& s) { return PtzDelCruisePos(s, channel, path, point); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZCruiseCtrlOther(DVR_USER_HANDLE user, int channel, int path, BOOL start) {
  return UserCommand(user, [=](CDVRSession& s) { return PtzCruiseCtrl(s, channel, path, start != FALSE); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZConfirmCruisePath(DVR_USER_HANDLE user) {
  return UserCommand(user, [](CDVRSession& s) { return s.Request(proto::CMD_PTZ_CONFIRM_CRUISE_PATH); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZGetAllCruisePath(DVR_USER_HANDLE user, void* table) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (table == nullptr) return DVR_ERR_PARAM;
    return ReadRecord(s, proto::CMD_PTZ_GET_ALL_CRUISE_PATH, table, proto::kCruisePathTableSize);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZTrackCtrlOther(DVR_USER_HANDLE user, int channel, int command) {
  return UserCommand(user, [=](CDVRSession& s) { return PtzTrackCtrl(s, channel, command); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZAssistCtrlOther(DVR_USER_HANDLE user, int channel, int assist, BOOL on) {
  return UserCommand(user, [=](CDVRSession& s) { return PtzAssistCtrl(s, channel, assist, on != FALSE); });
}

// The short forms act on the session and channel of a live stream.

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZControl(DVR_REAL_HANDLE handle, int command) {
  // The live stream's session and channel take the place of the explicit ones, so the same channel
  // and preset checks apply.
  return LiveCommand(handle, [=](CRealPlay& p) { return PtzControl(*p.Session(), p.Channel(), command); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZPreset(DVR_REAL_HANDLE handle, int command, int preset) {
  return LiveCommand(handle, [=](CRealPlay& p) { return PtzPreset(*p.Session(), p.Channel(), command, preset); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZAddCruisePos(DVR_REAL_HANDLE handle, int path, int point, int preset, int speed,
                                                 int dwell) {
  return LiveCommand(handle, [=](CRealPlay& p) {
    return PtzAddCruisePos(*p.Session(), p.Channel(), path, point, preset, speed, dwell);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZDelCruisePos(DVR_REAL_HANDLE handle, int path, int point) {
  return LiveCommand(handle, [=](CRealPlay& p) { return PtzDelCruisePos(*p.Session(), p.Channel(), path, point); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZCruiseCtrl(DVR_REAL_HANDLE handle, int path, BOOL start) {
  return LiveCommand(handle,
                     [=](CRealPlay& p) { return PtzCruiseCtrl(*p.Session(), p.Channel(), path, start != FALSE); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZTrackCtrl(DVR_REAL_HANDLE handle, int command) {
  return LiveCommand(handle, [=](CRealPlay& p) { return PtzTrackCtrl(*p.Session(), p.Channel(), command); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZAssistCtrl(DVR_REAL_HANDLE handle, int assist, BOOL on) {
  return LiveCommand(handle,
                     [=](CRealPlay& p) { return PtzAssistCtrl(*p.Session(), p.Channel(), assist, on != FALSE); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SendVirtualKey(DVR_USER_HANDLE user, int key) {
  return UserCommand(user, [=](CDVRSession& s) {
    // Only the low byte of key is sent, as a one-byte payload.
    const uint8_t code = static_cast<uint8_t>(key);
    return s.Request(proto::CMD_VIRTUAL_KEY, &code, sizeof code);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetCardNumber(DVR_USER_HANDLE user, const char* number) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (number == nullptr) return DVR_ERR_PARAM;
    // strnlen reads at most kMaxCardNumberLength + 1 bytes, so a longer number is refused without
    // scanning it to its end.
    const size_t length = ::strnlen(number, proto::kMaxCardNumberLength + 1);
    if (length > proto::kMaxCardNumberLength) return DVR_ERR_PARAM;
    // Zero-initialised, so the bytes after the number stay zero and the whole request is sent
    // whatever the number's length.
    proto::CARD_NUMBER_REQUEST request{};
    std::memcpy(request.number, number, length);
    return s.Request(proto::CMD_SET_CARD_NUMBER, &request, sizeof request);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVoiceStatus(DVR_USER_HANDLE user, int state, int channel) {
  return UserCommand(user, [=](CDVRSession& s) { return SetVoiceStatus(s, state, channel); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetUartAgentPara(DVR_USER_HANDLE user, int first, int second, DWORD* value) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    // Both query fields take the low byte of their argument.
    const proto::UART_AGENT_QUERY request{static_cast<uint8_t>(first), static_cast<uint8_t>(second)};
    CommandReply reply;
    const DWORD result = s.Request(proto::CMD_GET_UART_AGENT_PARA, &request, sizeof request, &reply);
    // value is optional; when given it receives the reply's first 32 bits, on success only.
    if (result == 0 && value != nullptr) *value = reply.U32At(0);
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetUartAgentPara(DVR_USER_HANDLE user, const BYTE* para) {
  return UserCommand(user, [=](CDVRSession& s) {
    BYTE request[proto::kUartAgentParaSize] = {};
    // A null para sends kUartAgentParaSize zero bytes; otherwise exactly that many bytes are read
    // from para.
    if (para != nullptr) std::memcpy(request, para, sizeof request);
    return s.Request(proto::CMD_SET_UART_AGENT_PARA, request, sizeof request);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SendUartData(DVR_USER_HANDLE user, int first, int second, const void* data,
                                              DWORD length) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    // length is bounded by the request's data capacity before the copy.
    if (data == nullptr || length > proto::kUartDataCapacity) return DVR_ERR_PARAM;
    proto::UART_DATA_REQUEST request{};
    request.first = static_cast<uint8_t>(first);
    request.second = static_cast<uint8_t>(second);
    // The full request goes out whatever length says; bytes past the data stay zero.
    request.length = static_cast<uint16_t>(length);
    std::memcpy(request.data, data, length);
    return s.Request(proto::CMD_SEND_UART_DATA, &request, sizeof request);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SCPURecordCtrl(DVR_USER_HANDLE user, DWORD processor, BOOL start) {
  return UserCommand(user, [=](CDVRSession& s) {
    // start selects the command; the payload is the processor number alone.
    return SendScpu(s, start ? proto::CMD_SCPU_RECORD_START : proto::CMD_SCPU_RECORD_STOP, processor);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SCPUGetStates(DVR_USER_HANDLE user, DWORD processor, void* states) {
  return UserCommand(user, [=](CDVRSession& s) {
    // Copies kScpuStatesSize bytes into the caller's buffer, as the status read below copies
    // kScpuStatusSize.
    return ReadScpu(s, proto::CMD_SCPU_GET_STATES, processor, states, proto::kScpuStatesSize);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SCPUGetStatus(DVR_USER_HANDLE user, DWORD processor, void* status) {
  return UserCommand(user, [=](CDVRSession& s) {
    return ReadScpu(s, proto::CMD_SCPU_GET_STATUS, processor, status, proto::kScpuStatusSize);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SCPUReboot(DVR_USER_HANDLE user, DWORD processor) {
  return UserCommand(user, [=](CDVRSession& s) { return SendScpu(s, proto::CMD_SCPU_REBOOT, processor); });
}
