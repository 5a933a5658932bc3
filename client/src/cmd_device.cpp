// Device information and maintenance: brief and full device information,
// status, load and run information, PC identity, actual channels, the device's
// client-session list and transfer information, the session's own texts,
// reboot and factory restore.
#include <arpa/inet.h>

#include <cstring>

#include "QELClient.h"
#include "cmd_device.h"
#include "export_shape.h"
#include "proto/commands.h"
#include "proto/records.h"

namespace qel::client {

// Sends the request with no payload and reads the 32-bit mask from the reply at the offset of
// channelMask; *mask is written only when the request returns 0.
DWORD RequestActualChans(CDVRSession& session, uint32_t* mask) {
  CommandReply reply;
  const DWORD result = session.Request(proto::CMD_GET_ACTUAL_CHANS, nullptr, 0, &reply);
  if (result == 0) *mask = reply.U32At(offsetof(proto::ACTUAL_CHANS_REPLY, channelMask));
  return result;
}

namespace {

// The run record of device type 6003 carried into the caller's DVR_RUN_INFO:
// the head and the first four channel and disk entries; the rest stays.
void WidenRunInfo6003(const proto::RUN_INFO_6003& r, DVR_RUN_INFO* out) {
  // Fields of out not named here keep the caller's values.
  out->dwSerialNumber = r.serialNumber;
  // Copies szVersion's full size, so the short record's version must be at least that long.
  std::memcpy(out->szVersion, r.version, sizeof out->szVersion);
  out->dwDeviceTime = r.deviceTime;
  out->dwRunningTime = r.runningTime;
  out->byCpuLoad = r.cpuLoad;
  out->byOpenStreams = r.openStreams;
  out->byChannels = r.channels;
  out->byDisks = r.disks;
  // Both array copies take the short record's sizes, so out's arrays must be at least as large.
  std::memcpy(out->struChannel, r.channel, sizeof r.channel);
  std::memcpy(out->struDisk, r.disk, sizeof r.disk);
}

void ConvertDialogEntry(const proto::DIALOG_ENTRY& e, DVR_DIALOG_INFO* out) {
  out->dwValue0 = e.value0;
  out->dwValue4 = e.value4;
  out->dwValue8 = e.value8;
  out->dwByte20 = e.byte20;
  in_addr a{};
  // The address is stored as received, so e.ipv4 is taken to be in network order already.
  a.s_addr = e.ipv4;
  // Cleared first so that szIP holds an empty text if inet_ntop writes nothing.
  std::memset(out->szIP, 0, sizeof out->szIP);
  ::inet_ntop(AF_INET, &a, out->szIP, sizeof out->szIP);
  out->dwValue16 = e.value16;
  out->dwByte21 = e.byte21;
  out->dwByte22 = e.byte22;
  out->dwValue24 = e.value24;
  // A negative time leaves stTime as the caller had it.
  if (e.time >= 0) UnixToSystemTime(e.time, &out->stTime);
}

}  // namespace

}  // namespace qel::client

using namespace qel::client;
namespace proto = qel::proto;

QEL_EXPORT BOOL QEL_CALL QEL_DVR_Reboot(DVR_USER_HANDLE user) {
  return UserCommand(user, [](CDVRSession& s) { return s.Request(proto::CMD_REBOOT); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_RestoreConfig(DVR_USER_HANDLE user) {
  return UserCommand(user, [](CDVRSession& s) { return s.Request(proto::CMD_RESTORE_CONFIG); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetBriefDevInfo(DVR_USER_HANDLE user, DVR_BRIEF_INFO* info) {
  return UserCommand(user, [info](CDVRSession& s) -> DWORD {
    if (info == nullptr) return DVR_ERR_PARAM;
    proto::DEVICE_INFO_REPLY reply{};
    const DWORD result = s.RequestDeviceInfo(&reply);
    // The brief record is filled only from a successful reply.
    if (result == 0) s.FillBriefInfo(reply, info);
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceSysInfos(DVR_USER_HANDLE user, void* info) {
  return UserCommand(user, [info](CDVRSession& s) -> DWORD {
    if (info == nullptr) return DVR_ERR_PARAM;
    // The reply is written straight into the caller's buffer, which must hold a whole
    // DEVICE_INFO_REPLY.
    return s.RequestDeviceInfo(static_cast<proto::DEVICE_INFO_REPLY*>(info));
  });
}

namespace {

template <class Record>
BOOL ReadRecordExport(DVR_USER_HANDLE user, uint32_t code, Record* out, uint32_t size) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    // Each record export differs only in command and size; this body checks the pointer and reads
    // size bytes into it.
    if (out == nullptr) return DVR_ERR_PARAM;
    return ReadRecord(s, code, out, size);
  });
}

}  // namespace

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceStatus(DVR_USER_HANDLE user, DVR_DEVICE_STATUS* status) {
  return ReadRecordExport(user, proto::CMD_GET_DEVICE_STATUS, status, proto::kDeviceStatusSize);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceInfos(DVR_USER_HANDLE user, DVR_DEVICE_INFOS* infos) {
  return ReadRecordExport(user, proto::CMD_GET_DEVICE_INFOS, infos, proto::kDeviceInfosSize);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceLoadInfos(DVR_USER_HANDLE user, DVR_LOAD_INFO* load) {
  return ReadRecordExport(user, proto::CMD_GET_LOAD_INFO, load, proto::kLoadInfoSize);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDVRPCID(DVR_USER_HANDLE user, DVR_PCID* pcid) {
  // The device fills the first 30 bytes; the last two stay as the caller had them.
  return ReadRecordExport(user, proto::CMD_GET_PCID, pcid, proto::kPcidWireSize);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceRunInfos(DVR_USER_HANDLE user, DVR_RUN_INFO* run) {
  return UserCommand(user, [run](CDVRSession& s) -> DWORD {
    if (run == nullptr) return DVR_ERR_PARAM;
    // Every other device type reads the full run record straight into run.
    if (s.DeviceType() != proto::kDeviceType6003) {
      return ReadRecord(s, proto::CMD_GET_RUN_INFO, run, proto::kRunInfoSize);
    }
    // The shorter record of type 6003 is widened whether or not the read succeeded.
    proto::RUN_INFO_6003 shortRecord{};
    const DWORD result = ReadRecord(s, proto::CMD_GET_RUN_INFO, &shortRecord, sizeof shortRecord);
    WidenRunInfo6003(shortRecord, run);
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetActualChans(DVR_USER_HANDLE user, int* chans) {
  // Checked before the handle is looked at, with the error set directly.
  if (chans == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  return UserCommand(user, [chans](CDVRSession& s) -> DWORD {
    uint32_t mask = 0;
    const DWORD result = RequestActualChans(s, &mask);
    if (result == 0) {
      // chans must hold 32 ints; bit i becomes 0 or 1 in chans[i], so mask 0x5 gives 1, 0, 1 and
      // zeros after.
      for (int i = 0; i < 32; ++i) chans[i] = (mask >> i) & 1u;
    }
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDialogInfos(DVR_USER_HANDLE user, DVR_DIALOG_INFO* infos) {
  return UserCommand(user, [infos](CDVRSession& s) -> DWORD {
    if (infos == nullptr) return DVR_ERR_PARAM;
    proto::DIALOG_ENTRY entries[proto::kDialogEntryCount];
    // The whole entry array is read in device form first, then converted entry by entry.
    const DWORD result = ReadRecord(s, proto::CMD_GET_DIALOG_INFOS, entries, sizeof entries);
    if (result == 0) {
      // infos must hold kDialogEntryCount entries; none is touched on failure.
      for (uint32_t i = 0; i < proto::kDialogEntryCount; ++i) ConvertDialogEntry(entries[i], &infos[i]);
    }
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetTransInfos(DVR_USER_HANDLE user, void* buffer) {
  return UserCommand(user, [buffer](CDVRSession& s) -> DWORD {
    if (buffer == nullptr) return DVR_ERR_PARAM;
    CommandReply reply;
    const DWORD result = s.Request(proto::CMD_GET_TRANS_INFOS, nullptr, 0, &reply);
    // The copy length is the device's payload length, so the buffer must hold the largest reply.
    if (result == 0) reply.CopyPayload(buffer, reply.PayloadLength());
    return result;
  });
}

QEL_EXPORT const char* QEL_CALL QEL_DVR_GetObjectIP(DVR_USER_HANDLE user) {
  const auto s = CheckUserHandle(user);
  // A bad handle gives nullptr instead of a text.
  return s ? s->Ip() : nullptr;
}

QEL_EXPORT const char* QEL_CALL QEL_DVR_GetCurUserName(DVR_USER_HANDLE user) {
  const auto s = CheckUserHandle(user);
  return s ? s->UserName() : nullptr;
}

QEL_EXPORT const char* QEL_CALL QEL_DVR_GetCurPassword(DVR_USER_HANDLE user) {
  const auto s = CheckUserHandle(user);
  return s ? s->Password() : nullptr;
}

QEL_EXPORT int QEL_CALL QEL_DVR_GetSessionID(DVR_USER_HANDLE user) {
  const auto s = CheckUserHandle(user);
  // A bad handle gives kNoSessionId.
  return s ? s->SessionId() : proto::kNoSessionId;
}
