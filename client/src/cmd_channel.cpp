// Channel, video and recording commands: manual recording, a quality change,
// the device's local playback keys, scene patrol and scene display on its
// monitor output, the picture effect of a channel, and the channel title.
#include <chrono>
#include <cstring>
#include <thread>

#include "QELClient.h"
#include "cmd_config.h"
#include "cmd_payload.h"
#include "proto/commands.h"
#include "proto/records.h"
#include "real_play.h"

namespace qel::client {
namespace {

constexpr uint32_t kRecordStartArg = 1;
constexpr uint32_t kRecordStopArg = 2;
constexpr uint32_t kSceneDisplayInfosArg = 13;
constexpr int kLocalPlayKeys = 10;
// Payload of local playback key k: k + kLocalPlayKeyBase.
constexpr uint32_t kLocalPlayKeyBase = 3;
constexpr size_t kChannelTitleMax = 16;
constexpr int kChannelTitleLast = static_cast<int>(proto::kChannelConfigEntries);
// A channel title of channel 0 is refused with this code.
constexpr DWORD kErrNoChannel = 5;
// The device takes a moment between reading and writing its channel record.
constexpr std::chrono::milliseconds kTitleWritePause{50};

DWORD SetVideoEffect(CDVRSession& s, int channel, int value1, int value2) {
  proto::VIDEO_EFFECT effect{static_cast<uint8_t>(channel), static_cast<uint8_t>(value1),
                             static_cast<uint8_t>(value2), 0};
  return SendRecord(s, proto::CMD_SET_VIDEO_EFFECT, effect);
}

// The picture-effect read carries no channel: the device answers for its own choice.
DWORD GetVideoEffect(CDVRSession& s, DWORD* value1, DWORD* value2, DWORD* value3) {
  proto::VIDEO_EFFECT effect{};
  const DWORD result = ReadRecord(s, proto::CMD_GET_VIDEO_EFFECT, &effect, sizeof effect);
  if (result == 0) {
    if (value1 != nullptr) *value1 = effect.value1;
    if (value2 != nullptr) *value2 = effect.value2;
    if (value3 != nullptr) *value3 = effect.value3;
  }
  return result;
}

// Reads the 708-byte channel record through the configuration dispatch,
// changes one channel's name and display flag, and writes it back. The title fills the 16-byte name exactly (no
// terminator when it has 16 characters).
DWORD SetChannelTitle(DVR_USER_HANDLE user, int channel, const char* title, int show) {
  const std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return DVR_ERR_USER_HANDLE;
  if (channel == 0) return kErrNoChannel;
  // The record holds 16 channels; any other channel would lie outside it.
  if (channel < 0 || channel > kChannelTitleLast) return DVR_ERR_PARAM_RANGE;
  const size_t length = title == nullptr ? 0 : ::strnlen(title, kChannelTitleMax + 1);
  if (length > kChannelTitleMax) return DVR_ERR_PARAM;

  proto::CHANNEL_CONFIG_ENTRY entries[proto::kChannelConfigEntries + 1];  // 16 entries and the 4-byte tail
  static_assert(sizeof entries >= proto::kChannelConfigSize);
  std::memset(entries, 0, sizeof entries);
  const DWORD result =
      DispatchGetConfig(*session, DVR_GET_CHANNEL_CONFIG, entries, proto::kChannelConfigSize, nullptr);
  if (result != 0) return result;
  proto::CHANNEL_CONFIG_ENTRY& entry = entries[channel - 1];
  std::memset(entry.name, 0, sizeof entry.name);
  if (length > 0) std::memcpy(entry.name, title, length);
  entry.titleShown = static_cast<uint8_t>(show);

  std::this_thread::sleep_for(kTitleWritePause);
  // A logout while waiting ends the call.
  const std::shared_ptr<CDVRSession> again = CheckUserHandle(user);
  if (!again) return DVR_ERR_USER_HANDLE;
  return DispatchSetConfig(*again, DVR_SET_CHANNEL_CONFIG, entries, proto::kChannelConfigSize);
}

}  // namespace
}  // namespace qel::client

using namespace qel::client;
namespace proto = qel::proto;

QEL_EXPORT BOOL QEL_CALL QEL_DVR_RecordCtrl(DVR_USER_HANDLE user, int start) {
  return start != 0 ? ByteCommand(user, proto::CMD_RECORD_START, kRecordStartArg)
                    : ByteCommand(user, proto::CMD_RECORD_STOP, kRecordStopArg);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ModifyQuality(DVR_USER_HANDLE user, DWORD value1, DWORD value2) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    const uint32_t payload[2] = {value2, value1};
    CommandReply reply;  // the device's first reply value is not used
    return s.Request(proto::CMD_MODIFY_QUALITY, payload, sizeof payload, &reply);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_DVRLocalPlayCtrl(DVR_USER_HANDLE user, int key) {
  return UserCommand(user, [key](CDVRSession& s) -> DWORD {
    if (key < 0 || key >= kLocalPlayKeys) return DVR_ERR_PARAM;
    const uint32_t k = static_cast<uint32_t>(key);
    return SendRecord(s, proto::CMD_LOCAL_PLAY_KEY_FIRST + k, BytePayload(k + kLocalPlayKeyBase));
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ScenePatrolCtrl(DVR_USER_HANDLE user, int start) {
  return PlainCommand(user, start != 0 ? proto::CMD_SCENE_PATROL_START : proto::CMD_SCENE_PATROL_STOP);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SceneDisplayInfos(DVR_USER_HANDLE user) {
  return ByteCommand(user, proto::CMD_SCENE_DISPLAY_INFOS, kSceneDisplayInfosArg);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SceneDisplayString(DVR_USER_HANDLE user, const char* text, DWORD value) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    proto::SCENE_DISPLAY_TEXT record{};
    record.value = value;
    // A text that does not fit the field with its terminator is refused, not cut.
    if (!CopyTerminatedText(record.text, sizeof record.text, text)) return DVR_ERR_PARAM;
    return SendRecord(s, proto::CMD_SCENE_DISPLAY_STRING, record);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVideoEffectByUser(DVR_USER_HANDLE user, int channel, int value1,
                                                      int value2) {
  return UserCommand(user, [=](CDVRSession& s) { return SetVideoEffect(s, channel, value1, value2); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetVideoEffectByUser(DVR_USER_HANDLE user, int /*channel*/, DWORD* value1,
                                                      DWORD* value2, DWORD* value3) {
  return UserCommand(user, [=](CDVRSession& s) { return GetVideoEffect(s, value1, value2, value3); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetChannelTitleOther(DVR_USER_HANDLE user, int channel, const char* title,
                                                      int show) {
  return StoreResult(SetChannelTitle(user, channel, title, show));
}

// The forms on a live stream act on the stream's session and channel.

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVideoEffectByReal(DVR_REAL_HANDLE handle, int value1, int value2) {
  return LiveCommand(handle, [=](CRealPlay& play) {
    return SetVideoEffect(*play.Session(), play.Channel(), value1, value2);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetVideoEffectByReal(DVR_REAL_HANDLE handle, DWORD* value1, DWORD* value2,
                                                      DWORD* value3) {
  return LiveCommand(handle, [=](CRealPlay& play) { return GetVideoEffect(*play.Session(), value1, value2, value3); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetChannelTitle(DVR_REAL_HANDLE handle, const char* title, int show) {
  return LiveCommand(handle, [=](CRealPlay& play) {
    return SetChannelTitle(play.Owner(), play.Channel(), title, show);
  });
}
