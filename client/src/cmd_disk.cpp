// Disk and mail commands: sleep, wake, format and change of a disk, the kind of
// use of a disk, a write test, the disk query, and the device's mail command.
#include <cstring>

#include "QELClient.h"
#include "cmd_payload.h"
#include "proto/commands.h"
#include "proto/records.h"

using namespace qel::client;
namespace proto = qel::proto;

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SleepHardDisk(DVR_USER_HANDLE user, int disk) {
  // ByteCommand sends {disk, 0, 0, 0}, so only the low byte of disk reaches the device: disk 257
  // acts as disk 1.
  return ByteCommand(user, proto::CMD_DISK_SLEEP, static_cast<uint32_t>(disk));
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_WakenHardDisk(DVR_USER_HANDLE user, int disk) {
  return ByteCommand(user, proto::CMD_DISK_WAKE, static_cast<uint32_t>(disk));
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_FormatHardDisk(DVR_USER_HANDLE user, int disk) {
  return ByteCommand(user, proto::CMD_DISK_FORMAT, static_cast<uint32_t>(disk));
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ChangeDisk(DVR_USER_HANDLE user, int disk) {
  return ByteCommand(user, proto::CMD_CHANGE_DISK, static_cast<uint32_t>(disk));
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetDiskType(DVR_USER_HANDLE user, int disk, int kind, int value) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    const auto d = static_cast<uint32_t>(disk);
    // Each kind has its own command; only kind 1 sends value, as the second byte, and any other
    // kind is refused before anything is sent.
    switch (kind) {
      case 0: return SendRecord(s, proto::CMD_SET_DISK_TYPE_0, BytePayload(d));
      case 1: return SendRecord(s, proto::CMD_SET_DISK_TYPE_1, BytePayload(d, static_cast<uint32_t>(value)));
      case 2: return SendRecord(s, proto::CMD_SET_DISK_TYPE_2, BytePayload(d));
      default: return DVR_ERR_PARAM;
    }
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_WriteDisk(DVR_USER_HANDLE user, DWORD value1, DWORD value2, DWORD value3) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    // Three 32-bit values in host byte order, 12 bytes in all.
    const uint32_t payload[3] = {value1, value2, value3};
    return s.Request(proto::CMD_WRITE_DISK, payload, sizeof payload);
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDiskInfo(DVR_USER_HANDLE user, int disk, DVR_DISK_INFO* info) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (info == nullptr) return DVR_ERR_PARAM;
    const BytePayload query(static_cast<uint32_t>(disk));
    CommandReply reply;
    const DWORD result = s.Request(proto::CMD_GET_DISK_INFO, &query, sizeof query, &reply);
    if (result != 0) return result;
    // Exactly the 8 entries of the record, whatever the device sends.
    proto::DISK_ENTRY entries[proto::kDiskEntries];
    reply.CopyPayload(entries, sizeof entries);
    // A count is kept only for the all-disks query; for a single disk dwCount stays 0.
    const bool countPresent = query.bytes[0] == proto::kAllDisks;
    info->dwCount = 0;
    for (uint32_t i = 0; i < proto::kDiskEntries; ++i) {
      // Only the head of each device entry goes into the caller's record.
      info->struDisk[i] = entries[i].head;
      if (countPresent && entries[i].head.byPresent != 0) ++info->dwCount;
    }
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SendEmail(DVR_USER_HANDLE user, const char* text) {
  return UserCommand(user, [text](CDVRSession& s) -> DWORD {
    if (text == nullptr) return DVR_ERR_PARAM;
    // strnlen stops at kMailTextMax + 1, so no more than that is read; the text goes out without
    // its terminator.
    const size_t length = ::strnlen(text, proto::kMailTextMax + 1);
    if (length > proto::kMailTextMax) return DVR_ERR_PARAM;
    return s.Request(proto::CMD_SEND_EMAIL, text, static_cast<uint32_t>(length));
  });
}
