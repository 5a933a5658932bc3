// The alarm listener: one per process. It receives the alarm messages devices
// send on their own initiative, over TCP (one message per connection, the
// connections served side by side) and UDP
// (one per datagram) on one local address and port, and hands each to the
// application's message callback as a DVR_ALARM_INFO, under the listener lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "QELClient.h"
#include "qel/sync.h"

namespace qel::client {

// ---- the message a device sends (little-endian words) ---------------------------------
#pragma pack(push, 1)
struct ALARM_MESSAGE_HEAD {
  uint32_t type;         // DVR_ALARM_TYPE
  uint32_t channelMask;  // bit n: channel n + 1; bits 0..15 are read
  uint8_t unread8[8];
  uint32_t format;       // 0: short body; anything else: long body
  uint8_t deviceIp[4];   // first byte first
  uint32_t deviceNumber;
};
struct ALARM_SHORT_BODY {
  uint32_t year, month, day, hour, minute, second;
  uint32_t unread52;
};
struct ALARM_LONG_BODY {
  uint32_t unread28;
  int32_t time;  // seconds since 1970-01-01 00:00:00, no time zone
  uint32_t unread36;
  uint8_t cardData[24];  // read for DVR_ALARM_CARD_NUMBER only
};
#pragma pack(pop)
static_assert(sizeof(ALARM_MESSAGE_HEAD) == 28);
static_assert(sizeof(ALARM_SHORT_BODY) == 28);
static_assert(sizeof(ALARM_LONG_BODY) == 36);

inline constexpr size_t kAlarmHeadSize = sizeof(ALARM_MESSAGE_HEAD);
inline constexpr size_t kAlarmMaxMessageSize = kAlarmHeadSize + sizeof(ALARM_LONG_BODY);
// TCP connections the listener keeps open at once while their messages come.
inline constexpr size_t kAlarmMaxConnections = 64;

// The whole length of a message whose head is at hand: 56 or 64 bytes.
size_t AlarmMessageSize(const ALARM_MESSAGE_HEAD& head);

// The bytes of a message up to the last field the decoder reads: the head and
// the short body's time; the long body's time, or its card data for a card alarm.
size_t AlarmFieldsSize(const ALARM_MESSAGE_HEAD& head);

// Turns a message into the application's record and the address text
// ("a.b.c.d", at most 15 characters). A message cut short after the fields
// that are read is decoded as if the rest were zero; false when a field that
// is read is missing: such a message is dropped.
bool DecodeAlarmMessage(const uint8_t* message, size_t length, DVR_ALARM_INFO* info, char ipText[16]);

// ---- the process-wide listener ----------------------------------------------------------
struct AlarmListenerState;
// Built when the library loads, never destroyed.
AlarmListenerState& AlarmListener();

// Stops the listener when it runs and clears the message callback; false when
// it was not running.
bool StopAlarmListener();

}  // namespace qel::client
