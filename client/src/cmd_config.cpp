// Configuration records by type number. Each type selects one row of the read
// or the write table; the row binds the type to its handler, its device
// command and its record size. Fixed records are checked against the caller's
// size and copied or sent at exactly their size; records of the caller's size
// are bounded by the largest payload of one packet; two types convert their
// record on the way (the stream address and the network configuration).
#include "cmd_config.h"

#include <arpa/inet.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "QELClient.h"
#include "export_shape.h"
#include "proto/commands.h"
#include "proto/records.h"

namespace qel::client {
namespace {

namespace p = qel::proto;

// The value the handlers of the two unused types fail with.
constexpr DWORD kUnusedTypeResult = 0xFFFFFFFFu;

// What a read sends with its command.
enum class ReadRequest : uint8_t {
  // Each kind only shapes the outgoing payload in RequestRead; the reply is handled by the row's
  // handler whichever kind is chosen.
  None,     // no payload
  // The caller's buffer is input and output here: its first byte must hold the channel before the
  // call, and the reply then overwrites it.
  Channel,  // byte 0 of the caller's buffer, then three zeros
  Zeros8,   // eight zero bytes
};

// What a successful read stores through `returned`.
constexpr uint32_t kCountFromDevice = 0;          // the payload length the device sent
// A row with this count leaves *returned as the caller had it, even on success; the serial row at
// the end of the read table uses it.
constexpr uint32_t kCountUntouched = 0xFFFFFFFFu;  // nothing

// Declared ahead so that the handler types below can take a row of their own table.
struct ConfigReadEntry;
struct ConfigWriteEntry;
using ReadHandler = DWORD (*)(CDVRSession&, const ConfigReadEntry&, void*, uint32_t, uint32_t*);
using WriteHandler = DWORD (*)(CDVRSession&, const ConfigWriteEntry&, const void*, uint32_t);

// One row of the read table.
struct ConfigReadEntry {
  // The number the caller passes; the static_assert below keeps it unique within the table, so
  // FindType's first match is the only one.
  uint32_t type;
  // Called with this row, so one handler serves every row that shares its checks and takes
  // command, size and count from the row.
  ReadHandler handler;
  uint32_t command;
  uint32_t size;  // record size; 0 for records of the caller's size
  ReadRequest request;
  // Read only by StoreCount, after a successful request.
  uint32_t count;  // kCountFromDevice, kCountUntouched or the number stored
};

// One row of the write table.
struct ConfigWriteEntry {
  uint32_t type;
  WriteHandler handler;
  uint32_t command;
  uint32_t size;      // record size; 0 for records of the caller's size
  // WriteFixed pads by copying size bytes into a buffer of this many, so a WriteFixed row needs
  // wireSize of at least size; when both are equal the caller's buffer goes out as it is.
  uint32_t wireSize;  // payload length: the record, zero-padded to this size
};

// ---- read handlers ---------------------------------------------------------------------

DWORD RequestRead(CDVRSession& s, const ConfigReadEntry& e, const void* buffer, CommandReply* reply) {
  // Only the payload differs by kind; each case passes the same reply pointer, so the caller reads
  // the answer the same way.
  switch (e.request) {
    case ReadRequest::Channel: {
      p::CHANNEL_READ_REQUEST request{};
      // Only byte 0 of the caller's buffer is sent; value-initialisation leaves every other field
      // of the request zero.
      request.channel = *static_cast<const uint8_t*>(buffer);
      return s.Request(e.command, &request, sizeof request, reply);
    }
    case ReadRequest::Zeros8: {
      const p::SERIAL_READ_REQUEST request{};
      return s.Request(e.command, &request, sizeof request, reply);
    }
    case ReadRequest::None:
      break;
  }
  // ReadRequest::None falls out of the switch to a request with no payload.
  return s.Request(e.command, nullptr, 0, reply);
}

void StoreCount(const ConfigReadEntry& e, const CommandReply& reply, uint32_t* returned) {
  // A null pointer or an untouched row stores nothing; otherwise the device's payload length, or
  // the row's fixed count, so type 111 stores sizeof(DVR_STREAM_ADDR) whatever length the device
  // sent.
  if (returned == nullptr || e.count == kCountUntouched) return;
  *returned = e.count == kCountFromDevice ? reply.PayloadLength() : e.count;
}

// Reads `copy` bytes of the reply into buffer (zeros past what the device sent).
DWORD ReadInto(CDVRSession& s, const ConfigReadEntry& e, void* buffer, uint32_t copy, uint32_t* returned) {
  CommandReply reply;
  // The request may read the channel byte from buffer, so it has to run before the copy that
  // overwrites buffer.
  const DWORD result = RequestRead(s, e, buffer, &reply);
  if (result == 0) {
    // buffer and *returned change only when the request reports 0; on failure the caller's data
    // stays as it was.
    reply.CopyPayload(buffer, copy);
    StoreCount(e, reply, returned);
  }
  return result;
}

DWORD ReadFixed(CDVRSession& s, const ConfigReadEntry& e, void* buffer, uint32_t size, uint32_t* returned) {
  // A larger caller buffer is accepted and only the record's first e.size bytes are written: type
  // 105 with size 24 writes 16 bytes and leaves 8 untouched.
  if (size < e.size) return DVR_ERR_LENGTH;
  return ReadInto(s, e, buffer, e.size, returned);
}

DWORD ReadCallerSized(CDVRSession& s, const ConfigReadEntry& e, void* buffer, uint32_t size,
                      uint32_t* returned) {
  // The caller's size is both the limit and the copy length, so size 100 copies 100 bytes,
  // zero-filled past a shorter reply.
  if (size > p::kMaxPayloadLength) return DVR_ERR_LENGTH;
  return ReadInto(s, e, buffer, size, returned);
}

// The stream address arrives as four address bytes in network order and two
// 16-bit values; the caller's record holds the address as dotted text.
DWORD ReadStreamAddr(CDVRSession& s, const ConfigReadEntry& e, void* buffer, uint32_t size,
                     uint32_t* returned) {
  // The check is against the converted record, not the wire record.
  if (size < sizeof(DVR_STREAM_ADDR)) return DVR_ERR_LENGTH;
  CommandReply reply;
  const DWORD result = RequestRead(s, e, buffer, &reply);
  // On failure neither buffer nor *returned is touched.
  if (result != 0) return result;
  p::STREAM_ADDR_WIRE wire{};
  // A reply shorter than the wire record leaves the rest of wire zero.
  reply.CopyPayload(&wire, sizeof wire);
  // Zero-initialised, so szIP stays terminated and any field not set below is zero.
  DVR_STREAM_ADDR record{};
  ::inet_ntop(AF_INET, wire.ipv4, record.szIP, sizeof record.szIP);
  // The two 16-bit values pass through as received; only the address changes form.
  record.wValue1 = wire.value1;
  record.wValue2 = wire.value2;
  // Exactly the record's size is written; any further bytes of a larger buffer stay as they were.
  std::memcpy(buffer, &record, sizeof record);
  StoreCount(e, reply, returned);
  return 0;
}

// Fails before any request, leaving buffer and *returned untouched.
DWORD ReadUnused(CDVRSession&, const ConfigReadEntry&, void*, uint32_t, uint32_t*) { return kUnusedTypeResult; }

// ---- write handlers --------------------------------------------------------------------

DWORD WriteFixed(CDVRSession& s, const ConfigWriteEntry& e, const void* buffer, uint32_t size) {
  if (size < e.size) return DVR_ERR_LENGTH;
  // Bytes of the caller's buffer past e.size are not sent: type 106 with size 24 sends 16 bytes.
  if (e.wireSize == e.size) return s.Request(e.command, buffer, e.size);
  // Zero-filled, so the wireSize minus size padding bytes go out as zeros.
  std::vector<uint8_t> payload(e.wireSize, 0);
  std::memcpy(payload.data(), buffer, e.size);
  return s.Request(e.command, payload.data(), e.wireSize);
}

DWORD WriteCallerSized(CDVRSession& s, const ConfigWriteEntry& e, const void* buffer, uint32_t size) {
  // Sends exactly size bytes from buffer; there is no lower limit here, and the exports refuse
  // size 0 before reaching it.
  if (size > p::kMaxPayloadLength) return DVR_ERR_LENGTH;
  return s.Request(e.command, buffer, size);
}

// The dotted text goes through the standard parser: a text it cannot parse
// becomes the all-ones address, as devices have always received it.
DWORD WriteStreamAddr(CDVRSession& s, const ConfigWriteEntry& e, const void* buffer, uint32_t size) {
  if (size < sizeof(DVR_STREAM_ADDR)) return DVR_ERR_LENGTH;
  // Works on a local copy of the record; the caller's buffer is only read.
  DVR_STREAM_ADDR record;
  std::memcpy(&record, buffer, sizeof record);
  // One byte longer than szIP and zeroed, so a field filled to its end without a terminator still
  // ends in zero for inet_addr.
  char text[sizeof record.szIP + 1] = {};
  std::memcpy(text, record.szIP, sizeof record.szIP);
  const in_addr_t address = ::inet_addr(text);
  p::STREAM_ADDR_WIRE wire{};
  // inet_addr returns the address in network order, so its bytes land in wire.ipv4 in the order
  // ReadStreamAddr hands to inet_ntop.
  std::memcpy(wire.ipv4, &address, sizeof wire.ipv4);
  wire.value1 = record.wValue1;
  wire.value2 = record.wValue2;
  // Only the wire record is sent, whatever size the caller gave beyond the record.
  return s.Request(e.command, &wire, sizeof wire);
}

// Fails before any request, so nothing is sent.
DWORD WriteUnused(CDVRSession&, const ConfigWriteEntry&, const void*, uint32_t) { return kUnusedTypeResult; }

// ---- the tables ------------------------------------------------------------------------

constexpr ConfigReadEntry Get(uint32_t type, uint32_t command, uint32_t size,
                              ReadRequest request = ReadRequest::None) {
  // Fixed read rows: ReadFixed, and a count of the device's payload length.
  return {type, ReadFixed, command, size, request, kCountFromDevice};
}
constexpr ConfigReadEntry GetCallerSized(uint32_t type, uint32_t command, ReadRequest request) {
  // Size 0 marks the row as caller-sized; ReadCallerSized never reads it.
  return {type, ReadCallerSized, command, 0, request, kCountFromDevice};
}
constexpr ConfigWriteEntry Set(uint32_t type, uint32_t command, uint32_t size) {
  // wireSize equals size, so WriteFixed sends the caller's bytes without the padding copy.
  return {type, WriteFixed, command, size, size};
}
constexpr ConfigWriteEntry SetCallerSized(uint32_t type, uint32_t command) {
  // Both size fields are 0 and never read by WriteCallerSized.
  return {type, WriteCallerSized, command, 0, 0};
}

// Rows are matched by type, not position. Most types from 101 to 187 are odd and pair with the
// next even type in the write table; the last four rows use a command code or a raw number as
// their type, which the uniqueness check below keeps from colliding with the others.
constexpr ConfigReadEntry kReadTable[] = {
    Get(101, p::CMD_GET_SYSTEM_PARAM, 8),
    Get(103, p::CMD_GET_DEVICE_IDENT, 68),
    Get(105, p::CMD_GET_TIME, 16),
    Get(107, p::CMD_GET_DISK_GROUP_RECORD, 832),
    Get(109, p::CMD_GET_LOG_GROUP_RECORD, 16),
    {111, ReadStreamAddr, p::CMD_GET_STREAM_ADDR, sizeof(DVR_STREAM_ADDR), ReadRequest::None,
     sizeof(DVR_STREAM_ADDR)},
    {113, ReadFixed, p::CMD_GET_NET_CONFIG, p::kNetConfigSize, ReadRequest::None, p::kNetConfigSize},
    Get(115, p::CMD_GET_PTZ_CONFIG, 140),
    Get(117, p::CMD_GET_DEVICE_GROUP_RECORD, 56),
    Get(119, p::CMD_GET_NETWORK_GROUP_RECORD, 4),
    Get(121, p::CMD_GET_CHANNEL_GROUP_RECORD, 68),
    Get(123, p::CMD_GET_RECORD_QUALITY, 84),
    Get(125, p::CMD_GET_CHANNEL_SCHEDULE_RECORD, 12544),
    Get(127, p::CMD_GET_MOTION_CONFIG, 3584),
    Get(129, p::CMD_GET_CHANNEL_CONFIG, p::kChannelConfigSize),
    Get(131, p::CMD_GET_PATROL_CONFIG, 28),
    Get(133, p::CMD_GET_ALARM_RECORD_684, 684),
    Get(135, p::CMD_GET_ALARM_RECORD_1040, 1040),
    Get(137, p::CMD_GET_ALARM_RECORD_1088, 1088),
    Get(139, p::CMD_GET_ALARM_RECORD_128, 128),
    Get(141, p::CMD_GET_ALARM_RECORD_72, 72),
    Get(143, p::CMD_GET_ALARM_IN_CONFIG, 1252),
    Get(145, p::CMD_GET_ALARM_RECORD_6564, 6564),
    Get(147, p::CMD_GET_ALARM_OUT_CONFIG, 824),
    Get(149, p::CMD_GET_SERIAL_CONFIG, 32),
    Get(151, p::CMD_GET_SUB_STREAM_CONFIG, 208),
    Get(153, p::CMD_GET_CHANNEL_CONFIG_EX, p::kChannelConfigExSize),
    Get(155, p::CMD_GET_ALARM_RECORD_128, 160),
    GetCallerSized(157, p::CMD_GET_ANALYSIS_CONFIG, ReadRequest::Channel),
    {159, ReadUnused, 0, 0, ReadRequest::None, kCountUntouched},
    GetCallerSized(161, p::CMD_GET_ANALYSIS_CONFIG, ReadRequest::Channel),
    Get(163, p::CMD_GET_ALARM_IN_CONFIG, 1348),
    Get(165, p::CMD_GET_ALARM_RECORD_6564, 7652),
    Get(167, p::CMD_GET_ALARM_OUT_CONFIG, 952),
    Get(169, p::CMD_GET_PTZ_RECORD_8, 8),
    Get(172, p::CMD_GET_BACKEND_DVR, 8),
    Get(173, p::CMD_GET_PTZ_RECORD_12, 12),
    Get(175, p::CMD_GET_PTZ_RECORD_4, 4),
    Get(177, p::CMD_GET_HOST_ZONE_CONFIG, 72),
    Get(179, p::CMD_GET_HOST_LINKAGE_CONFIG, 480),
    Get(181, p::CMD_GET_HOST_SCENE_SWITCH, 64),
    Get(183, p::CMD_GET_HOST_SERIAL_CONFIG, 20),
    Get(185, p::CMD_GET_BACKEND_CONTROL, 4),
    Get(187, p::CMD_GET_BACKEND_NET_CONFIG, 204),
    GetCallerSized(p::CMD_GET_ALARM_IN_CONFIG, p::CMD_GET_ALARM_IN_CONFIG, ReadRequest::None),
    GetCallerSized(p::CMD_GET_ALARM_OUT_CONFIG, p::CMD_GET_ALARM_OUT_CONFIG, ReadRequest::None),
    {p::CMD_GET_SERIAL_CONFIG, ReadFixed, p::CMD_GET_SERIAL_CONFIG, 8, ReadRequest::Zeros8, kCountUntouched},
    Get(0x08000017, p::CMD_GET_ANALYSIS_EXTRA, 12, ReadRequest::Channel),
};

// Rows 112 and 114 differ from Set: the stream address converts through WriteStreamAddr, and the
// network configuration is zero-padded from kNetConfigSize to kNetConfigWireSize.
constexpr ConfigWriteEntry kWriteTable[] = {
    Set(102, p::CMD_SET_SYSTEM_PARAM, 8),
    Set(104, p::CMD_SET_DEVICE_IDENT, 68),
    Set(106, p::CMD_SET_TIME, 16),
    Set(108, p::CMD_SET_DISK_GROUP_RECORD, 832),
    Set(110, p::CMD_SET_LOG_GROUP_RECORD, 16),
    {112, WriteStreamAddr, p::CMD_SET_STREAM_ADDR, sizeof(DVR_STREAM_ADDR), sizeof(p::STREAM_ADDR_WIRE)},
    {114, WriteFixed, p::CMD_SET_NET_CONFIG, p::kNetConfigSize, p::kNetConfigWireSize},
    Set(116, p::CMD_SET_PTZ_CONFIG, 140),
    Set(118, p::CMD_SET_DEVICE_GROUP_RECORD, 56),
    Set(120, p::CMD_SET_NETWORK_GROUP_RECORD, 4),
    Set(122, p::CMD_SET_CHANNEL_GROUP_RECORD, 68),
    Set(124, p::CMD_SET_RECORD_QUALITY, 84),
    Set(126, p::CMD_SET_CHANNEL_SCHEDULE_RECORD, 12544),
    Set(128, p::CMD_SET_MOTION_CONFIG, 3584),
    Set(130, p::CMD_SET_CHANNEL_CONFIG, p::kChannelConfigSize),
    Set(132, p::CMD_SET_PATROL_CONFIG, 28),
    Set(134, p::CMD_SET_ALARM_RECORD_684, 684),
    Set(136, p::CMD_SET_ALARM_RECORD_1040, 1040),
    Set(138, p::CMD_SET_ALARM_RECORD_1088, 1088),
    Set(140, p::CMD_SET_ALARM_RECORD_128, 128),
    Set(142, p::CMD_SET_ALARM_RECORD_72, 72),
    Set(144, p::CMD_SET_ALARM_IN_CONFIG, 1252),
    Set(146, p::CMD_SET_ALARM_RECORD_6564, 6564),
    Set(148, p::CMD_SET_ALARM_OUT_CONFIG, 824),
    Set(150, p::CMD_PTZ_GROUP_WRITE, 32),
    Set(152, p::CMD_SET_SUB_STREAM_CONFIG, 208),
    Set(154, p::CMD_SET_CHANNEL_CONFIG_EX, p::kChannelConfigExSize),
    Set(156, p::CMD_SET_ALARM_RECORD_128, 160),
    SetCallerSized(158, p::CMD_SET_ANALYSIS_CONFIG),
    {160, WriteUnused, 0, 0, 0},
    SetCallerSized(162, p::CMD_SET_ANALYSIS_CONFIG),
    Set(164, p::CMD_SET_ALARM_IN_CONFIG, 1348),
    Set(166, p::CMD_SET_ALARM_RECORD_6564, 7652),
    Set(168, p::CMD_SET_ALARM_OUT_CONFIG, 952),
    Set(170, p::CMD_SET_PTZ_RECORD_8, 8),
    Set(171, p::CMD_BACKEND_DVR, 8),
    Set(174, p::CMD_SET_PTZ_RECORD_12, 12),
    Set(176, p::CMD_SET_PTZ_RECORD_4, 4),
    Set(178, p::CMD_SET_HOST_ZONE_CONFIG, 72),
    Set(180, p::CMD_SET_HOST_LINKAGE_CONFIG, 480),
    Set(182, p::CMD_SET_HOST_SCENE_SWITCH, 64),
    Set(184, p::CMD_SET_HOST_SERIAL_CONFIG, 20),
    Set(186, p::CMD_SET_BACKEND_CONTROL, 4),
    Set(188, p::CMD_SET_BACKEND_CONTROL, 204),
    SetCallerSized(p::CMD_SET_ALARM_IN_CONFIG, p::CMD_SET_ALARM_IN_CONFIG),
    SetCallerSized(p::CMD_SET_ALARM_OUT_CONFIG, p::CMD_SET_ALARM_OUT_CONFIG),
    Set(p::CMD_SET_SERIAL_CONFIG, p::CMD_SET_SERIAL_CONFIG, 8),
    Set(0x08000018, p::CMD_SET_ANALYSIS_EXTRA, 12),
};

// Compares every pair once; it runs only at compile time, in the static_asserts below.
template <class Entry, size_t N>
constexpr bool TypesUnique(const Entry (&table)[N]) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (table[i].type == table[j].type) return false;
    }
  }
  return true;
}
// Adding or removing a row needs the count here changed too, and a duplicate type fails the build
// rather than shadowing a later row.
static_assert(std::size(kReadTable) == 48 && TypesUnique(kReadTable));
static_assert(std::size(kWriteTable) == 48 && TypesUnique(kWriteTable));

template <class Entry, size_t N>
const Entry* FindType(const Entry (&table)[N], uint32_t type) {
  // Linear scan; the first match is returned, and uniqueness makes it the only one.
  for (const Entry& e : table) {
    if (e.type == type) return &e;
  }
  return nullptr;
}

}  // namespace

DWORD DispatchGetConfig(CDVRSession& session, uint32_t type, void* buffer, uint32_t size, uint32_t* returned) {
  const ConfigReadEntry* e = FindType(kReadTable, type);
  // An unknown type fails before any handler runs, so nothing is sent.
  if (e == nullptr) return DVR_ERR_PARAM;
  // The handler gets its own row, from which it takes command, size and count.
  return e->handler(session, *e, buffer, size, returned);
}

DWORD DispatchSetConfig(CDVRSession& session, uint32_t type, const void* buffer, uint32_t size) {
  const ConfigWriteEntry* e = FindType(kWriteTable, type);
  if (e == nullptr) return DVR_ERR_PARAM;
  // The write path mirrors the read one, without a count.
  return e->handler(session, *e, buffer, size);
}

}  // namespace qel::client

using namespace qel::client;

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDVRConfig(DVR_USER_HANDLE user, int type, void* buffer, int size,
                                              int* returned) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    // A negative size converts to 2^31 or more, which the caller-sized handlers refuse as above
    // the packet limit.
    if (buffer == nullptr || size == 0) return DVR_ERR_PARAM;
    // The count is a 32-bit value; int and its unsigned twin may alias.
    return DispatchGetConfig(s, static_cast<uint32_t>(type), buffer, static_cast<uint32_t>(size),
                             reinterpret_cast<uint32_t*>(returned));
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetDVRConfig(DVR_USER_HANDLE user, int type, const void* buffer, int size) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (buffer == nullptr || size == 0) return DVR_ERR_PARAM;
    // The write export has no count to store and otherwise passes its arguments on as the read
    // export does.
    return DispatchSetConfig(s, static_cast<uint32_t>(type), buffer, static_cast<uint32_t>(size));
  });
}
